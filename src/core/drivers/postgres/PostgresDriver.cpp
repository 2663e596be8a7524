#include "PostgresDriver.h"

#include "PgCellText.h"
#include "PgError.h"
#include "PgRowPipeline.h"
#include "core/database/DriverTransaction.h"
#include "core/database/PostgresDialect.h"
#include "core/database/QueryRunError.h"
#include "core/drivers/ConnectTimeoutError.h"
#include "core/platform/Logging.h"
#include "core/platform/RaceWithTimeout.h"
#include "core/platform/Utf8Text.h"

#include <QElapsedTimer>
#include <algorithm>
#include <libpq-fe.h>
#include <typeinfo>

namespace vantorel {

namespace {

// Around the work of a statement that reported its backend: a stop by its token goes out
// through the same request as a cancel by that id, and once the work has ended neither
// sends anything to a connection that may run another statement by then.
struct StatementCancelScope
{
    StatementCancelScope(PgConnection &connection, std::shared_ptr<PgCancelRequest> request)
        : connection(connection), request(std::move(request))
    {
        connection.setStatementCancel(this->request);
    }
    ~StatementCancelScope()
    {
        connection.setStatementCancel(nullptr);
        if (request)
            request->retire();
    }
    StatementCancelScope(const StatementCancelScope &) = delete;
    StatementCancelScope &operator=(const StatementCancelScope &) = delete;

    PgConnection &connection;
    std::shared_ptr<PgCancelRequest> request;
};

struct Collected
{
    QList<QueryColumn> columns;
    RowStore rows;
    bool truncated = false;
    std::optional<qint64> rowsAffected;
    qint64 durationMS = 0;
};

QList<QueryColumn> columnsOf(const PGresult *result)
{
    QList<QueryColumn> columns;
    const int width = PQnfields(result);
    columns.reserve(width);
    for (int c = 0; c < width; ++c) {
        const quint32 oid = PQftype(result, c);
        columns.append(QueryColumn {textFromUtf8(PQfname(result, c)), pgcell::typeName(oid),
                                    pgcell::catalogueTypeName(oid)});
    }
    return columns;
}

// On a worker: runs the statement in single-row mode and turns every value into its cell
// text as it arrives; a second thread stores the rows in the collector, which spills past its
// thresholds. Reading stops at the first row past the cap.
Collected collectRows(PgConnection &connection, const std::shared_ptr<PgPool::Shared> &shared,
                      const QString &sql, const QList<PgParameter> &parameters,
                      const PgConnection::StopCheck &stop, const RowCollectorLimits &limits,
                      QElapsedTimer timer)
{
    Collected collected;
    RowCollector collector(limits);
    std::unique_ptr<PgRowPipeline> pipeline;
    std::vector<quint32> types;
    pgcell::UserTypes userTypes;
    QByteArray text;
    std::vector<qsizetype> ends;
    qint64 count = 0;

    auto onRow = [&](const PGresult *row) {
        const int width = PQnfields(row);
        if (!pipeline) {
            collected.columns = columnsOf(row);
            QList<quint32> userOids;
            for (int c = 0; c < width; ++c) {
                const quint32 oid = PQftype(row, c);
                types.push_back(oid);
                if (oid >= pgcell::FirstUserTypeOid && !userOids.contains(oid))
                    userOids.append(oid);
            }
            if (!userOids.isEmpty())
                userTypes = PgPool::userTypes(shared, userOids, stop);
            ends.resize(size_t(width));
            pipeline = std::make_unique<PgRowPipeline>(collector, width);
        }
        text.resize(0);
        for (int c = 0; c < width; ++c) {
            if (PQgetisnull(row, 0, c)) {
                ends[size_t(c)] = -1;
                continue;
            }
            pgcell::appendText(text, types[size_t(c)],
                               QByteArrayView(PQgetvalue(row, 0, c), PQgetlength(row, 0, c)),
                               userTypes);
            ends[size_t(c)] = text.size();
        }
        pipeline->push(text, ends.data());
        // The row past the cap goes to the collector too, which drops it and marks the
        // result truncated; nothing after it is read.
        return ++count <= limits.rowCap;
    };

    // A result without rows still names its columns, in its closing description.
    auto onResultEnd = [&](const PGresult *end) {
        if (!pipeline)
            collected.columns = columnsOf(end);
    };
    const auto end = connection.stream(sql, parameters, stop, onRow, onResultEnd);
    if (pipeline)
        pipeline->finish();
    collected.truncated = collector.truncated();
    collected.rows = collector.finish();
    if (!pipeline)
        collected.rowsAffected = end.rowsAffected;
    collected.durationMS = timer.elapsed();
    return collected;
}

QString lowerDiagnostic(const std::exception &error)
{
    if (const auto *pg = dynamic_cast<const PgError *>(&error))
        return pg->diagnostic();
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(error).name()),
                                        QString::fromUtf8(error.what()));
}

