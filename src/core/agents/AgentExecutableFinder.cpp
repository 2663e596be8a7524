/*
 * Turns a program name into a path by testing folder + "/" + name for one folder after another and
 * returning the first executable file. Each search joins the PATH folders, the home folder's own
 * and the fixed folders given at construction into one list for a shared loop. Nothing is cached,
 * so a program installed between two calls is found by the second.
 */
#include "AgentExecutableFinder.h"

#include <QDir>
#include <QFileInfo>

namespace vantorel {

namespace {

// The absolute folders of PATH in order; an unset PATH gives none.
QStringList pathFolders()
{
    QStringList folders;
    const QStringList pieces
        = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        // A PATH of "/usr/bin:bin:/opt/x" gives "/usr/bin" and "/opt/x".
        if (piece.startsWith(QLatin1Char('/')))
            folders.append(piece);
    }
    return folders;
}

QString homeFolder(const QString &relative)
{
    return QDir::homePath() + relative;
}

std::optional<QString> firstExecutable(const QStringList &folders, const QString &name)
{
    for (const QString &folder : folders) {
        // An empty folder would turn the candidate into "/" + name, a file in the root folder.
        if (folder.isEmpty())
            continue;
        const QString candidate = folder + QLatin1Char('/') + name;
        if (AgentExecutableFinder::isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

AgentExecutableFinder::AgentExecutableFinder(AgentSearchFolders folders)
    : m_folders(std::move(folders))
{ }

bool AgentExecutableFinder::isExecutableFile(const QString &path)
{
    // QFileInfo follows symbolic links, so a link to an executable file counts and a dangling one
    // does not.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> AgentExecutableFinder::findAgentExecutable(const QString &name) const
{
    if (name.startsWith(QLatin1Char('/'))) {
        if (isExecutableFile(name))
            return name;
        return std::nullopt;
    }
    return firstExecutable(pathFolders() + QStringList {homeFolder(QStringLiteral("/.local/bin"))}
                               + m_folders.agentFolders,
                           name);
}

std::optional<QString> AgentExecutableFinder::findClaudeExecutable() const
{
    return firstExecutable(pathFolders() + QStringList {homeFolder(QStringLiteral("/.local/bin"))}
                               + m_folders.claudeFolders,
                           QStringLiteral("claude"));
}

std::optional<QString> AgentExecutableFinder::findCodexExecutable() const
{
    const QStringList folders = pathFolders()
        + QStringList {homeFolder(QStringLiteral("/.local/bin")),
                       homeFolder(QStringLiteral("/.codex/bin"))}
        + m_folders.codexFolders;
    if (std::optional<QString> found = firstExecutable(folders, QStringLiteral("codex")))
        return found;
    // These entries are whole file paths, so they are tested as they stand instead of being joined
    // with a name.
    for (const QString &path : m_folders.codexAppPaths) {
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

} // namespace vantorel
