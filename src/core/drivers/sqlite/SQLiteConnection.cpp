#include "SQLiteConnection.h"

#include "SQLiteCellText.h"
#include "SQLiteCipherPragmas.h"
#include "SQLiteSchemaProvider.h"

#include "core/database/QueryRunError.h"
#include "core/platform/SerialQueue.h"
#include "core/platform/Utf8Text.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <vector>

namespace vantorel {

struct SQLiteConnection::State
{
    // Guards db between the queue (open and close write it) and the main thread (interrupt
    // reads it), so an interrupt never reaches a handle that is being closed.
    std::mutex mutex;
    sqlite3 *db = nullptr;

    // Used on the queue only, by the engine's callbacks while a statement compiles or steps.
    bool recordingWrites = false;
    bool sawWrite = false;
    bool sawSchemaChange = false;
    const CancellationToken *runToken = nullptr;
    // How long one wait for another connection's lock may last, and when the current one began.
    int busyTimeoutMS = 3000;
    std::chrono::steady_clock::time_point busySince;

    sqlite3 *handle()
    {
        std::lock_guard lock(mutex);
        return db;
    }
    void setHandle(sqlite3 *handle)
    {
        std::lock_guard lock(mutex);
        db = handle;
    }
    sqlite3 *takeHandle()
    {
        std::lock_guard lock(mutex);
        return std::exchange(db, nullptr);
    }
};

namespace {

// The catalogue's name for a column without a declared type (an expression, or a table
// column declared without one), from the storage classes its values came in, one bit per
// class: whole numbers alone are int8, with reals among them float8; texts, blobs or no
// values leave it unnamed.
QString typeNameOfValues(unsigned seenClasses)
{
    const unsigned present = seenClasses & ~(1u << SQLITE_NULL);
    if (present == (1u << SQLITE_INTEGER))
        return QStringLiteral("int8");
    if (present != 0 && (present & ~((1u << SQLITE_INTEGER) | (1u << SQLITE_FLOAT))) == 0)
        return QStringLiteral("float8");
    return {};
}

const QString kCancelled = QStringLiteral("Query cancelled.");
const QString kEncryptedNoKey
    = QStringLiteral("This database appears to be encrypted — open it with a passphrase.");
const QString kEncryptedBadKey = QStringLiteral(
    "Couldn't open the encrypted database. Check the passphrase and cipher (try Auto-detect).");
const QString kUnfinishedWrite = QStringLiteral(
    "SQLite: A program stopped in the middle of writing this file; connect once without "
    "Read-only so that its unfinished changes are rolled back.");
const QString kMoreThanOneStatement
    = QStringLiteral("SQLite: the text holds more than one statement; run them one at a time.");
const QString kNotReadOnly
    = QStringLiteral("SQLite: the statement would change the database; only reads run here.");

[[noreturn]] void fail(const QString &message)
{
    throw QueryRunError::withMessage(message);
}

QString engineError(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Key material is wiped as soon as the engine has it; the optimiser may not drop this.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

// The build interprets "file:" names as URIs, whose parameters could pick another VFS or
// cipher; a chosen file name is always a plain path.
QByteArray plainFileName(const QString &path)
{
    if (path.startsWith(QLatin1String("file:")))
        return QByteArray("./") + path.toUtf8();
    return path.toUtf8();
}

void exec(sqlite3 *db, const QByteArray &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : engineError(db);
        sqlite3_free(error);
        fail(QStringLiteral("SQLite: ") + message);
    }
}

void keyWithBytes(sqlite3 *db, const QByteArray &bytes)
{
    if (bytes.size() > INT_MAX)
        fail(QStringLiteral("SQLite: couldn't apply key (%1).").arg(SQLITE_TOOBIG));
    const int rc = sqlite3_key_v2(db, "main", bytes.constData(), int(bytes.size()));
    if (rc != SQLITE_OK)
        fail(QStringLiteral("SQLite: couldn't apply key (%1).").arg(rc));
}

// Wipes hex, which the caller must hold unshared.
void applyHexKey(sqlite3 *db, QByteArray &hex, SQLiteCipher scheme)
{
    // Built in one buffer, so no intermediate copy of the key is left unwiped.
    const QByteArrayView prefix = scheme == SQLiteCipher::sqlcipher
        ? QByteArrayView("x'")
        : QByteArrayView("PRAGMA hexkey = '");
    QByteArray text;
    text.reserve(prefix.size() + hex.size() + 1);
    text.append(prefix).append(hex).append('\'');
    wipe(hex);
    try {
        if (scheme == SQLiteCipher::sqlcipher)
            keyWithBytes(db, text);
        else
            exec(db, text);
    } catch (...) {
        wipe(text);
        throw;
    }
    wipe(text);
}

void applyKey(sqlite3 *db, std::optional<SQLiteCipher> cipher, const SQLiteKey &key,
              const SQLiteCipherParams &params)
{
    const SQLiteCipher scheme = cipher.value_or(SQLiteCipher::sqlcipher);
    exec(db, "PRAGMA cipher = '" + rawValue(scheme).toUtf8() + '\'');
    for (const QString &pragma : sqliteCipherPragmas(scheme, params))
        exec(db, pragma.toUtf8());

    switch (key.mode()) {
    case SQLiteKey::Mode::passphrase: {
        QByteArray bytes = key.payload().toUtf8();
        try {
            keyWithBytes(db, bytes);
        } catch (...) {
            wipe(bytes);
            throw;
        }
        wipe(bytes);
        break;
    }
    case SQLiteKey::Mode::rawHex: {
        QByteArray hex;
        hex.reserve(key.payload().size());
        for (const QChar c : key.payload()) {
            if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))
                hex.append(char(c.unicode()));
        }
        applyHexKey(db, hex, scheme);
        break;
    }
    case SQLiteKey::Mode::keyFile: {
        QFile file(key.payload());
        if (!file.open(QIODevice::ReadOnly))
            fail(file.errorString());
        QByteArray bytes = file.readAll();
        QByteArray hex = hexString(bytes);
        wipe(bytes);
        applyHexKey(db, hex, scheme);
        break;
    }
    }
}

