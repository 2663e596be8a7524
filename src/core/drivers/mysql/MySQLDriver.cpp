#include "MySQLDriver.h"

#include "MySQLCellText.h"
#include "MySQLClientError.h"
#include "MySQLConnection.h"
#include "core/database/MySQLDialect.h"
#include "core/database/QueryRunError.h"
#include "core/drivers/ConnectTimeoutError.h"
#include "core/platform/Logging.h"
#include "core/platform/RaceWithTimeout.h"
#include "core/platform/SerialQueue.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <mysqld_error.h>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vantorel {

namespace {

// Runs statement in a read-only transaction on a session whose transactions are all read-only
// meanwhile, then rolls back and resets the session, also after a failure. The reset drops
// what a rollback leaves: user variables, named locks, LAST_INSERT_ID, session settings,
// temporary tables, table locks. A connection that cannot be reset is marked broken.
template<typename F>
MySQLConnection::Outcome inReadOnlyTransaction(MySQLConnection &connection, const F &statement,
                                               std::atomic<bool> &broken)
{
    if (connection.handle()->server_status & SERVER_STATUS_IN_TRANS)
        throw QueryRunError::withMessage(QStringLiteral(
            "A transaction is open on this connection; end it before running read-only SQL."));
    const auto restore = [&connection, &broken] {
        try {
            connection.simpleQuery(QByteArrayLiteral("ROLLBACK"));
        } catch (...) {
            // The reset rolls back too.
        }
        if (mysql_reset_connection(connection.handle()) != 0)
            broken = true;
    };
    try {
        connection.simpleQuery(QByteArrayLiteral("SET SESSION TRANSACTION READ ONLY"));
        connection.simpleQuery(QByteArrayLiteral("START TRANSACTION READ ONLY"));
        const MySQLConnection::Outcome outcome = statement();
        // A COMMIT of its own ended the transaction that made it read-only.
        if (!(connection.handle()->server_status & SERVER_STATUS_IN_TRANS))
            throw QueryRunError::withMessage(QStringLiteral(
                "The statement ended its read-only transaction; only reads run here."));
        restore();
        return outcome;
    } catch (...) {
        restore();
        throw;
    }
}

// One execute's hand-over between the awaiting task, the worker and a canceller. Whoever moves
// the phase away from queued settles the promise; a job dropped unrun fails as cancelled.
struct ExecuteJob
{
    enum Phase { queued, running, done, cancelled };
    std::atomic<int> phase {queued};
    QPromise<QueryResult> promise;
    std::atomic<bool> settled {false};

    ExecuteJob() { promise.start(); }
    ~ExecuteJob()
    {
        if (!settled.load())
            fail(std::make_exception_ptr(CancelledError()));
    }
    void succeed(QueryResult result)
    {
        if (settled.exchange(true))
            return;
        promise.addResult(std::move(result));
        promise.finish();
    }
    void fail(std::exception_ptr error)
    {
        if (settled.exchange(true))
            return;
        promise.setException(error);
        promise.finish();
    }
};

struct Handshake
{
    std::optional<QString> version;
    std::optional<quint32> connectionID;
};

// What a fresh connection is asked first: the server's version, its connection identifier (for
// KILL QUERY) and, on a read-only driver, the session made read-only.
Handshake greet(MySQLConnection &connection, bool readOnly)
{
    Handshake result;
    const MySQLSimpleResult version = connection.simpleQuery("SELECT VERSION() AS v");
    if (auto v = version.value(0, "v"))
        result.version = QString::fromUtf8(*v);
    const MySQLSimpleResult id = connection.simpleQuery("SELECT CONNECTION_ID() AS id");
    if (auto v = id.value(0, "id")) {
        bool ok = false;
        const quint32 small = v->toUInt(&ok);
        if (ok) {
            result.connectionID = small;
        } else {
            const quint64 wide = v->toULongLong(&ok);
            if (ok)
                result.connectionID = quint32(wide & 0xffffffffu);
        }
    }
    if (readOnly) {
        try {
            connection.simpleQuery("SET SESSION transaction_read_only = ON");
        } catch (const MySQLClientError &error) {
            // MariaDB before 11.1 knows the variable only by its older name.
            if (error.kind() != MySQLClientError::Kind::server
                || error.code() != ER_UNKNOWN_SYSTEM_VARIABLE)
                throw;
            connection.simpleQuery("SET SESSION tx_read_only = ON");
        }
    }
    return result;
}

// The readable name of an exception's type, for diagnostic texts.
QString exceptionTypeName(const std::type_info &type)
{
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString text = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return text;
}

QCoro::Task<> awaitVoid(QFuture<void> future)
{
    co_await future;
}

} // namespace

