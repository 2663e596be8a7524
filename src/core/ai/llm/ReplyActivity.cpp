/*
 * Parks one coroutine until a wake-up or the timer resumes it, and records which of the two it
 * was.
 */
#include "ReplyActivity.h"

#include "StreamingHttpExchange.h"

namespace vantorel {

ReplyActivity::ReplyActivity(QObject *parent) : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] { resume(true); });
}

void ReplyActivity::watch(StreamingHttpExchange *exchange)
{
    connect(exchange, &StreamingHttpExchange::activity, this, &ReplyActivity::wake);
}

void ReplyActivity::wake()
{
    // Queued to this object: dropped when it is gone, and run outside the emitter's signal.
    QMetaObject::invokeMethod(this, [this] { resume(false); }, Qt::QueuedConnection);
}

void ReplyActivity::suspend(std::coroutine_handle<> waiter, std::chrono::milliseconds limit)
{
    m_waiter = waiter;
    m_timedOut = false;
    m_limit.start(limit);
}

void ReplyActivity::resume(bool timedOut)
{
    // A wake-up with nobody waiting is dropped.
    if (!m_waiter)
        return;
    m_limit.stop();
    m_timedOut = timedOut;
    // Cleared before resuming, since the coroutine may wait again and store a new handle before
    // resume() returns.
    std::exchange(m_waiter, {}).resume();
}

} // namespace vantorel
