/*
 * Wraps one SQLite connection and converts field values to and from its columns. A query takes its
 * statement from statement(), binds parameters with bindField, then calls step() and reads each
 * row with readField until step() returns false. Statements are cached by SQL text and stay alive
 * until the connection closes. bindField and readField must agree on the stored form of each kind,
 * or existing rows are misread.
 */
#include "StoreDatabase.h"

#include "core/platform/UuidText.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUuid>

#include <sqlite3.h>

namespace vantorel::detail {

namespace {

// Without a connection only the result code can be described; with one, the extended code and
// message come from its latest error, so call this before anything else uses the connection.
ErrorDetails errorOf(sqlite3 *db, int rc)
{
    ErrorDetails details;
    details.domain = QStringLiteral("SQLite");
    details.code = db ? sqlite3_extended_errcode(db) : rc;
    details.description = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return details;
}

void bindText(sqlite3_stmt *stmt, int parameter, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is destroyed on return, before the
    // statement is stepped.
    sqlite3_bind_text(stmt, parameter, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    // The text is fetched before its length, because this call may convert the column to UTF-8 and
    // the byte count must be that of the converted form.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

QByteArray mapText(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QMap<QString, QString> mapFromText(const QByteArray &text)
{
    QMap<QString, QString> map;
    // Text that is not a JSON object yields an empty map, and a member that is not a string
    // becomes an empty string.
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

} // namespace

QVariant zeroValue(FieldKind kind)
{
    switch (kind) {
    case FieldKind::uuid:
        return QVariant::fromValue(QUuid());
    case FieldKind::text:
        return QVariant::fromValue(QString(QLatin1String("")));
    case FieldKind::int64:
        return QVariant::fromValue(qint64(0));
    case FieldKind::boolean:
        return QVariant::fromValue(false);
    case FieldKind::real:
        return QVariant::fromValue(0.0);
    case FieldKind::dateTime:
        return QVariant::fromValue(QDateTime());
    case FieldKind::bytes:
        return QVariant::fromValue(QByteArray(""));
    case FieldKind::stringMap:
        return QVariant::fromValue(QMap<QString, QString>());
    case FieldKind::toOne:
    case FieldKind::toMany:
        break;
    }
    return {};
}

StoreDatabase::StoreDatabase(const QString &path, Access access) : m_path(path)
{
    // An empty path means a database in memory, which vanishes with the connection.
    const QByteArray name = path.isEmpty() ? QByteArray(":memory:") : path.toUtf8();
    // An immutable open is read-only and creates no file; the URI flag lets the path be a file:
    // URI with its own parameters.
    const int modeFlags = access == Access::immutable ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                                                      : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int flags = modeFlags | SQLITE_OPEN_EXRESCODE | (path.isEmpty() ? SQLITE_OPEN_MEMORY : 0);
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle. Its error is copied out first, since the message
        // belongs to the handle, and it is closed here because the destructor does not run when a
        // constructor throws.
        const ErrorDetails details = errorOf(m_db, rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw SQLiteFailure {details};
    }
    setBusyTimeout(defaultBusyTimeoutMS);
}

StoreDatabase::~StoreDatabase()
{
    // Statements go first: with any left, sqlite3_close_v2 keeps the connection alive until they
    // are finalised, and the clean-up on close is put off.
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    // The last connection to a WAL store checkpoints and removes its side files on close.
    sqlite3_close_v2(m_db);
}

bool StoreDatabase::isReadOnly() const
{
    return sqlite3_db_readonly(m_db, "main") == 1;
}

void StoreDatabase::setCheckpointOnClose(bool enabled)
{
    // The option is a negative one, "no checkpoint on close", so enabling the checkpoint passes 0.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, enabled ? 0 : 1, nullptr);
}

void StoreDatabase::exec(const QString &sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    // The message is freed unread, as errorOf takes its text from the connection; freeing null
    // does nothing.
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw SQLiteFailure {errorOf(m_db, rc)};
}

QVariant StoreDatabase::scalar(const QString &sql)
{
    // Reads the first column of the first row. No row and an SQL NULL both give an invalid
    // variant, and whatever is not an integer comes back as text, so a real 1.5 arrives as "1.5".
    sqlite3_stmt *stmt = statement(sql);
    if (!step(stmt))
        return {};
    QVariant value;
    switch (sqlite3_column_type(stmt, 0)) {
    case SQLITE_INTEGER:
        value = QVariant::fromValue(qint64(sqlite3_column_int64(stmt, 0)));
        break;
    case SQLITE_NULL:
        break;
    default:
        value = columnText(stmt, 0);
        break;
    }
    // A statement left on a row keeps its read transaction open.
    sqlite3_reset(stmt);
    return value;
}

sqlite3_stmt *StoreDatabase::statement(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        // A reset alone keeps the old bindings, so they are cleared too; otherwise a parameter
        // left unbound would reuse its last value. Asking for the same SQL again also ends any
        // walk over its rows still in progress.
        sqlite3_reset(*it);
        sqlite3_clear_bindings(*it);
        return *it;
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw SQLiteFailure {errorOf(m_db, rc)};
    // Only a statement that was prepared successfully reaches the cache, which owns it from here
    // on.
    m_statements.insert(sql, stmt);
    return stmt;
}

// True leaves the statement on a row whose columns can be read. At the end or on an error it is
// reset, so a caller that stops early must reset it itself.
bool StoreDatabase::step(sqlite3_stmt *stmt)
{
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt);
        return false;
    }
    const ErrorDetails details = errorOf(m_db, rc);
    sqlite3_reset(stmt);
    throw SQLiteFailure {details};
}

qint64 StoreDatabase::lastInsertKey() const
{
    return sqlite3_last_insert_rowid(m_db);
}

qint64 StoreDatabase::changedRows() const
{
    return sqlite3_changes64(m_db);
}

void StoreDatabase::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}

ErrorDetails StoreDatabase::lastError() const
{
    return errorOf(m_db, sqlite3_errcode(m_db));
}

void bindField(sqlite3_stmt *stmt, int parameter, FieldKind kind, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(stmt, parameter);
        return;
    }
    switch (kind) {
    case FieldKind::uuid:
        bindText(stmt, parameter, uuidText(value.value<QUuid>()));
        break;
    case FieldKind::text:
        bindText(stmt, parameter, value.toString());
        break;
    case FieldKind::int64:
    case FieldKind::toOne:
        sqlite3_bind_int64(stmt, parameter, value.toLongLong());
        break;
    case FieldKind::boolean:
        sqlite3_bind_int(stmt, parameter, value.toBool() ? 1 : 0);
        break;
    case FieldKind::real:
        sqlite3_bind_double(stmt, parameter, value.toDouble());
        break;
    case FieldKind::dateTime: {
        const QDateTime when = value.toDateTime();
        // An invalid date-time has no instant to store and becomes NULL; readField turns that back
        // into an invalid one, or into no value for an optional field.
        if (when.isValid())
            sqlite3_bind_int64(stmt, parameter, when.toMSecsSinceEpoch());
        else
            sqlite3_bind_null(stmt, parameter);
        break;
    }
    case FieldKind::bytes: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(stmt, parameter, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case FieldKind::stringMap: {
        const QByteArray text = mapText(value.value<QMap<QString, QString>>());
        sqlite3_bind_text(stmt, parameter, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    case FieldKind::toMany:
        sqlite3_bind_null(stmt, parameter);
        break;
    }
}

QVariant readField(sqlite3_stmt *stmt, int column, FieldKind kind, bool optional)
{
    // A NULL in a required field reads as the zero value of its kind, so int64 gives 0, while an
    // optional field gives an invalid variant. A to-one field does so even when required, because
    // NULL there means no related row.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return optional || kind == FieldKind::toOne ? QVariant() : zeroValue(kind);
    switch (kind) {
    case FieldKind::uuid:
        return QVariant::fromValue(QUuid::fromString(columnText(stmt, column)));
    case FieldKind::text:
        return QVariant::fromValue(columnText(stmt, column));
    case FieldKind::int64:
    case FieldKind::toOne:
        return QVariant::fromValue(qint64(sqlite3_column_int64(stmt, column)));
    case FieldKind::boolean:
        return QVariant::fromValue(sqlite3_column_int(stmt, column) != 0);
    case FieldKind::real:
        return QVariant::fromValue(sqlite3_column_double(stmt, column));
    case FieldKind::dateTime:
        // Milliseconds since the epoch keep the instant but not the zone: 1500 reads as 1.5
        // seconds after the epoch, in UTC.
        return QVariant::fromValue(
            QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, column), Qt::UTC));
    case FieldKind::bytes: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        // The bytes are copied, since SQLite's pointer lasts only until the statement is stepped
        // or reset.
        return QVariant::fromValue(QByteArray(data, sqlite3_column_bytes(stmt, column)));
    }
    case FieldKind::stringMap: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        return QVariant::fromValue(
            mapFromText(QByteArray(text, sqlite3_column_bytes(stmt, column))));
    }
    case FieldKind::toMany:
        break;
    }
    return {};
}

// Gives a value the same type readField produces for its kind, so an int 5 for an int64 field
// becomes a qint64 5. Null input becomes an invalid variant, and relationship values pass through
// unchanged.
QVariant canonicalValue(FieldKind kind, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (kind) {
    case FieldKind::uuid:
        return QVariant::fromValue(value.value<QUuid>());
    case FieldKind::text:
        return QVariant::fromValue(value.toString());
    case FieldKind::int64:
        return QVariant::fromValue(qint64(value.toLongLong()));
    case FieldKind::boolean:
        return QVariant::fromValue(value.toBool());
    case FieldKind::real:
        return QVariant::fromValue(value.toDouble());
    case FieldKind::dateTime:
        return QVariant::fromValue(value.toDateTime());
    case FieldKind::bytes:
        return QVariant::fromValue(value.toByteArray());
    case FieldKind::stringMap:
        return QVariant::fromValue(value.value<QMap<QString, QString>>());
    case FieldKind::toOne:
    case FieldKind::toMany:
        break;
    }
    return value;
}

QString quotedName(const QString &name)
{
    QString escaped = name;
    // A quote inside a name is doubled so that it cannot end the identifier: a"b becomes "a""b".
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace vantorel::detail
