/*
 * Builds and tears down the state behind one open connection and carries its setters, console, tab
 * list, reconnects and cancellation. A workspace comes from create, which finishes in
 * openCatalogue the part of the setup that needs a living shared_ptr. An SQL tab opened here gets
 * its model first, then joins the tab list, then is selected, so whoever reacts to the change
 * signals finds everything in place. Coroutines that may outlast the workspace run on a weak
 * pointer or on copies. Stopping a statement uses the backend id it reported, which is then
 * cleared.
 */
#include "WorkspaceState.h"

#include "core/app/UsageCounters.h"
#include "core/database/QueryRunError.h"

#include <QCoroSignal>
#include <QThread>
#include <algorithm>

namespace vantorel {

namespace {

// A QObject must die on its own thread; the last holder may be a task that ends elsewhere.
void destroyOnOwnThread(WorkspaceState *workspace)
{
    // deleteLater only queues the deletion, so off the owning thread the object lives on until
    // that thread's event loop gets to it.
    if (workspace->thread() == QThread::currentThread())
        delete workspace;
    else
        workspace->deleteLater();
}

// Stores before it signals, so a directly connected handler already reads the new value. The
// equality test also ends loops in which a handler sets the same value again.
template<typename T, typename Signal>
void assignIfChanged(WorkspaceState *workspace, T &field, const T &value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(workspace->*changed)();
}

// Answers -1 for an unknown id; callers must test for it before they index the list.
qsizetype indexOfTab(const QList<WorkspaceTab> &tabs, const QUuid &tabID)
{
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).id == tabID)
            return i;
    }
    return -1;
}

// Leaves the id as WorkspaceTab's own construction made it. Callers store the model under that id
// before the tab joins the list.
WorkspaceTab sqlTab(const QString &title, const QString &sql)
{
    WorkspaceTab tab;
    tab.kind = WorkspaceTab::Kind::sql();
    tab.title = title;
    tab.initialSQL = sql;
    return tab;
}

} // namespace

// No shared_ptr owns the object yet, so weak_from_this would be empty here; m_schemaStore
// therefore stays null until create calls openCatalogue. The file writes may capture a bare this
// because the workspace owns them and, as the last member, they are destroyed before the console
// they log into.
WorkspaceState::WorkspaceState(const QUuid &connectionID, DatabaseSessionPtr session, bool readOnly,
                               const Options &options)
    : m_connectionID(connectionID),
      m_session(std::move(session)),
      m_readOnly(readOnly),
      m_chat(std::make_unique<ChatStore>(options.chatLimits, options.chatServices)),
      m_consoleCap(options.consoleCap),
      m_hydratedSQLTabLimit(options.hydratedSQLTabLimit),
      m_handOverDelay(options.handOverDelay),
      m_spoolGroupID(QUuid::createUuid()),
      m_spool(options.spool.value_or(ResultSpool::shared())),
      m_fileWrites(std::make_unique<ResultFileWrites>(
          [this](const ConsoleEntry &entry) { appendConsole(entry); }))
{ }

WorkspaceState::~WorkspaceState()
{
    // A commit still running rolls back: nobody is left to see its outcome.
    for (const std::weak_ptr<StagedRowWork> &kept : std::as_const(m_stagedWork)) {
        // The list does not keep the work alive, so work whose grid has already let go of it is
        // skipped.
        if (const StagedRowWorkPtr work = kept.lock())
            work->abandon();
    }
    for (const std::shared_ptr<TableDataPageState> &state : std::as_const(m_tableDataModels)) {
        if (state)
            state->stagedWork()->abandon();
    }
    // A spool write still under way may finish after this. writeSpool then fails to lock the
    // workspace and removes the group once more.
    m_spool.removeGroup(m_spoolGroupID);
}

void WorkspaceState::keepStagedWork(const StagedRowWorkPtr &work)
{
    // Expired entries go at each addition, so the list does not grow with every grid that has come
    // and gone.
    m_stagedWork.removeIf([](const std::weak_ptr<StagedRowWork> &kept) { return kept.expired(); });
    m_stagedWork.append(work);
}

std::shared_ptr<WorkspaceState> WorkspaceState::create(const QUuid &connectionID,
                                                       DatabaseSessionPtr session, bool readOnly,
                                                       Options options)
{
    // The constructor is private and the deleter is our own, which rules out make_shared. Taking
    // ownership here is also what makes weak_from_this work, so openCatalogue must come later.
    std::shared_ptr<WorkspaceState> workspace(
        new WorkspaceState(connectionID, std::move(session), readOnly, options),
        destroyOnOwnThread);
    workspace->appendConsole(
        ConsoleEntry(ConsoleEntry::Kind::system, QStringLiteral("Workspace opened")));
    workspace->openCatalogue(options.makeSchemaProvider);
    return workspace;
}

