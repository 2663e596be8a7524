#include "SelectedRows.h"

#include "core/database/RowStore.h"

#include <algorithm>

namespace vantorel {

QList<Row> selectedRows(const RowStore &rows, const QSet<qint64> &offsets)
{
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

} // namespace vantorel
