/*
 * Opens one client-library connection and runs statements on it, turning library failures into
 * MySQLClientError and abandoned attempts into CancelledError. Connecting goes through the
 * non-blocking start/continue calls, with a polling wait between them that watches a cancellation
 * token; once connected, queries use the blocking calls. Text queries are read whole into a list
 * of rows. Prepared statements stream instead: each column is bound to a slot chosen by its type,
 * and each fetched row is rendered from the slots into one reused cell buffer and passed to the
 * sink. The column type decides both how a slot is bound and how it is rendered, so the two
 * switches have to stay in step.
 */
#include "MySQLConnection.h"

#include "MySQLCellText.h"
#include "MySQLClientError.h"
#include "core/platform/Logging.h"
#include "core/platform/Utf8Text.h"

#include <QDeadlineTimer>

#include <errmsg.h>
#include <mutex>
#include <poll.h>

namespace vantorel {

namespace {

// The library set-up is done once per process, and call_once makes a second thread wait until the
// first has finished it. The per-thread set-up is tracked by a thread_local flag, so each thread
// that opens a connection does it once.
void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
    thread_local bool threadReady = false;
    if (!threadReady) {
        mysql_thread_init();
        threadReady = true;
    }
}

// Waits for what the client asked for, in slices short enough to notice an abandoned attempt.
int waitForClient(MYSQL *mysql, int status, const CancellationToken &abandon)
{
    // Polling cannot be woken by the token, so the slice length bounds how late a cancellation is
    // noticed: about 50 ms.
    constexpr int sliceMs = 50;
    QDeadlineTimer deadline(QDeadlineTimer::Forever);
    // Without this flag there is no time limit, and only socket activity, a poll failure or the
    // token ends the wait.
    if (status & MYSQL_WAIT_TIMEOUT)
        deadline.setRemainingTime(qint64(mysql_get_timeout_value_ms(mysql)));
    pollfd pfd {};
    pfd.fd = mysql_get_socket(mysql);
    if (status & MYSQL_WAIT_READ)
        pfd.events |= POLLIN;
    if (status & MYSQL_WAIT_WRITE)
        pfd.events |= POLLOUT;
    if (status & MYSQL_WAIT_EXCEPT)
        pfd.events |= POLLPRI;
    for (;;) {
        if (abandon.isCancelled())
            return -1;
        // The last slice shrinks to what is left: with 20 ms remaining, poll waits 20 ms rather
        // than 50.
        int slice = sliceMs;
        if (!deadline.isForever())
            slice = int(qMin<qint64>(sliceMs, deadline.remainingTime()));
        int rc = 0;
        // With no socket yet, or nothing to watch on it, the poll below serves as a plain sleep
        // and rc stays 0, so only the token and the deadline can end the loop.
        if (pfd.fd >= 0 && pfd.events != 0) {
            rc = ::poll(&pfd, 1, slice);
        } else {
            ::poll(nullptr, 0, slice);
        }
        // An interrupted poll falls through to the deadline check and tries again. Other failures
        // are handed to the client as an exceptional condition, so it is the client that decides
        // how the attempt ends.
        if (rc < 0 && errno != EINTR)
            return MYSQL_WAIT_EXCEPT;
        if (rc > 0) {
            // For example, a wait for READ that meets POLLHUP sets both READ and WRITE here, and
            // the mask then returns READ alone.
            int ready = 0;
            if (pfd.revents & (POLLIN | POLLHUP | POLLERR))
                ready |= MYSQL_WAIT_READ;
            if (pfd.revents & (POLLOUT | POLLHUP | POLLERR))
                ready |= MYSQL_WAIT_WRITE;
            if (pfd.revents & POLLPRI)
                ready |= MYSQL_WAIT_EXCEPT;
            // Hang-ups and errors wake both directions; hand on what the client waits for.
            return (ready & status) ? (ready & status) : ready;
        }
        // Tested after the poll, so a reply arriving in the final slice still wins over the
        // timeout.
        if (!deadline.isForever() && deadline.hasExpired())
            return MYSQL_WAIT_TIMEOUT;
    }
}

// Deleter that closes the statement on every way out of executePrepared, including an exception
// thrown by the sink.
struct StatementCloser
{
    void operator()(MYSQL_STMT *stmt) const { mysql_stmt_close(stmt); }
};

struct ResultFreer
{
    void operator()(MYSQL_RES *res) const { mysql_free_result(res); }
};

// Where one result column's fetched value lands.
struct ResultSlot
{
    my_bool isNull = 0;
    // Set by the library when the value did not fit its buffer; the fetch loop compares lengths
    // instead of reading it.
    my_bool error = 0;
    // Full length of the value, even when only part of it fitted into the buffer.
    unsigned long length = 0;
    // Holds unsigned values too, as the same 64 bits; appendCell casts them back.
    long long integer = 0;
    float single = 0;
    double real = 0;
    MYSQL_TIME time {};
    QByteArray bytes;
};

enum class SlotKind { integer, single, real, time, bytes };

// Types not listed, such as decimals, strings, blobs, BIT and geometry, are fetched as bytes.
// Binding, fetching and rendering all ask this function, so a type moved to another kind changes
// in all three places together.
SlotKind slotKind(int type)
{
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return SlotKind::integer;
    case MYSQL_TYPE_FLOAT:
        return SlotKind::single;
    case MYSQL_TYPE_DOUBLE:
        return SlotKind::real;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return SlotKind::time;
    default:
        return SlotKind::bytes;
    }
}

