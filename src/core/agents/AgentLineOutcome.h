#pragma once

#include "core/ai/ChatStreamEvent.h"

#include <QList>
#include <QString>
#include <variant>

namespace vantorel {

// What one output line of a coding agent means for its turn.
struct AgentLineOutcome
{
    // Events to pass on, in order (one or more).
    struct Events
    {
        QList<ChatStreamEvent> events;
        friend bool operator==(const Events &, const Events &) = default;
    };
    // The agent reported that the turn failed.
    struct Failed
    {
        QString message;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    // The agent reported a problem it may still get over (a retry): logged, and the turn's
    // message should it fail later without one of its own.
    struct Notice
    {
        QString message;
        friend bool operator==(const Notice &, const Notice &) = default;
    };
    // The agent reported success; the turn still ends only when its output does.
    struct Finished
    {
        friend bool operator==(const Finished &, const Finished &) = default;
    };

    std::variant<Events, Failed, Finished, Notice> value;

    static AgentLineOutcome events(QList<ChatStreamEvent> events)
    {
        return {Events {std::move(events)}};
    }
    static AgentLineOutcome failed(QString message) { return {Failed {std::move(message)}}; }
    static AgentLineOutcome notice(QString message) { return {Notice {std::move(message)}}; }
    static AgentLineOutcome finished() { return {Finished {}}; }

    friend bool operator==(const AgentLineOutcome &, const AgentLineOutcome &) = default;
};

} // namespace vantorel
