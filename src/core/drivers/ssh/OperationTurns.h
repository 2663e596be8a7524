#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <memory>

namespace vantorel {

// Runs a tunnel's operations one at a time, in call order, on the main thread: each
// operation waits for the one before it to end. Hold the Turn for the whole operation.
class OperationTurns
{
public:
    class Turn
    {
    public:
        explicit Turn(std::shared_ptr<QPromise<void>> done) : m_done(std::move(done)) { }
        Turn(Turn &&) = default;
        Turn &operator=(Turn &&) = default;
        ~Turn()
        {
            if (m_done)
                m_done->finish();
        }

    private:
        std::shared_ptr<QPromise<void>> m_done;
    };

    // Awaits every earlier operation; the caller's operation runs while it holds the result.
    QCoro::Task<Turn> next()
    {
        QFuture<void> previous = m_tail;
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        m_tail = done->future();
        Turn turn(done);
        if (!previous.isFinished())
            co_await previous;
        co_return turn;
    }

private:
    QFuture<void> m_tail;
};

} // namespace vantorel
