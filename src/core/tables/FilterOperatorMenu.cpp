/*
 * Decides which operators a column offers and whether its comparisons use its own type. Both
 * decisions share the same name sets and test bool and enum first, so a column offered ">" is also
 * one compared in its own type. offeredOperators then narrows the type's list to what the dialect
 * distinguishes.
 */
#include "FilterOperatorMenu.h"

#include <QSet>

namespace vantorel {

namespace {

using Op = FilterOperator;

bool isNumericName(const QString &lower)
{
    static const QSet<QString> names
        = wordSet({"int2", "int4", "int8", "numeric", "float4", "float8", "money"});
    return names.contains(lower);
}

bool isTemporalName(const QString &lower)
{
    static const QSet<QString> names
        = wordSet({"date", "time", "timetz", "timestamp", "timestamptz"});
    return names.contains(lower);
}

bool isTextName(const QString &lower)
{
    static const QSet<QString> names
        = wordSet({"text", "varchar", "char", "bpchar", "character", "name", "citext"});
    return names.contains(lower);
}

bool isDocumentName(const QString &lower)
{
    static const QSet<QString> names = wordSet({"json", "jsonb", "xml"});
    return names.contains(lower);
}

} // namespace

bool comparesInOwnType(const ColumnInfo &column)
{
    // The boolean and enum rules come first in the menu, so they win here as well.
    if (column.typeName == QLatin1String("bool") || column.typeKind == QLatin1String("e"))
        return false;
    const QString lower = column.typeName.toLower();
    // An int4 column gives true, while text, uuid and json columns give false and are compared as
    // text.
    return isNumericName(lower) || isTemporalName(lower);
}

QList<FilterOperator> operatorsForColumn(const ColumnInfo &column)
{
    if (column.typeName == QLatin1String("bool"))
        return {Op::equal, Op::notEqual, Op::isNull, Op::isNotNull};
    // The kind is tested before the name, so an enum type that happens to be called "date" gets
    // the enum operators and no ">".
    if (column.typeKind == QLatin1String("e"))
        return {Op::equal, Op::notEqual, Op::inList, Op::notInList, Op::isNull, Op::isNotNull};
    const QString lower = column.typeName.toLower();
    if (isTextName(lower))
        return {Op::equal,      Op::notEqual,  Op::contains, Op::notContains,
                Op::startsWith, Op::endsWith,  Op::like,     Op::ilike,
                Op::inList,     Op::notInList, Op::isNull,   Op::isNotNull};
    // These are the only types offered the ordering operators.
    if (isNumericName(lower) || isTemporalName(lower))
        return {Op::equal,  Op::notEqual, Op::greater,   Op::greaterEq, Op::less,
                Op::lessEq, Op::inList,   Op::notInList, Op::isNull,    Op::isNotNull};
    if (lower == QLatin1String("uuid"))
        return {Op::equal, Op::notEqual, Op::inList, Op::notInList, Op::isNull, Op::isNotNull};
    if (isDocumentName(lower))
        return {Op::isNull, Op::isNotNull};
    // Types no rule knows get equality and null tests only.
    return {Op::equal, Op::notEqual, Op::isNull, Op::isNotNull};
}

QList<FilterOperator> offeredOperators(const ColumnInfo &column, const SQLDialect &dialect)
{
    QList<FilterOperator> operators = operatorsForColumn(column);
    // Equal words mean LIKE and ILIKE would render the same condition, so one entry is enough. The
    // remaining operators keep their order.
    if (dialect.likeOperator(true) == dialect.likeOperator(false))
        operators.removeAll(Op::ilike);
    return operators;
}

} // namespace vantorel