// Sees, while a statement compiles, what it will do: a statement writes rows when its own
// code (not a trigger's) inserts, updates or deletes and it changes no schema (DROP TABLE also
// asks to delete the table's rows).
int authorize(void *context, int action, const char *, const char *, const char *,
              const char *trigger)
{
    auto *state = static_cast<SQLiteConnection::State *>(context);
    if (!state->recordingWrites || trigger)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        state->sawWrite = true;
        break;
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
        state->sawSchemaChange = true;
        break;
    default:
        // SQLITE_CREATE_INDEX (1) through SQLITE_DROP_VIEW (17) create or drop objects.
        if (action >= SQLITE_CREATE_INDEX && action <= SQLITE_DROP_VIEW)
            state->sawSchemaChange = true;
        break;
    }
    return SQLITE_OK;
}

int progress(void *context)
{
    const auto *state = static_cast<SQLiteConnection::State *>(context);
    return state->runToken && state->runToken->isCancelled() ? 1 : 0;
}

// Waits for another connection's lock in short naps, like the engine's own busy timeout, but
// gives up as soon as the statement is cancelled or the handle interrupted: the engine's
// timeout sleeps through both, so a cancel would only land once the wait had run out.
int busyWait(void *context, int count)
{
    auto *state = static_cast<SQLiteConnection::State *>(context);
    if ((state->runToken && state->runToken->isCancelled())
        || (state->db && sqlite3_is_interrupted(state->db)))
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        state->busySince = now;
    const qint64 waited
        = std::chrono::duration_cast<std::chrono::milliseconds>(now - state->busySince).count();
    if (waited >= state->busyTimeoutMS)
        return 0;
    static constexpr int kNapsMS[] = {1, 2, 5, 10, 15, 20};
    const int nap = count < int(std::size(kNapsMS)) ? kNapsMS[count] : 20;
    sqlite3_sleep(int(qMin<qint64>(nap, state->busyTimeoutMS - waited)));
    return 1;
}

// True when nothing but blanks, semicolons and comments is left.
bool isBlankSql(const char *text)
{
    const char *p = text;
    while (p && *p) {
        if (*p == ';' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f'
            || *p == '\v') {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/'))
                ++p;
            if (*p)
                p += 2;
        } else {
            return false;
        }
    }
    return true;
}

int openFlags(bool readOnly, bool createIfMissing)
{
    // The handle is only ever used on this connection's queue (sqlite3_interrupt may come from
    // any thread), so the engine's locking around every call would only cost time, and reading
    // a row makes calls for every column.
    const int flags = SQLITE_OPEN_NOMUTEX;
    if (readOnly)
        return flags | SQLITE_OPEN_READONLY;
    return flags | SQLITE_OPEN_READWRITE | (createIfMissing ? SQLITE_OPEN_CREATE : 0);
}

