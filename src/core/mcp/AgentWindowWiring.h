#pragma once

#include <memory>

namespace vantorel {

class AgentControlBridge;
class ModelContainer;
class SharedMCPServer;
class WorkspaceHub;
class WorkspaceState;

// The workspace a window shows: its hub's workspace of the active connection, or none.
std::shared_ptr<WorkspaceState> activeWorkspaceOf(const WorkspaceHub &hub);

// What a launcher window hands the agent services. When it first comes on screen: its hub and
// the store to the bridge, its active workspace to the shared server, and a start of that server
// when the user switched it on (only the first window's actually starts one). On every later
// change of its active connection: the active workspace only.
void handWindowToAgents(AgentControlBridge &bridge, SharedMCPServer &server, WorkspaceHub &hub,
                        ModelContainer *container, bool firstShow);

} // namespace vantorel
