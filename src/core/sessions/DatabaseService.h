#pragma once

#include "DatabaseSession.h"
#include "core/platform/UserFacingError.h"

#include <QHash>
#include <QUuid>

namespace vantorel {

class Connection;

// A connection test's failure; its message is the connect error's.
class DatabaseTestError : public UserFacingError
{
public:
    explicit DatabaseTestError(const std::optional<QString> &description)
        : UserFacingError(description.value_or(QString())), errorDescription(description)
    { }
    std::optional<QString> errorDescription;
};

// The one registry of open sessions, keyed by connection id, so every window and feature that
// opens a connection shares its session and its server connection. Main thread only.
class DatabaseService
{
public:
    static DatabaseService &shared();

    // The connection's session, made (idle, unconnected) on first ask.
    DatabaseSessionPtr session(const Connection &connection);
    DatabaseSessionPtr session(const QUuid &connectionID, DatabaseEngine engine);
    // The registered session, if any.
    DatabaseSessionPtr existingSession(const QUuid &connectionID) const;
    // Forgets the session and disconnects it; nothing for an unknown id.
    QCoro::Task<> closeSession(QUuid connectionID);
    // Forgets the session now and disconnects it once the event loop is back: for an owner
    // being destroyed, whose views must not hear the session change while they go.
    void closeSessionLater(const QUuid &connectionID);

    // The open workspaces showing a connection, in every window: one window's close of its
    // workspace must not disconnect the session another window's workspace still uses.
    void addWorkspaceUser(const QUuid &connectionID);
    void removeWorkspaceUser(const QUuid &connectionID);
    int workspaceUsers(const QUuid &connectionID) const;

    // A one-off connect with a throw-away driver: the server's version text, or the engine's
    // name with " (version unknown)". The driver is closed and the tunnel stopped either way,
    // also when token ends the connect early (CancelledError).
    static QCoro::Task<QString> testConnection(ConnectionParameters parameters,
                                               DatabaseTunnelPtr tunnel,
                                               CancellationToken token = {});

private:
    QHash<QUuid, DatabaseSessionPtr> m_sessions;
    QHash<QUuid, int> m_workspaceUsers;
};

} // namespace vantorel
