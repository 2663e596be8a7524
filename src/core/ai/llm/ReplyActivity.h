#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>

namespace vantorel {

class StreamingHttpExchange;

// What a streaming read waits on: the head, data or the end of an exchange, a wake-up from
// elsewhere (a cancellation), or a time limit. One waiter at a time. Wake-ups resume it from
// the event loop, never inside the reply's own signal, and may come spuriously: the waiter
// looks at the reply again either way.
class ReplyActivity : public QObject
{
    Q_OBJECT
public:
    explicit ReplyActivity(QObject *parent = nullptr);

    void watch(StreamingHttpExchange *exchange);
    void wake();

    struct Awaiter
    {
        ReplyActivity *activity;
        std::chrono::milliseconds limit;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { activity->suspend(waiter, limit); }
        // False when the limit passed without a wake-up.
        bool await_resume() const noexcept { return !activity->m_timedOut; }
    };

    // co_await next(limit): true on a wake-up, false once the limit passed.
    Awaiter next(std::chrono::milliseconds limit) { return Awaiter {this, limit}; }

private:
    void suspend(std::coroutine_handle<> waiter, std::chrono::milliseconds limit);
    void resume(bool timedOut);

    QTimer m_limit;
    std::coroutine_handle<> m_waiter;
    bool m_timedOut = false;
};

} // namespace vantorel
