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
        if (body.tooLarge || body.timedOut)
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
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, state] { state->take(reply); });
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, state] {
        state->body.timedOut = true;
        reply->abort();
    });
    deadline->start(limits.deadline);
    if (!reply->isFinished())
        co_await reply;
    deadline->stop();
    state->take(reply);
    co_return state->body;
}

} // namespace vantorel
