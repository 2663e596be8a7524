#pragma once

#include "WorkspaceState.h"
#include "core/sessions/DatabaseService.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>
#include <optional>

namespace vantorel {

class Connection;

// The workspaces open in one window, in opening order, and the connection id of the one the
// window shows. Windows never share a hub; they share sessions through the service. Main
// thread only. It checks no caller: whoever may open or close on someone's behalf checks first.
class WorkspaceHub : public QObject
{
    Q_OBJECT
public:
    explicit WorkspaceHub(DatabaseService &service = DatabaseService::shared(),
                          WorkspaceOptions options = {}, QObject *parent = nullptr);
    // Closes the sessions that no workspace of any window shows once this window's are gone.
    ~WorkspaceHub() override;

    // The session registry the workspaces here take their sessions from.
    DatabaseService &service() const { return m_service; }
    const QList<WorkspaceStatePtr> &workspaces() const { return m_workspaces; }
    const std::optional<QUuid> &activeConnectionID() const { return m_activeConnectionID; }
    bool hasWorkspace(const QUuid &connectionID) const;
    // The first workspace of the connection, if any.
    WorkspaceStatePtr workspace(const QUuid &connectionID) const;

    // Who connects a workspace's session again; given to every workspace here, open or later.
    void setReconnect(WorkspaceReconnect reconnect);

    // Makes sure the connection has a workspace here and shows it. An open workspace is reused
    // as it is; its session is neither connected nor examined.
    void open(const Connection &connection);
    // Does not check that a workspace exists for the id; silent when nothing changes.
    void activate(const std::optional<QUuid> &connectionID);
    // Stops the workspace's tasks, removes it, closes the connection's session unless a
    // workspace of another window still shows it, and moves the window to the oldest workspace
    // left, or the home. Never fails; the hub may go away meanwhile.
    QCoro::Task<> close(QUuid connectionID);

Q_SIGNALS:
    void workspacesChanged();
    void activeConnectionIDChanged();

private:
    DatabaseService &m_service;
    WorkspaceOptions m_options;
    WorkspaceReconnect m_reconnect;
    QList<WorkspaceStatePtr> m_workspaces;
    std::optional<QUuid> m_activeConnectionID;
};

} // namespace vantorel
