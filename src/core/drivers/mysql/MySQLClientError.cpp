#include "MySQLClientError.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <errmsg.h>
#include <mysql.h>

namespace vantorel {

namespace {

// Client codes are 2000–2999 (CR_*) and, for Connector/C's own additions, 5000 and above.
bool isClientCode(unsigned code)
{
    return (code >= 2000 && code < 3000) || code >= 5000;
}

// The client puts the errno of a failed socket call at the end of its message, as "(111)" or
// "system error: 110".
int parseSystemError(unsigned code, const QString &text)
{
    if (code == CR_UNKNOWN_HOST)
        return 0; // the number there is a resolver code, not an errno
    static const QRegularExpression trailing(QStringLiteral("\\((\\d+)\\)\\s*$"));
    static const QRegularExpression systemError(QStringLiteral("system error: (\\d+)"));
    auto match = systemError.match(text);
    if (!match.hasMatch())
        match = trailing.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

MySQLClientError::MySQLClientError(Kind kind, unsigned code, const QString &sqlState,
                                   const QString &text)
    : UserFacingError(userMessage(kind, code, text)),
      m_kind(kind),
      m_code(code),
      m_sqlState(sqlState),
      m_text(text),
      m_systemError(kind == Kind::client ? parseSystemError(code, text) : 0)
{ }

QString MySQLClientError::userMessage(Kind kind, unsigned code, const QString &text)
{
    if (kind == Kind::server)
        return QStringLiteral("MySQL error: Server error: ") + text;
    const QString fixed = MySQLClientError(code, text).clientMessage();
    return QStringLiteral("MySQL error: ") + (fixed.isEmpty() ? text : fixed);
}

// A bare client error, only to work out the fixed wording before the real one is built.
MySQLClientError::MySQLClientError(unsigned code, const QString &text)
    : UserFacingError(QString()),
      m_kind(Kind::client),
      m_code(code),
      m_text(text),
      m_systemError(parseSystemError(code, text))
{ }

MySQLClientError MySQLClientError::fromConnection(MYSQL *mysql)
{
    const unsigned code = mysql_errno(mysql);
    const QString state = QString::fromUtf8(mysql_sqlstate(mysql));
    const QString text = QString::fromUtf8(mysql_error(mysql));
    return MySQLClientError(isClientCode(code) ? Kind::client : Kind::server, code, state, text);
}

MySQLClientError MySQLClientError::fromStatement(MYSQL_STMT *stmt)
{
    const unsigned code = mysql_stmt_errno(stmt);
    // Some failures while fetching are recorded on the connection, not on the statement.
    if (code == 0 || *mysql_stmt_error(stmt) == '\0')
        return fromConnection(stmt->mysql);
    const QString state = QString::fromUtf8(mysql_stmt_sqlstate(stmt));
    const QString text = QString::fromUtf8(mysql_stmt_error(stmt));
    return MySQLClientError(isClientCode(code) ? Kind::client : Kind::server, code, state, text);
}

bool MySQLClientError::isTimeout() const
{
    return m_kind == Kind::client && (m_systemError == ETIMEDOUT || m_systemError == EAGAIN);
}

namespace {

// The plugin named in a client message: "Plugin dialog could not be loaded: …" or
// "Authentication plugin 'dialog' couldn't be found …".
QString pluginName(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("plugin '([^']+)'"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bare(QStringLiteral("^Plugin (\\S+) could not"));
    auto match = quoted.match(text);
    if (!match.hasMatch())
        match = bare.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QString MySQLClientError::clientMessage() const
{
    if (m_kind != Kind::client)
        return {};
    switch (m_code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
        // A handshake that ran into the socket time-out is a time-out, not a closed connection.
        return isTimeout() ? QString() : QStringLiteral("Connection closed.");
    case CR_MALFORMED_PACKET:
        return QStringLiteral("Unknown protocol error");
    case CR_AUTH_PLUGIN_CANNOT_LOAD:
    case CR_PLUGIN_NOT_ALLOWED: {
        const QString name = pluginName(m_text);
        return name.isEmpty() ? QString() : QStringLiteral("Unsupported auth plugin name: ") + name;
    }
    case CR_AUTH_PLUGIN_ERR: {
        const QString name = pluginName(m_text);
        return name.isEmpty()
            ? QString()
            : QStringLiteral("Auth plugin (name: %1) sent invalid authentication data.").arg(name);
    }
    case CR_SERVER_HANDSHAKE_ERR:
        // The client does not say which byte it could not read.
        return QStringLiteral("Auth plugin sent <nothing>, which we can't interpret.");
    case CR_CONN_UNKNOWN_PROTOCOL:
        return QStringLiteral("Auth plugin didn't send a correct status tag per protocol.");
    case CR_VERSION_ERROR:
    case CR_VERSION_MISMATCH:
        return QStringLiteral("Unsupported server: ") + m_text;
    case CR_DUPLICATE_CONNECTION_ATTR:
        return QStringLiteral("Duplicate entry: ") + m_text;
    case CR_CONNSTR_PARSE_ERROR:
        return QStringLiteral("Invalid syntax: ") + m_text;
    case CR_SECURE_AUTH:
        return QStringLiteral("A secure connection to the server is required for "
                              "authentication.");
    default:
        return {};
    }
}

QString MySQLClientError::diagnosticText() const
{
    QString text
        = QStringLiteral("MySQLClientError.%1(code: %2, sqlState: %3, message: %4")
              .arg(m_kind == Kind::server ? QStringLiteral("server") : QStringLiteral("client"))
              .arg(m_code)
              .arg(m_sqlState, m_text);
    if (m_kind == Kind::client && m_code == CR_UNKNOWN_HOST)
        text += QStringLiteral(", resolver: no such host");
    if (m_systemError != 0)
        text += QStringLiteral(", system: ") + QString::fromLocal8Bit(std::strerror(m_systemError));
    return text + QLatin1Char(')');
}

} // namespace vantorel
