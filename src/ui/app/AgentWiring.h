#pragma once

namespace vantorel {

class AgentControlBridge;
class SharedMCPServer;

// Registers, once at start-up, what every launcher window's root view hands the agent
// services when it comes on screen and when its active connection changes.
void installAgentWiring(AgentControlBridge &bridge, SharedMCPServer &server);
// The same with the process-wide bridge and shared server.
void installAgentWiring();

} // namespace vantorel
