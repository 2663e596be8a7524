#include "AgentPrompt.h"

namespace vantorel {

namespace {

QString roleLabel(ChatRole role)
{
    return role == ChatRole::assistant ? QStringLiteral("Assistant") : QStringLiteral("User");
}

} // namespace

QString composeAgentPrompt(const QString &systemPrompt, const QList<ChatTurn> &history)
{
    QString prompt = systemPrompt + QStringLiteral("\n\n---\n\n");
    if (history.isEmpty())
        return prompt;
    for (qsizetype i = 0; i + 1 < history.size(); ++i)
        prompt += roleLabel(history[i].role) + QStringLiteral(": ") + history[i].text
            + QStringLiteral("\n\n");
    return prompt + QStringLiteral("User: ") + history.last().text;
}

} // namespace vantorel
