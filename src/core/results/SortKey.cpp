/*
 * Works out the next sort from the current one and the clicked column alone, keeping no state
 * between clicks.
 */
#include "SortKey.h"

namespace vantorel {

std::optional<SortKey> SortKey::afterHeaderClick(const std::optional<SortKey> &current,
                                                 const QString &clickedColumn)
{
    if (!current || current->columnName != clickedColumn)
        return SortKey {clickedColumn, SortDirection::asc, false};
    // Tested before the direction, since this last step is ascending too and would otherwise turn
    // back to descending, never reaching no sort.
    if (current->nullsFirst)
        return std::nullopt;
    if (current->direction == SortDirection::asc)
        return SortKey {clickedColumn, SortDirection::desc, false};
    return SortKey {clickedColumn, SortDirection::asc, true};
}

} // namespace vantorel
