/*
 * Turns a generation step into a streaming Messages call and turns the event stream that answers
 * it into LLMStreamPart values. Going out, request() checks the key, builds the address and
 * headers, and serialises body(), which lays the conversation out as role messages made of content
 * blocks. Coming back, decoder() hands out an AnthropicDecoder that keeps the state of one answer:
 * blocks are opened, filled and closed by index, while usage and the stop reason are held until
 * the message ends. Signatures and redacted data picked up by the decoder travel in providerData
 * and are what assistantBlocks() needs to send reasoning back.
 */
#include "AnthropicMessagesFormat.h"

#include "WireJSON.h"
#include "core/ai/LLMError.h"

#include <QJsonArray>
#include <QMap>

namespace vantorel {

namespace {

QJsonObject textBlock(const QString &text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

// Keeps the order of the parts, but the result can be shorter than the input or empty;
// messagesJSON() then leaves the message out.
QJsonArray assistantBlocks(const QList<LLMContentPart> &parts)
{
    QJsonArray blocks;
    for (const LLMContentPart &part : parts) {
        switch (part.kind) {
        case LLMContentPart::Kind::text:
            // Anthropic refuses empty text blocks.
            if (!part.text.isEmpty())
                blocks.append(textBlock(part.text));
            break;
        case LLMContentPart::Kind::reasoning: {
            // Thinking goes back only with the signature that vouches for it.
            const QString signature = wirejson::member(part.providerData, QStringLiteral("signature"));
            // Redacted data is tested first, so a part that holds both values goes back as
            // redacted_thinking. A part with neither, such as reasoning from another provider, is
            // dropped.
            const QString redacted = wirejson::member(part.providerData, QStringLiteral("redactedData"));
            if (!redacted.isEmpty())
                blocks.append(QJsonObject {{QStringLiteral("type"), QStringLiteral("redacted_thinking")},
                                           {QStringLiteral("data"), redacted}});
            else if (!signature.isEmpty())
                blocks.append(QJsonObject {{QStringLiteral("type"), QStringLiteral("thinking")},
                                           {QStringLiteral("thinking"), part.text},
                                           {QStringLiteral("signature"), signature}});
            break;
        }
        case LLMContentPart::Kind::toolCall:
            // The input has to be a JSON object here. A call whose value is null, a string or an
            // array is sent with an empty object instead.
            blocks.append(QJsonObject {
                {QStringLiteral("type"), QStringLiteral("tool_use")},
                {QStringLiteral("id"), part.toolCallID},
                {QStringLiteral("name"), part.toolName},
                {QStringLiteral("input"), part.value.isObject() ? part.value : QJsonObject()}});
            break;
        // Results belong to the user side of the exchange, so one found in an assistant message is
        // left out.
        case LLMContentPart::Kind::toolResult:
            break;
        }
    }
    return blocks;
}

// Serves both the user and the tool role. Reasoning and tool call parts have no place on this side
// and are skipped.
QJsonArray userBlocks(const LLMMessage &message)
{
    QJsonArray blocks;
    for (const LLMContentPart &part : message.parts()) {
        if (part.kind == LLMContentPart::Kind::text) {
            blocks.append(textBlock(part.text));
        } else if (part.kind == LLMContentPart::Kind::toolResult) {
            // The tool_use_id must equal the id of the tool_use block in the preceding assistant
            // message, because that is how the result is matched to its call.
            QJsonObject block {{QStringLiteral("type"), QStringLiteral("tool_result")},
                               {QStringLiteral("tool_use_id"), part.toolCallID},
                               {QStringLiteral("content"), wirejson::text(part.value)}};
            // The flag is written for failures only; a missing is_error means success.
            if (part.isError)
                block.insert(QStringLiteral("is_error"), true);
            blocks.append(block);
        }
    }
    return blocks;
}

// Messages in Anthropic's form: tool results ride in user messages, and messages of one role
// in a row become one, as the interface wants roles to alternate.
QJsonArray messagesJSON(const QList<LLMMessage> &messages)
{
    // For example, a user text, an assistant tool call, a tool result and another user text give
    // three messages: user, assistant, and one user message holding the tool_result block followed
    // by the text block.
    QJsonArray out;
    QString lastRole;
    for (const LLMMessage &message : messages) {
        // Everything that is not from the assistant, the tool role included, counts as user.
        const bool fromAssistant = message.role == LLMMessage::Role::assistant;
        const QString role = fromAssistant ? QStringLiteral("assistant") : QStringLiteral("user");
        const QJsonArray blocks = fromAssistant ? assistantBlocks(message.parts()) : userBlocks(message);
        // Skipping leaves lastRole as it was, so two user messages around an assistant message
        // without blocks are still merged into one.
        if (blocks.isEmpty())
            continue;
        // lastRole starts empty and changes only when a message is appended, so a match guarantees
        // that out has a last element.
        if (role == lastRole) {
            // Qt's JSON values are copies, so the merged content has to be put back into the
            // message and the message back into the array.
            QJsonObject previous = out.last().toObject();
            QJsonArray merged = previous.value(QStringLiteral("content")).toArray();
            for (const QJsonValue &block : blocks)
                merged.append(block);
            previous.insert(QStringLiteral("content"), merged);
            out.replace(out.size() - 1, previous);
            continue;
        }
        out.append(QJsonObject {{QStringLiteral("role"), role}, {QStringLiteral("content"), blocks}});
        lastRole = role;
    }
    return out;
}

// Maps the provider's stop reasons to the shared set. Unknown ones become other, so a newly
// introduced reason does not break the stream.
LLMFinishReason finishReason(const QString &stopReason)
{
    if (stopReason == QLatin1String("end_turn") || stopReason == QLatin1String("stop_sequence")
        || stopReason == QLatin1String("pause_turn"))
        return LLMFinishReason::stop;
    if (stopReason == QLatin1String("max_tokens"))
        return LLMFinishReason::length;
    if (stopReason == QLatin1String("tool_use"))
        return LLMFinishReason::toolCalls;
    if (stopReason == QLatin1String("refusal"))
        return LLMFinishReason::contentFilter;
    return LLMFinishReason::other;
}

// Tool and error parts leave id empty: tool parts are tied together by toolCallID, while text and
// reasoning parts use the block index as id.
LLMStreamPart part(LLMStreamPart::Kind kind, const QString &id = {})
{
    LLMStreamPart result;
    result.kind = kind;
    result.id = id;
    return result;
}

// Holds the state of one answer, so an instance must not be used for a second stream. Parts are
// appended to the caller's list in the order in which the events arrive.
class AnthropicDecoder final : public LLMStreamDecoder
{
public:
    void decode(const SSEEvent &event, QList<LLMStreamPart> &parts) override
    {
        // Keep-alive events carry nothing for the answer and are dropped before their data is
        // parsed.
        if (event.event == "ping")
            return;
        const QJsonObject record = eventRecord(event);
        // The dispatch goes by the type inside the JSON. A type not listed below adds no parts and
        // changes no state.
        const QString type = wirejson::member(record, QStringLiteral("type"));
        if (type == QLatin1String("message_start"))
            readUsage(record.value(QStringLiteral("message")).toObject()
                          .value(QStringLiteral("usage")).toObject());
        else if (type == QLatin1String("content_block_start"))
            startBlock(record, parts);
        else if (type == QLatin1String("content_block_delta"))
            blockDelta(record, parts);
        else if (type == QLatin1String("content_block_stop"))
            stopBlock(record, parts);
        else if (type == QLatin1String("message_delta"))
            messageDelta(record);
        else if (type == QLatin1String("message_stop"))
            finish(parts);
        else if (type == QLatin1String("error"))
            failed(record, parts);
    }

    // Nothing is left to flush here. The result is true only after message_stop or an error event,
    // so a connection that ends earlier reports an incomplete answer.
    bool close(QList<LLMStreamPart> &) override { return m_complete; }

private:
    // What is gathered for one content block between its start and stop events. The tool id and
    // name come only with the start, so they are kept for the later parts.
    struct Block
    {
        QString type;
        QString toolID;
        QString toolName;
        QString input;
        QString reasoning;
        QJsonObject providerData;
    };

    // Fields that are absent leave the counts alone, so a partial usage object does not reset a
    // known number to zero.
    void readUsage(const QJsonObject &usage)
    {
        if (usage.contains(QStringLiteral("input_tokens")))
            m_usage.inputTokens = usage.value(QStringLiteral("input_tokens")).toInteger();
        if (usage.contains(QStringLiteral("output_tokens")))
            m_usage.outputTokens = usage.value(QStringLiteral("output_tokens")).toInteger();
    }

    void startBlock(const QJsonObject &record, QList<LLMStreamPart> &parts)
    {
        const QString index = blockIndex(record);
        const QJsonObject content = record.value(QStringLiteral("content_block")).toObject();
        Block block;
        block.type = wirejson::member(content, QStringLiteral("type"));
        if (block.type == QLatin1String("text")) {
            parts.append(part(LLMStreamPart::Kind::textStart, index));
            // Text already present in the start event is passed on as a first delta; otherwise the
            // beginning of the answer would be lost.
            const QString initial = wirejson::member(content, QStringLiteral("text"));
            if (!initial.isEmpty())
                textDelta(index, initial, parts);
        } else if (block.type == QLatin1String("tool_use")) {
            block.toolID = wirejson::member(content, QStringLiteral("id"));
            block.toolName = wirejson::member(content, QStringLiteral("name"));
            LLMStreamPart start = part(LLMStreamPart::Kind::toolInputStart);
            start.toolCallID = block.toolID;
            start.toolName = block.toolName;
            parts.append(start);
        } else if (block.type == QLatin1String("thinking")
                   || block.type == QLatin1String("redacted_thinking")) {
            // Redacted reasoning comes whole in the start event. It is kept in providerData and
            // handed out with the reasoningEnd part.
            if (block.type == QLatin1String("redacted_thinking"))
                block.providerData.insert(QStringLiteral("redactedData"),
                                          wirejson::member(content, QStringLiteral("data")));
            parts.append(part(LLMStreamPart::Kind::reasoningStart, index));
        }
        // Inserting replaces an entry left under the same index, so a new block starts without old
        // input or signature.
        m_blocks.insert(index, block);
    }

    void blockDelta(const QJsonObject &record, QList<LLMStreamPart> &parts)
    {
        const QString index = blockIndex(record);
        const QJsonObject delta = record.value(QStringLiteral("delta")).toObject();
        const QString type = wirejson::member(delta, QStringLiteral("type"));
        // The operator creates an empty block when no start was seen for this index. Its type
        // stays empty, so stopBlock() adds nothing for it.
        Block &block = m_blocks[index];
        if (type == QLatin1String("text_delta")) {
            textDelta(index, wirejson::member(delta, QStringLiteral("text")), parts);
        } else if (type == QLatin1String("input_json_delta")) {
            const QString fragment = wirejson::member(delta, QStringLiteral("partial_json"));
            // A fragment need not be valid JSON by itself: {"city": followed by "Oslo"} makes
            // sense only once joined. Each one is passed on as it comes and also kept for the
            // complete call.
            block.input += fragment;
            LLMStreamPart input = part(LLMStreamPart::Kind::toolInputDelta);
            input.toolCallID = block.toolID;
            input.text = fragment;
            parts.append(input);
        } else if (type == QLatin1String("thinking_delta")) {
            const QString text = wirejson::member(delta, QStringLiteral("thinking"));
            block.reasoning += text;
            LLMStreamPart reasoning = part(LLMStreamPart::Kind::reasoningDelta, index);
            reasoning.text = text;
            parts.append(reasoning);
        } else if (type == QLatin1String("signature_delta")) {
            // The signature may come in pieces, so each is appended to what is stored. No part is
            // emitted, as the signature is useful only when whole.
            block.providerData.insert(QStringLiteral("signature"),
                                      wirejson::member(block.providerData, QStringLiteral("signature"))
                                          + wirejson::member(delta, QStringLiteral("signature")));
        }
    }

    void stopBlock(const QJsonObject &record, QList<LLMStreamPart> &parts)
    {
        const QString index = blockIndex(record);
        // Taking the block removes it from the map, so a repeated stop for the same index finds an
        // empty type and adds nothing.
        const Block block = m_blocks.take(index);
        if (block.type == QLatin1String("text")) {
            parts.append(part(LLMStreamPart::Kind::textEnd, index));
        } else if (block.type == QLatin1String("tool_use")) {
            LLMStreamPart end = part(LLMStreamPart::Kind::toolInputEnd);
            end.toolCallID = block.toolID;
            parts.append(end);
            // The complete call follows toolInputEnd and carries all fragments as one raw string.
            // It is not parsed here, and it is empty when the tool got no input fragments.
            LLMStreamPart call = part(LLMStreamPart::Kind::toolCall);
            call.toolCallID = block.toolID;
            call.toolName = block.toolName;
            call.text = block.input;
            parts.append(call);
        } else if (!block.type.isEmpty()) {
            LLMStreamPart end = part(LLMStreamPart::Kind::reasoningEnd, index);
            // This is the only part that carries the signature or redacted data. A consumer that
            // wants to send the reasoning back must store it from here.
            end.providerData = block.providerData;
            parts.append(end);
        }
    }

    // Only records the values; they reach the consumer when message_stop calls finish().
    void messageDelta(const QJsonObject &record)
    {
        const QJsonObject delta = record.value(QStringLiteral("delta")).toObject();
        if (delta.contains(QStringLiteral("stop_reason")))
            m_finishReason = finishReason(wirejson::member(delta, QStringLiteral("stop_reason")));
        // Its output count is the running total of the message.
        const QJsonObject usage = record.value(QStringLiteral("usage")).toObject();
        // The count is assigned, not added: 1 from message_start followed by 25 here gives 25, not
        // 26.
        if (usage.contains(QStringLiteral("output_tokens")))
            m_usage.outputTokens = usage.value(QStringLiteral("output_tokens")).toInteger();
    }

    void finish(QList<LLMStreamPart> &parts)
    {
        LLMStreamPart finish = part(LLMStreamPart::Kind::stepFinish);
        finish.finishReason = m_finishReason;
        finish.usage = m_usage;
        parts.append(finish);
        m_complete = true;
    }

    // Reports a failure sent inside the stream as a part and does not throw, so parts decoded
    // before it stay usable.
    void failed(const QJsonObject &record, QList<LLMStreamPart> &parts)
    {
        const QJsonObject error = record.value(QStringLiteral("error")).toObject();
        LLMStreamPart failure = part(LLMStreamPart::Kind::error);
        failure.errorType = wirejson::member(error, QStringLiteral("type"));
        QString message = wirejson::member(error, QStringLiteral("message"));
        // Without a message the error type is shown, so the user sees at least something like
        // overloaded_error.
        if (message.isEmpty())
            message = failure.errorType;
        failure.error = std::make_exception_ptr(LLMError::providerMessage(message));
        parts.append(failure);
        // The provider ended the answer itself: not a cut stream.
        m_complete = true;
    }

    void textDelta(const QString &index, const QString &text, QList<LLMStreamPart> &parts)
    {
        LLMStreamPart delta = part(LLMStreamPart::Kind::textDelta, index);
        delta.text = text;
        parts.append(delta);
    }

    // Gives the key of m_blocks, which is also the id of text and reasoning parts: index 0 becomes
    // "0".
    static QString blockIndex(const QJsonObject &record)
    {
        const QJsonValue index = record.value(QStringLiteral("index"));
        // Blocks can be told apart only by index. Falling back to 0 could mix one block's text or
        // tool input into another, so decoding stops with an error.
        if (!index.isDouble())
            throw LLMError::decoding(QStringLiteral("a content block event has no index."));
        return QString::number(index.toInteger());
    }

    // Blocks that have started and not yet stopped, by index.
    QMap<QString, Block> m_blocks;
    LLMUsage m_usage;
    // Stays other when the message ends without having given a stop reason.
    LLMFinishReason m_finishReason = LLMFinishReason::other;
    bool m_complete = false;
};

} // namespace

// An empty key is accepted here and reported only when a request is made.
AnthropicMessagesFormat::AnthropicMessagesFormat(QString apiKey, QUrl baseURL)
    : m_apiKey(std::move(apiKey)), m_baseURL(std::move(baseURL))
{ }

// Depends on its arguments alone and needs no key. Optional settings are left out when unset, so
// the provider's own defaults apply.
QJsonObject AnthropicMessagesFormat::body(const QString &modelID, const LLMStepRequest &step)
{
    QJsonObject body {{QStringLiteral("model"), modelID},
                      {QStringLiteral("max_tokens"), step.maxOutputTokens.value_or(kDefaultMaxTokens)},
                      {QStringLiteral("messages"), messagesJSON(step.messages)},
                      {QStringLiteral("stream"), true}};
    // The system prompt is a top-level field in this interface, not a message with a role.
    if (!step.system.isEmpty())
        body.insert(QStringLiteral("system"), step.system);
    if (!step.tools.isEmpty()) {
        QJsonArray tools;
        // The map key is the tool's name, the same name that comes back in a tool_use block.
        for (auto it = step.tools.cbegin(); it != step.tools.cend(); ++it)
            tools.append(QJsonObject {{QStringLiteral("name"), it.key()},
                                      {QStringLiteral("description"), it->description},
                                      {QStringLiteral("input_schema"), it->inputSchema}});
        body.insert(QStringLiteral("tools"), tools);
    }
    // Tests whether a value is present, not whether it is nonzero, so a temperature of 0 is sent.
    if (step.temperature)
        body.insert(QStringLiteral("temperature"), *step.temperature);
    return body;
}

HostedRequest AnthropicMessagesFormat::request(const QString &modelID,
                                               const LLMStepRequest &step) const
{
    // Fails before anything is built, so a missing key shows as its own error and not as a refusal
    // from the server.
    if (m_apiKey.isEmpty())
        throw LLMError::missingAPIKey();
    HostedRequest request;
    request.endpoint = wirejson::joined(m_baseURL, QStringLiteral("/v1/messages"));
    request.headers = {
        {QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("accept"), QByteArrayLiteral("text/event-stream")},
        {QByteArrayLiteral("x-api-key"), m_apiKey.toUtf8()},
        {QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01")},
    };
    request.body = wirejson::bytes(body(modelID, step));
    return request;
}

// Returns a fresh decoder each time, as its blocks, usage and completion flag belong to a single
// answer.
std::unique_ptr<LLMStreamDecoder> AnthropicMessagesFormat::decoder() const
{
    return std::make_unique<AnthropicDecoder>();
}

} // namespace vantorel