QueryResult resultOf(const Collected &collected, const QString &sql)
{
    QueryResult result;
    result.columns = collected.columns;
    result.rows = collected.rows;
    result.rowsAffected = collected.rowsAffected;
    result.durationMS = collected.durationMS;
    result.sql = sql;
    result.truncated = collected.truncated;
    result.fullRowCount = result.rows.count();
    return result;
}

// A transaction on one leased connection of its own, so the session's other statements run
// beside it on other connections and never inside it. The lease goes back to the pool when
// the transaction ends; dropped unended, the connection is closed and the server rolls back.
class PgTransaction : public DriverTransaction
{
public:
    PgTransaction(std::shared_ptr<PgPool> pool, std::shared_ptr<PgPool::Lease> lease,
                  RowCollectorLimits limits)
        : m_pool(std::move(pool)), m_lease(std::move(lease)), m_limits(limits)
    { }

    QCoro::Task<QueryResult> runStatement(QString sql, BindValues binds) override
    {
        auto lease = m_lease;
        if (!lease)
            throw QueryRunError::withMessage(QStringLiteral("The transaction has ended."));
        auto pool = m_pool;
        auto shared = pool->shared();
        QList<PgParameter> parameters;
        parameters.reserve(binds.size());
        for (const auto &bind : binds)
            parameters.append(PgParameter::optionalText(bind));
        const RowCollectorLimits limits = m_limits;
        QElapsedTimer timer;
        timer.start();
        auto work = [shared, sql, parameters, limits,
                     timer](PgConnection &connection, const PgConnection::StopCheck &stop) {
            qCDebug(lcQuery) << sql;
            return collectRows(connection, shared, sql, parameters, stop, limits, timer);
        };
        QFuture<Collected> future = pool->onLease(lease, std::move(work));
        const Collected collected = co_await future;
        co_return resultOf(collected, sql);
    }

    QCoro::Task<> commit() override
    {
        const auto lease = std::exchange(m_lease, nullptr);
        if (!lease)
            throw QueryRunError::withMessage(QStringLiteral("The transaction has ended."));
        auto pool = m_pool;
        QFuture<void> future = pool->onLease(lease, &PgTransaction::commitOn);
        co_await future;
    }

    QCoro::Task<> rollback() override
    {
        const auto lease = std::exchange(m_lease, nullptr);
        if (!lease)
            co_return;
        auto pool = m_pool;
        QFuture<void> future = pool->onLease(lease, &PgTransaction::rollbackOn);
        try {
            co_await future;
        } catch (...) {
            // A broken connection is not reused; the server rolls back on its own.
        }
    }

    static void begin(PgConnection &connection, const PgConnection::StopCheck &stop)
    {
        qCDebug(lcQuery) << "BEGIN";
        connection.query(QString::fromLatin1("BEGIN"), {}, stop);
    }

private:
    static void commitOn(PgConnection &connection, const PgConnection::StopCheck &stop)
    {
        qCDebug(lcQuery) << "COMMIT";
        connection.query(QString::fromLatin1("COMMIT"), {}, stop);
    }
    static void rollbackOn(PgConnection &connection, const PgConnection::StopCheck &)
    {
        qCDebug(lcQuery) << "ROLLBACK";
        const PgConnection::StopCheck never = [] {
        };
        connection.query(QString::fromLatin1("ROLLBACK"), {}, never);
    }

    std::shared_ptr<PgPool> m_pool;
    std::shared_ptr<PgPool::Lease> m_lease;
    RowCollectorLimits m_limits;
};

// After a read that nobody reviewed, the pooled connection goes back as if new: the rollback
// ends only the transaction, while session advisory locks, LISTEN, prepared statements,
// temporary tables and session settings outlive it. Outside any transaction, never stopped.
void discardSession(PgConnection &connection)
{
    const PgConnection::StopCheck never = [] {
    };
    connection.query(QString::fromLatin1("DISCARD ALL"), {}, never);
}

} // namespace

