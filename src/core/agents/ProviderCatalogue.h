#pragma once

#include "core/ai/LLMProvider.h"

#include <QList>
#include <QString>
#include <memory>

namespace vantorel {

class LocalAgentLocator;

using ProviderList = QList<std::shared_ptr<const LLMProvider>>;

// The providers the user can choose from right now, built anew at every call: the installed
// coding agents (none while "VANTOREL_FORCE_NO_AGENTS" is set, whatever its value), then
// Anthropic, OpenAI and Ollama, always. Main thread.
ProviderList availableProviders(const LocalAgentLocator &agents);
ProviderList availableProviders();

// The first provider of a fresh catalogue with exactly this identifier; null when none has it,
// a coding agent that is no longer installed included.
std::shared_ptr<const LLMProvider> llmProvider(const QString &id, const LocalAgentLocator &agents);
std::shared_ptr<const LLMProvider> llmProvider(const QString &id);

// The chat header's label: the provider's short label, " · ", and the model's display name
// (the identifier itself when the provider does not list it, "Default" when it is empty).
// Without the provider, the model identifier, or "Model" when that is empty.
QString modelMenuLabel(const QString &providerID, const QString &modelID,
                       const LocalAgentLocator &agents);
QString modelMenuLabel(const QString &providerID, const QString &modelID);
// The same label over a catalogue already built.
QString modelMenuLabel(const QString &providerID, const QString &modelID,
                       const ProviderList &catalogue);

} // namespace vantorel
