/*
 * Holds the fixed table of built-in agents and finds an entry by its identifier; the lookup walks
 * the same table, so a new entry there is found without further changes.
 */
#include "ACPAgentDef.h"

namespace vantorel {

QList<ACPAgentDef> ACPAgentDef::builtInAgents()
{
    return {
        {QStringLiteral("gemini"),
         QStringLiteral("Gemini CLI (ACP)"),
         {QStringLiteral("gemini"), QStringLiteral("--experimental-acp")}},
        {QStringLiteral("copilot"),
         QStringLiteral("GitHub Copilot (ACP)"),
         {QStringLiteral("copilot"), QStringLiteral("--acp")}},
        {QStringLiteral("qwen"),
         QStringLiteral("Qwen Code (ACP)"),
         {QStringLiteral("qwen"), QStringLiteral("--experimental-acp")}},
    };
}

std::optional<ACPAgentDef> ACPAgentDef::builtIn(const QString &id)
{
    for (const ACPAgentDef &def : builtInAgents()) {
        // The table is a temporary, so the match is returned as a copy.
        if (def.id == id)
            return def;
    }
    return std::nullopt;
}

} // namespace vantorel
