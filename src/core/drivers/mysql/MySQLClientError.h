#pragma once

#include "core/platform/UserFacingError.h"

#include <QString>

typedef struct st_mysql MYSQL;
typedef struct st_mysql_stmt MYSQL_STMT;

namespace vantorel {

// An error reported by the MySQL client library: an error packet from the server, or one of
// the client's own failures (network, protocol, TLS). Shown as "MySQL error: " + its message.
class MySQLClientError : public UserFacingError
{
public:
    enum class Kind { server, client };

    MySQLClientError(Kind kind, unsigned code, const QString &sqlState, const QString &text);

    static MySQLClientError fromConnection(MYSQL *mysql);
    static MySQLClientError fromStatement(MYSQL_STMT *stmt);

    Kind kind() const { return m_kind; }
    unsigned code() const { return m_code; }
    // Empty when the error carries no SQL state.
    QString sqlState() const { return m_sqlState; }
    // The server's or the client's message as the library gives it.
    QString text() const { return m_text; }
    // The operating-system error behind a network failure, when the client names one.
    int systemError() const { return m_systemError; }
    bool isTimeout() const;

    // For client failures that have a fixed wording (closed connection, protocol errors, auth
    // plugins): that wording; empty otherwise.
    QString clientMessage() const;
    // Type, code, state, message and the system error spelled out, for diagnostics and for the
    // connect-failure wording (which looks for "connection refused", "timed out", …).
    QString diagnosticText() const;

private:
    MySQLClientError(unsigned code, const QString &text);
    static QString userMessage(Kind kind, unsigned code, const QString &text);

    Kind m_kind;
    unsigned m_code;
    QString m_sqlState;
    QString m_text;
    int m_systemError = 0;
};

} // namespace vantorel
