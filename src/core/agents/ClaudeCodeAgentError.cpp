/*
 * Each factory pairs a kind and a raw detail with the sentence the chat shows, and the private
 * constructor makes them the way to build an error. Callers can thus read the detail without the
 * added wording.
 */
#include "ClaudeCodeAgentError.h"

namespace vantorel {

ClaudeCodeAgentError::ClaudeCodeAgentError(Kind kind, const QString &detail, const QString &message)
    : UserFacingError(message), m_kind(kind), m_detail(detail)
{ }

ClaudeCodeAgentError ClaudeCodeAgentError::launchFailed(const QString &detail,
                                                        const QString &agent)
{
    // The detail is appended after arg(), so a "%1" inside it stays as written.
    return ClaudeCodeAgentError(Kind::launchFailed, detail,
                                QStringLiteral("Couldn\u2019t start %1: ").arg(agent) + detail);
}

ClaudeCodeAgentError ClaudeCodeAgentError::failed(const QString &detail, const QString &agent)
{
    // An empty detail for "Codex" shows "Codex returned an error.", while detail() stays empty.
    return ClaudeCodeAgentError(
        Kind::failed, detail,
        detail.isEmpty() ? QStringLiteral("%1 returned an error.").arg(agent) : detail);
}

ClaudeCodeAgentError ClaudeCodeAgentError::notFound()
{
    return notFound(defaultAgent(), QStringLiteral("claude"));
}

ClaudeCodeAgentError ClaudeCodeAgentError::notFound(const QString &agent, const QString &command)
{
    return ClaudeCodeAgentError(
        Kind::notFound, QString(),
        QStringLiteral("%1 (`%2`) wasn\u2019t found. Install it and run `%2` once to sign in.")
            .arg(agent, command));
}

} // namespace vantorel
