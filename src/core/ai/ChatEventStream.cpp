#include "ChatEventStream.h"

#include "core/platform/QueuedResume.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QThread>
#include <QWaitCondition>
#include <coroutine>
#include <deque>

namespace vantorel {

struct ChatEventStream::State
{
    explicit State(Limits limits)
        : maxEvents(std::max<qsizetype>(1, limits.maxEvents)),
          maxTextBytes(std::max<qsizetype>(1, limits.maxTextBytes)),
          readsBeforeYield(std::max<qsizetype>(1, limits.readsBeforeYield))
    { }

    const qsizetype maxEvents;
    const qsizetype maxTextBytes;
    const qsizetype readsBeforeYield;
    // Reads answered at once since the reader last went through the event loop.
    qsizetype readyStreak = 0;

    mutable QMutex mutex;
    QWaitCondition room;
    std::deque<ChatStreamEvent> buffer;
    qsizetype bytes = 0;
    qsizetype peakEvents = 0;
    qsizetype peakBytes = 0;
    bool finished = false;
    bool cancelled = false;
    std::exception_ptr error;
    bool paused = false;
    std::coroutine_handle<> waiter;

    std::function<void(Termination)> terminationHandler;
    std::optional<Termination> termination;
    bool terminationHandled = false;

    // Serialises the back-pressure callbacks so that they alternate whatever the threads.
    QRecursiveMutex notifyMutex;
    bool deliveredPaused = false;
    std::function<void()> onFull;
    std::function<void()> onRoom;

    bool closed() const { return finished || cancelled; }
    bool hasOutcome() const { return !buffer.empty() || closed(); }
    bool atLimit() const { return qsizetype(buffer.size()) >= maxEvents || bytes >= maxTextBytes; }
    bool drainedToHalf() const
    {
        return qsizetype(buffer.size()) <= maxEvents / 2 && bytes <= maxTextBytes / 2;
    }

    // Called with the lock held; the caller resumes it after unlocking.
    std::coroutine_handle<> takeWaiter() { return std::exchange(waiter, {}); }

    // The reader always continues from its own event loop, never inside a push.
    static void resume(std::coroutine_handle<> handle)
    {
        resumeQueued(QCoreApplication::instance(), handle);
    }

    void syncBackPressure()
    {
        QMutexLocker notifyLock(&notifyMutex);
        for (;;) {
            bool nowPaused;
            {
                QMutexLocker lock(&mutex);
                nowPaused = paused;
            }
            if (nowPaused == deliveredPaused)
                return;
            deliveredPaused = nowPaused;
            const auto &callback = nowPaused ? onFull : onRoom;
            if (callback)
                callback();
        }
    }

    void terminate(Termination reason)
    {
        std::function<void(Termination)> handler;
        {
            QMutexLocker lock(&mutex);
            if (termination)
                return;
            termination = reason;
            if (terminationHandler) {
                handler = std::move(terminationHandler);
                terminationHandler = nullptr;
                terminationHandled = true;
            }
        }
        if (handler)
            handler(reason);
    }

    PushResult tryPush(const ChatStreamEvent &event)
    {
        std::coroutine_handle<> reader;
        {
            QMutexLocker lock(&mutex);
            if (closed())
                return PushResult::closed;
            const qsizetype size = event.textBytes();
            // One event larger than the whole allowance still goes through on its own.
            const bool fits = buffer.empty()
                || (qsizetype(buffer.size()) < maxEvents && bytes + size <= maxTextBytes);
            if (!fits) {
                paused = true;
            } else {
                buffer.push_back(event);
                bytes += size;
                peakEvents = std::max(peakEvents, qsizetype(buffer.size()));
                peakBytes = std::max(peakBytes, bytes);
                paused = paused || atLimit();
                reader = takeWaiter();
            }
            if (!fits) {
                lock.unlock();
                syncBackPressure();
                return PushResult::full;
            }
        }
        resume(reader);
        syncBackPressure();
        return PushResult::accepted;
    }

    bool push(const ChatStreamEvent &event)
    {
        for (;;) {
            const PushResult result = tryPush(event);
            if (result != PushResult::full)
                return result == PushResult::accepted;
            QMutexLocker lock(&mutex);
            while (paused && !closed())
                room.wait(&mutex);
        }
    }

    void finish(std::exception_ptr failure)
    {
        std::coroutine_handle<> reader;
        {
            QMutexLocker lock(&mutex);
            if (closed())
                return;
            finished = true;
            error = std::move(failure);
            reader = takeWaiter();
        }
        resume(reader);
        terminate(Termination::finished);
    }

