/*
 * Each chat turn for a coding agent goes from here to the starter for its provider, with an
 * endpoint made for that turn alone. The closure given to the chat store calls routeAgentTurn with
 * the options fixed when the closure was made. The endpoint is made only inside a matching branch,
 * so an unmatched provider creates no server.
 */
#include "AgentTurnRouter.h"

#include "ACPAgentDef.h"
#include "ACPTurn.h"
#include "AgentPrompt.h"
#include "ClaudeCodeTurn.h"
#include "CodexTurn.h"
#include "core/ai/ChatStore.h"
#include "core/mcp/VantorelMCPServer.h"

namespace vantorel {

std::shared_ptr<VantorelMCPServer> makeTurnEndpoint(QPointer<SchemaIndexStore> schemaStore,
                                                    SQLRunBridgePtr runBridge)
{
    auto toolbox = std::make_shared<MCPToolbox>(
        MCPToolbox::Fixed {std::move(schemaStore), std::move(runBridge)});
    return std::make_shared<VantorelMCPServer>(std::move(toolbox));
}

namespace {

std::shared_ptr<VantorelMCPServer> endpointFor(const AgentTurnRequest &request,
                                               const AgentTurnRouterOptions &options)
{
    std::shared_ptr<VantorelMCPServer> server
        = makeTurnEndpoint(request.schemaStore, request.runBridge);
    // The watcher sees the endpoint before it is started, so it has no port to read yet.
    if (options.endpointMade)
        options.endpointMade(server);
    return server;
}

} // namespace

bool routeAgentTurn(ChatEventStream::Continuation out, const AgentTurnRequest &request,
                    const AgentTurnRouterOptions &options)
{
    const QString &provider = request.providerID;
    if (provider == QLatin1String("claude-code")) {
        // Claude Code takes the system prompt as a separate argument; the Codex and ACP branches
        // fold it into one composed prompt.
        streamClaudeCodeTurn(std::move(out), flattenConversation(request.history),
                             request.systemPrompt, request.modelID, endpointFor(request, options),
                             options.claudeCode);
        return true;
    }
    if (provider == QLatin1String("codex")) {
        streamCodexTurn(std::move(out), endpointFor(request, options), request.modelID,
                        composeAgentPrompt(request.systemPrompt, request.history), options.codex);
        return true;
    }
    if (std::optional<ACPAgentDef> def = ACPAgentDef::builtIn(provider)) {
        // An ACP agent picks its own model.
        streamACPTurn(std::move(out), std::move(*def), endpointFor(request, options),
                      composeAgentPrompt(request.systemPrompt, request.history), options.acp);
        return true;
    }
    // The stream is left unfinished here, so on false the caller still has to end it or use
    // another route.
    return false;
}

AgentTurnRoute agentTurnRoute(AgentTurnRouterOptions options)
{
    // The options are captured by value because the route outlives this call.
    return [options = std::move(options)](ChatEventStream::Continuation out,
                                          const AgentTurnRequest &request) {
        return routeAgentTurn(std::move(out), request, options);
    };
}

void installAgentTurnRoute()
{
    ChatStore::setAgentRoute(agentTurnRoute());
}

} // namespace vantorel