// The read-only connection of a driver: absent until the first read-only run; `open` settles
// once it has connected.
struct MySQLDriver::ReaderSlot
{
    std::shared_ptr<MySQLDriver> driver;
    std::optional<QFuture<void>> open;

    void forget(const std::shared_ptr<MySQLDriver> &which)
    {
        if (driver != which)
            return;
        driver.reset();
        open.reset();
    }
};

// A failure of the connection itself rather than of the statement.
bool lostConnection(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MySQLClientError &clientError) {
        return clientError.kind() == MySQLClientError::Kind::client;
    } catch (...) {
        return false;
    }
}

struct MySQLDriver::State : std::enable_shared_from_this<MySQLDriver::State>
{
    // Touched only by jobs of the driver's worker.
    std::unique_ptr<MySQLConnection> connection;
    // Tripped by close (and by a lost connect race): stops connection attempts in progress.
    CancellationToken abandon;
    std::atomic<bool> closing {false};
    // A read-only connection whose session could not be reset: it is not used again.
    std::atomic<bool> broken {false};
    // The connection failed as a connection (the server gone, its idle limit passed, a tunnel
    // dropped): the next run opens a new one first, as the pool of other engines does.
    std::atomic<bool> lost {false};
    MySQLConnectOptions options;

    // The execute on the worker right now. Held while a KILL is sent, so the kill can only
    // reach the statement it was meant for.
    QMutex runningLock;
    std::shared_ptr<ExecuteJob> running;

    QMutex cancelQueueLock;
    SerialQueue *cancelQueue = nullptr;

    // Touched on the main thread only: the last execute that reported the connection
    // identifier, the only statement a cancel by that identifier may stop.
    std::weak_ptr<ExecuteJob> reporting;

    // On the cancel thread: a second connection sends KILL QUERY for the driver's connection,
    // only while `target` (or, without one, any statement) is still running.
    void kill(quint32 connectionID, const std::shared_ptr<ExecuteJob> &target)
    {
        try {
            auto second = MySQLConnection::open(options, abandon);
            QMutexLocker lock(&runningLock);
            if (!running || (target && running != target))
                return;
            try {
                second->simpleQuery("KILL QUERY " + QByteArray::number(connectionID));
            } catch (const std::exception &error) {
                qCDebug(lcMySQL) << "KILL QUERY failed:" << error.what();
            }
        } catch (const std::exception &error) {
            qCDebug(lcMySQL) << "cancel connection failed:" << error.what();
        }
    }

    void requestKill(quint32 connectionID, std::shared_ptr<ExecuteJob> target)
    {
        QMutexLocker lock(&cancelQueueLock);
        if (!cancelQueue)
            return;
        // The cancel thread owns this job; close waits for it when it stops that thread.
        cancelQueue->submit([self = shared_from_this(), connectionID, target = std::move(target)] {
            self->kill(connectionID, target);
        });
    }
};

MySQLDriver::MySQLDriver(Config config) : MySQLDriver(std::move(config), Limits()) { }

