/*
 * Ties a window to the agent side: its first show hands over the hub and store, and every call
 * refreshes the server's active workspace.
 */
#include "AgentWindowWiring.h"

#include "AgentControlBridge.h"
#include "SharedMCPServer.h"
#include "core/workspace/WorkspaceHub.h"

namespace vantorel {

std::shared_ptr<WorkspaceState> activeWorkspaceOf(const WorkspaceHub &hub)
{
    const std::optional<QUuid> &id = hub.activeConnectionID();
    return id ? hub.workspace(*id) : nullptr;
}

void handWindowToAgents(AgentControlBridge &bridge, SharedMCPServer &server, WorkspaceHub &hub,
                        ModelContainer *container, bool firstShow)
{
    if (firstShow) {
        bridge.setHub(&hub);
        bridge.setContainer(container);
    }
    server.setActiveWorkspace(activeWorkspaceOf(hub));
    // Started last, so the bridge already has its hub and container.
    if (firstShow && server.enabled())
        server.start();
}

} // namespace vantorel
