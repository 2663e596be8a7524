#pragma once

#include "FilterConnector.h"
#include "FilterOperator.h"
#include "core/database/ColumnInfo.h"
#include "core/database/SQLDialect.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace vantorel {

// One condition of a table filter. Equality and hash cover every field, the id included,
// since open tabs are told apart by their filters.
struct FilterClause
{
    QUuid id = QUuid::createUuid();
    // Ignored for the first clause of a list.
    FilterConnector connector = FilterConnector::and_;
    // Unquoted, as the schema index names it; not read while isAnyColumn is set.
    QString column;
    FilterOperator op = FilterOperator::equal;
    // As typed, never trimmed (the items of an IN list are).
    QString value;
    bool isAnyColumn = false;

    friend bool operator==(const FilterClause &, const FilterClause &) = default;

    // The condition, its values appended to binds as bound parameters: a value never becomes
    // part of the SQL text. columns is the table's column list, read for the column's type.
    QString sql(const QList<ColumnInfo> &columns, const SQLDialect &dialect,
                QStringList &binds) const;
};

size_t qHash(const FilterClause &clause, size_t seed = 0) noexcept;

} // namespace vantorel
