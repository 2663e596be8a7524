#pragma once

#include "KeylessAgentProvider.h"

namespace vantorel {

// Claude Code, run as the installed command-line program, as a provider: keyless, with the
// model aliases the program understands.
class LocalAgentProvider final : public KeylessAgentProvider
{
public:
    explicit LocalAgentProvider(AgentProviderFields fields);

    QString shortLabel() const override { return displayName(); }
    QList<LLMModel> models() const override;
};

} // namespace vantorel
