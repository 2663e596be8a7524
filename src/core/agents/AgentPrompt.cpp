/*
 * Flattens a system prompt and a chat history into a single text.
 */
#include "AgentPrompt.h"

namespace vantorel {

QString agentRoleLabel(ChatRole role)
{
    return role == ChatRole::assistant ? QStringLiteral("Assistant") : QStringLiteral("User");
}

QString composeAgentPrompt(const QString &systemPrompt, const QList<ChatTurn> &history)
{
    QString prompt = systemPrompt + QStringLiteral("\n\n---\n\n");
    if (history.isEmpty())
        return prompt;
    // Stops before the last turn, which is added below. System prompt "S" and one turn "Hi" give
    // "S\n\n---\n\nUser: Hi".
    for (qsizetype i = 0; i + 1 < history.size(); ++i)
        prompt += agentRoleLabel(history[i].role) + QStringLiteral(": ") + history[i].text
            + QStringLiteral("\n\n");
    return prompt + QStringLiteral("User: ") + history.last().text;
}

} // namespace vantorel
