/*
 * Streams one model step: next() hands out one decoded part at a time and reads from the network
 * only when none is queued. The first next() makes the call, with retries. Bytes then go from the
 * exchange through the SSE parser to the wire format's decoder, which fills m_parts. Waits go
 * through m_activity, which the exchange, a cancellation or a time limit ends.
 */
#include "StreamingLanguageModel.h"

#include "ReplyActivity.h"
#include "StreamingHttpExchange.h"
#include "core/ai/HTTPTransportError.h"
#include "core/ai/LLMError.h"
#include "core/platform/Logging.h"
#include "core/platform/UserFacingError.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QPointer>
#include <algorithm>

namespace vantorel {

namespace {

using std::chrono::milliseconds;

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// A body that mentions "overloaded" counts under any failing status, so a 400 with it is tried
// again while a plain 404 is not.
bool isRetryable(int status, const QByteArray &body)
{
    return status == 429 || status >= 500 || body.contains("overloaded");
}

// How long the server asked us to wait, when it said.
std::optional<milliseconds> retryAfter(const StreamingHttpExchange &exchange)
{
    bool ok = false;
    const double ms = exchange.header("retry-after-ms").toDouble(&ok);
    if (ok && ms >= 0)
        return milliseconds(qint64(ms));
    const QByteArray value = exchange.header("retry-after").trimmed();
    // "retry-after: 1.5" gives 1500 ms. Text that is no number is tried as a date below, and a
    // date already past gives a wait of 0.
    const double seconds = value.toDouble(&ok);
    if (ok && seconds >= 0)
        return milliseconds(qint64(seconds * 1000));
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (at.isValid())
        return milliseconds(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(at)));
    return std::nullopt;
}

class HttpStepStream final : public LLMStepStream
{
public:
    HttpStepStream(std::shared_ptr<const LLMWireFormat> format, QString modelID,
                   LLMStepRequest step, LLMStreamLimits limits,
                   std::shared_ptr<LLMReadStats> stats, CancellationToken token)
        : m_format(std::move(format)), m_modelID(std::move(modelID)), m_step(std::move(step)),
          m_limits(limits), m_stats(std::move(stats)), m_token(std::move(token)),
          m_parser(limits.maxEventBytes), m_readChunk(16 * 1024, Qt::Uninitialized),
          m_wakeOnCancel(m_token, [activity = QPointer<ReplyActivity>(&m_activity)] {
              // Queued: the token may be tripped on another thread.
              if (activity)
                  QMetaObject::invokeMethod(activity, &ReplyActivity::wake, Qt::QueuedConnection);
          })
    { }

    ~HttpStepStream() override { release(); }

    // Parts already decoded go out before anything more is read, so the caller's pace governs the
    // network. An empty result means the answer is over.
    QCoro::Task<std::optional<LLMStreamPart>> next() override
    {
        try {
            if (!m_started) {
                m_started = true;
                co_await open();
            }
            while (m_parts.isEmpty() && !m_ended)
                co_await readMore();
        } catch (...) {
            release();
            throw;
        }
        if (m_parts.isEmpty())
            co_return std::nullopt;
        co_return m_parts.takeFirst();
    }

private:
    // Makes the call until an answer can be handed out or the retries are used up: maxRetries of 2
    // allows 3 calls, with attempt at 0, 1 and 2.
    QCoro::Task<> open()
    {
        for (int attempt = 0;; ++attempt) {
            send();
            const int status = co_await awaitStatus();
            const bool mayRetry = attempt < m_limits.maxRetries;
            if (isSuccess(status)) {
                // Overload can also arrive as the first event of a successful answer. Reading up
                // to the first part finds it before anything has reached the caller, so a retry
                // repeats no output. On the last attempt the error part stays queued for the
                // caller.
                while (m_parts.isEmpty() && !m_ended)
                    co_await readMore();
                if (!(mayRetry && startsOverloaded()))
                    co_return;
                qCInfo(lcAI) << "model overloaded, trying again";
                release();
                co_await pause(retryDelay(attempt, std::nullopt));
                continue;
            }
            const QByteArray body = co_await readWholeBody();
            if (!(mayRetry && isRetryable(status, body))) {
                release();
                // Has to throw for whatever status gets here: the lines below use m_reply, which
                // release() has cleared.
                judgeHostedStatus(status, body);
            }
            qCInfo(lcAI) << "model call answered" << status << ", trying again";
            // Read before release(), which gives up the exchange and its headers.
            const std::optional<milliseconds> asked = retryAfter(*m_reply);
            release();
            co_await pause(retryDelay(attempt, asked));
        }
    }

