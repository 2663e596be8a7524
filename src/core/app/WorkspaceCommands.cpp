/*
 * Describes the Workspace menu as plain data and sends its commands out as notifications.
 * workspaceMenuEntries builds a fresh list from the defaults, so a list built earlier does not
 * follow a changed binding. Triggering an entry posts through AppNotifications, by way of the same
 * functions other code can call directly.
 */
#include "WorkspaceCommands.h"

#include "ShortcutAction.h"
#include "ShortcutCatalogue.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

namespace vantorel {

namespace {

WorkspaceMenuEntry item(const QString &title, std::optional<QKeyCombination> shortcut,
                        const QString &notification)
{
    WorkspaceMenuEntry entry;
    entry.title = title;
    entry.shortcut = shortcut;
    entry.notification = notification;
    return entry;
}

WorkspaceMenuEntry separator()
{
    WorkspaceMenuEntry entry;
    entry.kind = WorkspaceMenuEntry::Kind::separator;
    return entry;
}

// holderOf looks up bindings with the same call and leaves out menu keys that match one, so the
// two lookups must stay alike.
QKeyCombination boundShortcut(ShortcutAction action, const UserDefaults &defaults)
{
    return keyCombination(shortcutBinding(action, std::nullopt, defaults));
}

WorkspaceMenuEntry goToTabMenu()
{
    WorkspaceMenuEntry menu;
    menu.kind = WorkspaceMenuEntry::Kind::submenu;
    menu.title = QStringLiteral("Go to Tab");
    // Qt's digit keys have consecutive codes, so n = 3 gives Ctrl+3. The ninth entry is titled
    // "Last Tab" but still sends the number 9, not the position of the last tab.
    for (int n = 1; n <= 9; ++n) {
        WorkspaceMenuEntry tab
            = item(n == 9 ? QStringLiteral("Last Tab") : QStringLiteral("Tab %1").arg(n),
                   QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_0 + n)),
                   WorkspaceNotification::workspaceSelectTab);
        // Makes trigger send the number along; without it the notification would go out with no
        // tab named.
        tab.tabNumber = n;
        menu.children.append(tab);
    }
    return menu;
}

} // namespace

void postWorkspaceNotification(const QString &name)
{
    AppNotifications::instance().post(name);
}

void postWorkspaceRefresh(QObject *workspace)
{
    // The variant holds just the pointer and does not keep the workspace alive.
    AppNotifications::instance().post(
        WorkspaceNotification::workspaceRefresh,
        {{WorkspaceNotification::objectKey, QVariant::fromValue(workspace)}});
}

void postWorkspaceSelectTab(int number)
{
    // The number travels under the same objectKey that carries a QObject pointer for a refresh, so
    // a receiver has to tell the two apart by the notification's name.
    AppNotifications::instance().post(WorkspaceNotification::workspaceSelectTab,
                                      {{WorkspaceNotification::objectKey, number}});
}

// Separators and submenus do nothing. The menu's Refresh takes the plain path and names no
// workspace, unlike postWorkspaceRefresh.
void WorkspaceMenuEntry::trigger() const
{
    if (kind != Kind::item)
        return;
    if (tabNumber)
        postWorkspaceSelectTab(*tabNumber);
    else
        postWorkspaceNotification(notification);
}

// Entries using boundShortcut follow the user's bindings. The other shortcuts here are fixed, and
// recordShortcut refuses them for actions as long as no action is bound to the same keys.
QList<WorkspaceMenuEntry> workspaceMenuEntries(const UserDefaults &defaults)
{
    using namespace WorkspaceNotification;
    return {
        item(QStringLiteral("Refresh"), boundShortcut(ShortcutAction::refresh, defaults),
             workspaceRefresh),
        item(QStringLiteral("Toggle Chat"), boundShortcut(ShortcutAction::toggleChat, defaults),
             workspaceToggleChat),
        item(QStringLiteral("Toggle Filters"),
             boundShortcut(ShortcutAction::toggleFilters, defaults), workspaceToggleFilters),
        item(QStringLiteral("Toggle Console"), std::nullopt, workspaceToggleConsole),
        separator(),
        item(QStringLiteral("Previous Tab"), keyCombination(previousTabShortcut()),
             workspacePreviousTab),
        item(QStringLiteral("Next Tab"), keyCombination(nextTabShortcut()), workspaceNextTab),
        goToTabMenu(),
        separator(),
        item(QStringLiteral("Saved Queries…"),
             boundShortcut(ShortcutAction::savedQueries, defaults), workspaceShowSavedQueries),
        item(QStringLiteral("Boards…"), QKeyCombination(Qt::ControlModifier, Qt::Key_B),
             workspaceShowBoards),
    };
}

// Names the defaults keys of the four actions bound in workspaceMenuEntries. An assignable entry
// added or removed there needs the same change here.
QStringList workspaceMenuShortcutKeys()
{
    return {shortcutDefaultsKey(ShortcutAction::refresh),
            shortcutDefaultsKey(ShortcutAction::toggleChat),
            shortcutDefaultsKey(ShortcutAction::toggleFilters),
            shortcutDefaultsKey(ShortcutAction::savedQueries)};
}

} // namespace vantorel