MySQLDriver::MySQLDriver(Config config, Limits limits)
    : m_config(std::move(config)),
      m_limits(limits),
      m_dialect(std::make_shared<MySQLDialect>()),
      m_state(std::make_shared<State>()),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("vantorel.mysql"))),
      m_cancelQueue(std::make_unique<SerialQueue>(QStringLiteral("vantorel.mysql.cancel"))),
      m_readerSlot(std::make_shared<ReaderSlot>())
{
    m_state->cancelQueue = m_cancelQueue.get();
}

MySQLDriver::~MySQLDriver()
{
    m_state->closing = true;
    m_state->abandon.cancel();
    {
        QMutexLocker lock(&m_state->cancelQueueLock);
        m_state->cancelQueue = nullptr;
    }
    m_cancelQueue.reset();
    m_queue.reset();
}

QString MySQLDriver::typeName(int typeCode)
{
    return MySQLCellText::typeName(typeCode);
}

QCoro::Task<std::optional<QString>> MySQLDriver::connect(CancellationToken token)
{
    // A driver connects once; a second call must not tear down what the first made.
    if (m_closed || m_connected)
        throw QueryRunError::withMessage(QStringLiteral("This connection was already used."));
    std::exception_ptr failure;
    std::optional<QString> answer;
    {
        try {
            MySQLConnectOptions options;
            options.host = m_config.host;
            options.port = m_config.port;
            options.username = m_config.username;
            options.password = m_config.password;
            options.database = m_config.database;
            options.tcpConnectTimeoutSeconds = m_limits.tcpConnectTimeoutSeconds;
            if (m_config.tls) {
                options.tls = true;
                options.verifyCertificate
                    = m_config.tls->certificateVerification == TLSConfiguration::Verification::full;
                options.trustRootsFile = m_config.tls->trustRootsFile;
                // The client library checks the certificate against the host it connects to;
                // it cannot check another name (a tunnel's far end), and connecting unchecked
                // instead would defeat the verification that was asked for.
                if (options.verifyCertificate && m_config.serverHostname
                    && m_config.serverHostname->compare(m_config.host, Qt::CaseInsensitive) != 0)
                    throw UserFacingError(
                        QStringLiteral(
                            "The server certificate can't be verified against \"%1\" on this "
                            "route (for example through an SSH tunnel). Connect directly, or "
                            "use the SSL mode Require.")
                            .arg(*m_config.serverHostname));
            }
            m_state->options = options;

            auto state = m_state;
            CancellationRegistration stopOnCancel(token, [state] { state->abandon.cancel(); });
            QFuture<void> opening = m_queue->submit([state] {
                state->connection = MySQLConnection::open(state->options, state->abandon);
            });
            // Named first: temporaries inside a co_await expression are not safe with GCC 12.
            QCoro::Task<> race = raceWithTimeout(
                awaitVoid(opening), m_limits.connectTimeout, [] { return ConnectTimeoutError(); },
                m_state->abandon);
            co_await race;
            token.throwIfCancelled();
            m_connected = true;

            const bool readOnly = m_config.readOnly;
            QFuture<Handshake> handshaking = m_queue->submit([state, readOnly] {
                if (!state->connection)
                    throw QueryRunError::notConnected();
                return greet(*state->connection, readOnly);
            });
            Handshake handshake = co_await handshaking;
            token.throwIfCancelled();
            m_connectionID = handshake.connectionID;
            if (handshake.version)
                answer = QStringLiteral("MySQL ") + *handshake.version;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure)
        co_return answer;

    QCoro::Task<> closing = close();
    co_await closing;
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        throw;
    } catch (const ConnectTimeoutError &) {
        throw QueryRunError::withMessage(QStringLiteral(
            "Couldn't reach the server in time. Check the host, port, and SSL mode."));
    } catch (...) {
        throw QueryRunError::withMessage(
            describeConnectError(std::current_exception(), m_config.host, m_config.port));
    }
}

