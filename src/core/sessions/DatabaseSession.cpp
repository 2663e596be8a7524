/*
 * Carries one connection from idle through connecting to connected or failed, and sends SQL to the
 * driver it holds at that moment. connect installs the tunnel and driver before it awaits the
 * server, and disconnect detaches each before awaiting its end, so a resumed connect can compare
 * m_driver with its own copy to learn whether it still owns the session. Statements first wait on
 * m_transactionEnd, which beginTransaction replaces when a transaction takes the driver's
 * connection. Cancels skip that wait and are counted process-wide, so finishCancels can let them
 * end.
 */
#include "DatabaseSession.h"

#include "core/database/DefaultDialect.h"
#include "core/database/QueryRunError.h"
#include "core/platform/UserFacingError.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace vantorel {

namespace {

// Finds the type by rethrowing, so error must not be null; connect checks that first.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The cancels sent and not yet ended, process-wide; main thread only.
int cancelsUnderWay = 0;

} // namespace

DatabaseSession::DatabaseSession(const QUuid &connectionID, DatabaseEngine engine)
    : m_connectionID(connectionID), m_engine(engine)
{ }

DatabaseSession::~DatabaseSession() = default;

SQLDialectPtr DatabaseSession::dialect() const
{
    return m_driver ? m_driver->dialect() : defaultDialect(m_engine);
}

void DatabaseSession::setState(State state)
{
    // The comparison covers version and message too, so a second failure with another text is
    // still announced.
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void DatabaseSession::setDriver(DatabaseDriverPtr driver)
{
    m_driver = std::move(driver);
    Q_EMIT driverChanged();
}

void DatabaseSession::setTunnel(DatabaseTunnelPtr tunnel)
{
    m_tunnel = std::move(tunnel);
    Q_EMIT sshTunnelChanged();
}

QCoro::Task<> DatabaseSession::connect(ConnectionParameters parameters, DatabaseTunnelPtr tunnel,
                                       CancellationToken token)
{
    // Keeps the session alive until this connect has settled.
    const auto self = shared_from_this();
    // The session keeps its present connection. The tunnel handed in came started and would have
    // no owner, so it is stopped here.
    if (m_state.kind == State::Kind::connected || m_state.kind == State::Kind::connecting) {
        if (tunnel)
            co_await tunnel->stop();
        co_return;
    }
    // Set before the first wait on the server, so a second connect arriving meanwhile takes the
    // branch above.
    setState(State::connecting());
    setTunnel(tunnel);
    const DatabaseDriverPtr driver = parameters.makeDriver();
    setDriver(driver);

    std::optional<QString> version;
    std::exception_ptr failure;
    try {
        version = co_await driver->connect(token);
    } catch (...) {
        // Stored because a handler cannot contain co_await, and the clean-up below has to await.
        failure = std::current_exception();
    }
    // A disconnect (or another connect) that came in meanwhile owns the session now: this
    // driver is no longer the session's, so it is only closed.
    if (m_driver != driver) {
        co_await driver->close();
        co_return;
    }
    // A token tripped just as the connect succeeded still counts as cancelled, and the new
    // connection is closed again.
    if (!failure && !token.isCancelled()) {
        setState(State::connected(version));
        co_return;
    }
    // Leaves the state idle, so a real failure shows as connecting, idle, then failed; setting
    // failed last keeps its message. A cancelled connect stops at idle.
    co_await disconnect();
    if (failure && !isCancellation(failure) && !token.isCancelled())
        setState(State::failed(
            errorDescription(failure, QStringLiteral("Couldn't connect to the database."))));
}

QCoro::Task<> DatabaseSession::disconnect()
{
    const auto self = shared_from_this();
    if (const DatabaseDriverPtr driver = m_driver) {
        // Detached first, so a connect still awaiting this driver sees it is no longer ours.
        setDriver(nullptr);
        // The driver closes while the tunnel still runs, since its connection may go through it.
        co_await driver->close();
    } else {
        setDriver(nullptr);
    }
    if (const DatabaseTunnelPtr tunnel = m_tunnel) {
        setTunnel(nullptr);
        co_await tunnel->stop();
    }
    // A failed state is left alone, so its message survives a later disconnect.
    if (m_state.kind == State::Kind::connected || m_state.kind == State::Kind::connecting)
        setState(State::idle());
}

QCoro::Task<> DatabaseSession::waitForHeldTransaction()
{
    // Another transaction may take the connection between one end and this resume.
    while (!m_transactionEnd.isFinished()) {
        // Awaits a copy, because a new transaction can replace m_transactionEnd during the wait.
        QFuture<void> end = m_transactionEnd;
        co_await end;
    }
}

QCoro::Task<QueryResult> DatabaseSession::run(QString sql, BindValues binds,
                                              BackendIDCallback onBackendID,
                                              CancellationToken token)
{
    // Keeps the session alive across the waits. Unlike shared_from_this, this gives null and
    // doesn't throw when no shared_ptr owns the session.
    const auto self = weak_from_this().lock();
    if (!m_transactionEnd.isFinished()) {
        co_await waitForHeldTransaction();
        // The token may have tripped during the wait, and the statement must not be sent then.
        token.throwIfCancelled();
    }
    // Read after the wait, so a session disconnected or reconnected meanwhile uses its present
    // driver or reports that it has none.
    const DatabaseDriverPtr driver = m_driver;
    if (!driver)
        throw QueryRunError::notConnected();
    co_return co_await driver->execute(std::move(sql), std::move(binds), std::move(onBackendID),
                                       token);
}

QCoro::Task<QueryResult> DatabaseSession::runReadOnly(QString sql, BackendIDCallback onBackendID,
                                                      CancellationToken token)
{
    const auto self = weak_from_this().lock();
    if (!m_transactionEnd.isFinished()) {
        co_await waitForHeldTransaction();
        token.throwIfCancelled();
    }
    const DatabaseDriverPtr driver = m_driver;
    if (!driver)
        throw QueryRunError::notConnected();
    co_return co_await driver->executeReadOnly(std::move(sql), std::move(onBackendID), token);
}

QCoro::Task<> DatabaseSession::cancel(qint32 backendID)
{
    // The driver, not the session, is held: a session closed meanwhile still gets the request
    // out to its server.
    const DatabaseDriverPtr driver = m_driver;
    if (!driver)
        co_return;
    // Counted before the first await. The task starts as soon as it is called, so a caller that
    // drops it is counted too.
    ++cancelsUnderWay;
    try {
        QCoro::Task<> cancelling = driver->cancel(backendID);
        co_await std::move(cancelling);
    } catch (...) {
        // Nothing to report: the owner is gone or idle already.
    }
    // Reached after a failure as well, since the handler swallows it; otherwise finishCancels
    // would wait out its whole limit.
    --cancelsUnderWay;
}

void DatabaseSession::finishCancels(std::chrono::milliseconds limit)
{
    if (cancelsUnderWay == 0)
        return;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer elapsed;
    elapsed.start();
    // Qualified because this class has its own connect, which hides the one from QObject.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cancelsUnderWay == 0 || elapsed.hasExpired(limit.count()))
            loop.quit();
    });
    // Checks every 10 ms. With the default limit the first tick past 5000 ms ends the loop, even
    // if cancels are still under way.
    poll.start(10);
    loop.exec();
}

