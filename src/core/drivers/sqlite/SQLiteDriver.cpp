#include "SQLiteDriver.h"

#include "core/database/DefaultDialect.h"
#include "core/database/QueryRunError.h"

#include <QCoroFuture>
#include <QPromise>

namespace vantorel {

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
    m_createIfMissing = config.createIfMissing;
}

SQLiteDriver::~SQLiteDriver() = default;

QCoro::Task<std::optional<QString>> SQLiteDriver::connect(CancellationToken token)
{
    if (m_path.isEmpty())
        throw QueryRunError::withMessage(QStringLiteral("No database file selected."));
    token.throwIfCancelled();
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
    status->readerOpen.reset();
}

QCoro::Task<QueryResult> SQLiteDriver::execute(QString sql, BindValues binds,
                                               BackendIDCallback onBackendID,
                                               CancellationToken token)
{
    if (!m_status->isOpen)
        throw QueryRunError::notConnected();
    if (onBackendID)
        onBackendID(1);
    auto connection = m_connection;
    co_return co_await connection->run(sql, binds, token);
}

QCoro::Task<QueryResult> SQLiteDriver::executeReadOnly(QString sql, BackendIDCallback onBackendID,
                                                       CancellationToken token)
{
    if (!m_status->isOpen)
        throw QueryRunError::notConnected();
    auto reader = m_reader;
    QCoro::Task<> opening = openReader();
    co_await std::move(opening);
    token.throwIfCancelled();
    if (onBackendID)
        onBackendID(2);
    co_return co_await reader->runReadOnly(sql, token);
}

QCoro::Task<> SQLiteDriver::openReader()
{
    const auto status = m_status;
    if (status->readerOpen) {
        QFuture<void> open = *status->readerOpen;
        co_await open;
        co_return;
    }
    const auto opened = std::make_shared<QPromise<void>>();
    opened->start();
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
    if (backendID == 2)
        m_reader->interrupt();
    else
        m_connection->interrupt();
    co_return;
}

std::shared_ptr<SQLiteConnection> sqliteOpenConnection(const DatabaseDriverPtr &driver)
{
    const auto *sqlite = dynamic_cast<const SQLiteDriver *>(driver.get());
    if (!sqlite || !sqlite->isOpen())
        return nullptr;
    return sqlite->connection();
}

} // namespace vantorel
