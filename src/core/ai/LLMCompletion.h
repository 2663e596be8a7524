#pragma once

#include <QString>
#include <optional>

namespace vantorel {

// The result of a one-shot completion.
struct LLMCompletion
{
    QString text;
    // Token counts, when the backend reports them.
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    // The response body as text, for the call log.
    std::optional<QString> rawResponseBody;

    friend bool operator==(const LLMCompletion &, const LLMCompletion &) = default;
};

} // namespace vantorel