void WorkspaceState::openCatalogue(const ProviderFactory &makeSchemaProvider)
{
    // Made only now, after the opening line, so that its loads log below it; the sink holds the
    // workspace weakly, so a provider that outlives it logs nowhere.
    const std::weak_ptr<WorkspaceState> weak = weak_from_this();
    ConsoleSink sink = [weak](const ConsoleEntry &entry) {
        if (const auto workspace = weak.lock())
            workspace->appendConsole(entry);
    };
    // An empty factory falls back to the session, which must not be null: its dialect and state
    // are read below in either case.
    SchemaProviderPtr provider = makeSchemaProvider
        ? makeSchemaProvider(std::move(sink))
        : m_session->makeSchemaProvider(std::move(sink));
    m_schemaStore = std::make_unique<SchemaIndexStore>(std::move(provider), m_session->dialect());
    // Without a connection the store is made but not loaded; refreshCatalogue can load it later.
    if (m_session->state().kind == DatabaseSession::State::Kind::connected)
        m_schemaStore->refresh();
}

QCoro::Task<std::optional<QString>> WorkspaceState::reconnectSession()
{
    using Kind = DatabaseSession::State::Kind;
    // Connected without a driver is not good enough: that pair marks a disconnect under way, which
    // the loop below waits out.
    if (m_session->state().kind == Kind::connected && m_session->driver())
        co_return std::nullopt;
    if (!m_reconnect)
        co_return QueryRunError::notConnected().message();
    // Copies: the workspace may close while the connect runs.
    const WorkspaceReconnect reconnect = m_reconnect;
    const QUuid connectionID = m_connectionID;
    const DatabaseSessionPtr session = m_session;
    // A disconnect under way (another window's Disconnect) has let go of the driver but not yet
    // of the connected state; connecting now would find the session connected and do nothing.
    while (session->state().kind == Kind::connected && !session->driver())
        co_await qCoro(session.get(), &DatabaseSession::stateChanged);
    // Only the local copies may be used from here on, since nothing keeps the workspace alive
    // across the wait above.
    co_return co_await reconnect(connectionID, session);
}

namespace {

// A coroutine of its own, so that sessionReconnect can answer with the same task type whether or
// not the workspace still exists.
QCoro::Task<std::optional<QString>> closedWorkspace()
{
    co_return QueryRunError::notConnected().message();
}

// Both parameters are taken by value and so live in the coroutine's frame; references could dangle
// once it suspends.
QCoro::Task<> reconnectThenRefresh(std::weak_ptr<WorkspaceState> weak,
                                   QCoro::Task<std::optional<QString>> reconnecting)
{
    co_await std::move(reconnecting);
    // After a failed reconnect too: the catalogue then shows why it could not load.
    if (const WorkspaceStatePtr workspace = weak.lock())
        workspace->schemaStore()->refresh();
}

} // namespace

SessionReconnect WorkspaceState::sessionReconnect()
{
    // A plain lambda that hands on a task, not a coroutine itself: a coroutine lambda would lose
    // its captures if the function object were destroyed during the wait. The strong pointer is
    // dropped on return, so a pending reconnect does not keep the workspace open.
    return [weak = weak_from_this()]() {
        const WorkspaceStatePtr alive = weak.lock();
        return alive ? alive->reconnectSession() : closedWorkspace();
    };
}

void WorkspaceState::refreshCatalogue()
{
    // A connected session answers at once, so the refresh starts before this returns.
    reconnectThenRefresh(weak_from_this(), reconnectSession());
}

QString WorkspaceState::spoolFile(const QUuid &tabID) const
{
    return m_spool.fileFor(m_spoolGroupID, tabID);
}

void WorkspaceState::setReadOnly(bool readOnly)
{
    assignIfChanged(this, m_readOnly, readOnly, &WorkspaceState::readOnlyChanged);
}

void WorkspaceState::setAiAutoRun(bool autoRun)
{
    assignIfChanged(this, m_aiAutoRun, autoRun, &WorkspaceState::aiAutoRunChanged);
}

void WorkspaceState::setAiReadResults(bool readResults)
{
    assignIfChanged(this, m_aiReadResults, readResults, &WorkspaceState::aiReadResultsChanged);
}

