#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/QueryResult.h"
#include "core/results/ReadOnlyGridState.h"
#include "core/results/RowSortRun.h"
#include "core/results/SortKey.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/results/SaveLocationPrompt.h"

#include <QSet>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;

namespace vantorel {

class DataTableView;
class DefaultCopyFormat;
class ResultExportMenu;
class SortStatusLabel;
class UserDefaults;

struct ReadOnlyResultGridOptions
{
    // How long a sort of spilled rows runs before the spinner shows.
    std::chrono::milliseconds spinnerDelay {200};
    // Passed to the data grid.
    std::chrono::milliseconds fitDelay {50};
    // Where exports ask for their file.
    SaveLocationPrompt savePrompt = systemSaveLocationPrompt();
    // What an earlier grid of the same result left: its sort, order and selection.
    std::optional<ReadOnlyGridState> kept;
};

// A SQL result that cannot be edited, in the shared data grid under a small toolbar: the sort,
// a notice when a truncated result is sorted, a spinner while a long sort runs, and the export
// menu. Header clicks sort the delivered rows on the client; one selected row goes to the row
// inspector and foreign-key cells open the referenced table. The sort, its order and the
// selection live as long as this grid, or the next one of the same result when handed over.
class ReadOnlyResultGrid : public QWidget
{
    Q_OBJECT
public:
    using Options = ReadOnlyResultGridOptions;

    ReadOnlyResultGrid(QueryResult result, const QUuid &connectionID, WorkspaceStatePtr workspace,
                       UserDefaults &defaults, QWidget *parent = nullptr, Options options = {});
    ~ReadOnlyResultGrid() override;

    const QueryResult &result() const { return m_result; }
    const std::optional<SortKey> &sort() const { return m_sort; }
    // Starts the client sort for the new key, superseding any running one.
    void setSort(const std::optional<SortKey> &sort);
    // Delivered positions in display order; absent shows the delivered order.
    const std::optional<QList<qint64>> &order() const { return m_order; }
    bool isSorting() const { return m_isSorting; }
    const QSet<qint64> &selectedOffsets() const { return m_selectedOffsets; }
    // The sort, order and selection, for a later grid of the same result.
    ReadOnlyGridState viewState() const;

    // What the grid shows, derived afresh from the result, the sort and the schema index.
    RowStore displayedRows() const;
    QList<ColumnInfo> columns() const;
    QString widthKey() const;
    QString readOnlyReason() const;

    // The data grid's callbacks; positions are in the displayed order.
    void rowSelected(std::optional<qint64> position);
    void selectionChanged(const QSet<qint64> &positions);
    void navigateForeignKey(int column, qint64 row);
    // Called when a fresh grid replaces this one: the row this grid put in the inspector, if the
    // inspector still shows it, belongs to a result that is no longer on screen.
    void releaseInspectedRow();

    DataTableView *dataTable() const { return m_table; }
    SortStatusLabel *sortLabel() const { return m_sortLabel; }
    QWidget *truncationNotice() const { return m_notice; }
    QWidget *spinner() const { return m_spinner; }
    ResultExportMenu *exportMenu() const { return m_exportMenu; }

Q_SIGNALS:
    void orderChanged();
    void isSortingChanged();
    // One sorting run ended, whether it wrote the order or was superseded.
    void sortingEnded();

private:
    void startSort();
    void finishSort(const QList<qint64> &order);
    void setOrder(std::optional<QList<qint64>> order);
    void setIsSorting(bool sorting);
    // The inspected row, if the inspector still shows it, is numbered where it now stands.
    void followInspectedRow();
    void refresh();
    void refreshToolbar();
    QSet<qint64> failedColumnLoads() const;
    void columnsChanged();

    const QueryResult m_result;
    const QUuid m_connectionID;
    const WorkspaceStatePtr m_workspace;
    DefaultCopyFormat *m_copyFormat;
    // The selection by delivered position, and where the displayed order shows it.
    QSet<qint64> m_selectedRows;
    QSet<qint64> m_selectedOffsets;
    // The row this grid last sent to the inspector, and its delivered position.
    std::optional<InspectedRowSnapshot> m_inspected;
    qint64 m_inspectedRow = -1;
    // Relations whose column load had failed when the schema index last changed.
    QSet<qint64> m_failedColumnLoads;
    std::optional<SortKey> m_sort;
    std::optional<QList<qint64>> m_order;
    bool m_isSorting = false;
    RowSortRun m_sorting;
    SortStatusLabel *m_sortLabel;
    QWidget *m_notice;
    QWidget *m_spinner;
    ResultExportMenu *m_exportMenu;
    DataTableView *m_table;
};

} // namespace vantorel
