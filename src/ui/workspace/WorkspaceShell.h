#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QHBoxLayout;

namespace vantorel {

class Connection;
class ModelContext;
class RootView;
class UserDefaults;
class WorkspaceHub;
class WorkspaceSidebar;
class WorkspaceState;
class WorkspaceView;

// A window's content while a workspace is active: the sidebar of open workspaces beside the
// active workspace's view. A change of the active workspace replaces the view, so its local
// state starts afresh while what lasts lives in the workspace. Its minimum width follows the
// chat preference and the tab list.
class WorkspaceShell : public QWidget
{
    Q_OBJECT
public:
    WorkspaceShell(WorkspaceHub &hub, ModelContext *context, UserDefaults &defaults,
                   QWidget *parent = nullptr);
    ~WorkspaceShell() override;

    WorkspaceSidebar *sidebar() const { return m_sidebar; }
    // Null while no active workspace has a stored connection.
    WorkspaceView *view() const;

    // Registers the shell as every root view's workspace content; once, before windows open.
    static void install();

private:
    void showActiveWorkspace();
    void followTabs();
    void applyMinimumWidth();
    Connection *storedConnection(const QUuid &id) const;

    QPointer<WorkspaceHub> m_hub;
    QPointer<ModelContext> m_context;
    UserDefaults &m_defaults;
    WorkspaceSidebar *m_sidebar;
    QHBoxLayout *m_row;
    QPointer<WorkspaceView> m_view;
    std::weak_ptr<WorkspaceState> m_shown;
    QMetaObject::Connection m_tabsWatch;
};

} // namespace vantorel
