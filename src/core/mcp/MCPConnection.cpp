#include "MCPConnection.h"

#include "MCPHttpResponse.h"
#include "MCPRPC.h"
#include "core/platform/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <openssl/crypto.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <utility>

namespace vantorel {

namespace {

const QByteArray kAccepted = QByteArrayLiteral("202 Accepted");
const QByteArray kBadRequest = QByteArrayLiteral("400 Bad Request");
const QString kProtocolVersionHeader = QStringLiteral("mcp-protocol-version");

// Qt reads no lone scalar at the top of a document; it is JSON all the same, only no request.
bool isJSONScalar(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + body + ']', &error);
    return error.error == QJsonParseError::NoError && wrapped.array().size() == 1;
}

// Compared letter by letter in ASCII, without the copies a lower-cased text would take: no
// other character lower-cases to one of these.
bool isLoopbackAuthority(QStringView authority, quint16 port)
{
    const auto sameInASCII = [](QStringView text, QLatin1StringView lower) {
        if (text.size() != lower.size())
            return false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if ((c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c) != char16_t(lower[i].unicode()))
                return false;
        }
        return true;
    };
    const qsizetype colon = authority.indexOf(u':');
    if (colon < 0)
        return false;
    char digits[5];
    qsizetype first = sizeof digits;
    for (unsigned rest = port; first == sizeof digits || rest != 0; rest /= 10)
        digits[--first] = char('0' + rest % 10);
    const QStringView host = authority.first(colon);
    return (sameInASCII(host, QLatin1StringView("127.0.0.1"))
            || sameInASCII(host, QLatin1StringView("localhost")))
        && sameInASCII(authority.sliced(colon + 1),
                       QLatin1StringView(digits + first, qsizetype(sizeof digits) - first));
}

} // namespace

MCPConnection::MCPConnection(QTcpSocket *socket, MCPConnectionContext context, QObject *parent)
    : QObject(parent), m_socket(socket), m_context(std::move(context)),
      m_deadline(m_context.limits.headTimeout)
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
    releaseBody();
}

MCPConnection::Eviction MCPConnection::eviction() const
{
    if (m_authenticated || m_busy)
        return Eviction::never;
    if (m_phase == Phase::draining)
        return Eviction::refused;
    // Bytes may wait unread in the kernel: a client that has just sent its head is no idler.
    int waiting = 0;
    if (m_buffer.isEmpty() && m_socket->bytesAvailable() == 0
        && (::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &waiting) != 0 || waiting == 0))
        return Eviction::silent;
    return Eviction::partway;
}

void MCPConnection::readWaiting()
{
    if (m_finished)
        return;
    if (m_socket->bytesAvailable() == 0)
        m_socket->waitForReadyRead(0);
    pump();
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
    releaseBody();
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
    // Closed after the answer: a client without the token may not keep a slot.
    if (!authorized(cut.head)) {
        const bool none = cut.head.header(QStringLiteral("authorization")).isEmpty();
        qCCritical(lcMcp).noquote()
            << QStringLiteral("401 \u2014 %1").arg(none ? QStringLiteral("no Authorization header")
                                                        : QStringLiteral("wrong token"));
        refuse(QByteArrayLiteral("401 Unauthorized"));
        return false;
    }
    m_authenticated = true;
    m_deadline = m_requestDeadline;
    return startBody(cut.head);
}

// The whole body is reserved from the server's budget before any of it is read, so the
// bytes all connections hold stay under the budget whatever their clients send.
bool MCPConnection::startBody(const MCPHttpHead &head)
{
    if (!m_context.bodies->take(head.bodyLength)) {
        qCWarning(lcMcp) << "503 \u2014 the request bodies held by all connections are at their limit";
        refuse(QByteArrayLiteral("503 Service Unavailable"));
        return false;
    }
    m_reservedBody = head.bodyLength;
    if (m_buffer.size() < head.bodyLength)
        m_buffer.reserve(head.bodyLength);
    m_head = head;
    m_phase = Phase::body;
    return true;
}

void MCPConnection::releaseBody()
{
    if (m_context.bodies)
        m_context.bodies->give(m_reservedBody);
    m_reservedBody = 0;
}

bool MCPConnection::stepBody()
{
    const qint64 length = m_head.bodyLength;
    if (m_buffer.size() < length)
        return readMore(std::min(m_context.limits.readChunkBytes, length - m_buffer.size()));
    // What follows the body moves to a buffer of its own, so the body's room goes with it.
    QByteArray body;
    if (m_buffer.size() == length) {
        body = std::exchange(m_buffer, {});
    } else {
        body = m_buffer.first(length);
        m_buffer = m_buffer.sliced(length);
    }
    releaseBody();
    m_phase = Phase::head;
    answer(m_head, body);
    return true;
}

