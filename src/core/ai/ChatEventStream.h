#pragma once

#include "ChatStreamEvent.h"

#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

// How much a stream buffers before its producer is told to pause.
struct ChatEventStreamLimits
{
    qsizetype maxEvents = 256;
    qsizetype maxTextBytes = 1024 * 1024;
    // Events read in a row without going back to the event loop, so that a backend that keeps
    // the buffer full never holds up the main thread.
    qsizetype readsBeforeYield = 32;
};

// The one stream every backend writes a turn's events into. The producer pushes from any
// thread and finishes once, normally or with an error; the turn reads with next() on the main
// thread. The buffer holds at most a limit of events and text: a producer that fills it is
// told to pause and, once the turn has read half of it, that there is room again, so a backend
// that streams faster than the transcript takes it is slowed at its source instead of growing
// memory. Nothing pushed is dropped.
class ChatEventStream
{
public:
    using Limits = ChatEventStreamLimits;

    enum class Termination { finished, cancelled };
    enum class PushResult {
        accepted,
        // Not taken: the buffer is full. Keep the event and push it again once told of room.
        full,
        // Not taken: the stream finished or its reader is gone. Stop producing.
        closed,
    };

    struct State;

    // The producer's handle; copies share the stream. Any thread.
    class Continuation
    {
    public:
        PushResult tryPush(const ChatStreamEvent &event) const;
        // Waits while the buffer is full. For producers on threads of their own; never on the
        // reader's thread. False when the stream is closed.
        bool push(const ChatStreamEvent &event) const;
        // The first finish counts; later ones, and pushes after it, are ignored.
        void finish() const;
        void finish(std::exception_ptr error) const;

        // Runs once, when the producer finishes or the reader cancels or drops the stream
        // (at once when that already happened and no handler ran yet), on the thread that
        // ended it. The producer stops its work there.
        void onTermination(std::function<void(Termination)> handler) const;
        // onFull runs when the buffer fills, onRoom once the reader has emptied half of it;
        // they alternate, starting with onFull, and run on the thread that made the change
        // (usually the pusher's for onFull and the reader's for onRoom). Neither may wait for
        // the other thread.
        void onBackPressure(std::function<void()> onFull, std::function<void()> onRoom) const;

        bool isClosed() const;

    private:
        friend class ChatEventStream;
        explicit Continuation(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        std::shared_ptr<State> m_state;
    };

    explicit ChatEventStream(Limits limits = Limits());
    // Dropping the reader cancels the stream.
    ~ChatEventStream();
    ChatEventStream(ChatEventStream &&other) noexcept = default;
    ChatEventStream &operator=(ChatEventStream &&other) noexcept;
    ChatEventStream(const ChatEventStream &) = delete;
    ChatEventStream &operator=(const ChatEventStream &) = delete;

    Continuation continuation() const;

    // The next event in push order; nothing once the stream finished normally or was
    // cancelled. A stream finished with an error throws it once, after its last event.
    // Main thread only.
    QCoro::Task<std::optional<ChatStreamEvent>> next();

    // The reader is done: the producer is told to stop and next() answers nothing.
    void cancel();

    // The most the buffer has held at once.
    qsizetype peakEvents() const;
    qsizetype peakTextBytes() const;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vantorel
