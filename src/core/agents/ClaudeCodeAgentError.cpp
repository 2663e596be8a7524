#include "ClaudeCodeAgentError.h"

namespace vantorel {

ClaudeCodeAgentError::ClaudeCodeAgentError(Kind kind, const QString &detail, const QString &message)
    : UserFacingError(message), m_kind(kind), m_detail(detail)
{ }

ClaudeCodeAgentError ClaudeCodeAgentError::launchFailed(const QString &detail)
{
    return ClaudeCodeAgentError(Kind::launchFailed, detail,
                                QStringLiteral("Couldn\u2019t start Claude Code: ") + detail);
}

ClaudeCodeAgentError ClaudeCodeAgentError::failed(const QString &detail)
{
    return ClaudeCodeAgentError(Kind::failed, detail,
                                detail.isEmpty() ? QStringLiteral("Claude Code returned an error.")
                                                 : detail);
}

ClaudeCodeAgentError ClaudeCodeAgentError::notFound()
{
    return ClaudeCodeAgentError(
        Kind::notFound, QString(),
        QStringLiteral("Claude Code (`claude`) wasn\u2019t found. Install it and run `claude` once "
                       "to sign in."));
}

} // namespace vantorel