constexpr unsigned long initialByteBuffer = 4096;

// The binding stores raw pointers into the slot, so the slot must stay at its address and its byte
// buffer must not be reallocated without binding again.
void bindSlot(MYSQL_BIND &bind, ResultSlot &slot, const MySQLColumn &column)
{
    bind = MYSQL_BIND {};
    bind.is_null = &slot.isNull;
    bind.error = &slot.error;
    bind.length = &slot.length;
    switch (slotKind(column.type)) {
    case SlotKind::integer:
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &slot.integer;
        // Without the flag, an unsigned 64-bit value above the signed maximum would count as out
        // of range for the buffer.
        bind.is_unsigned = (column.flags & UNSIGNED_FLAG) ? 1 : 0;
        break;
    case SlotKind::single:
        bind.buffer_type = MYSQL_TYPE_FLOAT;
        bind.buffer = &slot.single;
        break;
    case SlotKind::real:
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &slot.real;
        break;
    case SlotKind::time:
        bind.buffer_type = static_cast<enum_field_types>(column.type);
        bind.buffer = &slot.time;
        bind.buffer_length = sizeof(MYSQL_TIME);
        break;
    case SlotKind::bytes:
        // Only an unused slot gets the initial size; when called again after growth, the larger
        // buffer is kept.
        if (slot.bytes.isEmpty())
            slot.bytes.resize(initialByteBuffer);
        bind.buffer_type = MYSQL_TYPE_BLOB;
        bind.buffer = slot.bytes.data();
        bind.buffer_length = static_cast<unsigned long>(slot.bytes.size());
        break;
    }
}

// Appends exactly one entry per call on every path, which keeps cell indexes aligned with column
// indexes. NULL becomes an absent cell, distinct from an empty text. The bytes argument matters
// only for columns of the bytes kind.
void appendCell(MySQLRowCells &cells, const MySQLColumn &column, const ResultSlot &slot,
                QByteArrayView bytes)
{
    if (slot.isNull) {
        cells.appendAbsent();
        return;
    }
    switch (slotKind(column.type)) {
    case SlotKind::integer:
        // The stored bits of 18446744073709551615 read as -1 when signed, so unsigned columns are
        // cast back before formatting.
        cells.append((column.flags & UNSIGNED_FLAG)
                         ? MySQLCellText::unsignedText(static_cast<quint64>(slot.integer))
                         : MySQLCellText::integerText(slot.integer));
        return;
    case SlotKind::single:
        cells.append(MySQLCellText::doubleText(static_cast<double>(slot.single)));
        return;
    case SlotKind::real:
        cells.append(MySQLCellText::doubleText(slot.real));
        return;
    case SlotKind::time:
        cells.append(MySQLCellText::dateTimeText(column.type, slot.time));
        return;
    case SlotKind::bytes:
        switch (column.type) {
        case MYSQL_TYPE_BIT:
            cells.append(MySQLCellText::bitText(bytes));
            return;
        case MYSQL_TYPE_GEOMETRY:
            cells.append(MySQLCellText::hexText(bytes));
            return;
        default:
            // Valid UTF-8 goes straight into the row buffer; only other bytes take the detour
            // through a converted copy.
            if (QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8())
                cells.append(bytes);
            else
                cells.append(MySQLCellText::utf8Text(bytes));
            return;
        }
    }
}

} // namespace

