/*
 * Drives one table tab: it loads the columns, fetches pages of rows, counts the rows, and serves
 * the tab's export, sorting, filtering and paging. attach finds or makes the page state, then
 * loadInitial waits for the catalogue's columns and startInitialLoad runs the first page and the
 * count side by side. The loads are coroutines that hold the model and page state through
 * QPointers and, after a wait, check a cancellation token or generation number before they write,
 * so a late answer cannot overwrite a newer one. Starting a page load or count cancels the one
 * before it. A page state must be set before a loader is of use, and both before a load.
 */
#include "TableDataTabModel.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/BlankText.h"
#include "core/platform/RaceWithTimeout.h"
#include "core/platform/StrictDecimal.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UserFacingError.h"
#include "core/results/GridWidths.h"
#include "core/schema/SchemaIndexStore.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QLocale>
#include <QMetaObject>
#include <QPromise>
#include <algorithm>
#include <utility>

namespace vantorel {

namespace {

using LoadingState = TableDataPageState::LoadingState;

// A task that is done at once. Plain functions that return a task hand this back when they have no
// work, so their callers can await the result in either case.
QCoro::Task<> nothingToDo()
{
    co_return;
}

// Asked again after a count's waits, since the page state may be gone, the token cancelled or a
// newer count begun by then. The null check comes first because the generation is read through the
// pointer.
bool isCurrentCount(const QPointer<TableDataPageState> &state, const CancellationToken &token,
                    quint64 generation)
{
    return state && !token.isCancelled() && state->countGeneration() == generation;
}

const QString kNoColumns = QStringLiteral("Could not load columns.");

// Rows of the previous filter would sit under a title naming the new one.
void dropRowsOfAnotherFilter(TableDataPageState &state)
{
    // The flag is left set here; a successful fetchPage clears it. Rows that match the current
    // filter stay in view when a load fails or is cancelled.
    if (!state.rowsPredateFilter)
        return;
    state.setCtidValues({}, {});
    state.setRows({});
}

// Called on the driver's thread; store runs on the main thread, and only while the statement
// that reported the id still runs: a late id would let a later cancel stop another statement
// on the same pooled backend. Once the page state is gone (its tab closed before the id
// arrived) nobody is left to stop the statement, so it is stopped on the server here.
BackendIDCallback storeWhileRunning(std::shared_ptr<bool> running,
                                    QPointer<TableDataPageState> state,
                                    std::weak_ptr<DatabaseSession> session,
                                    std::function<void(qint32)> store)
{
    // The weak session pointer lets a callback that the driver holds for long not keep the session
    // alive by itself.
    return [running, state, session, store](qint32 pid) {
        QCoreApplication *app = QCoreApplication::instance();
        // Without an application object there is no main thread loop to queue to, so the id is
        // dropped.
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [running, state, session, store, pid] {
                // Checked in the queued call and not when the id is reported, because the
                // statement may end between the two. The flag is a plain bool and the QPointer is
                // no thread guard, so both are read on the main thread.
                if (!*running)
                    return;
                if (state)
                    store(pid);
                else if (const DatabaseSessionPtr stopping = session.lock())
                    stopping->cancel(pid);
            },
            Qt::QueuedConnection);
    };
}

// Records the server process of the running exact count, as the page query's is recorded, so
// that a cancel stops the count on the server too.
BackendIDCallback recordCountPID(QPointer<TableDataPageState> state, quint64 generation,
                                 CancellationToken token, std::shared_ptr<bool> running,
                                 std::weak_ptr<DatabaseSession> session)
{
    // The generation check keeps the id of a replaced count from being stored over that of the
    // count which took its place.
    return storeWhileRunning(std::move(running), state, std::move(session),
                             [state, generation, token](qint32 pid) {
                                 if (isCurrentCount(state, token, generation))
                                     state->countBackendPID = pid;
                             });
}

// The first load never finished: its wait or fetch was cancelled.
bool neverLoaded(const TableDataPageState &state)
{
    // A page state with no columns but an error did finish, with a failure the user can see, so it
    // does not count as never loaded.
    return state.loading() == LoadingState::initial
        || (state.columns().isEmpty() && !state.error());
}

using ColumnsEntry = Loaded<QList<ColumnInfo>>;

// The catalogue's finished load of the relation's columns, loaded or failed.
std::optional<ColumnsEntry> finishedColumns(const SchemaIndexStore &store, qint64 relationOID)
{
    // An entry that is still loading counts the same as no entry. The result is a copy, so it
    // stays valid when the catalogue changes its map later.
    const auto found = store.columnsByOID().constFind(relationOID);
    if (found == store.columnsByOID().cend() || !(found->isLoaded() || found->isFailed()))
        return std::nullopt;
    return *found;
}

// Ends at the catalogue's next change of its columns, when it goes away, or when either token
// is cancelled.
QCoro::Task<> columnsChange(QPointer<SchemaIndexStore> store, CancellationToken tab,
                            CancellationToken timer)
{
    // With no catalogue there is no change to wait for, and the task ends at once.
    if (!store)
        co_return;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Two signals and two tokens can each call finish, and more than one may do so. The shared
    // flag lets the first end the promise and turns the rest into no-ops. It is shared because
    // each connection holds its own copy of the lambda.
    auto settled = std::make_shared<bool>(false);
    const auto finish = [promise, settled] {
        if (*settled)
            return;
        *settled = true;
        promise->finish();
    };
    // The connections end with this frame.
    QObject context;
    // With context as the receiver, these connections are cut when the coroutine frame goes, so a
    // later change does not reach a wait that is over.
    QObject::connect(store.data(), &SchemaIndexStore::columnsByOIDChanged, &context, finish);
    QObject::connect(store.data(), &QObject::destroyed, &context, finish);
    CancellationRegistration byTab(tab, finish);
    CancellationRegistration byTimer(timer, finish);
    QFuture<void> changed = promise->future();
    co_await changed;
}

// The relation's columns as the catalogue loads them, waiting for its changes up to wait;
// nothing after the wait, a cancel or the catalogue's end.
QCoro::Task<std::optional<ColumnsEntry>> awaitColumns(QPointer<SchemaIndexStore> store,
                                                      qint64 relationOID, CancellationToken token,
                                                      std::chrono::milliseconds wait)
{
    if (!store)
        co_return std::nullopt;
    // Columns already loaded or failed are returned without a wait and without another request. A
    // failed load is returned too, so the caller can show its message.
    if (std::optional<ColumnsEntry> entry = finishedColumns(*store, relationOID))
        co_return entry;
    // The catalogue loads each relation's columns once; asking again is free.
    store->loadColumns(relationOID);
    QElapsedTimer clock;
    clock.start();
    // A wake says only that some columns changed, perhaps those of another relation, so the loop
    // looks again and waits for the rest of the time. With a wait of 5000 ms and a change after
    // 1200 ms, the next round waits at most 3800 ms.
    while (store && !token.isCancelled()) {
        if (std::optional<ColumnsEntry> entry = finishedColumns(*store, relationOID))
            co_return entry;
        const auto left = wait - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds(0))
            break;
        // Each round has its own token, given to both the race and the waiter, so that cancelling
        // it ends this round's columnsChange and leaves the tab's token alone.
        const CancellationToken timer;
        try {
            auto changed = columnsChange(store, token, timer);
            auto racing = raceWithTimeout(std::move(changed), left, timer);
            co_await std::move(racing);
        } catch (...) {
            break; // the wait is over
        }
    }
    co_return std::nullopt;
}

} // namespace

