#pragma once

#include <QtGlobal>
#include <optional>

namespace vantorel {

// Token counts a provider reported; absent when it reported none.
struct LLMUsage
{
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;

    // Sums per count; a count stays absent only when both are.
    LLMUsage &operator+=(const LLMUsage &other)
    {
        add(inputTokens, other.inputTokens);
        add(outputTokens, other.outputTokens);
        return *this;
    }
    bool operator==(const LLMUsage &other) const = default;

private:
    static void add(std::optional<qint64> &sum, std::optional<qint64> value)
    {
        if (value)
            sum = sum.value_or(0) + *value;
    }
};

} // namespace vantorel
