#pragma once

#include "KeylessAgentProvider.h"

namespace vantorel {

// Codex, run as the installed command-line program, as a provider: keyless.
class CodexProvider final : public KeylessAgentProvider
{
public:
    explicit CodexProvider(AgentProviderFields fields);

    QString shortLabel() const override { return QStringLiteral("Codex"); }
    QList<LLMModel> models() const override;
};

} // namespace vantorel
