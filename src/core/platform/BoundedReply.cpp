#include "BoundedReply.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace vantorel {

namespace {

// Qt reads from the socket only while its own buffer has room.
constexpr qint64 kSocketReadBuffer = 64 * 1024;

struct ReadState
{
    BoundedReplyBody body;
    qint64 maxBytes = 0;

    void take(QNetworkReply *reply)
    {
        // An aborted reply is closed: there is nothing left to read.
        if (body.tooLarge || body.timedOut || !reply->isOpen())
            return;
        const QByteArray more = reply->read(maxBytes + 1 - body.bytes.size());
        body.bytes.append(more);
        if (body.bytes.size() > maxBytes) {
            body.bytes.truncate(maxBytes);
            body.tooLarge = true;
            reply->abort();
        }
    }
};

} // namespace

QCoro::Task<BoundedReplyBody> readBoundedReply(QNetworkReply *reply, BoundedReplyLimits limits)
{
    auto state = std::make_shared<ReadState>();
    state->maxBytes = limits.maxBytes;
    reply->setReadBufferSize(std::min(kSocketReadBuffer, limits.maxBytes + 1));
    const auto take = [reply, state] { state->take(reply); };
    // What is left in the buffer is taken as the reply finishes, never after.
    const QMetaObject::Connection reading
        = QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    const QMetaObject::Connection finishing
        = QObject::connect(reply, &QNetworkReply::finished, reply, take);
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, state] {
        state->body.timedOut = true;
        reply->abort();
    });
    deadline->start(limits.deadline);
    if (reply->isFinished())
        take();
    else
        co_await reply;
    QObject::disconnect(reading);
    QObject::disconnect(finishing);
    deadline->stop();
    co_return state->body;
}

} // namespace vantorel
