#pragma once

#include "SQLServerConnection.h"
#include "core/database/ConnectionParameters.h"
#include "core/database/DatabaseDriver.h"
#include "core/store/ConnectionEnums.h"

#include <QFuture>
#include <memory>
#include <optional>

namespace vantorel {

class SerialQueue;

// The driver of a SQL Server session: one connection for every statement of the session, and
// a short-lived second login that stops a running statement with KILL. KILL ends the whole
// server session, so the statement it stopped reports "Query cancelled." with a word that any
// open transaction was rolled back, and the next statement logs in again first.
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
    // The connection of the last login; a cancel may have ended its server session.
    SQLServerConnection &connection() { return *m_connection; }

    // Parameters whose makeDriver gives a new, unconnected driver for config.
    static ConnectionParameters parameters(Config config);
    // What a login of this configuration sends, for the session and for a cancel alike.
    static SQLServerConnection::Params connectionParams(const Config &config);
    // Cancels log in from here, so a KILL never waits behind the statement it stops.
    static SerialQueue &cancelQueue();

private:
    // Outlives a driver dropped while one of its operations is suspended.
    struct Lost
    {
        // The connection whose server session a KILL ended, until a new login replaces it.
        std::shared_ptr<SQLServerConnection> killed;
        // Settled once the login after a KILL is done; absent when none is under way.
        std::optional<QFuture<void>> reopening;
    };

    QCoro::Task<QueryResult> run(QString sql, BindValues binds, BackendIDCallback onBackendID,
                                 CancellationToken token, bool rolledBack);
    // Logs in again when a KILL ended the connection's server session; the statements that
    // wait meanwhile share one login, and fail alike when it fails.
    QCoro::Task<> reopenAfterKill();

    Config m_config;
    SQLServerLibraryPtr m_library;
    RowCollectorLimits m_limits;
    SQLDialectPtr m_dialect;
    std::shared_ptr<SQLServerConnection> m_connection;
    std::shared_ptr<Lost> m_lost = std::make_shared<Lost>();
    bool m_isOpen = false;
};

} // namespace vantorel
