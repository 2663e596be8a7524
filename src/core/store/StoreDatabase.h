#pragma once

#include "ModelSchema.h"
#include "StoreError.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace vantorel::detail {

// A failed SQLite call, turned into a StoreError with the right code by whoever catches it.
struct SQLiteFailure
{
    ErrorDetails details;
};

// One SQLite connection of a container, with its prepared statements kept for reuse. Used
// on the thread that owns the container.
class StoreDatabase
{
public:
    enum class Access {
        readWrite,
        // A "file:" URI read as a file nobody changes: no lock, no side files, no writes.
        immutable,
    };

    // An empty path opens a private in-memory database. Throws SQLiteFailure.
    explicit StoreDatabase(const QString &path, Access access = Access::readWrite);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase &) = delete;
    StoreDatabase &operator=(const StoreDatabase &) = delete;

    bool isInMemory() const { return m_path.isEmpty(); }
    // Whether SQLite opened the file for reading only (it does so when it may not write).
    bool isReadOnly() const;
    // Whether the last close folds the WAL into the main file and removes the side files.
    void setCheckpointOnClose(bool enabled);

    // Runs SQL without results. Throws SQLiteFailure.
    void exec(const QString &sql);
    // The first column of the first row, or an invalid value when there is no row.
    QVariant scalar(const QString &sql);

    // A cached statement, reset and cleared for the caller. Throws SQLiteFailure.
    sqlite3_stmt *statement(const QString &sql);
    // Steps a statement; true while it yields a row. Throws SQLiteFailure.
    bool step(sqlite3_stmt *stmt);
    qint64 lastInsertKey() const;
    // The rows the last INSERT, UPDATE or DELETE changed.
    qint64 changedRows() const;
    // How long a statement waits for another connection's lock before failing as busy.
    void setBusyTimeout(int milliseconds);
    static constexpr int defaultBusyTimeoutMS = 2000;

    ErrorDetails lastError() const;

private:
    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements;
};

// Moves a field's value between memory and its column.
void bindField(sqlite3_stmt *stmt, int parameter, FieldKind kind, const QVariant &value);
QVariant readField(sqlite3_stmt *stmt, int column, FieldKind kind, bool optional);
// A value of the field's own type (QUuid, QString, qint64 …) for one given by a caller.
QVariant canonicalValue(FieldKind kind, const QVariant &value);

// The value a field without a declared default holds: empty text, zero, false …
QVariant zeroValue(FieldKind kind);

QString quotedName(const QString &name);

} // namespace vantorel::detail
