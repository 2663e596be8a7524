#pragma once

#include "LLMWireFormat.h"

#include <QUrl>

namespace vantorel {

// OpenAI's Responses interface, streamed: POST <base>/v1/responses with a bearer key. Nothing
// is stored on the server ("store": false), so every call sends the earlier output items back:
// reasoning items with their encrypted content (asked for with "include"), function calls,
// and the tool answers as "function_call_output" items by call id.
class OpenAIResponsesFormat : public LLMWireFormat
{
public:
    explicit OpenAIResponsesFormat(QString apiKey,
                                   QUrl baseURL = QUrl(QStringLiteral("https://api.openai.com")));

    QString providerName() const override { return QStringLiteral("openai.responses"); }
    HostedRequest request(const QString &modelID, const LLMStepRequest &step) const override;
    std::unique_ptr<LLMStreamDecoder> decoder() const override;

    static QJsonObject body(const QString &modelID, const LLMStepRequest &step);
    // The reasoning families (o-series, gpt-5, codex): they refuse "temperature" and are the
    // ones whose reasoning comes back encrypted.
    static bool isReasoningModel(const QString &modelID);

private:
    QString m_apiKey;
    QUrl m_baseURL;
};

} // namespace vantorel