// A row out of range, an unknown column name and an SQL NULL all give an empty optional, so
// callers cannot tell them apart. Names are compared case-sensitively.
std::optional<QByteArray> MySQLSimpleResult::value(int row, const QByteArray &column) const
{
    if (row < 0 || row >= rows.size())
        return std::nullopt;
    const qsizetype index = columnNames.indexOf(column);
    if (index < 0 || index >= rows[row].size())
        return std::nullopt;
    return rows[row][index];
}

// Until the handle is wrapped in the returned object nothing owns it, so each failure path after
// mysql_init closes it by hand before throwing.
std::unique_ptr<MySQLConnection> MySQLConnection::open(const MySQLConnectOptions &options,
                                                       const CancellationToken &abandon)
{
    initialiseLibrary();
    MYSQL *mysql = mysql_init(nullptr);
    if (!mysql)
        throw MySQLClientError(MySQLClientError::Kind::client, CR_OUT_OF_MEMORY, QString(),
                               QStringLiteral("Out of memory."));
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    // Raised to at least 1: a negative setting would otherwise wrap to a huge unsigned number of
    // seconds.
    const unsigned int timeout = unsigned(qMax(1, options.tcpConnectTimeoutSeconds));
    const my_bool on = 1;
    const my_bool off = 0;
    // Must be set before the first _start call, which needs the non-blocking mode; 0 selects the
    // default stack size for it.
    mysql_optionsv(mysql, MYSQL_OPT_NONBLOCK, 0);
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Makes a fetch report values that did not fit, with a return code that executePrepared treats
    // as a row and not as an error.
    mysql_optionsv(mysql, MYSQL_REPORT_DATA_TRUNCATION, &on);
    // A server must never be able to ask for files of this machine.
    mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &off);
    const QByteArray caFile = options.trustRootsFile.toLocal8Bit();
    if (options.tls) {
        // Makes the connection fail when the server offers no TLS, instead of continuing
        // unencrypted.
        mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT,
                       options.verifyCertificate ? &on : &off);
        if (!caFile.isEmpty())
            mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, caFile.constData());
    }

    // Named locals, because the connect call may still read these pointers in later continue
    // steps; temporaries would be gone after the start call.
    const QByteArray host = options.host.toUtf8();
    const QByteArray user = options.username.toUtf8();
    const QByteArray password = options.password ? options.password->toUtf8() : QByteArray();
    const QByteArray database = options.database.toUtf8();
    MYSQL *connected = nullptr;
    // A missing password is passed as null and an empty one as an empty string. The returned
    // status is a bit mask of what to wait for, and 0 means the attempt has finished, well or
    // badly.
    int status = mysql_real_connect_start(&connected, mysql, host.constData(), user.constData(),
                                          options.password ? password.constData() : nullptr,
                                          database.isEmpty() ? nullptr : database.constData(),
                                          unsigned(options.port), nullptr, CLIENT_MULTI_RESULTS);
    while (status != 0) {
        const int ready = waitForClient(mysql, status, abandon);
        if (ready < 0) {
            mysql_close(mysql);
            throw CancelledError();
        }
        status = mysql_real_connect_cont(&connected, mysql, ready);
    }
    if (!connected) {
        // Built before mysql_close, since the error details live in the handle that the close
        // frees.
        const MySQLClientError error = MySQLClientError::fromConnection(mysql);
        mysql_close(mysql);
        throw error;
    }
    return std::unique_ptr<MySQLConnection>(new MySQLConnection(mysql));
}

