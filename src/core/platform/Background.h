#pragma once

#include "SerialQueue.h"

#include <QThreadPool>

namespace vantorel {

// Runs work on the global thread pool and answers a QFuture a coroutine can co_await. Unlike
// QtConcurrent::run, an exception thrown by work reaches the awaiter as itself.
template<typename F>
auto runInBackground(F work) -> QFuture<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto holder = std::make_shared<detail::PromiseHolder<R>>();
    QFuture<R> future = holder->future();
    QThreadPool::globalInstance()->start(
        [holder, work = std::move(work)]() mutable { holder->run(work); });
    return future;
}

} // namespace vantorel
