#pragma once

#include "ComposerMode.h"
#include "InspectedRowSnapshot.h"
#include "NewRowDraft.h"
#include "WorkspaceReconnect.h"
#include "WorkspaceTab.h"
#include "core/ai/ChatStore.h"
#include "core/boards/BoardRunModel.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/FKTarget.h"
#include "core/database/RelationInfo.h"
#include "core/database/ResultSpool.h"
#include "core/database/SchemaProvider.h"
#include "core/editor/SQLStatement.h"
#include "core/editor/SavedQuerySummary.h"
#include "core/results/ResultFileWrites.h"
#include "core/results/SQLTab.h"
#include "core/results/SQLTabModel.h"
#include "core/schema/SchemaIndexStore.h"
#include "core/sessions/DatabaseSession.h"
#include "core/sessions/SessionReconnect.h"
#include "core/tables/TableDataPageState.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

// What a workspace is made with besides its connection: the seams tests replace and its limits.
// Who started a board tile's run: the board by itself, or the user's click.
enum class BoardTileRunKind { automatic, byUser };

// Whether a tile's SQL holds a statement that may change data: the tile then runs only when
// the user asks, and asks first on a writable connection.
bool boardTileMayChangeData(const QString &sql, DatabaseEngine engine);

struct WorkspaceOptions
{
    using ProviderFactory = std::function<SchemaProviderPtr(ConsoleSink console)>;

    // The catalogue reader for a console sink; the session's own when empty.
    ProviderFactory makeSchemaProvider;
    // Where the SQL tabs' results are cached; the application's spool when absent.
    std::optional<ResultSpool> spool;
    // The most entries the console keeps.
    int consoleCap = 500;
    // How many most recently used SQL tabs keep their results in memory.
    int hydratedSQLTabLimit = 2;
    // How long a tab opened with a finished result shows the running state first.
    std::chrono::milliseconds handOverDelay {120};
    // The assistant chat's limits and what it reaches outside itself.
    ChatStore::Limits chatLimits;
    ChatStore::Services chatServices;
};

// The state of one open connection in one window: its session, catalogue, assistant chat,
// tabs and their models, console, inspected and drafted rows and composer mode. Made by the
// window's hub and shared through std::shared_ptr with the views; tasks and the catalogue's
// console sink hold it weakly, so late work does nothing once it is gone. Main thread only;
// every observed field has its own change signal, fired only on a change (the console on
// every assignment, since its entries have no equality).
class WorkspaceState : public QObject, public std::enable_shared_from_this<WorkspaceState>
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY readOnlyChanged)
    Q_PROPERTY(bool aiAutoRun READ aiAutoRun WRITE setAiAutoRun NOTIFY aiAutoRunChanged)
    Q_PROPERTY(
        bool aiReadResults READ aiReadResults WRITE setAiReadResults NOTIFY aiReadResultsChanged)
    Q_PROPERTY(bool quickOpenActive READ quickOpenActive WRITE setQuickOpenActive NOTIFY
                   quickOpenActiveChanged)
    Q_PROPERTY(bool refocusComposerOnNextResult READ refocusComposerOnNextResult WRITE
                   setRefocusComposerOnNextResult NOTIFY refocusComposerOnNextResultChanged)