// After a refusal: the answer leaves first, then our side closes, and what the client still
// sends is dropped until it closes too, so its unread bytes do not reset the answer away.
void MCPConnection::drain()
{
    m_socket->skip(m_socket->bytesAvailable());
    if (!m_shutDown && m_socket->bytesToWrite() == 0) {
        m_shutDown = true;
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }
}

bool MCPConnection::readMore(qint64 maxBytes)
{
    if (maxBytes <= 0 || m_socket->bytesAvailable() <= 0)
        return false;
    // Asking for no more than what waits spares a buffer of the whole chunk size, and lets Qt
    // hand over its own block when that is all there is.
    const QByteArray chunk = m_socket->read(std::min(maxBytes, m_socket->bytesAvailable()));
    if (chunk.isEmpty())
        return false;
    if (m_buffer.isEmpty() && m_phase == Phase::head) {
        m_requestDeadline.setRemainingTime(m_context.limits.requestTimeout);
        const qint64 forHead = m_context.limits.headTimeout.count();
        if (m_deadline.remainingTime() < 0 || m_deadline.remainingTime() > forHead)
            m_deadline.setRemainingTime(forHead);
    }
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

void MCPConnection::answer(const MCPHttpHead &head, const QByteArray &body)
{
    if (head.method != QLatin1String("POST")) {
        write(mcpHttpResponse(kAccepted));
        requestDone();
        return;
    }
    const auto version = head.headers.constFind(kProtocolVersionHeader);
    if (version != head.headers.constEnd() && !mcpProtocolVersions().contains(*version)) {
        answerFault(kMCPInvalidRequest, QStringLiteral("Unsupported protocol version"));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        if (isJSONScalar(body))
            answerFault(kMCPInvalidRequest, QStringLiteral("Invalid Request"));
        else
            answerFault(kMCPParseError, QStringLiteral("Parse error"));
        return;
    }
    // A batch is no longer part of the protocol; an object without a method and an id is
    // neither a request nor a notification.
    const QJsonObject request = document.object();
    const QJsonValue rpcMethod = request.value(QStringLiteral("method"));
    if (!document.isObject() || (!rpcMethod.isString() && !request.contains(QStringLiteral("id")))) {
        answerFault(kMCPInvalidRequest, QStringLiteral("Invalid Request"));
        return;
    }
    // Quoted, so a client's text cannot forge log lines.
    qCDebug(lcMcp) << "<-" << (rpcMethod.isString() ? rpcMethod.toString() : QStringLiteral("?"));
    // Agents list the tools on every connect: the catalogue's text is written only once.
    if (const auto listed = mcpToolsListReplyBody(*m_context.toolbox, request)) {
        write(mcpHttpResponse(QByteArrayLiteral("200 OK"), *listed));
        requestDone();
        return;
    }
    m_busy = true;
    dispatch(request);
}

QCoro::Task<> MCPConnection::dispatch(QJsonObject request)
{
    const QPointer<MCPConnection> self(this);
    // Held for the call, so a server stopped mid-tool still lets its tool finish.
    const MCPToolboxPtr toolbox = m_context.toolbox;
    const CancellationToken lifetime = m_lifetime;
    std::optional<QByteArray> reply;
    try {
        auto replying = mcpDispatchRPC(*toolbox, std::move(request), lifetime);
        reply = co_await std::move(replying);
    } catch (...) {
        reply = mcpReplyBody(QJsonObject());
    }
    if (!self || lifetime.isCancelled())
        co_return;
    write(reply ? mcpHttpResponse(QByteArrayLiteral("200 OK"), *reply) : mcpHttpResponse(kAccepted));
    m_busy = false;
    requestDone();
    pump();
}

// A well-framed body that is not one request: the connection stays usable.
void MCPConnection::answerFault(int code, const QString &message)
{
    write(mcpHttpResponse(kBadRequest, mcpReplyBody(mcpRPCError(code, message))));
    requestDone();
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
    if (m_buffer.isEmpty()) {
        m_deadline.setRemainingTime(m_context.limits.idleTimeout);
        return;
    }
    // The next request began in bytes already read.
    m_requestDeadline.setRemainingTime(m_context.limits.requestTimeout);
    m_deadline.setRemainingTime(m_context.limits.headTimeout);
}

void MCPConnection::refuse(const QByteArray &status)
{
    write(mcpHttpResponse(status, {}, false));
    m_buffer.clear();
    m_buffer.squeeze();
    releaseBody();
    m_phase = Phase::draining;
    m_lifetime.cancel();
    m_deadline.setRemainingTime(m_context.limits.headTimeout);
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
    // Most passes leave the deadline as it was; the timer then runs on untouched.
    if (m_timer.isActive() && m_armedFor == m_deadline)
        return;
    m_armedFor = m_deadline;
    m_timer.start(std::chrono::milliseconds(std::max<qint64>(0, m_deadline.remainingTime())));
}

} // namespace vantorel
