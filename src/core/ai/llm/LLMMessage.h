#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <variant>

namespace vantorel {

// One piece of a message's content.
struct LLMContentPart
{
    enum class Kind { text, reasoning, toolCall, toolResult };

    Kind kind = Kind::text;
    // The text, or the reasoning text.
    QString text;
    QString toolCallID;
    QString toolName;
    // A call's input, a result's output (or the error text of a failed call).
    QJsonValue value;
    // A tool result that reports the call failed.
    bool isError = false;
    // What a provider needs to get the part back as it sent it (encrypted reasoning, a
    // signature, an item id).
    QJsonObject providerData;

    static LLMContentPart textPart(const QString &text);
    static LLMContentPart reasoningPart(const QString &text, const QJsonObject &providerData = {});
    static LLMContentPart toolCallPart(const QString &callID, const QString &name,
                                       const QJsonValue &input,
                                       const QJsonObject &providerData = {});
    static LLMContentPart toolResultPart(const QString &callID, const QString &name,
                                         const QJsonValue &output, bool isError = false);

    bool operator==(const LLMContentPart &other) const = default;
};

// A message of the conversation a generation continues. The system prompt is not one: it
// travels beside the messages.
struct LLMMessage
{
    enum class Role { user, assistant, tool };
    using Content = std::variant<QString, QList<LLMContentPart>>;

    Role role = Role::user;
    Content content;
    QJsonObject providerOptions;

    static LLMMessage user(const QString &text);
    static LLMMessage assistant(const QString &text);
    static LLMMessage assistant(QList<LLMContentPart> parts);
    static LLMMessage tool(QList<LLMContentPart> results);

    bool hasParts() const { return std::holds_alternative<QList<LLMContentPart>>(content); }
    // The parts; a plain text content is one text part.
    QList<LLMContentPart> parts() const;

    bool operator==(const LLMMessage &other) const = default;
};

} // namespace vantorel
