#pragma once

#include "AgentExecutableFinder.h"

#include <QSet>
#include <QString>
#include <mutex>
#include <optional>

namespace vantorel {

// Where the installed coding agents are. The Claude Code and Codex programs are looked up once,
// on first use, and kept for the life of the locator (for the process's own: until restart);
// an ACP agent's command is looked up afresh at every call, so one installed while the app
// runs shows up in the next catalogue. Safe to use from any thread.
class LocalAgentLocator
{
public:
    // The locator of the process, over the standard folders.
    static LocalAgentLocator &shared();

    explicit LocalAgentLocator(AgentExecutableFinder finder = AgentExecutableFinder());
    LocalAgentLocator(const LocalAgentLocator &) = delete;
    LocalAgentLocator &operator=(const LocalAgentLocator &) = delete;

    std::optional<QString> claudeExecutablePath() const;
    std::optional<QString> codexExecutablePath() const;
    // The installed program of a local agent by its provider identifier; nothing for any
    // identifier that is not a local agent's.
    std::optional<QString> localAgentExecutablePath(const QString &providerID) const;
    const AgentExecutableFinder &finder() const { return m_finder; }

private:
    AgentExecutableFinder m_finder;
    mutable std::once_flag m_claudeOnce;
    mutable std::once_flag m_codexOnce;
    mutable std::optional<QString> m_claude;
    mutable std::optional<QString> m_codex;
};

// The identifiers of every local-agent provider: Claude Code, Codex and the built-in ACP agents.
QSet<QString> localAgentProviderIDs();
// The shared locator's answer.
std::optional<QString> localAgentExecutablePath(const QString &providerID);
// The shared locator's search for a command (an ACP agent's launch command).
std::optional<QString> findAgentExecutable(const QString &name);

} // namespace vantorel