QCoro::Task<> MySQLDriver::close()
{
    if (m_closed)
        co_return;
    m_closed = true;
    m_connected = false;
    m_connectionID.reset();
    if (const std::shared_ptr<MySQLDriver> reader = std::exchange(m_readerSlot->driver, nullptr)) {
        m_readerSlot->open.reset();
        QCoro::Task<> closingReader = reader->close();
        co_await std::move(closingReader);
    }
    auto state = m_state;
    state->closing = true;
    state->abandon.cancel();
    QFuture<void> closing = m_queue->submit([state] { state->connection.reset(); });
    try {
        co_await closing;
    } catch (...) { }
    {
        QMutexLocker lock(&state->cancelQueueLock);
        state->cancelQueue = nullptr;
    }
    m_cancelQueue.reset();
    m_queue.reset();
}

QCoro::Task<QueryResult> MySQLDriver::execute(QString sql, BindValues binds,
                                              BackendIDCallback onBackendID,
                                              CancellationToken token)
{
    return run(std::move(sql), std::move(binds), std::move(onBackendID), std::move(token), false);
}

QCoro::Task<QueryResult> MySQLDriver::executeReadOnly(QString sql, BackendIDCallback onBackendID,
                                                      CancellationToken token)
{
    if (m_isReader)
        return run(std::move(sql), {}, std::move(onBackendID), std::move(token), true);
    return runOnReader(std::move(sql), std::move(onBackendID), std::move(token));
}

QCoro::Task<std::shared_ptr<MySQLDriver>> MySQLDriver::reader()
{
    const auto slot = m_readerSlot;
    if (slot->open) {
        QFuture<void> open = *slot->open;
        co_await open;
        // A copy: the task's result is moved from what co_return names.
        std::shared_ptr<MySQLDriver> current = slot->driver;
        if (!current)
            throw QueryRunError::notConnected();
        co_return current;
    }
    Config config = m_config;
    config.readOnly = true;
    const auto driver = std::make_shared<MySQLDriver>(config, m_limits);
    driver->m_isReader = true;
    const auto opened = std::make_shared<QPromise<void>>();
    opened->start();
    slot->driver = driver;
    slot->open = opened->future();
    try {
        // Closing this driver gives up the attempt too.
        QCoro::Task<std::optional<QString>> connecting = driver->connect(m_state->abandon);
        co_await std::move(connecting);
    } catch (...) {
        // The next read tries again; the ones waiting now fail alike.
        slot->forget(driver);
        opened->setException(std::current_exception());
        opened->finish();
        throw;
    }
    opened->finish();
    co_return driver;
}

