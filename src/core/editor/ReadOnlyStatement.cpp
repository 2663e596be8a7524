/*
 * Judges by its tokens alone whether an SQL text is a single reading statement. readsOnly checks
 * the first word against a short list, then walks the rest for a writing word or a second
 * statement. isReadOnlyStatement asks it for one or both readings of backslashes, and a single no
 * decides.
 */
#include "ReadOnlyStatement.h"

#include "SQLTokenizer.h"

#include <algorithm>

namespace vantorel {

namespace {

bool isBareWord(const SQLToken &token, QStringView text)
{
    // Unquoted identifiers count like keywords, so the answer does not hang on which words the
    // tokenizer knows as keywords.
    return token.kind == SQLTokenKind::keyword
        || (token.kind == SQLTokenKind::identifier && text[token.range.location] != u'"');
}

bool isOneOf(QStringView word, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(), [word](QStringView candidate) {
        return word.compare(candidate, Qt::CaseInsensitive) == 0;
    });
}

bool readsOnly(QStringView sql, SQLStringEscapes escapes)
{
    const QList<SQLToken> tokens = tokenizeSQL(sql, escapes);
    auto it = std::find_if(tokens.cbegin(), tokens.cend(),
                           [](const SQLToken &token) { return !token.isComment(); });
    if (it == tokens.cend() || !isBareWord(*it, sql)
        || !isOneOf(it->range.in(sql),
                    {u"SELECT", u"WITH", u"EXPLAIN", u"SHOW", u"VALUES", u"TABLE"}))
        return false;
    bool afterSemicolon = false;
    for (++it; it != tokens.cend(); ++it) {
        if (it->isComment())
            continue;
        // A closing semicolon may be followed by comments: "SELECT 1; -- x" passes, "SELECT 1;
        // SELECT 2" fails at the second SELECT.
        if (afterSemicolon)
            return false; // a second statement: it is not this one
        const QStringView text = it->range.in(sql);
        if (it->kind == SQLTokenKind::punctuation && text == u";") {
            afterSemicolon = true;
            continue;
        }
        if (isBareWord(*it, sql)
            && isOneOf(text,
                       {u"INSERT", u"UPDATE", u"DELETE", u"MERGE", u"INTO", u"CREATE", u"EXECUTE"}))
            return false;
    }
    return true;
}

} // namespace

bool isReadOnlyStatement(QStringView sql)
{
    // A quote escaped by a backslash can hide a write from one reading but not the other.
    return readsOnly(sql, SQLStringEscapes::none)
        && (!sql.contains(u'\\') || readsOnly(sql, SQLStringEscapes::backslash));
}

} // namespace vantorel
