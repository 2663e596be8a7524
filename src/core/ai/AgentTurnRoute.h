#pragma once

#include "ChatEventStream.h"
#include "ChatRole.h"
#include "SQLRunBridge.h"
#include "core/schema/SchemaIndexStore.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

namespace vantorel {

// What a chat turn hands a coding agent in place of the streaming service: never the in-app
// tools, the token limit or the temperature.
struct AgentTurnRequest
{
    QString providerID;
    QString modelID;
    QString systemPrompt;
    QList<ChatTurn> history;
    // What the agent's own endpoint serves: the turn's schema and, when the model may run SQL,
    // the turn's bridge with its budget.
    QPointer<SchemaIndexStore> schemaStore;
    SQLRunBridgePtr runBridge;
};

// Starts the turn on the coding agent of request.providerID, its events going to out, and
// answers true; answers false, leaving out untouched, when no agent has that identifier. The
// agents sit above the chat, so the route is handed to the chat store from there. Main thread.
using AgentTurnRoute
    = std::function<bool(ChatEventStream::Continuation out, const AgentTurnRequest &request)>;

} // namespace vantorel
