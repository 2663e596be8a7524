#pragma once

#include "LLMWireFormat.h"

#include <QUrl>

namespace vantorel {

// How an OpenAI-compatible server is reached.
struct ChatCompletionsOptions
{
    // Calls go to this address followed by "/chat/completions".
    QUrl baseURL;
    QString name;
    // Sent as a bearer key when not empty.
    QString apiKey;
    // Asks for usage in the stream ("stream_options").
    bool includeUsage = true;
};

// The Chat Completions interface of OpenAI-compatible servers, streamed: "data:" chunks ending
// with "data: [DONE]", tool calls by index (whole or in fragments), reasoning in the
// "reasoning" (or "reasoning_content") delta field, tool answers as "tool" messages.
class ChatCompletionsFormat : public LLMWireFormat
{
public:
    explicit ChatCompletionsFormat(ChatCompletionsOptions options);

    QString providerName() const override { return m_options.name + QStringLiteral(".chat"); }
    HostedRequest request(const QString &modelID, const LLMStepRequest &step) const override;
    std::unique_ptr<LLMStreamDecoder> decoder() const override;

    QJsonObject body(const QString &modelID, const LLMStepRequest &step) const;

private:
    ChatCompletionsOptions m_options;
};

} // namespace vantorel
