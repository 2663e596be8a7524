#pragma once

#include "SerialQueue.h"

#include <QThreadPool>

namespace vantorel {

// Runs work on the global thread pool and answers a QFuture a coroutine can co_await. Unlike
// QtConcurrent::run, an exception thrown by work reaches the awaiter as itself.
// The same on a pool of the caller's (work that may block for long keeps off the global one).
template<typename F>
auto runInBackground(QThreadPool &pool, F work) -> QFuture<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto holder = std::make_shared<detail::PromiseHolder<R>>();
    QFuture<R> future = holder->future();
    pool.start([holder, work = std::move(work)]() mutable { holder->run(work); });
    return future;
}

template<typename F>
auto runInBackground(F work) -> QFuture<std::invoke_result_t<F>>
{
    return runInBackground(*QThreadPool::globalInstance(), std::move(work));
}

} // namespace vantorel
