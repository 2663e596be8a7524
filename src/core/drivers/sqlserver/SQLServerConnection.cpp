/*
 * Runs SQL Server work through db-lib as jobs on a serial queue. connect, execute and close each
 * copy the shared state into a lambda, submit it and await its future, so the db-lib handle is
 * touched by those jobs while spid and isRunning read atomics from outside. Failure text arrives
 * sideways: the db-lib callbacks store the first error of a thread, and a call that returns
 * failure is turned into a QueryRunError carrying it. connect has to succeed before execute, which
 * otherwise reports not connected.
 */
#include "SQLServerConnection.h"
#include "SQLServerSchemaProvider.h"

#include "core/database/QueryRunError.h"
#include "core/platform/BlankText.h"
#include "core/platform/Logging.h"
#include "core/platform/SerialQueue.h"
#include "core/platform/Utf8Text.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <vector>

namespace vantorel {

namespace {

// Each thread that calls db-lib keeps its own first error: the shared queue for every
// connection, and the thread a cancel logs in from.
thread_local std::optional<QString> t_lastError;

using Handle = SQLServerLibrary::Handle;

// Must be built on the thread that made the failed call, since the stored error belongs to that
// thread. fallback is used when db-lib failed without leaving a message.
QueryRunError failure(const QString &fallback)
{
    return QueryRunError::withMessage(t_lastError.value_or(fallback));
}

// Reads every remaining result and row. Ends when db-lib reports a failure instead of an end,
// so a lost connection cannot keep it looping; answers false then.
bool discardResults(SQLServerLibrary &lib, Handle handle)
{
    for (;;) {
        const int rc = lib.results(handle);
        if (rc == SQLServerLibrary::noMoreResults)
            return true;
        if (rc == SQLServerLibrary::fail)
            return false;
        for (;;) {
            const int row = lib.nextRow(handle);
            if (row == SQLServerLibrary::noMoreRows)
                break;
            if (row == SQLServerLibrary::fail)
                return false;
        }
    }
}

// Leaves the answer unread, so callers have to go through the results to the end before they send
// again. It does not clear the stored error either: exec and scalar do that first, or an older
// message would be reported for this statement.
void send(SQLServerLibrary &lib, Handle handle, const QString &sql)
{
    const QString failed = QStringLiteral("SQL Server: '%1' failed.").arg(sql);
    if (!lib.cmd(handle, sql.toUtf8()) || !lib.sqlExec(handle))
        throw failure(failed);
}

// A statement whose rows are not wanted.
void exec(SQLServerLibrary &lib, Handle handle, const QString &sql)
{
    SQLServerConnection::resetLastError();
    send(lib, handle, sql);
    if (!discardResults(lib, handle))
        throw failure(QStringLiteral("SQL Server: '%1' failed.").arg(sql));
}

// The first column of the first row of the last result that has a row.
std::optional<QString> scalar(SQLServerLibrary &lib, Handle handle, const QString &sql)
{
    SQLServerConnection::resetLastError();
    send(lib, handle, sql);
    std::optional<QString> value;
    for (;;) {
        const int rc = lib.results(handle);
        if (rc == SQLServerLibrary::noMoreResults)
            break;
        if (rc == SQLServerLibrary::fail)
            throw failure(QStringLiteral("SQL Server: '%1' failed.").arg(sql));
        // Set again for each result, so a later result with rows replaces the value and one
        // without rows leaves it alone. Further rows are read but dropped, which leaves the handle
        // ready for the next command.
        bool first = true;
        for (;;) {
            const int row = lib.nextRow(handle);
            if (row == SQLServerLibrary::noMoreRows)
                break;
            if (row == SQLServerLibrary::fail)
                throw failure(QStringLiteral("SQL Server: '%1' failed.").arg(sql));
            if (first) {
                value = SQLServerConnection::columnText(lib, handle, 1);
                first = false;
            }
        }
    }
    return value;
}

// A count of 2 gives @p1 NVARCHAR(MAX), @p2 NVARCHAR(MAX). The numbering starts at 1 and has to
// match the @p names that execute uses for the values and in its SET prefix.
QString parameterDeclarations(qsizetype count)
{
    QStringList parts;
    for (qsizetype i = 1; i <= count; ++i)
        parts << QStringLiteral("@p%1 NVARCHAR(MAX)").arg(i);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Held through a shared pointer that every queued job copies, so a job still waiting or running
// keeps it alive after the connection object is destroyed.
struct SQLServerConnection::State
{
    SQLServerLibraryPtr library;
    RowCollectorLimits limits;
    // Used on the queue only.
    Handle handle = nullptr;
    bool readOnly = false;
    std::atomic<qint32> spid {0};
    std::atomic<bool> running {false};
};

SQLServerConnection::SQLServerConnection(SQLServerLibraryPtr library, SerialQueue *queue,
                                         RowCollectorLimits limits)
    : m_state(std::make_shared<State>()), m_queue(queue ? queue : &sharedQueue())
{
    m_state->library = std::move(library);
    m_state->limits = limits;
}

SQLServerConnection::~SQLServerConnection() = default;

SerialQueue &SQLServerConnection::sharedQueue()
{
    // Lives as long as the process: db-lib work may still be queued while statics go away.
    static SerialQueue *queue = new SerialQueue(QStringLiteral("vantorel.sqlserver"));
    return *queue;
}

qint32 SQLServerConnection::spid() const
{
    return m_state->spid.load();
}

bool SQLServerConnection::isRunning() const
{
    return m_state->running.load();
}

// SQL Server uses severities up to 10 for information and warnings, so the output of a PRINT does
// not count as an error. The first error stays, and later ones are dropped until resetLastError.
int SQLServerConnection::messageHandler(int severity, const char *text)
{
    if (severity >= 11 && text && !t_lastError)
        t_lastError = QString::fromUtf8(text);
    return 0;
}

int SQLServerConnection::errorHandler(const char *text, int libraryError)
{
    if (text && !t_lastError)
        t_lastError = QString::fromUtf8(text);
    // A statement time limit: INT_TIMEOUT makes db-lib send an attention and keep the
    // connection; INT_CANCEL would mark it dead.
    if (libraryError == 20003) // SYBETIME
        return 3;
    return 2; // INT_CANCEL
}

std::optional<QString> SQLServerConnection::lastError()
{
    return t_lastError;
}

void SQLServerConnection::resetLastError()
{
    t_lastError.reset();
}

// Several codes share a name: 37 and 45 are both varbinary, 58 and 61 both datetime, 60 and 122
// both money. A code that is not listed falls to sql_variant. execute passes the answer on to
// SQLServerSchemaProvider::typeName, so a changed spelling here reaches that mapping too.
QString SQLServerConnection::typeName(int code)
{
    switch (code) {
    case 34:
        return QStringLiteral("image");
    case 35:
        return QStringLiteral("text");
    case 37:
    case 45:
        return QStringLiteral("varbinary");
    case 39:
        return QStringLiteral("varchar");
    case 47:
        return QStringLiteral("char");
    case 48:
        return QStringLiteral("tinyint");
    case 50:
        return QStringLiteral("bit");
    case 52:
        return QStringLiteral("smallint");
    case 56:
        return QStringLiteral("int");
    case 58:
    case 61:
        return QStringLiteral("datetime");
    case 59:
        return QStringLiteral("real");
    case 60:
    case 122:
        return QStringLiteral("money");
    case 62:
        return QStringLiteral("float");
    case 106:
        return QStringLiteral("decimal");
    case 108:
        return QStringLiteral("numeric");
    case 127:
        return QStringLiteral("bigint");
    default:
        return QStringLiteral("sql_variant");
    }
}

// Keeps the first non-empty line: a value of A, a line break and B gives A. A value made of line
// breaks alone has no pieces and is trimmed as a whole; a missing value gives the bare product
// name.
QString SQLServerConnection::versionText(const std::optional<QString> &value)
{
    if (!value)
        return QStringLiteral("Microsoft SQL Server");
    const QStringList pieces = value->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return trimmedOfSpacesAndTabs(pieces.isEmpty() ? *value : pieces.first());
}

CellText SQLServerConnection::columnText(SQLServerLibrary &lib, Handle handle, int column)
{
    // A null pointer counts as NULL and becomes an empty optional. A zero length with a pointer is
    // a real empty value and becomes empty text, or a bare 0x for the types shown in hex.
    const unsigned char *data = lib.data(handle, column);
    if (!data)
        return std::nullopt;
    const int length = lib.datLen(handle, column);
    const int type = lib.colType(handle, column);
    if (type == 34 || type == 37 || type == 45) {
        static const char digits[] = "0123456789abcdef";
        QString text = QStringLiteral("0x");
        if (length > 0) {
            // Two characters for the prefix and two for each byte: the bytes 0a and ff make
            // 0x0aff.
            text.reserve(2 + 2 * length);
            for (int i = 0; i < length; ++i) {
                text += QLatin1Char(digits[data[i] >> 4]);
                text += QLatin1Char(digits[data[i] & 0x0f]);
            }
        }
        return text;
    }
    if (length <= 0)
        return QString();
    // Only the byte count dbconvert answers is text; fixed-width conversions pad the rest.
    auto attempt = [&](qsizetype size) -> std::optional<std::optional<QString>> {
        // The two optionals tell apart two ends: an empty outer one means the buffer was too small
        // and a larger one is worth trying, an empty inner one means the conversion failed and the
        // cell has no value.
        std::vector<unsigned char> buffer(size_t(size), 0);
        // One byte of the buffer is held back. A count that reaches this limit is taken as not
        // fitting, since the text may have been cut off there.
        const int destination = int(size - 1);
        const int written = lib.convert(handle, type, data, length, SQLServerLibrary::charType,
                                        buffer.data(), destination);
        if (written < 0)
            return std::optional<QString>();
        if (written >= destination)
            return std::nullopt; // did not fit
        return std::optional<QString>(
            textFromUtf8(QByteArrayView(reinterpret_cast<const char *>(buffer.data()), written)));
    };
    // A value of a few bytes, such as a number or a date, can be much longer as text, so the
    // buffer is never below 256. From 127 bytes on the size follows the length: 127 gives 256, and
    // 200 gives 402, then 804 on the second try.
    const qsizetype size = length < 127 ? 256 : 2 * qsizetype(length) + 2;
    if (auto cell = attempt(size))
        return *cell;
    if (auto cell = attempt(2 * size))
        return *cell;
    return std::nullopt;
}

QCoro::Task<QString> SQLServerConnection::connect(Params params)
{
    auto state = m_state;
    auto work = [state, params]() -> QString {
        SQLServerLibrary &lib = *state->library;
        if (!lib.initialize())
            throw QueryRunError::withMessage(
                QStringLiteral("SQL Server: db-lib failed to initialize."));
        // Clears what an earlier job on this thread left, so that a failed open reports its own
        // cause.
        resetLastError();
        SQLServerLibrary::Login login = lib.login();
        if (!login)
            throw QueryRunError::withMessage(
                QStringLiteral("SQL Server: couldn't allocate a login record."));
        struct LoginGuard
        {
            SQLServerLibrary &lib;
            SQLServerLibrary::Login login;
            ~LoginGuard() { lib.freeLogin(login); }
        } guard {lib, login};

        lib.setLoginName(login, params.username.toUtf8(), SQLServerLibrary::loginUser);
        lib.setLoginName(login, params.password.toUtf8(), SQLServerLibrary::loginPassword);
        lib.setLoginName(login, params.appName.toUtf8(), SQLServerLibrary::loginApp);
        lib.setLoginName(login, QByteArrayLiteral("UTF-8"), SQLServerLibrary::loginCharset);
        lib.setLoginVersion(login, SQLServerLibrary::tds74);
        lib.setLoginTime(params.loginTimeoutSeconds);

        Handle handle = lib.open(login, {params.host, params.port, params.sslMode});
        if (!handle)
            throw failure(QStringLiteral("Couldn't connect to %1:%2. Check the host, port, and "
                                         "credentials.")
                              .arg(params.host)
                              .arg(params.port));
        if (params.queryTimeoutSeconds > 0)
            lib.setTime(params.queryTimeoutSeconds);
        std::optional<QString> version;
        try {
            if (!params.database.isEmpty()) {
                // Inside brackets a closing bracket is written twice, so a database called a]b
                // becomes USE [a]]b] and the name cannot end the quoting early.
                QString name = params.database;
                name.replace(QLatin1Char(']'), QStringLiteral("]]"));
                exec(lib, handle, QStringLiteral("USE [") + name + QLatin1Char(']'));
            }
            state->spid = lib.spid(handle);
            version = scalar(lib, handle, QStringLiteral("SELECT @@VERSION"));
        } catch (...) {
            // The handle has not been stored in the state yet, so close could not reach it later.
            // spid goes back to 0 because it may already hold this session's number.
            lib.close(handle);
            state->spid = 0;
            throw;
        }
        // Stored last, so execute sees the new handle only after the database was chosen and the
        // version query worked.
        state->handle = handle;
        state->readOnly = params.readOnly;
        return versionText(version);
    };
    // Named steps: g++ 12 mishandles temporaries inside co_await expressions.
    QFuture<QString> future = m_queue->submit(std::move(work));
    QString version = co_await future;
    co_return version;
}

QCoro::Task<QueryResult> SQLServerConnection::execute(QString sql, BindValues values,
                                                      bool rolledBack)
{
    auto state = m_state;
    auto work = [state, sql, values, rolledBack]() -> QueryResult {
        SQLServerLibrary &lib = *state->library;
        // Read when the job runs, not when it was submitted, so a connect or close queued earlier
        // has already taken effect.
        const Handle handle = state->handle;
        if (!handle)
            throw QueryRunError::notConnected();
        QElapsedTimer timer;
        timer.start();

        // A read-only connection runs every batch inside a transaction that is rolled back,
        // whatever the batch did.
        const bool rollBack = state->readOnly || rolledBack;
        // Comes before Finish exists: if the transaction cannot be started, the batch never runs
        // and there is nothing to roll back.
        if (rollBack)
            exec(lib, handle, QStringLiteral("BEGIN TRANSACTION"));
        // Declared outside the try block so that it is destroyed after the catch has cancelled the
        // pending results; the rollback could not be sent while those were unread. On success it
        // runs after the result is built. The TRANCOUNT test keeps the rollback from failing when
        // the batch has already ended the transaction.
        struct Finish
        {
            State &state;
            bool rollBack;
            ~Finish()
            {
                state.running = false;
                if (!rollBack)
                    return;
                // An exception that left a destructor would end the process, so a failed rollback
                // is only logged.
                try {
                    exec(*state.library, state.handle,
                         QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
                } catch (const QueryRunError &e) {
                    qCWarning(lcSQLServer) << "read-only rollback failed:" << e.message();
                }
            }
        } finish {*state, rollBack};

        state->running = true;
        resetLastError();
        try {
            if (values.isEmpty()) {
                if (!lib.cmd(handle, sql.toUtf8()))
                    throw failure(QStringLiteral("SQL Server: couldn't build the command."));
                if (!lib.sqlExec(handle))
                    throw failure(QStringLiteral("SQL Server: statement failed."));
            } else {
                // Values travel as parameters of sp_executesql, so no value can change the text.
                // db-lib sends an empty value as NULL; such parameters are set to the empty text
                // at the start of the statement, on its first line so line numbers stay true.
                QString statement;
                // With the values a and an empty text, the statement starts with SET @p2 = N'';
                // and @p1 is untouched. A value that is itself NULL gets no SET and stays NULL.
                for (qsizetype i = 0; i < values.size(); ++i)
                    if (values.at(i) && values.at(i)->isEmpty())
                        statement += QStringLiteral("SET @p%1 = N''; ").arg(i + 1);
                statement += sql;
                if (!lib.rpcInit(handle, QByteArrayLiteral("sp_executesql"))
                    || !lib.rpcParam(handle, QByteArrayLiteral("@stmt"), statement.toUtf8())
                    || !lib.rpcParam(handle, QByteArrayLiteral("@params"),
                                     parameterDeclarations(values.size()).toUtf8()))
                    throw failure(QStringLiteral("SQL Server: couldn't build the command."));
                for (qsizetype i = 0; i < values.size(); ++i) {
                    std::optional<QByteArray> value;
                    if (values.at(i) && !values.at(i)->isEmpty())
                        value = values.at(i)->toUtf8();
                    if (!lib.rpcParam(handle, QStringLiteral("@p%1").arg(i + 1).toUtf8(), value))
                        throw failure(QStringLiteral("SQL Server: couldn't build the command."));
                }
                if (!lib.rpcSend(handle) || !lib.sqlOk(handle))
                    throw failure(QStringLiteral("SQL Server: statement failed."));
            }

            // A batch may return several results. Those without columns add their counts to
            // affected, while each one with columns replaces the previous, so the last result set
            // is the one returned.
            QList<QueryColumn> columns;
            RowStore rows;
            qint64 kept = 0;
            qint64 affected = 0;
            bool resultSetRead = false;
            bool truncated = false;
            for (;;) {
                const int rc = lib.results(handle);
                if (rc == SQLServerLibrary::noMoreResults)
                    break;
                if (rc == SQLServerLibrary::fail)
                    throw failure(QStringLiteral("SQL Server: statement failed."));
                const int n = lib.numCols(handle);
                if (n <= 0) {
                    // db-lib answers -1 for a statement that reports no count (SET, USE …).
                    const qint64 count = lib.count(handle);
                    if (count > 0)
                        affected += count;
                    continue;
                }
                resultSetRead = true;
                columns.clear();
                for (int i = 1; i <= n; ++i) {
                    const char *name = lib.colName(handle, i);
                    QueryColumn column;
                    column.name
                        = name && *name ? textFromUtf8(name) : QStringLiteral("col%1").arg(i);
                    column.dataType = typeName(lib.colType(handle, i));
                    column.typeName = SQLServerSchemaProvider::typeName(column.dataType);
                    columns.append(column);
                }
                rows = RowStore();
                RowCollector collector(state->limits);
                // cells holds views into texts, so the byte arrays have to stay in place until
                // append has run for the row.
                std::vector<QByteArray> texts(static_cast<size_t>(n));
                std::vector<CellBytes> cells(static_cast<size_t>(n));
                bool keeping = true;
                for (;;) {
                    const int row = lib.nextRow(handle);
                    if (row == SQLServerLibrary::noMoreRows)
                        break;
                    if (row == SQLServerLibrary::fail)
                        throw failure(QStringLiteral("SQL Server: row fetch failed."));
                    // Rows past the cap are still fetched, without being converted, because db-lib
                    // wants this result read to its end before the next one is asked for.
                    if (!keeping)
                        continue;
                    // Checked before a row is added: with a cap of 1000, the 1000th row is kept
                    // and the 1001st sets truncated, so a single result of exactly 1000 rows is
                    // not marked.
                    if (collector.count() >= state->limits.rowCap) {
                        truncated = true;
                        keeping = false;
                        continue;
                    }
                    for (int i = 0; i < n; ++i) {
                        const CellText cell = columnText(lib, handle, i + 1);
                        if (cell) {
                            texts[size_t(i)] = cell->toUtf8();
                            cells[size_t(i)] = QByteArrayView(texts[size_t(i)]);
                        } else {
                            cells[size_t(i)] = std::nullopt;
                        }
                    }
                    collector.append(cells);
                }
                kept = collector.count();
                rows = collector.finish();
            }

            // A batch can end its own transaction (a COMMIT run by EXEC, say), after which the
            // final rollback undoes nothing: what it did must not be reported as a read.
            if (rollBack
                && scalar(lib, handle, QStringLiteral("SELECT @@TRANCOUNT")) == QStringLiteral("0"))
                throw QueryRunError::withMessage(QStringLiteral(
                    "SQL Server: the statement ended the transaction; only reads run here."));

            QueryResult result;
            result.columns = columns;
            result.rows = rows;
            // Set only when no result set came back; after a SELECT the counts of other statements
            // in the batch are not reported.
            if (!resultSetRead)
                result.rowsAffected = affected;
            result.durationMS = timer.elapsed();
            result.sql = sql;
            result.truncated = truncated;
            result.fullRowCount = kept;
            return result;
        } catch (...) {
            // Whatever the server still sends for this batch would answer the next command.
            lib.cancel(handle);
            throw;
        }
    };
    QFuture<QueryResult> future = m_queue->submit(std::move(work));
    QueryResult result = co_await future;
    co_return result;
}

QCoro::Task<> SQLServerConnection::close()
{
    auto state = m_state;
    auto work = [state] {
        // Lets close run twice, or without a connect, and do nothing. Being queued like the rest,
        // it waits for statements submitted earlier; an execute queued after it finds no handle
        // and reports not connected.
        if (state->handle) {
            state->library->close(state->handle);
            state->handle = nullptr;
        }
        state->spid = 0;
    };
    QFuture<void> future = m_queue->submit(std::move(work));
    try {
        co_await future;
    } catch (...) {
        // The queue is gone only while the process ends.
    }
}

} // namespace vantorel
