#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vantorel {

// The fixed places searched after the folders of PATH and the home folder's own.
struct AgentSearchFolders
{
    QStringList agentFolders {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                              QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
    // Claude Code is never taken from the system's own folders.
    QStringList claudeFolders {QStringLiteral("/opt/homebrew/bin"),
                               QStringLiteral("/usr/local/bin")};
    QStringList codexFolders {QStringLiteral("/opt/homebrew/bin"),
                              QStringLiteral("/usr/local/bin")};
    // The copies of Codex inside the ChatGPT desktop applications, tried last.
    QStringList codexAppPaths {
        QStringLiteral("/Applications/ChatGPT.app/Contents/Resources/codex"),
        QStringLiteral("/Applications/ChatGPT Classic.app/Contents/Resources/codex"),
        QStringLiteral("/Applications/ChatGPT (Classic).app/Contents/Resources/codex")};
};

// Finds the installed programs of the coding agents: first in the folders of this process's
// PATH, in order, then in ~/.local/bin, then in the fixed folders. A candidate counts when it
// is a file the user may execute (a folder of that name does not). Only absolute PATH pieces
// are searched: a relative one would run a program planted in whatever the current folder is.
// PATH and the home folder are read at every call.
class AgentExecutableFinder
{
public:
    explicit AgentExecutableFinder(AgentSearchFolders folders = {});

    // An absolute name is taken as it is when executable and never searched for.
    std::optional<QString> findAgentExecutable(const QString &name) const;
    // "claude" in PATH, ~/.local/bin and the Claude folders.
    std::optional<QString> findClaudeExecutable() const;
    // "codex" in PATH, ~/.local/bin, ~/.codex/bin and the Codex folders, then the app copies.
    std::optional<QString> findCodexExecutable() const;

    static bool isExecutableFile(const QString &path);

private:
    AgentSearchFolders m_folders;
};

} // namespace vantorel