    void send()
    {
        m_token.throwIfCancelled();
        HostedRequest request = m_format->request(m_modelID, m_step);
        qCDebug(lcAI) << "model call to" << request.endpoint.host() << request.endpoint.path();
        // Has no parent; release() is what gets it deleted.
        m_reply = new StreamingHttpExchange(std::move(request), m_limits.readBufferBytes);
        m_activity.watch(m_reply);
        // Parser, decoder and parts start afresh, so nothing left by a failed attempt mixes into
        // this one.
        m_parser = SSEParser(m_limits.maxEventBytes);
        m_decoder = m_format->decoder();
        m_parts.clear();
        m_ended = false;
        m_reply->start();
    }

    // The status once the head is in; a failure below HTTP throws.
    QCoro::Task<int> awaitStatus()
    {
        for (;;) {
            throwIfCancelled();
            // Looked at before each wait, since a wake-up with nobody waiting is dropped. A status
            // that came in counts even when the connection failed after it.
            if (const std::optional<int> status = m_reply->status())
                co_return *status;
            if (m_reply->failed())
                throwTransportError();
            co_await awaitActivity();
        }
    }

    // The body of an error answer, as much of it as a message needs.
    QCoro::Task<QByteArray> readWholeBody()
    {
        constexpr qsizetype kMaxErrorBody = 1024 * 1024;
        QByteArray body;
        // The limit is tested before each read, so the result may exceed 1 MiB by less than one 16
        // KiB chunk. A connection that fails midway still leaves its partial body to be judged
        // with the status.
        while (!m_reply->atEnd() && !m_reply->failed() && body.size() < kMaxErrorBody) {
            throwIfCancelled();
            const qsizetype read = m_reply->read(m_readChunk.data(), m_readChunk.size());
            if (read > 0)
                body.append(m_readChunk.constData(), read);
            else if (!m_reply->atEnd() && !m_reply->failed())
                co_await awaitActivity();
        }
        co_return body;
    }

    // Reads what has arrived, one chunk at most, or waits for more.
    QCoro::Task<> readMore()
    {
        throwIfCancelled();
        m_stats->peakBufferedBytes = std::max(m_stats->peakBufferedBytes,
                                              m_reply->bufferedBytes() + m_parser.bufferedBytes());
        const qsizetype read = m_reply->read(m_readChunk.data(), m_readChunk.size());
        if (read > 0) {
            decode(QByteArrayView(m_readChunk.constData(), read));
            co_return;
        }
        // read() can reach the end without returning a byte, as when only the last chunk's size
        // line was left, so this is checked before waiting for a signal that may not come.
        if (m_reply->atEnd() || m_reply->failed()) {
            endOfAnswer();
            co_return;
        }
        co_await awaitActivity();
    }

    void decode(QByteArrayView bytes)
    {
        try {
            m_parser.push(bytes, [this](const SSEEvent &event) { m_decoder->decode(event, m_parts); });
        } catch (const StreamLimitError &error) {
            throw LLMError::decoding(QString::fromUtf8(error.what()));
        }
    }

    // The decoder decides whether the answer was whole, not the connection: a failed exchange
    // passes when close() returns true, and one that ended properly throws when it returns false.
    void endOfAnswer()
    {
        try {
            m_parser.finish([this](const SSEEvent &event) { m_decoder->decode(event, m_parts); });
        } catch (const StreamLimitError &error) {
            throw LLMError::decoding(QString::fromUtf8(error.what()));
        }
        const bool complete = m_decoder->close(m_parts);
        m_ended = true;
        if (!complete) {
            qCWarning(lcAI) << "model answer ended early:" << m_reply->errorString();
            throw LLMError::network(QStringLiteral("the response ended early."));
        }
    }

