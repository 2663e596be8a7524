#pragma once

#include "core/ai/ChatMessage.h"
#include "core/kit/ConnectionTheme.h"

#include <QList>
#include <QUuid>
#include <optional>

namespace vantorel {

class Connection;

// The newest statement the assistant proposed in its prose: the last SQL block of the newest
// message that has one. Segments whose blocks are not parsed yet count for nothing; the
// model's own tool runs and the user's typed SQL are no proposals.
std::optional<QUuid> latestProposalID(const QList<ChatMessage> &messages);

// The theme of the first stored connection with that id; the default theme when none has it.
ConnectionTheme connectionThemeOf(const QList<Connection *> &connections, const QUuid &id);

} // namespace vantorel
