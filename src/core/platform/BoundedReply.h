#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <chrono>

class QNetworkReply;

namespace vantorel {

// How much of a peer's answer we take, and for how long. A transfer timeout alone lets a peer
// that trickles a byte now and then hold a request forever, and Qt buffers a whole body
// unless the reader takes it in pieces.
struct BoundedReplyLimits
{
    qint64 maxBytes = 1024 * 1024;
    std::chrono::milliseconds deadline {std::chrono::seconds(30)};
};

struct BoundedReplyBody
{
    QByteArray bytes;
    bool tooLarge = false;
    bool timedOut = false;
};

// Reads the body of a reply that was just sent, at most limits.maxBytes of it, aborting the
// reply when it grows past that or the whole exchange outlasts the deadline. The reply stays
// the caller's; it has finished when the task ends, and nothing reads it after that. The task
// ends inside the reply's finished signal, which an abort sends from within the reply's own
// code: the caller releases the reply (and its network access) later, never at once.
QCoro::Task<BoundedReplyBody> readBoundedReply(QNetworkReply *reply, BoundedReplyLimits limits);

} // namespace vantorel
