#include "OllamaService.h"

#include "HTTPTransportError.h"
#include "HostedCompletionClient.h"
#include "LLMError.h"
#include "OllamaModelStore.h"
#include "core/platform/Background.h"
#include "core/platform/BoundedReply.h"
#include "core/platform/Logging.h"
#include "core/platform/UserDefaults.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vantorel {

namespace {

using std::chrono::milliseconds;

const QString kBaseURLKey = QStringLiteral("ollama.baseURL");
const QString kTagsPath = QStringLiteral("/api/tags");
const QString kShowPath = QStringLiteral("/api/show");

// What came back of one request: a status and body when an HTTP answer arrived, else the
// transport's error.
struct Exchange
{
    std::optional<int> status;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
};

// The platform's parser is lenient (no scheme, unescaped characters); Qt's tolerant mode is
// the same kind of lenient.
QUrl requestAddress(const QString &baseURL, const QString &path)
{
    return QUrl(baseURL + path, QUrl::TolerantMode);
}

QString normalizedBaseURL(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        text = OllamaConfig::defaultBaseURL;
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// Nothing is kept between requests: no cookies, no cache.
QNetworkRequest ephemeralRequest(const QUrl &url, milliseconds dataLimit)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(dataLimit.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

QString tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("The server\u2019s answer is larger than %1 MiB.")
        .arg(maxBytes / (1024 * 1024));
}

// One request on a network access of its own: requests sent together to one host must not
// queue behind each other (a shared access runs six at a time) and let the queue eat their
// limits. limits bound the whole exchange and the answer's size; the request's transfer
// timeout bounds the wait for data.
QCoro::Task<Exchange> exchange(QNetworkRequest request, QByteArray verb, QByteArray body,
                               BoundedReplyLimits limits)
{
    // Released from the event loop with its reply: the read ends inside the reply's finished
    // signal, and a timed-out reply is still running its abort then.
    auto *network = new QNetworkAccessManager;
    const auto release = qScopeGuard([network] { network->deleteLater(); });
    QNetworkReply *reply = verb == "GET" ? network->get(request) : network->post(request, body);
    auto reading = readBoundedReply(reply, limits);
    BoundedReplyBody answer = co_await std::move(reading);

    Exchange result;
    if (answer.tooLarge) {
        result.error = QNetworkReply::ProtocolFailure;
        result.errorString = tooLargeText(limits.maxBytes);
        co_return result;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!failedBelowHTTP(reply->error()) && status.isValid()) {
        result.status = status.toInt();
        result.body = std::move(answer.bytes);
    } else {
        result.error = reply->error();
        result.errorString = reply->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("The request timed out.")
            : reply->errorString();
        if (result.error == QNetworkReply::NoError)
            result.error = QNetworkReply::UnknownNetworkError;
    }
    co_return result;
}

// A model list that came with a status other than 2xx; callers that only tell a failed
// exchange see the transport error it is.
class StatusError : public HTTPTransportError
{
public:
    explicit StatusError(int status)
        : HTTPTransportError(
            QNetworkReply::UnknownServerError,
            QStringLiteral("The server gave a bad response (status %1).").arg(status)),
          m_status(status)
    { }

    int status() const { return m_status; }

private:
    int m_status;
};

QStringList decodeTagNames(const QByteArray &body)
{
    const QJsonObject tags = wire::parseObject(body);
    const QString modelsKey = QStringLiteral("models");
    const QString nameKey = QStringLiteral("name");
    QStringList names;
    if (const std::optional<QJsonArray> models = wire::array(tags, modelsKey)) {
        for (qsizetype i = 0; i < models->size(); ++i) {
            const std::optional<QString> name
                = wire::text(wire::element(*models, i, modelsKey), nameKey);
            if (!name)
                throw WireDecodingError(
                    QStringLiteral("element %1 of \"models\" has no \"name\".").arg(i));
            names.append(*name);
        }
    }
    return names;
}

bool listsTools(const QJsonValue &capabilities)
{
    if (!capabilities.isArray())
        return false;
    const QJsonArray list = capabilities.toArray();
    // Only a list of texts counts; one entry of another kind spoils the whole list.
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isString(); }))
        return false;
    return list.contains(QStringLiteral("tools"));
}

// The first numeric ".context_length" entry, truncated toward zero. Numbers beyond the
// integer range are passed over like texts.
std::optional<qint64> contextLength(const QJsonValue &modelInfo)
{
    if (!modelInfo.isObject())
        return std::nullopt;
    const QJsonObject entries = modelInfo.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.key().endsWith(QLatin1String(".context_length")) || !it.value().isDouble())
            continue;
        const double value = std::trunc(it.value().toDouble());
        if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
            return qint64(value);
    }
    return std::nullopt;
}

void readDetails(const QByteArray &body, OllamaModelInfo &info)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject details = document.object();
    info.supportsTools = listsTools(details.value(QStringLiteral("capabilities")));
    info.contextLength = contextLength(details.value(QStringLiteral("model_info")));
}

} // namespace

OllamaService &OllamaService::shared()
{
    static OllamaService *service
        = new OllamaService(UserDefaults::standard(), OllamaModelStore::shared());
    return *service;
}

OllamaService::OllamaService(UserDefaults &defaults, OllamaModelStore &store,
                             OllamaServiceOptions options)
    : m_defaults(defaults), m_store(store), m_options(options)
{ }

OllamaService OllamaService::at(const QString &address) const
{
    OllamaService moved = *this;
    moved.m_address = address;
    return moved;
}

