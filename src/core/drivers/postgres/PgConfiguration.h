#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <optional>

namespace vantorel {

// How one PostgreSQL server is reached: what the connection opener fills in and PgPool
// turns into libpq's connection keywords.
struct PgConfiguration
{
    enum class Tls { Disabled, Preferred, Required };
    enum class Verification { Off, Full };

    QString host; // empty: libpq's default endpoint (a local socket)
    std::optional<int> port;
    QString username;
    std::optional<QString> password;
    QString database;
    Tls tls = Tls::Required;
    Verification verification = Verification::Off;
    // The real server's name when the socket goes elsewhere (a tunnel): checked against the
    // certificate and sent as the server name, while host stays the address dialled.
    std::optional<QString> tlsServerName;
    // Trust roots for full verification; the system's bundle unless told otherwise.
    QString trustRootsFile = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    std::chrono::milliseconds connectTimeout {10000};
    QList<QPair<QString, QString>> startupParameters;
    int maxConnections = 16;
    // How many connections stay open while idle; the others close as their work ends, so a
    // burst of work does not keep server connections that small connection limits miss.
    int maxIdleConnections = 2;
};

} // namespace vantorel
