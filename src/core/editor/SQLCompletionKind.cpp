/*
 * Maps each completion kind to its raw text and its icon name, and raw text back to the kind. One
 * constant table serves both directions: a kind is used as an index into it, while a raw text is
 * searched for row by row.
 */
#include "SQLCompletionKind.h"

#include <array>

namespace vantorel {

namespace {

struct KindNames
{
    SQLCompletionKind kind;
    const char *raw;
    const char *icon;
};

// A new enum case needs its row at the same position, because namesOf indexes without a bounds
// check.
constexpr std::array kKinds {
    KindNames {SQLCompletionKind::keyword, "keyword", "k.square"},
    KindNames {SQLCompletionKind::table, "table", "tablecells"},
    KindNames {SQLCompletionKind::view, "view", "rectangle.stack"},
    KindNames {SQLCompletionKind::materializedView, "materializedView", "square.stack.3d.up"},
    KindNames {SQLCompletionKind::foreignTable, "foreignTable", "tablecells"},
    KindNames {SQLCompletionKind::schema, "schema", "folder"},
    KindNames {SQLCompletionKind::column, "column", "c.square"},
    KindNames {SQLCompletionKind::function, "function", "function"},
    KindNames {SQLCompletionKind::type, "type", "t.square"},
    KindNames {SQLCompletionKind::alias, "alias", "a.square"},
    KindNames {SQLCompletionKind::snippet, "snippet", "scroll"},
    KindNames {SQLCompletionKind::join, "join", "arrow.triangle.branch"},
    KindNames {SQLCompletionKind::savedQuery, "savedQuery", "bookmark.fill"},
};

// Compares each row's kind with its index at compile time, so swapped rows stop the build instead
// of giving a kind another one's names.
constexpr bool inCaseOrder()
{
    for (size_t i = 0; i < kKinds.size(); ++i) {
        if (size_t(kKinds[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(inCaseOrder(), "the table is indexed by the case");

const KindNames &namesOf(SQLCompletionKind kind)
{
    return kKinds[size_t(kind)];
}

} // namespace

QString rawValue(SQLCompletionKind kind)
{
    return QString::fromLatin1(namesOf(kind).raw);
}

std::optional<SQLCompletionKind> sqlCompletionKindFromRaw(const QString &raw)
{
    // A linear scan is enough for so short a table; the comparison is case-sensitive, so "Table"
    // finds nothing.
    for (const KindNames &names : kKinds) {
        if (raw == QLatin1String(names.raw))
            return names.kind;
    }
    return std::nullopt;
}

QString iconName(SQLCompletionKind kind)
{
    return QString::fromLatin1(namesOf(kind).icon);
}

} // namespace vantorel
