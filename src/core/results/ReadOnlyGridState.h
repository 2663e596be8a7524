#pragma once

#include "SortKey.h"

#include <QList>
#include <QSet>
#include <optional>

namespace vantorel {

// What a read-only result grid holds beyond its result: the sort, the order it gave and the
// selection, kept by the tab's model while the tab's view is rebuilt.
struct ReadOnlyGridState
{
    std::optional<SortKey> sort;
    // Absent while a sort was still running: the grid then sorts again.
    std::optional<QList<qint64>> order;
    // The selected rows by their delivered positions, which no order moves.
    QSet<qint64> selectedRows;

    bool operator==(const ReadOnlyGridState &) const = default;
};

} // namespace vantorel
