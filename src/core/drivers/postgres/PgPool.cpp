/*
 * Hands out a limited number of libpq connections to work on a process-wide set of threads. A
 * request is submitted to a worker, which calls acquire() to reuse an idle connection or open one,
 * and the Lease gives it back or closes it when dropped. Pool, leases and running work hold the
 * same Shared state, so it can outlive the PgPool. Blocked workers wait in short slices and run a
 * stop check between them, which is how closing and cancellation reach them. User type lookups go
 * through acquire() too and are cached in Shared.
 */
#include "PgPool.h"

#include "PgError.h"
#include "core/platform/Logging.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vantorel {

namespace {

// Bounds how long a blocked worker goes without running its stop check; cancelling a token wakes
// nobody here, so the check has to be polled.
constexpr int WaitSliceMs = 50;
// How long running work may hold the application's exit.
constexpr int kShutdownGraceMS = 5000;

} // namespace

// Work waiting for a connection holds a thread, so there are many more threads than any
// one pool's connections; idle threads expire on their own.
QThreadPool &PgPool::workerThreads()
{
    // Built on the first call and kept through a plain pointer, so no static destructor takes the
    // threads down; the post routine does the waiting at exit instead.
    static QThreadPool *threads = [] {
        auto *pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("vantorel.postgres"));
        pool->setMaxThreadCount(256);
        // Work still running when the application ends (a connect begun by a catalogue load,
        // say) would outlive the statics it uses; it gets a few seconds to finish first.
        qAddPostRoutine([] { threads->waitForDone(kShutdownGraceMS); });
        return pool;
    }();
    return *threads;
}

// The pool's state, with two independent locks: mutex guards idle and open, typeMutex guards
// readable and others. The limits and the configuration are written in the PgPool constructor
// only, so workers read them without a lock. closed is atomic because stop checks read it without
// the mutex.
struct PgPool::Shared
{
    PgConfiguration configuration;
    int maxConnections = 2;
    int maxIdle = 2;
    std::atomic<bool> closed {false};

    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<PgConnection>> idle;
    // Counts idle and leased connections and also those still being opened, as acquire() reserves
    // the slot first.
    int open = 0;

    std::mutex typeMutex;
    pgcell::UserTypes readable;
    // Types already asked about that have no readable form, remembered so they are not looked up
    // again.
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
        // closed is read under the mutex that close() holds while emptying idle, so a returning
        // connection either lands in idle before the sweep or is closed here; none is stranded.
        // With maxIdle 2 and two already idle, a third is closed and open drops by one.
        if (m_shared->closed || !m_connection->reusable()
            || int(m_shared->idle.size()) >= m_shared->maxIdle) {
            closing = std::move(m_connection);
            --m_shared->open;
        } else {
            m_shared->idle.push_back(std::move(m_connection));
        }
    }
    // Either outcome makes room for one waiter, through an idle connection or a free slot, so
    // waking one is enough.
    m_shared->returned.notify_one();
    // closing is finished here, outside the lock.
}

std::unique_lock<std::timed_mutex> PgPool::Lease::takeTurn(const PgConnection::StopCheck &stop)
{
    std::unique_lock turn(m_turn, std::defer_lock);
    // The stop check runs only after a slice fails to get the lock, and it leaves by throwing. A
    // turn that is free at once is taken without a check, so onLease() makes its own afterwards.
    while (!turn.try_lock_for(std::chrono::milliseconds(WaitSliceMs)))
        stop();
    return turn;
}

