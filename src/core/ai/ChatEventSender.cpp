#include "ChatEventSender.h"

#include "core/platform/QueuedResume.h"
#include "core/platform/UserFacingError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <coroutine>

namespace vantorel {

// Holds a producer on the reader's thread while the stream's buffer is full, until the reader
// has made room or the turn is cancelled.
class ChatEventRoomGate
{
public:
    void setFull(bool full)
    {
        std::coroutine_handle<> waiter;
        {
            QMutexLocker lock(&m_mutex);
            m_full = full;
            if (!full)
                waiter = std::exchange(m_waiter, {});
        }
        resume(waiter);
    }
    void wake()
    {
        std::coroutine_handle<> waiter;
        {
            QMutexLocker lock(&m_mutex);
            m_woken = true;
            waiter = std::exchange(m_waiter, {});
        }
        resume(waiter);
    }

    struct Awaiter
    {
        ChatEventRoomGate *gate;
        bool await_ready() const
        {
            QMutexLocker lock(&gate->m_mutex);
            return !gate->m_full || gate->m_woken;
        }
        bool await_suspend(std::coroutine_handle<> handle) const
        {
            QMutexLocker lock(&gate->m_mutex);
            if (!gate->m_full || gate->m_woken)
                return false;
            gate->m_waiter = handle;
            return true;
        }
        void await_resume() const { }
    };
    Awaiter room() { return Awaiter {this}; }

private:
    // The producer goes on from its own event loop, never inside the reader's call.
    static void resume(std::coroutine_handle<> handle)
    {
        resumeQueued(QCoreApplication::instance(), handle);
    }

    QMutex m_mutex;
    bool m_full = false;
    bool m_woken = false;
    std::coroutine_handle<> m_waiter;
};

ChatEventSender::ChatEventSender(ChatEventStream::Continuation out, CancellationToken token)
    : m_out(std::move(out)),
      m_gate(std::make_shared<ChatEventRoomGate>()),
      m_wake(token, [gate = m_gate] { gate->wake(); }),
      m_token(std::move(token))
{
    const std::weak_ptr<ChatEventRoomGate> gate = m_gate;
    m_out.onBackPressure(
        [gate] {
            if (auto held = gate.lock())
                held->setFull(true);
        },
        [gate] {
            if (auto held = gate.lock())
                held->setFull(false);
        });
}

ChatEventSender::~ChatEventSender()
{
    m_out.onBackPressure({}, {});
}

QCoro::Task<> ChatEventSender::send(ChatStreamEvent event)
{
    for (;;) {
        m_token.throwIfCancelled();
        switch (m_out.tryPush(event)) {
        case ChatEventStream::PushResult::accepted:
            co_return;
        case ChatEventStream::PushResult::closed:
            // The reader is gone: nobody wants the rest of the answer.
            throw CancelledError();
        case ChatEventStream::PushResult::full:
            co_await m_gate->room();
            break;
        }
    }
}

} // namespace vantorel