public:
    using ProviderFactory = WorkspaceOptions::ProviderFactory;
    using Options = WorkspaceOptions;

    // The console starts with "Workspace opened"; the catalogue loads at once only when the
    // session is connected.
    static std::shared_ptr<WorkspaceState> create(const QUuid &connectionID,
                                                  DatabaseSessionPtr session, bool readOnly,
                                                  Options options = {});
    // Removes the workspace's spool group.
    ~WorkspaceState() override;

    const QUuid &connectionID() const { return m_connectionID; }
    const DatabaseSessionPtr &session() const { return m_session; }
    // Who connects the session again once it is no longer connected; the window's home sets it.
    void setReconnect(WorkspaceReconnect reconnect) { m_reconnect = std::move(reconnect); }
    // Connects the session again unless it is connected. Answers the failure's text ("Not
    // connected." when nobody can reconnect), or nothing once the session is connected.
    QCoro::Task<std::optional<QString>> reconnectSession();
    // reconnectSession as every road that runs a statement awaits it first: it holds the
    // workspace weakly and answers "Not connected." once the workspace is gone.
    SessionReconnect sessionReconnect();
    // Loads the catalogue again, connecting the session first when it is not connected.
    void refreshCatalogue();
    SchemaIndexStore *schemaStore() const { return m_schemaStore.get(); }
    ChatStore *chat() const { return m_chat.get(); }
    int consoleCap() const { return m_consoleCap; }
    int hydratedSQLTabLimit() const { return m_hydratedSQLTabLimit; }

    // This workspace's own folder in the spool: a fresh id per workspace, so two windows on
    // one connection never remove each other's cached results.
    const QUuid &spoolGroupID() const { return m_spoolGroupID; }
    const ResultSpool &spool() const { return m_spool; }
    // Where the result of the SQL tab tabID is cached.
    QString spoolFile(const QUuid &tabID) const;

    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    bool aiAutoRun() const { return m_aiAutoRun; }
    void setAiAutoRun(bool autoRun);
    bool aiReadResults() const { return m_aiReadResults; }
    void setAiReadResults(bool readResults);
    const std::optional<InspectedRowSnapshot> &inspectedRow() const { return m_inspectedRow; }
    void setInspectedRow(const std::optional<InspectedRowSnapshot> &row);
    const std::optional<NewRowDraft> &newRowDraft() const { return m_newRowDraft; }
    void setNewRowDraft(const std::optional<NewRowDraft> &draft);
    ComposerMode composerMode() const { return m_composerMode; }
    void setComposerMode(ComposerMode mode);
    bool quickOpenActive() const { return m_quickOpenActive; }
    void setQuickOpenActive(bool active);
    bool refocusComposerOnNextResult() const { return m_refocusComposerOnNextResult; }
    void setRefocusComposerOnNextResult(bool refocus);
    const QList<ConsoleEntry> &consoleEntries() const { return m_consoleEntries; }
    void setConsoleEntries(QList<ConsoleEntry> entries);
    const QList<WorkspaceTab> &tabs() const { return m_tabs; }
    void setTabs(const QList<WorkspaceTab> &tabs);
    const std::optional<QUuid> &selectedTabID() const { return m_selectedTabID; }
    void setSelectedTabID(const std::optional<QUuid> &id);

    // Appends one line and then drops the oldest beyond the cap.
    void appendConsole(const ConsoleEntry &entry);
    // The export files being written for this workspace's grids; they log here.
    ResultFileWrites *fileWrites() const { return m_fileWrites.get(); }

    // Table navigation and the row panes. Names compare exactly, case included.
    // Opens or selects the relation's unfiltered table-data tab.
    void openTable(const RelationInfo &relation);
    // Always a new tab, titled after the table and its filter.
    void openFilteredTable(const QString &schema, const QString &table,
                           const CompositeFilter &filter);
    // A new tab of the referenced table filtered to the cell's value, or to NULL when absent.
    void openForeignKeyTarget(const FKTarget &target, const CellText &value);
    // Shows the row in the inspector, which ends a new-row draft; none clears the inspector.
    void inspectRow(const std::optional<InspectedRowSnapshot> &row);
    // After the inspector saved its row: writes values (and identity, where the row now lives,
    // such as a moved physical row id) into the selected table tab's loaded page and refreshes
    // the inspected row from it. Does nothing unless that page shows the row's table with as
    // many columns as values and still holds the row.
    void updateInspectedRow(const Row &values,
                            const std::optional<RowIdentity> &identity = std::nullopt);
    // Keeps the inspected row and the draft only while the selected tab shows their table's
    // data, under any filter.
    void reconcileRowPanes();

    // Board tile runs, by board tab id and tile id. Each run counts as one query and writes
    // nothing to the console.
    // The tab's run model, made on first ask.
    std::shared_ptr<BoardRunModel> boardRunModel(const QUuid &tabID);
    // Whether the tile's SQL, cut as this connection's server reads it, may change data.
    bool boardTileMayChangeData(const QString &sql) const;
    // Runs the tile's statements, replacing a run still going. An automatic run (a card
    // shown, a board refreshed) sends nothing for a tile that may change data and takes the
    // read-only road for the rest; a run the user asked for runs as a SQL tab does.
    void runBoardTile(const QUuid &tabID, const QUuid &tileID, const QString &sql,
                      BoardTileRunKind kind = BoardTileRunKind::byUser);
    // Stops the tile's run, on the server too while its backend is known.
    void cancelBoardTile(const QUuid &tabID, const QUuid &tileID);
    // For a board tab just closed: stops its runs and drops its model.
    void forgetBoardRuns(const QUuid &tabID);

    // Tab operations. They never fail: an unknown id or a number out of range changes nothing.
    // A board opens once; SQL tabs open anew every time.
    void openBoard(const QUuid &boardID, const QString &title);
    // A tab that shows a result computed elsewhere (a board tile, an assistant card).
    void openSQLTab(const QString &sql, const QueryResult &result);
    // A tab that runs the saved query's statements as it opens.
    void openSavedQuery(const SavedQuerySummary &query);
    // Notifies even when the title is unchanged.
    void setTabTitle(const QUuid &tabID, const QString &title);
    // 1 to 8 select that tab, 9 the last one.
    void selectTabNumber(int number);
    // Moves the selection by offset, wrapping at both ends.
    void selectAdjacentTab(int offset);
    bool isSQLTab(const QUuid &tabID) const;
    // Asks every SQL tab run, board tile run, table tab load and assistant card run to stop,
    // on the server too with the backend ids they reported; clears and resets nothing.
    void cancelAllTasks();
    // Releases a closed table tab's page, stopping its page and count statements on the server.
    void forgetTableTab(const QUuid &tabID);
    // False while the tab list and selection change for a tab that must appear without
    // animation; views read it in their change handlers.
    bool tabsChangeAnimated() const { return m_tabsChangeAnimated; }

    // SQL tab models and their cached results (WorkspaceSQLTabs.cpp).
    // The model of an SQL tab, made on first request from the tab's initial SQL; none for a
    // tab of another kind.
    std::shared_ptr<SQLTabModel> sqlTabModel(const WorkspaceTab &tab);
    // What an SQL tab's view runs with: the tab's model, and the workspace reached weakly at
    // each run. None for a tab of another kind.
    std::optional<SQLTab> makeSQLTab(const WorkspaceTab &tab);
    // The session, read-only flag and console (held weakly) that SQL tab runs use now.
    SQLRunContext sqlRunContext();
    // Shows a finished result in a freshly opened SQL tab after the hand-over delay, unless
    // the tab's state changed meanwhile.
    void handOverResult(const std::shared_ptr<SQLTabModel> &model, const QueryResult &result);
    // Runs the statements in the tab's model on the session, logging them in the console.
    void runStatements(const std::shared_ptr<SQLTabModel> &model,
                       const QList<SQLStatement> &statements);
    // After every selection change: the most recently selected SQL tabs keep their results in
    // memory, the others go to the spool.
    void noteTabSelected(const std::optional<QUuid> &tabID);
    // Moves a held result to the spool; it leaves memory only once its file is written.
    void spillSQLTabResult(const QUuid &tabID, const std::shared_ptr<SQLTabModel> &model);
    // Reads a spilled result back.
    void restoreSQLTabResult(const std::shared_ptr<SQLTabModel> &model);
    // Releases a closed SQL tab: its run, model, place in the recent list and cached file.
    void forgetSQLTab(const QUuid &tabID);

    // Per-tab models by tab id: plain storage that no view watches.
    QHash<QUuid, std::shared_ptr<SQLTabModel>> &sqlTabModels() { return m_sqlTabModels; }
    QHash<QUuid, std::shared_ptr<TableDataPageState>> &tableDataModels()
    {
        return m_tableDataModels;
    }
    QHash<QUuid, std::shared_ptr<BoardRunModel>> &boardRunModels() { return m_boardRunModels; }
    // Staged work of a result grid, whose commits the workspace's end rolls back; the table
    // tabs' page states hold their own.
    void keepStagedWork(const StagedRowWorkPtr &work);
    // SQL tab ids, most recently selected first.
    QList<QUuid> &sqlMRU() { return m_sqlMRU; }

