#include "TableDataTabModel.h"

#include "core/platform/UserFacingError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace vantorel {

namespace {

using LoadingState = TableDataPageState::LoadingState;

QCoro::Task<> nothingToDo()
{
    co_return;
}

bool isCurrentCount(const QPointer<TableDataPageState> &state, const CancellationToken &token,
                    quint64 generation)
{
    return state && !token.isCancelled() && state->countGeneration() == generation;
}

} // namespace

TableDataTabModel::TableDataTabModel(Workspace workspace, QObject *parent)
    : QObject(parent), m_workspace(std::move(workspace))
{ }

TableDataTabModel::~TableDataTabModel()
{
    cancelAll();
}

void TableDataTabModel::setPageState(std::shared_ptr<TableDataPageState> state)
{
    if (state == m_pageState)
        return;
    // Tasks of the old page state must not outlive the switch.
    cancelAll();
    m_pageState = std::move(state);
}

void TableDataTabModel::setLoader(std::optional<TableDataLoader> loader)
{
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
    if (!m_pageState || !m_loader)
        return nothingToDo();
    TableDataPageState *state = m_pageState.get();
    state->setLoading(LoadingState::initial);
    if (state->columns().isEmpty()) {
        state->setError(QStringLiteral("Could not load columns."));
        state->setLoading(LoadingState::idle);
        return nothingToDo();
    }
    const CancellationToken token = replaceCountTask();
    countRows(QPointer<TableDataPageState>(state), *m_loader, state->relationOID(), token,
              state->countGeneration());
    return loadPage(state, 0, true);
}

void TableDataTabModel::refresh()
{
    if (!m_pageState)
        return;
    TableDataPageState *state = m_pageState.get();
    if (m_loader) {
        const CancellationToken token = replaceCountTask();
        countExact(*m_loader, QPointer<TableDataPageState>(state), token, state->countGeneration());
    } else if (m_countTask) {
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
    const qint64 clamped = page < 0 ? 0 : std::min(page, lastReachablePage());
    if (clamped != m_pageState->pageIndex() || m_pageState->rows().isEmpty())
        loadPage(m_pageState.get(), clamped, false);
}

void TableDataTabModel::cancelRunning()
{
    if (!m_pageState)
        return;
    cancelAll();
    if (const std::optional<qint32> pid = m_pageState->currentBackendPID)
        cancelOnServer(m_workspace, *pid);
    m_pageState->currentBackendPID.reset();
    m_pageState->setLoading(LoadingState::idle);
}

void TableDataTabModel::discardPendingEdits()
{
    if (m_pageState)
        m_pageState->setPendingEdits({});
}

void TableDataTabModel::cancelAll()
{
    if (m_pageTask)
        m_pageTask->cancel();
    m_pageTask.reset();
    if (m_countTask)
        m_countTask->cancel();
    m_countTask.reset();
}

QString TableDataTabModel::countSQL(const SQLDialect &dialect, const QString &schema,
                                    const QString &table, const QString &whereText)
{
    return QStringLiteral("SELECT count(*) FROM ") + dialect.qualifiedName(schema, table)
        + QLatin1Char(' ') + whereText;
}

QString TableDataTabModel::countLabel(const QString &schema, const QString &table, bool filtered)
{
    return QStringLiteral("Count ") + schema + QLatin1Char('.') + table
        + (filtered ? QStringLiteral(" [filtered]") : QString());
}

CancellationToken TableDataTabModel::replacePageTask()
{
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
    if (m_pageState)
        m_pageState->beginCount();
    return *m_countTask;
}

qint64 TableDataTabModel::lastReachablePage() const
{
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
    state->beginPageLoad();
    const quint64 generation = state->pageGeneration();
    state->setLoading(initial ? LoadingState::initial : LoadingState::pageLoading);
    state->setError(std::nullopt);
    // Staged work never survives a fetch, whatever its outcome.
    state->setPendingDeleteOffsets({});
    state->setPendingEdits({});
    if (tab)
        tab->setSelectedOffsets({});
    state->currentBackendPID.reset();

    const qint64 limit = state->pageSize();
    const qint64 offset = page * limit;
    auto running = std::make_shared<bool>(true);
    QElapsedTimer timer;
    timer.start();
    std::optional<TableDataPage> fetched;
    std::optional<QString> failure;
    try {
        auto loading = loader.loadPage(state->schema(), state->table(), state->columns(),
                                       state->relationKind(), state->sort(), state->filter(), limit,
                                       offset, recordBackendPID(state, generation, token, running));
        fetched = co_await std::move(loading);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    *running = false;
    if (!tab || !state || token.isCancelled() || state->pageGeneration() != generation)
        co_return;

    if (fetched) {
        state->setRows(fetched->rows);
        state->setCtidValues(fetched->ctidValues, fetched->tableOIDs);
        state->setPageIndex(page);
        state->setLastDurationMS(timer.elapsed());
        // A first load shows the rows the inspector may already be showing; a later one does not.
        if (!initial && tab->m_workspace.clearInspectedRow)
            tab->m_workspace.clearInspectedRow();
    } else {
        state->setError(failure);
    }
    state->currentBackendPID.reset();
    state->setLoading(LoadingState::idle);
}

BackendIDCallback TableDataTabModel::recordBackendPID(QPointer<TableDataPageState> state,
                                                      quint64 generation, CancellationToken token,
                                                      std::shared_ptr<bool> running)
{
    // Called on the driver's thread; the store happens on the main thread, and only while the
    // fetch that reported the id still runs: a late id would let a later cancel stop another
    // statement on the same pooled backend.
    return [state, generation, token, running](qint32 pid) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [state, generation, token, running, pid] {
                if (state && *running && !token.isCancelled()
                    && state->pageGeneration() == generation)
                    state->currentBackendPID = pid;
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> TableDataTabModel::countRows(QPointer<TableDataPageState> state,
                                           TableDataLoader loader, qint64 relationOID,
                                           CancellationToken token, quint64 generation)
{
    if (!state)
        co_return;
    if (!state->filter().isFiltered()) {
        std::optional<qint64> estimate;
        try {
            auto estimating = loader.estimateRowCount(relationOID);
            estimate = co_await std::move(estimating);
        } catch (...) {
            // The loader's console entry records it; the exact count still runs.
        }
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
    if (!isCurrentCount(state, token, generation) || !loader.dialect())
        co_return;
    const TableDataWhere where = loader.whereClause(state->filter(), state->columns());
    const QString sql = countSQL(*loader.dialect(), state->schema(), state->table(), where.text);
    const QString label = countLabel(state->schema(), state->table(), state->filter().isFiltered());
    std::function<QCoro::Task<qint64>()> body = [loader, sql, binds = where.binds] {
        return loader.runCount(sql, binds);
    };
    std::optional<qint64> count;
    try {
        auto counting = loader.timed<qint64>(label, std::nullopt, std::move(body));
        count = co_await std::move(counting);
    } catch (...) {
        // Logged by the loader; the totals stay as they were.
    }
    if (count && isCurrentCount(state, token, generation))
        state->setExactTotal(count);
}

QCoro::Task<> TableDataTabModel::cancelOnServer(Workspace workspace, qint32 backendPID)
{
    const DatabaseSessionPtr session = workspace.session ? workspace.session() : nullptr;
    if (!session)
        co_return;
    const DatabaseDriverPtr driver = session->driver();
    if (!driver)
        co_return;
    try {
        auto cancelling = driver->cancel(backendPID);
        co_await std::move(cancelling);
    } catch (...) {
        // Nothing to report: the tab is idle already.
    }
}

} // namespace vantorel