PostgresDriver::PostgresDriver(PgConfiguration configuration,
                               std::chrono::milliseconds connectTimeout, RowCollectorLimits limits)
    : m_configuration(std::move(configuration)),
      m_dialect(std::make_shared<PostgresDialect>()),
      m_connectTimeout(connectTimeout),
      m_limits(limits)
{ }

PostgresDriver::~PostgresDriver() = default;

void PostgresDriver::keepWhileInTransaction(const std::shared_ptr<PgPool> &pool,
                                            const std::shared_ptr<PgPool::Lease> &lease)
{
    // A close meanwhile dropped the pool; the lease ends with its work.
    if (m_client != pool)
        return;
    if (lease->insideTransaction())
        m_pinned = lease;
    else if (m_pinned == lease)
        m_pinned.reset();
}

void PostgresDriver::closeNow()
{
    // The transaction's connection is closed, not pooled, so the server rolls it back.
    m_pinned.reset();
    if (m_client)
        m_client->close();
    m_client.reset();
}

QCoro::Task<std::optional<QString>> PostgresDriver::connect(CancellationToken token)
{
    // Fields are read again after the wait; keep the driver alive until then.
    const auto self = weak_from_this().lock();
    auto pool = std::make_shared<PgPool>(m_configuration);
    m_pinned.reset();
    m_client = pool;
    // The race's loser is stopped through this token; the caller's cancel stops it too.
    CancellationToken attempt;
    CancellationRegistration forward(token, [attempt] { attempt.cancel(); });
    auto versionQuery = [](std::shared_ptr<PgPool> pool,
                           CancellationToken stop) -> QCoro::Task<std::optional<QString>> {
        const PgRows rows = co_await pool->query(QString::fromLatin1("SELECT version()"),
                                                 QList<PgParameter>(), stop);
        if (rows.rowCount() == 0)
            co_return std::nullopt;
        co_return rows.optionalText(0, 0);
    };
    std::exception_ptr failure;
    auto makeTimeout = [] {
        return ConnectTimeoutError();
    };
    try {
        auto race
            = raceWithTimeout(versionQuery(pool, attempt), m_connectTimeout, makeTimeout, attempt);
        co_return co_await race;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the pool this connect made is closed; a close meanwhile has already dropped it.
    if (m_client == pool)
        closeNow();
    else
        pool->close();
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        throw CancelledError();
    } catch (const ConnectTimeoutError &) {
        throw QueryRunError::withMessage(QString::fromLatin1(
            "Couldn't reach the server in time. Check the host, port, and SSL mode."));
    } catch (...) {
        const QString host
            = m_configuration.host.isEmpty() ? QString::fromLatin1("host") : m_configuration.host;
        throw QueryRunError::withMessage(
            describeConnectError(std::current_exception(), host, m_configuration.port.value_or(0)));
    }
}

QCoro::Task<> PostgresDriver::close()
{
    closeNow();
    co_return;
}

