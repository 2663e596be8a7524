/*
 * Runs a session's statements over one current connection and replaces that connection once a KILL
 * has ended its server session. A cancel marks the connection in the shared Lost record and sends
 * KILL from a second login. The stopped statement finds the mark and reports the cancellation, and
 * the next statement finds it too and logs in again before it runs. The coroutines hold their own
 * shared pointers to the connection and to Lost, because the members can be replaced or destroyed
 * while they are suspended. A successful connect must come before any statement.
 */
#include "SQLServerDriver.h"

#include "core/database/QueryRunError.h"
#include "core/database/SQLServerDialect.h"
#include "core/platform/Logging.h"
#include "core/platform/SerialQueue.h"

#include <QCoroFuture>
#include <QPromise>

namespace vantorel {

namespace {

QString cancelledMessage()
{
    return QStringLiteral("Query cancelled. Stopping it ended the SQL Server session, so any "
                          "open transaction was rolled back.");
}

} // namespace

// Members are initialised in declaration order, so m_library takes its copy before library is
// moved into the connection. The copy is needed later for the login after a KILL and for the login
// that sends one.
SQLServerDriver::SQLServerDriver(Config config, SQLServerLibraryPtr library,
                                 RowCollectorLimits limits)
    : m_config(std::move(config)),
      m_library(library),
      m_limits(limits),
      m_dialect(std::make_shared<SQLServerDialect>()),
      m_connection(std::make_shared<SQLServerConnection>(std::move(library), nullptr, limits))
{ }

SQLServerDriver::~SQLServerDriver() = default;

ConnectionParameters SQLServerDriver::parameters(Config config)
{
    return ConnectionParameters::make<Config>(
        DatabaseEngine::sqlserver, std::move(config),
        [](const Config &c) -> DatabaseDriverPtr { return std::make_shared<SQLServerDriver>(c); });
}

SQLServerConnection::Params SQLServerDriver::connectionParams(const Config &config)
{
    SQLServerConnection::Params params;
    params.host = config.host;
    params.port = config.port;
    params.username = config.username;
    params.password = config.password;
    params.database = config.database;
    params.readOnly = config.readOnly;
    params.appName = QStringLiteral("Vantorel");
    params.loginTimeoutSeconds = 15;
    // No limit, so a long statement runs until it ends by itself or is cancelled.
    params.queryTimeoutSeconds = 0;
    params.sslMode = config.sslMode;
    return params;
}

SerialQueue &SQLServerDriver::cancelQueue()
{
    // Created on the first call and not deleted, so no destructor runs for it at process exit.
    static SerialQueue *queue = new SerialQueue(QStringLiteral("vantorel.sqlserver.cancel"));
    return *queue;
}

QCoro::Task<std::optional<QString>> SQLServerDriver::connect(CancellationToken token)
{
    if (m_config.host.isEmpty())
        throw QueryRunError::withMessage(QStringLiteral("No host specified."));
    // The token is looked at only here; a cancellation that arrives during the login does not
    // interrupt it.
    token.throwIfCancelled();
    auto connection = m_connection;
    const QString version = co_await connection->connect(connectionParams(m_config));
    // Reached only when the login succeeded; after a failed one, run still refuses statements as
    // not connected.
    m_isOpen = true;
    co_return version;
}

QCoro::Task<> SQLServerDriver::close()
{
    if (!m_isOpen)
        co_return;
    auto connection = m_connection;
    // Cleared before the wait, so a statement that arrives while the connection is closing is
    // refused and a second close returns at once.
    m_isOpen = false;
    co_await connection->close();
}

QCoro::Task<QueryResult> SQLServerDriver::execute(QString sql, BindValues binds,
                                                  BackendIDCallback onBackendID,
                                                  CancellationToken token)
{
    return run(std::move(sql), std::move(binds), std::move(onBackendID), std::move(token), false);
}

QCoro::Task<QueryResult> SQLServerDriver::executeReadOnly(QString sql,
                                                          BackendIDCallback onBackendID,
                                                          CancellationToken token)
{
    return run(std::move(sql), {}, std::move(onBackendID), std::move(token), true);
}

QCoro::Task<QueryResult> SQLServerDriver::run(QString sql, BindValues binds,
                                              BackendIDCallback onBackendID,
                                              CancellationToken token, bool rolledBack)
{
    if (!m_isOpen)
        throw QueryRunError::notConnected();
    const auto lost = m_lost;
    // Outside the try below, so a failed new login reports its own error and not the cancellation
    // text.
    if (lost->killed) {
        QCoro::Task<> reopening = reopenAfterKill();
        co_await std::move(reopening);
    }
    // Read after a possible new login, so the statement and the id handed to the callback belong
    // to the fresh session.
    auto connection = m_connection;
    if (onBackendID)
        onBackendID(connection->spid());
    // The callback may itself lead to a cancellation; checking after it keeps such a statement
    // from being sent.
    token.throwIfCancelled();
    try {
        QCoro::Task<QueryResult> running
            = connection->execute(std::move(sql), std::move(binds), rolledBack);
        co_return co_await std::move(running);
    } catch (...) {
        // The server's text names the kill; the user asked for it. KILL also ended the
        // session, so a transaction the user opened is gone and what follows runs on a fresh
        // login in autocommit: say so, or later statements commit unannounced.
        if (lost->killed == connection)
            throw QueryRunError::withMessage(cancelledMessage());
        throw;
    }
}

// The first caller does the login and publishes a future; callers that arrive meanwhile wait on
// that future. When the login fails, killed stays set, so the next statement comes back here.
QCoro::Task<> SQLServerDriver::reopenAfterKill()
{
    const auto lost = m_lost;
    if (lost->reopening) {
        // A copy, because the optional is reset before the future finishes and would leave the
        // waiter without its object.
        QFuture<void> reopening = *lost->reopening;
        co_await reopening;
        co_return;
    }
    const auto opened = std::make_shared<QPromise<void>>();
    opened->start();
    lost->reopening = opened->future();
    const std::shared_ptr<SQLServerConnection> dead = m_connection;
    const auto fresh = std::make_shared<SQLServerConnection>(m_library, nullptr, m_limits);
    const SQLServerConnection::Params params = connectionParams(m_config);
    QCoro::Task<> closing = dead->close();
    co_await std::move(closing);
    try {
        QCoro::Task<QString> connecting = fresh->connect(params);
        co_await std::move(connecting);
    } catch (...) {
        // The next statement tries again; the ones waiting now fail alike.
        lost->reopening.reset();
        opened->setException(std::current_exception());
        opened->finish();
        throw;
    }
    qCInfo(lcSQLServer) << "logged in again after a cancel ended the session";
    // Replaced only if the dead connection is still the current one, and the mark is cleared only
    // if it still names that connection.
    if (m_connection == dead)
        m_connection = fresh;
    if (lost->killed == dead)
        lost->killed.reset();
    // Reset before finish, so a waiter that resumes does not find a login that is already over.
    lost->reopening.reset();
    opened->finish();
}

QCoro::Task<> SQLServerDriver::cancel(qint32 backendID)
{
    if (backendID <= 0)
        co_return;
    // The id must match the current session. If session 57 was killed and the new login got 61, a
    // late cancel for 57 stops here and leaves the statement of 61 alone.
    if (!m_connection->isRunning() || m_connection->spid() != backendID) {
        qCInfo(lcSQLServer) << "cancel: no statement of session" << backendID << "is running";
        co_return;
    }
    const SQLServerConnection::Params params = connectionParams(m_config);
    const std::shared_ptr<SQLServerConnection> target = m_connection;
    const auto lost = m_lost;
    auto killer = std::make_shared<SQLServerConnection>(m_library, &cancelQueue());
    try {
        co_await killer->connect(params);
    } catch (const std::exception &e) {
        qCWarning(lcSQLServer) << "cancel could not be delivered, the second login failed:"
                               << e.what();
        co_return;
    }
    // Marked before the KILL goes out: the stopped statement may report its end first.
    lost->killed = target;
    try {
        co_await killer->execute(QStringLiteral("KILL %1").arg(backendID));
    } catch (const std::exception &e) {
        qCWarning(lcSQLServer) << "cancel could not be delivered:" << e.what();
        // The KILL failed, so the session is taken as alive and its later errors keep their own
        // text. With a new login under way the mark is left for that login to clear.
        if (lost->killed == target && !lost->reopening)
            lost->killed.reset();
    }
    co_await killer->close();
}

} // namespace vantorel
