#pragma once

#include "LLMProvider.h"

#include <chrono>

namespace vantorel {

struct AnthropicProviderOptions
{
    QUrl endpoint {QStringLiteral("https://api.anthropic.com/v1/messages")};
    QUrl consoleKeyURL {QStringLiteral("https://console.anthropic.com/settings/keys")};
    QString keyPrefix = QStringLiteral("sk-ant-");
    // How long a one-shot call may stay without data.
    std::chrono::milliseconds inactivityLimit {std::chrono::seconds(60)};
};

// The hosted Anthropic backend with its small one-shot client for the messages API: one
// system prompt, one user message, the whole answer with its token usage. Only the key check
// uses the client; chat turns stream through the language-model client.
class AnthropicProvider final : public LLMProvider
{
public:
    explicit AnthropicProvider(AnthropicProviderOptions options = {});

    QString id() const override { return QStringLiteral("anthropic"); }
    QString displayName() const override { return QStringLiteral("Claude (Anthropic)"); }
    QString shortLabel() const override { return QStringLiteral("Claude"); }
    QList<LLMModel> models() const override;
    QString defaultModelID() const override { return QStringLiteral("claude-haiku-4-5-20251001"); }
    QUrl consoleKeyURL() const override { return m_options.consoleKeyURL; }
    QString keyPrefix() const override { return m_options.keyPrefix; }
    QString keyHint() const override
    {
        return QStringLiteral("Sign in, click Create Key, copy it, and paste it here.");
    }
    bool requiresAPIKey() const override { return true; }
    QUrl endpoint() const { return m_options.endpoint; }

    QCoro::Task<LLMCompletion> complete(LLMCompletionRequest request, LLMModel model,
                                        QString apiKey,
                                        CancellationToken token = {}) const override;
    QString requestBodyJSON(const LLMCompletionRequest &request,
                            const LLMModel &model) const override;

private:
    AnthropicProviderOptions m_options;
};

} // namespace vantorel
