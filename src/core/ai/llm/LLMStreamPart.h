#pragma once

#include "LLMUsage.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <exception>

namespace vantorel {

// Why a model call stopped.
enum class LLMFinishReason { stop, length, toolCalls, contentFilter, error, other };

// One part of a streamed generation, the same for every provider. Which fields are set
// depends on the kind (see each kind).
struct LLMStreamPart
{
    enum class Kind {
        textStart,       // id
        textDelta,       // id, text
        textEnd,         // id
        reasoningStart,  // id
        reasoningDelta,  // id, text
        reasoningEnd,    // id, providerData (what the provider needs to get it back)
        toolInputStart,  // toolCallID, toolName
        toolInputDelta,  // toolCallID, text
        toolInputEnd,    // toolCallID
        toolCall,        // toolCallID, toolName, text (the input as sent), providerData
        toolResult,      // toolCallID, toolName, input, output
        toolError,       // toolCallID, toolName, input, error
        stepStart,       //
        stepFinish,      // finishReason, usage (the step's)
        finish,          // finishReason, usage (the total of all steps)
        error,           // error (the provider's own failure, an LLMError)
    };

    Kind kind = Kind::textDelta;
    QString id;
    QString text;
    QString toolCallID;
    QString toolName;
    QJsonValue input;
    QJsonValue output;
    QJsonObject providerData;
    std::exception_ptr error;
    // The provider's own name for an error event's kind ("overloaded_error", ...).
    QString errorType;
    LLMFinishReason finishReason = LLMFinishReason::other;
    LLMUsage usage;

    // The error's user-facing description; empty for parts without one.
    QString errorMessage() const;
};

} // namespace vantorel
