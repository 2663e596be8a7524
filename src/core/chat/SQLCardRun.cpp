#include "SQLCardRun.h"

#include "core/ai/DatabaseRoutineCalls.h"
#include "core/ai/ReadOnlySQL.h"
#include "core/ai/ResultTextForModel.h"
#include "core/database/QueryRunError.h"
#include "core/editor/ReadOnlyStatement.h"
#include "core/platform/UserFacingError.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QMetaObject>
#include <algorithm>
#include <array>

namespace vantorel {

namespace {

using RunCause = ChatStore::RunCause;

// Which road a run takes to the server: the session's own, or the read-only connection the
// drivers keep for statements nobody clicked, where the server refuses what writes.
enum class Road { asClicked, readOnly };

// What the run hands to the chat, fixed when it starts.
struct RunPlan
{
    std::shared_ptr<SQLProposal> proposal;
    std::weak_ptr<WorkspaceState> state;
    CancellationToken token;
    Road road = Road::asClicked;
    RunCause cause = RunCause::clicked;
    bool proposed = false;
    bool manual = false;
    qint64 rowCap = SQLCardRun::kFullRows;
};

bool isCurrentRun(const SQLProposal &proposal, const CancellationToken &token)
{
    return proposal.runTask() && *proposal.runTask() == token;
}

// Called on the driver's thread: the id reaches the proposal on the main thread, and only
// while the run that reported it is still the proposal's current one.
BackendIDCallback reportBackendPID(const std::weak_ptr<SQLProposal> &card,
                                   const CancellationToken &token)
{
    return [card, token](qint32 pid) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [card, token, pid] {
                if (const auto proposal = card.lock(); proposal && isCurrentRun(*proposal, token))
                    proposal->setBackendPID(pid);
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<QueryResult> runOnSession(DatabaseSessionPtr session, QString sql, bool readOnlyState,
                                      Road road, BackendIDCallback onBackendID,
                                      CancellationToken token)
{
    if (!session)
        throw QueryRunError::notConnected();
    // A read-only workspace sends every statement, clicked or not, on the read-only road; the
    // session's own read-only setting stays behind it.
    if (readOnlyState) {
        if (!passesReadOnlyRoad(sql, session->engine()))
            throw QueryRunError::withMessage(SQLCardRun::kReadOnlyRefusal);
    } else if (road == Road::asClicked) {
        co_return co_await session->run(sql, {}, std::move(onBackendID), token);
    } else if (!passesReadOnlyRoad(sql, session->engine())) {
        throw QueryRunError::withMessage(SQLCardRun::kNotAutomatic);
    }
    co_return co_await session->runReadOnly(sql, std::move(onBackendID), token);
}

void handOverResult(const RunPlan &plan, WorkspaceState &state, const QueryResult &result)
{
    SQLProposal &proposal = *plan.proposal;
    ChatStore &chat = *state.chat();
    chat.noteLatestResult(proposal.id());
    if (!state.aiReadResults() || proposal.observed())
        return;
    if (plan.manual) {
        proposal.setObserved(true);
        chat.recordResultDigest(proposal.id(), proposal.sql(), result);
    } else if (plan.proposed) {
        proposal.setObserved(
            chat.continueAfterResult(proposal.id(), proposal.sql(), result, plan.cause));
    }
}

void handOverFailure(const RunPlan &plan, WorkspaceState &state, const QString &message)
{
    SQLProposal &proposal = *plan.proposal;
    if (!plan.proposed || proposal.observed())
        return;
    // Marked only when a follow-up took it, so the card tells a fix on its way from a failure
    // nobody is fixing (the chat busy, or the automatic follow-ups spent).
    // The card shows the whole error; the model reads the values in it only when it may
    // read results.
    const QString told
        = state.aiReadResults() ? message : failureTextForModel(message, proposal.sql());
    proposal.setObserved(
        state.chat()->continueAfterFailure(proposal.id(), proposal.sql(), told, plan.cause));
}

// One run of a card's statement. Only the proposal's current run writes its state, so a run
// that Cancel or a newer run replaced ends without a trace.
QCoro::Task<> performRun(RunPlan plan)
{
    std::optional<QueryResult> result;
    QString failure;
    bool cancelled = false;
    try {
        // From the event loop on: a card comes on screen inside the change that made it (the
        // end of a turn), and a run that ends at once must find that change over.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        SessionReconnect reconnect;
        if (const WorkspaceStatePtr state = plan.state.lock())
            reconnect = state->sessionReconnect();
        if (!reconnect || plan.token.isCancelled())
            throw CancelledError();
        // Another window's Disconnect leaves the session idle: the card connects it first.
        co_await connectBeforeRun(std::move(reconnect));
        const WorkspaceStatePtr state = plan.state.lock();
        if (!state || plan.token.isCancelled())
            throw CancelledError();
        auto running = runOnSession(state->session(), plan.proposal->sql(), state->readOnly(),
                                    plan.road, reportBackendPID(plan.proposal, plan.token),
                                    plan.token);
        result = co_await std::move(running);
    } catch (const CancelledError &) {
        cancelled = true;
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    SQLProposal &proposal = *plan.proposal;
    if (!isCurrentRun(proposal, plan.token))
        co_return;
    proposal.setRunTask(std::nullopt);
    const WorkspaceStatePtr state = plan.state.lock();
    if (cancelled || plan.token.isCancelled() || !state) {
        proposal.setRun(RunState::idle());
        co_return;
    }
    if (result) {
        const qint64 shown = std::min(result->rows.count(), plan.rowCap);
        proposal.setRun(RunState::success(*result, shown));
        handOverResult(plan, *state, *result);
    } else {
        // Handed over first: the failure view reads whether a fix is on its way.
        handOverFailure(plan, *state, failure);
        proposal.setRun(RunState::failed(failure));
    }
}

bool startsWithReadingWord(QStringView sql)
{
    static const std::array<QStringView, 6> words = {u"select", u"with",   u"explain",
                                                     u"show",   u"values", u"table"};
    const QStringView text = sql.trimmed();
    return std::any_of(words.cbegin(), words.cend(), [text](QStringView word) {
        return text.startsWith(word, Qt::CaseInsensitive);
    });
}

} // namespace

bool looksReadOnly(QStringView sql)
{
    return startsWithReadingWord(sql) && isReadOnlyStatement(sql);
}

SQLCardRun::SQLCardRun(Inputs inputs, QObject *parent) : QObject(parent), m_inputs(std::move(inputs))
{
    SQLProposal *proposal = m_inputs.proposal.get();
    connect(proposal, &SQLProposal::runChanged, this, &SQLCardRun::changed);
    connect(proposal, &SQLProposal::sqlChanged, this, &SQLCardRun::changed);
    connect(proposal, &SQLProposal::demoChanged, this, &SQLCardRun::changed);
    if (const WorkspaceStatePtr workspace = state()) {
        connect(workspace.get(), &WorkspaceState::aiAutoRunChanged, this, &SQLCardRun::changed);
        connect(workspace.get(), &WorkspaceState::composerModeChanged, this,
                &SQLCardRun::changed);
        connect(workspace.get(), &WorkspaceState::readOnlyChanged, this, &SQLCardRun::changed);
    }
}

void SQLCardRun::setIsLatest(bool latest)
{
    if (m_inputs.isLatest == latest)
        return;
    m_inputs.isLatest = latest;
    Q_EMIT changed();
}

void SQLCardRun::setDraft(const QString &draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
    Q_EMIT changed();
}

bool SQLCardRun::isEdited() const
{
    return m_draft.trimmed() != proposal()->sql().trimmed();
}

bool SQLCardRun::canRunDraft() const
{
    return !m_draft.trimmed().isEmpty() && !proposal()->run().isRunning();
}

bool SQLCardRun::waitsForClick() const
{
    const WorkspaceStatePtr workspace = state();
    return proposal()->requiresUserRun() || !workspace || !workspace->aiAutoRun();
}

SQLCardRun::RunRow SQLCardRun::runRow() const
{
    const RunState &run = proposal()->run();
    RunRow row;
    row.shown = m_inputs.proposed && !proposal()->demo() && waitsForClick();
    const bool edited = isEdited();
    row.prominent = run.isSuccess() ? edited : true;
    row.symbol = run.isIdle() || edited ? QStringLiteral("play.fill")
                                        : QStringLiteral("arrow.clockwise");
    row.title = edited ? QStringLiteral("Run edited")
                       : (run.isIdle() ? QStringLiteral("Run this query")
                                       : QStringLiteral("Replay query"));
    const WorkspaceStatePtr workspace = state();
    row.shortcut = m_inputs.isLatest && run.isIdle() && workspace
        && workspace->composerMode() == ComposerMode::ask;
    row.enabled = !run.isRunning();
    return row;
}

void SQLCardRun::cameOnScreen()
{
    if (m_draft.isEmpty())
        setDraft(proposal()->sql());
    SQLProposal &card = *proposal();
    const WorkspaceStatePtr workspace = state();
    if (!workspace || !card.run().isIdle() || card.demo() || card.automaticRunDone())
        return;
    if (m_inputs.manual) {
        card.setAutomaticRunDone(true);
        tap(RunCause::clicked);
    } else if (workspace->aiAutoRun() && !card.requiresUserRun()) {
        card.setAutomaticRunDone(true);
        tap(RunCause::automatic);
    }
}

void SQLCardRun::runTapped()
{
    tap(RunCause::clicked);
}

void SQLCardRun::startRun()
{
    start(RunCause::clicked);
}

void SQLCardRun::runDraft()
{
    const QString trimmed = m_draft.trimmed();
    if (trimmed.isEmpty())
        return;
    proposal()->setSql(trimmed);
    proposal()->setObserved(false);
    runTapped();
}

void SQLCardRun::cancelRun()
{
    SQLProposal &card = *proposal();
    if (card.runTask()) {
        card.runTask()->cancel();
        card.setRunTask(std::nullopt);
    }
    const WorkspaceStatePtr workspace = state();
    if (const auto pid = card.backendPID(); pid && workspace && workspace->session())
        workspace->session()->cancel(*pid);
    card.setBackendPID(std::nullopt);
    card.setRun(RunState::idle());
}

void SQLCardRun::answerWriteConfirmation(bool runAnyway)
{
    if (!m_confirmWrite)
        return;
    m_confirmWrite = false;
    if (runAnyway)
        startRun();
}

bool SQLCardRun::mayWrite(RunCause cause) const
{
    const QString sql = proposal()->sql();
    const WorkspaceStatePtr workspace = state();
    const bool connected = workspace && workspace->session();
    const DatabaseEngine engine
        = connected ? workspace->session()->engine() : DatabaseEngine::postgres;
    // SQLite's reporting PRAGMAs (table_info …) begin with no reading word, but the road's own
    // check knows them: what it lets run by itself is no write here either.
    const bool sqliteReport = connected && engine == DatabaseEngine::sqlite
        && sql.trimmed().startsWith(QLatin1String("pragma"), Qt::CaseInsensitive)
        && passesReadOnlyRoad(sql, engine);
    if (!looksReadOnly(sql) && !sqliteReport)
        return true;
    // A statement starting by itself goes the read-only road, whose stricter check it must
    // pass; one that fails that check asks as a write does.
    const bool automatic = cause == RunCause::automatic && !m_inputs.manual;
    // A routine the database defines may do anything: only a click runs it.
    return automatic
        && (!passesReadOnlyRoad(sql, engine)
            || callsDatabaseRoutine(sql, engine, workspace ? workspace->schemaStore() : nullptr));
}

void SQLCardRun::tap(RunCause cause)
{
    const WorkspaceStatePtr workspace = state();
    if (!workspace)
        return;
    if (!workspace->readOnly() && mayWrite(cause)) {
        m_confirmWrite = true;
        Q_EMIT writeConfirmationRequested();
        return;
    }
    start(cause);
}

void SQLCardRun::start(RunCause cause)
{
    SQLProposal &card = *proposal();
    if (card.runTask())
        card.runTask()->cancel();
    const CancellationToken token;
    card.setRunTask(token);
    card.setBackendPID(std::nullopt);
    card.setRun(RunState::running());
    RunPlan plan;
    plan.proposal = proposal();
    plan.state = m_inputs.state;
    plan.token = token;
    plan.road = cause == RunCause::automatic && !m_inputs.manual ? Road::readOnly
                                                                 : Road::asClicked;
    plan.cause = cause;
    plan.proposed = m_inputs.proposed;
    plan.manual = m_inputs.manual;
    plan.rowCap = m_inputs.compact ? kCompactRows : kFullRows;
    performRun(std::move(plan));
}

} // namespace vantorel
