// The workspace's board tile runs: each tile's statements run on the workspace's session in a
// task the tile's run owns, and only the tile shows the outcome.

#include "WorkspaceState.h"

#include "core/ai/DatabaseRoutineCalls.h"
#include "core/ai/ReadOnlySQL.h"
#include "core/app/UsageCounters.h"
#include "core/database/QueryRunError.h"
#include "core/editor/ReadOnlyStatement.h"
#include "core/platform/UserFacingError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace vantorel {

namespace {

using Phase = BoardTileRun::Phase;

const QString kReadOnlyRefusal
    = QStringLiteral("This connection is read-only; the statement was not run.");
const QString kAutomaticRefusal = QStringLiteral(
    "This tile may change data, so it runs only when you ask. Press Retry to run it.");

// Cut as the server reads the text (MySQL's # comments and backslash escapes hide a ';').
// Pieces holding only comments are left out: servers answer them with an empty result or an
// error, which would hide the result of the statement before them.
QList<SQLStatement> tileStatements(const QString &sql, DatabaseEngine engine)
{
    QList<SQLStatement> statements = splitSQLStatements(sql, engine);
    statements.removeIf(
        [engine](const SQLStatement &statement) { return isCommentOnly(statement, engine); });
    return statements;
}

DatabaseEngine engineOf(const DatabaseSessionPtr &session)
{
    return session ? session->engine() : DatabaseEngine::postgres;
}

bool allReadOnly(const QList<SQLStatement> &statements)
{
    return std::all_of(statements.cbegin(), statements.cend(), [](const SQLStatement &statement) {
        return isReadOnlyStatement(statement.sql);
    });
}

bool allPassReadOnlyRoad(const QList<SQLStatement> &statements, DatabaseEngine engine)
{
    return std::all_of(statements.cbegin(), statements.cend(),
                       [engine](const SQLStatement &statement) {
                           return passesReadOnlyRoad(statement.sql, engine);
                       });
}

// How a run goes out: refused before anything is sent, on the read-only road, or as clicked.
enum class TileRoad { refused, readOnly, asClicked };

struct TilePlan
{
    TileRoad road = TileRoad::asClicked;
    QString refusal;
};

bool anyCallsDatabaseRoutine(const QList<SQLStatement> &statements, DatabaseEngine engine,
                             const SchemaIndexStore *store)
{
    return std::any_of(statements.cbegin(), statements.cend(),
                       [engine, store](const SQLStatement &statement) {
                           return callsDatabaseRoutine(statement.sql, engine, store);
                       });
}

TilePlan planTileRun(const QList<SQLStatement> &statements, bool readOnlyWorkspace,
                     BoardTileRunKind kind, const DatabaseSessionPtr &session,
                     const SchemaIndexStore *store)
{
    const DatabaseEngine engine = engineOf(session);
    // A read-only workspace runs every tile on the read-only road, asked for or not; the
    // session's read-only setting stays as the second guard.
    if (readOnlyWorkspace) {
        if (!allPassReadOnlyRoad(statements, engine))
            return {TileRoad::refused, kReadOnlyRefusal};
        return {TileRoad::readOnly, {}};
    }
    if (kind == BoardTileRunKind::byUser || statements.isEmpty() || !session)
        return {};
    // Nobody clicked: the database itself refuses a write the lexical checks missed.
    // Nor does it stop what a routine of the database's own may do.
    if (!allReadOnly(statements) || !allPassReadOnlyRoad(statements, engine)
        || anyCallsDatabaseRoutine(statements, engine, store))
        return {TileRoad::refused, kAutomaticRefusal};
    return {TileRoad::readOnly, {}};
}

QCoro::Task<QueryResult> runTileStatement(const DatabaseSessionPtr &session, TileRoad road,
                                          const QString &sql, BackendIDCallback onBackendID,
                                          CancellationToken token)
{
    if (!session)
        throw QueryRunError::notConnected();
    if (road == TileRoad::readOnly)
        co_return co_await session->runReadOnly(sql, std::move(onBackendID), token);
    co_return co_await session->run(sql, {}, std::move(onBackendID), token);
}

// Called on the driver's thread: the id reaches the tile on the main thread, and only while
// the run that reported it is still the tile's current one.
BackendIDCallback reportBackendPID(const std::weak_ptr<BoardTileRun> &run, quint64 generation)
{
    return [run, generation](qint32 pid) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [run, generation, pid] {
                if (const auto tile = run.lock(); tile && tile->isCurrent(generation))
                    tile->setBackendPID(pid);
            },
            Qt::QueuedConnection);
    };
}

