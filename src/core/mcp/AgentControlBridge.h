#pragma once

#include "MCPApprovalCenter.h"
#include "MCPCallResult.h"
#include "core/connections/SecretChangeSet.h"
#include "core/store/Connection.h"
#include "core/workspace/ConnectionLauncher.h"
#include "core/workspace/WorkspaceHub.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <optional>

namespace vantorel {

struct CreateConnectionsRequest;
struct DeleteConnectionsRequest;
class ModelContainer;
class ModelContext;
struct UpdateConnectionsRequest;

// Carries the shared MCP server's tools out on the application: reads the saved connections,
// decides which one a data tool targets, opens it into a window's workspace and posts proposed
// queries into that workspace's chat. The data tools reach only the connections exposed to
// agents; every list is fetched afresh. One per process, main thread only.
class AgentControlBridge : public QObject
{
    Q_OBJECT
public:
    // Which connection a data tool targets, or why none was chosen.
    struct Resolution
    {
        QPointer<Connection> connection;
        QString message;
    };
    // A data tool's target made ready: on success the connection's workspace is the hub's
    // active one.
    struct Target
    {
        bool success = false;
        QString message;
        QUuid connectionID;
    };
    // What the keychain holds for a connection, as list_connections reports it.
    struct SecretPresence
    {
        bool password = false;
        bool sshSecret = false;
    };

    static AgentControlBridge &shared();
    // prepare builds the driver parameters and starts the tunnel (ConnectionOpener::prepare
    // unless a test scripts it).
    explicit AgentControlBridge(ConnectionLauncher::Prepare prepare = {},
                                QObject *parent = nullptr);
    ~AgentControlBridge() override;

    // The window whose workspaces the bridge opens; empty once that hub is released.
    WorkspaceHub *hub() const { return m_hub; }
    void setHub(WorkspaceHub *hub) { m_hub = hub; }
    // The application's store, which outlives every window; none in the bridge's first moments.
    ModelContainer *container() const { return m_container; }
    void setContainer(ModelContainer *container) { m_container = container; }

    // Every saved connection by name (case-insensitive), and those exposed to agents.
    QList<Connection *> allConnections() const;
    QList<Connection *> exposedConnections() const;
    bool isExposed(const QUuid &connectionID) const;

    // An empty name counts as none; a name of blanks is matched as it is.
    Resolution resolveConnection(const std::optional<QString> &name) const;
    // The connection's workspace, open and active in the hub; none when it could not be
    // connected, or when the user stopped exposing it to agents during a wait (hidden).
    // Never asks for a secret and records nothing in the store.
    struct Opened
    {
        WorkspaceStatePtr workspace;
        bool hidden = false;
        // Deleted while its workspace was being opened.
        bool gone = false;
    };
    QCoro::Task<Opened> openWorkspace(QPointer<Connection> connection);
    QCoro::Task<Target> ensureOpen(std::optional<QString> name);

    // The operations of the live tools, as the JSON text and error flag they answer.
    QCoro::Task<MCPCallResult> openConnection(QString name);
    QCoro::Task<MCPCallResult> proposeQuery(QString sql, std::optional<QString> connection,
                                            std::optional<QString> request,
                                            std::optional<QString> message);
    // Never an error; the keychain is asked off the main thread.
    QCoro::Task<QString> listConnections();

    // A connection described to agents; never a secret, only whether the keychain has one.
    QJsonObject connectionJSON(const Connection &connection, const SecretPresence &presence) const;
    bool isOpen(const Connection &connection) const;

    // --- The change tools: check every item, ask the user once for the whole batch, then
    // change the store with one save and, once that save has succeeded, the keychain. On all
    // saved connections, exposed or not; never a secret in what they answer.
    QCoro::Task<MCPCallResult> createConnections(CreateConnectionsRequest request);
    QCoro::Task<MCPCallResult> updateConnections(UpdateConnectionsRequest request);
    QCoro::Task<MCPCallResult> deleteConnections(DeleteConnectionsRequest request);
    // The centre that asks the user; the process's own unless a test gives another.
    MCPApprovalCenter &approvalCenter() const
    {
        return m_approvals ? *m_approvals : MCPApprovalCenter::shared();
    }
    void setApprovalCenter(MCPApprovalCenter *center) { m_approvals = center; }
    // The saved connection with that id (UUID text, any case), or none.
    Connection *connectionWithID(const QString &idText) const;

private:
    // One changed connection as the tool answers it, with the keychain changes made for it
    // after the save.
    struct Applied
    {
        QUuid id;
        QString name;
        QList<SecretChangeSet::Change> secrets;
        QPointer<Connection> connection;
    };
    // Saves the batch (undoing its own changes when that fails), then makes the keychain
    // changes item by item; answers under key.
    QCoro::Task<MCPCallResult> saveAndFinish(QString key, QList<Applied> applied);
    static void revertBatch(ModelContext &context, const QList<Applied> &applied);
    // The connection behind each id, or the items whose id names none.
    QList<Connection *> lookUp(const QStringList &ids, QJsonArray *failures) const;

    // A keychain item's secret, read on the bridge's own thread. Throws the keychain's error.
    QCoro::Task<std::optional<QString>> readSecret(QString service, QString account);
    // Which items to look for under one connection's account.
    struct SecretLookup
    {
        QString account;
        bool password = false;
        bool sshSecret = false;
    };
    QCoro::Task<QList<SecretPresence>> lookUpSecrets(QList<SecretLookup> lookups);

    QPointer<WorkspaceHub> m_hub;
    QPointer<MCPApprovalCenter> m_approvals;
    ModelContainer *m_container = nullptr;
    ConnectionLauncher::Prepare m_prepare;
    // A locked secret service may keep a read waiting on its unlock prompt: reads keep off the
    // global pool and off the main thread.
    QThreadPool m_secretReads;
};

} // namespace vantorel
