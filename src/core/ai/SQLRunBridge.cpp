#include "SQLRunBridge.h"

#include "DatabaseRoutineCalls.h"
#include "ReadOnlySQL.h"
#include "ResultTextForModel.h"
#include "core/database/QueryRunError.h"
#include "core/platform/UserFacingError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

namespace vantorel {

SQLRunBridge::SQLRunBridge(DatabaseSessionPtr session, bool readResults, Sink sink,
                           ResultCallback onResult, int remaining, qint64 cardRowCap,
                           CancellationToken turn, SessionReconnect reconnect)
    : m_session(std::move(session)),
      m_readResults(readResults),
      m_sink(std::move(sink)),
      m_onResult(std::move(onResult)),
      m_remaining(remaining),
      m_cardRowCap(cardRowCap),
      m_turn(std::move(turn)),
      m_reconnect(std::move(reconnect))
{ }

QCoro::Task<SQLRunBridge::Outcome> SQLRunBridge::run(QString sql, CancellationToken token)
{
    // The test and the decrement happen before any suspension, so overlapping calls never
    // overspend the budget.
    if (m_remaining <= 0)
        co_return Outcome::limitReached();
    --m_remaining;
    // Without a session nothing runs; the reading then is the one most servers share.
    const DatabaseEngine engine = m_session ? m_session->engine() : DatabaseEngine::postgres;
    // A routine of the database's own may write, or worse, whatever the transaction says.
    if (!isReadOnlySQL(sql, engine) || callsDatabaseRoutine(sql, engine, m_schemaStore.data()))
        co_return Outcome::refusedWrite();

    const std::shared_ptr<SQLProposal> card = SQLProposal::make(sql);
    card->setRun(RunState::running());
    if (m_sink)
        m_sink(card);

    const std::weak_ptr<SQLProposal> weakCard = card;
    BackendIDCallback onBackendID = [weakCard](qint32 pid) {
        reportBackendPID(weakCard, pid);
    };
    // Held here too, so a bridge released mid-run still finishes the card.
    const DatabaseSessionPtr session = m_session;
    const ResultCallback onResult = m_onResult;
    const qint64 cardRowCap = m_cardRowCap;
    SessionReconnect reconnect = m_reconnect;
    const bool readResults = m_readResults;
    std::optional<QueryResult> result;
    QString failure;
    // Either the caller or the turn may stop the run; the driver hears one token.
    const CancellationToken stop;
    const CancellationRegistration callerStops(token, [stop] { stop.cancel(); });
    const CancellationRegistration turnStops(m_turn, [stop] { stop.cancel(); });
    card->setRunTask(stop);
    try {
        // Another window's Disconnect leaves the session idle: the run connects it first.
        co_await connectBeforeRun(std::move(reconnect));
        if (!session)
            throw QueryRunError::notConnected();
        // SQL Server's read-only form is a transaction rolled back afterwards, which a batch
        // could end itself; the other engines' own checks refuse that already.
        if (session->engine() == DatabaseEngine::sqlserver && controlsTransaction(sql))
            throw QueryRunError::withMessage(QStringLiteral(
                "The statement would end its read-only transaction; only reads run here."));
        auto running = session->runReadOnly(sql, std::move(onBackendID), stop);
        result = co_await std::move(running);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (card->runTask() && *card->runTask() == stop)
        card->setRunTask(std::nullopt);
    // A statement stopped on the server fails with the server's text, or ends in time anyway:
    // either way it was cancelled, and leaves no failure and no result.
    if (stop.isCancelled()) {
        card->setRun(RunState::idle());
        co_return Outcome::cancelled();
    }
    if (!result) {
        card->setRun(RunState::failed(failure));
        // A failure quotes values (a failed cast quotes the cell): they go no further than
        // the card unless the model may read results.
        co_return Outcome::failed(readResults ? failure : failureTextForModel(failure, sql));
    }
    card->setRun(RunState::success(*result, std::min(result->rows.count(), cardRowCap)));
    if (onResult)
        onResult(card->id());
    co_return Outcome::ran(std::move(*result));
}

void SQLRunBridge::reportBackendPID(const std::weak_ptr<SQLProposal> &card, qint32 pid)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [card, pid] {
            if (const auto proposal = card.lock())
                proposal->setBackendPID(pid);
        },
        Qt::QueuedConnection);
}

} // namespace vantorel
