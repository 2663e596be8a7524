/*
 * Drives a multi-step generation as a state machine pulled by its reader: next() advances the
 * phases until a part is queued, then hands out one. A step goes from beginStep, which opens the
 * model call, through readStep and observe, which queue parts while gathering content and tool
 * calls, to endOfModelAnswer, then runNextTool until finishStep. Finished steps leave their
 * messages in m_response, which beginStep adds to the request's own, so tool results reach the
 * next call.
 */
#include "LLMTextStream.h"

#include "core/ai/LLMError.h"
#include "core/platform/Logging.h"
#include "core/platform/UserFacingError.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vantorel {

namespace {

using Kind = LLMStreamPart::Kind;

// A call's input: its text as a JSON object, an empty text standing for no arguments.
std::optional<QJsonObject> parsedInput(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A valid array such as [1] also counts as no input; runNextTool turns the missing value into
    // a tool error.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString limitText(const std::optional<int> &maxOutputTokens)
{
    return maxOutputTokens ? QStringLiteral("the output-token limit (%1 tokens)").arg(*maxOutputTokens)
                           : QStringLiteral("its output-token limit");
}

LLMStreamPart toolPart(Kind kind, const QString &callID, const QString &name)
{
    LLMStreamPart part;
    part.kind = kind;
    part.toolCallID = callID;
    part.toolName = name;
    return part;
}

} // namespace

LLMTextStream::LLMTextStream(std::shared_ptr<const LanguageModel> model,
                             LLMStreamRequest request, CancellationToken token)
    : m_model(std::move(model)), m_request(std::move(request)), m_token(std::move(token))
{
    // At least one step runs: a maxSteps of 0 or -3 becomes 1.
    m_request.maxSteps = std::max(1, m_request.maxSteps);
}

LLMTextStream::~LLMTextStream() = default;

QCoro::Task<std::optional<LLMStreamPart>> LLMTextStream::next()
{
    try {
        // Checked first: once cancelled, nothing already queued is handed out either.
        m_token.throwIfCancelled();
        // A phase may queue nothing, as when the model's answer ends, so the loop goes on. Parts
        // still queued at Phase::done are handed out one per call.
        while (m_queue.isEmpty() && m_phase != Phase::done) {
            switch (m_phase) {
            case Phase::startStep:
                beginStep();
                break;
            case Phase::reading:
                co_await readStep();
                break;
            case Phase::runningTools:
                co_await runNextTool();
                break;
            case Phase::done:
                break;
            }
            // Cancellation during an await wins over the parts it queued; the catch below drops
            // them.
            m_token.throwIfCancelled();
        }
    } catch (...) {
        // A failure is final: a further next() gives nothing, or throws again if the token is
        // tripped.
        m_phase = Phase::done;
        m_step.reset();
        m_queue.clear();
        throw;
    }
    if (m_queue.isEmpty())
        co_return std::nullopt;
    co_return m_queue.takeFirst();
}

void LLMTextStream::beginStep()
{
    // m_request.messages stays unchanged, so a rewrite by prepareStep holds for this step only;
    // the next starts again from the full conversation.
    QList<LLMMessage> messages = m_request.messages + m_response;
    if (m_request.prepareStep) {
        if (std::optional<QList<LLMMessage>> rewritten
            = m_request.prepareStep(LLMStepContext {m_completedSteps, messages}))
            messages = std::move(*rewritten);
    }
    LLMStepRequest step {m_request.system, std::move(messages),
                         m_request.tools.value_or(LLMToolSet()), m_request.maxOutputTokens,
                         m_request.temperature};
    m_step = m_model->stream(std::move(step), m_token);
    m_stepFinish.reset();
    m_content.clear();
    // Runs index for index with m_content, so the two must be cleared and appended to together.
    m_contentIDs.clear();
    m_calls.clear();
    m_results.clear();
    m_openToolInput.clear();
    m_nextCall = 0;
    m_phase = Phase::reading;
    LLMStreamPart start;
    start.kind = Kind::stepStart;
    m_queue.append(start);
}

QCoro::Task<> LLMTextStream::readStep()
{
    std::optional<LLMStreamPart> part = co_await m_step->next();
    if (part)
        observe(std::move(*part));
    else
        endOfModelAnswer();
}

// Finds the content part by kind and id or appends one, so a delta without a start event still has
// a place. The reference holds only until m_content next grows.
LLMContentPart &LLMTextStream::contentFor(LLMContentPart::Kind kind, const QString &id)
{
    for (qsizetype i = m_contentIDs.size() - 1; i >= 0; --i) {
        if (m_contentIDs[i] == qMakePair(kind, id))
            return m_content[i];
    }
    LLMContentPart part;
    part.kind = kind;
    m_content.append(part);
    m_contentIDs.append({kind, id});
    return m_content.last();
}

void LLMTextStream::observe(LLMStreamPart part)
{
    switch (part.kind) {
    case Kind::textStart:
        contentFor(LLMContentPart::Kind::text, part.id);
        break;
    case Kind::textDelta:
        contentFor(LLMContentPart::Kind::text, part.id).text += part.text;
        break;
    case Kind::reasoningStart:
        contentFor(LLMContentPart::Kind::reasoning, part.id);
        break;
    case Kind::reasoningDelta:
        contentFor(LLMContentPart::Kind::reasoning, part.id).text += part.text;
        break;
    case Kind::reasoningEnd:
        contentFor(LLMContentPart::Kind::reasoning, part.id).providerData = part.providerData;
        break;
    case Kind::toolInputStart:
        // Remembered until the whole call arrives, so endOfModelAnswer can name the tool if the
        // limit cuts its input off.
        m_openToolInput = part.toolName;
        break;
    case Kind::toolCall: {
        m_openToolInput.clear();
        Call call {part.toolCallID, part.toolName, parsedInput(part.text)};
        // Unparsed input puts the name back into m_openToolInput: after a length finish it is
        // taken for input cut by the limit, after any other runNextTool reports it.
        if (call.input)
            part.input = *call.input;
        else
            m_openToolInput = call.name;
        m_content.append(LLMContentPart::toolCallPart(
            call.id, call.name, call.input ? QJsonValue(*call.input) : QJsonValue(part.text),
            part.providerData));
        m_contentIDs.append({LLMContentPart::Kind::toolCall, call.id});
        m_calls.append(call);
        break;
    }
    case Kind::stepFinish:
        // Held back, not queued: the tool results come before the step's finish, so finishStep
        // queues it once the calls have run.
        m_stepFinish = std::move(part);
        return;
    case Kind::error:
        // The provider ended the answer with its own failure: nothing more is read.
        m_step.reset();
        // Skipping runningTools means calls already gathered do not run and this step adds nothing
        // to m_response.
        m_phase = Phase::done;
        break;
    default:
        break;
    }
    m_queue.append(std::move(part));
}

void LLMTextStream::endOfModelAnswer()
{
    m_step.reset();
    // An answer without a stepFinish gets a blank one (reason other, no usage), since finishStep
    // reads it unconditionally.
    if (!m_stepFinish) {
        m_stepFinish = LLMStreamPart();
        m_stepFinish->kind = Kind::stepFinish;
    }
    if (m_stepFinish->finishReason == LLMFinishReason::length) {
        // Stopped by the limit with nothing usable: an error, not an empty success.
        if (!m_openToolInput.isEmpty())
            throw LLMError::providerMessage(
                QStringLiteral("The model reached %1 while writing the input of the tool “%2”.")
                    .arg(limitText(m_request.maxOutputTokens), m_openToolInput));
        const bool hasText = std::any_of(m_content.cbegin(), m_content.cend(),
                                         [](const LLMContentPart &part) {
                                             return part.kind == LLMContentPart::Kind::text
                                                 && !part.text.isEmpty();
                                         });
        // Some text or one complete call is enough to go on; reasoning alone is not.
        if (!hasText && m_calls.isEmpty())
            throw LLMError::providerMessage(
                QStringLiteral("The model reached %1 before it gave an answer.")
                    .arg(limitText(m_request.maxOutputTokens)));
    }
    m_phase = Phase::runningTools;
}

// Runs one call per pass, so next() hands out its result before the following tool starts; with no
// call left it closes the step.
QCoro::Task<> LLMTextStream::runNextTool()
{
    if (m_nextCall >= m_calls.size()) {
        finishStep();
        co_return;
    }
    const Call call = m_calls.at(m_nextCall++);
    // This copy lives in the coroutine's frame, keeping the iterator and the execute function it
    // reaches valid while the tool is awaited.
    const LLMToolSet tools = m_request.tools.value_or(LLMToolSet());
    const auto tool = tools.constFind(call.name);
    if (tool == tools.cend() || !tool->execute) {
        toolFailed(call, std::make_exception_ptr(UserFacingError(
                             QStringLiteral("The model called the tool “%1”, which it was not offered.")
                                 .arg(call.name))));
        co_return;
    }
    if (!call.input) {
        toolFailed(call, std::make_exception_ptr(UserFacingError(
                             QStringLiteral("The input the model sent for the tool “%1” is not a JSON object.")
                                 .arg(call.name))));
        co_return;
    }
    QJsonValue output;
    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonValue> running = tool->execute(QJsonValue(*call.input));
        output = co_await std::move(running);
    } catch (const CancelledError &) {
        // Cancellation is not a tool failure for the model to hear of; it leaves through next()
        // and ends the generation.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        toolFailed(call, failure);
        co_return;
    }
    LLMStreamPart result = toolPart(Kind::toolResult, call.id, call.name);
    result.input = *call.input;
    result.output = output;
    m_queue.append(result);
    m_results.append(LLMContentPart::toolResultPart(call.id, call.name, output));
}