// A model built without a tab does nothing in attach and has no grid widths key; its page state
// and loader have to come through the setters.
TableDataTabModel::TableDataTabModel(Workspace workspace, QObject *parent)
    : QObject(parent), m_workspace(std::move(workspace))
{ }

TableDataTabModel::TableDataTabModel(Workspace workspace, Tab tab, Limits limits, QObject *parent)
    : QObject(parent), m_workspace(std::move(workspace)), m_tab(std::move(tab)), m_limits(limits)
{ }

TableDataTabModel::~TableDataTabModel()
{
    // Nobody listens to a model on its way out.
    blockSignals(true);
    cancelAll();
}

// The order matters: cancelAll works on m_pageState, so it must run while that still points to the
// old state. The old staged work is disconnected next, before the pointer moves, or its changes
// would go on emitting committingChanged for this model.
void TableDataTabModel::setPageState(std::shared_ptr<TableDataPageState> state)
{
    if (state == m_pageState)
        return;
    // Tasks of the old page state must not outlive the switch; its commits run on.
    cancelAll();
    if (m_pageState)
        disconnect(m_pageState->stagedWork().get(), nullptr, this, nullptr);
    m_pageState = std::move(state);
    if (m_pageState) {
        StagedRowWork *work = m_pageState->stagedWork().get();
        // The staged work gets the workspace's own functions for session, console and read-only.
        // It belongs to the page state, which can outlive this model, so it is given nothing that
        // points back to the model.
        work->setHost(
            StagedRowWorkHost {m_workspace.session, m_workspace.console, m_workspace.readOnly});
        connect(work, &StagedRowWork::changed, this, &TableDataTabModel::committingChanged);
    }
    Q_EMIT pageStateChanged();
}

void TableDataTabModel::setLoader(std::optional<TableDataLoader> loader)
{
    // Loads already running hold their own copy of the loader, so the change affects only those
    // started later.
    m_loader = std::move(loader);
}

void TableDataTabModel::setSelectedOffsets(const QSet<qint64> &offsets)
{
    if (offsets == m_selectedOffsets)
        return;
    m_selectedOffsets = offsets;
    Q_EMIT selectedOffsetsChanged();
}

QCoro::Task<> TableDataTabModel::loadPage(TableDataPageState *state, qint64 page, bool initial)
{
    return runLoadPage(QPointer<TableDataTabModel>(this), QPointer<TableDataPageState>(state), page,
                       initial);
}

QCoro::Task<> TableDataTabModel::startInitialLoad()
{
    // Both are needed for a load. attach sets the page state and then the loader before it gets
    // here by way of loadInitial.
    if (!m_pageState || !m_loader)
        return nothingToDo();
    TableDataPageState *state = m_pageState.get();
    state->setLoading(LoadingState::initial);
    if (state->columns().isEmpty()) {
        state->setError(QStringLiteral("Could not load columns."));
        state->setLoading(LoadingState::idle);
        return nothingToDo();
    }
    // replaceCountTask begins a new count, so the generation must be read after it, as the next
    // call does. Read earlier, it would be that of the previous count and the result would be
    // thrown away.
    const CancellationToken token = replaceCountTask();
    countRows(QPointer<TableDataPageState>(state), *m_loader, state->relationOID(), token,
              state->countGeneration());
    // Only the page is handed back to be awaited. The count runs on by itself and is stopped
    // through its token.
    return loadPage(state, 0, true);
}

