#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>

namespace vantorel {

class UserDefaults;

// What the workspace view lets its notifications change besides the workspace and the shared
// user defaults: its two sheet flags.
struct WorkspaceNotificationBindings
{
    std::function<void(bool)> setShowingSavedQueries;
    std::function<void(bool)> setShowingBoards;
};

// The workspace view's receiver of the menu's and other views' workspace notifications, applied
// to the workspace it shows. Made as a child of that view, so it stops with it; every shown
// workspace of every window reacts to one post. Delivery is synchronous and re-entrant.
class WorkspaceNotifications : public QObject
{
    Q_OBJECT
public:
    WorkspaceNotifications(WorkspaceStatePtr state, UserDefaults &defaults,
                           WorkspaceNotificationBindings bindings, QObject *view);

private:
    void receive(const QString &name, const QVariantMap &payload);
    void toggleChat();
    void toggleFlag(const QString &key, bool fallback);
    void refresh(const QVariantMap &payload);
    void selectTab(const QVariantMap &payload);
    bool flag(const QString &key, bool fallback) const;
    void setFlag(const QString &key, bool value);

    WorkspaceStatePtr m_state;
    QPointer<UserDefaults> m_defaults;
    WorkspaceNotificationBindings m_bindings;
};

} // namespace vantorel
