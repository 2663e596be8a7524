#pragma once

#include "SQLiteConnection.h"

#include "core/database/DatabaseDriver.h"

#include <QFuture>
#include <QHash>
#include <memory>

namespace vantorel {

// The driver of SQLite database files, plain or page-encrypted. It owns one connection and
// forwards the work to it; the schema provider borrows that connection while the driver is
// open. Read-only runs go to a second connection of their own, opened on the first of them.
// Used on the main thread.
class SQLiteDriver : public DatabaseDriver
{
public:
    // What the sqlite case of the connection parameters carries.
    struct Config
    {
        QString path;
        bool readOnly = false;
        std::optional<SQLiteCipher> cipher;
        // Absent for a plain file.
        std::optional<SQLiteKey> key;
        SQLiteCipherParams params;
        // Whether a read-write open makes a new empty database where no file is. A saved
        // connection's file that went away must fail, not come back empty.
        bool createIfMissing = true;
    };

    explicit SQLiteDriver(const Config &config,
                          SQLiteConnection::Limits limits = SQLiteConnection::Limits());
    SQLiteDriver(QString path, bool readOnly, std::optional<SQLiteCipher> cipher,
                 std::optional<SQLiteKey> key, SQLiteCipherParams params,
                 SQLiteConnection::Limits limits = SQLiteConnection::Limits());
    ~SQLiteDriver() override;

    DatabaseEngine engine() const override { return DatabaseEngine::sqlite; }
    SQLDialectPtr dialect() const override { return m_dialect; }

    // "No database file selected." for an empty path; otherwise the connection's open (creating
    // a missing file only when the configuration asks), whose errors pass through. Answers
    // "SQLite <library version>".
    QCoro::Task<std::optional<QString>> connect(CancellationToken token) override;
    QCoro::Task<> close() override;
    // Reports an id of this statement's own (there is no server process, and both handles
    // take turns between statements of several owners) and runs the statement; a tripped
    // token ends it with "Query cancelled.".
    QCoro::Task<QueryResult> execute(QString sql, BindValues binds, BackendIDCallback onBackendID,
                                     CancellationToken token) override;
    // On a connection of its own, opened read-only with the file's key and kept from writing
    // (query_only), so no PRAGMA, ATTACH or transaction it runs reaches the file or the user's
    // session. Reports an id as execute does.
    QCoro::Task<QueryResult> executeReadOnly(QString sql, BackendIDCallback onBackendID,
                                             CancellationToken token) override;
    // Stops the statement that reported backendID while it is queued or runs, with "Query
    // cancelled."; whatever else runs on either handle goes on.
    QCoro::Task<> cancel(qint32 backendID) override;

    using DatabaseDriver::connect;
    using DatabaseDriver::execute;

    const QString &path() const { return m_path; }
    bool readOnly() const { return m_readOnly; }
    bool createsMissingFile() const { return m_createIfMissing; }
    std::optional<SQLiteCipher> cipher() const { return m_cipher; }
    const SQLiteCipherParams &params() const { return m_params; }
    bool isOpen() const { return m_status->isOpen; }
    const std::shared_ptr<SQLiteConnection> &connection() const { return m_connection; }

private:
    // Outlives a driver dropped while one of its operations is suspended.
    struct Status
    {
        bool isOpen = false;
        // Settled once the read-only connection is open; absent until asked, or after it failed.
        std::optional<QFuture<void>> readerOpen;
        // The statements that reported an id and have not ended, with what stops each.
        QHash<qint32, CancellationToken> reported;
        qint32 lastID = 0;
    };

    // Runs one statement under a token of its own, which the owner's token and a cancel by
    // the id it reported (a fresh one per statement) trip.
    static QCoro::Task<QueryResult> runReported(std::shared_ptr<Status> status,
                                                std::shared_ptr<SQLiteConnection> connection,
                                                QString sql, BindValues binds, bool readOnly,
                                                BackendIDCallback onBackendID,
                                                CancellationToken token);
    QCoro::Task<> openReader();

    SQLDialectPtr m_dialect;
    QString m_path;
    bool m_readOnly;
    bool m_createIfMissing = true;
    std::optional<SQLiteCipher> m_cipher;
    std::optional<SQLiteKey> m_key;
    SQLiteCipherParams m_params;
    std::shared_ptr<SQLiteConnection> m_connection;
    std::shared_ptr<SQLiteConnection> m_reader;
    std::shared_ptr<Status> m_status;
};

// The connection a schema provider may read through: the driver's, while it is an open
// SQLite driver; nothing otherwise.
std::shared_ptr<SQLiteConnection> sqliteOpenConnection(const DatabaseDriverPtr &driver);

} // namespace vantorel