void TableDataTabModel::refresh()
{
    // Further refreshes during a reconnect are dropped, as the reconnect ends in a refresh of its
    // own.
    if (!m_pageState || m_reconnecting)
        return;
    if (sessionNeedsReconnect()) {
        reconnectThenRefresh(QPointer<TableDataTabModel>(this));
        return;
    }
    refreshNow();
}

bool TableDataTabModel::sessionNeedsReconnect() const
{
    // Without a reconnect function or a session the refresh goes ahead directly. Any state other
    // than connected, one still connecting included, asks for a reconnect.
    if (!m_workspace.reconnect || !m_workspace.session)
        return false;
    const DatabaseSessionPtr session = m_workspace.session();
    return session && session->state().kind != DatabaseSession::State::Kind::connected;
}

QCoro::Task<> TableDataTabModel::reconnectThenRefresh(QPointer<TableDataTabModel> self)
{
    // Set before the first wait, so a second refresh from the event loop already finds it. The
    // caller passes a live model with a page state, which is why neither is checked up to here.
    self->m_reconnecting = true;
    const QPointer<TableDataPageState> state(self->m_pageState.get());
    state->setError(std::nullopt);
    state->setLoading(LoadingState::pageLoading);
    // Copied into the coroutine so that the function lives through the wait even if the model and
    // its workspace go meanwhile.
    const auto reconnect = self->m_workspace.reconnect;
    const std::optional<QString> failure = co_await reconnect();
    if (!self)
        co_return;
    // Cleared on failure as well, or later refreshes would be ignored for good. The messages go to
    // the page state that was shown when the reconnect began, while refreshNow works on whichever
    // is current by now.
    self->m_reconnecting = false;
    if (state)
        state->setLoading(LoadingState::idle);
    if (failure) {
        if (state)
            state->setError(*failure);
        co_return;
    }
    self->refreshNow();
}

void TableDataTabModel::refreshNow()
{
    if (!m_pageState)
        return;
    // With no columns there is no page to fetch, so the tab starts over with a new page state,
    // which looks the relation up again.
    if (m_pageState->columns().isEmpty() && m_tab) {
        replaceUnloadedPageState();
        return;
    }
    TableDataPageState *state = m_pageState.get();
    if (m_loader) {
        const CancellationToken token = replaceCountTask();
        countExact(*m_loader, QPointer<TableDataPageState>(state), token, state->countGeneration());
    } else if (m_countTask) {
        // Without a loader no new count can start, but one begun earlier must not report into the
        // refreshed page.
        m_countTask->cancel();
        m_countTask.reset();
    }
    // Not kept: the fetch it starts is the page task.
    loadPage(state, state->pageIndex(), false);
}

void TableDataTabModel::goToPage(qint64 page)
{
    if (!m_pageState)
        return;
    // Negative pages become 0 and pages past the end the last one: with 5 pages, whose last index
    // is 4, asking for 9 gives 4. The page already shown is fetched again only if it has no rows.
    const qint64 clamped = page < 0 ? 0 : std::min(page, lastReachablePage());
    if (clamped != m_pageState->pageIndex() || m_pageState->rows().isEmpty())
        loadPage(m_pageState.get(), clamped, false);
}

const QString &TableDataTabModel::loadCancelledMessage()
{
    static const QString message = QStringLiteral("The load was cancelled.");
    return message;
}

void TableDataTabModel::cancelRunning()
{
    if (!m_pageState)
        return;
    // Read before the state is set to idle below. If only a count was running, it is stopped
    // without an error in place of the rows.
    const bool loading = m_pageState->loading() != LoadingState::idle;
    // Only the loads: a running commit goes on.
    cancelLoads();
    for (std::optional<qint32> *pid :
         {&m_pageState->currentBackendPID, &m_pageState->countBackendPID}) {
        // The tokens are cancelled before the server is asked to stop, so the error a stopped
        // statement returns finds its load cancelled and is not shown. An absent id means that
        // none was recorded, and there is nothing to stop there.
        if (*pid)
            cancelOnServer(m_workspace, **pid);
        pid->reset();
    }
    m_pageState->setLoading(LoadingState::idle);
    if (!loading)
        return;
    dropRowsOfAnotherFilter(*m_pageState);
    // Said in the tab's place, with its Retry, rather than leaving it blank.
    m_pageState->setError(loadCancelledMessage());
}

void TableDataTabModel::discardPendingEdits()
{
    if (m_pageState)
        m_pageState->stagedWork()->withdrawEdits();
}

void TableDataTabModel::cancelAll()
{
    cancelLoads();
}

// The tokens are emptied as well as cancelled, because attach takes a model with neither a page
// nor an initial token as one whose work has to be started again.
void TableDataTabModel::cancelLoads()
{
    if (m_pageTask)
        m_pageTask->cancel();
    m_pageTask.reset();
    if (m_countTask)
        m_countTask->cancel();
    m_countTask.reset();
    if (m_initialTask)
        m_initialTask->cancel();
    m_initialTask.reset();
    // A stopped fetch leaves the rows as they were.
    if (m_pageState)
        m_pageState->finishReplacingRows();
}

