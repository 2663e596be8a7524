#pragma once

#include "UserFacingError.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

class QThread;
class QObject;

namespace vantorel {

namespace detail {

// Owns a promise and finishes it with CancelledError if the job is dropped unrun, so an
// awaiting coroutine always wakes (a cancelled QFuture without a result cannot be read).
template<typename R>
class PromiseHolder
{
public:
    PromiseHolder() { m_promise.start(); }
    ~PromiseHolder()
    {
        if (!m_finished)
            fail(std::make_exception_ptr(CancelledError()));
    }
    QFuture<R> future() { return m_promise.future(); }

    template<typename F>
    void run(F &work)
    {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                m_promise.addResult(work());
            }
        } catch (...) {
            m_promise.setException(std::current_exception());
        }
        m_promise.finish();
        m_finished = true;
    }

    void fail(std::exception_ptr error)
    {
        m_promise.setException(error);
        m_promise.finish();
        m_finished = true;
    }

private:
    QPromise<R> m_promise;
    bool m_finished = false;
};

} // namespace detail

// A named worker thread that runs submitted work one job at a time, in submission order.
// Results come back as QFutures, which a QCoro::Task on the main thread can co_await;
// exceptions thrown by a job are rethrown to the awaiter. Destroying the queue lets the
// running job finish and fails every job not yet started with CancelledError.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    QString label() const { return m_label; }
    // True when called from a job of this queue.
    bool isCurrent() const;

    template<typename F>
    auto submit(F work) -> QFuture<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto holder = std::make_shared<detail::PromiseHolder<R>>();
        QFuture<R> future = holder->future();
        auto closing = m_closing;
        post([holder, closing, work = std::move(work)]() mutable {
            if (closing->load())
                holder->fail(std::make_exception_ptr(CancelledError()));
            else
                holder->run(work);
        });
        return future;
    }

private:
    void post(std::function<void()> job);

    QString m_label;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
    std::shared_ptr<std::atomic<bool>> m_closing;
};

} // namespace vantorel
