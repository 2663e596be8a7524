#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/QueryResult.h"
#include "core/results/RowSortRun.h"
#include "core/results/SortKey.h"

#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;

namespace vantorel {

class DataTableView;
class DefaultCopyFormat;
class SortStatusLabel;
class UserDefaults;

// A chart's result as a read-only grid of at most 50 rows: the first 50, or the first 50 of
// the whole result in the sort the header asks for. Sorting runs off the main thread; only
// the newest sort may write the order, a cancelled one leaves the last order shown, and a
// spinner shows for spilled rows once a sort has run for the given delay.
class ChartTable : public QWidget
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxRows = 50;
    static constexpr int kGridHeight = 240;

    ChartTable(std::optional<QueryResult> result, bool humanizeHeaders, UserDefaults &defaults,
               std::chrono::milliseconds spinnerDelay, QWidget *parent = nullptr);
    ~ChartTable() override;

    const std::optional<SortKey> &sort() const { return m_sort; }
    void setSort(const std::optional<SortKey> &sort);
    // The result rows shown, in order, while a sort has answered.
    const std::optional<QList<qint64>> &topOrder() const { return m_topOrder; }
    bool isSorting() const { return m_isSorting; }

    QList<ColumnInfo> columns() const;
    RowStore displayedRows() const;

    DataTableView *dataTable() const { return m_table; }
    SortStatusLabel *sortLabel() const { return m_sortLabel; }
    QWidget *sortRow() const { return m_sortRow; }
    QWidget *spinner() const { return m_spinner; }
    QLabel *noDataLabel() const { return m_noData; }

Q_SIGNALS:
    void orderChanged();
    void isSortingChanged();
    // One sorting run ended, whether it wrote the order or was superseded.
    void sortingEnded();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startSort();
    void cancelSort();
    void finishSort(QList<qint64> order);
    void setTopOrder(std::optional<QList<qint64>> order);
    void setIsSorting(bool sorting);
    void refresh();

    const std::optional<QueryResult> m_result;
    const bool m_humanizeHeaders;
    DefaultCopyFormat *m_copyFormat = nullptr;
    std::optional<SortKey> m_sort;
    std::optional<QList<qint64>> m_topOrder;
    bool m_isSorting = false;
    RowSortRun m_sorting;
    // A sort cut short by the grid leaving the screen runs again when it comes back.
    bool m_restartOnShow = false;
    QLabel *m_noData = nullptr;
    QWidget *m_sortRow = nullptr;
    SortStatusLabel *m_sortLabel = nullptr;
    QWidget *m_spinner = nullptr;
    DataTableView *m_table = nullptr;
};

} // namespace vantorel
