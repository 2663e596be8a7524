#include "PgPool.h"

#include "PgError.h"
#include "core/platform/Logging.h"

#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vantorel {

namespace {

constexpr int WaitSliceMs = 50;

} // namespace

// Work waiting for a connection holds a thread, so there are many more threads than any
// one pool's connections; idle threads expire on their own.
QThreadPool &PgPool::workerThreads()
{
    static QThreadPool *threads = [] {
        auto *pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("vantorel.postgres"));
        pool->setMaxThreadCount(256);
        return pool;
    }();
    return *threads;
}

struct PgPool::Shared
{
    PgConfiguration configuration;
    int maxConnections = 2;
    std::atomic<bool> closed {false};

    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<PgConnection>> idle;
    int open = 0;

    std::mutex typeMutex;
    QSet<quint32> enums;
    QSet<quint32> others;
};

PgPool::Lease::Lease(std::shared_ptr<Shared> shared, std::unique_ptr<PgConnection> connection)
    : m_shared(std::move(shared)), m_connection(std::move(connection))
{ }

PgPool::Lease::~Lease()
{
    std::unique_ptr<PgConnection> closing;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->closed || !m_connection->reusable()) {
            closing = std::move(m_connection);
            --m_shared->open;
        } else {
            m_shared->idle.push_back(std::move(m_connection));
        }
    }
    m_shared->returned.notify_one();
    // closing is finished here, outside the lock.
}

std::unique_lock<std::timed_mutex> PgPool::Lease::takeTurn(const PgConnection::StopCheck &stop)
{
    std::unique_lock turn(m_turn, std::defer_lock);
    while (!turn.try_lock_for(std::chrono::milliseconds(WaitSliceMs)))
        stop();
    return turn;
}

PgPool::PgPool(PgConfiguration configuration) : m_shared(std::make_shared<Shared>())
{
    m_shared->maxConnections = std::max(2, configuration.maxConnections);
    m_shared->configuration = std::move(configuration);
}

PgPool::~PgPool()
{
    // Work still running notices the closed pool within one wait slice and ends on its own.
    close();
}

const PgConfiguration &PgPool::configuration() const
{
    return m_shared->configuration;
}

void PgPool::close()
{
    std::vector<std::unique_ptr<PgConnection>> idle;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->closed.exchange(true))
            return;
        idle.swap(m_shared->idle);
        m_shared->open -= int(idle.size());
    }
    m_shared->returned.notify_all();
}

bool PgPool::isClosed() const
{
    return m_shared->closed;
}

int PgPool::openConnections() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->open;
}

PgConnection::StopCheck PgPool::stopCheck(const std::shared_ptr<Shared> &shared,
                                          const CancellationToken &token)
{
    std::weak_ptr<Shared> weak = shared;
    return [weak, token]() {
        auto strong = weak.lock();
        if (!strong || strong->closed)
            throw PgError(PgError::Kind::PoolShutdown,
                          QStringLiteral("The connection pool has shut down."));
        if (token.isCancelled())
            throw CancelledError();
    };
}

std::unique_ptr<PgPool::Lease> PgPool::acquire(const std::shared_ptr<Shared> &shared,
                                               const PgConnection::StopCheck &stop, bool overflow)
{
    {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            lock.unlock();
            stop();
            lock.lock();
            if (!shared->idle.empty()) {
                auto connection = std::move(shared->idle.back());
                shared->idle.pop_back();
                return std::make_unique<Lease>(shared, std::move(connection));
            }
            if (overflow || shared->open < shared->maxConnections) {
                ++shared->open;
                break;
            }
            shared->returned.wait_for(lock, std::chrono::milliseconds(WaitSliceMs));
        }
    }
    try {
        auto connection = PgConnection::open(shared->configuration, stop);
        return std::make_unique<Lease>(shared, std::move(connection));
    } catch (...) {
        {
            std::lock_guard lock(shared->mutex);
            --shared->open;
        }
        shared->returned.notify_one();
        throw;
    }
}

QCoro::Task<PgRows> PgPool::query(QString sql, QList<PgParameter> parameters,
                                  CancellationToken token)
{
    // The future is made before the await: GCC 12 mishandles lambda temporaries inside
    // co_await expressions.
    auto work = [sql, parameters](PgConnection &connection, const PgConnection::StopCheck &stop) {
        return connection.query(sql, parameters, stop);
    };
    QFuture<PgRows> future = withConnection(std::move(work), token);
    co_return co_await future;
}

QCoro::Task<std::shared_ptr<PgPool::Lease>> PgPool::borrow(CancellationToken token)
{
    auto shared = m_shared;
    auto stop = stopCheck(m_shared, token);
    auto work = [shared, stop]() -> std::shared_ptr<Lease> {
        return acquire(shared, stop, false);
    };
    QFuture<std::shared_ptr<Lease>> future = submit(std::move(work));
    co_return co_await future;
}

QSet<quint32> PgPool::enumTypes(const std::shared_ptr<Shared> &shared, const QList<quint32> &oids,
                                const PgConnection::StopCheck &stop)
{
    QSet<quint32> found;
    QStringList unknown;
    {
        std::lock_guard lock(shared->typeMutex);
        for (quint32 oid : oids) {
            if (shared->enums.contains(oid))
                found.insert(oid);
            else if (!shared->others.contains(oid))
                unknown.append(QString::number(oid));
        }
    }
    if (unknown.isEmpty())
        return found;
    try {
        auto lease = acquire(shared, stop, true);
        const PgRows rows = lease->connection().query(
            QStringLiteral("SELECT oid::int8, typtype = 'e' FROM pg_catalog.pg_type "
                           "WHERE oid = ANY ($1::oid[])"),
            {PgParameter::text(QLatin1Char('{') + unknown.join(QLatin1Char(','))
                               + QLatin1Char('}'))},
            stop);
        std::lock_guard lock(shared->typeMutex);
        for (const QString &oid : std::as_const(unknown))
            shared->others.insert(oid.toUInt());
        for (int r = 0; r < rows.rowCount(); ++r) {
            if (!rows.boolean(r, 1))
                continue;
            const auto oid = quint32(rows.int64(r, 0));
            shared->others.remove(oid);
            shared->enums.insert(oid);
            found.insert(oid);
        }
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &error) {
        // Without the answer such values are shown as unsupported, never as raw bytes.
        qCWarning(lcPostgres) << "type lookup failed:" << error.what();
    }
    return found;
}

} // namespace vantorel
