#pragma once

#include "ChatEventStream.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <memory>

namespace vantorel {

class ChatEventRoomGate;

// Pushes a turn's events in order from the reader's thread, waiting for room when the reader
// falls behind. A cancelled token, or a reader that is gone, ends a send with CancelledError.
class ChatEventSender
{
public:
    ChatEventSender(ChatEventStream::Continuation out, CancellationToken token);
    ~ChatEventSender();
    ChatEventSender(const ChatEventSender &) = delete;
    ChatEventSender &operator=(const ChatEventSender &) = delete;

    QCoro::Task<> send(ChatStreamEvent event);

private:
    ChatEventStream::Continuation m_out;
    std::shared_ptr<ChatEventRoomGate> m_gate;
    CancellationRegistration m_wake;
    CancellationToken m_token;
};

} // namespace vantorel
