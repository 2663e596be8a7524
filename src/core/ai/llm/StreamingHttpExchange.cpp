/*
 * Sends one POST over a plain or TLS socket and takes the answer apart as the reader pulls it.
 * start() connects, sendRequest() writes the request, readHead() finds the status and the body's
 * framing, and read() hands out body bytes by that framing. m_state moves only forward, from
 * connecting through head and body to done or failed. The activity signal carries no detail, so
 * its receiver looks at status(), read(), atEnd() and failed() again.
 */
#include "StreamingHttpExchange.h"

#include "core/platform/Logging.h"

namespace vantorel {

namespace {

constexpr qsizetype kMaxHeadBytes = 64 * 1024;

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

StreamingHttpExchange::StreamingHttpExchange(HostedRequest request, qsizetype readBufferBytes,
                                             QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_readBufferBytes(readBufferBytes)
{ }

StreamingHttpExchange::~StreamingHttpExchange()
{
    abort();
}

// Connect to activity() before calling this: an address that is neither http nor https fails at
// once, and the signal is sent before start() returns.
void StreamingHttpExchange::start()
{
    const QUrl &url = m_request.endpoint;
    const bool secure = url.scheme() == QLatin1String("https");
    if (!secure && url.scheme() != QLatin1String("http")) {
        fail(QNetworkReply::ProtocolUnknownError,
             QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
        return;
    }
    m_socket = new QSslSocket(this);
    m_socket->setReadBufferSize(m_readBufferBytes);
    connect(m_socket, &QAbstractSocket::readyRead, this, [this] {
        if (m_state == State::head)
            readHead();
        Q_EMIT activity();
    });
    connect(m_socket, &QAbstractSocket::disconnected, this, &StreamingHttpExchange::socketClosed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Once the request is out, a close by the server may be the normal end of the answer, so
        // socketClosed() judges it by the framing. While still connecting, TLS handshake included,
        // it is a plain failure.
        if (error == QAbstractSocket::RemoteHostClosedError && m_state != State::connecting) {
            socketClosed();
            return;
        }
        fail(networkError(error), m_socket->errorString());
    });
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (secure) {
        // Waits for the handshake and not just the connection, so the headers and body are written
        // only once the channel is encrypted.
        connect(m_socket, &QSslSocket::encrypted, this, &StreamingHttpExchange::sendRequest);
        m_socket->setPeerVerifyName(url.host());
        m_socket->connectToHostEncrypted(url.host(), port);
    } else {
        connect(m_socket, &QAbstractSocket::connected, this, &StreamingHttpExchange::sendRequest);
        m_socket->connectToHost(url.host(), port);
    }
}

void StreamingHttpExchange::abort()
{
    if (!m_socket)
        return;
    QSslSocket *socket = m_socket;
    m_socket = nullptr;
    // Disconnected first, so that signals set off by abort() cannot come back into this object,
    // which may be in its destructor.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (m_state != State::done)
        m_state = State::failed;
}

void StreamingHttpExchange::sendRequest()
{
    const QUrl &url = m_request.endpoint;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address comes from QUrl without its brackets but needs them here: ::1 with port 8080
    // becomes [::1]:8080.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : m_request.headers)
        head += name + ": " + value + "\r\n";
    // No compression: the events are read as they come, byte for byte.
    head += "Accept-Encoding: identity\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(m_request.body.size()) + "\r\n\r\n";
    m_state = State::head;
    m_socket->write(head + m_request.body);
}

// Takes complete lines only and keeps its place in the members, so a head that arrives in pieces
// goes on with the next readyRead. It stops at the blank line, which leaves the body's bytes in
// the socket for read().
void StreamingHttpExchange::readHead()
{
    while (m_state == State::head && m_socket->canReadLine()) {
        QByteArray line = m_socket->readLine(kMaxHeadBytes);
        m_headBytes += line.size();
        if (m_headBytes > kMaxHeadBytes) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("The response head is too large."));
            return;
        }
        line = line.trimmed();
        if (!m_status) {
            const QList<QByteArray> parts = line.split(' ');
            bool ok = false;
            const int status = parts.value(1).toInt(&ok);
            if (!line.startsWith("HTTP/1.") || !ok) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("The response is not HTTP."));
                return;
            }
            // An interim answer is followed by the real one.
            if (status >= 100 && status < 200)
                continue;
            m_status = status;
            continue;
        }
        if (!line.isEmpty()) {
            const qsizetype colon = line.indexOf(':');
            // Names are stored in lower case for header() to find. A repeated header keeps its
            // last value, and a line with no name before a colon is skipped.
            if (colon > 0)
                m_headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            continue;
        }
        m_state = State::body;
        // Chunked framing wins over a length sent along with it. With neither, the framing stays
        // untilClose.
        if (m_headers.value("transfer-encoding").toLower().contains("chunked")) {
            m_framing = Framing::chunked;
        } else if (m_headers.contains("content-length")) {
            m_framing = Framing::length;
            m_remaining = m_headers.value("content-length").toLongLong();
            // With a length of 0, read() would have no byte to count down, so the end is set here.
            if (m_remaining <= 0)
                m_state = State::done;
        }
    }
    // A line longer than the socket may hold would never complete.
    if (m_state == State::head && m_socket->bytesAvailable() >= m_readBufferBytes)
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("The response head is too large."));
}

