/*
 * Offers Claude Code as a keyless provider with a fixed list of model aliases, led by "default",
 * the identifier that defaultModelID also returns.
 */
#include "LocalAgentProvider.h"

namespace vantorel {

LocalAgentProvider::LocalAgentProvider(AgentProviderFields fields)
    : KeylessAgentProvider(std::move(fields))
{ }

QList<LLMModel> LocalAgentProvider::models() const
{
    return {{QStringLiteral("default"), QStringLiteral("Default")},
            {QStringLiteral("sonnet"), QStringLiteral("Sonnet")},
            {QStringLiteral("opus"), QStringLiteral("Opus")},
            {QStringLiteral("haiku"), QStringLiteral("Haiku")}};
}

} // namespace vantorel
