/*
 * Builds the list of providers the user can choose from, and answers lookups and menu labels from
 * it. Installed agents come first, subject to a switch in the environment, followed by Anthropic,
 * OpenAI and Ollama, which are added unconditionally. The list is made anew at each call of
 * availableProviders, and the overloads without a locator or catalogue use the shared locator.
 */
#include "ProviderCatalogue.h"

#include "ACPAgentProvider.h"
#include "CodexProvider.h"
#include "LocalAgentLocator.h"
#include "LocalAgentProvider.h"
#include "core/ai/AnthropicProvider.h"
#include "core/ai/OllamaProvider.h"
#include "core/ai/OpenAIProvider.h"

#include <algorithm>

namespace vantorel {

namespace {

// Read before every agent, so the switch holds even if it changes while the list is built.
bool agentsForbidden()
{
    // Being set is enough: an empty value or "0" forbids the agents as well.
    return qEnvironmentVariableIsSet("VANTOREL_FORCE_NO_AGENTS");
}

bool offered(const LocalAgentLocator &agents, const QString &id)
{
    // The switch is tested first, so no program is searched for when agents are forbidden.
    return !agentsForbidden() && agents.localAgentExecutablePath(id).has_value();
}

std::shared_ptr<const LLMProvider> claudeCode()
{
    return std::make_shared<const LocalAgentProvider>(AgentProviderFields {
        QStringLiteral("claude-code"), QStringLiteral("Claude Code"),
        QUrl(QStringLiteral("https://docs.anthropic.com/en/docs/claude-code/overview")), QString(),
        QStringLiteral("Uses your installed Claude Code — no API key.")});
}

std::shared_ptr<const LLMProvider> codex()
{
    return std::make_shared<const CodexProvider>(
        AgentProviderFields {QStringLiteral("codex"), QStringLiteral("ChatGPT Codex"),
                             QUrl(QStringLiteral("https://chatgpt.com")), QString(),
                             QStringLiteral("Uses your installed ChatGPT Codex — no API key.")});
}

std::shared_ptr<const LLMProvider> acpAgent(const ACPAgentDef &def)
{
    return std::make_shared<const ACPAgentProvider>(
        def, QUrl(QStringLiteral("https://agentclientprotocol.com")), QString(),
        QStringLiteral("Uses your installed agent — no API key."));
}

} // namespace

ProviderList availableProviders(const LocalAgentLocator &agents)
{
    // The order here is the order of the menu, as modelMenuSections keeps it within each group.
    ProviderList providers;
    if (offered(agents, QStringLiteral("claude-code")))
        providers.append(claudeCode());
    if (offered(agents, QStringLiteral("codex")))
        providers.append(codex());
    for (const ACPAgentDef &def : ACPAgentDef::builtInAgents()) {
        if (offered(agents, def.id))
            providers.append(acpAgent(def));
    }
    providers.append(std::make_shared<const AnthropicProvider>());
    providers.append(std::make_shared<const OpenAIProvider>());
    providers.append(std::make_shared<const OllamaProvider>());
    return providers;
}

ProviderList availableProviders()
{
    return availableProviders(LocalAgentLocator::shared());
}

// Builds the full catalogue and takes the matching entry, so an agent that is known but not
// installed, or is forbidden, gives null just like an unknown identifier. Callers must check for
// that.
std::shared_ptr<const LLMProvider> llmProvider(const QString &id, const LocalAgentLocator &agents)
{
    for (std::shared_ptr<const LLMProvider> &provider : availableProviders(agents)) {
        // The list is a temporary that lives until the loop ends, so its pointer can be moved out
        // instead of copied.
        if (provider->id() == id)
            return std::move(provider);
    }
    return nullptr;
}

std::shared_ptr<const LLMProvider> llmProvider(const QString &id)
{
    return llmProvider(id, LocalAgentLocator::shared());
}

QString modelMenuLabel(const QString &providerID, const QString &modelID,
                       const LocalAgentLocator &agents)
{
    return modelMenuLabel(providerID, modelID, availableProviders(agents));
}

QString modelMenuLabel(const QString &providerID, const QString &modelID)
{
    return modelMenuLabel(providerID, modelID, LocalAgentLocator::shared());
}

// Joins the provider's short label and the model's display name: "codex" with "gpt-5" gives "Codex
// · GPT-5". A model the provider does not list is shown by its identifier, and an empty one as
// "Default".
QString modelMenuLabel(const QString &providerID, const QString &modelID,
                       const ProviderList &catalogue)
{
    const auto found = std::find_if(catalogue.begin(), catalogue.end(),
                                    [&providerID](const auto &p) { return p->id() == providerID; });
    // The provider may be gone, for example when an agent was uninstalled, so the label falls back
    // to the bare model identifier, or to "Model" when that is empty.
    if (found == catalogue.end())
        return modelID.isEmpty() ? QStringLiteral("Model") : modelID;
    const LLMProvider &provider = **found;
    QString modelPart = modelID.isEmpty() ? QStringLiteral("Default") : modelID;
    for (const LLMModel &model : provider.models()) {
        if (model.id == modelID) {
            modelPart = model.displayName;
            break;
        }
    }
    return provider.shortLabel() + QStringLiteral(" · ") + modelPart;
}

} // namespace vantorel
