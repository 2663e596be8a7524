#pragma once

#include "LLMWireFormat.h"

#include <QUrl>

namespace vantorel {

// Anthropic's Messages interface, streamed: POST <base>/v1/messages with "stream": true, the
// key in "x-api-key" and "anthropic-version" 2023-06-01. Tool input arrives as partial JSON
// and is gathered per block; tool results go back as "tool_result" blocks of a user message.
class AnthropicMessagesFormat : public LLMWireFormat
{
public:
    // Anthropic requires a limit; this one is sent when the generation names none.
    static constexpr int kDefaultMaxTokens = 4096;

    explicit AnthropicMessagesFormat(QString apiKey,
                                     QUrl baseURL = QUrl(QStringLiteral("https://api.anthropic.com")));

    QString providerName() const override { return QStringLiteral("anthropic.messages"); }
    HostedRequest request(const QString &modelID, const LLMStepRequest &step) const override;
    std::unique_ptr<LLMStreamDecoder> decoder() const override;

    // The request body of one call.
    static QJsonObject body(const QString &modelID, const LLMStepRequest &step);

private:
    QString m_apiKey;
    QUrl m_baseURL;
};

} // namespace vantorel
