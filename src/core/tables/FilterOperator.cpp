/*
 * Maps each filter operator to its raw text and back. The reverse lookup walks
 * allFilterOperators() and compares raw texts, so there is no second table of strings to keep in
 * step. A new operator needs both a case in rawValue and an entry in the list, and its text must
 * be unique, or the lookup returns the earlier one.
 */
#include "FilterOperator.h"

namespace vantorel {

QString rawValue(FilterOperator op)
{
    switch (op) {
    case FilterOperator::equal:
        return QStringLiteral("=");
    case FilterOperator::notEqual:
        return QStringLiteral("≠");
    case FilterOperator::greater:
        return QStringLiteral(">");
    case FilterOperator::greaterEq:
        return QStringLiteral(">=");
    case FilterOperator::less:
        return QStringLiteral("<");
    case FilterOperator::lessEq:
        return QStringLiteral("<=");
    case FilterOperator::contains:
        return QStringLiteral("contains");
    case FilterOperator::notContains:
        return QStringLiteral("not contains");
    case FilterOperator::startsWith:
        return QStringLiteral("starts with");
    case FilterOperator::endsWith:
        return QStringLiteral("ends with");
    case FilterOperator::like:
        return QStringLiteral("LIKE");
    case FilterOperator::ilike:
        return QStringLiteral("ILIKE");
    case FilterOperator::inList:
        return QStringLiteral("IN");
    case FilterOperator::notInList:
        return QStringLiteral("NOT IN");
    case FilterOperator::isNull:
        return QStringLiteral("IS NULL");
    case FilterOperator::isNotNull:
        return QStringLiteral("IS NOT NULL");
    }
    // Reached only by a value outside the enumerators, for instance one cast from a bad integer.
    return {};
}

std::optional<FilterOperator> filterOperatorFromRawValue(const QString &raw)
{
    // The match is case-sensitive: "IN" gives inList, while "in" gives nullopt.
    for (FilterOperator op : allFilterOperators()) {
        if (rawValue(op) == raw)
            return op;
    }
    return std::nullopt;
}

const QList<FilterOperator> &allFilterOperators()
{
    // Built on first use and shared afterwards, so callers may keep the reference. An operator
    // left out here could not be read back from its raw text.
    static const QList<FilterOperator> all
        = {FilterOperator::equal,     FilterOperator::notEqual,    FilterOperator::greater,
           FilterOperator::greaterEq, FilterOperator::less,        FilterOperator::lessEq,
           FilterOperator::contains,  FilterOperator::notContains, FilterOperator::startsWith,
           FilterOperator::endsWith,  FilterOperator::like,        FilterOperator::ilike,
           FilterOperator::inList,    FilterOperator::notInList,   FilterOperator::isNull,
           FilterOperator::isNotNull};
    return all;
}

bool takesList(FilterOperator op)
{
    return op == FilterOperator::inList || op == FilterOperator::notInList;
}

} // namespace vantorel
