#pragma once

#include "PgConfiguration.h"
#include "PgParameter.h"
#include "PgRows.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace vantorel {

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
    void discard() { m_broken = true; }
    PGconn *handle() const { return m_conn; }

    // libpq's connection keywords for a configuration.
    static QList<QPair<QByteArray, QByteArray>> keywords(const PgConfiguration &configuration);

private:
    explicit PgConnection(PGconn *conn) : m_conn(conn) { }
    void send(const QString &sql, const QList<PgParameter> &parameters);
    PGresult *nextResult(const StopCheck &stop);
    [[noreturn]] void refuseCopy();
    // Inside a transaction block a statement given up half-way is ended on the server rather
    // than by dropping the connection, which would take the transaction with it.
    bool cancelAndDrain();
    bool drain(const StopCheck &stop);

    PGconn *m_conn;
    bool m_broken = false;
    // The statement under way was sent inside a transaction block.
    bool m_inTransactionBlock = false;
};

} // namespace vantorel