QString openBody(SQLiteConnection::State &state, const QString &path, bool readOnly,
                 bool createIfMissing, std::optional<SQLiteCipher> cipher,
                 const std::optional<SQLiteKey> &key, const SQLiteCipherParams &params,
                 const SQLiteConnection::Limits &limits)
{
    // The engine opens a folder read-only as if it were a file, and its read then fails as an
    // encrypted file's would; asking for a passphrase would send the user the wrong way.
    if (QFileInfo(path).isDir())
        fail(QStringLiteral("SQLite: \u201c%1\u201d is a folder, not a database file.")
                 .arg(QDir::toNativeSeparators(path)));
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(plainFileName(path).constData(), &db,
                                   openFlags(readOnly, createIfMissing), nullptr);
    if (rc != SQLITE_OK || !db) {
        QString message = QStringLiteral("Can't open database file.");
        if (db) {
            if (rc != SQLITE_OK)
                message = engineError(db);
            sqlite3_close_v2(db);
        }
        // The engine only says "unable to open database file"; a file moved away is the
        // usual cause, and the user needs to know which file is meant.
        if ((rc & 0xff) == SQLITE_CANTOPEN && !QFileInfo::exists(path))
            message = QStringLiteral("The database file \u201c%1\u201d does not exist.")
                          .arg(QDir::toNativeSeparators(path));
        fail(QStringLiteral("SQLite: ") + message);
    }
    state.busyTimeoutMS = limits.busyTimeoutMS;
    sqlite3_busy_handler(db, busyWait, &state);
    sqlite3_set_authorizer(db, authorize, &state);
    sqlite3_progress_handler(db, qMax(1, limits.progressInterval), progress, &state);
    state.setHandle(db);

    try {
        if (key)
            applyKey(db, cipher, *key, params);
        exec(db, "SELECT count(*) FROM sqlite_master");
    } catch (...) {
        // A file another connection holds locked, or one left half written by a program
        // that stopped (which only a read-write connection rolls back), is neither encrypted
        // nor keyed wrongly: say so, rather than send the user hunting for a passphrase.
        const int extended = sqlite3_extended_errcode(db);
        QString notTheKey;
        if ((extended & 0xff) == SQLITE_BUSY || (extended & 0xff) == SQLITE_LOCKED)
            notTheKey = QStringLiteral("SQLite: ") + engineError(db);
        else if (extended == SQLITE_READONLY_ROLLBACK)
            notTheKey = kUnfinishedWrite;
        sqlite3_close_v2(state.takeHandle());
        if (!notTheKey.isEmpty())
            fail(notTheKey);
        // Otherwise the engine's own text says nothing useful ("file is not a database");
        // what helps is whether a key is missing or wrong.
        fail(key ? kEncryptedBadKey : kEncryptedNoKey);
    }
    return QStringLiteral("SQLite ") + QString::fromUtf8(sqlite3_libversion());
}

// Eight bytes at a time: most cell texts are ASCII, which needs no UTF-8 check.
bool isAscii(const char *data, int size)
{
    quint64 seen = 0;
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        seen |= word;
    }
    for (; i < size; ++i)
        seen |= quint8(data[i]);
    return (seen & 0x8080808080808080ull) == 0;
}

