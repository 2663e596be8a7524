#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

namespace vantorel {

class UserDefaults;

// Names of the notifications by which menus and views reach the open workspace.
namespace WorkspaceNotification {
inline const QString workspaceRefresh = QStringLiteral("workspaceRefresh");
inline const QString workspaceToggleFilters = QStringLiteral("workspaceToggleFilters");
inline const QString workspaceToggleChat = QStringLiteral("workspaceToggleChat");
inline const QString workspaceToggleConsole = QStringLiteral("workspaceToggleConsole");
inline const QString workspaceToggleAssistant = QStringLiteral("workspaceToggleAssistant");
inline const QString workspaceFocusChat = QStringLiteral("workspaceFocusChat");
inline const QString workspaceShowSavedQueries = QStringLiteral("workspaceShowSavedQueries");
inline const QString workspaceShowBoards = QStringLiteral("workspaceShowBoards");
inline const QString workspaceSelectTab = QStringLiteral("workspaceSelectTab");
inline const QString workspaceNextTab = QStringLiteral("workspaceNextTab");
inline const QString workspacePreviousTab = QStringLiteral("workspacePreviousTab");
inline const QString workspaceOpenBrowse = QStringLiteral("workspaceOpenBrowse");
inline const QString openConnection = QStringLiteral("vantorel.openConnection");
// The payload key under which workspaceSelectTab carries its one-based tab number.
inline const QString objectKey = QStringLiteral("object");
} // namespace WorkspaceNotification

void postWorkspaceNotification(const QString &name);
// A workspaceRefresh naming one workspace (its WorkspaceState) as its object: only that
// workspace reloads, not the others of the same connection in other windows.
void postWorkspaceRefresh(QObject *workspace);
void postWorkspaceSelectTab(int number);

// One entry of the "Workspace" menu: an item that posts a notification, a separator, or the
// "Go to Tab" submenu with its children.
struct WorkspaceMenuEntry
{
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    QString title;
    std::optional<QKeyCombination> shortcut;
    QString notification;
    std::optional<int> tabNumber;
    QList<WorkspaceMenuEntry> children;

    // Posts what the item stands for.
    void trigger() const;
};

// The menu's entries for the shortcut texts stored now; rebuilt when one of them changes.
QList<WorkspaceMenuEntry> workspaceMenuEntries(const UserDefaults &defaults);
// The user-defaults keys whose change rebuilds the menu.
QStringList workspaceMenuShortcutKeys();

} // namespace vantorel
