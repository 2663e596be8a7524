#include "AnthropicProvider.h"

#include "HostedCompletionClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantorel {

namespace {

// The request body of the messages API.
QJsonObject messagesBody(const LLMCompletionRequest &request, const LLMModel &model)
{
    QJsonObject body {
        {QStringLiteral("model"), model.id},
        {QStringLiteral("max_tokens"), request.maxTokens},
        {QStringLiteral("temperature"), request.temperature},
        {QStringLiteral("system"), request.systemPrompt},
        {QStringLiteral("messages"),
         QJsonArray {QJsonObject {{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), request.userPrompt}}}},
    };
    if (!request.stopSequences.isEmpty())
        body.insert(QStringLiteral("stop_sequences"),
                    QJsonArray::fromStringList(request.stopSequences));
    return body;
}

// The text is every content part's text in order; the part's type is not examined.
LLMCompletion decodeMessage(const QJsonObject &answer)
{
    LLMCompletion completion;
    const QString contentKey = QStringLiteral("content");
    if (const auto parts = wire::array(answer, contentKey)) {
        for (qsizetype i = 0; i < parts->size(); ++i) {
            const QJsonObject part = wire::element(*parts, i, contentKey);
            wire::text(part, QStringLiteral("type"));
            completion.text += wire::text(part, QStringLiteral("text")).value_or(QString());
        }
    }
    if (const auto usage = wire::object(answer, QStringLiteral("usage"))) {
        completion.inputTokens = wire::integer(*usage, QStringLiteral("input_tokens"));
        completion.outputTokens = wire::integer(*usage, QStringLiteral("output_tokens"));
    }
    return completion;
}

} // namespace

AnthropicProvider::AnthropicProvider(AnthropicProviderOptions options)
    : m_options(std::move(options))
{ }

QList<LLMModel> AnthropicProvider::models() const
{
    return {
        {QStringLiteral("claude-opus-4-7"), QStringLiteral("Opus 4.7"), true, std::nullopt},
        {QStringLiteral("claude-sonnet-4-6"), QStringLiteral("Sonnet 4.6"), true, std::nullopt},
        {QStringLiteral("claude-haiku-4-5-20251001"), QStringLiteral("Haiku 4.5"), true,
         std::nullopt},
    };
}

QString AnthropicProvider::requestBodyJSON(const LLMCompletionRequest &request,
                                           const LLMModel &model) const
{
    return requestBodyText(messagesBody(request, model));
}

QCoro::Task<LLMCompletion> AnthropicProvider::complete(LLMCompletionRequest request, LLMModel model,
                                                       QString apiKey,
                                                       CancellationToken token) const
{
    // Not a coroutine itself: the call takes copies and may outlive this provider.
    HostedRequest http;
    http.endpoint = m_options.endpoint;
    http.headers = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("x-api-key"), apiKey.toUtf8()},
        {QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01")},
    };
    http.body = QJsonDocument(messagesBody(request, model)).toJson(QJsonDocument::Compact);
    http.inactivityLimit = m_options.inactivityLimit;
    return completeHosted(std::move(http), std::move(apiKey), decodeMessage, std::move(token));
}

} // namespace vantorel