// Records the failure twice, as a toolError part for the reader and as a tool result for the
// model, so the call does not stay unanswered in the conversation.
void LLMTextStream::toolFailed(const Call &call, std::exception_ptr error)
{
    LLMStreamPart failed = toolPart(Kind::toolError, call.id, call.name);
    if (call.input)
        failed.input = *call.input;
    failed.error = error;
    m_queue.append(failed);
    qCInfo(lcAI) << "tool call failed:" << call.name;
    // The model learns of the failure and may try again.
    m_results.append(
        LLMContentPart::toolResultPart(call.id, call.name, failed.errorMessage(), true));
}

void LLMTextStream::finishStep()
{
    ++m_completedSteps;
    QList<LLMContentPart> content;
    for (const LLMContentPart &part : std::as_const(m_content)) {
        // Drops text parts that were started but never filled.
        if (part.kind != LLMContentPart::Kind::text || !part.text.isEmpty())
            content.append(part);
    }
    // The assistant message goes first because the tool results answer the calls in it.
    if (!content.isEmpty())
        m_response.append(LLMMessage::assistant(content));
    if (!m_results.isEmpty())
        m_response.append(LLMMessage::tool(m_results));
    m_totalUsage += m_stepFinish->usage;
    m_queue.append(*m_stepFinish);
    // With maxSteps 2, a first step with calls gives 1 < 2 and starts another; after the second, 2
    // < 2 fails and the stream finishes.
    if (!m_calls.isEmpty() && m_completedSteps < m_request.maxSteps) {
        m_phase = Phase::startStep;
        return;
    }
    LLMStreamPart finish;
    finish.kind = Kind::finish;
    finish.finishReason = m_stepFinish->finishReason;
    finish.usage = m_totalUsage;
    m_queue.append(finish);
    m_phase = Phase::done;
}

} // namespace vantorel
