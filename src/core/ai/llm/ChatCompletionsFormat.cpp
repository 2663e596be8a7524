/*
 * Speaks the Chat Completions protocol in both directions. Going out, request() wraps body(),
 * which flattens the conversation into role messages with plain text content and separate tool
 * fields. Coming back, the stream has no events that open or close a piece of content, so
 * ChatCompletionsDecoder works these out: it opens reasoning, text or a tool call when the first
 * data for it appears, and closes whatever is open in finish(). That runs on "[DONE]", or from
 * close() if the connection ended after a finish reason.
 */
#include "ChatCompletionsFormat.h"

#include "WireJSON.h"
#include "core/ai/LLMError.h"

#include <QJsonArray>
#include <map>

namespace vantorel {

namespace {

// Joins the text parts without a separator, so "Hel" and "lo" give "Hello". Other kinds are
// skipped, and the result is empty when there is no text.
QString joinedText(const QList<LLMContentPart> &parts)
{
    QString text;
    for (const LLMContentPart &part : parts) {
        if (part.kind == LLMContentPart::Kind::text)
            text += part.text;
    }
    return text;
}

// Text and calls go into separate fields, so their order relative to each other is not kept.
// Reasoning parts are not sent back.
QJsonObject assistantMessage(const QList<LLMContentPart> &parts)
{
    QJsonObject message {{QStringLiteral("role"), QStringLiteral("assistant")},
                         {QStringLiteral("content"), joinedText(parts)}};
    QJsonArray calls;
    for (const LLMContentPart &part : parts) {
        if (part.kind != LLMContentPart::Kind::toolCall)
            continue;
        // The arguments field is a string that contains JSON, not a nested object, hence the
        // conversion to text.
        calls.append(QJsonObject {
            {QStringLiteral("id"), part.toolCallID},
            {QStringLiteral("type"), QStringLiteral("function")},
            {QStringLiteral("function"),
             QJsonObject {{QStringLiteral("name"), part.toolName},
                          {QStringLiteral("arguments"), wirejson::text(part.value)}}}});
    }
    // The field is left out when there are no calls, as servers may refuse an empty tool_calls
    // array.
    if (!calls.isEmpty())
        message.insert(QStringLiteral("tool_calls"), calls);
    return message;
}

// Here the system prompt is the first message of the list, not a field of its own.
QJsonArray messagesJSON(const QString &system, const QList<LLMMessage> &messages)
{
    QJsonArray out;
    if (!system.isEmpty())
        out.append(QJsonObject {{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), system}});
    for (const LLMMessage &message : messages) {
        switch (message.role) {
        case LLMMessage::Role::user:
            out.append(QJsonObject {{QStringLiteral("role"), QStringLiteral("user")},
                                    {QStringLiteral("content"), joinedText(message.parts())}});
            break;
        case LLMMessage::Role::assistant:
            out.append(assistantMessage(message.parts()));
            break;
        case LLMMessage::Role::tool:
            // Each result becomes its own message, since tool_call_id names a single call. A
            // message with three results gives three entries, and one without results gives none.
            for (const LLMContentPart &part : message.parts()) {
                if (part.kind == LLMContentPart::Kind::toolResult)
                    out.append(QJsonObject {{QStringLiteral("role"), QStringLiteral("tool")},
                                            {QStringLiteral("tool_call_id"), part.toolCallID},
                                            {QStringLiteral("content"), wirejson::text(part.value)}});
            }
            break;
        }
    }
    return out;
}

LLMStreamPart part(LLMStreamPart::Kind kind, const QString &id = {})
{
    LLMStreamPart result;
    result.kind = kind;
    result.id = id;
    return result;
}

// Follows one answer from its first chunk to its end and must not be reused for another. Once
// m_complete is set no more parts are added.
class ChatCompletionsDecoder final : public LLMStreamDecoder
{
public:
    void decode(const SSEEvent &event, QList<LLMStreamPart> &parts) override
    {
        // Chunks after the end or after an error are ignored, so stepFinish cannot be emitted
        // twice.
        if (m_complete)
            return;
        // The end marker is not JSON, so it has to be caught before the data is parsed.
        if (event.data == "[DONE]") {
            finish(parts);
            return;
        }
        const QJsonObject record = eventRecord(event);
        // Tests for an object because some servers send "error": null in ordinary chunks.
        if (record.value(QStringLiteral("error")).isObject()) {
            failed(record.value(QStringLiteral("error")).toObject(), parts);
            return;
        }
        // Usage is read before the choices are looked at, because the chunk that carries it can
        // have an empty choices array and would be left at the return below.
        const QJsonObject usage = record.value(QStringLiteral("usage")).toObject();
        if (usage.contains(QStringLiteral("prompt_tokens")))
            m_usage.inputTokens = usage.value(QStringLiteral("prompt_tokens")).toInteger();
        if (usage.contains(QStringLiteral("completion_tokens")))
            m_usage.outputTokens = usage.value(QStringLiteral("completion_tokens")).toInteger();
        // Reading element 0 of an empty or missing array gives an undefined value in Qt, which
        // turns into an empty object. Only the first choice is followed.
        const QJsonObject choice = record.value(QStringLiteral("choices")).toArray().at(0).toObject();
        if (choice.isEmpty())
            return;
        readDelta(choice.value(QStringLiteral("delta")).toObject(), parts);
        // The reason is only stored. Finishing here would miss a usage chunk that comes after it.
        const QString reason = wirejson::member(choice, QStringLiteral("finish_reason"));
        if (!reason.isEmpty())
            m_finishReason = finishReason(reason);
    }

