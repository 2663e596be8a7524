#pragma once

#include "LLMMessage.h"
#include "LLMTool.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vantorel {

// What a per-step hook sees before a step: its number (from 0) and the messages it would send.
struct LLMStepContext
{
    int stepNumber = 0;
    QList<LLMMessage> messages;
};

// Gives the messages to send in this step instead, or nothing to send them as they are.
using LLMPrepareStep = std::function<std::optional<QList<LLMMessage>>(const LLMStepContext &)>;

// A generation of one or more steps: a step is one model call, and the results of the tools
// it called feed the next one until a step calls none or maxSteps steps are done.
struct LLMStreamRequest
{
    QString system;
    QList<LLMMessage> messages;
    std::optional<LLMToolSet> tools;
    int maxSteps = 1;
    LLMPrepareStep prepareStep;
    std::optional<int> maxOutputTokens;
    std::optional<double> temperature;
};

} // namespace vantorel
