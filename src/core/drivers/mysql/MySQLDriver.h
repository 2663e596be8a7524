#pragma once

#include "core/database/DatabaseDriver.h"
#include "core/database/RowCollector.h"

#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace vantorel {

class SerialQueue;

// The driver of MySQL connections over the MariaDB client library: one connection of its
// own, worked on one worker thread; cancel opens a second connection on a thread of its own.
class MySQLDriver : public DatabaseDriver
{
public:
    struct TLSConfiguration
    {
        enum class Verification { none, full };
        // none: no certificate check at all; full: chain against the trust roots and the
        // certificate must match the server's host name.
        Verification certificateVerification = Verification::none;
        // PEM file of trusted certificates; empty means the system's trust roots.
        QString trustRootsFile;

        bool operator==(const TLSConfiguration &) const = default;
    };

    struct Config
    {
        QString host;
        int port = 3306;
        QString username;
        std::optional<QString> password;
        QString database;
        // Present: TLS during the handshake (a server without TLS is refused); absent: none.
        std::optional<TLSConfiguration> tls;
        // The name the certificate must match; absent: no host-name check is asked for.
        std::optional<QString> serverHostname;
        // Made read-only right after connecting.
        bool readOnly = false;

        bool operator==(const Config &) const = default;
    };

    struct Limits
    {
        // The whole connect (TCP, handshake, login) is raced against this.
        std::chrono::milliseconds connectTimeout {15000};
        // Limit of the TCP connection attempt alone.
        int tcpConnectTimeoutSeconds = 10;
        RowCollectorLimits rows;
    };

    explicit MySQLDriver(Config config);
    MySQLDriver(Config config, Limits limits);
    ~MySQLDriver() override;
    MySQLDriver(const MySQLDriver &) = delete;
    MySQLDriver &operator=(const MySQLDriver &) = delete;

    DatabaseEngine engine() const override { return DatabaseEngine::mysql; }
    SQLDialectPtr dialect() const override { return m_dialect; }
    const Config &config() const { return m_config; }
    // The server's identifier of the connection; absent before connect, after close, or when
    // the server did not give it.
    std::optional<quint32> connectionID() const { return m_connectionID; }

    // Answers "MySQL " + the server version, or nothing when the server gives none.
    QCoro::Task<std::optional<QString>> connect(CancellationToken token) override;
    QCoro::Task<> close() override;
    // Tripping token stops this statement only: one still queued never runs, one running is
    // stopped on the server; either way the execute throws CancelledError.
    QCoro::Task<QueryResult> execute(QString sql, BindValues binds, BackendIDCallback onBackendID,
                                     CancellationToken token) override;
    // The statement on a connection of its own (opened on the first such run), in a read-only
    // transaction with the session's later transactions read-only too (so the commit that DDL
    // makes leaves nothing writable), then rolled back and the connection reset: no variable,
    // named lock, setting or lock it takes outlives the run, and the user's session never sees
    // it. A token tripped meanwhile stops it on the server.
    QCoro::Task<QueryResult> executeReadOnly(QString sql, BackendIDCallback onBackendID,
                                             CancellationToken token) override;
    // Stops the statement that reported backendID (the connection identifier, the read-only
    // connection's too), if it is still queued or running; any other statement is left alone.
    QCoro::Task<> cancel(qint32 backendID) override;

    using DatabaseDriver::connect;
    using DatabaseDriver::execute;

    // The message shown for a failed connect.
    static QString describeConnectError(const std::exception_ptr &error, const QString &host,
                                        int port);
    // The column type name for a MySQL type code.
    static QString typeName(int typeCode);

    struct State;
    struct ReaderSlot;

private:
    QCoro::Task<QueryResult> runOnReader(QString sql, BackendIDCallback onBackendID,
                                         CancellationToken token);
    QCoro::Task<std::shared_ptr<MySQLDriver>> reader();

    QCoro::Task<QueryResult> run(QString sql, BindValues binds, BackendIDCallback onBackendID,
                                 CancellationToken token, bool readOnly);
    QCoro::Task<> reopenLostConnection();

    Config m_config;
    Limits m_limits;
    SQLDialectPtr m_dialect;
    std::shared_ptr<State> m_state;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<SerialQueue> m_cancelQueue;
    bool m_connected = false;
    bool m_closed = false;
    std::optional<quint32> m_connectionID;
    // This driver is another's read-only connection.
    bool m_isReader = false;
    std::shared_ptr<ReaderSlot> m_readerSlot;
};

} // namespace vantorel
