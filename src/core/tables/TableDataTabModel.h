#pragma once

#include "TableDataLoader.h"
#include "TableDataPageState.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/FKTarget.h"
#include "core/database/RelationInfo.h"
#include "core/database/SQLDialect.h"
#include "core/editing/RowEditor.h"
#include "core/platform/CancellationToken.h"
#include "core/results/ExportFormat.h"
#include "core/results/ResultFileWrites.h"
#include "core/sessions/DatabaseSession.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class SchemaIndexStore;
class UserDefaults;

// The limits of a table-data tab.
struct TableDataTabLimits
{
    // An export of more rows than this asks first.
    qint64 exportConfirmThreshold = 50000;
    qint64 minPageSize = 1;
    qint64 maxPageSize = 100000;
    // How long the first load waits for the catalogue's columns.
    std::chrono::milliseconds columnWait = std::chrono::seconds(5);
};

// The task side of a table-data tab: it owns the page and count tasks, fetches pages into the
// page state, counts rows, pages, reloads and cancels the running page query on the server.
// Made with its Tab, it also attaches the tab to the page state its workspace keeps, applies
// filters, sorts and page sizes, exports every row and holds the settings popover's and the
// export confirmation's state. The tab's view owns one and only forwards to it. Main thread only. A
// superseded or cancelled task writes nothing: every body checks its token and the page state's
// generation after each await.
class TableDataTabModel : public QObject
{
    Q_OBJECT
public:
    // What the tasks need of the workspace, given by the tab so that this floor stays below it.
    struct Workspace
    {
        // The workspace's session now; null without one.
        std::function<DatabaseSessionPtr()> session;
        // Shows no row in the workspace's row inspector.
        std::function<void()> clearInspectedRow;
        // The rest serves a tab that attaches itself to its workspace; each may be empty.
        // The workspace's catalogue; null without one.
        std::function<SchemaIndexStore *()> schemaStore;
        // The page state the workspace keeps for a tab, null when none; and keeping one.
        std::function<std::shared_ptr<TableDataPageState>(const QUuid &tabID)> storedPageState;
        std::function<void(const QUuid &tabID, std::shared_ptr<TableDataPageState>)> storePageState;
        std::function<std::optional<QUuid>()> selectedTabID;
        // Names the tab after its table and filter.
        std::function<void(const QUuid &tabID, const QString &table,
                           const QList<FilterClause> &clauses)>
            retitleTab;
        std::function<bool()> readOnly;
        std::function<QUuid()> connectionID;
        // Opens the insert-row pane for the relation with these columns.
        std::function<void(const QString &schema, const QString &table,
                           const QList<ColumnInfo> &columns)>
            draftNewRow;
        // A loader on the workspace's session whose entries go to its console.
        std::function<std::optional<TableDataLoader>()> makeLoader;
        // The object a "workspaceRefresh" names when it is meant for this workspace only.
        std::function<const QObject *()> identity;
        // Appends to the workspace's console while the workspace exists.
        ConsoleSink console;
        // Shows a row in the workspace's row inspector; rowNumber counts from 1 in the
        // whole ordered relation.
        std::function<void(const QString &schema, const QString &table, qint64 rowNumber,
                           const QList<ColumnInfo> &columns, const Row &values,
                           const std::optional<RowIdentity> &identity)>
            inspectRow;
        // Opens a new tab on target filtered by value (IS NULL when absent).
        std::function<void(const FKTarget &target, const CellText &value)> openForeignKeyTarget;
        // Connects the session again when it is not connected: the failure's text, or nothing
        // once connected. Empty: a refresh runs on the session as it is.
        std::function<QCoro::Task<std::optional<QString>>()> reconnect;
        // The workspace's export writer, which keeps an export's fetch when the tab goes;
        // without one nothing exports.
        std::function<ResultFileWrites *()> fileWrites;
    };

    // The workspace tab the model serves.
    struct Tab
    {
        QUuid id;
        QString schema;
        QString table;
        CompositeFilter initialFilter;
    };

    using Limits = TableDataTabLimits;

    // Hands the rows of an export of the whole relation to whoever asks where to save them.
    // The fetch outlives the model (the workspace's writer keeps it), so the sink is called
    // after the tab went too and must not reach into it.
    using ExportSink = std::function<void(const QStringList &columnNames, const RowStore &rows,
                                          ExportFormat format, const QString &suggestedName)>;

    explicit TableDataTabModel(Workspace workspace, QObject *parent = nullptr);
    TableDataTabModel(Workspace workspace, Tab tab, Limits limits = {}, QObject *parent = nullptr);
    // Cancels the tasks, as the view's disappearance does.
    ~TableDataTabModel() override;

