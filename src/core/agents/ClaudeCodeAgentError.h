#pragma once

#include "core/platform/UserFacingError.h"

namespace vantorel {

// Why a local coding agent's turn ended with an error; the message is the text the chat shows.
class ClaudeCodeAgentError : public UserFacingError
{
public:
    enum class Kind { launchFailed, failed, notFound };

    // The texts name the agent run: Claude Code unless another is given ("Codex", or an ACP
    // agent's display name with its command).
    static ClaudeCodeAgentError launchFailed(const QString &detail,
                                             const QString &agent = defaultAgent());
    // The agent's own message; an empty one is shown as a general failure.
    static ClaudeCodeAgentError failed(const QString &detail,
                                       const QString &agent = defaultAgent());
    static ClaudeCodeAgentError notFound();
    // The agent's name and the command that was looked for.
    static ClaudeCodeAgentError notFound(const QString &agent, const QString &command);

    Kind kind() const { return m_kind; }
    // What the case carries: the launch error or the agent's message; empty for notFound.
    QString detail() const { return m_detail; }

    // The agent named when none is given.
    static QString defaultAgent() { return QStringLiteral("Claude Code"); }

private:
    ClaudeCodeAgentError(Kind kind, const QString &detail, const QString &message);

    Kind m_kind;
    QString m_detail;
};

} // namespace vantorel
