#include "SQLCardSort.h"

#include "SQLCardResult.h"

#include "core/boards/RowSorting.h"

#include <algorithm>

namespace vantorel {

SQLCardSort::SQLCardSort(std::chrono::milliseconds spinnerDelay, QObject *parent) : QObject(parent)
{
    m_spinner.setSingleShot(true);
    m_spinner.setInterval(spinnerDelay);
    connect(&m_spinner, &QTimer::timeout, this, [this] { setSorting(true); });
}

SQLCardSort::~SQLCardSort()
{
    m_token.cancel();
}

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
    if (result.rows.isSpilled())
        m_spinner.start();
    run(QPointer<SQLCardSort>(this), m_generation, result.rows, match - columns.cbegin(), *sort,
        match->isNumeric(), shown, m_token);
}

void SQLCardSort::stop()
{
    supersede();
    m_identity.reset();
}

void SQLCardSort::supersede()
{
    ++m_generation;
    m_token.cancel();
    m_token = CancellationToken();
    m_spinner.stop();
    setSorting(false);
}

QCoro::Task<> SQLCardSort::run(QPointer<SQLCardSort> self, quint64 generation, RowStore rows,
                               qsizetype column, SortKey sort, bool numeric, qint64 shown,
                               CancellationToken token)
{
    auto sorting = sortedRowOrder(std::move(rows), column, sort.direction == SortDirection::asc,
                                  sort.nullsFirst, numeric, token);
    QList<qint64> order = co_await std::move(sorting);
    if (self)
        self->finish(generation, std::move(order), shown);
}

void SQLCardSort::finish(quint64 generation, QList<qint64> order, qint64 shown)
{
    if (generation == m_generation) {
        m_spinner.stop();
        order.resize(std::min<qsizetype>(order.size(), shown));
        m_topOrder = std::move(order);
        m_isSorting = false;
        Q_EMIT changed();
    }
    Q_EMIT sortingEnded();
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
    if (m_topOrder)
        return RowStore::reordered(result.rows, *m_topOrder);
    const qint64 count = std::min(shown, result.rows.count());
    return RowStore::fromRows(result.rows.rowsInRange(0, count));
}

} // namespace vantorel