void WorkspaceState::setInspectedRow(const std::optional<InspectedRowSnapshot> &row)
{
    assignIfChanged(this, m_inspectedRow, row, &WorkspaceState::inspectedRowChanged);
}

void WorkspaceState::setNewRowDraft(const std::optional<NewRowDraft> &draft)
{
    assignIfChanged(this, m_newRowDraft, draft, &WorkspaceState::newRowDraftChanged);
}

void WorkspaceState::setComposerMode(ComposerMode mode)
{
    assignIfChanged(this, m_composerMode, mode, &WorkspaceState::composerModeChanged);
}

void WorkspaceState::setQuickOpenActive(bool active)
{
    assignIfChanged(this, m_quickOpenActive, active, &WorkspaceState::quickOpenActiveChanged);
}

void WorkspaceState::setRefocusComposerOnNextResult(bool refocus)
{
    assignIfChanged(this, m_refocusComposerOnNextResult, refocus,
                    &WorkspaceState::refocusComposerOnNextResultChanged);
}

// Does not apply the cap; a longer list stays whole until the next appendConsole trims it.
void WorkspaceState::setConsoleEntries(QList<ConsoleEntry> entries)
{
    m_consoleEntries = std::move(entries);
    Q_EMIT consoleEntriesChanged();
}

void WorkspaceState::setTabs(const QList<WorkspaceTab> &tabs)
{
    assignIfChanged(this, m_tabs, tabs, &WorkspaceState::tabsChanged);
}

// The id is not checked against the tab list, so callers must pass one that is there, or none.
void WorkspaceState::setSelectedTabID(const std::optional<QUuid> &id)
{
    assignIfChanged(this, m_selectedTabID, id, &WorkspaceState::selectedTabIDChanged);
}

void WorkspaceState::appendConsole(const ConsoleEntry &entry)
{
    m_consoleEntries.append(entry);
    Q_EMIT consoleEntriesChanged();
    // With a cap of 500 and 500 lines held, the append makes 501, the excess is 1 and the oldest
    // line goes. Handlers are told twice, and at the first signal they see one line more than the
    // cap.
    const qsizetype excess = m_consoleEntries.size() - m_consoleCap;
    if (excess <= 0)
        return;
    m_consoleEntries.remove(0, excess);
    Q_EMIT consoleEntriesChanged();
}

void WorkspaceState::appendSelectedTab(const WorkspaceTab &tab)
{
    m_tabs.append(tab);
    // The list is announced before the selection, so a handler of selectedTabIDChanged can look
    // the new tab up.
    Q_EMIT tabsChanged();
    setSelectedTabID(tab.id);
}

// Must run before the tab is appended: sqlTabModel then finds this model, with its batch already
// cut, instead of making another from the initial SQL.
std::shared_ptr<SQLTabModel> WorkspaceState::registerSQLTabModel(const QUuid &tabID,
                                                                 const QString &sql)
{
    auto model = std::make_shared<SQLTabModel>(sql);
    // Cut as the server reads it, as Ctrl+Return in the tab cuts it.
    model->setLastBatch(m_session ? splitSQLStatements(sql, m_session->engine())
                                  : splitSQLStatements(sql));
    m_sqlTabModels.insert(tabID, model);
    return model;
}

void WorkspaceState::openBoard(const QUuid &boardID, const QString &title)
{
    const WorkspaceTab::Kind kind = WorkspaceTab::Kind::board(boardID);
    // The kind carries the board's id, so only a tab of this very board matches. It is selected
    // with its old title, and the counters stay as they are.
    for (const WorkspaceTab &tab : std::as_const(m_tabs)) {
        if (tab.kind == kind) {
            setSelectedTabID(tab.id);
            return;
        }
    }
    usageCountersBump(UsageMetric::tabsOpened);
    usageCountersBump(UsageMetric::boardsOpened);
    WorkspaceTab tab;
    tab.kind = kind;
    tab.title = title;
    appendSelectedTab(tab);
}

