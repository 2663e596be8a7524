#include "WorkspaceHub.h"

#include "core/store/Connection.h"

#include <QPointer>

namespace vantorel {

WorkspaceHub::WorkspaceHub(DatabaseService &service, WorkspaceOptions options, QObject *parent)
    : QObject(parent), m_service(service), m_options(std::move(options))
{ }

WorkspaceHub::~WorkspaceHub()
{
    // A window going away leaves the sessions other windows still show connected, but what it
    // ran has nobody left to wait for it; a session no workspace shows any more holds server
    // connections for nothing, and is closed.
    for (const WorkspaceStatePtr &workspace : std::as_const(m_workspaces)) {
        workspace->cancelAllTasks();
        const QUuid connectionID = workspace->connectionID();
        m_service.removeWorkspaceUser(connectionID);
        if (m_service.workspaceUsers(connectionID) == 0)
            m_service.closeSessionLater(connectionID);
    }
}

bool WorkspaceHub::hasWorkspace(const QUuid &connectionID) const
{
    return workspace(connectionID) != nullptr;
}

WorkspaceStatePtr WorkspaceHub::workspace(const QUuid &connectionID) const
{
    for (const WorkspaceStatePtr &workspace : m_workspaces) {
        if (workspace->connectionID() == connectionID)
            return workspace;
    }
    return nullptr;
}

void WorkspaceHub::setReconnect(WorkspaceReconnect reconnect)
{
    m_reconnect = std::move(reconnect);
    for (const WorkspaceStatePtr &workspace : std::as_const(m_workspaces))
        workspace->setReconnect(m_reconnect);
}

void WorkspaceHub::open(const Connection &connection)
{
    const QUuid id = connection.id();
    if (!hasWorkspace(id)) {
        // A close of this connection still under way has already let go of its session, so
        // this workspace gets a fresh one.
        m_workspaces.append(WorkspaceState::create(id, m_service.session(connection),
                                                   connection.readOnly(), m_options));
        m_workspaces.last()->setReconnect(m_reconnect);
        m_service.addWorkspaceUser(id);
        Q_EMIT workspacesChanged();
    }
    activate(id);
}

void WorkspaceHub::activate(const std::optional<QUuid> &connectionID)
{
    if (m_activeConnectionID == connectionID)
        return;
    m_activeConnectionID = connectionID;
    Q_EMIT activeConnectionIDChanged();
}

QCoro::Task<> WorkspaceHub::close(QUuid connectionID)
{
    if (const WorkspaceStatePtr closing = workspace(connectionID))
        closing->cancelAllTasks();
    const qsizetype removed = m_workspaces.removeIf([&](const WorkspaceStatePtr &workspace) {
        return workspace->connectionID() == connectionID;
    });
    for (qsizetype i = 0; i < removed; ++i)
        m_service.removeWorkspaceUser(connectionID);
    if (removed > 0)
        Q_EMIT workspacesChanged();

    QPointer<WorkspaceHub> self(this);
    // Another window still showing the connection keeps its session.
    if (m_service.workspaceUsers(connectionID) == 0)
        co_await m_service.closeSession(connectionID);
    if (!self)
        co_return;
    // Opened again while the session closed: the window stays on the new workspace.
    if (m_activeConnectionID != connectionID || hasWorkspace(connectionID))
        co_return;
    activate(m_workspaces.isEmpty() ? std::nullopt
                                    : std::optional(m_workspaces.first()->connectionID()));
}

} // namespace vantorel
