#pragma once

#include "LLMCompletion.h"
#include "core/platform/CancellationToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace vantorel {

// One POST of a hosted provider's one-shot client.
struct HostedRequest
{
    QUrl endpoint;
    // Sent in this order; the API key travels here and nowhere else.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // How long the exchange may stay without data before it fails.
    std::chrono::milliseconds inactivityLimit {std::chrono::seconds(60)};
};

// Reads the completion out of a 2xx answer; throws WireDecodingError when it is not one.
using AnswerDecoder = LLMCompletion (*)(const QJsonObject &answer);

// The one-shot exchange of the hosted clients, on the main thread's shared network access.
// An empty key fails with LLMError::missingAPIKey before anything is sent. Statuses 401
// and 403 are unauthorized, 429 rate limited, any other outside 200 to 299 a provider
// message from the error body; a 2xx body that does not decode is LLMError::decoding.
// Transport failures end with HTTPTransportError; a tripped token aborts the exchange and
// ends it with CancelledError.
QCoro::Task<LLMCompletion> completeHosted(HostedRequest request, QString apiKey,
                                          AnswerDecoder decode, CancellationToken token);

// Throws the LLMError a status outside 200 to 299 stands for (see completeHosted); returns
// for a success status.
void judgeHostedStatus(int status, const QByteArray &body);

// The pretty-printed text of a request body for the call log; "{}" when it is not UTF-8.
QString requestBodyText(const QJsonObject &body);

// The message of an error answer: the body's error.message, nothing when the body is an
// error record without one, else the whole body as text (nothing when it is not UTF-8).
std::optional<QString> providerErrorMessage(const QByteArray &body);

// The bytes as UTF-8 text; nothing when they are not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray &bytes);

// A body that is not the record it should be; the description says where it differs.
class WireDecodingError : public std::runtime_error
{
public:
    explicit WireDecodingError(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description)
    { }
    QString description() const { return m_description; }

private:
    QString m_description;
};

// Strict reads of a decoded wire record: a missing key or null is absent, a present key of
// another type fails the whole decode with WireDecodingError. Unnamed keys are ignored.
namespace wire {

QJsonObject parseObject(const QByteArray &body);
std::optional<QJsonObject> object(const QJsonObject &record, const QString &key);
std::optional<QJsonArray> array(const QJsonObject &record, const QString &key);
std::optional<QString> text(const QJsonObject &record, const QString &key);
std::optional<qint64> integer(const QJsonObject &record, const QString &key);
// An element of a list of records.
QJsonObject element(const QJsonArray &list, qsizetype index, const QString &key);

} // namespace wire

} // namespace vantorel
