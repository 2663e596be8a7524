#pragma once

#include "WorkspaceReconnect.h"
#include "core/platform/CancellationToken.h"
#include "core/sessions/ConnectionOpener.h"
#include "core/sessions/DatabaseService.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class Connection;
class ModelContext;
class WorkspaceHub;

// Turns a saved connection into an open workspace: reads its secrets, prepares the driver
// parameters (starting the SSH tunnel), connects the shared session and opens the workspace in
// the window's hub. One attempt at a time; it can be cancelled, and a failed one is kept for
// the screen to show. Main thread only. Owned through shared_ptr: a running attempt keeps its
// launcher alive until it ends, and the launcher going away does not cancel it.
class ConnectionLauncher : public QObject, public std::enable_shared_from_this<ConnectionLauncher>
{
    Q_OBJECT
public:
    // A failed attempt. Every failure has its own id, so two of one connection are two items.
    struct Failure
    {
        QUuid id;
        QPointer<Connection> connection;
        QString message;
    };

    // Builds the driver parameters and starts the tunnel; ConnectionOpener::prepare unless a
    // test scripts it.
    using Prepare = std::function<QCoro::Task<ConnectionOpener::Prepared>(
        const Connection &connection, std::optional<QString> password,
        std::optional<QString> sshSecret, CancellationToken token)>;

    static std::shared_ptr<ConnectionLauncher> create(DatabaseService &service
                                                      = DatabaseService::shared(),
                                                      Prepare prepare = {});
    ~ConnectionLauncher() override;

    DatabaseService &service() const { return m_service; }

    const std::optional<QUuid> &connectingID() const { return m_connectingID; }
    const std::optional<Failure> &failure() const { return m_failure; }
    // The attempt in progress, as the token that cancels it.
    const std::optional<CancellationToken> &connectTask() const { return m_connectTask; }

    void setConnectingID(const std::optional<QUuid> &connectionID);
    // Always notifies: failures have no equality. The view that shows one clears it.
    void setFailure(std::optional<Failure> failure);

    // Opens the workspace at once when the connection's session is connected, else starts an
    // attempt unless one is running (for whichever connection). Never clears failure.
    void launch(Connection &connection, WorkspaceHub &hub, ModelContext &context);
    // Abandons the attempt in progress when it is for this connection and disconnects its
    // session; the attempt ends by itself and records no failure.
    void cancel(const Connection &connection);
    // Disconnects the connection's session in the background; it stays registered and its
    // workspaces stay open.
    void disconnectSession(const Connection &connection);
    // Connects a workspace's session again once it is no longer connected (the home's
    // Disconnect, a failed connect): secrets, tunnel and connect as a launch does, but nothing
    // opens and no failure is recorded here. Waits out a connect already under way. Answers
    // the failure's text, or nothing once the session is connected.
    QCoro::Task<std::optional<QString>> reconnect(QPointer<Connection> connection,
                                                  DatabaseSessionPtr session);
    // reconnect as a hub's WorkspaceHub::setReconnect wants it: each call looks the saved
    // connection up in context afresh (it may have been edited or deleted meanwhile). The
    // function keeps this launcher alive.
    WorkspaceReconnect savedConnectionReconnect(ModelContext &context);

Q_SIGNALS:
    void connectingIDChanged();
    void failureChanged();
    void connectTaskChanged();

private:
    ConnectionLauncher(DatabaseService &service, Prepare prepare);

    void setConnectTask(const std::optional<CancellationToken> &task);
    QCoro::Task<> connect(QPointer<Connection> connection, DatabaseSessionPtr session,
                          QPointer<ModelContext> context, QPointer<WorkspaceHub> hub,
                          CancellationToken token, quint64 generation);
    // Reads the secrets, prepares the parameters and connects session. Throws what failed.
    QCoro::Task<> connectSession(QPointer<Connection> connection, DatabaseSessionPtr session,
                                 CancellationToken token);
    void recordSession(Connection &connection, const DatabaseSession &session,
                       ModelContext *context, WorkspaceHub *hub);
    void fail(Connection *connection, const QString &message);
    // Disconnects in the background; the next attempt for the connection waits for its end,
    // else it would find the session still connecting and give up.
    void startDisconnect(const DatabaseSessionPtr &session);
    QCoro::Task<> waitForDisconnect(QUuid connectionID);
    void finishAttempt(quint64 generation);
    // The secret of one Keychain item, read off the main thread (a locked secret service may
    // wait on its unlock prompt). Throws the Keychain's error.
    QCoro::Task<std::optional<QString>> readSecret(QString service, QString account);

    DatabaseService &m_service;
    Prepare m_prepare;
    // Keychain reads may block for long; they keep off the global pool.
    QThreadPool m_secretReads;
    std::optional<QUuid> m_connectingID;
    std::optional<Failure> m_failure;
    std::optional<CancellationToken> m_connectTask;
    // Raised by every attempt, so a superseded attempt's end leaves a newer one's fields alone.
    quint64 m_generation = 0;
    // The disconnects this launcher started, by connection, until an attempt has seen them end.
    QHash<QUuid, QFuture<void>> m_disconnects;
};

using ConnectionLauncherPtr = std::shared_ptr<ConnectionLauncher>;

} // namespace vantorel
