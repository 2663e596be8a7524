#pragma once

#include "core/ai/ChatRole.h"

#include <QList>
#include <QString>

namespace vantorel {

// How a transcript handed to an agent as one text names a turn's speaker.
QString agentRoleLabel(ChatRole role);

// The one prompt of an agent that keeps no conversation of its own: the system prompt, a
// separator, then every turn labelled by its role; the message answered now is last and
// always labelled "User". Texts are copied as they are.
QString composeAgentPrompt(const QString &systemPrompt, const QList<ChatTurn> &history);

} // namespace vantorel
