#pragma once

#include "SQLServerConnection.h"
#include "core/database/ConnectionParameters.h"
#include "core/database/DatabaseDriver.h"
#include "core/store/ConnectionEnums.h"

#include <memory>

namespace vantorel {

class SerialQueue;

// The driver of a SQL Server session: one connection for every statement of the session, and
// a short-lived second login that stops a running statement with KILL.
class SQLServerDriver : public DatabaseDriver
{
public:
    struct Config
    {
        QString host;
        int port = 1433;
        QString username;
        QString password;
        QString database;
        bool readOnly = false;
        SSLMode sslMode = SSLMode::require;
    };

    explicit SQLServerDriver(Config config,
                             SQLServerLibraryPtr library = SQLServerLibrary::freeTDS(),
                             RowCollectorLimits limits = RowCollectorLimits());
    ~SQLServerDriver() override;

    DatabaseEngine engine() const override { return DatabaseEngine::sqlserver; }
    SQLDialectPtr dialect() const override { return m_dialect; }
    QCoro::Task<std::optional<QString>> connect(CancellationToken token) override;
    QCoro::Task<> close() override;
    QCoro::Task<QueryResult> execute(QString sql, BindValues binds, BackendIDCallback onBackendID,
                                     CancellationToken token) override;
    // In a transaction that is rolled back whatever the batch did; text that would end that
    // transaction itself is refused before it gets here.
    QCoro::Task<QueryResult> executeReadOnly(QString sql, BackendIDCallback onBackendID,
                                             CancellationToken token) override;
    QCoro::Task<> cancel(qint32 backendID) override;
    using DatabaseDriver::connect;
    using DatabaseDriver::execute;

    const Config &config() const { return m_config; }
    bool isOpen() const { return m_isOpen; }
    SQLServerConnection &connection() { return *m_connection; }

    // Parameters whose makeDriver gives a new, unconnected driver for config.
    static ConnectionParameters parameters(Config config);
    // What a login of this configuration sends, for the session and for a cancel alike.
    static SQLServerConnection::Params connectionParams(const Config &config);
    // Cancels log in from here, so a KILL never waits behind the statement it stops.
    static SerialQueue &cancelQueue();

private:
    QCoro::Task<QueryResult> run(QString sql, BindValues binds, BackendIDCallback onBackendID,
                                 CancellationToken token, bool rolledBack);

    Config m_config;
    SQLServerLibraryPtr m_library;
    SQLDialectPtr m_dialect;
    std::shared_ptr<SQLServerConnection> m_connection;
    bool m_isOpen = false;
};

} // namespace vantorel
