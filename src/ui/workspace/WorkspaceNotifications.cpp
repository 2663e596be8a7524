#include "WorkspaceNotifications.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/workspace/WorkspacePreferences.h"

#include <QHash>

namespace vantorel {

using namespace WorkspaceNotification;
using namespace WorkspacePreferences;

namespace {

// The shared flags are toggled once per post, however many workspaces are shown: each
// receiver negating them in turn would leave them unchanged with two windows open.
bool firstToggleOfPost(const UserDefaults *defaults, const QString &key)
{
    static QHash<QPair<const UserDefaults *, QString>, quint64> toggled;
    const quint64 post = AppNotifications::instance().currentPost();
    const QPair<const UserDefaults *, QString> slot {defaults, key};
    if (post != 0 && toggled.value(slot) == post)
        return false;
    toggled.insert(slot, post);
    return true;
}

} // namespace

WorkspaceNotifications::WorkspaceNotifications(WorkspaceStatePtr state, UserDefaults &defaults,
                                               WorkspaceNotificationBindings bindings,
                                               QObject *view)
    : QObject(view),
      m_state(std::move(state)),
      m_defaults(&defaults),
      m_bindings(std::move(bindings))
{
    connect(&AppNotifications::instance(), &AppNotifications::posted, this,
            &WorkspaceNotifications::receive, Qt::DirectConnection);
}

void WorkspaceNotifications::receive(const QString &name, const QVariantMap &payload)
{
    if (name == workspaceOpenBrowse) {
        m_state->setQuickOpenActive(!m_state->quickOpenActive());
    } else if (name == workspaceToggleConsole) {
        toggleFlag(showConsoleKey, showConsoleDefault);
    } else if (name == workspaceToggleAssistant) {
        toggleFlag(showRightPaneKey, showRightPaneDefault);
    } else if (name == workspaceToggleChat) {
        toggleChat();
    } else if (name == workspaceFocusChat) {
        setFlag(showRightPaneKey, true);
    } else if (name == workspaceShowSavedQueries) {
        if (m_bindings.setShowingSavedQueries)
            m_bindings.setShowingSavedQueries(true);
    } else if (name == workspaceShowBoards) {
        if (m_bindings.setShowingBoards)
            m_bindings.setShowingBoards(true);
    } else if (name == workspaceRefresh) {
        refresh(payload);
    } else if (name == workspaceSelectTab) {
        selectTab(payload);
    } else if (name == workspaceNextTab) {
        m_state->selectAdjacentTab(+1);
    } else if (name == workspacePreviousTab) {
        m_state->selectAdjacentTab(-1);
    }
}

void WorkspaceNotifications::toggleFlag(const QString &key, bool fallback)
{
    if (firstToggleOfPost(m_defaults, key))
        setFlag(key, !flag(key, fallback));
}

void WorkspaceNotifications::toggleChat()
{
    // Another shown workspace has toggled it (and asked for the focus) for this post.
    if (!firstToggleOfPost(m_defaults, showRightPaneKey))
        return;
    const bool wasShown = flag(showRightPaneKey, showRightPaneDefault);
    setFlag(showRightPaneKey, !wasShown);
    // Posted synchronously: the focus handlers (ours and the chat pane's) run before this
    // returns and find the pane already shown.
    if (!wasShown)
        AppNotifications::instance().post(workspaceFocusChat);
}

void WorkspaceNotifications::refresh(const QVariantMap &payload)
{
    // A refresh naming a workspace is that workspace's alone; the menu's names none.
    const QVariant named = payload.value(objectKey);
    if (named.isValid() && named.value<QObject *>() != m_state.get())
        return;
    m_state->refreshCatalogue();
}

void WorkspaceNotifications::selectTab(const QVariantMap &payload)
{
    const QVariant object = payload.value(objectKey);
    // Only a real integer counts: "3" as text is not a tab number.
    switch (object.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        m_state->selectTabNumber(object.toInt());
        return;
    default:
        return;
    }
}

bool WorkspaceNotifications::flag(const QString &key, bool fallback) const
{
    return m_defaults ? m_defaults->boolValue(key, fallback) : fallback;
}

void WorkspaceNotifications::setFlag(const QString &key, bool value)
{
    if (!m_defaults)
        return;
    // A value already held is not written again, so nobody is told of a change.
    if (m_defaults->boolValue(key) == std::optional<bool>(value))
        return;
    m_defaults->setValue(key, value);
}

} // namespace vantorel