// The file of a database of this handle that is no longer the one at its path: moved away,
// deleted or replaced by another file since it was opened. The engine would go on reading
// the old file and, in WAL mode, commit into a log that then belongs to whatever file now
// has the name, which silently loses the writes and can damage that other file.
std::optional<QString> movedFile(sqlite3 *db)
{
    for (int i = 0; const char *name = sqlite3_db_name(db, i); ++i) {
        int moved = 0;
        // In-memory and temporary databases have no file to ask about.
        if (sqlite3_file_control(db, name, SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
            continue;
        const char *file = sqlite3_db_filename(db, name);
        return QString::fromUtf8(file ? file : name);
    }
    return std::nullopt;
}

// Refuses to go on with a file that moved; a transaction open on it is rolled back, since it
// can no longer be committed where the user would find it.
void refuseMovedFile(sqlite3 *db)
{
    const std::optional<QString> moved = movedFile(db);
    if (!moved)
        return;
    QString message = QStringLiteral("SQLite: The database file \u201c%1\u201d was moved, "
                                     "replaced or deleted after it was opened; disconnect and "
                                     "connect again to open the file now at that path.")
                          .arg(QDir::toNativeSeparators(*moved));
    if (!sqlite3_get_autocommit(db)) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        message += QStringLiteral(" The open transaction was rolled back.");
    }
    fail(message);
}

// The error of a statement the engine stopped: a cancel, a file that moved, or the engine's
// own text.
[[noreturn]] void failStatement(sqlite3 *db, int rc, const CancellationToken &token)
{
    // A cancel or an interrupt during a wait for a lock ends the wait with "busy".
    if (rc == SQLITE_INTERRUPT
        || ((rc & 0xff) == SQLITE_BUSY && (token.isCancelled() || sqlite3_is_interrupted(db))))
        fail(kCancelled);
    if (sqlite3_extended_errcode(db) == SQLITE_READONLY_DBMOVED)
        refuseMovedFile(db);
    fail(QStringLiteral("SQLite: ") + engineError(db));
}

class StatementGuard
{
public:
    explicit StatementGuard(sqlite3_stmt *statement) : m_statement(statement) { }
    ~StatementGuard() { sqlite3_finalize(m_statement); }
    StatementGuard(const StatementGuard &) = delete;
    StatementGuard &operator=(const StatementGuard &) = delete;

private:
    sqlite3_stmt *m_statement;
};

QueryResult runBody(SQLiteConnection::State &state, const QString &sql,
                    const QList<std::optional<QString>> &binds, const CancellationToken &token,
                    const SQLiteConnection::Limits &limits, bool readOnly)
{
    sqlite3 *db = state.db; // written only on this queue
    if (!db)
        throw QueryRunError::notConnected();
    // BEGIN reads as read-only to the engine: a read leaves no transaction open behind it.
    struct TransactionEnd
    {
        sqlite3 *db;
        bool readOnly;
        ~TransactionEnd()
        {
            if (readOnly && !sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    } transactionEnd {db, readOnly};
    refuseMovedFile(db);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMS = [&start] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count());
    };

    state.runToken = &token;
    struct TokenReset
    {
        SQLiteConnection::State &state;
        ~TokenReset()
        {
            state.runToken = nullptr;
            state.recordingWrites = false;
        }
    } tokenReset {state};

    const QByteArray text = sql.toUtf8();
    const char *tail = text.constData();
    sqlite3_stmt *statement = nullptr;
    state.sawWrite = false;
    state.sawSchemaChange = false;
    state.recordingWrites = true;
    int rc = SQLITE_OK;
    // Leading empty statements compile to nothing; the first real one is the statement.
    while (rc == SQLITE_OK && !statement && !isBlankSql(tail))
        rc = sqlite3_prepare_v2(db, tail, -1, &statement, &tail);
    state.recordingWrites = false;
    // A cancel can land while the statement is still being compiled.
    if (rc != SQLITE_OK)
        failStatement(db, rc, token);

    QueryResult result;
    result.sql = sql;
    if (!statement) {
        // Blank or comment-only text: nothing ran.
        result.durationMS = elapsedMS();
        return result;
    }
    StatementGuard guard(statement);
    // Running only the first of several statements would half-run what the user wrote.
    if (!isBlankSql(tail))
        fail(kMoreThanOneStatement);
    // The engine knows, from the compiled program, whether stepping would write.
    if (readOnly && !sqlite3_stmt_readonly(statement))
        fail(kNotReadOnly);

    for (int i = 0; i < binds.size(); ++i) {
        if (!binds[i]) {
            sqlite3_bind_null(statement, i + 1);
        } else {
            const QByteArray value = binds[i]->toUtf8();
            sqlite3_bind_text64(statement, i + 1, value.constData(), quint64(value.size()),
                                SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }

    const int columnCount = sqlite3_column_count(statement);
    QList<QueryColumn> columns;
    columns.reserve(columnCount);
    for (int i = 0; i < columnCount; ++i) {
        const char *name = sqlite3_column_name(statement, i);
        const char *declared = sqlite3_column_decltype(statement, i);
        const QString dataType = declared ? QString::fromUtf8(declared) : QString();
        columns.append(QueryColumn {name ? textFromUtf8(name) : QStringLiteral("?"), dataType,
                                    canonicalSQLiteTypeName(dataType)});
    }

    if (token.isCancelled())
        fail(kCancelled);

    RowCollector collector(limits.rows);
    auto cells = std::vector<CellBytes>(size_t(columnCount));
    auto scratch = std::vector<QByteArray>(size_t(columnCount));
    auto seenClasses = std::vector<unsigned>(size_t(columnCount), 0);
    bool truncated = false;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int i = 0; i < columnCount; ++i) {
            // One call a column reaches the value; the sqlite3_column_* calls would each go
            // through the statement again. The value is only read on this thread, before the
            // next step, which is all an unprotected value asks.
            sqlite3_value *value = sqlite3_column_value(statement, i);
            const int type = sqlite3_value_type(value);
            seenClasses[size_t(i)] |= 1u << type;
            if (type == SQLITE_NULL) {
                cells[size_t(i)] = std::nullopt;
                continue;
            }
            // Blobs are read raw: asking for text would stop at the first zero byte.
            const char *data = type == SQLITE_BLOB
                ? static_cast<const char *>(sqlite3_value_blob(value))
                : reinterpret_cast<const char *>(sqlite3_value_text(value));
            const int size = sqlite3_value_bytes(value);
            // Numbers and ASCII texts are kept as the engine gives them, which is what
            // sqliteCellText would answer; it decides every other case.
            if (data && type != SQLITE_BLOB && (type != SQLITE_TEXT || isAscii(data, size)))
                cells[size_t(i)] = QByteArrayView(data, size);
            else
                cells[size_t(i)] = sqliteCellText(type, data, size, scratch[size_t(i)]);
        }
        if (!collector.append(cells)) {
            truncated = true;
            break;
        }
    }
    if (!truncated && rc != SQLITE_DONE)
        failStatement(db, rc, token);

    for (int i = 0; i < columnCount; ++i) {
        if (columns[i].dataType.isEmpty())
            columns[i].typeName = typeNameOfValues(seenClasses[size_t(i)]);
    }
    result.columns = columns;
    result.fullRowCount = collector.count();
    result.rows = collector.finish();
    if (state.sawWrite && !state.sawSchemaChange)
        result.rowsAffected = sqlite3_changes64(db);
    result.durationMS = elapsedMS();
    result.truncated = truncated;
    return result;
}

} // namespace