QCoro::Task<> TableDataTabModel::attach()
{
    if (!m_tab)
        return nothingToDo();
    if (m_pageState) {
        // Shown again after its tasks were cancelled before the first page arrived.
        const bool running = m_initialTask || m_pageTask;
        // A page load that was cancelled returns without setting idle, so the state would look
        // busy with no task left to end it.
        if (!running && m_pageState->loading() == LoadingState::pageLoading)
            m_pageState->setLoading(LoadingState::idle);
        if (!running && m_pageState->takeStale() && !neverLoaded(*m_pageState)) {
            refresh();
            return nothingToDo();
        }
        return !running && neverLoaded(*m_pageState) ? loadInitial() : nothingToDo();
    }
    std::shared_ptr<TableDataPageState> state
        = m_workspace.storedPageState ? m_workspace.storedPageState(m_tab->id) : nullptr;
    // A page state left before its first page arrived would show its placeholder for good.
    const bool needsFirstLoad = !state || neverLoaded(*state);
    // A later load stopped by leaving the tab wrote nothing, not even its end.
    if (state && state->loading() == LoadingState::pageLoading)
        state->setLoading(LoadingState::idle);
    if (!state) {
        state = makePageState();
        if (m_workspace.storePageState)
            m_workspace.storePageState(m_tab->id, state);
    }
    setPageState(state);
    // The loader is set after the page state and before the loads below, which return without
    // doing anything if it is missing.
    setLoader(m_workspace.makeLoader ? m_workspace.makeLoader() : std::nullopt);
    if (!needsFirstLoad && state->takeStale())
        refresh();
    return needsFirstLoad ? loadInitial() : nothingToDo();
}

std::shared_ptr<TableDataPageState> TableDataTabModel::makePageState() const
{
    // A relation the catalogue does not know gets OID 0 and counts as a plain table.
    // runLoadInitial does not wait for columns under OID 0.
    if (!m_tab)
        return nullptr;
    const std::optional<RelationInfo> relation = findRelation();
    auto state = std::make_shared<TableDataPageState>(
        m_tab->schema, m_tab->table, relation ? relation->id : 0,
        relation ? relation->kind : RelationKind::table);
    state->setFilter(m_tab->initialFilter);
    return state;
}

// Finds the relation by exact schema and name in the catalogue's present list, and gives nothing
// while that list has not loaded. The result is a copy, so callers may keep it across a reload.
std::optional<RelationInfo> TableDataTabModel::findRelation() const
{
    const SchemaIndexStore *store = m_workspace.schemaStore ? m_workspace.schemaStore() : nullptr;
    if (!m_tab || !store || !store->relations().value())
        return std::nullopt;
    for (const RelationInfo &relation : *store->relations().value()) {
        if (relation.schema == m_tab->schema && relation.name == m_tab->table)
            return relation;
    }
    return std::nullopt;
}

QCoro::Task<> TableDataTabModel::loadInitial()
{
    if (!m_pageState || !m_loader)
        return nothingToDo();
    // Stops an earlier first load that may still wait for columns; otherwise both would go on to
    // start a page and a count.
    if (m_initialTask)
        m_initialTask->cancel();
    m_initialTask = CancellationToken();
    SchemaIndexStore *store = m_workspace.schemaStore ? m_workspace.schemaStore() : nullptr;
    return runLoadInitial(QPointer<TableDataTabModel>(this),
                          QPointer<TableDataPageState>(m_pageState.get()),
                          QPointer<SchemaIndexStore>(store), *m_initialTask, m_limits.columnWait);
}

QCoro::Task<> TableDataTabModel::runLoadInitial(QPointer<TableDataTabModel> self,
                                                QPointer<TableDataPageState> state,
                                                QPointer<SchemaIndexStore> store,
                                                CancellationToken token,
                                                std::chrono::milliseconds wait)
{
    state->setLoading(LoadingState::initial);
    // Without an OID or a catalogue there is nothing to wait for, and the load goes on with
    // whatever columns the page state has.
    if (state->relationOID() != 0 && store) {
        auto waiting = awaitColumns(store, state->relationOID(), token, wait);
        const std::optional<ColumnsEntry> entry = co_await std::move(waiting);
        // A cancelled wait writes nothing: the tab finds the page state unloaded next time.
        if (!self || !state || token.isCancelled() || self->m_pageState.get() != state.data())
            co_return;
        // A failed catalogue load shows its own message. A wait that ran out gives no entry and
        // falls through, so columns the page state already had are still used.
        if (entry && entry->isFailed()) {
            state->setError(entry->errorMessage());
            state->setLoading(LoadingState::idle);
            co_return;
        }
        if (entry && entry->value())
            state->setColumns(*entry->value());
    }
    // Also covers the path that skipped the wait, and makes sure the model still shows this page
    // state, since startInitialLoad works on the model's current one.
    if (!self || !state || self->m_pageState.get() != state.data())
        co_return;
    if (state->columns().isEmpty()) {
        state->setError(kNoColumns);
        state->setLoading(LoadingState::idle);
        co_return;
    }
    auto loading = self->startInitialLoad();
    co_await std::move(loading);
}

