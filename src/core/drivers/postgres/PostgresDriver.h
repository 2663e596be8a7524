#pragma once

#include "PgConfiguration.h"
#include "PgPool.h"
#include "core/database/DatabaseDriver.h"
#include "core/database/RowCollector.h"

#include <QByteArray>
#include <QList>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace vantorel {

// The driver of PostgreSQL sessions. It holds no connection of its own but a PgPool, so the
// statements of a session, the catalogue's queries and a cancel run side by side on
// different server connections; only a transaction keeps its connection until it ends.
// Lives on the main thread.
class PostgresDriver : public DatabaseDriver, public std::enable_shared_from_this<PostgresDriver>
{
public:
    explicit PostgresDriver(PgConfiguration configuration,
                            std::chrono::milliseconds connectTimeout = std::chrono::seconds(15),
                            RowCollectorLimits limits = {});
    ~PostgresDriver() override;

    DatabaseEngine engine() const override { return DatabaseEngine::postgres; }
    SQLDialectPtr dialect() const override { return m_dialect; }
    const PgConfiguration &configuration() const { return m_configuration; }
    // The pool, from the start of a connect until close or a failed connect; the schema
    // catalogue queries through it.
    std::shared_ptr<PgPool> client() const { return m_client; }

    QCoro::Task<std::optional<QString>> connect(CancellationToken token) override;
    QCoro::Task<> close() override;
    QCoro::Task<QueryResult> execute(QString sql, BindValues binds, BackendIDCallback onBackendID,
                                     CancellationToken token) override;
    QCoro::Task<QueryResult> executeReadOnly(QString sql, BackendIDCallback onBackendID,
                                             CancellationToken token) override;
    QCoro::Task<> cancel(qint32 backendID) override;
    // On a leased connection of its own: the session's other statements run beside it.
    QCoro::Task<std::shared_ptr<DriverTransaction>> beginTransaction() override;
    bool transactionHoldsConnection() const override { return false; }
    using DatabaseDriver::connect;
    using DatabaseDriver::execute;

    // The message shown for a failed connect to host:port.
    static QString describeConnectError(const std::exception_ptr &error, const QString &host,
                                        int port);
    // The column type name shown for a data type identifier.
    static QString typeName(quint32 oid);
    // The text of one value in binary format; absent for NULL.
    static std::optional<QString> cellText(quint32 oid, const std::optional<QByteArray> &value);

private:
    void closeNow();
    // Keeps the lease as the pinned one while its connection is inside a transaction.
    void keepWhileInTransaction(const std::shared_ptr<PgPool> &pool,
                                const std::shared_ptr<PgPool::Lease> &lease);

    PgConfiguration m_configuration;
    SQLDialectPtr m_dialect;
    std::chrono::milliseconds m_connectTimeout;
    RowCollectorLimits m_limits;
    std::shared_ptr<PgPool> m_client;
    // The connection of the open transaction, if any: the following statements run there
    // until the transaction ends.
    std::shared_ptr<PgPool::Lease> m_pinned;
    // The statements running now that reported their backend, with what cancels each.
    struct ReportedBackend
    {
        qint32 id = 0;
        std::shared_ptr<PgCancelRequest> cancel;
    };
    void forgetReported(const std::shared_ptr<PgCancelRequest> &cancel);
    QList<ReportedBackend> m_reportedBackends;
};

} // namespace vantorel
