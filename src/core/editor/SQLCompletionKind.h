#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace vantorel {

// What a completion item offers; selects the popup's icon and colour. The engine never makes
// type or alias items; those cases are for the popup and other users.
enum class SQLCompletionKind {
    keyword,
    table,
    view,
    materializedView,
    foreignTable,
    schema,
    column,
    function,
    type,
    alias,
    snippet,
    join,
    savedQuery,
};

// The raw text is the case name.
QString rawValue(SQLCompletionKind kind);
// Exact, case-sensitive; nothing for any other text.
std::optional<SQLCompletionKind> sqlCompletionKindFromRaw(const QString &raw);
// The name of the system symbol the popup shows for the kind.
QString iconName(SQLCompletionKind kind);

inline size_t qHash(SQLCompletionKind kind, size_t seed = 0) noexcept
{
    return qHash(rawValue(kind), seed);
}

} // namespace vantorel
