#pragma once

#include "MCPHttpHead.h"
#include "MCPServerLimits.h"
#include "MCPToolbox.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <memory>

class QTcpSocket;

namespace vantorel {

// What every connection of one server checks against.
struct MCPConnectionContext
{
    MCPToolboxPtr toolbox;
    // "Bearer " and the server's token, as UTF-8.
    QByteArray expectedAuthorization;
    quint16 port = 0;
    MCPServerLimits limits;
    // Shared by all the server's connections.
    std::shared_ptr<MCPBodyBudget> bodies;
};

// One accepted client: cuts its requests out of the byte stream one at a time, refuses what
// breaks the limits, comes from a foreign page or lacks the token (and then closes), and
// answers each request before it reads the next. It owns its socket and the task of the
// request being answered.
class MCPConnection : public QObject
{
    Q_OBJECT
public:
    MCPConnection(QTcpSocket *socket, MCPConnectionContext context, QObject *parent = nullptr);
    ~MCPConnection() override;

    // Drops the client at once; a request being answered gets no answer.
    void close();
    // The most bytes the connection ever held of its client's requests.
    qsizetype bufferHighWater() const { return m_highWater; }
    // Which connection the server drops first when it needs room: none that sent the token
    // or is answering; then, lowest first, one refused and closing, one that sent nothing,
    // one partway through a head.
    enum class Eviction { refused, silent, partway, never };
    Eviction eviction() const;
    // Takes in and answers what the client has sent so far, at once.
    void readWaiting();

Q_SIGNALS:
    void finished(MCPConnection *connection);
    // Each answer's status ("200 OK"), for diagnostics.
    void answered(const QByteArray &status);

private:
    enum class Phase { head, body, draining };

    void pump();
    bool step();
    bool stepHead();
    bool stepBody();
    bool startBody(const MCPHttpHead &head);
    void releaseBody();
    void drain();
    bool readMore(qint64 maxBytes);
    bool admitted(const MCPHttpHead &head) const;
    bool authorized(const MCPHttpHead &head) const;
    void answer(const MCPHttpHead &head, const QByteArray &body);
    void answerFault(int code, const QString &message);
    QCoro::Task<> dispatch(QJsonObject request);
    void write(const QByteArray &bytes);
    void requestDone();
    void refuse(const QByteArray &status);
    void armTimer();
    void finish();

    QTcpSocket *m_socket;
    MCPConnectionContext m_context;
    CancellationToken m_lifetime;
    QByteArray m_buffer;
    Phase m_phase = Phase::head;
    MCPHttpHead m_head;
    qint64 m_reservedBody = 0;
    bool m_authenticated = false;
    bool m_busy = false;
    bool m_pumping = false;
    bool m_finished = false;
    bool m_shutDown = false;
    QDeadlineTimer m_deadline;
    // The current request's whole time, from its first byte.
    QDeadlineTimer m_requestDeadline;
    QTimer m_timer;
    // The deadline m_timer was last started for.
    QDeadlineTimer m_armedFor;
    qsizetype m_highWater = 0;
};

} // namespace vantorel
