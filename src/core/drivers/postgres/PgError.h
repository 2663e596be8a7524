#pragma once

#include "core/platform/UserFacingError.h"

#include <QString>

typedef struct pg_result PGresult;
typedef struct pg_conn PGconn;

namespace vantorel {

// An error of the PostgreSQL client. Server reports keep their fields; failures below the
// protocol are classified so connect messages can name what went wrong.
class PgError : public UserFacingError
{
public:
    enum class Kind {
        Server, // an error report from the server (message, SQLSTATE, …)
        Client, // a client-side failure without server fields (TLS, protocol, authentication)
        ConnectionRefused,
        ConnectTimeout,
        NoSuchHost,
        Network, // any other failure to reach or keep the server
        PoolShutdown, // the pool was closed before or while the request ran
        RequestCancelled, // the request's owner gave up on it
        TooManyParameters,
    };

    PgError(Kind kind, const QString &message, const QString &sqlState = {},
            const QString &detail = {});

    Kind kind() const { return m_kind; }
    QString sqlState() const { return m_sqlState; }
    QString detail() const { return m_detail; }
    bool isServerReport() const { return m_kind == Kind::Server; }
    // Type, kind and text, for logs and for classifying connect failures.
    QString diagnostic() const;

    // The error of a failed result (server report or lost connection).
    static PgError fromResult(const PGresult *result, PGconn *connection);
    // The error of a failed connection attempt, from libpq's verbose message.
    static PgError fromConnectionMessage(const QString &text);

private:
    Kind m_kind;
    QString m_sqlState;
    QString m_detail;
};

} // namespace vantorel
