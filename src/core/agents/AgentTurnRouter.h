#pragma once

#include "AgentTurn.h"
#include "core/ai/AgentTurnRoute.h"
#include "core/ai/SQLRunBridge.h"
#include "core/schema/SchemaIndexStore.h"

#include <functional>
#include <memory>

namespace vantorel {

class VantorelMCPServer;

// What each coding agent's turns are given instead of the application's own.
struct AgentTurnRouterOptions
{
    AgentTurnOptions claudeCode;
    AgentTurnOptions codex;
    AgentTurnOptions acp;
    // Told of each endpoint made, before its turn starts; for watching it from outside.
    std::function<void(const std::shared_ptr<VantorelMCPServer> &)> endpointMade;
};

// A turn's private endpoint, not started: the turn's schema and optional bridge as its only
// tools, and a token of its own.
std::shared_ptr<VantorelMCPServer> makeTurnEndpoint(QPointer<SchemaIndexStore> schemaStore,
                                                    SQLRunBridgePtr runBridge);

// Starts the turn on the coding agent the provider identifier names exactly: "claude-code",
// "codex", then the built-in ACP agents. False, with nothing started, for any other identifier.
bool routeAgentTurn(ChatEventStream::Continuation out, const AgentTurnRequest &request,
                    const AgentTurnRouterOptions &options = {});

// The route as the chat store takes it.
AgentTurnRoute agentTurnRoute(AgentTurnRouterOptions options = {});

// Hands the chat stores of the process the coding agents' route. Once, at start-up.
void installAgentTurnRoute();

} // namespace vantorel
