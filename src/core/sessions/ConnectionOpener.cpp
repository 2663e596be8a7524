/*
 * Turns a saved connection into driver parameters and, when SSH is enabled, a running tunnel to go
 * with them. prepare ties the steps together: without SSH it calls build directly, otherwise it
 * starts a tunnel first and then builds the parameters around the tunnel's local port. The config
 * functions copy the saved settings into the form a driver expects, and their host and port
 * overrides carry the tunnel's local end. Once a tunnel has been started, a failure stops it
 * before the error goes on to the caller.
 */
#include "ConnectionOpener.h"

#include "core/database/QueryRunError.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/drivers/ssh/OpenSSHProcessTunnel.h"
#include "core/drivers/ssh/SSHTunnel.h"
#include "core/drivers/ssh/SSHTunnelError.h"
#include "core/store/Connection.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace vantorel {

namespace {

const QString kTunnelHost = QStringLiteral("127.0.0.1");

// A start that fails or is cancelled stops the tunnel before the error leaves, so no
// listener or ssh child outlives it.
template<typename Tunnel, typename Spec>
QCoro::Task<std::pair<DatabaseTunnelPtr, int>> startTunnel(Spec spec, CancellationToken token)
{
    auto tunnel = std::make_shared<Tunnel>(std::move(spec));
    int port = 0;
    // C++ forbids co_await inside a catch block, so the exception is kept here and the tunnel is
    // stopped after the block.
    std::exception_ptr failure;
    try {
        port = co_await tunnel->start(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await tunnel->stop();
        std::rethrow_exception(failure);
    }
    co_return std::pair<DatabaseTunnelPtr, int>(tunnel, port);
}

} // namespace

// The configuration travels with a lambda that makes a driver from it, so code holding the
// parameters need not know the driver class. mysqlParameters and sqliteParameters work the same
// way.
ConnectionParameters postgresParameters(PgConfiguration configuration)
{
    return ConnectionParameters::make<PgConfiguration>(
        DatabaseEngine::postgres, std::move(configuration),
        [](const PgConfiguration &c) { return std::make_shared<PostgresDriver>(c); });
}

ConnectionParameters mysqlParameters(MySQLDriver::Config config)
{
    return ConnectionParameters::make<MySQLDriver::Config>(
        DatabaseEngine::mysql, std::move(config),
        [](const MySQLDriver::Config &c) { return std::make_shared<MySQLDriver>(c); });
}

ConnectionParameters sqliteParameters(SQLiteDriver::Config config)
{
    return ConnectionParameters::make<SQLiteDriver::Config>(
        DatabaseEngine::sqlite, std::move(config),
        [](const SQLiteDriver::Config &c) { return std::make_shared<SQLiteDriver>(c); });
}

// A bookmark is handled here as a file path in the platform's file name encoding. An absent or
// empty bookmark and a path that no longer exists give the same empty result, so callers cannot
// tell them apart.
std::optional<QString> ConnectionOpener::resolveBookmark(const std::optional<QByteArray> &bookmark)
{
    if (!bookmark || bookmark->isEmpty())
        return std::nullopt;
    const QString path = QFile::decodeName(*bookmark);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

// No usable path gives an empty result, which prepare turns into noPrivateKey. A file that exists
// but cannot be opened or decoded throws, with its path in the message.
std::optional<QString> ConnectionOpener::readSSHPrivateKey(const Connection &connection)
{
    const auto path = resolveBookmark(connection.sshKeyFileBookmark());
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserFacingError(
            QStringLiteral("Couldn't read the SSH key %1: %2").arg(*path, file.errorString()));
    // Stateless makes a UTF-8 sequence cut off at the end of the file count as an error instead of
    // being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Qt decodes lazily, on the conversion to QString, so hasError has a meaningful answer only
    // after this line.
    QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        throw UserFacingError(QStringLiteral("The SSH key %1 is not a text file.").arg(*path));
    return text;
}

PgConfiguration ConnectionOpener::postgresConfiguration(const Connection &connection,
                                                        const std::optional<QString> &password,
                                                        const std::optional<QString> &host,
                                                        std::optional<int> port, bool tunnelled)
{
    PgConfiguration c;
    // An override wins over the saved value: with a tunnel listening on port 54012 the driver gets
    // kTunnelHost and 54012, without one it gets the saved host and port.
    c.host = host.value_or(connection.host());
    c.port = port.value_or(int(connection.port()));
    c.username = connection.username();
    c.password = password;
    c.database = connection.database();
    switch (connection.sslMode()) {
    case SSLMode::disable:
        c.tls = PgConfiguration::Tls::Disabled;
        break;
    case SSLMode::prefer:
        c.tls = PgConfiguration::Tls::Preferred;
        break;
    case SSLMode::require:
        c.tls = PgConfiguration::Tls::Required;
        break;
    // Adds the full certificate check on top of required TLS; the other modes leave verification
    // at its default.
    case SSLMode::verifyFull:
        c.tls = PgConfiguration::Tls::Required;
        c.verification = PgConfiguration::Verification::Full;
        break;
    }
    // As a startup parameter this is in force before the first statement runs.
    if (connection.readOnly())
        c.startupParameters.append(
            {QStringLiteral("default_transaction_read_only"), QStringLiteral("on")});
    // The driver connects to kTunnelHost in this case, which is not the name the server's
    // certificate is expected to carry, so the real host is passed along for TLS.
    if (tunnelled)
        c.tlsServerName = connection.host();
    return c;
}

MySQLDriver::Config ConnectionOpener::mysqlConfig(const Connection &connection,
                                                  const std::optional<QString> &password,
                                                  const std::optional<QString> &host,
                                                  std::optional<int> port)
{
    MySQLDriver::Config c;
    c.host = host.value_or(connection.host());
    c.port = port.value_or(int(connection.port()));
    c.username = connection.username();
    c.password = password;
    c.database = connection.database();
    using Verification = MySQLDriver::TLSConfiguration::Verification;
    switch (connection.sslMode()) {
    case SSLMode::disable:
        break;
    case SSLMode::prefer:
    case SSLMode::require:
        c.tls = MySQLDriver::TLSConfiguration {Verification::none, QString()};
        break;
    case SSLMode::verifyFull:
        c.tls = MySQLDriver::TLSConfiguration {Verification::full, QString()};
        // Takes the saved host rather than c.host, because through a tunnel c.host is only the
        // local end and would not match the server's certificate.
        c.serverHostname = connection.host();
        break;
    }
    c.readOnly = connection.readOnly();
    return c;
}

SQLServerDriver::Config ConnectionOpener::sqlServerConfig(const Connection &connection,
                                                          const std::optional<QString> &password,
                                                          const std::optional<QString> &host,
                                                          std::optional<int> port)
{
    SQLServerDriver::Config c;
    c.host = host.value_or(connection.host());
    c.port = port.value_or(int(connection.port()));
    c.username = connection.username();
    // A missing password becomes an empty string here, so the driver cannot tell the two apart.
    c.password = password.value_or(QString());
    c.database = connection.database();
    c.readOnly = connection.readOnly();
    c.sslMode = connection.sslMode();
    return c;
}

SQLiteDriver::Config ConnectionOpener::sqliteConfig(const Connection &connection,
                                                    const std::optional<QString> &password)
{
    SQLiteDriver::Config c;
    c.path = connection.filePath();
    c.readOnly = connection.readOnly();
    // A saved connection names a file that exists; a missing one is reported, never replaced
    // by an empty database.
    c.createIfMissing = false;
    // Without encryption the config leaves here with no key set, and a password passed in is
    // ignored.
    if (!connection.sqliteEncrypted())
        return c;
    c.cipher = connection.sqliteCipher();
    c.params = connection.sqliteCipherParams();
    // What the password means depends on the mode: a passphrase, a key in hex, or nothing at all
    // for a key file, whose path comes from its bookmark. If the needed input is missing, c.key is
    // not set.
    switch (connection.sqliteKeyMode()) {
    case SQLiteKey::Mode::passphrase:
        if (password)
            c.key = SQLiteKey::passphrase(*password);
        break;
    case SQLiteKey::Mode::rawHex:
        if (password)
            c.key = SQLiteKey::rawHex(*password);
        break;
    case SQLiteKey::Mode::keyFile:
        if (const auto file = resolveBookmark(connection.sqliteKeyFileBookmark()))
            c.key = SQLiteKey::keyFile(*file);
        break;
    }
    return c;
}

ConnectionParameters ConnectionOpener::build(const Connection &connection,
                                             const std::optional<QString> &password)
{
    switch (connection.engine()) {
    case DatabaseEngine::mysql:
        return mysqlParameters(mysqlConfig(connection, password));
    case DatabaseEngine::postgres:
        return postgresParameters(postgresConfiguration(connection, password));
    case DatabaseEngine::sqlite:
        return sqliteParameters(sqliteConfig(connection, password));
    case DatabaseEngine::sqlserver:
        return SQLServerDriver::parameters(sqlServerConfig(connection, password));
    // Breaks out to the throw below, so this engine ends in an error the user can read.
    case DatabaseEngine::clickhouse:
        break;
    }
    throw QueryRunError::withMessage(displayName(connection.engine())
                                     + QStringLiteral(" is not supported yet."));
}

// connection is a reference that is read again after the tunnel has started, so the caller must
// keep the object alive until the task finishes.
QCoro::Task<ConnectionOpener::Prepared> ConnectionOpener::prepare(const Connection &connection,
                                                                  std::optional<QString> password,
                                                                  std::optional<QString> sshSecret,
                                                                  CancellationToken token)
{
    token.throwIfCancelled();
    // SQLite opens a local file, so SSH settings on such a connection are ignored and no tunnel is
    // returned.
    if (!connection.sshEnabled() || connection.engine() == DatabaseEngine::sqlite)
        co_return Prepared {build(connection, password), nullptr};

    std::pair<DatabaseTunnelPtr, int> started;
    if (connection.sshAuthMode() == SSHAuthMode::opensshConfig) {
        OpenSSHProcessTunnel::Spec spec {connection.sshHost(), int(connection.sshPort()),
                                         connection.sshUsername(), connection.host(),
                                         int(connection.port())};
        started = co_await startTunnel<OpenSSHProcessTunnel>(std::move(spec), token);
    } else {
        // There are two hops: bastionHost is where SSH logs in, and dbHost is the database host as
        // reached from there.
        SSHTunnelSpec spec;
        spec.bastionHost = connection.sshHost();
        spec.bastionPort = int(connection.sshPort());
        spec.username = connection.sshUsername();
        spec.dbHost = connection.host();
        spec.dbPort = int(connection.port());
        if (connection.sshAuthMode() == SSHAuthMode::password) {
            // In this mode sshSecret is the login password, empty if none was given. In key mode
            // it goes along with the key and may stay absent.
            spec.auth = SSHTunnelSpec::Password {sshSecret.value_or(QString())};
        } else {
            // Read before anything starts, so a missing or unreadable key leaves nothing running.
            const auto key = readSSHPrivateKey(connection);
            if (!key)
                throw SSHTunnelError(SSHTunnelError::Kind::noPrivateKey);
            spec.auth = SSHTunnelSpec::PrivateKey {*key, sshSecret};
        }
        started = co_await startTunnel<SSHTunnel>(std::move(spec), token);
    }

    const auto [tunnel, localPort] = started;
    std::optional<ConnectionParameters> parameters;
    std::exception_ptr failure;
    // The tunnel is already up, so a throw from here on has to stop it first. ClickHouse is such a
    // case: it reaches the default branch, build throws, and the tunnel is stopped before the
    // error leaves.
    try {
        switch (connection.engine()) {
        case DatabaseEngine::mysql:
            parameters = mysqlParameters(mysqlConfig(connection, password, kTunnelHost, localPort));
            break;
        case DatabaseEngine::sqlserver:
            parameters = SQLServerDriver::parameters(
                sqlServerConfig(connection, password, kTunnelHost, localPort));
            break;
        case DatabaseEngine::postgres:
            parameters = postgresParameters(
                postgresConfiguration(connection, password, kTunnelHost, localPort, true));
            break;
        default:
            parameters = build(connection, password);
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await tunnel->stop();
        std::rethrow_exception(failure);
    }
    // The tunnel goes out with the parameters because their host and port lead to the database
    // only while it runs.
    co_return Prepared {*parameters, tunnel};
}

} // namespace vantorel