// Reads up to the next chunk's size. True means m_remaining bytes of data follow; false means the
// line is not there yet, the last chunk came, or the line was malformed, and m_state tells these
// apart.
bool StreamingHttpExchange::readChunkSize()
{
    for (;;) {
        if (!m_socket->canReadLine())
            return false;
        const QByteArray line = m_socket->readLine(1024).trimmed();
        if (m_chunkDataEnded) {
            // The line end after a chunk's data, or a trailer line after the last chunk.
            m_chunkDataEnded = false;
            if (!line.isEmpty()) {
                fail(QNetworkReply::ProtocolFailure, QStringLiteral("A chunk of the response is malformed."));
                return false;
            }
            continue;
        }
        bool ok = false;
        // The size is hexadecimal and may carry extensions after a semicolon: "1a;x=y" is 26
        // bytes.
        const qint64 size = line.split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("A chunk of the response is malformed."));
            return false;
        }
        if (size == 0) {
            m_state = State::done;
            return false;
        }
        m_remaining = size;
        m_inChunk = true;
        return true;
    }
}

// Returns 0 when nothing is there now; atEnd() and failed() tell the end from a wait. One call can
// cross chunks: "5", "hello" and "0" on their lines give 5 bytes and set done, if all have arrived
// and maxSize is above 5.
qsizetype StreamingHttpExchange::read(char *data, qsizetype maxSize)
{
    if (m_state != State::body || !m_socket)
        return 0;
    qsizetype total = 0;
    while (total < maxSize && m_state == State::body) {
        qint64 wanted = maxSize - total;
        if (m_framing == Framing::chunked) {
            if (!m_inChunk && !readChunkSize())
                break;
            // Stops at the chunk's end, since its line end and the next size follow in the same
            // socket.
            wanted = std::min(wanted, m_remaining);
        } else if (m_framing == Framing::length) {
            wanted = std::min(wanted, m_remaining);
        }
        const qint64 got = m_socket->read(data + total, wanted);
        if (got <= 0)
            break;
        total += got;
        if (m_framing != Framing::untilClose) {
            m_remaining -= got;
            if (m_remaining == 0) {
                if (m_framing == Framing::length) {
                    m_state = State::done;
                } else {
                    m_inChunk = false;
                    m_chunkDataEnded = true;
                }
            }
        }
    }
    // A socket whose peer has gone may still hold the last bytes; the end comes after them.
    if (m_state == State::body && m_socket && m_socket->state() == QAbstractSocket::UnconnectedState
        && m_socket->bytesAvailable() == 0)
        socketClosed();
    return total;
}

qsizetype StreamingHttpExchange::bufferedBytes() const
{
    return m_socket ? qsizetype(m_socket->bytesAvailable()) : 0;
}

// Decides what a close means. One close can lead here more than once, from the error, the
// disconnect and read(), so a settled state is left alone. With a length of 100 and only 60 bytes
// received, the 60 are read first and the exchange then fails.
void StreamingHttpExchange::socketClosed()
{
    if (m_state == State::done || m_state == State::failed)
        return;
    // The head and the whole answer may have come with the close, unread yet.
    if (m_state == State::head && m_socket)
        readHead();
    if (m_state == State::body && m_socket && m_socket->bytesAvailable() > 0) {
        // Unread bytes first; read() notices the close once they are gone.
        Q_EMIT activity();
        return;
    }
    if (m_state == State::body && m_framing == Framing::untilClose) {
        m_state = State::done;
        Q_EMIT activity();
        return;
    }
    // readHead() may have failed the exchange just above, and fail() has already signalled that.
    if (m_state == State::failed)
        return;
    if (m_state != State::done) {
        m_state = State::failed;
        m_error = QNetworkReply::RemoteHostClosedError;
        m_errorString = QStringLiteral("Connection closed");
    }
    Q_EMIT activity();
}

// The first failure is the one kept, and a finished answer cannot fail any more. The socket goes
// by deleteLater() because this can run inside one of its own signals.
void StreamingHttpExchange::fail(QNetworkReply::NetworkError error, const QString &description)
{
    if (m_state == State::done || m_state == State::failed)
        return;
    qCWarning(lcAI) << "model call failed:" << error << description;
    m_error = error;
    m_errorString = description;
    m_state = State::failed;
    if (m_socket) {
        QSslSocket *socket = m_socket;
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    Q_EMIT activity();
}

} // namespace vantorel
