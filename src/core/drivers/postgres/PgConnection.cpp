/*
 * Speaks to one PostgreSQL server through libpq. Opening turns a configuration into keywords and
 * drives the handshake to its end. Query and stream then share one path: send hands the statement
 * over, nextResult waits for results in short slices with a stop check between them, and reading
 * goes on until libpq returns null, since only then can the connection take another statement.
 * Where that end cannot be reached, m_broken is set, and reusable reports false from then on. A
 * cancelled statement goes through cancelAndDrain, which stops it on the server and reads what is
 * left, so that the connection may be kept.
 */
#include "PgConnection.h"

#include "PgError.h"
#include "core/platform/Logging.h"
#include "core/platform/UserFacingError.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <libpq-fe.h>
#include <poll.h>

namespace vantorel {

namespace {

// Bounds one socket wait, and so how long a stop check can be held up by a silent server.
constexpr int PollSliceMs = 50;
// How long a cancelled statement may take to end on the server.
constexpr qint64 CancelDrainMs = 10000;
// The protocol's Bind message counts parameters in 16 bits.
constexpr int MaxParameters = 65535;

// Frees a result when its handle goes out of scope, so a throwing row handler or refuseCopy does
// not leak it.
struct ResultDeleter
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultDeleter>;

// Start-up parameters travel in libpq's "options" as -c switches; blanks and backslashes
// inside a value are escaped so a value can never add a switch of its own.
QByteArray optionsText(const QList<QPair<QString, QString>> &parameters)
{
    QByteArray options;
    for (const auto &[name, value] : parameters) {
        QByteArray item = "-c " + name.toUtf8() + '=' + value.toUtf8();
        QByteArray escaped;
        for (qsizetype i = 0; i < item.size(); ++i) {
            const char c = item[i];
            if (i >= 3 && (c == ' ' || c == '\\'))
                escaped.append('\\');
            escaped.append(c);
        }
        if (!options.isEmpty())
            options.append(' ');
        options.append(escaped);
    }
    return options;
}

bool isCopy(ExecStatusType status)
{
    return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
}

// Waits until the socket is ready for the given events or the slice passes.
void waitSocket(PGconn *conn, short events, int timeoutMs)
{
    pollfd fd {PQsocket(conn), events, 0};
    // PQsocket gives -1 when there is no open socket; there is nothing to wait for then.
    if (fd.fd < 0)
        return;
    ::poll(&fd, 1, timeoutMs);
}

// libpq prints server notices to standard error by default; they may quote data, so they
// go to the debug log instead.
void noticeToLog(void *, const char *message)
{
    qCDebug(lcPostgres) << "notice:" << message;
}

} // namespace

QList<QPair<QByteArray, QByteArray>> PgConnection::keywords(const PgConfiguration &c)
{
    QList<QPair<QByteArray, QByteArray>> list;
    auto add = [&list](const char *name, const QByteArray &value) {
        list.append(qMakePair(QByteArray(name), value));
    };
    // hostaddr takes only a numeric address, so the split into host and hostaddr is made only when
    // the host parses as one.
    const bool numericHost = !QHostAddress(c.host).isNull();
    if (c.tlsServerName && !c.tlsServerName->isEmpty() && numericHost) {
        // Dial the address, but check the certificate and send SNI for the real name.
        add("host", c.tlsServerName->toUtf8());
        add("hostaddr", c.host.toUtf8());
    } else if (!c.host.isEmpty()) {
        add("host", c.host.toUtf8());
    }
    if (c.port)
        add("port", QByteArray::number(*c.port));
    add("user", c.username.toUtf8());
    // A missing password adds no keyword, which leaves libpq free to look in its own sources, such
    // as the password file.
    if (c.password)
        add("password", c.password->toUtf8());
    add("dbname", c.database.toUtf8());
    // Full verification wins over Preferred as well as Required: with Preferred and Full the mode
    // is verify-full, which does not fall back to an unencrypted connection. Only Disabled
    // overrides it.
    if (c.verification == PgConfiguration::Verification::Full
        && c.tls != PgConfiguration::Tls::Disabled) {
        add("sslmode", "verify-full");
        add("sslrootcert", c.trustRootsFile.toUtf8());
    } else if (c.tls == PgConfiguration::Tls::Required) {
        add("sslmode", "require");
    } else if (c.tls == PgConfiguration::Tls::Preferred) {
        add("sslmode", "prefer");
    } else {
        add("sslmode", "disable");
    }
    // Statements are sent as UTF-8 and libpq's messages are read as UTF-8, whatever encoding the
    // database uses.
    add("client_encoding", "UTF8");
    if (!c.startupParameters.isEmpty())
        add("options", optionsText(c.startupParameters));
    return list;
}

std::unique_ptr<PgConnection> PgConnection::open(const PgConfiguration &configuration,
                                                 const StopCheck &stop)
{
    const auto list = keywords(configuration);
    // These hold bare pointers into the byte arrays of list, which must stay alive and unchanged
    // until PQconnectStartParams returns. Both arrays end in a null pointer, which is how libpq
    // finds their end.
    std::vector<const char *> names, values;
    for (const auto &[name, value] : list) {
        names.push_back(name.constData());
        values.push_back(value.constData());
    }
    names.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname 0: a database name is never read as a connection string.
    PGconn *raw = PQconnectStartParams(names.data(), values.data(), 0);
    if (!raw)
        throw PgError(PgError::Kind::Client, QStringLiteral("Out of memory."));
    // Verbose messages carry the SQLSTATE of a server's refusal.
    PQsetErrorVerbosity(raw, PQERRORS_VERBOSE);
    PQsetNoticeProcessor(raw, noticeToLog, nullptr);
    // Owned from here on, so each throw below closes the connection through the destructor.
    std::unique_ptr<PgConnection> connection(new PgConnection(raw));
    if (PQstatus(raw) == CONNECTION_BAD)
        throw PgError::fromConnectionMessage(QString::fromUtf8(PQerrorMessage(raw)));

    // The non-blocking handshake ignores libpq's connect_timeout; the deadline is ours.
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 limit = configuration.connectTimeout.count();
    // libpq asks callers to begin as if the last poll had asked for writing.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED)
            throw PgError::fromConnectionMessage(QString::fromUtf8(PQerrorMessage(raw)));
        const qint64 left = limit - elapsed.elapsed();
        if (left <= 0)
            throw PgError(PgError::Kind::ConnectTimeout,
                          QStringLiteral("timeout expired while connecting"));
        // The wait is cut to the time left: with a limit of 10000 ms and 9970 ms gone it lasts at
        // most 30 ms, not 50.
        waitSocket(raw, status == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                   int(std::min<qint64>(left, PollSliceMs)));
        stop();
        status = PQconnectPoll(raw);
    }
    return connection;
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

bool PgConnection::reusable() const
{
    // The transaction status is active from sending until PQgetResult has returned null, so a
    // statement with unread results also makes this false.
    return !m_broken && PQstatus(m_conn) == CONNECTION_OK
        && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

bool PgConnection::insideTransaction() const
{
    if (m_broken || PQstatus(m_conn) != CONNECTION_OK)
        return false;
    const auto status = PQtransactionStatus(m_conn);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

bool PgConnection::insideFailedTransaction() const
{
    return !m_broken && PQtransactionStatus(m_conn) == PQTRANS_INERROR;
}

qint32 PgConnection::backendID() const
{
    return PQbackendPID(m_conn);
}

std::shared_ptr<PgCancelRequest> PgConnection::cancelRequest() const
{
    // PQgetCancel copies what it needs to reach the server, so the request outlives the
    // connection. It may return null, in which case send reports false.
    return std::make_shared<PgCancelRequest>(PQgetCancel(m_conn));
}

PgCancelRequest::~PgCancelRequest()
{
    if (m_cancel)
        PQfreeCancel(m_cancel);
}

bool PgCancelRequest::send()
{
    // The exchange moves armed to sent in one step, so of two threads calling at once only one
    // goes on to PQcancel. The loser finds the current state in expected, which tells sent from
    // retired.
    int expected = armed;
    if (!m_state.compare_exchange_strong(expected, sent))
        return expected == sent;
    if (!m_cancel)
        return false;
    char error[256];
    // Success means the request was delivered, not that the statement has stopped; its outcome
    // still has to be read from the connection.
    return PQcancel(m_cancel, error, int(sizeof error)) == 1;
}

void PgCancelRequest::retire()
{
    // Only an armed request is retired. One already sent keeps that state, so a later send still
    // answers true.
    int expected = armed;
    m_state.compare_exchange_strong(expected, retired);
}

void PgConnection::send(const QString &sql, const QList<PgParameter> &parameters)
{
    if (parameters.size() > MaxParameters)
        throw PgError(
            PgError::Kind::TooManyParameters,
            QStringLiteral("A statement takes at most %1 parameters.").arg(MaxParameters));
    const int n = int(parameters.size());
    std::vector<Oid> types(n);
    std::vector<const char *> values(n);
    // Format 1 is binary, for each parameter.
    std::vector<int> lengths(n), formats(n, 1);
    for (int i = 0; i < n; ++i) {
        types[i] = parameters[i].type();
        const auto &bytes = parameters[i].bytes();
        // A null pointer makes the parameter SQL NULL; a present but empty value goes out with
        // length 0 instead.
        values[i] = bytes ? bytes->constData() : nullptr;
        lengths[i] = bytes ? int(bytes->size()) : 0;
    }
    const QByteArray text = sql.toUtf8();
    // Taken before sending, because the status turns active once the statement is under way and
    // insideTransaction would then answer false.
    m_inTransactionBlock = insideTransaction();
    // Extended protocol: one statement per call, all result columns in binary format.
    if (!PQsendQueryParams(m_conn, text.constData(), n, types.data(), values.data(), lengths.data(),
                           formats.data(), 1)) {
        m_broken = true;
        throw PgError::fromResult(nullptr, m_conn);
    }
}

void PgConnection::refuseCopy()
{
    // libpq keeps answering a copy state until the copy is carried out; the connection is
    // given up instead.
    m_broken = true;
    throw PgError(PgError::Kind::Client,
                  QStringLiteral("COPY to or from the client is not supported here."));
}

bool PgConnection::cancelAndDrain()
{
    // Without a request set for the statement a fresh one is made. One that was already sent
    // elsewhere still answers true, and the draining goes ahead without a second cancel.
    const std::shared_ptr<PgCancelRequest> request
        = m_statementCancel ? m_statementCancel : cancelRequest();
    if (!request->send())
        return false;
    // A server that does not stop in time loses the connection after all.
    QElapsedTimer elapsed;
    elapsed.start();
    // The timeout throws a PgError rather than a CancelledError, so drain ends with false instead
    // of cancelling again.
    return drain([&elapsed] {
        if (elapsed.elapsed() > CancelDrainMs)
            throw PgError(PgError::Kind::Client, QStringLiteral("cancel timed out"));
    });
}

bool PgConnection::drain(const StopCheck &stop)
{
    try {
        // Results are dropped until PQgetResult returns null. An error result, such as the one a
        // cancel brings, is dropped like the others and does not count as failure.
        for (;;) {
            while (PQisBusy(m_conn)) {
                waitSocket(m_conn, POLLIN, PollSliceMs);
                stop();
                if (!PQconsumeInput(m_conn))
                    return false;
            }
            PGresult *result = PQgetResult(m_conn);
            if (!result)
                return true;
            // Read before PQclear frees the result. A copy state would come back from PQgetResult
            // again and again, so the loop has to leave on it.
            const bool copy = isCopy(PQresultStatus(result));
            PQclear(result);
            if (copy)
                return false;
        }
    } catch (const CancelledError &) {
        return cancelAndDrain();
    } catch (...) {
        return false;
    }
}

PGresult *PgConnection::nextResult(const StopCheck &stop)
{
    // PQgetResult blocks while libpq is busy, with no chance to run the stop check; it is called
    // only once a result is ready.
    while (PQisBusy(m_conn)) {
        waitSocket(m_conn, POLLIN, PollSliceMs);
        try {
            stop();
        } catch (const CancelledError &) {
            // Only a cancel tries to save the connection. The exception goes on to the caller
            // either way, after the draining.
            if (!cancelAndDrain())
                m_broken = true;
            throw;
        } catch (...) {
            m_broken = true;
            throw;
        }
        if (!PQconsumeInput(m_conn)) {
            m_broken = true;
            throw PgError::fromResult(nullptr, m_conn);
        }
    }
    return PQgetResult(m_conn);
}

PgRows PgConnection::query(const QString &sql, const QList<PgParameter> &parameters,
                           const StopCheck &stop)
{
    send(sql, parameters);
    std::optional<PgRows> rows;
    std::optional<PgError> failure;
    while (PGresult *raw = nextResult(stop)) {
        ResultHandle result(raw);
        const auto status = PQresultStatus(raw);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK
            || status == PGRES_EMPTY_QUERY) {
            if (!rows)
                rows = PgRows::fromResult(raw);
        } else if (isCopy(status)) {
            refuseCopy();
        } else if (!failure) {
            // The first error is kept and thrown after the loop, since reading must reach null
            // before the connection is idle again.
            failure = PgError::fromResult(raw, m_conn);
        }
    }
    if (failure)
        throw *failure;
    if (!rows)
        throw PgError::fromResult(nullptr, m_conn);
    return *rows;
}

PgConnection::StreamEnd PgConnection::stream(const QString &sql,
                                             const QList<PgParameter> &parameters,
                                             const StopCheck &stop, const RowHandler &onRow,
                                             const ResultEndHandler &onResultEnd)
{
    send(sql, parameters);
    // Has to come right after sending and before the first result is fetched, or libpq does not
    // accept it.
    PQsetSingleRowMode(m_conn);
    StreamEnd end;
    std::optional<PgError> failure;
    while (PGresult *raw = nextResult(stop)) {
        ResultHandle result(raw);
        switch (PQresultStatus(raw)) {
        case PGRES_SINGLE_TUPLE: {
            bool more = false;
            try {
                more = onRow(raw);
            } catch (const CancelledError &) {
                if (!cancelAndDrain())
                    m_broken = true;
                throw;
            } catch (...) {
                // The rest of the result is unread: the connection cannot be reused.
                m_broken = true;
                throw;
            }
            if (!more) {
                // Stopping mid-result: discard the connection instead of reading the rest,
                // unless it carries a transaction, which the rest is read (and dropped) for.
                result.reset();
                // Outside a transaction block drain is not called at all. Inside one, the
                // connection is kept only if the rest could be read to its end.
                if (!m_inTransactionBlock || !drain(stop))
                    m_broken = true;
                end.stopped = true;
                return end;
            }
            break;
        }
        // In single-row mode this result follows the last row and holds none itself, so it also
        // arrives when no row matched.
        case PGRES_TUPLES_OK:
            onResultEnd(raw);
            break;
        case PGRES_EMPTY_QUERY:
            break;
        case PGRES_COPY_IN:
        case PGRES_COPY_OUT:
        case PGRES_COPY_BOTH:
            // Does not return, so control does not run into the next case.
            refuseCopy();
        case PGRES_COMMAND_OK: {
            // The text is empty for commands without a row count, such as CREATE TABLE;
            // rowsAffected then stays unset, which differs from 0.
            const char *affected = PQcmdTuples(raw);
            if (affected && *affected)
                end.rowsAffected = QByteArray(affected).toLongLong();
            break;
        }
        default:
            if (!failure)
                failure = PgError::fromResult(raw, m_conn);
            break;
        }
    }
    if (failure)
        throw *failure;
    return end;
}

} // namespace vantorel
