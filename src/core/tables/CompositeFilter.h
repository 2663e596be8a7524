#pragma once

#include "FilterClause.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vantorel {

// A WHERE text and the values of its placeholders, in placeholder order.
struct FilterSQL
{
    QString text;
    QStringList binds;

    friend bool operator==(const FilterSQL &, const FilterSQL &) = default;
};

// The filter of a table tab: its clauses in display and rendering order; none filters nothing.
struct CompositeFilter
{
    QList<FilterClause> clauses;

    friend bool operator==(const CompositeFilter &, const CompositeFilter &) = default;

    bool isFiltered() const { return !clauses.isEmpty(); }

    // Empty without clauses, else "WHERE " and the conditions joined by their connectors,
    // without parentheses, so AND binds before OR as the database reads it.
    FilterSQL whereClause(const QList<ColumnInfo> &columns, const SQLDialect &dialect) const;

    // The condition of an any-column clause over columnNames: true when at least one column
    // satisfies it. Operators that make no sense across columns match every row.
    static QString anyColumnClause(const FilterClause &clause, const QStringList &columnNames,
                                   const SQLDialect &dialect, QStringList &binds);
};

size_t qHash(const CompositeFilter &filter, size_t seed = 0) noexcept;

} // namespace vantorel