MySQLConnection::~MySQLConnection()
{
    mysql_close(m_mysql);
}

QString MySQLConnection::tlsCipher() const
{
    const char *cipher = mysql_get_ssl_cipher(m_mysql);
    return cipher ? QString::fromUtf8(cipher) : QString();
}

MySQLSimpleResult MySQLConnection::simpleQuery(const QByteArray &sql)
{
    if (mysql_real_query(m_mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        throw MySQLClientError::fromConnection(m_mysql);
    MySQLSimpleResult result;
    std::unique_ptr<MYSQL_RES, ResultFreer> res(mysql_store_result(m_mysql));
    // No result is normal for a statement that returns no columns. A non-zero field count means
    // rows were expected but could not be read, which is an error.
    if (!res) {
        if (mysql_field_count(m_mysql) != 0)
            throw MySQLClientError::fromConnection(m_mysql);
        return result;
    }
    const unsigned n = mysql_num_fields(res.get());
    const MYSQL_FIELD *fields = mysql_fetch_fields(res.get());
    for (unsigned i = 0; i < n; ++i)
        result.columnNames.append(QByteArray(fields[i].name, int(fields[i].name_length)));
    while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
        // The lengths belong to the current row only, and are needed because a value may contain
        // zero bytes.
        const unsigned long *lengths = mysql_fetch_lengths(res.get());
        QList<std::optional<QByteArray>> values;
        values.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            if (row[i])
                values.append(QByteArray(row[i], qsizetype(lengths[i])));
            else
                values.append(std::nullopt);
        }
        result.rows.append(std::move(values));
    }
    return result;
}

