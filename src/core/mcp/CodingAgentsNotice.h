#pragma once

#include <QString>
#include <QStringList>

namespace vantorel {

// The state of the shared server the Coding agents pane reads its notices from.
struct CodingAgentsState
{
    bool enabled = false;
    bool listening = false;
    bool starting = false;
    bool hasActiveWorkspace = false;
};

// The notices under the switch, in order: a server switched on that neither listens nor is
// starting, and, while on, no workspace for agents to act on. Nothing while switched off.
QStringList codingAgentsNotices(const CodingAgentsState &state);

} // namespace vantorel
