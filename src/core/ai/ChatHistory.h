#pragma once

#include "ChatMessage.h"
#include "ChatRole.h"

#include <QList>

namespace vantorel {

// The conversation before the message at end as a backend gets it, compacted so that a long
// chat does not resend every result: only the newest result digests go whole, older ones
// become a short note, and a statement the user ran from the chat becomes a short text.
// Blank messages are left out.
QList<ChatTurn> compactedChatHistory(const QList<ChatMessage> &messages, qsizetype end);

} // namespace vantorel
