#pragma once

#include "CellKey.h"
#include "EditableResultAnalysis.h"
#include "RowSortRun.h"
#include "SortKey.h"

#include "core/database/ColumnInfo.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/QueryResult.h"
#include "core/editing/RowIdentity.h"
#include "core/editing/StagedRowWork.h"
#include "core/sessions/DatabaseSession.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

// What the state needs of its workspace, held weakly by the caller's actions: the session
// the commits run on, the console, and the read-only flag read at every use.
struct EditableResultHost
{
    DatabaseSessionPtr session;
    ConsoleSink console;
    std::function<bool()> readOnly;
};

// The staged work of one editable query result: patches from rows the server returned, cell
// edits and rows staged for deletion (held by row key in a StagedRowWork, so a sort never
// moves them onto other rows), the selection, and the sort of the loaded rows. Its commits
// hold the staged work and finish (and ask for their refresh) after the view that started
// them is gone. Main thread only.
//
// A commit of edits runs every row's UPDATE and read-back in one transaction: any failure
// rolls all of them back, leaving the database, the rows shown and every pending edit as
// they were; returned rows become patches, by key, only after COMMIT.
// Takes every patch of a result's rows by base index, as saved so far.
using ResultRowsPatcher = std::function<void(const QHash<qint64, Row> &)>;

class EditableResultState : public QObject, public std::enable_shared_from_this<EditableResultState>
{
    Q_OBJECT
public:
    EditableResultState(QueryResult result, EditableResult editable, EditableResultHost host,
                        std::function<void()> onRefresh,
                        std::chrono::milliseconds sortingSpinnerDelay
                        = std::chrono::milliseconds(200));
    ~EditableResultState() override;

    const QueryResult &result() const { return m_result; }
    const EditableResult &editable() const { return m_editable; }

    // One description per result column: the table's where the column maps to one.
    const QList<ColumnInfo> &gridColumns() const { return m_gridColumns; }
    // The positions of the grid columns the query computed, which are not the table's.
    QSet<int> queryColumns() const;
    // The result's rows with the patches laid over them.
    RowStore baseRows() const;
    // The base rows in the displayed order.
    RowStore displayedRows() const;
    qint64 displayedCount() const;
    // The base index of a displayed position; absent outside the displayed rows.
    std::optional<qint64> baseIndex(qint64 position) const;
    // The key of base row b; absent without a key, outside the rows, or when a key column
    // is not carried under its own name.
    std::optional<RowIdentity> rowIdentity(qint64 base) const;
    // The cell shown at a displayed position; absent for NULL, a short row or no such row.
    CellText displayedCell(qint64 position, qint64 col) const;
    // The displayed position of the row with this key; absent once it is not among the rows.
    std::optional<qint64> positionOf(const RowIdentity &identity) const;
    // Shows values (one per result column) for the row with this key, as saved elsewhere.
    void patchRow(const RowIdentity &identity, const Row &values);
    // Told of the patches after each save, so the result kept beyond this state shows them.
    void setOnRowsPatched(ResultRowsPatcher onPatched) { m_onRowsPatched = std::move(onPatched); }
    // What a commit asks for when it needs the result read again; set anew by each view that
    // shows this state.
    void setOnRefresh(std::function<void()> onRefresh) { m_onRefresh = std::move(onRefresh); }

    const QHash<qint64, Row> &patches() const { return m_patches; }
    // The staged work at its displayed positions, for drawing.
    QHash<CellKey, CellText> pendingEdits() const;
    QSet<qint64> pendingDeleteOffsets() const;
    const StagedRowWorkPtr &stagedWork() const { return m_work; }
    const QSet<qint64> &selectedOffsets() const { return m_selected; }
    const std::optional<SortKey> &sort() const { return m_sort; }
    const std::optional<QList<qint64>> &order() const { return m_order; }
    bool isSorting() const { return m_isSorting; }
    bool isCommittingEdits() const { return m_work->isCommittingEdits(); }
    bool isCommittingDeletes() const { return m_work->isCommittingDeletes(); }
    // The header's note that only the loaded rows are in order.
    bool showsLoadedRowsOnly() const { return m_result.truncated && m_sort.has_value(); }

    void cellEdited(qint64 row, qint64 col, const CellText &value);
    void stageDeletes();
    void commit();
    void commitEdits();
    void commitDeletes();
    void cancelPending();
    void cancelEdits();
    void cancelDeletes();
    void setSelection(const QSet<qint64> &positions);
    // Empties staged work and the selection, then orders the rows anew.
    void setSort(const std::optional<SortKey> &sort);
    // Orders the rows for the current sort; run once when first shown.
    void sortLoadedRows();
    // The target and value a foreign-key click on a cell leads to, if any.
    std::optional<std::pair<FKTarget, CellText>> foreignKeyAt(qint64 col, qint64 row) const;

Q_SIGNALS:
    // Anything above changed.
    void changed();

private:
    void notice(const QString &message) const;
    void clearStaged();
    Row baseRow(qint64 base) const;
    ReadBackColumns readBackColumns() const;
    // The base row a staged row's key names, if it is still among the rows.
    std::optional<qint64> baseOf(const RowIdentity &identity) const;
    void writeBack(const StagedEditOutcome &outcome);
    void endReplacingRows();
    void tellRowsPatched() const;
    void finishSort(const QList<qint64> &order);

    QueryResult m_result;
    EditableResult m_editable;
    EditableResultHost m_host;
    std::function<void()> m_onRefresh;
    ResultRowsPatcher m_onRowsPatched;
    QList<ColumnInfo> m_gridColumns;

    QHash<qint64, Row> m_patches;
    StagedRowWorkPtr m_work;
    // Where each staged row was last seen among the base rows; checked before use.
    mutable QHash<RowIdentity, qint64> m_baseHints;
    QSet<qint64> m_selected;
    std::optional<SortKey> m_sort;
    std::optional<QList<qint64>> m_order;
    // The displayed position of each base row under m_order.
    QHash<qint64, qint64> m_positionOfBase;
    bool m_isSorting = false;

    // A sort that is over at once still lands from the event loop, never inside the call
    // that asked for it: work staged meanwhile is refused alike however fast the sort is.
    RowSortRun m_sorting;
};

using EditableResultStatePtr = std::shared_ptr<EditableResultState>;

} // namespace vantorel
