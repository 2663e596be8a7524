/*
 * Installs a root view hook that passes the view's hub and container on to the agent services.
 */
#include "AgentWiring.h"

#include "RootView.h"
#include "core/mcp/AgentControlBridge.h"
#include "core/mcp/AgentWindowWiring.h"
#include "core/mcp/SharedMCPServer.h"

namespace vantorel {

void installAgentWiring(AgentControlBridge &bridge, SharedMCPServer &server)
{
    // Both are captured by reference, so they must outlive the hook.
    RootView::setAgentHook([&bridge, &server](RootView &root, bool firstShow) {
        handWindowToAgents(bridge, server, root.hub(), root.container(), firstShow);
    });
}

void installAgentWiring()
{
    installAgentWiring(AgentControlBridge::shared(), SharedMCPServer::shared());
}

} // namespace vantorel
