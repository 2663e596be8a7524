#pragma once

#include "SortDirection.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace vantorel {

// The sort of a grid: the column (by its exact, case-sensitive name), the direction and where
// NULL cells go (before or after all values, whatever the direction). Lives only in memory.
struct SortKey
{
    QString columnName;
    SortDirection direction = SortDirection::asc;
    bool nullsFirst = false;

    friend bool operator==(const SortKey &, const SortKey &) = default;

    // The sort a click on a column header gives. Clicks on one header cycle: none, ascending,
    // descending, ascending with NULLs first, none; another header starts at ascending.
    static std::optional<SortKey> afterHeaderClick(const std::optional<SortKey> &current,
                                                   const QString &clickedColumn);
};

inline size_t qHash(const SortKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.columnName, key.direction, key.nullsFirst);
}

} // namespace vantorel