    // The limit starts anew with each wait, so it bounds silence and not the length of the whole
    // answer.
    QCoro::Task<> awaitActivity()
    {
        const bool woke = co_await m_activity.next(m_limits.inactivityLimit);
        throwIfCancelled();
        if (!woke) {
            qCWarning(lcAI) << "model answer silent for" << m_limits.inactivityLimit.count()
                            << "ms";
            release();
            throw HTTPTransportError(QNetworkReply::TimeoutError,
                                     QStringLiteral("The request timed out."));
        }
    }

    QCoro::Task<> pause(milliseconds delay)
    {
        // A fixed deadline, because a stray wake-up, such as one still queued from the released
        // exchange, ends a wait early; the loop then waits out the rest.
        QDeadlineTimer deadline(delay);
        while (!deadline.hasExpired()) {
            throwIfCancelled();
            co_await m_activity.next(milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        }
        throwIfCancelled();
    }

    // Doubles per attempt: a base of 500 ms gives 500, 1000 and 2000 for attempts 0, 1 and 2. The
    // server's own wish replaces this, but the cap holds for both.
    milliseconds retryDelay(int attempt, std::optional<milliseconds> asked) const
    {
        const milliseconds wanted = asked.value_or(m_limits.retryBaseDelay * (1 << attempt));
        return std::min(wanted, m_limits.maxRetryDelay);
    }

    bool startsOverloaded() const
    {
        return !m_parts.isEmpty() && m_parts.first().kind == LLMStreamPart::Kind::error
            && m_parts.first().errorType.contains(QLatin1String("overloaded"));
    }

    void throwIfCancelled()
    {
        if (m_token.isCancelled()) {
            release();
            throw CancelledError();
        }
    }

    [[noreturn]] void throwTransportError()
    {
        const QNetworkReply::NetworkError error = m_reply->error();
        const QString description = m_reply->errorString();
        release();
        throw HTTPTransportError(error, description);
    }

    // Ends the exchange; the server sees its connection close when it was still open.
    void release()
    {
        // Throwing paths can come through here twice, the second time from the catch in next().
        if (!m_reply)
            return;
        StreamingHttpExchange *exchange = m_reply;
        m_reply = nullptr;
        exchange->disconnect(&m_activity);
        exchange->abort();
        exchange->deleteLater();
    }

    std::shared_ptr<const LLMWireFormat> m_format;
    QString m_modelID;
    LLMStepRequest m_step;
    LLMStreamLimits m_limits;
    std::shared_ptr<LLMReadStats> m_stats;
    CancellationToken m_token;
    SSEParser m_parser;
    QByteArray m_readChunk;
    ReplyActivity m_activity;
    // Declared after m_token and m_activity, which its initializer uses. Members are destroyed in
    // reverse order, so the registration goes before the activity it would wake.
    CancellationRegistration m_wakeOnCancel;
    QPointer<StreamingHttpExchange> m_reply;
    std::unique_ptr<LLMStreamDecoder> m_decoder;
    QList<LLMStreamPart> m_parts;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace

StreamingLanguageModel::StreamingLanguageModel(std::shared_ptr<const LLMWireFormat> format,
                                               QString modelID, LLMStreamLimits limits)
    : m_format(std::move(format)), m_modelID(std::move(modelID)), m_limits(limits),
      m_stats(std::make_shared<LLMReadStats>())
{ }

QString StreamingLanguageModel::providerName() const
{
    return m_format->providerName();
}

// Sends nothing yet: the first next() does. The stream shares the format and the stats, so it may
// outlive the model.
std::unique_ptr<LLMStepStream> StreamingLanguageModel::stream(LLMStepRequest request,
                                                              CancellationToken token) const
{
    return std::make_unique<HttpStepStream>(m_format, m_modelID, std::move(request), m_limits,
                                            m_stats, std::move(token));
}

} // namespace vantorel
