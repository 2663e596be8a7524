#pragma once

#include <QString>
#include <variant>

namespace vantorel {

// What every language-model backend yields, in order. Text pieces are not delimited: two
// text events in a row join with nothing between them.
struct ChatStreamEvent
{
    struct Text
    {
        QString text;
        friend bool operator==(const Text &, const Text &) = default;
    };
    struct Reasoning
    {
        QString text;
        friend bool operator==(const Reasoning &, const Reasoning &) = default;
    };
    // id is the backend's own call identifier; the end events are matched to the start by it.
    struct ToolStarted
    {
        QString id;
        QString name;
        friend bool operator==(const ToolStarted &, const ToolStarted &) = default;
    };
    struct ToolFinished
    {
        QString id;
        QString name;
        friend bool operator==(const ToolFinished &, const ToolFinished &) = default;
    };
    struct ToolFailed
    {
        QString id;
        QString name;
        QString message;
        friend bool operator==(const ToolFailed &, const ToolFailed &) = default;
    };

    std::variant<Text, Reasoning, ToolStarted, ToolFinished, ToolFailed> value;

    static ChatStreamEvent text(QString text) { return {Text {std::move(text)}}; }
    static ChatStreamEvent reasoning(QString text) { return {Reasoning {std::move(text)}}; }
    static ChatStreamEvent toolStarted(QString id, QString name)
    {
        return {ToolStarted {std::move(id), std::move(name)}};
    }
    static ChatStreamEvent toolFinished(QString id, QString name)
    {
        return {ToolFinished {std::move(id), std::move(name)}};
    }
    static ChatStreamEvent toolFailed(QString id, QString name, QString message)
    {
        return {ToolFailed {std::move(id), std::move(name), std::move(message)}};
    }

    // Bytes of text the event carries, which is what a buffer of events holds in memory.
    qsizetype textBytes() const;

    friend bool operator==(const ChatStreamEvent &, const ChatStreamEvent &) = default;
};

} // namespace vantorel
