#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>

namespace vantorel {

class UserDefaults;

// How the change being written now should animate; views read it in their change handlers.
struct WorkspaceTransition
{
    int durationMS = 0;
    QEasingCurve curve = QEasingCurve::Linear;

    bool animated() const { return durationMS > 0; }
};

// What the workspace view lets its notifications change besides the workspace and the shared
// user defaults: its two sheet flags.
struct WorkspaceNotificationBindings
{
    std::function<void(bool)> setShowingSavedQueries;
    std::function<void(bool)> setShowingBoards;
};

// How long the animated changes take (0: at once).
struct WorkspaceNotificationDurations
{
    int openAnimationMS = 350; // the explorer drawer's spring
    int chatSpringMS = 340;
    int defaultAnimationMS = 250;
};

// The workspace view's receiver of the menu's and other views' workspace notifications, applied
// to the workspace it shows. Made as a child of that view, so it stops with it; every shown
// workspace of every window reacts to one post. Delivery is synchronous and re-entrant.
class WorkspaceNotifications : public QObject
{
    Q_OBJECT
public:
    using Durations = WorkspaceNotificationDurations;

    WorkspaceNotifications(WorkspaceStatePtr state, UserDefaults &defaults,
                           WorkspaceNotificationBindings bindings, QObject *view,
                           Durations durations = {});

    // Valid while a handler writes; the last write's transition afterwards.
    const WorkspaceTransition &transition() const { return m_transition; }

private:
    void receive(const QString &name, const QVariantMap &payload);
    void toggleChat();
    void toggleFlag(const QString &key, bool fallback, WorkspaceTransition transition);
    void refresh(const QVariantMap &payload);
    void selectTab(const QVariantMap &payload);
    bool flag(const QString &key, bool fallback) const;
    void setFlag(const QString &key, bool value, WorkspaceTransition transition);
    WorkspaceTransition spring(int durationMS) const;

    WorkspaceStatePtr m_state;
    QPointer<UserDefaults> m_defaults;
    WorkspaceNotificationBindings m_bindings;
    Durations m_durations;
    WorkspaceTransition m_transition;
};

} // namespace vantorel