QCoro::Task<QueryResult> PostgresDriver::execute(QString sql, BindValues binds,
                                                 BackendIDCallback onBackendID,
                                                 CancellationToken token)
{
    if (!m_client)
        throw QueryRunError::notConnected();
    // Fields are touched again after the waits; keep the driver alive until then.
    const auto self = weak_from_this().lock();
    auto pool = m_client;
    auto shared = pool->shared();
    QList<PgParameter> parameters;
    parameters.reserve(binds.size());
    for (const auto &bind : binds)
        parameters.append(PgParameter::optionalText(bind));
    const RowCollectorLimits limits = m_limits;

    auto collect = [shared, sql, parameters, limits](QElapsedTimer timer,
                                                     std::shared_ptr<PgCancelRequest> cancel) {
        return [shared, sql, parameters, limits, timer, cancel](
                   PgConnection &connection, const PgConnection::StopCheck &stop) {
            const StatementCancelScope scope(connection, cancel);
            return collectRows(connection, shared, sql, parameters, stop, limits, timer);
        };
    };
    // Inside a transaction every statement goes to the transaction's connection.
    std::shared_ptr<PgPool::Lease> lease = m_pinned;
    // What cancels the backend this statement reported, which a cancel may reach while it runs.
    std::shared_ptr<PgCancelRequest> reported;
    // Futures are made before each await: GCC 12 mishandles lambda temporaries inside
    // co_await expressions.
    Collected collected;
    try {
        if (!onBackendID) {
            QElapsedTimer timer;
            timer.start();
            if (!lease)
                lease = co_await pool->borrow(token);
            QFuture<Collected> future = pool->onLease(lease, collect(timer, nullptr), token);
            collected = co_await future;
        } else {
            if (!lease)
                lease = co_await pool->borrow(token);
            qCDebug(lcQuery) << "SELECT pg_backend_pid()";
            auto askBackend = [](PgConnection &connection,
                                 const PgConnection::StopCheck &stop) -> ReportedBackend {
                // A failed transaction refuses every query until it ends, ROLLBACK included
                // when this failed; the connection knows its server process anyway.
                if (connection.insideFailedTransaction())
                    return {connection.backendID(), connection.cancelRequest()};
                const PgRows rows = connection.query(QString::fromLatin1("SELECT pg_backend_pid()"),
                                                     QList<PgParameter>(), stop);
                if (rows.rowCount() == 0)
                    return {};
                return {rows.int32(0, 0), connection.cancelRequest()};
            };
            QFuture<ReportedBackend> backendFuture
                = pool->onLease(lease, std::move(askBackend), token);
            const ReportedBackend backend = co_await backendFuture;
            if (backend.cancel) {
                reported = backend.cancel;
                m_reportedBackends.append(backend);
                onBackendID(backend.id);
            }
            qCDebug(lcQuery) << sql;
            QElapsedTimer timer;
            timer.start();
            QFuture<Collected> future = pool->onLease(lease, collect(timer, reported), token);
            collected = co_await future;
        }
    } catch (...) {
        forgetReported(reported);
        if (lease)
            keepWhileInTransaction(pool, lease);
        throw;
    }
    forgetReported(reported);
    keepWhileInTransaction(pool, lease);

    QueryResult result;
    result.columns = collected.columns;
    result.rows = collected.rows;
    result.rowsAffected = collected.rowsAffected;
    result.durationMS = collected.durationMS;
    result.sql = sql;
    result.truncated = collected.truncated;
    result.fullRowCount = result.rows.count();
    co_return result;
}

QCoro::Task<QueryResult> PostgresDriver::executeReadOnly(QString sql, BackendIDCallback onBackendID,
                                                         CancellationToken token)
{
    if (!m_client)
        throw QueryRunError::notConnected();
    // Fields are touched again after the waits; keep the driver alive until then.
    const auto self = weak_from_this().lock();
    auto pool = m_client;
    auto shared = pool->shared();
    const RowCollectorLimits limits = m_limits;
    // A connection of its own, never an open transaction's: the rollback ends only this one.
    std::shared_ptr<PgPool::Lease> lease = co_await pool->borrow(token);
    // Idle and not yet handed to a worker, so its process number can be read here.
    const qint32 backend = lease->connection().backendID();
    const std::shared_ptr<PgCancelRequest> cancelRequest = lease->connection().cancelRequest();
    m_reportedBackends.append({backend, cancelRequest});
    if (onBackendID)
        onBackendID(backend);
    // The server refuses every write inside the read-only transaction, and the extended
    // protocol refuses a second statement; whatever ran is rolled back, also after failures.
    auto work = [shared, sql, limits, cancelRequest](PgConnection &connection,
                                                     const PgConnection::StopCheck &stop) {
        const StatementCancelScope scope(connection, cancelRequest);
        const PgConnection::StopCheck never = [] {
        };
        QElapsedTimer timer;
        timer.start();
        try {
            // Inside the try, so a cancel that lands during BEGIN still rolls back.
            qCDebug(lcQuery) << "BEGIN TRANSACTION READ ONLY";
            connection.query(QString::fromLatin1("BEGIN TRANSACTION READ ONLY"), {}, stop);
            qCDebug(lcQuery) << sql;
            Collected collected = collectRows(connection, shared, sql, {}, stop, limits, timer);
            // A COMMIT or ROLLBACK of its own ended the transaction that made it read-only.
            if (!connection.insideTransaction())
                throw QueryRunError::withMessage(QString::fromLatin1(
                    "The statement ended its read-only transaction; only reads run here."));
            connection.query(QString::fromLatin1("ROLLBACK"), {}, never);
            discardSession(connection);
            return collected;
        } catch (...) {
            try {
                connection.query(QString::fromLatin1("ROLLBACK"), {}, never);
                discardSession(connection);
            } catch (...) {
                // A broken connection is not reused; the server rolls back on its own.
            }
            throw;
        }
    };
    Collected collected;
    try {
        QFuture<Collected> future = pool->onLease(std::move(lease), std::move(work), token);
        collected = co_await future;
    } catch (...) {
        forgetReported(cancelRequest);
        throw;
    }
    forgetReported(cancelRequest);

    QueryResult result;
    result.columns = collected.columns;
    result.rows = collected.rows;
    result.rowsAffected = collected.rowsAffected;
    result.durationMS = collected.durationMS;
    result.sql = sql;
    result.truncated = collected.truncated;
    result.fullRowCount = result.rows.count();
    co_return result;
}

