/*
 * Translates between the provider-neutral conversation and the OpenAI Responses API. On the way
 * out, request() checks the key and wraps the JSON from body(), whose input list inputJSON builds
 * message by message. On the way back, decoder() gives a fresh ResponsesDecoder, which turns
 * events into stream parts and remembers the call ids and whether an end event came. The two
 * directions meet in providerData: what itemDone stores for a reasoning item, appendAssistant
 * reads to send that item back in a later step.
 */
#include "OpenAIResponsesFormat.h"

#include "WireJSON.h"
#include "core/ai/LLMError.h"

#include <QJsonArray>
#include <QMap>

namespace vantorel {

namespace {

// The type depends on the speaker: input_text for the user, output_text for the assistant,
// summary_text inside a reasoning item.
QJsonObject contentItem(const QString &type, const QString &text)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("text"), text}};
}

// Writes each part as its own top-level input item, since reasoning and function calls are not
// message contents here; the order of the parts is kept.
void appendAssistant(const QList<LLMContentPart> &parts, QJsonArray &input)
{
    for (const LLMContentPart &part : parts) {
        switch (part.kind) {
        case LLMContentPart::Kind::text:
            if (!part.text.isEmpty())
                input.append(QJsonObject {
                    {QStringLiteral("role"), QStringLiteral("assistant")},
                    {QStringLiteral("content"),
                     QJsonArray {contentItem(QStringLiteral("output_text"), part.text)}}});
            break;
        case LLMContentPart::Kind::reasoning: {
            // Only this interface's own reasoning items can be handed back.
            const QString itemID = wirejson::member(part.providerData, QStringLiteral("itemId"));
            // The id is missing when the reasoning came from another provider or stopped before
            // its reasoningEnd; such a part is left out.
            if (itemID.isEmpty())
                break;
            QJsonArray summary;
            if (!part.text.isEmpty())
                summary.append(contentItem(QStringLiteral("summary_text"), part.text));
            QJsonObject item {{QStringLiteral("type"), QStringLiteral("reasoning")},
                              {QStringLiteral("id"), itemID},
                              {QStringLiteral("summary"), summary}};
            // Present only if itemDone received it. It carries the reasoning itself, as body()
            // asks the server to store nothing.
            const QJsonValue encrypted = part.providerData.value(QStringLiteral("encryptedContent"));
            if (encrypted.isString())
                item.insert(QStringLiteral("encrypted_content"), encrypted);
            input.append(item);
            break;
        }
        case LLMContentPart::Kind::toolCall:
            // The value is an object when the input parsed and the raw text when it did not, so
            // wirejson::text makes the string that arguments takes. The call_id ties the call to
            // its output; the item id in providerData is not sent.
            input.append(QJsonObject {{QStringLiteral("type"), QStringLiteral("function_call")},
                                      {QStringLiteral("call_id"), part.toolCallID},
                                      {QStringLiteral("name"), part.toolName},
                                      {QStringLiteral("arguments"), wirejson::text(part.value)}});
            break;
        case LLMContentPart::Kind::toolResult:
            break;
        }
    }
}

// Flattens the conversation into one list in its own order, as a function_call_output refers back
// to an earlier function_call. The system text is not here: body() sends it as instructions.
QJsonArray inputJSON(const QList<LLMMessage> &messages)
{
    QJsonArray input;
    for (const LLMMessage &message : messages) {
        switch (message.role) {
        case LLMMessage::Role::user: {
            QJsonArray content;
            for (const LLMContentPart &part : message.parts()) {
                if (part.kind == LLMContentPart::Kind::text)
                    content.append(contentItem(QStringLiteral("input_text"), part.text));
            }
            input.append(QJsonObject {{QStringLiteral("role"), QStringLiteral("user")},
                                      {QStringLiteral("content"), content}});
            break;
        }
        case LLMMessage::Role::assistant:
            appendAssistant(message.parts(), input);
            break;
        case LLMMessage::Role::tool:
            for (const LLMContentPart &part : message.parts()) {
                // Each result is an item of its own: a step with three calls gives three outputs,
                // matched by call_id.
                if (part.kind == LLMContentPart::Kind::toolResult)
                    input.append(QJsonObject {
                        {QStringLiteral("type"), QStringLiteral("function_call_output")},
                        {QStringLiteral("call_id"), part.toolCallID},
                        {QStringLiteral("output"), wirejson::text(part.value)}});
            }
            break;
        }
    }
    return input;
}