QCoro::Task<QueryResult> DatabaseSession::runStatement(QString sql, BindValues binds)
{
    return run(std::move(sql), std::move(binds));
}

QCoro::Task<SessionTransactionPtr> DatabaseSession::beginTransaction()
{
    const auto self = weak_from_this().lock();
    if (!m_transactionEnd.isFinished())
        co_await waitForHeldTransaction();
    const DatabaseDriverPtr driver = m_driver;
    if (!driver)
        throw QueryRunError::notConnected();
    std::shared_ptr<QPromise<void>> hold;
    // No co_await lies between the end of the wait and this point, so on the main thread no other
    // transaction can take the hold in between. Drivers that don't tie up their connection leave
    // hold null, and other statements run on.
    if (driver->transactionHoldsConnection()) {
        // Taken before BEGIN is sent, so nothing queued after it runs inside.
        hold = std::make_shared<QPromise<void>>();
        hold->start();
        m_transactionEnd = hold->future();
    }
    std::shared_ptr<DriverTransaction> transaction;
    try {
        transaction = co_await driver->beginTransaction();
    } catch (...) {
        // Without this, the statements waiting on m_transactionEnd would stay blocked by a
        // transaction that never began.
        if (hold)
            hold->finish();
        throw;
    }
    co_return std::make_shared<SessionTransaction>(driver, transaction, hold);
}

} // namespace vantorel
