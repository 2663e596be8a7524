/*
 * Offers Codex as a keyless provider with a fixed model list, whose "default" entry makes
 * codexArguments leave out the "-m" option.
 */
#include "CodexProvider.h"

namespace vantorel {

CodexProvider::CodexProvider(AgentProviderFields fields) : KeylessAgentProvider(std::move(fields))
{ }

QList<LLMModel> CodexProvider::models() const
{
    return {{QStringLiteral("default"), QStringLiteral("Default")},
            {QStringLiteral("gpt-5-codex"), QStringLiteral("GPT-5 Codex")},
            {QStringLiteral("gpt-5"), QStringLiteral("GPT-5")}};
}

} // namespace vantorel
