/*
 * Builds the user's notices by testing each condition on its own, so a server that is on but
 * neither listening nor given a workspace yields both.
 */
#include "CodingAgentsNotice.h"

namespace vantorel {

QStringList codingAgentsNotices(const CodingAgentsState &state)
{
    QStringList notices;
    if (!state.enabled)
        return notices;
    if (!state.listening && !state.starting)
        notices.append(QStringLiteral(
            "The server is on but not listening. Turn it off and on to try again."));
    if (!state.hasActiveWorkspace)
        notices.append(QStringLiteral("No workspace is active: open a connection."));
    return notices;
}

} // namespace vantorel
