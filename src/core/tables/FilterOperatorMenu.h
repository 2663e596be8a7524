#pragma once

#include "FilterOperator.h"
#include "core/database/ColumnInfo.h"
#include "core/database/SQLDialect.h"

#include <QList>

namespace vantorel {

// The operators that suit a column's type, in the order the operator menu shows them.
QList<FilterOperator> operatorsForColumn(const ColumnInfo &column);

// operatorsForColumn without ILIKE where the dialect's case-insensitive LIKE is its plain one.
QList<FilterOperator> offeredOperators(const ColumnInfo &column, const SQLDialect &dialect);

// Columns of the numeric and temporal operator rules: their comparisons read the column in
// its own type, so 10 sorts after 9.
bool comparesInOwnType(const ColumnInfo &column);

} // namespace vantorel