PgPool::PgPool(PgConfiguration configuration) : m_shared(std::make_shared<Shared>())
{
    // A configured maximum of 1 becomes 2. A negative idle limit becomes 0, which closes each
    // connection as it is returned.
    m_shared->maxConnections = std::max(2, configuration.maxConnections);
    m_shared->maxIdle = std::max(0, configuration.maxIdleConnections);
    // Moved last, since the two lines above still read from the parameter.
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
        // A second call finds the flag already set and returns, so the destructor may follow an
        // explicit close().
        if (m_shared->closed.exchange(true))
            return;
        // Swapped into a local so the connections are destroyed after the mutex is released.
        // Borrowed ones stay counted until their leases end: with three open and one idle, open
        // becomes 2.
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
    // A weak reference, so a stop check kept somewhere does not keep the pool's state alive; state
    // that is gone counts as shut down. Shutdown is tested before cancellation and wins when both
    // apply.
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

// Waits for an idle connection or a free slot, then opens outside the lock. With overflow the
// maximum is ignored, for callers that may already hold a connection and could otherwise wait on
// themselves.
std::unique_ptr<PgPool::Lease> PgPool::acquire(const std::shared_ptr<Shared> &shared,
                                               const PgConnection::StopCheck &stop, bool overflow)
{
    {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            // The stop check may throw and is foreign code to this loop, so it runs without the
            // mutex; idle and open are looked at only after locking again.
            lock.unlock();
            stop();
            lock.lock();
            if (!shared->idle.empty()) {
                // Takes the connection returned last.
                auto connection = std::move(shared->idle.back());
                shared->idle.pop_back();
                return std::make_unique<Lease>(shared, std::move(connection));
            }
            if (overflow || shared->open < shared->maxConnections) {
                // The slot is reserved before the slow open, so others who get the mutex meanwhile
                // cannot exceed the maximum.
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
            // Gives back the reserved slot; without this each failed connect would shrink the pool
            // for good. One waiter is then woken to use it.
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

QFuture<bool> PgPool::sendCancel(std::shared_ptr<PgCancelRequest> request)
{
    // The lambda's copy keeps the request alive until send() has returned.
    return runInBackground(workerThreads(), [request] { return request->send(); });
}

namespace {

// Every user type reachable from $1 through array elements, domain bases and composite
// fields, with what tells how its values read.
const char *const UserTypesQuery = R"(WITH RECURSIVE reached(oid) AS (
    SELECT unnest($1::oid[])
  UNION
    SELECT next.oid FROM reached
    JOIN pg_catalog.pg_type t ON t.oid = reached.oid
    CROSS JOIN LATERAL (
        SELECT t.typelem WHERE t.typelem <> 0
        UNION ALL SELECT t.typbasetype WHERE t.typbasetype <> 0
        UNION ALL SELECT a.atttypid FROM pg_catalog.pg_attribute a
            WHERE a.attrelid = t.typrelid AND a.attnum > 0 AND NOT a.attisdropped
    ) AS next(oid)
)
SELECT t.oid::int8, t.typtype::text, t.typcategory::text, t.typelem::int8, t.typbasetype::int8
FROM reached JOIN pg_catalog.pg_type t ON t.oid = reached.oid
WHERE t.oid >= 16384)";

// Reads one row of UserTypesQuery: 1 is typtype, 2 typcategory, 3 typelem, 4 typbasetype. The
// type's kind is tested before its category because a domain takes over the category of its base:
// one over text has category S but must be read through its base type. No value means there is no
// readable form.
std::optional<pgcell::UserType> userTypeOf(const PgRows &rows, int r)
{
    using Form = pgcell::UserType::Form;
    const QString kind = rows.text(r, 1);
    const QString category = rows.text(r, 2);
    const auto element = quint32(rows.int64(r, 3));
    if (kind == QLatin1String("d"))
        return pgcell::UserType {Form::domain, quint32(rows.int64(r, 4))};
    if (kind == QLatin1String("e"))
        return pgcell::UserType {Form::text, 0};
    if (kind == QLatin1String("c"))
        return pgcell::UserType {Form::composite, 0};
    if (category == QLatin1String("A") && element != 0)
        return pgcell::UserType {Form::array, element};
    if (category == QLatin1String("S"))
        return pgcell::UserType {Form::text, 0};
    return std::nullopt;
}

} // namespace

pgcell::UserTypes PgPool::userTypes(const std::shared_ptr<Shared> &shared,
                                    const QList<quint32> &oids, const PgConnection::StopCheck &stop)
{
    QStringList unknown;
    {
        // Released before the query, so a slow lookup does not block others; two threads may then
        // ask for the same type, which only repeats the work.
        std::lock_guard lock(shared->typeMutex);
        for (quint32 oid : oids) {
            if (!shared->readable.contains(oid) && !shared->others.contains(oid))
                unknown.append(QString::number(oid));
        }
        if (unknown.isEmpty())
            return shared->readable;
    }
    try {
        // Overflow is on because the caller may be holding a connection while it waits for this
        // answer.
        auto lease = acquire(shared, stop, true);
        // The OIDs travel as one array literal in a text parameter, such as {16400,16405}, which
        // the query casts to oid[].
        const PgRows rows = lease->connection().query(
            QString::fromLatin1(UserTypesQuery),
            {PgParameter::text(QLatin1Char('{') + unknown.join(QLatin1Char(','))
                               + QLatin1Char('}'))},
            stop);
        std::lock_guard lock(shared->typeMutex);
        // Each OID asked for is first taken as unreadable, since the query returns no row for a
        // built-in or dropped type. Rows then move the readable ones over. Asking for array 16405
        // with element 16400 caches both, though only one was requested.
        for (const QString &oid : std::as_const(unknown))
            shared->others.insert(oid.toUInt());
        for (int r = 0; r < rows.rowCount(); ++r) {
            const auto oid = quint32(rows.int64(r, 0));
            if (const auto type = userTypeOf(rows, r)) {
                shared->others.remove(oid);
                shared->readable.insert(oid, *type);
            } else {
                shared->others.insert(oid);
            }
        }
        return shared->readable;
    } catch (const CancelledError &) {
        // Cancellation must reach the caller and not be taken for a failed lookup.
        throw;
    } catch (const std::exception &error) {
        // Without the answer such values are shown as unsupported, never as raw bytes.
        qCWarning(lcPostgres) << "type lookup failed:" << error.what();
    }
    // After a failure nothing was added to others, so a later call asks again.
    std::lock_guard lock(shared->typeMutex);
    return shared->readable;
}

} // namespace vantorel