    const std::shared_ptr<TableDataPageState> &pageState() const { return m_pageState; }
    void setPageState(std::shared_ptr<TableDataPageState> state);
    const std::optional<TableDataLoader> &loader() const { return m_loader; }
    void setLoader(std::optional<TableDataLoader> loader);

    // The rows selected in the grid, by position in the page; emptied when a fetch starts.
    const QSet<qint64> &selectedOffsets() const { return m_selectedOffsets; }
    void setSelectedOffsets(const QSet<qint64> &offsets);

    // Fetches page into state, replacing the running fetch, and waits for it. Does nothing
    // without a loader; never throws.
    QCoro::Task<> loadPage(TableDataPageState *state, qint64 page, bool initial);
    // The first load of a new page state whose columns are set: counts with an estimate first
    // and loads page 0. Without columns it shows "Could not load columns." and sends nothing.
    QCoro::Task<> startInitialLoad();
    // Recounts exactly and reloads the current page. A page state that never got its columns
    // is replaced by a fresh one for the relation looked up again (filter and page size kept),
    // which then loads as at first.
    void refresh();
    // Clamps page to the pages there are and loads it unless it is the page already shown.
    void goToPage(qint64 page);
    // Stops the page and count tasks and asks the server to stop both statements; a load
    // stopped this way leaves loadCancelledMessage() as the tab's error, for its Retry.
    void cancelRunning();
    static const QString &loadCancelledMessage();
    void discardPendingEdits();

    // The grid's callbacks and the staged work. Staged edits and staged rows exclude each
    // other; positions are those of the current page.
    bool isEditable() const;
    std::optional<QString> readOnlyReason() const;
    void rowSelected(std::optional<qint64> position);
    void selectionChanged(const QSet<qint64> &positions);
    void followForeignKey(qint64 col, qint64 row);
    void cellEdited(qint64 row, qint64 col, const CellText &value);
    void stageDeletes();
    void commit();
    // Sends one UPDATE per edited row in ascending row order, all in one transaction: a
    // failure rolls every row back and leaves every edit pending. Rows come back by identity.
    void commitEdits();
    // Sends one DELETE for every staged row, then reloads the page (at its next showing when
    // the tab was left meanwhile).
    void commitDeletes();
    // The grid's cancel keys: pending edits first, else the staged rows and the selection.
    void cancelPending();
    void discardStagedDeletes();
    // The commits run in the page state's staged work: leaving the tab never stops them.
    bool isCommittingEdits() const;
    bool isCommittingDeletes() const;
    // Cancels and forgets the page and count tasks (and the first load's wait for columns).
    void cancelAll();

    // Operations of a tab made with its Tab.
    // Takes the page state the workspace keeps for the tab, else makes and stores one, makes
    // a loader, and runs the first load for a new page state or one whose first load never
    // finished. Does nothing once attached.
    QCoro::Task<> attach();
    std::shared_ptr<TableDataPageState> makePageState() const;
    // The catalogue's relation schema.table (exact names), when the relation list is loaded.
    std::optional<RelationInfo> findRelation() const;
    // Waits for the catalogue's columns, then counts and loads page 0.
    QCoro::Task<> loadInitial();
    // After the filter builder wrote the edited filter: page 0, a new exact count, a new title.
    void applyFilter();
    void clearFilter();
    // A "workspaceRefresh": only for the selected tab, and not when it names another workspace.
    void onWorkspaceRefresh(const QVariantMap &payload);
    // Exports every row now, or asks first when the total is above the threshold.
    void requestExport(ExportFormat format);
    void exportAll(ExportFormat format);
    const std::optional<ExportFormat> &pendingExportFormat() const { return m_pendingExport; }
    // The confirmation's "Export" and its dismissal.
    void confirmPendingExport();
    void dismissPendingExport();
    QString exportConfirmationMessage() const;
    // The console's error for an export whose rows stopped at the row cap: no file is written.
    static QString exportCutMessage(const QString &schema, const QString &table, qint64 rowCap);
    void setExportSink(ExportSink sink) { m_exportSink = std::move(sink); }

    // The settings popover and its page-size field.
    bool showingSettings() const { return m_showingSettings; }
    void setShowingSettings(bool showing);
    void toggleSettings() { setShowingSettings(!m_showingSettings); }
    const QString &pageSizeText() const { return m_pageSizeText; }
    void setPageSizeText(const QString &text);
    // Applies the field's page size from page 0 and closes the popover; a refused text changes
    // nothing and leaves it open. True when applied.
    bool applyPageSize();
    // The field's text as a page size: trimmed of spaces and tabs, a decimal integer in range.
    static std::optional<qint64> parsePageSize(const QString &text, qint64 min, qint64 max);
    // Forgets this table's remembered column widths and lets the grid size its columns anew.
    void resetColumnWidths(UserDefaults &defaults);
    QString gridWidthsKey() const;

