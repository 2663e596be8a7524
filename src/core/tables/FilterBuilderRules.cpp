/*
 * Keeps a filter row's menus and value editor consistent with its clause. The menus depend on the
 * clause's column: findColumn resolves the name, offeredOperators lists what suits its type, and
 * an any-column clause bypasses both with a fixed list. selectColumn writes to an existing clause,
 * while the others only read one or build a new one. No state is kept between calls apart from the
 * constant any-column list.
 */
#include "FilterBuilderRules.h"

#include "FilterOperatorMenu.h"

namespace vantorel::FilterBuilderRules {

namespace {

using Op = FilterOperator;

// Gives nullopt for a column that is not in the list as well as for one without enum labels, so
// callers treat both as "no menu".
std::optional<QStringList> labelsOf(const FilterClause &clause, const QList<ColumnInfo> &columns,
                                    const QHash<QString, QStringList> &enumValues)
{
    const ColumnInfo *column = findColumn(columns, clause.column);
    if (!column)
        return std::nullopt;
    return column->enumLabels(enumValues);
}

} // namespace

const QList<FilterOperator> &anyColumnOperators()
{
    static const QList<FilterOperator> operators
        = {Op::contains, Op::notContains, Op::startsWith, Op::endsWith,
           Op::equal,    Op::isNull,      Op::isNotNull};
    return operators;
}

// The result points into columns, so it must not be used after that list is changed or destroyed.
const ColumnInfo *findColumn(const QList<ColumnInfo> &columns, const QString &name)
{
    for (const ColumnInfo &column : columns) {
        if (column.name == name)
            return &column;
    }
    return nullptr;
}

QList<FilterOperator> rowOperators(const FilterClause &clause, const QList<ColumnInfo> &columns,
                                   const SQLDialect &dialect)
{
    if (clause.isAnyColumn)
        return anyColumnOperators();
    const ColumnInfo *column = findColumn(columns, clause.column);
    if (!column)
        return {Op::equal};
    return offeredOperators(*column, dialect);
}

FilterOperator shownOperator(const FilterClause &clause, const QList<ColumnInfo> &columns,
                             const SQLDialect &dialect)
{
    // A stored ">" on a text column is not offered, so the row shows "=", the first text operator;
    // on a json column a stored "=" shows as "IS NULL".
    const QList<FilterOperator> operators = rowOperators(clause, columns, dialect);
    if (operators.contains(clause.op))
        return clause.op;
    return operators.isEmpty() ? Op::equal : operators.first();
}

QString columnSelection(const FilterClause &clause, const QString &anyToken)
{
    return clause.isAnyColumn ? anyToken : clause.column;
}

void selectColumn(FilterClause &clause, const QString &selection, const QString &anyToken,
                  const QList<ColumnInfo> &columns, const SQLDialect &dialect)
{
    // The token is tested before any column name, so it must differ from all of them. The clause's
    // column stays as it was, since any-column clauses do not read it.
    if (selection == anyToken) {
        clause.isAnyColumn = true;
        if (!anyColumnOperators().contains(clause.op))
            clause.op = Op::contains;
        return;
    }
    clause.isAnyColumn = false;
    clause.column = selection;
    const ColumnInfo *column = findColumn(columns, selection);
    // The operator stays as stored for an unknown column, because there is no type to judge it by.
    if (!column)
        return;
    const QList<FilterOperator> operators = offeredOperators(*column, dialect);
    // Moving a "starts with" clause to an int4 column turns it into "=", while ">=" would survive
    // the move.
    if (!operators.contains(clause.op))
        clause.op = operators.isEmpty() ? Op::equal : operators.first();
}

std::optional<FilterClause> newClause(const QList<ColumnInfo> &columns, const SQLDialect &dialect)
{
    if (columns.isEmpty())
        return std::nullopt;
    FilterClause clause;
    clause.column = columns.first().name;
    const QList<FilterOperator> operators = offeredOperators(columns.first(), dialect);
    clause.op = operators.isEmpty() ? Op::equal : operators.first();
    return clause;
}

FilterClause newAnyColumnClause(const QList<ColumnInfo> &columns)
{
    // Works without columns too: the name is then empty, which does no harm while isAnyColumn is
    // set.
    FilterClause clause;
    clause.column = columns.isEmpty() ? QString() : columns.first().name;
    clause.op = Op::contains;
    clause.isAnyColumn = true;
    return clause;
}

ValueEditorKind valueEditorKind(const FilterClause &clause, const QList<ColumnInfo> &columns,
                                const QHash<QString, QStringList> &enumValuesByQualifiedName)
{
    // The order of these tests matters. The null tests need no value, even across all columns, and
    // the list operators come before the enum test so that IN on an enum column gets a text field
    // for several values, not a menu for one.
    if (clause.op == Op::isNull || clause.op == Op::isNotNull)
        return ValueEditorKind::none;
    if (clause.isAnyColumn)
        return ValueEditorKind::searchText;
    if (takesList(clause.op))
        return ValueEditorKind::listText;
    if (labelsOf(clause, columns, enumValuesByQualifiedName))
        return ValueEditorKind::enumMenu;
    const ColumnInfo *column = findColumn(columns, clause.column);
    if (column && column->typeName == QLatin1String("bool"))
        return ValueEditorKind::boolSegments;
    return ValueEditorKind::text;
}

QStringList enumMenuLabels(const FilterClause &clause, const QList<ColumnInfo> &columns,
                           const QHash<QString, QStringList> &enumValuesByQualifiedName)
{
    if (valueEditorKind(clause, columns, enumValuesByQualifiedName) != ValueEditorKind::enumMenu)
        return {};
    return labelsOf(clause, columns, enumValuesByQualifiedName).value_or(QStringList());
}

} // namespace vantorel::FilterBuilderRules