Q_SIGNALS:
    void readOnlyChanged();
    void aiAutoRunChanged();
    void aiReadResultsChanged();
    void inspectedRowChanged();
    void newRowDraftChanged();
    void composerModeChanged();
    void quickOpenActiveChanged();
    void refocusComposerOnNextResultChanged();
    void consoleEntriesChanged();
    void tabsChanged();
    void selectedTabIDChanged();
    // The inspector saved the row with identity saved: a result grid showing it shows values.
    void inspectedRowSaved(const RowIdentity &saved, const Row &values);

private:
    WorkspaceState(const QUuid &connectionID, DatabaseSessionPtr session, bool readOnly,
                   const Options &options);
    void openCatalogue(const ProviderFactory &makeSchemaProvider);
    // Appends the tab and selects it.
    void appendSelectedTab(const WorkspaceTab &tab);
    std::shared_ptr<SQLTabModel> registerSQLTabModel(const QUuid &tabID, const QString &sql);
    // Stops the tab's run and the statement it reported running on the server.
    void stopSQLTabRun(SQLTabModel &model);
    void stopTableLoads(TableDataPageState &state);

    QUuid m_connectionID;
    DatabaseSessionPtr m_session;
    WorkspaceReconnect m_reconnect;
    std::unique_ptr<SchemaIndexStore> m_schemaStore;
    bool m_readOnly;
    bool m_aiAutoRun = false;
    bool m_aiReadResults = false;
    std::optional<InspectedRowSnapshot> m_inspectedRow;
    std::optional<NewRowDraft> m_newRowDraft;
    ComposerMode m_composerMode = ComposerMode::ask;
    bool m_quickOpenActive = false;
    bool m_refocusComposerOnNextResult = false;
    std::unique_ptr<ChatStore> m_chat;
    QList<ConsoleEntry> m_consoleEntries;
    int m_consoleCap;
    QList<WorkspaceTab> m_tabs;
    std::optional<QUuid> m_selectedTabID;
    bool m_tabsChangeAnimated = true;
    QHash<QUuid, std::shared_ptr<SQLTabModel>> m_sqlTabModels;
    QHash<QUuid, std::shared_ptr<TableDataPageState>> m_tableDataModels;
    QList<QUuid> m_sqlMRU;
    QList<std::weak_ptr<StagedRowWork>> m_stagedWork;
    int m_hydratedSQLTabLimit;
    std::chrono::milliseconds m_handOverDelay;
    QHash<QUuid, std::shared_ptr<BoardRunModel>> m_boardRunModels;
    QUuid m_spoolGroupID;
    ResultSpool m_spool;
    // Last, so it goes first: its writes log into the console above.
    std::unique_ptr<ResultFileWrites> m_fileWrites;
};

using WorkspaceStatePtr = std::shared_ptr<WorkspaceState>;

} // namespace vantorel