    // The grid's sort binding: stores the sort and loads page 0, keeping the totals.
    void setSort(const std::optional<SortKey> &sort);
    bool canIdentifyRows() const;
    bool showsAddRow() const;
    void addRow();
    // The symbol of the relation's kind; the table's while there is no page state.
    static QString relationSymbol(std::optional<RelationKind> kind);

    const std::optional<Tab> &tab() const { return m_tab; }
    const Limits &limits() const { return m_limits; }

    // The exact count's statement: whereText is empty or begins with "WHERE ".
    static QString countSQL(const SQLDialect &dialect, const QString &schema, const QString &table,
                            const QString &whereText);
    static QString countLabel(const QString &schema, const QString &table, bool filtered);

Q_SIGNALS:
    void selectedOffsetsChanged();
    // The model now shows another page state (attached, or replaced by a retry).
    void pageStateChanged();
    void showingSettingsChanged();
    void pageSizeTextChanged();
    void pendingExportFormatChanged();
    void committingChanged();

private:
    static QCoro::Task<> runLoadPage(QPointer<TableDataTabModel> self,
                                     QPointer<TableDataPageState> state, qint64 page, bool initial);
    static QCoro::Task<> fetchPage(QPointer<TableDataPageState> state, bool initial,
                                   QPointer<TableDataTabModel> tab, TableDataLoader loader,
                                   qint64 page, CancellationToken token);
    static BackendIDCallback recordBackendPID(QPointer<TableDataPageState> state,
                                              quint64 generation, CancellationToken token,
                                              std::shared_ptr<bool> running,
                                              std::weak_ptr<DatabaseSession> session);
    static QCoro::Task<> countRows(QPointer<TableDataPageState> state, TableDataLoader loader,
                                   qint64 relationOID, CancellationToken token, quint64 generation);
    static QCoro::Task<> countExact(TableDataLoader loader, QPointer<TableDataPageState> state,
                                    CancellationToken token, quint64 generation);
    static QCoro::Task<> exactCount(QPointer<TableDataPageState> state, TableDataLoader loader,
                                    CancellationToken token, quint64 generation);
    static void cancelOnServer(const Workspace &workspace, qint32 backendPID);
    static QCoro::Task<> runLoadInitial(QPointer<TableDataTabModel> self,
                                        QPointer<TableDataPageState> state,
                                        QPointer<SchemaIndexStore> store, CancellationToken token,
                                        std::chrono::milliseconds wait);
    static QCoro::Task<std::optional<FetchedExport>>
    fetchExport(TableDataLoader loader, QString schema, QString table, QList<ColumnInfo> columns,
                RelationKind kind, std::optional<SortKey> sort, CompositeFilter filter,
                ConsoleSink console, CancellationToken token);

    // A commit's end, for the page state it ran on and the model if it still exists.
    static void editsCommitted(const QPointer<TableDataTabModel> &self,
                               const QPointer<TableDataPageState> &state,
                               const StagedEditOutcome &outcome);
    static void deletesCommitted(const QPointer<TableDataTabModel> &self,
                                 const QPointer<TableDataPageState> &state,
                                 const StagedDeleteOutcome &outcome);
    void notice(const QString &message) const;
    bool workspaceReadOnly() const;
    void clearInspector() const;

    void cancelLoads();
    void restartFirstPageAndCount();
    // A page state without columns: the relation looked up again, as a new tab would.
    void replaceUnloadedPageState();
    void refreshNow();
    bool sessionNeedsReconnect() const;
    // A refresh on a disconnected session connects it first; its failure is the tab's error.
    static QCoro::Task<> reconnectThenRefresh(QPointer<TableDataTabModel> self);
    void setPendingExportFormat(const std::optional<ExportFormat> &format);

    // Cancel the task the field held and store the token of the one about to start.
    CancellationToken replacePageTask();
    CancellationToken replaceCountTask();
    // The highest page a move may reach. Without a total, one page past a full page.
    qint64 lastReachablePage() const;

    Workspace m_workspace;
    std::optional<Tab> m_tab;
    Limits m_limits;
    std::shared_ptr<TableDataPageState> m_pageState;
    std::optional<TableDataLoader> m_loader;
    std::optional<CancellationToken> m_pageTask;
    std::optional<CancellationToken> m_countTask;
    std::optional<CancellationToken> m_initialTask;
    QSet<qint64> m_selectedOffsets;
    bool m_showingSettings = false;
    bool m_reconnecting = false;
    QString m_pageSizeText = QStringLiteral("200");
    std::optional<ExportFormat> m_pendingExport;
    ExportSink m_exportSink;
};

} // namespace vantorel
