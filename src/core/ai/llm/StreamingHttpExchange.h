#pragma once

#include "core/ai/HostedCompletionClient.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <optional>

namespace vantorel {

// One HTTP/1.1 POST whose answer is read as the reader asks for it. The socket holds at most
// readBufferBytes unread: once that much waits, nothing more is taken from the network, so
// a fast server is held back by TCP instead of growing memory. (Qt's network access reads
// ahead in its own thread and lets bursts of megabytes pile up.) TLS for https addresses,
// with the peer checked as usual; no redirects are followed, so a key never travels on.
class StreamingHttpExchange : public QObject
{
    Q_OBJECT
public:
    StreamingHttpExchange(HostedRequest request, qsizetype readBufferBytes,
                          QObject *parent = nullptr);
    ~StreamingHttpExchange() override;

    void start();
    // Closes the connection at once; the server sees it go.
    void abort();

    // The status once the head has arrived.
    std::optional<int> status() const { return m_status; }
    // A response header by lower-case name.
    QByteArray header(const QByteArray &name) const { return m_headers.value(name); }

    // Body bytes that can be read now, at most maxSize.
    qsizetype read(char *data, qsizetype maxSize);
    // The whole body has been read (its length, its last chunk, or the close that ends it).
    bool atEnd() const { return m_state == State::done; }
    // The connection failed or closed before the body was whole.
    bool failed() const { return m_state == State::failed; }
    QNetworkReply::NetworkError error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // Bytes taken from the network and not yet read.
    qsizetype bufferedBytes() const;

Q_SIGNALS:
    // Something changed: head, data, end or failure.
    void activity();

private:
    enum class State { connecting, head, body, done, failed };
    enum class Framing { length, chunked, untilClose };

    void sendRequest();
    void readHead();
    bool readChunkSize();
    void socketClosed();
    void fail(QNetworkReply::NetworkError error, const QString &description);

    HostedRequest m_request;
    qsizetype m_readBufferBytes;
    QPointer<QSslSocket> m_socket;
    State m_state = State::connecting;
    Framing m_framing = Framing::untilClose;
    std::optional<int> m_status;
    QMap<QByteArray, QByteArray> m_headers;
    qsizetype m_headBytes = 0;
    // Bytes left of the body (length framing) or of the current chunk.
    qint64 m_remaining = 0;
    bool m_inChunk = false;
    bool m_chunkDataEnded = false;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    QString m_errorString;
};

} // namespace vantorel
