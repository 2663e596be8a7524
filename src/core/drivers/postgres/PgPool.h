#pragma once

#include "PgCellText.h"
#include "PgConfiguration.h"
#include "PgConnection.h"
#include "PgRows.h"
#include "core/platform/Background.h"
#include "core/platform/CancellationToken.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QSet>
#include <atomic>
#include <memory>
#include <mutex>

namespace vantorel {

// A small pool of libpq connections for one server. Connections open lazily, when a request
// finds none idle, up to the configured maximum (never below two, so a cancel request does
// not queue behind the statement it cancels); one given back while the configured number of
// idle ones are already waiting is closed. All libpq work runs on worker threads shared by
// every pool of the process ("vantorel.postgres"); awaiting callers resume on their own
// thread. close() shuts the pool as a whole:
// idle connections go at once, borrowed ones when their work ends, waiting work fails.
class PgPool
{
public:
    struct Shared;

    // A connection taken out of the pool for a while; it goes back (or is closed when it
    // cannot be reused) when the lease is dropped, on whatever thread that happens. Work on
    // a lease takes turns: one piece at a time uses the connection.
    class Lease
    {
    public:
        Lease(std::shared_ptr<Shared> shared, std::unique_ptr<PgConnection> connection);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        PgConnection &connection() { return *m_connection; }
        // Waits until no other work uses the connection; the stop check ends the wait.
        std::unique_lock<std::timed_mutex> takeTurn(const PgConnection::StopCheck &stop);
        // Whether the connection was inside a transaction when its last work ended.
        bool insideTransaction() const { return m_insideTransaction; }
        void noteTransactionState() { m_insideTransaction = m_connection->insideTransaction(); }

    private:
        std::shared_ptr<Shared> m_shared;
        std::unique_ptr<PgConnection> m_connection;
        std::timed_mutex m_turn;
        std::atomic<bool> m_insideTransaction {false};
    };

    explicit PgPool(PgConfiguration configuration);
    ~PgPool();
    PgPool(const PgPool &) = delete;
    PgPool &operator=(const PgPool &) = delete;

    const PgConfiguration &configuration() const;
    void close();
    bool isClosed() const;
    // Open connections, idle and borrowed.
    int openConnections() const;

    // Runs one statement on any pooled connection and returns its whole result.
    QCoro::Task<PgRows> query(QString sql, QList<PgParameter> parameters,
                              CancellationToken token = {});
    // Takes one connection out of the pool, opening one if none is idle.
    QCoro::Task<std::shared_ptr<Lease>> borrow(CancellationToken token = {});
    // Sends a cancel request on a worker, beside the pool's connections, so it never waits
    // for one the statements it stops are holding; the application's end waits for it.
    static QFuture<bool> sendCancel(std::shared_ptr<PgCancelRequest> request);

    // Runs work(PgConnection &, stopCheck) on a worker with the leased connection.
    template<typename F>
    auto onLease(std::shared_ptr<Lease> lease, F work, CancellationToken token = {})
        -> QFuture<std::invoke_result_t<F, PgConnection &, const PgConnection::StopCheck &>>
    {
        auto stop = stopCheck(m_shared, token);
        return submit([lease = std::move(lease), work = std::move(work), stop]() mutable {
            // Let go of the lease here, before the result is handed over, so a connection that
            // cannot be reused is closed by then.
            const auto held = std::move(lease);
            const auto turn = held->takeTurn(stop);
            struct NoteOnExit
            {
                Lease &lease;
                ~NoteOnExit() { lease.noteTransactionState(); }
            } note {*held};
            stop();
            return work(held->connection(), stop);
        });
    }

    // Runs work(PgConnection &, stopCheck) on a worker with a connection of the pool.
    template<typename F>
    auto withConnection(F work, CancellationToken token = {})
        -> QFuture<std::invoke_result_t<F, PgConnection &, const PgConnection::StopCheck &>>
    {
        auto shared = m_shared;
        auto stop = stopCheck(m_shared, token);
        return submit([shared, work = std::move(work), stop]() mutable {
            auto lease = acquire(shared, stop, false);
            return work(lease->connection(), stop);
        });
    }

    // On a worker: how values of the given user types are read, with every user type they
    // are made of (elements, fields, base types). Answers are cached for the pool's life;
    // asked on a connection of its own, since the caller's may be in the middle of a result.
    static pgcell::UserTypes userTypes(const std::shared_ptr<Shared> &shared,
                                       const QList<quint32> &oids,
                                       const PgConnection::StopCheck &stop);
    std::shared_ptr<Shared> shared() const { return m_shared; }

    static PgConnection::StopCheck stopCheck(const std::shared_ptr<Shared> &shared,
                                             const CancellationToken &token);
    static std::unique_ptr<Lease> acquire(const std::shared_ptr<Shared> &shared,
                                          const PgConnection::StopCheck &stop, bool overflow);

private:
    template<typename F>
    auto submit(F work) -> QFuture<std::invoke_result_t<F>>
    {
        return runInBackground(workerThreads(), std::move(work));
    }
    static QThreadPool &workerThreads();

    std::shared_ptr<Shared> m_shared;
};

} // namespace vantorel
