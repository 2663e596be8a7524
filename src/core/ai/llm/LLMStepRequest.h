#pragma once

#include "LLMMessage.h"
#include "LLMTool.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// What one model call gets: the conversation so far and the settings of the generation.
struct LLMStepRequest
{
    QString system;
    QList<LLMMessage> messages;
    // Offered by name, description and schema; the model never runs them itself.
    LLMToolSet tools;
    std::optional<int> maxOutputTokens;
    std::optional<double> temperature;
};

} // namespace vantorel
