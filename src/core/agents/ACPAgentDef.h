#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// One built-in coding agent spoken to over the Agent Client Protocol.
struct ACPAgentDef
{
    // The provider identifier, also the agent's short name.
    QString id;
    QString displayName;
    // The command line: the command looked up on the machine, then its arguments. Never empty.
    QStringList launch;

    // The built-in agents, in the order the provider catalogue offers them.
    static QList<ACPAgentDef> builtInAgents();
    // The built-in agent with exactly this identifier (case counts).
    static std::optional<ACPAgentDef> builtIn(const QString &id);

    friend bool operator==(const ACPAgentDef &, const ACPAgentDef &) = default;
};

} // namespace vantorel
