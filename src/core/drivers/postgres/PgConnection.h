#pragma once

#include "PgConfiguration.h"
#include "PgParameter.h"
#include "PgRows.h"

#include <QList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
typedef struct pg_cancel PGcancel;

namespace vantorel {

// What stops the statement running on one connection, kept apart from the connection: it is
// sent from any thread, needs no connection of the pool, and still reaches the server
// process after the connection itself was given up (the server goes on with a statement
// until it next writes to a closed socket).
// One request serves one statement: it is sent at most once, by whoever asks first (the
// owner's token, or a cancel by the backend id the statement reported), and never once the
// statement's work has ended, when the connection may be running another's.
class PgCancelRequest
{
public:
    explicit PgCancelRequest(PGcancel *cancel) : m_cancel(cancel) { }
    ~PgCancelRequest();
    PgCancelRequest(const PgCancelRequest &) = delete;
    PgCancelRequest &operator=(const PgCancelRequest &) = delete;
    // Blocks until the server has the request. True when it was sent now or before; false
    // when it could not be sent or its statement had ended.
    bool send();
    // The statement's work has ended.
    void retire();

private:
    enum State { armed, sent, retired };
    PGcancel *m_cancel;
    std::atomic<int> m_state {armed};
};

// One blocking libpq connection, used only on a pool worker thread. Every wait polls the
// socket in short slices and calls the stop check between them, so closing the pool or
// cancelling the owner ends a wait promptly (the check throws).
class PgConnection
{
public:
    using StopCheck = std::function<void()>;

    struct StreamEnd
    {
        bool stopped = false; // the row handler asked to stop; the rest was not read
        std::optional<qint64> rowsAffected;
    };
    // Gets each row as a one-row result; returns false to stop reading.
    using RowHandler = std::function<bool(const PGresult *row)>;
    // Gets the rowless result that closes a row-returning statement; it still describes the
    // columns, which is all a statement that matched no row tells about them.
    using ResultEndHandler = std::function<void(const PGresult *end)>;

    static std::unique_ptr<PgConnection> open(const PgConfiguration &configuration,
                                              const StopCheck &stop);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Runs one statement and returns its whole result.
    PgRows query(const QString &sql, const QList<PgParameter> &parameters, const StopCheck &stop);
    // Runs one statement in single-row mode, handing rows over as they arrive.
    StreamEnd stream(const QString &sql, const QList<PgParameter> &parameters,
                     const StopCheck &stop, const RowHandler &onRow,
                     const ResultEndHandler &onResultEnd);

    // False once the connection is broken, mid-result or inside a transaction left open.
    bool reusable() const;
    // Inside a transaction block, a failed one included, on a connection still usable.
    bool insideTransaction() const;
    // Inside a transaction that failed: the server refuses every statement until it ends.
    bool insideFailedTransaction() const;
    // The server process of this connection.
    qint32 backendID() const;
    // A request for the next statement; made while no other thread uses the connection.
    std::shared_ptr<PgCancelRequest> cancelRequest() const;
    // While set, a statement given up by its stop check is cancelled through this request,
    // the one its reported backend id reaches, so the two never both go out.
    void setStatementCancel(std::shared_ptr<PgCancelRequest> request)
    {
        m_statementCancel = std::move(request);
    }
    void discard() { m_broken = true; }
    PGconn *handle() const { return m_conn; }

    // libpq's connection keywords for a configuration.
    static QList<QPair<QByteArray, QByteArray>> keywords(const PgConfiguration &configuration);

private:
    explicit PgConnection(PGconn *conn) : m_conn(conn) { }
    void send(const QString &sql, const QList<PgParameter> &parameters);
    PGresult *nextResult(const StopCheck &stop);
    [[noreturn]] void refuseCopy();
    // A statement given up half-way is ended on the server rather than by dropping the
    // connection: the server would go on with it (a write would still commit), and a
    // transaction would go with the connection.
    bool cancelAndDrain();
    bool drain(const StopCheck &stop);

    PGconn *m_conn;
    std::shared_ptr<PgCancelRequest> m_statementCancel;
    bool m_broken = false;
    // The statement under way was sent inside a transaction block.
    bool m_inTransactionBlock = false;
};

} // namespace vantorel