    bool close(QList<LLMStreamPart> &parts) override
    {
        // Some servers close right after the last chunk without "[DONE]"; a chunk that gave
        // the finish reason still says the answer is whole.
        if (!m_complete && m_finishReason)
            finish(parts);
        return m_complete;
    }

private:
    // One call put together from its fragments. Once started is set, toolInputStart has been
    // emitted and finish() owes the call its closing parts.
    struct ToolCall
    {
        QString id;
        QString name;
        QString arguments;
        bool started = false;
    };

    void readDelta(const QJsonObject &delta, QList<LLMStreamPart> &parts)
    {
        // Servers differ in the field name. The second is read only if the first is empty, so a
        // server that fills both does not give the reasoning twice.
        QString reasoning = wirejson::member(delta, QStringLiteral("reasoning"));
        if (reasoning.isEmpty())
            reasoning = wirejson::member(delta, QStringLiteral("reasoning_content"));
        if (!reasoning.isEmpty()) {
            // The start part is emitted with the first piece that has text. Reasoning that resumes
            // after an answer text opens again under the same id.
            if (!m_reasoningOpen) {
                m_reasoningOpen = true;
                parts.append(part(LLMStreamPart::Kind::reasoningStart, QStringLiteral("reasoning")));
            }
            LLMStreamPart next = part(LLMStreamPart::Kind::reasoningDelta, QStringLiteral("reasoning"));
            next.text = reasoning;
            parts.append(next);
        }
        const QString text = wirejson::member(delta, QStringLiteral("content"));
        if (!text.isEmpty()) {
            // Reasoning is closed first, so its end comes before the text that follows it. The
            // text itself stays open until finish().
            closeReasoning(parts);
            if (!m_textOpen) {
                m_textOpen = true;
                parts.append(part(LLMStreamPart::Kind::textStart, QStringLiteral("text")));
            }
            LLMStreamPart next = part(LLMStreamPart::Kind::textDelta, QStringLiteral("text"));
            next.text = text;
            parts.append(next);
        }
        for (const QJsonValue &value : delta.value(QStringLiteral("tool_calls")).toArray())
            toolCallDelta(value.toObject(), parts);
    }

    // Fragments with the same index belong to one call. Typically the first brings id and name and
    // the later ones only pieces of the arguments.
    void toolCallDelta(const QJsonObject &fragment, QList<LLMStreamPart> &parts)
    {
        // A call sent without an index gets the number of calls held so far: the first becomes 0,
        // the second 1. This suits servers that send each call whole.
        const int index = fragment.value(QStringLiteral("index")).toInt(int(m_calls.size()));
        ToolCall &call = m_calls[index];
        const QString id = wirejson::member(fragment, QStringLiteral("id"));
        // Later fragments often have no id, and an empty one must not erase the id already known.
        if (!id.isEmpty())
            call.id = id;
        const QJsonObject function = fragment.value(QStringLiteral("function")).toObject();
        call.name += wirejson::member(function, QStringLiteral("name"));
        const QString arguments = wirejson::member(function, QStringLiteral("arguments"));
        // The start waits for a name, because consumers get the tool's name with it.
        if (!call.started && !call.name.isEmpty()) {
            call.started = true;
            // Some servers give no id. One is made from the index, such as call_0, so that the
            // result can be matched to its call.
            if (call.id.isEmpty())
                call.id = QStringLiteral("call_%1").arg(index);
            LLMStreamPart start = part(LLMStreamPart::Kind::toolInputStart);
            start.toolCallID = call.id;
            start.toolName = call.name;
            parts.append(start);
        }
        // Arguments are gathered even before the call has started, so the complete call in
        // finish() holds them all.
        call.arguments += arguments;
        if (call.started && !arguments.isEmpty()) {
            LLMStreamPart next = part(LLMStreamPart::Kind::toolInputDelta);
            next.toolCallID = call.id;
            next.text = arguments;
            parts.append(next);
        }
    }

    void closeReasoning(QList<LLMStreamPart> &parts)
    {
        if (!m_reasoningOpen)
            return;
        m_reasoningOpen = false;
        parts.append(part(LLMStreamPart::Kind::reasoningEnd, QStringLiteral("reasoning")));
    }

