#include "SQLiteDriver.h"

#include "core/database/DefaultDialect.h"
#include "core/database/QueryRunError.h"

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
    auto status = m_status;
    co_await connection->close();
    status->isOpen = false;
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
    if (onBackendID)
        onBackendID(1);
    auto connection = m_connection;
    co_return co_await connection->runReadOnly(sql, token);
}

QCoro::Task<> SQLiteDriver::cancel(qint32)
{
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