QCoro::Task<std::shared_ptr<DriverTransaction>> PostgresDriver::beginTransaction()
{
    if (!m_client)
        throw QueryRunError::notConnected();
    auto pool = m_client;
    std::shared_ptr<PgPool::Lease> lease = co_await pool->borrow();
    QFuture<void> begun = pool->onLease(lease, &PgTransaction::begin);
    co_await begun;
    co_return std::make_shared<PgTransaction>(pool, lease, m_limits);
}

QCoro::Task<> PostgresDriver::cancel(qint32 backendID)
{
    // Only a statement that reported this backend and still runs may be stopped: a cancel
    // arriving late must not reach the next statement on the same connection.
    const auto reported = std::find_if(
        m_reportedBackends.cbegin(), m_reportedBackends.cend(),
        [backendID](const ReportedBackend &entry) { return entry.id == backendID; });
    if (reported == m_reportedBackends.cend())
        co_return;
    // libpq's own cancel request rather than pg_cancel_backend: it takes no pooled
    // connection, which the statements being stopped may all be holding.
    qCDebug(lcQuery) << "cancel request for backend" << backendID;
    QFuture<bool> sent = PgPool::sendCancel(reported->cancel);
    try {
        co_await sent;
    } catch (...) {
        // The statement may have ended already, or the server cannot be reached.
    }
}

void PostgresDriver::forgetReported(const std::shared_ptr<PgCancelRequest> &cancel)
{
    if (!cancel)
        return;
    // Its work may have ended without reaching the worker (stopped while it waited).
    cancel->retire();
    m_reportedBackends.removeIf(
        [&cancel](const ReportedBackend &entry) { return entry.cancel == cancel; });
}

QString PostgresDriver::describeConnectError(const std::exception_ptr &error, const QString &host,
                                             int port)
{
    const QString where = host + QLatin1Char(':') + QString::number(port);
    QString diagnostic;
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const PgError &pg) {
        if (pg.kind() == PgError::Kind::Server) {
            QString text = pg.message().isEmpty() ? QStringLiteral("Postgres error") : pg.message();
            if (!pg.sqlState().isEmpty())
                text += QStringLiteral(" (SQLSTATE %1)").arg(pg.sqlState());
            return text;
        }
        if (pg.kind() == PgError::Kind::Client)
            return pg.message();
        diagnostic = pg.diagnostic();
        description = pg.message();
    } catch (const UserFacingError &other) {
        diagnostic = lowerDiagnostic(other);
        description = other.message();
    } catch (const std::exception &other) {
        diagnostic = lowerDiagnostic(other);
    } catch (...) {
        diagnostic = QStringLiteral("unknown error");
    }
    const QString t = diagnostic.toLower();
    if (t.contains(QLatin1String("connection refused")))
        return QStringLiteral("Connection refused by %1. Is Postgres running and reachable there?")
            .arg(where);
    if (t.contains(QLatin1String("timed out")) || t.contains(QLatin1String("connecttimeout"))
        || t.contains(QLatin1String("timeout")))
        return QStringLiteral("Connection to %1 timed out. Check the host/port, firewall, and SSL "
                              "mode.")
            .arg(where);
    if (t.contains(QLatin1String("no such host"))
        || t.contains(QLatin1String("nodename nor servname")))
        return QStringLiteral("Host %1 could not be resolved.").arg(host);
    if (t.contains(QLatin1String("connectionpoolerror"))
        || t.contains(QLatin1String("requestcancelled"))
        || t.contains(QLatin1String("poolshutdown")))
        return QStringLiteral("Could not establish a connection to %1.").arg(where);
    if (!description.isEmpty() && !description.contains(QString::fromUtf8("couldn’t be completed")))
        return description;
    return diagnostic;
}

QString PostgresDriver::typeName(quint32 oid)
{
    return pgcell::typeName(oid);
}

std::optional<QString> PostgresDriver::cellText(quint32 oid, const std::optional<QByteArray> &value)
{
    if (!value)
        return std::nullopt;
    return textFromUtf8(pgcell::text(oid, *value));
}

} // namespace vantorel
