#pragma once

#include "LLMProvider.h"

#include <chrono>

namespace vantorel {

struct OpenAIProviderOptions
{
    QUrl endpoint {QStringLiteral("https://api.openai.com/v1/chat/completions")};
    QUrl consoleKeyURL {QStringLiteral("https://platform.openai.com/api-keys")};
    QString keyPrefix = QStringLiteral("sk-");
    // How long a one-shot call may stay without data.
    std::chrono::milliseconds inactivityLimit {std::chrono::seconds(60)};
};

// The hosted OpenAI backend with its one-shot client for the chat-completions API. Only the
// key check uses the client; chat turns stream through the language-model client.
class OpenAIProvider final : public LLMProvider
{
public:
    explicit OpenAIProvider(OpenAIProviderOptions options = {});

    QString id() const override { return QStringLiteral("openai"); }
    QString displayName() const override { return QStringLiteral("OpenAI"); }
    QString shortLabel() const override { return displayName(); }
    QList<LLMModel> models() const override;
    // The first model; it stores no default of its own.
    QString defaultModelID() const override;
    QUrl consoleKeyURL() const override { return m_options.consoleKeyURL; }
    QString keyPrefix() const override { return m_options.keyPrefix; }
    QString keyHint() const override
    {
        return QStringLiteral("Sign in, create a secret key, copy it, and paste it here.");
    }
    bool requiresAPIKey() const override { return true; }
    QUrl endpoint() const { return m_options.endpoint; }

    // Of the request only the prompts and the token limit are sent.
    QCoro::Task<LLMCompletion> complete(LLMCompletionRequest request, LLMModel model,
                                        QString apiKey,
                                        CancellationToken token = {}) const override;
    QString requestBodyJSON(const LLMCompletionRequest &request,
                            const LLMModel &model) const override;

private:
    OpenAIProviderOptions m_options;
};

} // namespace vantorel
