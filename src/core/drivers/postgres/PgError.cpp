/*
 * Turns what libpq reports into PgError values and renders them for logs. There are two ways in:
 * fromResult() for a failed result and fromConnectionMessage() for the text of a failed connect.
 * Both look for a server report with an SQLSTATE first, and only without one fall back to the text
 * tidied by cleanMessage() and a client-side kind. Neither returns an empty text in that fallback,
 * since a fixed sentence stands in when libpq gave none.
 */
#include "PgError.h"

#include <QRegularExpression>
#include <QStringList>
#include <libpq-fe.h>

namespace vantorel {

namespace {

// There is no default case, so a compiler that checks switches can point out a kind added to the
// enum but not here. A value outside the enumerators gives an empty name.
QString kindName(PgError::Kind kind)
{
    switch (kind) {
    case PgError::Kind::Server:
        return QStringLiteral("server");
    case PgError::Kind::Client:
        return QStringLiteral("client");
    case PgError::Kind::ConnectionRefused:
        return QStringLiteral("connection refused");
    case PgError::Kind::ConnectTimeout:
        return QStringLiteral("connectTimeout");
    case PgError::Kind::NoSuchHost:
        return QStringLiteral("no such host");
    case PgError::Kind::Network:
        return QStringLiteral("network");
    case PgError::Kind::PoolShutdown:
        return QStringLiteral("poolShutdown");
    case PgError::Kind::RequestCancelled:
        return QStringLiteral("requestCancelled");
    case PgError::Kind::TooManyParameters:
        return QStringLiteral("tooManyParameters");
    }
    return {};
}

// libpq's messages carry a "LOCATION:" line in verbose mode and a trailing newline.
QString cleanMessage(const QString &text)
{
    QStringList kept;
    // "a\nLOCATION:  x\nb\n" becomes "a b": the location line goes, the rest is trimmed and joined
    // into one line.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.trimmed().startsWith(QLatin1String("LOCATION:")))
            kept.append(line.trimmed());
    }
    return kept.join(QLatin1Char(' '));
}

} // namespace

PgError::PgError(Kind kind, const QString &message, const QString &sqlState, const QString &detail)
    : UserFacingError(message), m_kind(kind), m_sqlState(sqlState), m_detail(detail)
{ }

QString PgError::diagnostic() const
{
    QString text = QStringLiteral("PgError.%1: %2").arg(kindName(m_kind), message());
    if (!m_sqlState.isEmpty())
        text += QStringLiteral(" [SQLSTATE %1]").arg(m_sqlState);
    return text;
}

PgError PgError::fromResult(const PGresult *result, PGconn *connection)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // An SQLSTATE marks a server report and is tested before the connection's state, so a report
    // such as 57P01, sent as the server ends the session, stays Server even when the connection is
    // already bad.
    if (state && *state) {
        // libpq returns null for a field the report lacks and owns the strings it does return; the
        // QString copies let the error outlive the result.
        const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
        return PgError(Kind::Server, QString::fromUtf8(primary ? primary : ""),
                       QString::fromLatin1(state), QString::fromUtf8(detail ? detail : ""));
    }
    // No server fields: the client failed on its own (a lost connection, a protocol error).
    QString text = result ? QString::fromUtf8(PQresultErrorMessage(result)) : QString();
    // A null result, or one without text, leaves the connection's own last message as the source.
    if (text.trimmed().isEmpty() && connection)
        text = QString::fromUtf8(PQerrorMessage(connection));
    text = cleanMessage(text);
    if (text.isEmpty())
        text = QStringLiteral("The connection to the server was lost.");
    // Without a connection to ask, the loss cannot be established and the kind is Client.
    const bool lost = connection && PQstatus(connection) == CONNECTION_BAD;
    return PgError(lost ? Kind::Network : Kind::Client, text);
}

PgError PgError::fromConnectionMessage(const QString &text)
{
    // Verbose messages of a server report read "…failed: FATAL:  28P01: password…".
    static const QRegularExpression report(
        QStringLiteral(R"((?:FATAL|ERROR|PANIC):  ([0-9A-Z]{5}): ([^\n]*))"));
    // Matched against the raw text, because the second capture ends at a newline and
    // cleanMessage() would have joined the following lines to it. "FATAL:  28P01: password…" gives
    // the state 28P01 and the text after it.
    const auto match = report.match(text);
    if (match.hasMatch())
        return PgError(Kind::Server, match.captured(2).trimmed(), match.captured(1));
    const QString message = cleanMessage(text);
    // Lowercased for the comparisons only; the error carries the message in its original case.
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("connection refused")))
        return PgError(Kind::ConnectionRefused, message);
    if (lower.contains(QLatin1String("timeout expired"))
        || lower.contains(QLatin1String("timed out")))
        return PgError(Kind::ConnectTimeout, message);
    if (lower.contains(QLatin1String("could not translate host name"))
        || lower.contains(QLatin1String("name or service not known"))
        || lower.contains(QLatin1String("temporary failure in name resolution")))
        return PgError(Kind::NoSuchHost, message);
    // The broad "could not connect" has to come after the narrower tests: "could not connect to
    // server: Connection refused" contains both phrases and should end as ConnectionRefused, not
    // Network.
    if (lower.contains(QLatin1String("could not connect"))
        || lower.contains(QLatin1String("no route to host"))
        || lower.contains(QLatin1String("network is unreachable"))
        || lower.contains(QLatin1String("server closed the connection unexpectedly")))
        return PgError(Kind::Network, message);
    return PgError(Kind::Client,
                   message.isEmpty() ? QStringLiteral("The server could not be reached.")
                                     : message);
}

} // namespace vantorel
