#pragma once

#include "core/platform/CancellationToken.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace vantorel {

class AgentProcess;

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

} // namespace vantorel