SQLiteConnection::SQLiteConnection() : SQLiteConnection(Limits()) { }

SQLiteConnection::SQLiteConnection(Limits limits)
    : m_limits(limits),
      m_state(std::make_shared<State>()),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("vantorel.sqlite")))
{ }

SQLiteConnection::~SQLiteConnection()
{
    // Stop a running statement so the queue can finish it, then close on this thread: the
    // queue's thread is gone once it is destroyed.
    interrupt();
    m_queue.reset();
    if (sqlite3 *db = m_state->takeHandle())
        sqlite3_close_v2(db);
}

QCoro::Task<QString> SQLiteConnection::open(QString path, bool readOnly,
                                            std::optional<SQLiteCipher> cipher,
                                            std::optional<SQLiteKey> key, SQLiteCipherParams params,
                                            bool createIfMissing)
{
    auto future = m_queue->submit([state = m_state, limits = m_limits, path, readOnly, cipher,
                                   key = std::move(key), params, createIfMissing] {
        if (state->db) {
            // Opening again replaces the handle; the old one must not leak.
            sqlite3_close_v2(state->takeHandle());
        }
        return openBody(*state, path, readOnly, createIfMissing, cipher, key, params, limits);
    });
    co_return co_await future;
}

QCoro::Task<QueryResult> SQLiteConnection::run(QString sql, QList<std::optional<QString>> binds,
                                               CancellationToken token)
{
    auto future = m_queue->submit([state = m_state, limits = m_limits, sql, binds, token] {
        return runBody(*state, sql, binds, token, limits, false);
    });
    co_return co_await future;
}

QCoro::Task<QueryResult> SQLiteConnection::runReadOnly(QString sql, CancellationToken token)
{
    auto future = m_queue->submit([state = m_state, limits = m_limits, sql, token] {
        return runBody(*state, sql, {}, token, limits, true);
    });
    co_return co_await future;
}

QCoro::Task<> SQLiteConnection::close()
{
    auto future = m_queue->submit([state = m_state] {
        if (sqlite3 *db = state->takeHandle())
            sqlite3_close_v2(db);
    });
    co_await future;
}

void SQLiteConnection::interrupt()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->db)
        sqlite3_interrupt(m_state->db);
}

bool SQLiteConnection::hasHandle() const
{
    return m_state->handle() != nullptr;
}

bool SQLiteConnection::canOpenWithoutKey(const QString &path)
{
    // Read as the file lies on disk, taking no lock and making no -wal or -shm file beside
    // it: a file that another program holds locked is not taken for an encrypted one, and
    // merely choosing a file changes nothing next to it.
    const QByteArray uri = "file:"
        + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), QByteArrayLiteral("/"))
        + "?immutable=1";
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
        != SQLITE_OK) {
        if (db)
            sqlite3_close_v2(db);
        return false;
    }
    if (!db)
        return false;
    const int rc
        = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return rc == SQLITE_OK;
}

bool SQLiteConnection::looksEncrypted(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = file.read(16);
    file.close();
    static const QByteArray header("SQLite format 3\0", 16);
    if (head == header)
        return !canOpenWithoutKey(path);
    return !head.isEmpty();
}

} // namespace vantorel