LLMStreamPart part(LLMStreamPart::Kind kind, const QString &id = {})
{
    LLMStreamPart result;
    result.kind = kind;
    result.id = id;
    return result;
}

// Holds the state of a single answer, so calls must not share one.
class ResponsesDecoder final : public LLMStreamDecoder
{
public:
    void decode(const SSEEvent &event, QList<LLMStreamPart> &parts) override
    {
        const QJsonObject record = eventRecord(event);
        // The kind comes from the JSON record, not from the SSE event's name. Types not listed
        // below add no parts and do not fail the call.
        const QString type = wirejson::member(record, QStringLiteral("type"));
        if (type == QLatin1String("response.output_item.added"))
            itemAdded(record.value(QStringLiteral("item")).toObject(), parts);
        else if (type == QLatin1String("response.output_text.delta"))
            delta(LLMStreamPart::Kind::textDelta, record, parts);
        else if (type == QLatin1String("response.reasoning_summary_text.delta"))
            delta(LLMStreamPart::Kind::reasoningDelta, record, parts);
        else if (type == QLatin1String("response.function_call_arguments.delta"))
            argumentsDelta(record, parts);
        else if (type == QLatin1String("response.output_item.done"))
            itemDone(record.value(QStringLiteral("item")).toObject(), parts);
        else if (type == QLatin1String("response.completed")
                 || type == QLatin1String("response.incomplete"))
            finished(record.value(QStringLiteral("response")).toObject(), parts);
        else if (type == QLatin1String("response.failed"))
            failed(record.value(QStringLiteral("response")).toObject()
                       .value(QStringLiteral("error")).toObject(), parts);
        else if (type == QLatin1String("error"))
            failed(record, parts);
    }

    // No parts are owed at the end, so the list is left alone. If the connection drops after some
    // deltas, neither finished() nor failed() has run and the answer is false.
    bool close(QList<LLMStreamPart> &) override { return m_complete; }

private:
    void itemAdded(const QJsonObject &item, QList<LLMStreamPart> &parts)
    {
        const QString type = wirejson::member(item, QStringLiteral("type"));
        const QString id = wirejson::member(item, QStringLiteral("id"));
        if (type == QLatin1String("message")) {
            parts.append(part(LLMStreamPart::Kind::textStart, id));
        } else if (type == QLatin1String("reasoning")) {
            parts.append(part(LLMStreamPart::Kind::reasoningStart, id));
        } else if (type == QLatin1String("function_call")) {
            LLMStreamPart start = part(LLMStreamPart::Kind::toolInputStart);
            start.toolCallID = wirejson::member(item, QStringLiteral("call_id"));
            start.toolName = wirejson::member(item, QStringLiteral("name"));
            // Argument deltas name the item, not the call, so the pair is kept. With item fc_1 and
            // call_id call_9, a later delta for fc_1 is given call_9.
            m_callIDs.insert(id, start.toolCallID);
            parts.append(start);
        }
    }

    void delta(LLMStreamPart::Kind kind, const QJsonObject &record, QList<LLMStreamPart> &parts)
    {
        LLMStreamPart delta = part(kind, wirejson::member(record, QStringLiteral("item_id")));
        delta.text = wirejson::member(record, QStringLiteral("delta"));
        parts.append(delta);
    }

    void argumentsDelta(const QJsonObject &record, QList<LLMStreamPart> &parts)
    {
        LLMStreamPart delta = part(LLMStreamPart::Kind::toolInputDelta);
        delta.toolCallID = m_callIDs.value(wirejson::member(record, QStringLiteral("item_id")));
        delta.text = wirejson::member(record, QStringLiteral("delta"));
        parts.append(delta);
    }

