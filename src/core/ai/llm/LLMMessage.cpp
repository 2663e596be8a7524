/*
 * Builds message parts and messages of each role, and gives both forms of content one shape for
 * reading. Plain text is stored as a string and structured content as a list; parts() hides the
 * difference, so the wire formats only have to walk a list.
 */
#include "LLMMessage.h"

namespace vantorel {

// The kind is not set because a new part is already text.
LLMContentPart LLMContentPart::textPart(const QString &text)
{
    LLMContentPart part;
    part.text = text;
    return part;
}

LLMContentPart LLMContentPart::reasoningPart(const QString &text, const QJsonObject &providerData)
{
    LLMContentPart part;
    part.kind = Kind::reasoning;
    part.text = text;
    part.providerData = providerData;
    return part;
}

LLMContentPart LLMContentPart::toolCallPart(const QString &callID, const QString &name,
                                            const QJsonValue &input,
                                            const QJsonObject &providerData)
{
    LLMContentPart part;
    part.kind = Kind::toolCall;
    part.toolCallID = callID;
    part.toolName = name;
    part.value = input;
    part.providerData = providerData;
    return part;
}

// The callID must be that of the call being answered, as providers match the two by it.
LLMContentPart LLMContentPart::toolResultPart(const QString &callID, const QString &name,
                                              const QJsonValue &output, bool isError)
{
    LLMContentPart part;
    part.kind = Kind::toolResult;
    part.toolCallID = callID;
    part.toolName = name;
    part.value = output;
    part.isError = isError;
    return part;
}

LLMMessage LLMMessage::user(const QString &text)
{
    return LLMMessage {Role::user, text, {}};
}

LLMMessage LLMMessage::assistant(const QString &text)
{
    return LLMMessage {Role::assistant, text, {}};
}

LLMMessage LLMMessage::assistant(QList<LLMContentPart> parts)
{
    return LLMMessage {Role::assistant, std::move(parts), {}};
}

LLMMessage LLMMessage::tool(QList<LLMContentPart> results)
{
    return LLMMessage {Role::tool, std::move(results), {}};
}

// Returns a list by value, so changing it does not change the message. An empty string still gives
// one part with empty text, while an empty list stays empty.
QList<LLMContentPart> LLMMessage::parts() const
{
    if (const auto *list = std::get_if<QList<LLMContentPart>>(&content))
        return *list;
    return {LLMContentPart::textPart(std::get<QString>(content))};
}

} // namespace vantorel