    void cancel()
    {
        std::coroutine_handle<> reader;
        {
            QMutexLocker lock(&mutex);
            cancelled = true;
            buffer.clear();
            bytes = 0;
            error = nullptr;
            reader = takeWaiter();
            room.wakeAll();
        }
        resume(reader);
        terminate(Termination::cancelled);
    }

    std::optional<ChatStreamEvent> take()
    {
        std::exception_ptr failure;
        std::optional<ChatStreamEvent> event;
        bool roomBack = false;
        {
            QMutexLocker lock(&mutex);
            if (!buffer.empty()) {
                event = std::move(buffer.front());
                buffer.pop_front();
                bytes -= event->textBytes();
                if (paused && drainedToHalf()) {
                    paused = false;
                    roomBack = true;
                    room.wakeAll();
                }
            } else {
                failure = std::exchange(error, nullptr);
            }
        }
        if (roomBack)
            syncBackPressure();
        if (failure)
            std::rethrow_exception(failure);
        return event;
    }
};

namespace {

// Suspends the reader until an event, the finish or a cancel is there.
struct NextEventAwaiter
{
    ChatEventStream::State *state;

    bool await_ready() const
    {
        QMutexLocker lock(&state->mutex);
        if (!state->hasOutcome() || state->readyStreak >= state->readsBeforeYield)
            return false;
        ++state->readyStreak;
        return true;
    }
    bool await_suspend(std::coroutine_handle<> handle) const
    {
        QMutexLocker lock(&state->mutex);
        state->readyStreak = 0;
        if (state->hasOutcome()) {
            // Ready, but the reader has had its share: continue after what else is waiting.
            lock.unlock();
            ChatEventStream::State::resume(handle);
            return true;
        }
        Q_ASSERT_X(!state->waiter, "ChatEventStream::next", "one reader at a time");
        state->waiter = handle;
        return true;
    }
    void await_resume() const { }
};

} // namespace

ChatEventStream::ChatEventStream(Limits limits) : m_state(std::make_shared<State>(limits)) { }

ChatEventStream::~ChatEventStream()
{
    if (m_state)
        m_state->cancel();
}

ChatEventStream &ChatEventStream::operator=(ChatEventStream &&other) noexcept
{
    if (this != &other) {
        if (m_state)
            m_state->cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ChatEventStream::Continuation ChatEventStream::continuation() const
{
    return Continuation(m_state);
}

QCoro::Task<std::optional<ChatStreamEvent>> ChatEventStream::next()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    const std::shared_ptr<State> state = m_state;
    co_await NextEventAwaiter {state.get()};
    co_return state->take();
}

void ChatEventStream::cancel()
{
    m_state->cancel();
}

qsizetype ChatEventStream::peakEvents() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->peakEvents;
}

qsizetype ChatEventStream::peakTextBytes() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->peakBytes;
}

ChatEventStream::PushResult
ChatEventStream::Continuation::tryPush(const ChatStreamEvent &event) const
{
    return m_state->tryPush(event);
}

bool ChatEventStream::Continuation::push(const ChatStreamEvent &event) const
{
    Q_ASSERT_X(QThread::currentThread() != QCoreApplication::instance()->thread(),
               "ChatEventStream::push", "the reader's thread must use tryPush");
    return m_state->push(event);
}

void ChatEventStream::Continuation::finish() const
{
    m_state->finish(nullptr);
}

void ChatEventStream::Continuation::finish(std::exception_ptr error) const
{
    m_state->finish(std::move(error));
}

void ChatEventStream::Continuation::onTermination(std::function<void(Termination)> handler) const
{
    std::optional<Termination> already;
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->terminationHandled)
            return;
        if (m_state->termination) {
            already = m_state->termination;
            m_state->terminationHandled = true;
        } else {
            m_state->terminationHandler = std::move(handler);
            return;
        }
    }
    handler(*already);
}

void ChatEventStream::Continuation::onBackPressure(std::function<void()> onFull,
                                                   std::function<void()> onRoom) const
{
    QMutexLocker notifyLock(&m_state->notifyMutex);
    m_state->onFull = std::move(onFull);
    m_state->onRoom = std::move(onRoom);
    notifyLock.unlock();
    m_state->syncBackPressure();
}

bool ChatEventStream::Continuation::isClosed() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->closed();
}

} // namespace vantorel
