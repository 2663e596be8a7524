#pragma once

#include "TextRange.h"

#include <QHashFunctions>

namespace vantorel {

// What a token of SQL text is. Quoted identifiers are identifiers; "$1" and ":name" are
// placeholders; operators are always one unit long.
enum class SQLTokenKind {
    keyword,
    identifier,
    number,
    string,
    lineComment,
    blockComment,
    dollarString,
    operator_,
    punctuation,
    placeholder,
};

inline size_t qHash(SQLTokenKind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

// One token of the lexical pass: its kind and the units of the text it covers.
struct SQLToken
{
    SQLTokenKind kind = SQLTokenKind::punctuation;
    TextRange range;

    bool isComment() const
    {
        return kind == SQLTokenKind::lineComment || kind == SQLTokenKind::blockComment;
    }

    friend bool operator==(const SQLToken &, const SQLToken &) = default;
};

inline size_t qHash(const SQLToken &token, size_t seed = 0) noexcept
{
    return qHashMulti(seed, token.kind, token.range);
}

} // namespace vantorel
