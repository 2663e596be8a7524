#pragma once

#include <QString>
#include <QStringList>

namespace vantorel {

// The input of a one-shot completion: one system prompt and one user message.
struct LLMCompletionRequest
{
    QString systemPrompt;
    QString userPrompt;
    // Upper bound of the answer's length in tokens.
    qint64 maxTokens = 0;
    double temperature = 1.0;
    // Sequences that end the answer; may be empty.
    QStringList stopSequences;

    friend bool operator==(const LLMCompletionRequest &, const LLMCompletionRequest &) = default;
};

} // namespace vantorel
