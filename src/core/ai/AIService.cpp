/*
 * Turns one chat request into a stream of chat events and one log entry. AIService::stream opens
 * the event channel and starts the runTurn coroutine, which has buildModel read the key and choose
 * the wire format, then pulls the client's parts one by one and lets eventFor translate them. A
 * single cancellation token ties the channel's end to the running request. The options sit in a
 * shared constant object that each turn holds for itself, so a turn needs nothing from the service
 * once it has started. Success, cancellation and failure meet at the end of runTurn, where the
 * entry is recorded before the channel closes.
 */
#include "AIService.h"

#include "AnthropicProvider.h"
#include "ChatEventSender.h"
#include "LLMError.h"
#include "LLMLogger.h"
#include "OllamaProvider.h"
#include "OllamaService.h"
#include "OpenAIProvider.h"
#include "core/platform/Background.h"
#include "core/store/KeychainStore.h"
#include "llm/AnthropicMessagesFormat.h"
#include "llm/ChatCompletionsFormat.h"
#include "llm/LLMTextStream.h"
#include "llm/OpenAIResponsesFormat.h"
#include "llm/StreamingLanguageModel.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

namespace vantorel {

namespace {

using Kind = LLMStreamPart::Kind;
using OptionsPtr = std::shared_ptr<const AIServiceOptions>;

// These ids are compared exactly, case included, to choose the provider object and the wire
// format.
const QString kAnthropic = QStringLiteral("anthropic");
const QString kOpenAI = QStringLiteral("openai");
const QString kOllama = QStringLiteral("ollama");

// The stored key; a keychain that fails counts as holding none.
QCoro::Task<std::optional<QString>> readKey(QString providerID)
{
    try {
        // The worker gets its own copy of the id, so it does not depend on this coroutine's frame.
        // An exception thrown in it surfaces at the co_await below, inside the same try.
        QFuture<std::optional<QString>> read = runInBackground([providerID] {
            return KeychainStore::readSecret(AIService::kKeychainService, providerID);
        });
        co_return co_await read;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Settles the key first and the format second, so a missing key is reported before any client
// object exists. The parameters are taken by value because the coroutine outlives the caller's
// arguments while it waits for the keyring.
QCoro::Task<std::shared_ptr<const LanguageModel>> buildModel(OptionsPtr options, QString providerID,
                                                             QString modelID)
{
    // A lookup given in the options replaces inAppProvider entirely: when it answers null, the
    // built-in providers are not asked.
    const std::shared_ptr<const LLMProvider> provider
        = options->providers ? options->providers(providerID) : inAppProvider(providerID);
    // An id without a provider counts as needing a key. With nothing stored under it the call ends
    // in missingKey, and it gets as far as unknownProvider below only when a key is found.
    const bool keyRequired = !provider || provider->requiresAPIKey();
    QString key;
    if (keyRequired) {
        // An absent item, a failed read and a stored empty string all become the empty key, and so
        // the same missingKey error.
        key = (co_await readKey(providerID)).value_or(QString());
        if (key.isEmpty())
            throw AIServiceError::missingKey();
    }
    // The format follows from the id, not from the provider object, so a provider known to the
    // lookup but not named here still ends in unknownProvider.
    std::shared_ptr<const LLMWireFormat> format;
    if (providerID == kAnthropic) {
        format = std::make_shared<AnthropicMessagesFormat>(key, options->anthropicBaseURL);
    } else if (providerID == kOpenAI) {
        format = std::make_shared<OpenAIResponsesFormat>(key, options->openAIBaseURL);
    } else if (providerID == kOllama) {
        // The address is read at each build, so a changed server address takes effect with the
        // next turn.
        const OllamaService &ollama = options->ollama ? *options->ollama : OllamaService::shared();
        format = std::make_shared<ChatCompletionsFormat>(ChatCompletionsOptions {
            QUrl(ollama.baseURL() + QStringLiteral("/v1")), kOllama, QString(), false});
    } else {
        throw AIServiceError::unknownProvider(providerID);
    }
    co_return std::make_shared<const StreamingLanguageModel>(format, modelID,
                                                             options->modelLimits);
}

// What keeps a text block apart from the text before it: a blank line, made of what the
// earlier text still lacks.
QString blockSeparator(const QString &text)
{
    // "Hi" gets two newlines, "Hi\n" gets one more, and "Hi\n\n" or an empty text gets none, so
    // the first block of an answer starts without a gap.
    if (text.isEmpty() || text.endsWith(QLatin1String("\n\n")))
        return {};
    return text.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
}

// Gives an error part something to throw even when it carries no exception, since rethrowing a
// null exception_ptr is undefined behaviour.
std::exception_ptr partError(const LLMStreamPart &part)
{
    if (part.error)
        return part.error;
    return std::make_exception_ptr(
        LLMError::providerMessage(QStringLiteral("The model stopped with an error.")));
}

bool isCancellation(const std::exception_ptr &error, const CancellationToken &token)
{
    // The token is asked first because an aborted request may surface as some other error, such as
    // a network failure. Once the token is cancelled, whatever was thrown counts as cancellation.
    if (token.isCancelled())
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
    }
    return false;
}

// What went wrong in a tool's answer, if it tells of a problem: the tools answer a refusal,
// a failed statement or a bad input as data for the model, which the row must not show as done.
std::optional<QString> toolAnswerProblem(const QJsonValue &output)
{
    if (!output.isObject())
        return std::nullopt;
    const QJsonObject answer = output.toObject();
    // A missing or non-string status reads as an empty string and so matches none of the failure
    // words.
    const QString status = answer.value(QStringLiteral("status")).toString();
    const bool failed = status == QLatin1String("error") || status == QLatin1String("refused")
        || status == QLatin1String("limit_reached");
    if (failed) {
        // The status word stands in for a missing message: {"status": "refused"} is reported as
        // "refused".
        const QString message = answer.value(QStringLiteral("message")).toString();
        return message.isEmpty() ? status : message;
    }
    // Reached when the status names no failure. Only a string counts here, so an answer with
    // "error": null is not a problem.
    if (const QJsonValue error = answer.value(QStringLiteral("error")); error.isString())
        return error.toString();
    return std::nullopt;
}

// The chat event a part of the answer stands for, if any; the text and the usage the turn
// logs are gathered on the way. An error part ends the turn with its error.
std::optional<ChatStreamEvent> eventFor(const LLMStreamPart &part, QString &answer, LLMUsage &usage,
                                        bool &cutByLimit)
{
    switch (part.kind) {
    case Kind::textStart: {
        // The separator goes into both the gathered answer and the event, so the logged text
        // matches what the reader was sent.
        const QString separator = blockSeparator(answer);
        if (separator.isEmpty())
            return std::nullopt;
        answer += separator;
        return ChatStreamEvent::text(separator);
    }
    case Kind::textDelta:
        answer += part.text;
        return ChatStreamEvent::text(part.text);
    case Kind::reasoningDelta:
        return ChatStreamEvent::reasoning(part.text);
    case Kind::toolInputStart:
        return ChatStreamEvent::toolStarted(part.toolCallID, part.toolName);
    case Kind::toolResult:
        // A tool that returned normally can still show as failed, when its answer describes a
        // problem.
        if (const std::optional<QString> problem = toolAnswerProblem(part.output))
            return ChatStreamEvent::toolFailed(part.toolCallID, part.toolName, *problem);
        return ChatStreamEvent::toolFinished(part.toolCallID, part.toolName);
    case Kind::toolError:
        return ChatStreamEvent::toolFailed(part.toolCallID, part.toolName, part.errorMessage());
    case Kind::finish:
        // The limit is only noted here. runTurn raises it after the stream has run out, when the
        // usage is already kept for the log.
        usage = part.usage;
        cutByLimit = part.finishReason == LLMFinishReason::length;
        return std::nullopt;
    case Kind::error:
        std::rethrow_exception(partError(part));
    default:
        return std::nullopt;
    }
}

// Owns all of a turn's input, so that it can be moved into the coroutine and does not refer to the
// arguments of stream.
struct Turn
{
    QString providerID;
    QString modelID;
    QString systemPrompt;
    QList<ChatTurn> history;
    std::optional<LLMToolSet> tools;
    int maxTokens = 0;
    double temperature = 0;
};

// Exceptions are caught into failure instead of being handled on the spot, so that the three
// outcomes share the code that completes the log entry. They leave through the log and the
// continuation, not through the returned task.
QCoro::Task<> runTurn(OptionsPtr options, Turn turn, ChatEventStream::Continuation out,
                      CancellationToken token)
{
    // Taken before the key is read, so the logged duration includes any wait for the keyring. The
    // timestamp below is wall-clock time and plays no part in the duration.
    const std::chrono::nanoseconds start = options->clock();
    LLMLogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.source = LLMLogEntry::Source::chat;
    entry.providerID = turn.providerID;
    entry.modelID = turn.modelID;
    entry.systemPrompt = turn.systemPrompt;
    // The last message is logged as the prompt whatever its role; an empty history gives an empty
    // prompt.
    entry.userPrompt = turn.history.isEmpty() ? QString() : turn.history.last().text;

    // Declared outside the try so that the text and usage gathered before a failure or a
    // cancellation still reach the log.
    QString answer;
    LLMUsage usage;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::shared_ptr<const LanguageModel>> building
            = buildModel(options, turn.providerID, turn.modelID);
        const std::shared_ptr<const LanguageModel> model = co_await std::move(building);
        // The turn may have been cancelled while the key was being read; this stops it before a
        // request is set up.
        token.throwIfCancelled();
        LLMTextStream parts(model,
                            AIService::generationRequest(turn.providerID, turn.systemPrompt,
                                                         turn.history, std::move(turn.tools),
                                                         turn.maxTokens, turn.temperature),
                            token);
        ChatEventSender sender(out, token);
        bool cutByLimit = false;
        // The next part is requested only after the event for the current one has been sent, which
        // keeps the order and lets a waiting send hold back the reading.
        while (std::optional<LLMStreamPart> part = co_await parts.next()) {
            if (std::optional<ChatStreamEvent> event = eventFor(*part, answer, usage, cutByLimit)) {
                QCoro::Task<> sending = sender.send(std::move(*event));
                co_await std::move(sending);
            }
        }
        // The answer so far stays; the turn ends on the failure that says the rest is missing.
        if (cutByLimit)
            throw LLMError::providerMessage(
                QStringLiteral("The model reached its output-token limit."));
    } catch (...) {
        failure = std::current_exception();
    }

    // A turn that produced no text is logged without a response, not with an empty one.
    entry.responseText = answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
    entry.inputTokens = usage.inputTokens;
    entry.outputTokens = usage.outputTokens;
    entry.durationMS
        = std::chrono::duration_cast<std::chrono::milliseconds>(options->clock() - start).count();
    if (!failure) {
        entry.status = LLMLogEntry::Success {};
        LLMLogger::shared().record(entry);
        out.finish();
    } else if (isCancellation(failure, token)) {
        // The reader sees the same normal end as for a complete answer; the log entry is what
        // tells the two apart.
        entry.status = LLMLogEntry::Cancelled {};
        LLMLogger::shared().record(entry);
        out.finish();
    } else {
        entry.status = LLMLogEntry::Failure {errorDescription(failure)};
        LLMLogger::shared().record(entry);
        out.finish(failure);
    }
}

} // namespace

std::shared_ptr<const LLMProvider> inAppProvider(const QString &id)
{
    if (id == kAnthropic)
        return std::make_shared<const AnthropicProvider>();
    if (id == kOpenAI)
        return std::make_shared<const OpenAIProvider>();
    if (id == kOllama)
        return std::make_shared<const OllamaProvider>();
    return nullptr;
}

AIServiceError::AIServiceError(Kind kind, const QString &providerID, const QString &message)
    : UserFacingError(message), m_kind(kind), m_providerID(providerID)
{ }

AIServiceError AIServiceError::unknownProvider(const QString &providerID)
{
    return AIServiceError(Kind::unknownProvider, providerID,
                          QStringLiteral("Unknown AI provider \u201C") + providerID
                              + QStringLiteral("\u201D."));
}

AIServiceError AIServiceError::missingKey()
{
    return AIServiceError(Kind::missingKey, QString(),
                          QStringLiteral("No API key set for this provider \u2014 add one in Settings."));
}

// The options become constant and shared here; turns copy the pointer, so they need no lock and no
// living service.
AIService::AIService(AIServiceOptions options)
    : m_options(std::make_shared<const AIServiceOptions>(std::move(options)))
{ }

// Not a coroutine itself: it hands the shared options on, so the returned task does not refer to
// this object.
QCoro::Task<std::shared_ptr<const LanguageModel>> AIService::makeModel(QString providerID,
                                                                       QString modelID) const
{
    return buildModel(m_options, std::move(providerID), std::move(modelID));
}

ChatEventStream AIService::stream(QString providerID, QString modelID, QString systemPrompt,
                                  QList<ChatTurn> history, std::optional<LLMToolSet> tools,
                                  int maxTokens, double temperature) const
{
    ChatEventStream events(m_options->streamLimits);
    const ChatEventStream::Continuation out = events.continuation();
    const CancellationToken token;
    // Registered before the turn starts, so a reader that goes away early still cancels it. The
    // copies of the token share one state, which is how this cancel reaches runTurn.
    out.onTermination([token](ChatEventStream::Termination) { token.cancel(); });
    // The returned task is dropped and the coroutine runs on by itself with its own copies of
    // everything passed here.
    runTurn(m_options,
            Turn {std::move(providerID), std::move(modelID), std::move(systemPrompt),
                  std::move(history), std::move(tools), maxTokens, temperature},
            out, token);
    return events;
}

LLMStreamRequest AIService::generationRequest(const QString &providerID,
                                              const QString &systemPrompt,
                                              const QList<ChatTurn> &history,
                                              std::optional<LLMToolSet> tools, int maxTokens,
                                              double temperature)
{
    LLMStreamRequest request;
    request.system = systemPrompt;
    for (const ChatTurn &turn : history) {
        // Any role other than user is sent as an assistant message.
        request.messages.append(turn.role == ChatRole::user ? LLMMessage::user(turn.text)
                                                            : LLMMessage::assistant(turn.text));
    }
    // Must come before the move on the next line, which takes the tools. A set that is present but
    // empty still gets the larger step count.
    request.maxSteps = tools ? kMaxStepsWithTools : 1;
    request.tools = std::move(tools);
    if (providerID == kOllama)
        request.prepareStep = stripReasoningParts;
    request.maxOutputTokens = maxTokens;
    request.temperature = temperature;
    return request;
}

std::optional<QList<LLMMessage>> stripReasoningParts(const LLMStepContext &context)
{
    // Works on a copy, so the context keeps its reasoning parts and the result replaces the
    // messages for the coming step.
    QList<LLMMessage> messages = context.messages;
    bool changed = false;
    for (LLMMessage &message : messages) {
        if (message.role != LLMMessage::Role::assistant || !message.hasParts())
            continue;
        QList<LLMContentPart> kept = message.parts();
        const qsizetype removed = kept.removeIf([](const LLMContentPart &part) {
            return part.kind == LLMContentPart::Kind::reasoning;
        });
        if (removed == 0)
            continue;
        // The message is rebuilt from the kept parts, so its provider options have to be carried
        // over by hand. Parts of reasoning, text and tool call become text and tool call, in the
        // same order.
        LLMMessage rewritten = LLMMessage::assistant(std::move(kept));
        rewritten.providerOptions = message.providerOptions;
        message = std::move(rewritten);
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    return messages;
}

} // namespace vantorel