// Runs the statements in order and answers the tile's outcome; the first failure ends it.
QCoro::Task<Phase> runTileStatements(std::weak_ptr<BoardTileRun> run, quint64 generation,
                                     QList<SQLStatement> statements, TileRoad road,
                                     DatabaseSessionPtr session, SessionReconnect reconnect,
                                     CancellationToken token)
{
    std::optional<QueryResult> last;
    bool first = true;
    for (const SQLStatement &statement : std::as_const(statements)) {
        if (token.isCancelled())
            co_return Phase::cancelled();
        bool cancelled = false;
        std::optional<QString> failure;
        try {
            // Another window's Disconnect leaves the session idle: the tile connects it first.
            if (std::exchange(first, false))
                co_await connectBeforeRun(std::move(reconnect));
            auto running = runTileStatement(session, road, statement.sql,
                                            reportBackendPID(run, generation), token);
            last = co_await std::move(running);
        } catch (const CancelledError &) {
            cancelled = true;
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        // A statement stopped on the server fails with the server's text: it was cancelled.
        if (cancelled || (failure && token.isCancelled()))
            co_return Phase::cancelled();
        if (failure)
            co_return Phase::failed(*failure);
    }
    if (token.isCancelled())
        co_return Phase::cancelled();
    co_return last ? Phase::success(std::move(*last)) : Phase::idle();
}

// The task of one run. It holds the run and the session, never the workspace; whatever it
// finds once its run is no longer current is dropped.
QCoro::Task<> runTile(std::shared_ptr<BoardTileRun> run, quint64 generation,
                      QList<SQLStatement> statements, TilePlan plan, DatabaseSessionPtr session,
                      SessionReconnect reconnect, CancellationToken token)
{
    Phase phase = Phase::failed(plan.refusal);
    if (plan.road != TileRoad::refused) {
        auto running = runTileStatements(run, generation, std::move(statements), plan.road,
                                         std::move(session), std::move(reconnect), token);
        phase = co_await std::move(running);
    }
    if (!run->isCurrent(generation))
        co_return;
    if (phase.kind == Phase::Kind::success || phase.kind == Phase::Kind::idle)
        run->setLastRun(QDateTime::currentDateTime());
    run->setPhase(std::move(phase));
    run->setTask(std::nullopt);
    run->setBackendPID(std::nullopt);
}

} // namespace

std::shared_ptr<BoardRunModel> WorkspaceState::boardRunModel(const QUuid &tabID)
{
    if (const auto found = m_boardRunModels.constFind(tabID); found != m_boardRunModels.constEnd())
        return *found;
    auto model = std::make_shared<BoardRunModel>();
    m_boardRunModels.insert(tabID, model);
    return model;
}

bool boardTileMayChangeData(const QString &sql, DatabaseEngine engine)
{
    return !allReadOnly(tileStatements(sql, engine));
}

bool WorkspaceState::boardTileMayChangeData(const QString &sql) const
{
    return vantorel::boardTileMayChangeData(sql, engineOf(m_session));
}

void WorkspaceState::runBoardTile(const QUuid &tabID, const QUuid &tileID, const QString &sql,
                                  BoardTileRunKind kind)
{
    usageCountersBump(UsageMetric::queries);
    const BoardRunModel::TileRunPtr run = boardRunModel(tabID)->run(tileID);
    if (run->task())
        run->task()->cancel();
    run->setPhase(Phase::running());
    run->setBackendPID(std::nullopt);
    // The task is in place before the run starts: a run that never waits ends at once.
    const CancellationToken token;
    const quint64 generation = run->beginGeneration();
    run->setTask(token);
    QList<SQLStatement> statements = tileStatements(sql, engineOf(m_session));
    TilePlan plan = planTileRun(statements, m_readOnly, kind, m_session, m_schemaStore.get());
    runTile(run, generation, std::move(statements), std::move(plan), m_session, sessionReconnect(),
            token);
}

void WorkspaceState::cancelBoardTile(const QUuid &tabID, const QUuid &tileID)
{
    const BoardRunModel::TileRunPtr run = boardRunModel(tabID)->run(tileID);
    if (run->task())
        run->task()->cancel();
    run->setTask(std::nullopt);
    if (const std::optional<qint32> pid = run->backendPID()) {
        if (m_session)
            m_session->cancel(*pid);
        run->setBackendPID(std::nullopt);
    }
    run->setPhase(Phase::cancelled());
}

void WorkspaceState::forgetBoardRuns(const QUuid &tabID)
{
    const auto found = m_boardRunModels.constFind(tabID);
    if (found == m_boardRunModels.constEnd())
        return;
    for (const BoardRunModel::TileRunPtr &run : (*found)->runs()) {
        if (run->task())
            run->task()->cancel();
        if (const std::optional<qint32> pid = run->backendPID(); pid && m_session)
            m_session->cancel(*pid);
    }
    m_boardRunModels.remove(tabID);
}

} // namespace vantorel