QCoro::Task<QueryResult> MySQLDriver::runOnReader(QString sql, BackendIDCallback onBackendID,
                                                  CancellationToken token)
{
    if (!m_connected)
        throw QueryRunError::notConnected();
    const auto slot = m_readerSlot;
    QCoro::Task<std::shared_ptr<MySQLDriver>> opening = reader();
    const std::shared_ptr<MySQLDriver> driver = co_await std::move(opening);
    token.throwIfCancelled();
    std::exception_ptr failure;
    QueryResult result;
    try {
        QCoro::Task<QueryResult> running
            = driver->run(std::move(sql), {}, std::move(onBackendID), token, true);
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // A connection that lost its session state or its server gives way to a new one.
    if (driver->m_state->broken) {
        slot->forget(driver);
        QCoro::Task<> closing = driver->close();
        co_await std::move(closing);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// The statement that met the lost connection has failed, so nothing runs unawares outside a
// transaction the server rolled back. A reopen that fails leaves the flag for the next run.
QCoro::Task<> MySQLDriver::reopenLostConnection()
{
    auto state = m_state;
    const bool readOnly = m_config.readOnly;
    QFuture<std::optional<Handshake>> reopening
        = m_queue->submit([state, readOnly]() -> std::optional<Handshake> {
              if (!state->lost || state->closing)
                  return std::nullopt;
              state->connection.reset();
              state->connection = MySQLConnection::open(state->options, state->abandon);
              Handshake handshake = greet(*state->connection, readOnly);
              state->lost = false;
              return handshake;
          });
    std::optional<Handshake> handshake;
    try {
        handshake = co_await reopening;
    } catch (...) {
        throw QueryRunError::withMessage(
            describeConnectError(std::current_exception(), m_config.host, m_config.port));
    }
    if (handshake)
        m_connectionID = handshake->connectionID;
}

QCoro::Task<QueryResult> MySQLDriver::run(QString sql, BindValues binds,
                                          BackendIDCallback onBackendID, CancellationToken token,
                                          bool readOnly)
{
    if (!m_connected)
        throw QueryRunError::notConnected();
    auto state = m_state;
    if (state->lost && !m_isReader) {
        QCoro::Task<> reopening = reopenLostConnection();
        co_await std::move(reopening);
    }
    auto job = std::make_shared<ExecuteJob>();
    if (onBackendID) {
        state->reporting = job;
        onBackendID(qint32(m_connectionID.value_or(0)));
    }
    token.throwIfCancelled();

    QFuture<QueryResult> outcome = job->promise.future();
    const RowCollectorLimits limits = m_limits.rows;
    const std::optional<quint32> connectionID = m_connectionID;

    std::weak_ptr<ExecuteJob> weakJob = job;
    CancellationRegistration stopOnCancel(token, [state, weakJob, connectionID] {
        auto job = weakJob.lock();
        if (!job)
            return;
        int expected = ExecuteJob::queued;
        if (job->phase.compare_exchange_strong(expected, ExecuteJob::cancelled)) {
            job->fail(std::make_exception_ptr(CancelledError()));
            return;
        }
        if (expected == ExecuteJob::running && connectionID)
            state->requestKill(*connectionID, job);
    });

    m_queue->submit([state, job = std::move(job), sql, binds, limits, readOnly]() {
        int expected = ExecuteJob::queued;
        if (!job->phase.compare_exchange_strong(expected, ExecuteJob::running))
            return;
        {
            QMutexLocker lock(&state->runningLock);
            state->running = job;
        }
        try {
            if (state->closing || !state->connection)
                throw QueryRunError::notConnected();
            qCDebug(lcMySQL).noquote() << "execute:" << sql;
            QElapsedTimer timer;
            timer.start();
            RowCollector collector(limits);
            std::vector<CellBytes> cells;
            const auto sink = [&](const QList<MySQLColumn> &definitions, const MySQLRowCells &row) {
                // Past the cap the rest is still read from the server, and dropped.
                if (collector.truncated())
                    return;
                const int n = qMin(row.size(), int(definitions.size()));
                cells.resize(size_t(n));
                for (int i = 0; i < n; ++i)
                    cells[size_t(i)] = row.isPresent(i) ? CellBytes(row.cell(i)) : CellBytes();
                collector.append(std::span<const CellBytes>(cells.data(), cells.size()));
            };
            const auto statement = [&] {
                return state->connection->executePrepared(sql.toUtf8(), binds, sink);
            };
            const MySQLConnection::Outcome result = readOnly
                ? inReadOnlyTransaction(*state->connection, statement, state->broken)
                : statement();
            QueryResult queryResult;
            // The columns come from the result's description, so a result without rows
            // still names them.
            for (const MySQLColumn &column : result.columns)
                queryResult.columns.append({column.name, MySQLCellText::typeName(column.type),
                                            MySQLCellText::catalogueTypeName(column.type)});
            queryResult.truncated = collector.truncated();
            queryResult.rows = collector.finish();
            if (!result.hasResultSet && result.affectedRows)
                queryResult.rowsAffected = qint64(*result.affectedRows);
            queryResult.durationMS = timer.elapsed();
            queryResult.sql = sql;
            queryResult.fullRowCount = queryResult.rows.count();
            {
                QMutexLocker lock(&state->runningLock);
                state->running.reset();
            }
            job->phase = ExecuteJob::done;
            job->succeed(std::move(queryResult));
        } catch (...) {
            {
                QMutexLocker lock(&state->runningLock);
                state->running.reset();
            }
            if (lostConnection(std::current_exception())) {
                state->lost = true;
                if (readOnly)
                    state->broken = true;
            }
            job->phase = ExecuteJob::done;
            job->fail(std::current_exception());
        }
    });

    std::exception_ptr failure;
    QueryResult result;
    try {
        result = co_await outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    // The owner gave up on this statement: whatever the server made of the kill, it ends here.
    if (token.isCancelled())
        throw CancelledError();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<> MySQLDriver::cancel(qint32 backendID)
{
    if (const std::shared_ptr<MySQLDriver> reader = m_readerSlot->driver;
        reader && reader->m_connectionID && backendID == qint32(*reader->m_connectionID)) {
        QCoro::Task<> cancelling = reader->cancel(backendID);
        co_await std::move(cancelling);
        co_return;
    }
    if (!m_connectionID || !m_cancelQueue)
        co_return;
    auto state = m_state;
    const quint32 id = *m_connectionID;
    // Only the statement that reported the identifier is stopped: a cancel arriving late
    // must never reach the statement after it (a catalogue query, say).
    auto target = state->reporting.lock();
    if (!target || backendID != qint32(id))
        co_return;
    int expected = ExecuteJob::queued;
    if (target->phase.compare_exchange_strong(expected, ExecuteJob::cancelled)) {
        target->fail(std::make_exception_ptr(CancelledError()));
        co_return;
    }
    if (expected != ExecuteJob::running)
        co_return;
    QFuture<void> killing = m_cancelQueue->submit([state, id, target] { state->kill(id, target); });
    try {
        co_await killing;
    } catch (...) { }
}

QString MySQLDriver::describeConnectError(const std::exception_ptr &error, const QString &host,
                                          int port)
{
    QString diagnostic;
    QString userFacing;
    try {
        std::rethrow_exception(error);
    } catch (const MySQLClientError &clientError) {
        if (clientError.kind() == MySQLClientError::Kind::server) {
            if (clientError.sqlState().isEmpty())
                return clientError.text();
            return clientError.text() + QStringLiteral(" (SQLSTATE ") + clientError.sqlState()
                + QLatin1Char(')');
        }
        const QString fixed = clientError.clientMessage();
        if (!fixed.isEmpty())
            return fixed;
        diagnostic = clientError.diagnosticText();
        userFacing = clientError.message();
    } catch (const UserFacingError &other) {
        diagnostic = exceptionTypeName(typeid(other)) + QStringLiteral(": ") + other.message();
        userFacing = other.message();
    } catch (const std::exception &other) {
        diagnostic = exceptionTypeName(typeid(other)) + QStringLiteral(": ")
            + QString::fromUtf8(other.what());
    } catch (...) {
        diagnostic = QStringLiteral("unknown error");
    }
    const QString t = diagnostic.toLower();
    const QString where = host + QLatin1Char(':') + QString::number(port);
    if (t.contains(QLatin1String("connection refused")))
        return QStringLiteral("Connection refused by ") + where
            + QStringLiteral(". Is MySQL running and reachable there?");
    if (t.contains(QLatin1String("timed out")) || t.contains(QLatin1String("connecttimeout"))
        || t.contains(QLatin1String("timeout")))
        return QStringLiteral("Connection to ") + where
            + QStringLiteral(" timed out. Check the host/port, firewall, and SSL mode.");
    if (t.contains(QLatin1String("no such host"))
        || t.contains(QLatin1String("nodename nor servname")))
        return QStringLiteral("Host ") + host + QStringLiteral(" could not be resolved.");
    if (!userFacing.isEmpty() && !userFacing.contains(QStringLiteral("couldn\u2019t be completed")))
        return userFacing;
    return diagnostic;
}

} // namespace vantorel