// Called only with a tab, without which makePageState would return null. The relation is looked up
// again, so one that was unknown at first can now get its real OID.
void TableDataTabModel::replaceUnloadedPageState()
{
    const std::shared_ptr<TableDataPageState> old = m_pageState;
    std::shared_ptr<TableDataPageState> fresh = makePageState();
    // Replaces the tab's initial filter that makePageState set, so the filter and page size the
    // user had chosen survive the change.
    fresh->setFilter(old->filter());
    fresh->setPageSize(old->pageSize());
    if (m_workspace.storePageState)
        m_workspace.storePageState(m_tab->id, fresh);
    setPageState(fresh);
    loadInitial();
}

// Needs a page state, which both callers check. The filter must already be the new one, because
// the title, the count and the page all read it from there.
void TableDataTabModel::restartFirstPageAndCount()
{
    TableDataPageState *state = m_pageState.get();
    if (state->pageIndex() != 0)
        state->setPageIndex(0);
    // The old total counted rows of the previous filter and would give a wrong number of pages
    // until the new count arrives.
    state->setExactTotal(std::nullopt);
    // Marks the visible rows as belonging to the old filter. They stay until the new page replaces
    // them, and are dropped if that load fails or is cancelled.
    state->rowsPredateFilter = true;
    if (m_tab && m_workspace.retitleTab)
        m_workspace.retitleTab(m_tab->id, m_tab->table, state->filter().clauses);
    if (m_loader) {
        const CancellationToken token = replaceCountTask();
        countExact(*m_loader, QPointer<TableDataPageState>(state), token, state->countGeneration());
    } else if (m_countTask) {
        m_countTask->cancel();
        m_countTask.reset();
    }
    loadPage(state, 0, false);
}

void TableDataTabModel::applyFilter()
{
    if (m_pageState)
        restartFirstPageAndCount();
}

void TableDataTabModel::clearFilter()
{
    if (!m_pageState)
        return;
    m_pageState->setFilter(CompositeFilter());
    restartFirstPageAndCount();
}

void TableDataTabModel::onWorkspaceRefresh(const QVariantMap &payload)
{
    // A refresh naming a workspace is that workspace's alone; the menu's names none.
    const QVariant named = payload.value(WorkspaceNotification::objectKey);
    if (named.isValid()) {
        const QObject *mine = m_workspace.identity ? m_workspace.identity() : nullptr;
        if (!mine || named.value<QObject *>() != mine)
            return;
    }
    // Only the selected tab reloads. With no tab selected the comparison is false as well, and
    // nothing happens.
    if (!m_tab || !m_pageState || !m_workspace.selectedTabID
        || m_workspace.selectedTabID() != std::optional<QUuid>(m_tab->id))
        return;
    refresh();
}

void TableDataTabModel::requestExport(ExportFormat format)
{
    const std::optional<qint64> total
        = m_pageState ? m_pageState->effectiveTotal() : std::optional<qint64>();
    // The question comes only above the threshold: a total equal to it, or no known total, exports
    // at once.
    if (total && m_limits.exportConfirmThreshold < *total)
        setPendingExportFormat(format);
    else
        exportAll(format);
}

void TableDataTabModel::exportAll(ExportFormat format)
{
    // The workspace keeps the fetch: a tab parked or closed meanwhile still gets its file.
    ResultFileWrites *writes = m_workspace.fileWrites ? m_workspace.fileWrites() : nullptr;
    if (!m_loader || !m_pageState || !writes)
        return;
    // The reference is used only for this call. fetchExport takes its arguments by value, so the
    // running export does not depend on the page state or on later changes to its sort and filter.
    const TableDataPageState &state = *m_pageState;
    const QString schema = m_tab ? m_tab->schema : state.schema();
    const QString table = m_tab ? m_tab->table : state.table();
    // The writer stops the fetch on the server when the workspace closes before it ends.
    const CancellationToken stop;
    auto fetch = fetchExport(*m_loader, schema, table, state.columns(), state.relationKind(),
                             state.sort(), state.filter(), m_workspace.console, stop);
    // Left empty when there is no sink, so keepFetch gets no follow-up to run. The lambda copies
    // the sink and does not refer to this model.
    std::function<void(const FetchedExport &)> then;
    if (m_exportSink)
        then = [sink = m_exportSink, format, table](const FetchedExport &fetched) {
            sink(fetched.columnNames, fetched.rows, format, table);
        };
    writes->keepFetch(std::move(fetch), std::move(then), stop);
}

QCoro::Task<std::optional<FetchedExport>>
TableDataTabModel::fetchExport(TableDataLoader loader, QString schema, QString table,
                               QList<ColumnInfo> columns, RelationKind kind,
                               std::optional<SortKey> sort, CompositeFilter filter,
                               ConsoleSink console, CancellationToken token)
{
    // A failure throws out of here; the loader's console entry records it.
    auto exporting = loader.exportQuery(schema, table, columns, kind, sort, filter, token);
    TableDataExport fetched = co_await std::move(exporting);
    // A file cut at the row cap would look complete; no file, and the reason, instead.
    if (fetched.truncated) {
        if (console)
            console(ConsoleEntry(ConsoleEntry::Kind::error,
                                 exportCutMessage(schema, table, fetched.rows.count())));
        co_return std::nullopt;
    }
    QStringList names;
    // The names follow the order of the columns given to exportQuery, so that headers and row
    // values line up.
    for (const ColumnInfo &column : columns)
        names.append(column.name);
    co_return FetchedExport {names, std::move(fetched.rows)};
}