    void itemDone(const QJsonObject &item, QList<LLMStreamPart> &parts)
    {
        const QString type = wirejson::member(item, QStringLiteral("type"));
        const QString id = wirejson::member(item, QStringLiteral("id"));
        if (type == QLatin1String("message")) {
            parts.append(part(LLMStreamPart::Kind::textEnd, id));
        } else if (type == QLatin1String("reasoning")) {
            LLMStreamPart end = part(LLMStreamPart::Kind::reasoningEnd, id);
            // LLMTextStream copies providerData into its content part, and appendAssistant reads
            // these same keys; renaming one on this side only would lose its value in later steps.
            end.providerData.insert(QStringLiteral("itemId"), id);
            const QJsonValue encrypted = item.value(QStringLiteral("encrypted_content"));
            if (encrypted.isString())
                end.providerData.insert(QStringLiteral("encryptedContent"), encrypted);
            parts.append(end);
        } else if (type == QLatin1String("function_call")) {
            LLMStreamPart end = part(LLMStreamPart::Kind::toolInputEnd);
            end.toolCallID = wirejson::member(item, QStringLiteral("call_id"));
            parts.append(end);
            // Built from the finished item, whose arguments are complete, so the deltas need not
            // be joined. The toolInputEnd goes first to close the input.
            LLMStreamPart call = part(LLMStreamPart::Kind::toolCall);
            call.toolCallID = end.toolCallID;
            call.toolName = wirejson::member(item, QStringLiteral("name"));
            call.text = wirejson::member(item, QStringLiteral("arguments"));
            call.providerData.insert(QStringLiteral("itemId"), id);
            parts.append(call);
            m_sawCall = true;
        }
    }

    void finished(const QJsonObject &response, QList<LLMStreamPart> &parts)
    {
        LLMStreamPart finish = part(LLMStreamPart::Kind::stepFinish);
        const QJsonObject usage = response.value(QStringLiteral("usage")).toObject();
        // Set only if reported: a missing count read anyway would become 0, and LLMUsage keeps
        // absent apart from zero.
        if (usage.contains(QStringLiteral("input_tokens")))
            finish.usage.inputTokens = usage.value(QStringLiteral("input_tokens")).toInteger();
        if (usage.contains(QStringLiteral("output_tokens")))
            finish.usage.outputTokens = usage.value(QStringLiteral("output_tokens")).toInteger();
        // A completed response gives no reason, so the last branch decides: toolCalls if a
        // function_call item was done, else stop. A max_output_tokens gives length, which makes
        // LLMTextStream check that something usable came.
        const QString reason = wirejson::member(
            response.value(QStringLiteral("incomplete_details")).toObject(), QStringLiteral("reason"));
        if (reason == QLatin1String("max_output_tokens"))
            finish.finishReason = LLMFinishReason::length;
        else if (reason == QLatin1String("content_filter"))
            finish.finishReason = LLMFinishReason::contentFilter;
        else if (!reason.isEmpty())
            finish.finishReason = LLMFinishReason::other;
        else
            finish.finishReason = m_sawCall ? LLMFinishReason::toolCalls : LLMFinishReason::stop;
        parts.append(finish);
        m_complete = true;
    }

    // Serves two shapes: the error object inside a response.failed, and an error event with its
    // fields at the top level.
    void failed(const QJsonObject &error, QList<LLMStreamPart> &parts)
    {
        LLMStreamPart failure = part(LLMStreamPart::Kind::error);
        failure.errorType = wirejson::member(error, QStringLiteral("code"));
        if (failure.errorType.isEmpty())
            failure.errorType = wirejson::member(error, QStringLiteral("type"));
        QString message = wirejson::member(error, QStringLiteral("message"));
        // Falls back to the error type, then to a fixed sentence, so the user does not see a blank
        // message.
        if (message.isEmpty())
            message = failure.errorType.isEmpty() ? QStringLiteral("The model call failed.")
                                                  : failure.errorType;
        failure.error = std::make_exception_ptr(LLMError::providerMessage(message));
        parts.append(failure);
        // A reported failure counts as an ended answer, so close() does not call the stream cut
        // short as well.
        m_complete = true;
    }

