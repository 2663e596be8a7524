#pragma once

#include "CancellationToken.h"
#include "UserFacingError.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <memory>

namespace vantorel {

namespace detail {

template<typename T>
struct RaceState
{
    QPromise<T> promise;
    bool settled = false;

    RaceState() { promise.start(); }
    void settleError(std::exception_ptr error)
    {
        if (settled)
            return;
        settled = true;
        promise.setException(error);
        promise.finish();
    }
    template<typename... V>
    void settleValue(V &&...value)
    {
        if (settled)
            return;
        settled = true;
        if constexpr (sizeof...(V) > 0)
            promise.addResult(std::forward<V>(value)...);
        promise.finish();
    }
};

template<typename T>
QCoro::Task<> runRaceOperation(QCoro::Task<T> operation, std::shared_ptr<RaceState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await operation;
            state->settleValue();
        } else {
            state->settleValue(co_await operation);
        }
    } catch (...) {
        state->settleError(std::current_exception());
    }
}

} // namespace detail

// Runs operation against a timer on the calling (main) thread: the first to finish decides.
// When the timer wins, the error from makeError() is thrown, loser is cancelled so the
// operation can stop early, and the operation's late result is dropped.
template<typename T, typename MakeError>
QCoro::Task<T> raceWithTimeout(QCoro::Task<T> operation, std::chrono::milliseconds timeout,
                               MakeError makeError, CancellationToken loser = {})
{
    auto state = std::make_shared<detail::RaceState<T>>();
    // Started eagerly; it keeps running on its own if the timer wins.
    auto running = detail::runRaceOperation<T>(std::move(operation), state);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [state, makeError, loser]() {
        if (state->settled)
            return;
        state->settleError(std::make_exception_ptr(makeError()));
        loser.cancel();
    });
    if (!state->settled)
        timer.start(timeout);
    QFuture<T> outcome = state->promise.future();
    if constexpr (std::is_void_v<T>)
        co_await outcome;
    else
        co_return co_await outcome;
}

template<typename T>
QCoro::Task<T> raceWithTimeout(QCoro::Task<T> operation, std::chrono::milliseconds timeout,
                               CancellationToken loser = {})
{
    return raceWithTimeout(
        std::move(operation), timeout,
        [] { return TimeoutError(QStringLiteral("The operation timed out.")); }, loser);
}

} // namespace vantorel
