#include "MCPConnection.h"

#include "MCPHttpResponse.h"
#include "MCPRPC.h"
#include "core/platform/Logging.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <openssl/crypto.h>
#include <sys/socket.h>

namespace vantorel {

namespace {

const QByteArray kAccepted = QByteArrayLiteral("202 Accepted");

bool isLoopbackAuthority(const QString &authority, quint16 port)
{
    const QString suffix = u':' + QString::number(port);
    const QString lower = authority.toLower();
    return lower == QLatin1String("127.0.0.1") + suffix || lower == QLatin1String("localhost") + suffix;
}

} // namespace

MCPConnection::MCPConnection(QTcpSocket *socket, MCPConnectionContext context, QObject *parent)
    : QObject(parent), m_socket(socket), m_context(std::move(context)),
      m_deadline(m_context.limits.firstByteTimeout)
{
    m_socket->setParent(this);
    // Qt would otherwise take in all a client sends while a tool runs.
    m_socket->setReadBufferSize(m_context.limits.readChunkBytes);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MCPConnection::close);
    connect(m_socket, &QTcpSocket::readyRead, this, &MCPConnection::pump);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &MCPConnection::pump);
    connect(m_socket, &QTcpSocket::disconnected, this, &MCPConnection::finish);
    armTimer();
    // Bytes may have arrived before this object was listening.
    QMetaObject::invokeMethod(this, &MCPConnection::pump, Qt::QueuedConnection);
}

MCPConnection::~MCPConnection()
{
    m_lifetime.cancel();
}

void MCPConnection::close()
{
    m_lifetime.cancel();
    m_timer.stop();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    finish();
}

void MCPConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_lifetime.cancel();
    m_timer.stop();
    Q_EMIT finished(this);
}

void MCPConnection::pump()
{
    if (m_finished || m_pumping)
        return;
    m_pumping = true;
    while (!m_finished && !m_busy) {
        if (m_phase == Phase::draining) {
            drain();
            break;
        }
        // A client that does not read its answers gets no more of them.
        if (m_socket->bytesToWrite() > m_context.limits.maxUnsentBytes || !step())
            break;
    }
    m_pumping = false;
    armTimer();
}

bool MCPConnection::step()
{
    switch (m_phase) {
    case Phase::head:
        return stepHead();
    case Phase::body:
        return stepBody();
    case Phase::skipping:
        return stepSkipping();
    case Phase::draining:
        break;
    }
    return false;
}

bool MCPConnection::stepHead()
{
    const MCPHeadCut cut = cutHTTPHead(m_buffer, m_context.limits);
    if (cut.state == MCPHeadCut::State::incomplete)
        return readMore(m_context.limits.readChunkBytes);
    if (cut.state == MCPHeadCut::State::refused) {
        refuse(cut.refusal);
        return false;
    }
    m_buffer.remove(0, cut.headBytes);
    // A web page the user visits may reach loopback ports too; it cannot choose Host.
    if (!admitted(cut.head)) {
        refuse(QByteArrayLiteral("403 Forbidden"));
        return false;
    }
    if (!authorized(cut.head)) {
        const bool none = cut.head.header(QStringLiteral("authorization")).isEmpty();
        qCCritical(lcMcp).noquote()
            << QStringLiteral("401 \u2014 %1").arg(none ? QStringLiteral("no Authorization header")
                                                        : QStringLiteral("wrong token"));
        write(mcpHttpResponse(QByteArrayLiteral("401 Unauthorized")));
        m_skip = cut.head.bodyLength;
        m_phase = Phase::skipping;
        return true;
    }
    m_head = cut.head;
    m_phase = Phase::body;
    return true;
}

bool MCPConnection::stepBody()
{
    const qint64 length = m_head.bodyLength;
    if (m_buffer.size() < length)
        return readMore(std::min(m_context.limits.readChunkBytes, length - m_buffer.size()));
    const QByteArray body = m_buffer.left(length);
    m_buffer.remove(0, length);
    m_phase = Phase::head;
    answer(m_head.method, body);
    return true;
}

// The body of a refused request is read and dropped, never kept.
bool MCPConnection::stepSkipping()
{
    const qint64 fromBuffer = std::min<qint64>(m_skip, m_buffer.size());
    m_buffer.remove(0, fromBuffer);
    m_skip -= fromBuffer;
    if (m_skip == 0) {
        m_phase = Phase::head;
        requestDone();
        return true;
    }
    const QByteArray dropped = m_socket->read(std::min(m_context.limits.readChunkBytes, m_skip));
    m_skip -= dropped.size();
    return !dropped.isEmpty();
}

