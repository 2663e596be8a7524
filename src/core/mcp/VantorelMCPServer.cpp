#include "VantorelMCPServer.h"

#include "MCPBindError.h"
#include "MCPConnection.h"
#include "core/platform/Logging.h"
#include "core/platform/UuidText.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace vantorel {

namespace {

constexpr int kPreferredCandidates = 20;
constexpr int kListenBacklog = 1024;

QList<quint16> candidatePorts(std::optional<quint16> preferred)
{
    QList<quint16> ports;
    if (preferred && *preferred != 0) {
        for (int i = 0; i < kPreferredCandidates && int(*preferred) + i <= 65535; ++i)
            ports.append(quint16(*preferred + i));
    }
    ports.append(0);
    return ports;
}

} // namespace

VantorelMCPServer::VantorelMCPServer(MCPToolboxPtr toolbox, std::optional<QString> bearerToken,
                                     MCPServerLimits limits, QObject *parent)
    : QObject(parent),
      m_toolbox(std::move(toolbox)),
      m_bearerToken(bearerToken.value_or(uuidText(QUuid::createUuid()))),
      m_limits(limits),
      m_bodies(std::make_shared<MCPBodyBudget>(MCPBodyBudget {limits.maxBufferedBodyBytes}))
{ }

VantorelMCPServer::~VantorelMCPServer()
{
    stop();
}

QString VantorelMCPServer::address() const
{
    return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port);
}

bool VantorelMCPServer::isListening() const
{
    return m_listener && m_listener->isListening();
}

void VantorelMCPServer::start(std::optional<quint16> preferredPort)
{
    if (m_listener)
        return;
    for (const quint16 candidate : candidatePorts(preferredPort)) {
        if (bind(candidate)) {
            qCDebug(lcMcp).noquote() << "MCP server on" << address();
            return;
        }
    }
    throw MCPBindError();
}

void VantorelMCPServer::startOnPort(quint16 port)
{
    if (m_listener)
        return;
    QString failure;
    if (!bind(port, &failure))
        throw MCPBindError(failure);
    qCDebug(lcMcp).noquote() << "MCP server on" << address();
}

// The IPv4 loopback address only: never every interface, and not ::1, which clients are
// not told about.
bool VantorelMCPServer::bind(quint16 port, QString *failure)
{
    auto *listener = new QTcpServer(this);
    // A burst of connections from any local program must not fill the kernel's queue, where
    // a real client's connection would wait a second for its retry.
    listener->setListenBacklogSize(kListenBacklog);
    if (!listener->listen(QHostAddress(QHostAddress::LocalHost), port)
        || listener->serverPort() == 0) {
        if (failure)
            *failure = listener->serverError() == QAbstractSocket::AddressInUseError
                ? QStringLiteral("Port %1 is taken by another program.").arg(port)
                : QStringLiteral("Port %1 couldn\u2019t be opened: %2")
                      .arg(port)
                      .arg(listener->errorString());
        delete listener;
        return false;
    }
    connect(listener, &QTcpServer::newConnection, this, &VantorelMCPServer::acceptPending);
    m_listener = listener;
    m_port = listener->serverPort();
    return true;
}

void VantorelMCPServer::acceptPending()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket *socket = m_listener->nextPendingConnection();
        if (m_connections.size() >= m_limits.maxConnections && !makeRoom()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        MCPConnectionContext context {m_toolbox, ("Bearer " + m_bearerToken).toUtf8(), m_port,
                                      m_limits, m_bodies};
        auto *connection = new MCPConnection(socket, std::move(context), this);
        connect(connection, &MCPConnection::finished, this, &VantorelMCPServer::forget);
        connect(connection, &MCPConnection::answered, this, &VantorelMCPServer::answered);
        m_connections.append(connection);
    }
}

// Any local program can open connections without the token; they must not crowd out the
// clients that have it.
bool VantorelMCPServer::makeRoom()
{
    MCPConnection *victim = leastWanted();
    if (victim && victim->eviction() == MCPConnection::Eviction::partway) {
        // Judged by what they sent, not by what still waits unread: a client whose request
        // has arrived shows its token first.
        for (const QPointer<MCPConnection> &connection : QList<QPointer<MCPConnection>>(
                 m_connections.cbegin(), m_connections.cend())) {
            if (connection)
                connection->readWaiting();
        }
        victim = leastWanted();
    }
    if (!victim)
        return false;
    // Reports back through forget(), which takes it out of the list.
    victim->close();
    return true;
}

MCPConnection *VantorelMCPServer::leastWanted() const
{
    MCPConnection *victim = nullptr;
    auto rank = MCPConnection::Eviction::never;
    // Oldest first, so of equal ranks the oldest goes.
    for (MCPConnection *connection : m_connections) {
        if (const auto candidate = connection->eviction(); candidate < rank) {
            victim = connection;
            rank = candidate;
        }
    }
    return victim;
}

void VantorelMCPServer::forget(MCPConnection *connection)
{
    if (!m_connections.removeOne(connection))
        return;
    m_closedHighWater = std::max(m_closedHighWater, connection->bufferHighWater());
    connection->deleteLater();
}

void VantorelMCPServer::stop()
{
    if (m_listener) {
        m_listener->close();
        delete m_listener.data();
    }
    // close() reports back through forget(), which edits the set.
    const QList<MCPConnection *> open = m_connections;
    for (MCPConnection *connection : open)
        connection->close();
}

qsizetype VantorelMCPServer::bufferHighWater() const
{
    qsizetype most = m_closedHighWater;
    for (const MCPConnection *connection : m_connections)
        most = std::max(most, connection->bufferHighWater());
    return most;
}

} // namespace vantorel
