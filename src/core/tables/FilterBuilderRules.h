#pragma once

#include "FilterClause.h"
#include "core/database/ColumnInfo.h"
#include "core/database/SQLDialect.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// How the filter builder's rows read and change their clauses.
namespace FilterBuilderRules {

// The operators of an any-column clause, in menu order.
const QList<FilterOperator> &anyColumnOperators();

// The first column named exactly name.
const ColumnInfo *findColumn(const QList<ColumnInfo> &columns, const QString &name);

// What a row's operator menu offers: the any-column list, "=" alone for a column that is not
// among columns, else the column's offered operators.
QList<FilterOperator> rowOperators(const FilterClause &clause, const QList<ColumnInfo> &columns,
                                   const SQLDialect &dialect);
// What the menu shows: the stored operator when offered, else the first offered one ("=" when
// none is). The clause keeps its stored operator.
FilterOperator shownOperator(const FilterClause &clause, const QList<ColumnInfo> &columns,
                             const SQLDialect &dialect);

// The column menu's choice: anyToken for an any-column clause, else the column name.
QString columnSelection(const FilterClause &clause, const QString &anyToken);
// Applies a choice of the column menu; the value stays. The any-column choice keeps operators
// that make sense across columns and turns the others into contains; a column keeps its
// operator when the column offers it, else takes the first one it offers.
void selectColumn(FilterClause &clause, const QString &selection, const QString &anyToken,
                  const QList<ColumnInfo> &columns, const SQLDialect &dialect);

// The clause Add appends: on the first column with its first offered operator; nothing without
// columns.
std::optional<FilterClause> newClause(const QList<ColumnInfo> &columns, const SQLDialect &dialect);
// The quick-search clause: contains over every column.
FilterClause newAnyColumnClause(const QList<ColumnInfo> &columns);

enum class ValueEditorKind { none, searchText, enumMenu, boolSegments, listText, text };
// The value editor a row shows, decided by the stored operator.
ValueEditorKind valueEditorKind(const FilterClause &clause, const QList<ColumnInfo> &columns,
                                const QHash<QString, QStringList> &enumValuesByQualifiedName);
// The labels of the enum menu; empty unless valueEditorKind is enumMenu.
QStringList enumMenuLabels(const FilterClause &clause, const QList<ColumnInfo> &columns,
                           const QHash<QString, QStringList> &enumValuesByQualifiedName);

} // namespace FilterBuilderRules

} // namespace vantorel
