/*
 * Sends one POST to a hosted model provider and turns the answer into a completion or a typed
 * error. completeHosted checks the key, sendHostedRequest runs the exchange, and judgeHostedStatus
 * throws on a failure status, so the decoder sees only 2xx bodies. The wire readers report a
 * malformed body with WireDecodingError, which completeHosted turns into LLMError::decoding and
 * providerErrorMessage answers with the raw text. Requests share one network access object, while
 * each reply is released by its own guard however the coroutine ends.
 */
#include "HostedCompletionClient.h"

#include "HTTPTransportError.h"
#include "LLMError.h"
#include "core/platform/BoundedReply.h"
#include "core/platform/Logging.h"
#include "core/platform/UserFacingError.h"
#include "core/store/JsonValues.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

namespace vantorel {

void judgeHostedStatus(int status, const QByteArray &body)
{
    if (status == 401 || status == 403)
        throw LLMError::unauthorized();
    if (status == 429)
        throw LLMError::rateLimited();
    // An error record without a message falls back to the status: 503 with {"error":{}} reads
    // "HTTP 503".
    if (status < 200 || status > 299)
        throw LLMError::providerMessage(
            providerErrorMessage(body).value_or(QStringLiteral("HTTP ") + QString::number(status)));
}

namespace {

// One network access object for every one-shot call, like the platform's shared session.
QNetworkAccessManager *sharedNetworkAccess()
{
    static QPointer<QNetworkAccessManager> network;
    // The application object owns the network access and deletes it at its own end; the QPointer
    // then reads null, so a later application gets a fresh object and not a dangling pointer.
    if (!network)
        network = new QNetworkAccessManager(QCoreApplication::instance());
    return network;
}

// Deletes the reply later, unless the network access went first and took it along.
struct ReplyRelease
{
    QPointer<QNetworkReply> reply;
    ~ReplyRelease()
    {
        if (reply)
            reply->deleteLater();
    }
};

// A one-shot answer of the largest output a provider gives (128k tokens), its text escaped
// in JSON and thinking included, stays under this.
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;
// The inactivity limit bounds a silent peer; this only ends one that trickles forever.
constexpr std::chrono::hours kAnswerDeadline {1};

struct HostedAnswer
{
    int status = 0;
    QByteArray body;
};

// Takes its arguments by value, because the coroutine outlives the caller's full expression and a
// reference could dangle once it suspends.
QCoro::Task<HostedAnswer> sendHostedRequest(HostedRequest request, CancellationToken token)
{
    token.throwIfCancelled();
    QNetworkRequest http(request.endpoint);
    for (const auto &[name, value] : request.headers)
        http.setRawHeader(name, value);
    http.setTransferTimeout(int(request.inactivityLimit.count()));
    // The key rides in a header: a redirect must not carry it to another host.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::SameOriginRedirectPolicy);
    // Logs host and path only; the query, headers and body stay out, as the headers hold the key.
    qCDebug(lcAI) << "one-shot request to" << request.endpoint.host() << request.endpoint.path();

    const ReplyRelease release {sharedNetworkAccess()->post(http, request.body)};
    QNetworkReply *reply = release.reply;
    BoundedReplyBody body;
    {
        // Queued: the token may be tripped on another thread.
        CancellationRegistration abortOnCancel(token, [guard = release.reply] {
            if (QNetworkReply *alive = guard.data())
                QMetaObject::invokeMethod(alive, &QNetworkReply::abort, Qt::QueuedConnection);
        });
        auto reading = readBoundedReply(reply, {kMaxAnswerBytes, kAnswerDeadline});
        body = co_await std::move(reading);
    }
    // Must come before the reply's error is read: an aborted reply reports OperationCanceledError,
    // which the code below would turn into a timeout.
    if (token.isCancelled())
        throw CancelledError();
    if (body.tooLarge)
        throw HTTPTransportError(QNetworkReply::ProtocolFailure,
                                 QStringLiteral("The answer is larger than %1 MiB.")
                                     .arg(kMaxAnswerBytes / (1024 * 1024)));

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 carries an error too, but one outside 1 to 99 and with a valid status, so it passes on
    // to judgeHostedStatus. A host that is not found has error 3 and ends here, as does an error
    // of another range that came without a status.
    if (failedBelowHTTP(error) || (error != QNetworkReply::NoError && !status.isValid())) {
        qCWarning(lcAI) << "one-shot request failed:" << error << reply->errorString();
        // Our own aborts come from the token; an abort without one is the inactivity limit.
        if (error == QNetworkReply::OperationCanceledError)
            throw HTTPTransportError(QNetworkReply::TimeoutError,
                                     QStringLiteral("The request timed out."));
        throw HTTPTransportError(error, reply->errorString());
    }
    if (!status.isValid())
        throw LLMError::network(QStringLiteral("No HTTP response"));

    HostedAnswer answer {status.toInt(), std::move(body.bytes)};
    qCDebug(lcAI) << "one-shot answer with status" << answer.status;
    judgeHostedStatus(answer.status, answer.body);
    co_return answer;
}

} // namespace

QCoro::Task<LLMCompletion> completeHosted(HostedRequest request, QString apiKey,
                                          AnswerDecoder decode, CancellationToken token)
{
    if (apiKey.isEmpty())
        throw LLMError::missingAPIKey();
    const HostedAnswer answer = co_await sendHostedRequest(std::move(request), std::move(token));
    LLMCompletion completion;
    // Only parsing and decoding stand inside the try, so transport, status and cancellation errors
    // reach the caller unchanged.
    try {
        completion = decode(wire::parseObject(answer.body));
    } catch (const WireDecodingError &error) {
        throw LLMError::decoding(error.description());
    }
    // Set after decoding, since the assignment from decode replaces the whole completion.
    completion.rawResponseBody = utf8Text(answer.body);
    co_return completion;
}

QString requestBodyText(const QJsonObject &body)
{
    return utf8Text(QJsonDocument(body).toJson(QJsonDocument::Indented))
        .value_or(QStringLiteral("{}"));
}

std::optional<QString> providerErrorMessage(const QByteArray &body)
{
    // {"error":{"message":"busy"}} gives "busy". {"error":"busy"} makes wire::object throw, since
    // the value is no object, and so yields the whole body as text, like a body that is not JSON.
    try {
        const QJsonObject record = wire::parseObject(body);
        const std::optional<QJsonObject> error = wire::object(record, QStringLiteral("error"));
        if (!error)
            return std::nullopt;
        return wire::text(*error, QStringLiteral("message"));
    } catch (const WireDecodingError &) {
        return utf8Text(body);
    }
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder.decode(bytes);
    // The decoder puts replacement characters for invalid bytes and carries on, so without this
    // check damaged text would pass as the real one.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace wire {

namespace {

// Present and not null.
std::optional<QJsonValue> present(const QJsonObject &record, const QString &key)
{
    const QJsonValue value = record.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

// Declared noreturn because the readers go on to use the value right after their type check. For
// key "error" the message reads: the value of "error" is not an object.
[[noreturn]] void wrongType(const QString &key, const char *expected)
{
    throw WireDecodingError(
        QStringLiteral("the value of \"%1\" is not %2.").arg(key, QLatin1String(expected)));
}

} // namespace

QJsonObject parseObject(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw WireDecodingError(QStringLiteral("the body is not JSON (%1 at offset %2).")
                                    .arg(error.errorString())
                                    .arg(error.offset));
    if (!document.isObject())
        throw WireDecodingError(QStringLiteral("the body is not a JSON object."));
    return document.object();
}

std::optional<QJsonObject> object(const QJsonObject &record, const QString &key)
{
    const auto value = present(record, key);
    if (!value)
        return std::nullopt;
    if (!value->isObject())
        wrongType(key, "an object");
    return value->toObject();
}

std::optional<QJsonArray> array(const QJsonObject &record, const QString &key)
{
    const auto value = present(record, key);
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        wrongType(key, "a list");
    return value->toArray();
}

std::optional<QString> text(const QJsonObject &record, const QString &key)
{
    // A false return means a value of another type; an absent key leaves the optional empty and is
    // no failure.
    std::optional<QString> value;
    if (!json::readString(record, key, value))
        wrongType(key, "a text");
    return value;
}

std::optional<qint64> integer(const QJsonObject &record, const QString &key)
{
    std::optional<qint64> value;
    if (!json::readInteger(record, key, value))
        wrongType(key, "an integer");
    return value;
}

QJsonObject element(const QJsonArray &list, qsizetype index, const QString &key)
{
    // at() gives an undefined value for an index outside the list, so that fails like an element
    // of another type. key serves the message only.
    const QJsonValue value = list.at(index);
    if (!value.isObject())
        throw WireDecodingError(
            QStringLiteral("element %1 of \"%2\" is not an object.").arg(index).arg(key));
    return value.toObject();
}

} // namespace wire

} // namespace vantorel