    // Closes in a fixed order: reasoning, text, tool calls, then stepFinish as the last part.
    // Callers make sure it runs once by checking m_complete.
    void finish(QList<LLMStreamPart> &parts)
    {
        closeReasoning(parts);
        if (m_textOpen)
            parts.append(part(LLMStreamPart::Kind::textEnd, QStringLiteral("text")));
        // The map is sorted by index, so calls come out in index order whatever order their
        // fragments arrived in.
        for (auto &[index, call] : m_calls) {
            // A call that never got a name had no start part, so it gets no end and is not
            // reported.
            if (!call.started)
                continue;
            LLMStreamPart end = part(LLMStreamPart::Kind::toolInputEnd);
            end.toolCallID = call.id;
            parts.append(end);
            LLMStreamPart whole = part(LLMStreamPart::Kind::toolCall);
            whole.toolCallID = call.id;
            whole.toolName = call.name;
            // The joined arguments stay raw text; this decoder does not check that they are valid
            // JSON.
            whole.text = call.arguments;
            parts.append(whole);
        }
        LLMStreamPart finish = part(LLMStreamPart::Kind::stepFinish);
        // "[DONE]" can arrive without any chunk having given a reason; other is reported then.
        finish.finishReason = m_finishReason.value_or(LLMFinishReason::other);
        finish.usage = m_usage;
        parts.append(finish);
        m_complete = true;
    }

    // Ends the answer without finish(), so text, reasoning and calls still open get no end parts.
    // A consumer has to treat the error part as the end of them all.
    void failed(const QJsonObject &error, QList<LLMStreamPart> &parts)
    {
        LLMStreamPart failure = part(LLMStreamPart::Kind::error);
        failure.errorType = wirejson::member(error, QStringLiteral("type"));
        QString message = wirejson::member(error, QStringLiteral("message"));
        if (message.isEmpty())
            message = QStringLiteral("The model call failed.");
        failure.error = std::make_exception_ptr(LLMError::providerMessage(message));
        parts.append(failure);
        m_complete = true;
    }

    static LLMFinishReason finishReason(const QString &reason)
    {
        if (reason == QLatin1String("stop"))
            return LLMFinishReason::stop;
        if (reason == QLatin1String("length"))
            return LLMFinishReason::length;
        // The name function_call comes from the older form of tool calling and means the same.
        if (reason == QLatin1String("tool_calls") || reason == QLatin1String("function_call"))
            return LLMFinishReason::toolCalls;
        if (reason == QLatin1String("content_filter"))
            return LLMFinishReason::contentFilter;
        return LLMFinishReason::other;
    }

    std::map<int, ToolCall> m_calls;
    LLMUsage m_usage;
    // Empty until a chunk gives a reason. close() relies on this difference to tell a whole answer
    // from a cut one, so it must not start as other.
    std::optional<LLMFinishReason> m_finishReason;
    bool m_textOpen = false;
    bool m_reasoningOpen = false;
    bool m_complete = false;
};

} // namespace

ChatCompletionsFormat::ChatCompletionsFormat(ChatCompletionsOptions options)
    : m_options(std::move(options))
{ }

// Settings that are unset are left out, the token limit included, so the server's own defaults
// apply.
QJsonObject ChatCompletionsFormat::body(const QString &modelID, const LLMStepRequest &step) const
{
    QJsonObject body {{QStringLiteral("model"), modelID},
                      {QStringLiteral("messages"), messagesJSON(step.system, step.messages)},
                      {QStringLiteral("stream"), true}};
    // Servers that follow this option report token counts in the stream only when asked. It can be
    // switched off for those that reject the field.
    if (m_options.includeUsage)
        body.insert(QStringLiteral("stream_options"),
                    QJsonObject {{QStringLiteral("include_usage"), true}});
    if (!step.tools.isEmpty()) {
        QJsonArray tools;
        for (auto it = step.tools.cbegin(); it != step.tools.cend(); ++it)
            tools.append(QJsonObject {
                {QStringLiteral("type"), QStringLiteral("function")},
                {QStringLiteral("function"),
                 QJsonObject {{QStringLiteral("name"), it.key()},
                              {QStringLiteral("description"), it->description},
                              {QStringLiteral("parameters"), it->inputSchema}}}});
        body.insert(QStringLiteral("tools"), tools);
    }
    if (step.maxOutputTokens)
        body.insert(QStringLiteral("max_tokens"), *step.maxOutputTokens);
    // Checks for presence, so a temperature of 0 is still sent.
    if (step.temperature)
        body.insert(QStringLiteral("temperature"), *step.temperature);
    return body;
}

HostedRequest ChatCompletionsFormat::request(const QString &modelID,
                                             const LLMStepRequest &step) const
{
    HostedRequest request;
    request.endpoint = wirejson::joined(m_options.baseURL, QStringLiteral("/chat/completions"));
    request.headers = {
        {QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("accept"), QByteArrayLiteral("text/event-stream")},
    };
    // Servers that need no key, such as local ones, are called without the header; an empty key is
    // not an error here.
    if (!m_options.apiKey.isEmpty())
        request.headers.append({QByteArrayLiteral("authorization"),
                                QByteArrayLiteral("Bearer ") + m_options.apiKey.toUtf8()});
    request.body = wirejson::bytes(body(modelID, step));
    return request;
}

// Each answer needs its own decoder, since open content, calls and the finish reason are kept in
// it.
std::unique_ptr<LLMStreamDecoder> ChatCompletionsFormat::decoder() const
{
    return std::make_unique<ChatCompletionsDecoder>();
}

} // namespace vantorel
