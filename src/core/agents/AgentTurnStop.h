#pragma once

#include "core/platform/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <memory>

namespace vantorel {

class AgentProcess;
class VantorelMCPServer;
struct ClaudeCodeTurnOptions;

// While it lives, cancelling the token (from any thread: the reader's end of the stream)
// stops the agent on the main thread.
class AgentStopOnCancel
{
public:
    AgentStopOnCancel(AgentProcess &process, const CancellationToken &token);
    ~AgentStopOnCancel();
    AgentStopOnCancel(const AgentStopOnCancel &) = delete;
    AgentStopOnCancel &operator=(const AgentStopOnCancel &) = delete;

    struct Handle;

private:
    std::shared_ptr<Handle> m_handle;
    CancellationRegistration m_registration;
};

// An agent's standard error as a failure's text: the whole UTF-8 text, or nothing when it
// is not one.
QString agentStandardErrorText(const QByteArray &bytes);

// Starts a turn's endpoint when it has one: nothing, or the launch failure naming agent when
// no port binds.
std::exception_ptr startTurnEndpoint(VantorelMCPServer *server, const QString &agent);
// A fresh folder path for one turn, prefix + a UUID, under the options' root (the app's
// temporary folder when none is given).
QString agentTurnFolder(const ClaudeCodeTurnOptions &options, const QString &prefix);

} // namespace vantorel