QString TableDataTabModel::exportCutMessage(const QString &schema, const QString &table,
                                            qint64 rowCap)
{
    // The three texts are filled in by one arg call, which replaces the markers in a single pass,
    // so a table name that itself contains %3 is left as it is.
    return QStringLiteral("Export %1.%2 stopped at the row cap of %3 rows; no file was written.")
        .arg(schema, table, QLocale().toString(rowCap));
}

void TableDataTabModel::confirmPendingExport()
{
    // Copied first, because clearing the pending format on the next line would lose the choice.
    const std::optional<ExportFormat> format = m_pendingExport;
    setPendingExportFormat(std::nullopt);
    if (format)
        exportAll(*format);
}

void TableDataTabModel::dismissPendingExport()
{
    setPendingExportFormat(std::nullopt);
}

QString TableDataTabModel::exportConfirmationMessage() const
{
    const qint64 total = m_pageState ? m_pageState->effectiveTotal().value_or(0) : 0;
    return QStringLiteral("This fetches all ") + QLocale().toString(total)
        + QStringLiteral(" rows from the database.");
}

void TableDataTabModel::setPendingExportFormat(const std::optional<ExportFormat> &format)
{
    if (format == m_pendingExport)
        return;
    m_pendingExport = format;
    Q_EMIT pendingExportFormatChanged();
}

void TableDataTabModel::setShowingSettings(bool showing)
{
    if (showing == m_showingSettings)
        return;
    m_showingSettings = showing;
    Q_EMIT showingSettingsChanged();
}

void TableDataTabModel::setPageSizeText(const QString &text)
{
    if (text == m_pageSizeText)
        return;
    m_pageSizeText = text;
    Q_EMIT pageSizeTextChanged();
}

bool TableDataTabModel::applyPageSize()
{
    if (!m_pageState)
        return false;
    const std::optional<qint64> size
        = parsePageSize(m_pageSizeText, m_limits.minPageSize, m_limits.maxPageSize);
    // Text that is not a number in range changes nothing and leaves the settings open for another
    // try.
    if (!size)
        return false;
    m_pageState->setPageSize(*size);
    // A page index means other rows at another size: page 3 starts at row 300 with 100 rows a
    // page, but at 1500 with 500. It must be 0 before refresh, which loads the current index.
    if (m_pageState->pageIndex() != 0)
        m_pageState->setPageIndex(0);
    setShowingSettings(false);
    refresh();
    return true;
}

std::optional<qint64> TableDataTabModel::parsePageSize(const QString &text, qint64 min, qint64 max)
{
    // Spaces and tabs around the number go; line breaks stay and make the text no number.
    const std::optional<qint64> value = strictDecimalInteger(trimmedOfBlanks(QStringView(text)));
    // Both bounds are allowed. With bounds of 10 and 1000, " 50 " gives 50, while 9 and 1001 are
    // refused.
    if (!value || *value < min || *value > max)
        return std::nullopt;
    return value;
}

QString TableDataTabModel::gridWidthsKey() const
{
    if (!m_tab)
        return QString();
    const QUuid connection = m_workspace.connectionID ? m_workspace.connectionID() : QUuid();
    // The namespace is spelled out because this method hides the free function of the same name.
    return vantorel::gridWidthsKey(connection, m_tab->schema, m_tab->table);
}

void TableDataTabModel::resetColumnWidths(UserDefaults &defaults)
{
    if (const QString key = gridWidthsKey(); !key.isEmpty())
        defaults.remove(key);
    setShowingSettings(false);
    if (m_pageState) {
        // Two real changes make the grid rebuild its columns, which then find no widths.
        const QList<ColumnInfo> columns = m_pageState->columns();
        // The columns were copied above, since emptying the page state's list would otherwise
        // empty the very list that is put back on the next line.
        m_pageState->setColumns({});
        m_pageState->setColumns(columns);
    }
}

void TableDataTabModel::setSort(const std::optional<SortKey> &sort)
{
    if (!m_pageState)
        return;
    m_pageState->setSort(sort);
    // Another order puts other rows on each page, so the view goes back to the first. The number
    // of rows is the same, and no new count is started.
    if (m_pageState->pageIndex() != 0)
        m_pageState->setPageIndex(0);
    loadPage(m_pageState.get(), 0, false);
}

bool TableDataTabModel::canIdentifyRows() const
{
    if (!m_pageState)
        return false;
    const RelationKind kind = m_pageState->relationKind();
    if (kind != RelationKind::table && kind != RelationKind::partitionedTable)
        return false;
    // A table without a primary key qualifies only while the page state holds ctid values from a
    // fetch, so the answer can change from one load to the next.
    return !m_pageState->primaryKeyColumns().isEmpty() || !m_pageState->ctidValues().isEmpty();
}

bool TableDataTabModel::showsAddRow() const
{
    // A workspace without a read-only function counts as writable.
    const bool readOnly = m_workspace.readOnly && m_workspace.readOnly();
    return m_pageState && !readOnly && canIdentifyRows();
}

