#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/QueryResult.h"
#include "core/results/RowSortRun.h"
#include "core/results/SortKey.h"

#include <QList>
#include <QObject>
#include <chrono>
#include <optional>

namespace vantorel {

// The sort of a SQL card's grid over every row of its result, spilled rows included, so the
// grid shows the top rows of the whole result. One run per grid identity: a new key or the
// grid going supersedes the running one, which may finish but never writes its order. The
// busy mark shows only for rows on disk and only once the sort takes longer than the delay.
// Main thread only; the sort itself runs on a worker.
class SQLCardSort : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultSpinnerDelay {200};

    explicit SQLCardSort(std::chrono::milliseconds spinnerDelay = kDefaultSpinnerDelay,
                         QObject *parent = nullptr);
    ~SQLCardSort() override;

    // The grid of result (shown rows at most) is on screen with sort: starts a run unless
    // one for the same identity already ran or runs.
    void apply(const QueryResult &result, const QList<ColumnInfo> &columns, qint64 shown,
               const std::optional<SortKey> &sort);
    // The grid left the screen: the running sort is dropped and the next apply starts anew.
    void stop();

    // The first shown positions of the completed sort; absent without a sort.
    const std::optional<QList<qint64>> &topOrder() const { return m_topOrder; }
    bool isSorting() const { return m_isSorting; }
    // The busy mark waits for its delay: only while a sort of rows on disk runs.
    bool isSpinnerPending() const { return m_run.isSpinnerPending(); }
    // The rows the grid shows: the sorted top rows when the order is of result's rows, else
    // copies of the first shown rows.
    RowStore gridRows(const QueryResult &result, qint64 shown) const;

Q_SIGNALS:
    // The top order or the busy mark changed.
    void changed();
    // One run ended, whether it wrote its order or was superseded.
    void sortingEnded();

private:
    void finish(QList<qint64> order);
    void supersede();
    void setSorting(bool sorting);

    std::optional<QString> m_identity;
    std::optional<QList<qint64>> m_topOrder;
    bool m_isSorting = false;
    // How many sorted positions the running sort keeps: the rows its grid shows.
    qint64 m_shown = 0;
    // The rows the running sort orders, and those the top order is of.
    RowStore m_sortingRows;
    RowStore m_orderedRows;
    RowSortRun m_run;
};

} // namespace vantorel
