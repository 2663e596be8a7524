#include "RowSorting.h"

#include "core/database/CompareCellText.h"
#include "core/platform/Background.h"

#include <QCoroFuture>
#include <algorithm>
#include <numeric>

namespace vantorel {

void sortRowIndices(QList<qint64> &indices, const QList<CellText> &cells, bool nullsFirst,
                    bool numeric, bool ascending)
{
    const auto before = [&](qint64 a, qint64 b) {
        const CellText &left = cells.at(a);
        const CellText &right = cells.at(b);
        if (!left || !right) {
            if (!left && !right)
                return false; // stability keeps the positions
            return left ? !nullsFirst : nullsFirst;
        }
        const int order = compareCellText(*left, *right, numeric);
        return ascending ? order < 0 : order > 0;
    };
    // Ties fall back to the incoming order, which callers give ascending.
    std::stable_sort(indices.begin(), indices.end(), before);
}

namespace {

QList<qint64> gatherAndSort(const RowStore &rows, qsizetype column, bool ascending, bool nullsFirst,
                            bool numeric, const CancellationToken &token)
{
    const qint64 count = rows.count();
    QList<CellText> cells;
    cells.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        if ((i & 0xFFF) == 0 && token.isCancelled())
            return {};
        cells.append(rows.cell(i, column));
    }
    QList<qint64> order(count);
    std::iota(order.begin(), order.end(), qint64(0));
    if (token.isCancelled())
        return {};
    sortRowIndices(order, cells, nullsFirst, numeric, ascending);
    return order;
}

} // namespace

QCoro::Task<QList<qint64>> sortedRowOrder(RowStore rows, qsizetype column, bool ascending,
                                          bool nullsFirst, bool numeric, CancellationToken token)
{
    QFuture<QList<qint64>> sorted = runInBackground(
        [=] { return gatherAndSort(rows, column, ascending, nullsFirst, numeric, token); });
    co_return co_await std::move(sorted);
}

} // namespace vantorel