QString OllamaService::storedBaseURL() const
{
    return normalizedBaseURL(m_defaults.stringValue(kBaseURLKey).value_or(QString()));
}

QString OllamaService::baseURL() const
{
    return m_address ? normalizedBaseURL(*m_address) : storedBaseURL();
}

bool OllamaService::hasValidBaseURL() const
{
    return requestAddress(baseURL(), kTagsPath).isValid();
}

QCoro::Task<QStringList> OllamaService::fetchTagNames() const
{
    const QUrl url = requestAddress(baseURL(), kTagsPath);
    if (!url.isValid())
        throw HTTPTransportError(QNetworkReply::ProtocolUnknownError,
                                 QStringLiteral("The server address is not a valid URL."));
    const Exchange answer
        = co_await exchange(ephemeralRequest(url, m_options.listDataLimit),
                            QByteArrayLiteral("GET"), QByteArray(),
                            {m_options.listMaxBytes, m_options.listExchangeLimit});
    if (!answer.status) {
        qCInfo(lcAI) << "Ollama model list failed:" << answer.error << answer.errorString;
        throw HTTPTransportError(answer.error, answer.errorString);
    }
    if (*answer.status < 200 || *answer.status > 299) {
        qCInfo(lcAI) << "Ollama model list answered with status" << *answer.status;
        throw StatusError(*answer.status);
    }
    try {
        co_return decodeTagNames(answer.body);
    } catch (const WireDecodingError &error) {
        throw LLMError::decoding(error.description());
    }
}

QCoro::Task<OllamaModelInfo> OllamaService::fetchModelInfo(QString name) const
{
    OllamaModelInfo info {name, std::nullopt, false};
    const QUrl url = requestAddress(baseURL(), kShowPath);
    if (!url.isValid())
        co_return info;
    QNetworkRequest request = ephemeralRequest(url, m_options.detailsDataLimit);
    request.setRawHeader("Content-Type", "application/json");
    const QByteArray body = QJsonDocument(QJsonObject {{QStringLiteral("model"), name}})
                                .toJson(QJsonDocument::Compact);
    // Any answer that arrives is read, whatever its status.
    const Exchange answer
        = co_await exchange(std::move(request), QByteArrayLiteral("POST"), body,
                            {m_options.detailsMaxBytes, m_options.detailsExchangeLimit});
    if (!answer.status) {
        qCInfo(lcAI) << "Ollama model details failed:" << answer.error << answer.errorString;
        co_return info;
    }
    // The details of a large model run to megabytes: they are read away from the main thread.
    QFuture<OllamaModelInfo> reading = runInBackground([info, body = answer.body]() mutable {
        readDetails(body, info);
        return info;
    });
    co_return co_await reading;
}

QCoro::Task<QList<OllamaModelInfo>> OllamaService::installedModels() const
{
    const Discovery found = co_await discoverModels();
    co_return found.models;
}

QCoro::Task<OllamaService::Discovery> OllamaService::discoverModels() const
{
    using Problem = Discovery::Problem;
    OllamaModelStore &store = m_store;
    // A look at an address not saved yet must not replace the list the assistant uses, nor
    // make a discovery of the saved one that is under way count as superseded.
    const bool keepsList = baseURL() == storedBaseURL();
    const quint64 generation = keepsList ? store.beginDiscovery() : 0;
    Discovery found;
    QStringList names;
    try {
        names = co_await fetchTagNames();
    } catch (const LLMError &) {
        found.problem = Problem::notOllama;
    } catch (const StatusError &error) {
        found.problem = Problem::badStatus;
        found.status = error.status();
    } catch (const HTTPTransportError &) {
        found.problem = hasValidBaseURL() ? Problem::unreachable : Problem::invalidAddress;
    } catch (const std::exception &) {
        found.problem = Problem::unreachable;
    }
    // Tasks start running when made: every details request is out before the first is awaited.
    std::vector<QCoro::Task<OllamaModelInfo>> details;
    details.reserve(size_t(names.size()));
    for (const QString &name : std::as_const(names))
        details.push_back(fetchModelInfo(name));
    QList<OllamaModelInfo> models;
    for (QCoro::Task<OllamaModelInfo> &task : details)
        models.append(co_await std::move(task));
    std::sort(models.begin(), models.end(),
              [](const OllamaModelInfo &a, const OllamaModelInfo &b) { return a.name < b.name; });
    if (keepsList)
        store.replaceModels(generation, models);
    found.models = std::move(models);
    co_return found;
}

QCoro::Task<OllamaService::Health> OllamaService::checkHealth() const
{
    if (!hasValidBaseURL())
        co_return Health::unreachable(QStringLiteral("“") + baseURL()
                                      + QStringLiteral("” isn't a valid server URL."));
    const QList<OllamaModelInfo> models = co_await installedModels();
    if (!models.isEmpty()) {
        const auto capable
            = std::count_if(models.begin(), models.end(),
                            [](const OllamaModelInfo &m) { return m.isCompatible(); });
        if (capable == 0)
            co_return Health::noCapableModels();
        co_return Health::ok(int(capable), int(models.size()));
    }
    // No models: ask once more to tell a silent server from an empty one.
    bool answered = true;
    try {
        co_await fetchTagNames();
    } catch (const std::exception &) {
        answered = false;
    }
    if (answered)
        co_return Health::noModels();
    co_return Health::unreachable(QStringLiteral("Can't reach Ollama at ") + baseURL()
                                  + QStringLiteral(". Is it running?"));
}

} // namespace vantorel
