/*
 * Builds one chat-completions call and reads its answer. chatBody() turns the prompts and token
 * limit into JSON, complete() adds the endpoint, headers and inactivity limit, and
 * completeHosted() receives decodeChat() to turn the answer into an LLMCompletion.
 * requestBodyJSON() goes through the same chatBody(), so its text carries the same fields as a
 * real call. The model list is fixed here.
 */
#include "OpenAIProvider.h"

#include "HostedCompletionClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantorel {

namespace {

// The service wants room for its reasoning: a one-shot call never asks for fewer.
constexpr qint64 kMinimumCompletionTokens = 1024;

QJsonObject message(const QString &role, const QString &content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// The request body of the chat-completions API; temperature and stop sequences are not sent.
QJsonObject chatBody(const LLMCompletionRequest &request, const LLMModel &model)
{
    // The limit is raised, never lowered: a maxTokens of 200 goes out as 1024, one of 4000 as
    // 4000.
    return {
        {QStringLiteral("model"), model.id},
        {QStringLiteral("messages"),
         QJsonArray {message(QStringLiteral("system"), request.systemPrompt),
                     message(QStringLiteral("user"), request.userPrompt)}},
        {QStringLiteral("max_completion_tokens"),
         std::max(request.maxTokens, kMinimumCompletionTokens)},
    };
}

// The text is the first choice's content; later choices are never read.
LLMCompletion decodeChat(const QJsonObject &answer)
{
    LLMCompletion completion;
    const QString choicesKey = QStringLiteral("choices");
    if (const auto choices = wire::array(answer, choicesKey)) {
        // Each choice passes through the wire readers, but only index 0 sets the text; a first
        // choice without message or content leaves it empty.
        for (qsizetype i = 0; i < choices->size(); ++i) {
            const QJsonObject choice = wire::element(*choices, i, choicesKey);
            const auto chosen = wire::object(choice, QStringLiteral("message"));
            const auto content
                = chosen ? wire::text(*chosen, QStringLiteral("content")) : std::nullopt;
            if (i == 0)
                completion.text = content.value_or(QString());
        }
    }
    // An answer without usage leaves both token counts as LLMCompletion initialises them.
    if (const auto usage = wire::object(answer, QStringLiteral("usage"))) {
        completion.inputTokens = wire::integer(*usage, QStringLiteral("prompt_tokens"));
        completion.outputTokens = wire::integer(*usage, QStringLiteral("completion_tokens"));
    }
    return completion;
}

} // namespace

OpenAIProvider::OpenAIProvider(OpenAIProviderOptions options) : m_options(std::move(options)) { }

QList<LLMModel> OpenAIProvider::models() const
{
    // The order matters: defaultModelID() takes the first entry, so putting another model in front
    // changes the default.
    return {
        {QStringLiteral("gpt-5"), QStringLiteral("GPT-5"), true, std::nullopt},
        {QStringLiteral("gpt-5-mini"), QStringLiteral("GPT-5 mini"), true, std::nullopt},
        {QStringLiteral("gpt-5-nano"), QStringLiteral("GPT-5 nano"), true, std::nullopt},
    };
}

QString OpenAIProvider::defaultModelID() const
{
    const QList<LLMModel> offered = models();
    return offered.isEmpty() ? QString() : offered.first().id;
}

QString OpenAIProvider::requestBodyJSON(const LLMCompletionRequest &request,
                                        const LLMModel &model) const
{
    return requestBodyText(chatBody(request, model));
}

QCoro::Task<LLMCompletion> OpenAIProvider::complete(LLMCompletionRequest request, LLMModel model,
                                                    QString apiKey, CancellationToken token) const
{
    // Not a coroutine itself: the call takes copies and may outlive this provider.
    HostedRequest http;
    http.endpoint = m_options.endpoint;
    // The key is copied into the header before the return below moves apiKey away; the headers
    // must stay ahead of that move.
    http.headers = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + apiKey.toUtf8()},
    };
    http.body = QJsonDocument(chatBody(request, model)).toJson(QJsonDocument::Compact);
    http.inactivityLimit = m_options.inactivityLimit;
    // decodeChat is a free function and http holds copies of the options, so neither refers back
    // to this object.
    return completeHosted(std::move(http), std::move(apiKey), decodeChat, std::move(token));
}

} // namespace vantorel
