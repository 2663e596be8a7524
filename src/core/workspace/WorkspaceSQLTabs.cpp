// The SQL tab operations of WorkspaceState: models, saved-query runs and cached results.
#include "WorkspaceState.h"

#include "core/results/SQLBatchRun.h"
#include "core/results/SQLTab.h"

#include <QTimer>

namespace vantorel {

namespace {

using WeakWorkspace = std::weak_ptr<WorkspaceState>;

ResultMeta summaryOf(const QueryResult &result)
{
    return {result.columns.size(), result.rows.count(), result.durationMS, result.sql};
}

// Whether the tab stands beyond the places of the recent list that keep results in memory.
bool isBeyondHydrated(WorkspaceState &workspace, const QUuid &tabID)
{
    const qsizetype place = workspace.sqlMRU().indexOf(tabID);
    return place < 0 || place >= workspace.hydratedSQLTabLimit();
}

// Writes a held result to the tab's spool file and only then lets it leave memory. At most
// one write per tab is under way, so two writes never race for one file.
QCoro::Task<> writeSpool(WeakWorkspace weak, QUuid tabID, std::shared_ptr<SQLTabModel> model,
                         QueryResult result, ResultSpool spool, QUuid group)
{
    const quint64 written = model->resultGeneration();
    const QString file = spool.fileFor(group, tabID);
    const ResultMeta summary = summaryOf(result);
    model->setSpoolWritePending(true);
    bool saved = true;
    try {
        QCoro::Task<> save = spool.save(std::move(result), file);
        co_await std::move(save);
    } catch (...) {
        // The result stays in memory; the next selection change tries again.
        saved = false;
    }
    model->setSpoolWritePending(false);

    const std::shared_ptr<WorkspaceState> workspace = weak.lock();
    if (!workspace) {
        // The workspace removed its group before this write ended.
        if (saved)
            spool.removeGroup(group);
        co_return;
    }
    if (workspace->sqlTabModels().value(tabID) != model) {
        // The tab closed meanwhile: its file must not outlive it.
        if (saved)
            spool.remove(group, tabID);
        co_return;
    }
    if (!saved)
        co_return;
    if (model->resultGeneration() != written) {
        // A newer result arrived during the write: the file holds an older one, so it is
        // never named as this tab's copy. The newer one is spilled if the tab is still out of
        // view.
        if (isBeyondHydrated(*workspace, tabID))
            workspace->spillSQLTabResult(tabID, model);
        co_return;
    }
    model->setSpillURL(file);
    model->setDirty(false);
    // Selected again during the write: the result stays, and a later spill writes nothing.
    if (isBeyondHydrated(*workspace, tabID))
        model->setResultState(SQLResultPanelState::spilled(summary));
}

QCoro::Task<> readSpool(std::shared_ptr<SQLTabModel> model, ResultSpool spool, QString file)
{
    const quint64 read = model->resultGeneration();
    std::optional<QueryResult> result;
    try {
        QCoro::Task<QueryResult> restore = spool.restore(file);
        result = co_await std::move(restore);
    } catch (...) { }
    // A state set meanwhile (a new run, an earlier restore) is newer than this file.
    if (model->resultGeneration() != read)
        co_return;
    if (result)
        model->setResultState(SQLResultPanelState::success(std::move(*result)));
    else
        model->setResultState(
            SQLResultPanelState::failed(QStringLiteral("Couldn't restore cached results.")));
}

} // namespace

std::shared_ptr<SQLTabModel> WorkspaceState::sqlTabModel(const WorkspaceTab &tab)
{
    if (!tab.kind.isSQL())
        return nullptr;
    if (const std::shared_ptr<SQLTabModel> model = m_sqlTabModels.value(tab.id))
        return model;
    auto model = std::make_shared<SQLTabModel>(
        tab.initialSQL.value_or(QStringLiteral("-- New query\nSELECT 1;\n")));
    m_sqlTabModels.insert(tab.id, model);
    return model;
}

void WorkspaceState::handOverResult(const std::shared_ptr<SQLTabModel> &model,
                                    const QueryResult &result)
{
    // The model is held, not the workspace, so the result lands even when the tab has closed
    // meanwhile; a run started in the delay has set a newer state, which stays.
    const quint64 handedOver = model->resultGeneration();
    QTimer::singleShot(m_handOverDelay, [model, result, handedOver] {
        if (model->resultGeneration() != handedOver)
            return;
        model->setResultState(SQLResultPanelState::success(result));
        model->setDirty(true);
        model->setSpillURL(std::nullopt);
    });
}

std::optional<SQLTab> WorkspaceState::makeSQLTab(const WorkspaceTab &tab)
{
    std::shared_ptr<SQLTabModel> model = sqlTabModel(tab);
    if (!model)
        return std::nullopt;
    const WeakWorkspace weak = weak_from_this();
    return SQLTab(std::move(model), [weak] {
        const std::shared_ptr<WorkspaceState> workspace = weak.lock();
        return workspace ? workspace->sqlRunContext() : SQLRunContext {};
    });
}

SQLRunContext WorkspaceState::sqlRunContext()
{
    const WeakWorkspace weak = weak_from_this();
    ConsoleSink console = [weak](const ConsoleEntry &entry) {
        if (const auto workspace = weak.lock())
            workspace->appendConsole(entry);
    };
    return {m_session, m_readOnly, std::move(console), sessionReconnect()};
}

void WorkspaceState::runStatements(const std::shared_ptr<SQLTabModel> &model,
                                   const QList<SQLStatement> &statements)
{
    // Saved queries run by the SQL tab's own rules, in the same loop.
    SQLBatchRun::start(model, statements, sqlRunContext());
}

void WorkspaceState::noteTabSelected(const std::optional<QUuid> &tabID)
{
    if (tabID && isSQLTab(*tabID)) {
        m_sqlMRU.removeAll(*tabID);
        m_sqlMRU.prepend(*tabID);
    }
    if (tabID) {
        if (const std::shared_ptr<SQLTabModel> model = m_sqlTabModels.value(*tabID))
            restoreSQLTabResult(model);
    }
    const QList<QUuid> beyond = m_sqlMRU.mid(m_hydratedSQLTabLimit);
    for (const QUuid &id : beyond) {
        if (id == tabID)
            continue;
        if (const std::shared_ptr<SQLTabModel> model = m_sqlTabModels.value(id))
            spillSQLTabResult(id, model);
    }
}

void WorkspaceState::spillSQLTabResult(const QUuid &tabID,
                                       const std::shared_ptr<SQLTabModel> &model)
{
    const SQLResultPanelState &state = model->resultState();
    if (state.kind != SQLResultPanelState::Kind::success || state.result.rows.isSpilled())
        return;
    if (!model->dirty() && model->spillURL()) {
        // The file already holds this very result.
        model->setResultState(SQLResultPanelState::spilled(summaryOf(state.result)));
        return;
    }
    // A write under way spills again at its end if the tab is still out of view.
    if (model->spoolWritePending())
        return;
    writeSpool(weak_from_this(), tabID, model, state.result, m_spool, m_spoolGroupID);
}

void WorkspaceState::restoreSQLTabResult(const std::shared_ptr<SQLTabModel> &model)
{
    // A spilled state always follows a finished write, so no write of this tab can still be
    // replacing the file being read.
    if (model->resultState().kind != SQLResultPanelState::Kind::spilled || !model->spillURL()
        || model->spoolWritePending())
        return;
    readSpool(model, m_spool, *model->spillURL());
}

void WorkspaceState::stopSQLTabRun(SQLTabModel &model)
{
    if (model.runTask())
        model.runTask()->cancel();
    // The token only stops the wait: the server goes on with a statement until told.
    if (const std::optional<qint32> pid = model.currentBackendPID(); pid && m_session)
        m_session->cancel(*pid);
    model.setCurrentBackendPID(std::nullopt);
}

void WorkspaceState::forgetSQLTab(const QUuid &tabID)
{
    if (const std::shared_ptr<SQLTabModel> model = m_sqlTabModels.value(tabID))
        stopSQLTabRun(*model);
    m_sqlTabModels.remove(tabID);
    m_sqlMRU.removeAll(tabID);
    m_spool.remove(m_spoolGroupID, tabID);
}

} // namespace vantorel