void TableDataTabModel::addRow()
{
    if (!m_pageState)
        return;
    if (m_workspace.clearInspectedRow)
        m_workspace.clearInspectedRow();
    if (m_workspace.draftNewRow)
        m_workspace.draftNewRow(m_pageState->schema(), m_pageState->table(),
                                m_pageState->columns());
}

QString TableDataTabModel::relationSymbol(std::optional<RelationKind> kind)
{
    // An unknown kind is shown as a table. There is no default case, so a compiler that warns
    // about switches can point out a kind added later.
    switch (kind.value_or(RelationKind::table)) {
    case RelationKind::view:
        return QStringLiteral("rectangle.stack");
    case RelationKind::materializedView:
        return QStringLiteral("square.stack.3d.up");
    case RelationKind::sequence:
        return QStringLiteral("number");
    case RelationKind::foreignTable:
        return QStringLiteral("link.circle");
    case RelationKind::table:
    case RelationKind::partitionedTable:
        break;
    }
    return QStringLiteral("tablecells");
}

QString TableDataTabModel::countSQL(const SQLDialect &dialect, const QString &schema,
                                    const QString &table, const QString &whereText)
{
    // With an empty where text the statement just ends in a space, which SQL ignores. Filter
    // values are not in this text; exactCount passes them on as binds.
    return QStringLiteral("SELECT count(*) FROM ") + dialect.qualifiedName(schema, table)
        + QLatin1Char(' ') + whereText;
}

QString TableDataTabModel::countLabel(const QString &schema, const QString &table, bool filtered)
{
    // For schema public and table users this gives "Count public.users", with " [filtered]" after
    // it when a filter is set.
    return QStringLiteral("Count ") + schema + QLatin1Char('.') + table
        + (filtered ? QStringLiteral(" [filtered]") : QString());
}

CancellationToken TableDataTabModel::replacePageTask()
{
    // The old load is cancelled before its token is replaced, since afterwards nothing here could
    // reach it any more.
    if (m_pageTask)
        m_pageTask->cancel();
    m_pageTask = CancellationToken();
    return *m_pageTask;
}

CancellationToken TableDataTabModel::replaceCountTask()
{
    if (m_countTask)
        m_countTask->cancel();
    m_countTask = CancellationToken();
    // Begins a new count generation, so callers must read countGeneration after this call and not
    // before it.
    if (m_pageState)
        m_pageState->beginCount();
    return *m_countTask;
}

qint64 TableDataTabModel::lastReachablePage() const
{
    // Needs a page state. With a total that makes 5 pages the last index is 4; the lower bound of
    // 0 keeps an empty table on page 0 and not on -1.
    if (m_pageState->effectiveTotal())
        return std::max<qint64>(m_pageState->pageCount() - 1, 0);
    // No total yet (or none to be had): a full page suggests one more, and the pages already
    // reached stay reachable.
    return m_pageState->pageIndex() + (m_pageState->hasNextPage() ? 1 : 0);
}

QCoro::Task<> TableDataTabModel::runLoadPage(QPointer<TableDataTabModel> self,
                                             QPointer<TableDataPageState> state, qint64 page,
                                             bool initial)
{
    if (!self || !state || !self->m_loader)
        co_return;
    const CancellationToken token = self->replacePageTask();
    auto fetching = fetchPage(state, initial, self, *self->m_loader, page, token);
    co_await std::move(fetching);
}

