/*
 * Feeds a range of rows to one visitor, with a separate path for disk, memory and view backings.
 */
#include "RowStoreScan.h"

#include "MemoryRows.h"
#include "RowStore.h"
#include "SpilledResultStore.h"

namespace vantorel {

void scanRowBytes(const RowStore &rows, qint64 start, qint64 end, const RowBytesVisitor &visit)
{
    Q_ASSERT_X(start >= 0 && start <= end && end <= rows.count(), "scanRowBytes",
               "range out of bounds");
    if (const auto disk = rows.spilledStore()) {
        disk->scanRows(start, end, visit);
        return;
    }
    const MemoryRows *memory = rows.memoryRows();
    for (qint64 i = start; i < end; ++i) {
        // The temporary Utf8Row lives until the full expression ends, so its cells stay valid
        // while visit runs.
        const bool more
            = memory ? visit(i, memory->rowBytes(i)) : visit(i, Utf8Row(rows.row(i)).cells());
        if (!more)
            return;
    }
}

} // namespace vantorel
