#pragma once

#include "SerialQueue.h"

#include <QThreadPool>

namespace vantorel {

// The pool our background work runs on unless it names its own. Qt's raster engine splits a
// large fill over the global pool and waits for every piece, so work of ours there made paints
// wait behind it once the pool's threads were taken (a board preparing many charts on four
// cores). The application waits for this pool when it quits, as Qt does for the global one.
QThreadPool &backgroundPool();

// Runs work on the background pool and answers a QFuture a coroutine can co_await. Unlike
// QtConcurrent::run, an exception thrown by work reaches the awaiter as itself.
// The same on a pool of the caller's (work that may block for long keeps off the shared one).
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
    return runInBackground(backgroundPool(), std::move(work));
}

} // namespace vantorel