QCoro::Task<> TableDataTabModel::fetchPage(QPointer<TableDataPageState> state, bool initial,
                                           QPointer<TableDataTabModel> tab, TableDataLoader loader,
                                           qint64 page, CancellationToken token)
{
    if (!state)
        co_return;
    // The generation is read right after the new load begins and identifies this fetch from here
    // on. A later load changes it, and this one then knows that its answer is out of date.
    state->beginPageLoad();
    const quint64 generation = state->pageGeneration();
    state->setLoading(initial ? LoadingState::initial : LoadingState::pageLoading);
    state->setError(std::nullopt);
    // Staged work never survives a fetch, whatever its outcome, and none is staged until
    // the new rows are in.
    state->stagedWork()->clear();
    state->stagedWork()->beginReplacingRows();
    if (tab)
        tab->setSelectedOffsets({});
    state->currentBackendPID.reset();

    const qint64 limit = state->pageSize();
    // Pages count from 0, so page 3 with 100 rows a page starts at offset 300.
    const qint64 offset = page * limit;
    // As the catalogue says now: child tables made since the tab opened count once it is read.
    const std::optional<RelationInfo> relation = tab ? tab->findRelation() : std::nullopt;
    const bool rowTables = relation && relation->hasChildTables;
    auto running = std::make_shared<bool>(true);
    QElapsedTimer timer;
    timer.start();
    std::optional<TableDataPage> fetched;
    std::optional<QString> failure;
    try {
        auto loading = loader.loadPage(state->schema(), state->table(), state->columns(),
                                       state->relationKind(), state->sort(), state->filter(), limit,
                                       offset,
                                       recordBackendPID(state, generation, token, running,
                                                        loader.session()),
                                       token, rowTables);
        fetched = co_await std::move(loading);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    *running = false;
    // The result is dropped if the tab or page state is gone, the load was cancelled or a newer
    // one began. Staged work is freed only if this is still the latest fetch; otherwise the newer
    // one is still replacing the rows.
    if (!tab || !state || token.isCancelled() || state->pageGeneration() != generation) {
        // A newer fetch replaces the rows in its turn.
        if (state && state->pageGeneration() == generation)
            state->finishReplacingRows();
        co_return;
    }

    if (fetched) {
        // Rows picked while the page loaded stand for rows of the page that goes.
        tab->setSelectedOffsets({});
        state->rowsPredateFilter = false;
        state->setRows(fetched->rows);
        state->setCtidValues(fetched->ctidValues, fetched->tableOIDs);
        // Set only on success, so after a failed move to another page the index still names the
        // page whose rows are shown.
        state->setPageIndex(page);
        state->setLastDurationMS(timer.elapsed());
        // A first load shows the rows the inspector may already be showing; a later one does not.
        if (!initial && tab->m_workspace.clearInspectedRow)
            tab->m_workspace.clearInspectedRow();
    } else {
        // Rows that fit the current filter stay below the error; those of an earlier filter go, as
        // the title no longer describes them.
        dropRowsOfAnotherFilter(*state);
        state->setError(failure);
    }
    state->currentBackendPID.reset();
    // Before the end of loading, which the grid redraws on.
    state->finishReplacingRows();
    state->setLoading(LoadingState::idle);
}

BackendIDCallback TableDataTabModel::recordBackendPID(QPointer<TableDataPageState> state,
                                                      quint64 generation, CancellationToken token,
                                                      std::shared_ptr<bool> running,
                                                      std::weak_ptr<DatabaseSession> session)
{
    return storeWhileRunning(std::move(running), state, std::move(session),
                             [state, generation, token](qint32 pid) {
                                 // The page state is not checked here because storeWhileRunning
                                 // calls this only while it exists. An id from a replaced load is
                                 // ignored, or a cancel would be sent to the wrong statement.
                                 if (!token.isCancelled() && state->pageGeneration() == generation)
                                     state->currentBackendPID = pid;
                             });
}

QCoro::Task<> TableDataTabModel::countRows(QPointer<TableDataPageState> state,
                                           TableDataLoader loader, qint64 relationOID,
                                           CancellationToken token, quint64 generation)
{
    if (!state)
        co_return;
    // The estimate is for the whole relation, so it would mislead under a filter, and a filtered
    // count goes straight to the exact one.
    if (!state->filter().isFiltered()) {
        std::optional<qint64> estimate;
        try {
            auto estimating = loader.estimateRowCount(relationOID);
            estimate = co_await std::move(estimating);
        } catch (...) {
            // The loader's console entry records it; the exact count still runs.
        }
        // The wait for the estimate may have outlasted this count; neither the estimate nor the
        // exact count is then wanted.
        if (!isCurrentCount(state, token, generation))
            co_return;
        // Engines without an estimate, and tables never analysed, leave it absent, so paging
        // falls back to what the pages show.
        if (estimate && *estimate >= 0)
            state->setEstimatedTotal(estimate);
    }
    auto counting = exactCount(state, std::move(loader), token, generation);
    co_await std::move(counting);
}

// The exact count without an estimate first, used by refreshes and filter changes; the first load
// goes through countRows.
QCoro::Task<> TableDataTabModel::countExact(TableDataLoader loader,
                                            QPointer<TableDataPageState> state,
                                            CancellationToken token, quint64 generation)
{
    auto counting = exactCount(std::move(state), std::move(loader), token, generation);
    co_await std::move(counting);
}

QCoro::Task<> TableDataTabModel::exactCount(QPointer<TableDataPageState> state,
                                            TableDataLoader loader, CancellationToken token,
                                            quint64 generation)
{
    // Without a dialect no SQL can be written, so there is no exact count and the totals stay as
    // they are.
    if (!isCurrentCount(state, token, generation) || !loader.dialect())
        co_return;
    const TableDataWhere where = loader.whereClause(state->filter(), state->columns());
    const QString sql = countSQL(*loader.dialect(), state->schema(), state->table(), where.text);
    const QString label = countLabel(state->schema(), state->table(), state->filter().isFiltered());
    auto running = std::make_shared<bool>(true);
    state->countBackendPID.reset();
    BackendIDCallback onBackendID
        = recordCountPID(state, generation, token, running, loader.session());
    // Everything the count needs is captured by value, so the function can run inside timed
    // without reading the page state, which may be gone by then.
    std::function<QCoro::Task<qint64>()> body = [loader, sql, binds = where.binds, onBackendID,
                                                 token] {
        return loader.runCount(sql, binds, onBackendID, token);
    };
    std::optional<qint64> count;
    try {
        auto counting = loader.timed<qint64>(label, std::nullopt, std::move(body));
        count = co_await std::move(counting);
    } catch (...) {
        // Logged by the loader; the totals stay as they were.
    }
    *running = false;
    // Done only while this count is the current one, since otherwise the stored id may belong to
    // the count that replaced it.
    if (isCurrentCount(state, token, generation))
        state->countBackendPID.reset();
    // A failed count has no value and leaves the earlier total in place.
    if (count && isCurrentCount(state, token, generation))
        state->setExactTotal(count);
}

void TableDataTabModel::cancelOnServer(const Workspace &workspace, qint32 backendPID)
{
    // A failure is nobody's to report: the tab is idle already.
    if (const DatabaseSessionPtr session = workspace.session ? workspace.session() : nullptr)
        session->cancel(backendPID);
}

} // namespace vantorel