void WorkspaceState::openSQLTab(const QString &sql, const QueryResult &result)
{
    usageCountersBump(UsageMetric::tabsOpened);
    const qsizetype sqlTabs = std::count_if(
        m_tabs.cbegin(), m_tabs.cend(), [](const WorkspaceTab &tab) { return tab.kind.isSQL(); });
    // The number counts the SQL tabs now open, saved queries included: with two open the new one
    // is "Query 3". It is only a label; the id tells tabs apart.
    const WorkspaceTab tab = sqlTab(QStringLiteral("Query %1").arg(sqlTabs + 1), sql);
    const std::shared_ptr<SQLTabModel> model = registerSQLTabModel(tab.id, sql);
    // Set before handOverResult, which notes the result generation and drops its result if the
    // state has changed by the time the delay ends.
    model->setResultState(SQLResultPanelState::running());
    // The tab appears already selected, with nothing sliding in.
    m_tabsChangeAnimated = false;
    // Both signals fire inside this call, so directly connected handlers see the flag as false; it
    // must be restored only afterwards.
    appendSelectedTab(tab);
    m_tabsChangeAnimated = true;
    handOverResult(model, result);
}

void WorkspaceState::openSavedQuery(const SavedQuerySummary &query)
{
    usageCountersBump(UsageMetric::tabsOpened);
    const WorkspaceTab tab = sqlTab(query.name, query.sql);
    const std::shared_ptr<SQLTabModel> model = registerSQLTabModel(tab.id, query.sql);
    appendSelectedTab(tab);
    runStatements(model, model->lastBatch());
}

void WorkspaceState::setTabTitle(const QUuid &tabID, const QString &title)
{
    const qsizetype index = indexOfTab(m_tabs, tabID);
    if (index < 0)
        return;
    m_tabs[index].title = title;
    Q_EMIT tabsChanged();
}

void WorkspaceState::selectTabNumber(int number)
{
    // With three tabs, 9 gives index 2 and 4 gives index 3, which is refused. With no tabs, 9
    // gives -1, refused as well.
    const qsizetype index = number == 9 ? m_tabs.size() - 1 : number - 1;
    if (index < 0 || index >= m_tabs.size())
        return;
    setSelectedTabID(m_tabs.at(index).id);
}

void WorkspaceState::selectAdjacentTab(int offset)
{
    if (m_tabs.isEmpty())
        return;
    const qsizetype current = m_selectedTabID ? indexOfTab(m_tabs, *m_selectedTabID) : -1;
    const qsizetype count = m_tabs.size();
    // The remainder keeps the sign in C++, hence the second step: with three tabs, from index 0 by
    // -1, it is (-1 + 3) % 3 = 2. Without a valid selection the count starts at the first tab, so
    // +1 selects the second.
    const qsizetype target = ((std::max<qsizetype>(current, 0) + offset) % count + count) % count;
    setSelectedTabID(m_tabs.at(target).id);
}

bool WorkspaceState::isSQLTab(const QUuid &tabID) const
{
    const qsizetype index = indexOfTab(m_tabs, tabID);
    return index >= 0 && m_tabs.at(index).kind.isSQL();
}

void WorkspaceState::cancelAllTasks()
{
    for (const std::shared_ptr<SQLTabModel> &model : std::as_const(m_sqlTabModels))
        stopSQLTabRun(*model);
    for (const std::shared_ptr<BoardRunModel> &board : std::as_const(m_boardRunModels)) {
        for (const BoardRunModel::TileRunPtr &run : board->runs()) {
            if (run->task())
                run->task()->cancel();
            // Cancelling the task ends only the wait on this side; the server is told separately.
            // Clearing the id keeps a second call from sending the cancel again.
            if (const std::optional<qint32> pid = run->backendPID(); pid && m_session) {
                m_session->cancel(*pid);
                run->setBackendPID(std::nullopt);
            }
        }
    }
    // The loads' tokens belong to the tabs' views, which go with the workspace.
    for (const std::shared_ptr<TableDataPageState> &state : std::as_const(m_tableDataModels)) {
        if (state)
            stopTableLoads(*state);
    }
    m_chat->stop();
    m_chat->stopRunningCards(m_session);
}

void WorkspaceState::forgetTableTab(const QUuid &tabID)
{
    // take removes the entry but hands over its pointer, so the page state lives until its loads
    // are stopped. An unknown id yields null.
    if (const std::shared_ptr<TableDataPageState> state = m_tableDataModels.take(tabID))
        stopTableLoads(*state);
}

void WorkspaceState::stopTableLoads(TableDataPageState &state)
{
    for (std::optional<qint32> *pid : {&state.currentBackendPID, &state.countBackendPID}) {
        if (*pid && m_session)
            m_session->cancel(**pid);
        // Cleared even without a session, so that cancelAllTasks followed by forgetTableTab does
        // not cancel the same backend twice.
        pid->reset();
    }
}

} // namespace vantorel
