#include "SQLCardSort.h"

#include "SQLCardResult.h"

#include <algorithm>

namespace vantorel {

SQLCardSort::SQLCardSort(std::chrono::milliseconds spinnerDelay, QObject *parent)
    : QObject(parent), m_run(spinnerDelay)
{
    connect(&m_run, &RowSortRun::spinnerDue, this, [this] { setSorting(true); });
    connect(&m_run, &RowSortRun::sorted, this, &SQLCardSort::finish);
    connect(&m_run, &RowSortRun::ended, this, &SQLCardSort::sortingEnded);
}

SQLCardSort::~SQLCardSort() = default;

void SQLCardSort::apply(const QueryResult &result, const QList<ColumnInfo> &columns, qint64 shown,
                        const std::optional<SortKey> &sort)
{
    const QString identity = SQLCardResult::gridIdentity(result, sort);
    if (m_identity == identity)
        return;
    supersede();
    m_identity = identity;
    const auto match = sort
        ? std::find_if(columns.cbegin(), columns.cend(),
                       [&](const ColumnInfo &column) { return column.name == sort->columnName; })
        : columns.cend();
    if (match == columns.cend()) {
        // No sort, or a key naming a column the result lacks.
        if (std::exchange(m_topOrder, std::nullopt))
            Q_EMIT changed();
        Q_EMIT sortingEnded();
        return;
    }
    m_shown = shown;
    m_sortingRows = result.rows;
    m_run.start(result.rows, match - columns.cbegin(), *sort, match->isNumeric());
}

void SQLCardSort::stop()
{
    supersede();
    m_identity.reset();
}

void SQLCardSort::supersede()
{
    m_run.supersede();
    setSorting(false);
}

// Only the newest run answers; a superseded one never writes its order.
void SQLCardSort::finish(QList<qint64> order)
{
    order.resize(std::min<qsizetype>(order.size(), m_shown));
    m_topOrder = std::move(order);
    m_orderedRows = m_sortingRows;
    m_isSorting = false;
    Q_EMIT changed();
}

void SQLCardSort::setSorting(bool sorting)
{
    if (m_isSorting == sorting)
        return;
    m_isSorting = sorting;
    Q_EMIT changed();
}

RowStore SQLCardSort::gridRows(const QueryResult &result, qint64 shown) const
{
    // An order is of the rows it sorted: a new result, even one of as many rows, waits for
    // its own.
    if (m_topOrder && m_orderedRows == result.rows)
        return RowStore::reordered(result.rows, *m_topOrder);
    const qint64 count = std::min(shown, result.rows.count());
    return RowStore::fromRows(result.rows.rowsInRange(0, count));
}

} // namespace vantorel
