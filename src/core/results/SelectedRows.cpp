/*
 * Turns grid selections into rows and maps positions between the base order and a sorted one. With
 * order [2, 0, 1], shown positions {0, 2} are base positions {2, 1}, and the reverse mapping gives
 * {0, 2} again.
 */
#include "SelectedRows.h"

#include "core/database/RowStore.h"

#include <algorithm>

namespace vantorel {

QList<Row> selectedRows(const RowStore &rows, const QSet<qint64> &offsets)
{
    // A QSet has no dependable order, so the offsets are sorted to give rows in store order.
    QList<qint64> sorted(offsets.begin(), offsets.end());
    std::sort(sorted.begin(), sorted.end());
    const qint64 count = rows.count();
    QList<Row> selected;
    for (const qint64 offset : sorted) {
        if (offset >= 0 && offset < count)
            selected.append(rows.row(offset));
    }
    return selected;
}

QSet<qint64> basePositions(const QSet<qint64> &shown, const std::optional<QList<qint64>> &order)
{
    if (!order)
        return shown;
    QSet<qint64> base;
    for (const qint64 position : shown) {
        if (position >= 0 && position < order->size())
            base.insert(order->at(position));
    }
    return base;
}

QSet<qint64> shownPositions(const QSet<qint64> &base, const std::optional<QList<qint64>> &order)
{
    if (!order || base.isEmpty())
        return order ? QSet<qint64>() : base;
    QSet<qint64> shown;
    // Walking the order once with a set lookup per entry avoids a search through it for every base
    // position.
    for (qsizetype position = 0; position < order->size(); ++position) {
        if (base.contains(order->at(position)))
            shown.insert(position);
    }
    return shown;
}

} // namespace vantorel
