#pragma once

#include "CompositeFilter.h"
#include "core/database/CellText.h"
#include "core/database/ColumnInfo.h"
#include "core/database/SchemaKind.h"
#include "core/editing/RowIdentity.h"
#include "core/editing/StagedRowWork.h"
#include "core/results/CellKey.h"
#include "core/results/SortKey.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>

namespace vantorel {

// The state of one table-data tab, kept by its workspace under the tab's id so that it outlives
// the tab's view. Main thread only. Every setter stores an equal value without a notification,
// so views refresh only on real changes.
class TableDataPageState : public QObject
{
    Q_OBJECT
public:
    enum class LoadingState { initial, pageLoading, idle };
    Q_ENUM(LoadingState)

    static constexpr qint64 kDefaultPageSize = 200;

    TableDataPageState(QString schema, QString table, qint64 relationOID = 0,
                       RelationKind relationKind = RelationKind::table, QObject *parent = nullptr);
    ~TableDataPageState() override;

    const QString &schema() const { return m_schema; }
    const QString &table() const { return m_table; }
    qint64 relationOID() const { return m_relationOID; }
    RelationKind relationKind() const { return m_relationKind; }

    const QList<ColumnInfo> &columns() const { return m_columns; }
    void setColumns(const QList<ColumnInfo> &columns);

    // The loaded page; an absent cell is SQL NULL.
    const QList<Row> &rows() const { return m_rows; }
    void setRows(const QList<Row> &rows);

    // The page's physical row ids, parallel to rows or empty. On PostgreSQL each comes with the
    // row's table oid, since a ctid is unique only within one physical table, and so does each
    // keyed row of a table with inheritance children; tableOIDs is replaced together with the
    // ids (empty when the page query read none).
    const QList<CellText> &ctidValues() const { return m_ctidValues; }
    const QList<CellText> &tableOIDs() const { return m_tableOIDs; }
    void setCtidValues(const QList<CellText> &ctidValues, const QList<CellText> &tableOIDs = {});

    qint64 pageIndex() const { return m_pageIndex; }
    void setPageIndex(qint64 pageIndex);
    qint64 pageSize() const { return m_pageSize; }
    void setPageSize(qint64 pageSize);

    // Absent where the engine gives no estimate.
    const std::optional<qint64> &estimatedTotal() const { return m_estimatedTotal; }
    void setEstimatedTotal(const std::optional<qint64> &total);
    // Counted rows under the current filter.
    const std::optional<qint64> &exactTotal() const { return m_exactTotal; }
    void setExactTotal(const std::optional<qint64> &total);

    const std::optional<SortKey> &sort() const { return m_sort; }
    void setSort(const std::optional<SortKey> &sort);
    const CompositeFilter &filter() const { return m_filter; }
    void setFilter(const CompositeFilter &filter);

    LoadingState loading() const { return m_loading; }
    void setLoading(LoadingState loading);
    const std::optional<qint64> &lastDurationMS() const { return m_lastDurationMS; }
    void setLastDurationMS(const std::optional<qint64> &duration);
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error);

    // The staged edits and deletions, held by row identity and kept with the page state, so
    // that their commits outlive the tab's view.
    const StagedRowWorkPtr &stagedWork() const { return m_work; }
    // The staged work at its positions in rows, for drawing: rows staged for deletion, and
    // staged cell edits (absent text stages NULL). The setters stage on the rows at those
    // positions, replacing what was staged; a position without an identity stages nothing.
    const QSet<qint64> &pendingDeleteOffsets() const { return m_pendingDeleteOffsets; }
    void setPendingDeleteOffsets(const QSet<qint64> &offsets);
    const QHash<CellKey, CellText> &pendingEdits() const { return m_pendingEdits; }
    void setPendingEdits(const QHash<CellKey, CellText> &edits);

    // The rows are in (or stay as they were): staging is allowed again, and staged work on
    // rows no longer shown is dropped.
    void finishReplacingRows();
    // A commit changed rows while no view showed them; the next showing reloads the page.
    void markStale() { m_stale = true; }
    bool takeStale() { return std::exchange(m_stale, false); }

    // The server process of the running page query, for a cancel on the server; not observed.
    std::optional<qint32> currentBackendPID;
    // The same for the running exact count.
    std::optional<qint32> countBackendPID;
    // The rows shown were loaded under another filter than the one set; not observed.
    bool rowsPredateFilter = false;

    // Rises at the start of every page load, so a task that outlived its page can tell.
    quint64 pageGeneration() const { return m_pageGeneration; }
    void beginPageLoad() { ++m_pageGeneration; }
    // The same for the row counts.
    quint64 countGeneration() const { return m_countGeneration; }
    void beginCount() { ++m_countGeneration; }

    // 1-based numbers of the first and last row shown; (offset + 1, offset) for an empty page.
    std::pair<qint64, qint64> visibleRange() const;
    // The total to show: under a filter only the exact count; else the count, else the estimate.
    std::optional<qint64> effectiveTotal() const;
    // At least 1.
    qint64 pageCount() const;
    // Without a total, a full page suggests more rows.
    bool hasNextPage() const;
    QList<ColumnInfo> primaryKeyColumns() const;

    // The key values of the row when the relation has primary-key columns, else its physical
    // row id, else nothing (also for an index outside the page).
    std::optional<RowIdentity> rowIdentity(qint64 index) const;
    // The first loaded row that identity addresses, if any. Key texts match only when identical.
    std::optional<qint64> rowIndex(const RowIdentity &identity) const;

Q_SIGNALS:
    void columnsChanged();
    void rowsChanged();
    void ctidValuesChanged();
    void pageIndexChanged();
    void pageSizeChanged();
    void estimatedTotalChanged();
    void exactTotalChanged();
    void sortChanged();
    void filterChanged();
    void loadingChanged();
    void lastDurationMSChanged();
    void errorChanged();
    void pendingDeleteOffsetsChanged();
    void pendingEditsChanged();

private:
    qint64 offset() const { return m_pageIndex * m_pageSize; }
    std::optional<qsizetype> columnPosition(qint32 columnID) const;
    // Lays the staged work onto the rows shown.
    void projectStagedWork();

    QString m_schema;
    QString m_table;
    qint64 m_relationOID;
    RelationKind m_relationKind;
    QList<ColumnInfo> m_columns;
    QList<Row> m_rows;
    QList<CellText> m_ctidValues;
    QList<CellText> m_tableOIDs;
    qint64 m_pageIndex = 0;
    qint64 m_pageSize = kDefaultPageSize;
    std::optional<qint64> m_estimatedTotal;
    std::optional<qint64> m_exactTotal;
    std::optional<SortKey> m_sort;
    CompositeFilter m_filter;
    LoadingState m_loading = LoadingState::initial;
    std::optional<qint64> m_lastDurationMS;
    std::optional<QString> m_error;
    StagedRowWorkPtr m_work;
    QSet<qint64> m_pendingDeleteOffsets;
    QHash<CellKey, CellText> m_pendingEdits;
    bool m_stale = false;
    quint64 m_pageGeneration = 0;
    quint64 m_countGeneration = 0;
};

} // namespace vantorel
