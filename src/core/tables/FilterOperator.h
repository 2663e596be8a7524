#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// The comparison of one filter clause. The raw text is also the label menus and tab titles
// show; "≠" is never written into SQL.
enum class FilterOperator {
    equal,
    notEqual,
    greater,
    greaterEq,
    less,
    lessEq,
    contains,
    notContains,
    startsWith,
    endsWith,
    like,
    ilike,
    inList,
    notInList,
    isNull,
    isNotNull
};

QString rawValue(FilterOperator op);
// Exact match with one of the raw texts; nothing for any other text.
std::optional<FilterOperator> filterOperatorFromRawValue(const QString &raw);
// Every operator in declaration order.
const QList<FilterOperator> &allFilterOperators();
// IN and NOT IN take a comma-separated list of values.
bool takesList(FilterOperator op);

inline size_t qHash(FilterOperator op, size_t seed = 0) noexcept
{
    return qHash(rawValue(op), seed);
}

} // namespace vantorel
