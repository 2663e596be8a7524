#pragma once

#include "core/ai/ChatMessage.h"

#include <QList>
#include <QUuid>
#include <optional>

namespace vantorel {

// The proposal of the newest SQL block in the transcript: the newest message with parsed prose
// that holds one, its last such block. Messages whose prose is not parsed yet are passed over.
std::optional<QUuid> latestProposalID(const QList<ChatMessage> &messages);

// How many parsed blocks the last message's prose holds; absent for an empty chat or while
// none of its prose is parsed.
std::optional<qsizetype> lastMessageBlockCount(const QList<ChatMessage> &messages);

} // namespace vantorel