// After a refusal: the answer leaves first, then our side closes, and what the client still
// sends is dropped until it closes too, so its unread bytes do not reset the answer away.
void MCPConnection::drain()
{
    m_socket->readAll();
    if (!m_shutDown && m_socket->bytesToWrite() == 0) {
        m_shutDown = true;
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }
}

bool MCPConnection::readMore(qint64 maxBytes)
{
    if (maxBytes <= 0 || m_socket->bytesAvailable() <= 0)
        return false;
    const QByteArray chunk = m_socket->read(maxBytes);
    if (chunk.isEmpty())
        return false;
    if (m_buffer.isEmpty() && m_phase == Phase::head)
        m_deadline.setRemainingTime(m_context.limits.requestTimeout);
    m_buffer += chunk;
    m_highWater = std::max(m_highWater, m_buffer.size());
    return true;
}

bool MCPConnection::admitted(const MCPHttpHead &head) const
{
    if (!isLoopbackAuthority(head.header(QStringLiteral("host")), m_context.port))
        return false;
    const auto origin = head.headers.constFind(QStringLiteral("origin"));
    if (origin == head.headers.constEnd())
        return true;
    return origin->startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && isLoopbackAuthority(origin->mid(7), m_context.port);
}

bool MCPConnection::authorized(const MCPHttpHead &head) const
{
    const QByteArray given = head.header(QStringLiteral("authorization")).toUtf8();
    const QByteArray &expected = m_context.expectedAuthorization;
    return given.size() == expected.size()
        && CRYPTO_memcmp(given.constData(), expected.constData(), size_t(expected.size())) == 0;
}

void MCPConnection::answer(const QString &method, const QByteArray &body)
{
    if (method != QLatin1String("POST")) {
        write(mcpHttpResponse(kAccepted));
        requestDone();
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        write(mcpHttpResponse(kAccepted));
        requestDone();
        return;
    }
    const QJsonObject request = document.object();
    const QJsonValue rpcMethod = request.value(QStringLiteral("method"));
    // Quoted, so a client's text cannot forge log lines.
    qCDebug(lcMcp) << "<-" << (rpcMethod.isString() ? rpcMethod.toString() : QStringLiteral("?"));
    m_busy = true;
    dispatch(request);
}

QCoro::Task<> MCPConnection::dispatch(QJsonObject request)
{
    const QPointer<MCPConnection> self(this);
    // Held for the call, so a server stopped mid-tool still lets its tool finish.
    const MCPToolboxPtr toolbox = m_context.toolbox;
    const CancellationToken lifetime = m_lifetime;
    std::optional<QJsonObject> reply;
    try {
        auto replying = mcpDispatchRPC(*toolbox, std::move(request), lifetime);
        reply = co_await std::move(replying);
    } catch (...) {
        reply = QJsonObject();
    }
    if (!self || lifetime.isCancelled())
        co_return;
    write(reply ? mcpHttpResponse(QByteArrayLiteral("200 OK"), mcpReplyBody(*reply))
                : mcpHttpResponse(kAccepted));
    m_busy = false;
    requestDone();
    pump();
}

void MCPConnection::write(const QByteArray &bytes)
{
    m_socket->write(bytes);
    const qsizetype lineEnd = bytes.indexOf("\r\n");
    constexpr qsizetype kVersion = sizeof("HTTP/1.1 ") - 1;
    Q_EMIT answered(bytes.mid(kVersion, lineEnd - kVersion));
}

void MCPConnection::requestDone()
{
    m_deadline.setRemainingTime(m_buffer.isEmpty() ? m_context.limits.idleTimeout
                                                   : m_context.limits.requestTimeout);
}

void MCPConnection::refuse(const QByteArray &status)
{
    write(mcpHttpResponse(status, {}, false));
    m_buffer.clear();
    m_buffer.squeeze();
    m_phase = Phase::draining;
    m_lifetime.cancel();
    m_deadline.setRemainingTime(m_context.limits.requestTimeout);
}

void MCPConnection::armTimer()
{
    if (m_finished)
        return;
    // The time a tool takes is not the client's.
    if (m_busy) {
        m_timer.stop();
        return;
    }
    m_timer.start(std::chrono::milliseconds(std::max<qint64>(0, m_deadline.remainingTime())));
}

} // namespace vantorel
