#pragma once

#include "core/database/ConnectionParameters.h"
#include "core/database/DatabaseTunnel.h"
#include "core/drivers/mysql/MySQLDriver.h"
#include "core/drivers/postgres/PgConfiguration.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/drivers/sqlserver/SQLServerDriver.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <optional>

namespace vantorel {

class Connection;

// Turns a saved connection, the secrets its caller read and the SSH set-up into parameters a
// driver can connect with, starting the SSH tunnel first when one is configured. The one
// place where stored connection fields become TLS settings and read-only settings.
class ConnectionOpener
{
public:
    struct Prepared
    {
        ConnectionParameters parameters;
        // Started; the caller owns it from here on.
        DatabaseTunnelPtr tunnel;
    };

    // Starts the tunnel (when SSH is on and the engine is a network one) and builds the
    // parameters for its local end. Throws without leaving anything running; a token tripped
    // before or while the tunnel starts ends it with CancelledError.
    static QCoro::Task<Prepared> prepare(const Connection &connection,
                                         std::optional<QString> password,
                                         std::optional<QString> sshSecret,
                                         CancellationToken token = {});
    // Parameters for the connection's own host and port; no tunnel.
    static ConnectionParameters build(const Connection &connection,
                                      const std::optional<QString> &password);

    // The per-engine builders; host and port replace the connection's own (a tunnel's end).
    static PgConfiguration postgresConfiguration(const Connection &connection,
                                                 const std::optional<QString> &password,
                                                 const std::optional<QString> &host = std::nullopt,
                                                 std::optional<int> port = std::nullopt,
                                                 bool tunnelled = false);
    static MySQLDriver::Config mysqlConfig(const Connection &connection,
                                           const std::optional<QString> &password,
                                           const std::optional<QString> &host = std::nullopt,
                                           std::optional<int> port = std::nullopt);

    static SQLServerDriver::Config
    sqlServerConfig(const Connection &connection, const std::optional<QString> &password,
                    const std::optional<QString> &host = std::nullopt,
                    std::optional<int> port = std::nullopt);
    static SQLiteDriver::Config sqliteConfig(const Connection &connection,
                                             const std::optional<QString> &password);

    // The text of the connection's SSH private key (key mode), read from its bookmark.
    static std::optional<QString> readSSHPrivateKey(const Connection &connection);
    // The file a bookmark points at, when it still exists.
    static std::optional<QString> resolveBookmark(const std::optional<QByteArray> &bookmark);
};

// The engine's driver for parameters made by hand (tests, tools).
ConnectionParameters postgresParameters(PgConfiguration configuration);
ConnectionParameters mysqlParameters(MySQLDriver::Config config);
ConnectionParameters sqliteParameters(SQLiteDriver::Config config);

} // namespace vantorel
