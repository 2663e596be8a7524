#pragma once

#include "MCPServerLimits.h"
#include "MCPToolbox.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QTcpServer;

namespace vantorel {

class MCPConnection;

// The MCP endpoint: JSON-RPC over HTTP/1.1 on 127.0.0.1 only, every request with the bearer
// token. Main thread only. An owner starts it once, stops it before letting go of it, and
// makes a new one rather than starting a stopped one again.
class VantorelMCPServer : public QObject
{
    Q_OBJECT
public:
    // Without a token the server makes a fresh one.
    explicit VantorelMCPServer(MCPToolboxPtr toolbox, std::optional<QString> bearerToken = {},
                               MCPServerLimits limits = {}, QObject *parent = nullptr);
    ~VantorelMCPServer() override;

    static QString serverName() { return QStringLiteral("vantorel"); }
    // Never to be logged or put on a command line.
    const QString &bearerToken() const { return m_bearerToken; }
    // 0 until start() succeeds; final from then on.
    quint16 port() const { return m_port; }
    QString address() const;
    const MCPToolboxPtr &toolbox() const { return m_toolbox; }
    bool isListening() const;

    // Tries the preferred port and the nineteen after it, then any free port; throws
    // MCPBindError when none binds.
    void start(std::optional<quint16> preferredPort = {});
    // Binds that port or none: clients set up with it must never find another program there
    // while this one listens elsewhere. Throws MCPBindError, saying when another program
    // holds the port.
    void startOnPort(quint16 port);
    // Closes the listener and every connection; requests being answered get no answer.
    void stop();

    qsizetype openConnections() const { return m_connections.size(); }
    // The most bytes any connection held of its client's requests.
    qsizetype bufferHighWater() const;
    // The request bodies all connections hold at this moment.
    qint64 heldBodyBytes() const { return m_bodies->held; }

Q_SIGNALS:
    // The status of every answer on any connection, for diagnostics and tests.
    void answered(const QByteArray &status);

private:
    bool bind(quint16 port, QString *failure = nullptr);
    void acceptPending();
    bool makeRoom();
    MCPConnection *leastWanted() const;
    void forget(MCPConnection *connection);

    MCPToolboxPtr m_toolbox;
    QString m_bearerToken;
    MCPServerLimits m_limits;
    quint16 m_port = 0;
    QPointer<QTcpServer> m_listener;
    // Oldest first.
    QList<MCPConnection *> m_connections;
    std::shared_ptr<MCPBodyBudget> m_bodies;
    qsizetype m_closedHighWater = 0;
};

} // namespace vantorel
