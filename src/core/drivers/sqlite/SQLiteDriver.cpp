/*
 * Runs statements on one database file over two handles: a main one that connect opens and execute
 * uses, and a reader that the first read-only run opens. Both kinds of run pass through
 * runReported, which gives each statement its own stop token and, when an id is wanted, files that
 * token under the id for cancel to find. The open flag, the reader's future and the table of ids
 * sit in a shared Status; an operation that suspends holds its own reference to it, so it can
 * finish after the driver is gone. Runs are refused until connect has succeeded.
 */
#include "SQLiteDriver.h"

#include "core/database/DefaultDialect.h"
#include "core/database/QueryRunError.h"

#include <QCoroFuture>
#include <QPromise>
#include <limits>

namespace vantorel {

// Both connections are created here, but neither is opened; the path is not looked at before
// connect.
SQLiteDriver::SQLiteDriver(QString path, bool readOnly, std::optional<SQLiteCipher> cipher,
                           std::optional<SQLiteKey> key, SQLiteCipherParams params,
                           SQLiteConnection::Limits limits)
    : m_dialect(defaultDialect(DatabaseEngine::sqlite)),
      m_path(std::move(path)),
      m_readOnly(readOnly),
      m_cipher(cipher),
      m_key(std::move(key)),
      m_params(params),
      m_connection(std::make_shared<SQLiteConnection>(limits)),
      m_reader(std::make_shared<SQLiteConnection>(limits)),
      m_status(std::make_shared<Status>())
{ }

SQLiteDriver::SQLiteDriver(const Config &config, SQLiteConnection::Limits limits)
    : SQLiteDriver(config.path, config.readOnly, config.cipher, config.key, config.params, limits)
{
    // A delegating constructor can have no other member initialisers, so the flag is set in the
    // body, over the default of true.
    m_createIfMissing = config.createIfMissing;
}

SQLiteDriver::~SQLiteDriver() = default;

QCoro::Task<std::optional<QString>> SQLiteDriver::connect(CancellationToken token)
{
    if (m_path.isEmpty())
        throw QueryRunError::withMessage(QStringLiteral("No database file selected."));
    token.throwIfCancelled();
    // Local references, because the members may be gone once the open has suspended this
    // coroutine.
    auto connection = m_connection;
    auto status = m_status;
    const QString version = co_await connection->open(m_path, m_readOnly, m_cipher, m_key, m_params,
                                                      m_createIfMissing);
    status->isOpen = true;
    co_return version;
}

QCoro::Task<> SQLiteDriver::close()
{
    // Closing through the queue also ends an open still under way, since it runs after it.
    auto connection = m_connection;
    auto reader = m_reader;
    auto status = m_status;
    co_await connection->close();
    co_await reader->close();
    status->isOpen = false;
    // The settled future belongs to the handle just closed; dropping it makes the next read-only
    // run open the reader again.
    status->readerOpen.reset();
}

QCoro::Task<QueryResult> SQLiteDriver::execute(QString sql, BindValues binds,
                                               BackendIDCallback onBackendID,
                                               CancellationToken token)
{
    if (!m_status->isOpen)
        throw QueryRunError::notConnected();
    QCoro::Task<QueryResult> running = runReported(m_status, m_connection, std::move(sql),
                                                   std::move(binds), false,
                                                   std::move(onBackendID), std::move(token));
    co_return co_await std::move(running);
}

QCoro::Task<QueryResult> SQLiteDriver::executeReadOnly(QString sql, BackendIDCallback onBackendID,
                                                       CancellationToken token)
{
    if (!m_status->isOpen)
        throw QueryRunError::notConnected();
    auto reader = m_reader;
    auto status = m_status;
    QCoro::Task<> opening = openReader();
    co_await std::move(opening);
    // Opening takes no token, so a cancel that came during the wait is noticed here, before the
    // statement is queued.
    token.throwIfCancelled();
    QCoro::Task<QueryResult> running = runReported(status, reader, std::move(sql), {}, true,
                                                   std::move(onBackendID), token);
    co_return co_await std::move(running);
}

QCoro::Task<QueryResult> SQLiteDriver::runReported(std::shared_ptr<Status> status,
                                                   std::shared_ptr<SQLiteConnection> connection,
                                                   QString sql, BindValues binds, bool readOnly,
                                                   BackendIDCallback onBackendID,
                                                   CancellationToken token)
{
    // sqlite3_interrupt would stop whatever steps on the handle when the cancel lands (a
    // board tile's read, a table page); a token of the statement's own stops only it.
    const CancellationToken stop;
    const CancellationRegistration forward(token, [stop] { stop.cancel(); });
    qint32 id = 0;
    if (onBackendID) {
        // Ids run 1, 2, 3 and so on; after 2147483647 comes 1 again, so the addition cannot
        // overflow and 0 stays free to mean that no id was reported.
        id = status->lastID = status->lastID == std::numeric_limits<qint32>::max()
            ? 1
            : status->lastID + 1;
        // Filed before the callback runs, so a cancel made from inside the callback already finds
        // the statement.
        status->reported.insert(id, stop);
        onBackendID(id);
    }
    // The exception is held back so that success and failure both pass the removal of the id
    // below.
    std::exception_ptr failure;
    QueryResult result;
    try {
        QCoro::Task<QueryResult> running
            = readOnly ? connection->runReadOnly(std::move(sql), stop)
                       : connection->run(std::move(sql), std::move(binds), stop);
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (id != 0)
        status->reported.remove(id);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<> SQLiteDriver::openReader()
{
    const auto status = m_status;
    if (status->readerOpen) {
        // A copy of the future, since a failed open resets readerOpen while callers are still
        // waiting on it.
        QFuture<void> open = *status->readerOpen;
        co_await open;
        co_return;
    }
    const auto opened = std::make_shared<QPromise<void>>();
    opened->start();
    // Published before the first suspension: a second read that arrives during the open waits on
    // this future instead of opening the same connection again.
    status->readerOpen = opened->future();
    const auto reader = m_reader;
    try {
        // Named first: g++ 12 mishandles temporaries inside co_await expressions.
        QCoro::Task<QString> opening = reader->open(m_path, true, m_cipher, m_key, m_params);
        co_await std::move(opening);
        QCoro::Task<QueryResult> guarding
            = reader->run(QStringLiteral("PRAGMA query_only = 1"), {});
        co_await std::move(guarding);
    } catch (...) {
        // The next read tries again; the ones waiting now fail alike.
        status->readerOpen.reset();
        opened->setException(std::current_exception());
        opened->finish();
        throw;
    }
    opened->finish();
}

QCoro::Task<> SQLiteDriver::cancel(qint32 backendID)
{
    // An id that was never reported, or whose statement has ended, is not in the table and is
    // ignored.
    if (const auto found = m_status->reported.constFind(backendID);
        found != m_status->reported.cend())
        found->cancel();
    co_return;
}

std::shared_ptr<SQLiteConnection> sqliteOpenConnection(const DatabaseDriverPtr &driver)
{
    // The cast gives null for a null driver as well as for one of another kind, so both end in the
    // same answer.
    const auto *sqlite = dynamic_cast<const SQLiteDriver *>(driver.get());
    if (!sqlite || !sqlite->isOpen())
        return nullptr;
    return sqlite->connection();
}

} // namespace vantorel
