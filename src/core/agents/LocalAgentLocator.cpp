/*
 * Finds the installed agent programs by provider identifier. Claude Code and Codex each go through
 * a once-only lookup whose result is stored, while other identifiers are matched to a built-in ACP
 * agent and searched for at each call. The free functions put the same questions to the shared
 * locator.
 */
#include "LocalAgentLocator.h"

#include "ACPAgentDef.h"

namespace vantorel {

LocalAgentLocator &LocalAgentLocator::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static LocalAgentLocator *locator = new LocalAgentLocator;
    return *locator;
}

LocalAgentLocator::LocalAgentLocator(AgentExecutableFinder finder) : m_finder(std::move(finder)) { }

std::optional<QString> LocalAgentLocator::claudeExecutablePath() const
{
    // A failed search is stored too. Threads arriving during the first search wait for it, so
    // m_claude is read only after it is written.
    std::call_once(m_claudeOnce, [this] { m_claude = m_finder.findClaudeExecutable(); });
    return m_claude;
}

std::optional<QString> LocalAgentLocator::codexExecutablePath() const
{
    std::call_once(m_codexOnce, [this] { m_codex = m_finder.findCodexExecutable(); });
    return m_codex;
}

std::optional<QString> LocalAgentLocator::localAgentExecutablePath(const QString &providerID) const
{
    if (providerID == QLatin1String("claude-code"))
        return claudeExecutablePath();
    if (providerID == QLatin1String("codex"))
        return codexExecutablePath();
    const std::optional<ACPAgentDef> def = ACPAgentDef::builtIn(providerID);
    if (!def)
        return std::nullopt;
    // The first launch entry is the command, so a definition's launch list must not be empty.
    return m_finder.findAgentExecutable(def->launch.first());
}

QSet<QString> localAgentProviderIDs()
{
    QSet<QString> ids {QStringLiteral("claude-code"), QStringLiteral("codex")};
    for (const ACPAgentDef &def : ACPAgentDef::builtInAgents())
        ids.insert(def.id);
    return ids;
}

std::optional<QString> localAgentExecutablePath(const QString &providerID)
{
    return LocalAgentLocator::shared().localAgentExecutablePath(providerID);
}

std::optional<QString> findAgentExecutable(const QString &name)
{
    return LocalAgentLocator::shared().finder().findAgentExecutable(name);
}

} // namespace vantorel