    QMap<QString, QString> m_callIDs;
    bool m_sawCall = false;
    bool m_complete = false;
};

} // namespace

OpenAIResponsesFormat::OpenAIResponsesFormat(QString apiKey, QUrl baseURL)
    : m_apiKey(std::move(apiKey)), m_baseURL(std::move(baseURL))
{ }

bool OpenAIResponsesFormat::isReasoningModel(const QString &modelID)
{
    static const QStringList families {QStringLiteral("o1"), QStringLiteral("o3"),
                                       QStringLiteral("o4"), QStringLiteral("gpt-5"),
                                       QStringLiteral("codex")};
    // Tested before the families, because gpt-5-chat-latest would otherwise match the gpt-5
    // prefix.
    if (modelID.startsWith(QLatin1String("gpt-5-chat")))
        return false;
    // A prefix covers a family's variants: o3-mini matches o3, while gpt-4o matches none.
    for (const QString &family : families) {
        if (modelID.startsWith(family))
            return true;
    }
    return false;
}

QJsonObject OpenAIResponsesFormat::body(const QString &modelID, const LLMStepRequest &step)
{
    // With store false the server keeps no conversation to refer to, so each request carries all
    // of it.
    QJsonObject body {{QStringLiteral("model"), modelID},
                      {QStringLiteral("input"), inputJSON(step.messages)},
                      {QStringLiteral("stream"), true},
                      {QStringLiteral("store"), false}};
    const bool reasoning = isReasoningModel(modelID);
    // Asks for the encrypted reasoning that itemDone keeps and appendAssistant hands back.
    if (reasoning)
        body.insert(QStringLiteral("include"),
                    QJsonArray {QStringLiteral("reasoning.encrypted_content")});
    if (!step.system.isEmpty())
        body.insert(QStringLiteral("instructions"), step.system);
    // The key is left out when no tools are offered. strict is false so that schemas without
    // strict mode's extra demands, such as listing each property as required, are accepted.
    if (!step.tools.isEmpty()) {
        QJsonArray tools;
        for (auto it = step.tools.cbegin(); it != step.tools.cend(); ++it)
            tools.append(QJsonObject {{QStringLiteral("type"), QStringLiteral("function")},
                                      {QStringLiteral("name"), it.key()},
                                      {QStringLiteral("description"), it->description},
                                      {QStringLiteral("parameters"), it->inputSchema},
                                      {QStringLiteral("strict"), false}});
        body.insert(QStringLiteral("tools"), tools);
    }
    if (step.maxOutputTokens)
        body.insert(QStringLiteral("max_output_tokens"), *step.maxOutputTokens);
    // A temperature set for a reasoning model is dropped without an error, as these models do not
    // take one.
    if (step.temperature && !reasoning)
        body.insert(QStringLiteral("temperature"), *step.temperature);
    return body;
}

HostedRequest OpenAIResponsesFormat::request(const QString &modelID,
                                             const LLMStepRequest &step) const
{
    // Fails before the body is built, so a call without a key never reaches the network.
    if (m_apiKey.isEmpty())
        throw LLMError::missingAPIKey();
    HostedRequest request;
    request.endpoint = wirejson::joined(m_baseURL, QStringLiteral("/v1/responses"));
    // The accept header matches the "stream": true that body() sets; change the two together.
    request.headers = {
        {QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("accept"), QByteArrayLiteral("text/event-stream")},
        {QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + m_apiKey.toUtf8()},
    };
    request.body = wirejson::bytes(body(modelID, step));
    return request;
}

std::unique_ptr<LLMStreamDecoder> OpenAIResponsesFormat::decoder() const
{
    return std::make_unique<ResponsesDecoder>();
}

} // namespace vantorel