// Prepares, binds the parameters, executes, then either reports affected rows or streams the
// result. The stored result is never buffered by the client, so the connection stays occupied
// until the last row is fetched or the statement is closed.
MySQLConnection::Outcome
MySQLConnection::executePrepared(const QByteArray &sql, const QList<std::optional<QString>> &binds,
                                 const RowSink &sink)
{
    std::unique_ptr<MYSQL_STMT, StatementCloser> stmt(mysql_stmt_init(m_mysql));
    if (!stmt)
        throw MySQLClientError::fromConnection(m_mysql);
    if (mysql_stmt_prepare(stmt.get(), sql.constData(), static_cast<unsigned long>(sql.size()))
        != 0)
        throw MySQLClientError::fromStatement(stmt.get());

    // Checked before anything runs: the loop below indexes binds up to the statement's own count,
    // so two placeholders with one value would read past the list.
    const unsigned long paramCount = mysql_stmt_param_count(stmt.get());
    if (paramCount != static_cast<unsigned long>(binds.size()))
        throw UserFacingError(
            QStringLiteral("MySQL error: The statement has %1 parameter(s) but %2 value(s) were "
                           "given.")
                .arg(paramCount)
                .arg(binds.size()));
    // All three vectors get their final size here, because the bindings point into the other two;
    // they must neither reallocate nor go away before the execute.
    std::vector<MYSQL_BIND> params(paramCount);
    std::vector<QByteArray> paramBytes(paramCount);
    std::vector<unsigned long> paramLengths(paramCount);
    for (unsigned long i = 0; i < paramCount; ++i) {
        MYSQL_BIND &bind = params[i];
        bind = MYSQL_BIND {};
        if (!binds[qsizetype(i)]) {
            bind.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        paramBytes[i] = binds[qsizetype(i)]->toUtf8();
        paramLengths[i] = static_cast<unsigned long>(paramBytes[i].size());
        // Every value is sent as text and the server converts it, so "42" can be given for an
        // integer column.
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = paramBytes[i].data();
        bind.buffer_length = paramLengths[i];
        bind.length = &paramLengths[i];
    }
    if (paramCount > 0 && mysql_stmt_bind_param(stmt.get(), params.data()) != 0)
        throw MySQLClientError::fromStatement(stmt.get());
    if (mysql_stmt_execute(stmt.get()) != 0)
        throw MySQLClientError::fromStatement(stmt.get());

    Outcome outcome;
    std::unique_ptr<MYSQL_RES, ResultFreer> meta(mysql_stmt_result_metadata(stmt.get()));
    if (!meta) {
        if (mysql_stmt_field_count(stmt.get()) != 0)
            throw MySQLClientError::fromStatement(stmt.get());
        const my_ulonglong affected = mysql_stmt_affected_rows(stmt.get());
        // The library returns all bits set when it has no count; affectedRows then stays empty
        // instead of showing a huge number.
        if (affected != static_cast<my_ulonglong>(-1))
            outcome.affectedRows = affected;
        return outcome;
    }
    outcome.hasResultSet = true;

    const unsigned n = mysql_num_fields(meta.get());
    const MYSQL_FIELD *fields = mysql_fetch_fields(meta.get());
    QList<MySQLColumn> columns;
    columns.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        columns.append(
            {textFromUtf8(QByteArrayView(fields[i].name, qsizetype(fields[i].name_length))),
             int(fields[i].type), fields[i].flags});
    // Sized once and never resized, since the bindings keep the addresses of these slots.
    std::vector<ResultSlot> slotList(n);
    std::vector<MYSQL_BIND> results(n);
    for (unsigned i = 0; i < n; ++i)
        bindSlot(results[i], slotList[i], columns[qsizetype(i)]);
    outcome.columns = columns;
    if (n > 0 && mysql_stmt_bind_result(stmt.get(), results.data()) != 0)
        throw MySQLClientError::fromStatement(stmt.get());

    MySQLRowCells cells;
    for (;;) {
        // Besides success, a truncation result also passes both checks below and is treated as a
        // row; the length comparison finds the values that need fetching again.
        const int rc = mysql_stmt_fetch(stmt.get());
        if (rc == MYSQL_NO_DATA)
            break;
        if (rc == 1)
            throw MySQLClientError::fromStatement(stmt.get());
        cells.clear();
        bool rebind = false;
        for (unsigned i = 0; i < n; ++i) {
            ResultSlot &slot = slotList[i];
            QByteArrayView bytes;
            if (!slot.isNull && slotKind(columns[qsizetype(i)].type) == SlotKind::bytes) {
                if (slot.length > static_cast<unsigned long>(slot.bytes.size())) {
                    // Longer than the buffer: grow it, fetch the whole value, and keep the
                    // larger buffer for the rows that follow.
                    slot.bytes.resize(qsizetype(slot.length));
                    // Resizing may move the buffer, so the binding is renewed before the column is
                    // read again from offset 0. A 10000-byte value meeting a 4096-byte buffer
                    // takes this path once; later rows up to 10000 bytes fit directly.
                    bindSlot(results[i], slot, columns[qsizetype(i)]);
                    if (mysql_stmt_fetch_column(stmt.get(), &results[i], i, 0) != 0)
                        throw MySQLClientError::fromStatement(stmt.get());
                    rebind = true;
                }
                // Cut to this row's length, as the buffer may be larger and still hold the end of
                // an earlier value.
                bytes = QByteArrayView(slot.bytes.constData(), qsizetype(slot.length));
            }
            appendCell(cells, columns[qsizetype(i)], slot, bytes);
        }
        // The statement keeps its own copy of the bindings, so without this the next fetch would
        // write to the buffer's old address.
        if (rebind && mysql_stmt_bind_result(stmt.get(), results.data()) != 0)
            throw MySQLClientError::fromStatement(stmt.get());
        // The cells are overwritten by the next row, so a sink must copy whatever it keeps.
        sink(columns, cells);
    }
    return outcome;
}

} // namespace vantorel
