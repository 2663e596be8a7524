/*
 * Runs one chat turn with an agent that speaks JSON-RPC over its standard input and output, one
 * JSON object per line. streamACPTurn hands a turn part to the shared turn runner; the part's
 * converse opens a session and sends initialize, session/new and session/prompt in that order,
 * each after the previous answer. While a request waits, lines from the agent pass through
 * ACPConversation, which turns updates into chat events, remembers tool kinds and titles, and
 * answers permission requests from them. When the conversation is over, the part stops the process
 * and waits for its exit.
 */
#include "ACPTurn.h"

#include "AgentJSON.h"
#include "ClaudeCodeAgentError.h"
#include "LocalAgentLocator.h"
#include "core/ai/ChatEventSender.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/Logging.h"
#include "core/platform/UuidText.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace vantorel {

namespace {

// Tool kinds that only look; any other may change something. "other" says nothing of what a
// tool does (an agent's own tools may carry it), so it only looks for the turn's own MCP
// tools, which read and propose and never change anything themselves.
const QSet<QString> kLookingKinds {QStringLiteral("read"), QStringLiteral("search"),
                                   QStringLiteral("think")};

// The closing "__" is part of the test, so a server whose name merely begins with this one's does
// not match.
bool namesOwnMCPTool(const QString &title)
{
    return title.startsWith(QStringLiteral("mcp__") + VantorelMCPServer::serverName()
                            + QStringLiteral("__"));
}

// All or nothing: a single entry that is not an object empties the whole list, and the caller then
// treats the request as offering no options.
QList<QJsonObject> permissionOptions(const QJsonObject &params)
{
    const QJsonValue value = params.value(QLatin1String("options"));
    QList<QJsonObject> options;
    if (!value.isArray())
        return options;
    for (const QJsonValue &option : value.toArray()) {
        if (!option.isObject())
            return {};
        options.append(option.toObject());
    }
    return options;
}

// Goes by the agent's own order and passes over options whose kind is missing or not a string.
std::optional<QJsonObject> firstOption(const QList<QJsonObject> &options,
                                       const std::function<bool(const QString &)> &kindFits)
{
    for (const QJsonObject &option : options) {
        const QJsonValue kind = option.value(QLatin1String("kind"));
        if (kind.isString() && kindFits(kind.toString()))
            return option;
    }
    return std::nullopt;
}

// The common start of requests and answers; the caller adds method and params, or result. The ID
// is a JSON value, not an int, so that an agent's ID goes back unchanged, be it a number, a string
// or null.
QJsonObject message(const QJsonValue &id)
{
    return QJsonObject {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                        {QStringLiteral("id"), id}};
}

// A wait's result: the response, or why there is none.
struct ACPWait
{
    // Empty with ended false means the turn was cancelled while waiting.
    std::optional<QJsonObject> response;
    // The agent's output ended first.
    bool ended = false;
};

// Speaks for one turn with a running process, which it holds by reference and which must outlive
// it. The conversation's writer captures this, so a session has to stay where it was constructed.
class ACPSession
{
public:
    ACPSession(AgentProcess &process, ChatEventStream::Continuation out, CancellationToken token,
               QString agent)
        : m_process(process),
          m_sender(std::move(out), token),
          m_token(std::move(token)),
          m_agent(std::move(agent)),
          m_conversation([this](const QJsonObject &object) {
              // Compact JSON contains no line breaks, so the added newline is the sole end mark of
              // a message.
              m_process.writeInput(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
          })
    { }

    // Sends the request and reads the agent's lines until its answer.
    QCoro::Task<ACPWait> call(int id, QString method, QJsonObject params)
    {
        m_conversation.request(id, method, params);
        for (;;) {
            QCoro::Task<std::optional<QByteArray>> reading = m_process.nextLine();
            const std::optional<QByteArray> line = co_await std::move(reading);
            if (!line)
                co_return ACPWait {std::nullopt, true};
            // Checked after each line, so a line that arrives once the turn is cancelled is
            // dropped unhandled.
            if (m_token.isCancelled())
                co_return ACPWait {};
            const QJsonDocument document = QJsonDocument::fromJson(*line);
            // Output that is not a JSON object, such as a stray log line, is skipped and does not
            // end the turn.
            if (!document.isObject())
                continue;
            QList<ChatStreamEvent> events;
            // Permission requests are answered inside this call, before any events go out.
            const bool answered = m_conversation.handleACPMessage(document.object(), id, events);
            for (ChatStreamEvent &event : events) {
                // Each event is awaited before the next is sent, which keeps the agent's order.
                QCoro::Task<> sending = m_sender.send(std::move(event));
                co_await std::move(sending);
            }
            if (answered)
                co_return ACPWait {document.object(), false};
        }
    }

    // The turn's error for a wait's result, if it is one.
    std::exception_ptr failure(const ACPWait &wait) const
    {
        // Cancellation comes first: stopping the agent can also end its output, and that must not
        // be shown as a failure.
        if (m_token.isCancelled())
            return {};
        if (wait.ended)
            return std::make_exception_ptr(
                ClaudeCodeAgentError::failed(m_process.standardErrorText(), m_agent));
        const QJsonValue error
            = wait.response ? wait.response->value(QLatin1String("error")) : QJsonValue();
        if (error.isUndefined())
            return {};
        return std::make_exception_ptr(ClaudeCodeAgentError::failed(
            textOf(error.toObject(), QLatin1String("message")), m_agent));
    }

private:
    AgentProcess &m_process;
    ChatEventSender m_sender;
    CancellationToken m_token;
    QString m_agent;
    ACPConversation m_conversation;
};

// Request IDs 1, 2 and 3 are fixed because a session serves one turn and never has two requests
// open. The reference parameters must stay alive until the coroutine finishes; converse awaits it
// while holding them as members.
QCoro::Task<AgentTurnEnding> runSession(AgentProcess &process, ChatEventStream::Continuation out,
                                        CancellationToken token, const QString &agent,
                                        const QString &folder, const QString &prompt,
                                        const VantorelMCPServer *server)
{
    ACPSession session(process, out, token, agent);
    try {
        QCoro::Task<ACPWait> initializing
            = session.call(1, QStringLiteral("initialize"),
                           QJsonObject {{QStringLiteral("protocolVersion"), 1},
                                        {QStringLiteral("clientCapabilities"), QJsonObject {}}});
        const ACPWait initialized = co_await std::move(initializing);
        // An error answer to initialize does not end the turn here; session/new is still tried,
        // and its answer decides.
        if (initialized.ended || token.isCancelled())
            co_return AgentTurnEnding {session.failure(initialized)};
        QCoro::Task<ACPWait> opening
            = session.call(2, QStringLiteral("session/new"), acpSessionParameters(folder, server));
        const ACPWait opened = co_await std::move(opening);
        // Past this line opened.response holds a value: the two waits without a response are ended
        // output, which gives an error, and cancellation, which the token check catches.
        if (std::exception_ptr error = session.failure(opened); error || token.isCancelled())
            co_return AgentTurnEnding {error};
        const QString sessionID = textOf(opened.response->value(QLatin1String("result")).toObject(),
                                         QLatin1String("sessionId"));
        QCoro::Task<ACPWait> prompting = session.call(
            3, QStringLiteral("session/prompt"),
            QJsonObject {{QStringLiteral("sessionId"), sessionID},
                         {QStringLiteral("prompt"),
                          QJsonArray {QJsonObject {{QStringLiteral("type"), QStringLiteral("text")},
                                                   {QStringLiteral("text"), prompt}}}}});
        const ACPWait answered = co_await std::move(prompting);
        // The text has already been streamed as updates by now, so this answer is examined for an
        // error and nothing else.
        co_return AgentTurnEnding {session.failure(answered)};
    } catch (const CancelledError &) {
        // Cancellation is an ending without an error.
        co_return AgentTurnEnding {};
    } catch (...) {
        co_return AgentTurnEnding {std::current_exception()};
    }
}

// An ACP agent's own part of a turn: its command line, and the session it is spoken to in.
class ACPTurnPart final : public AgentTurnPart
{
public:
    ACPTurnPart(ACPAgentDef def, QString prompt, std::shared_ptr<VantorelMCPServer> server)
        : m_def(std::move(def)), m_prompt(std::move(prompt)), m_server(std::move(server))
    { }

    // Passes on the arguments without the command itself: for "gemini --experimental-acp" that
    // leaves "--experimental-acp". Input stays open because requests and permission answers are
    // written throughout the turn. The folder is kept for session/new, which converse sends later.
    std::optional<QString> completeLaunch(AgentLaunch &launch) override
    {
        m_folder = launch.workingDirectory;
        launch.arguments = m_def.launch.mid(1);
        launch.keepsInputOpen = true;
        return std::nullopt;
    }

    void started(const AgentProcess &process) override
    {
        qCDebug(lcAcp) << "agent" << m_def.id << "started as process" << process.processId();
    }

    QCoro::Task<AgentTurnEnding> converse(AgentProcess &process, ChatEventStream::Continuation out,
                                          CancellationToken token) override
    {
        AgentTurnEnding ending;
        {
            // Lives in its own block so that it is gone before the process is stopped below.
            const AgentStopOnCancel stopOnCancel(process, token);
            QCoro::Task<AgentTurnEnding> conversing = runSession(
                process, out, token, m_def.displayName, m_folder, m_prompt, m_server.get());
            // runSession turns what its calls throw into an ending, so the stop and the wait for
            // exit still follow a failed conversation.
            ending = co_await std::move(conversing);
        }
        // With a session open the agent does not end with its input: the turn ends it.
        process.stop();
        QCoro::Task<AgentExit> exiting = process.waitForExit();
        const AgentExit exit = co_await std::move(exiting);
        // The exit status is logged and does not affect the ending, since the process was stopped
        // on purpose.
        qCDebug(lcAcp) << "agent" << m_def.id << "ended with status" << exit.exitCode;
        co_return ending;
    }

private:
    ACPAgentDef m_def;
    QString m_prompt;
    std::shared_ptr<VantorelMCPServer> m_server;
    QString m_folder;
};

} // namespace

// Gives one event or none. Update kinds not handled here, and updates lacking a needed member,
// yield an empty list, so an agent may send more kinds without breaking the turn.
QList<ChatStreamEvent> mapACPSessionUpdate(const QJsonObject &params)
{
    const QJsonValue updateValue = params.value(QLatin1String("update"));
    const QJsonObject update = updateValue.toObject();
    const std::optional<QString> kind = textMember(update, QLatin1String("sessionUpdate"));
    if (!updateValue.isObject() || !kind)
        return {};
    if (*kind == QLatin1String("agent_message_chunk")
        || *kind == QLatin1String("agent_thought_chunk")) {
        const QJsonValue content = update.value(QLatin1String("content"));
        const std::optional<QString> text = textMember(content.toObject(), QLatin1String("text"));
        // Content without text, an image for instance, produces no event.
        if (!content.isObject() || !text)
            return {};
        return {*kind == QLatin1String("agent_message_chunk") ? ChatStreamEvent::text(*text)
                                                              : ChatStreamEvent::reasoning(*text)};
    }
    if (*kind == QLatin1String("tool_call")) {
        // A call without an ID gets a fresh one so that its event can still be told apart from
        // others.
        const QString id = textMember(update, QLatin1String("toolCallId"))
                               .value_or(uuidText(QUuid::createUuid()));
        // Falls back from title to kind to the plain word "tool".
        const QString name
            = textMember(update, QLatin1String("title"))
                  .value_or(
                      textMember(update, QLatin1String("kind")).value_or(QStringLiteral("tool")));
        return {ChatStreamEvent::toolStarted(id, name)};
    }
    if (*kind == QLatin1String("tool_call_update")) {
        const QString id = textOf(update, QLatin1String("toolCallId"));
        // Any other status, such as "in_progress", falls through to the empty list.
        const QString status = textOf(update, QLatin1String("status"));
        if (status == QLatin1String("failed"))
            return {ChatStreamEvent::toolFailed(id, QString(), QStringLiteral("tool error"))};
        if (status == QLatin1String("completed"))
            return {ChatStreamEvent::toolFinished(id, QString())};
    }
    return {};
}

// Returns the ID of the option to select, or nullopt when the request is to be cancelled. A "read"
// offered allow_always and then allow_once gets allow_once, whatever their order. An "edit"
// offered allow_once and reject_once gets reject_once; offered allow_once alone, it gets nullopt.
std::optional<QString> chooseACPPermissionOption(const QJsonObject &params,
                                                 const QString &updateKind,
                                                 const QString &updateTitle)
{
    const QJsonObject toolCall = params.value(QLatin1String("toolCall")).toObject();
    // What the request itself says wins; the values remembered from earlier updates fill in when
    // it leaves a member out.
    const QString kind = textMember(toolCall, QLatin1String("kind")).value_or(updateKind);
    const QString title = textMember(toolCall, QLatin1String("title")).value_or(updateTitle);
    // An empty or unknown kind counts as one that may change something, so it takes the rejecting
    // branch.
    const bool looking = kLookingKinds.contains(kind)
        || (kind == QLatin1String("other") && namesOwnMCPTool(title));
    const QList<QJsonObject> options = permissionOptions(params);
    std::optional<QJsonObject> chosen;
    if (looking) {
        // An empty string still counts as a selection: answerPermission sends "selected" with an
        // empty optionId, not "cancelled".
        if (options.isEmpty())
            return QString();
        chosen = firstOption(options,
                             [](const QString &k) { return k == QLatin1String("allow_once"); });
        if (!chosen)
            chosen = firstOption(
                options, [](const QString &k) { return k.contains(QLatin1String("allow")); });
        // No kind mentions "allow", so the agent's first option is taken; the list is not empty,
        // as that case returned above.
        if (!chosen)
            chosen = options.first();
    } else {
        chosen = firstOption(options,
                             [](const QString &k) { return k == QLatin1String("reject_once"); });
        if (!chosen)
            chosen = firstOption(
                options, [](const QString &k) { return k.contains(QLatin1String("reject")); });
        // With nothing to reject by, the request is cancelled; picking any remaining option could
        // permit a change.
        if (!chosen)
            return std::nullopt;
    }
    return textOf(*chosen, QLatin1String("optionId"));
}

// Without a server the parameters hold the folder alone. With one, its address and bearer token
// are added, so the agent can connect to it over HTTP and be admitted.
QJsonObject acpSessionParameters(const QString &folder, const VantorelMCPServer *server)
{
    QJsonObject params {{QStringLiteral("cwd"), folder}};
    if (!server)
        return params;
    const QJsonObject header {
        {QStringLiteral("name"), QStringLiteral("Authorization")},
        {QStringLiteral("value"), QStringLiteral("Bearer ") + server->bearerToken()}};
    params.insert(
        QStringLiteral("mcpServers"),
        QJsonArray {QJsonObject {{QStringLiteral("name"), VantorelMCPServer::serverName()},
                                 {QStringLiteral("type"), QStringLiteral("http")},
                                 {QStringLiteral("url"), server->address()},
                                 {QStringLiteral("headers"), QJsonArray {header}}}});
    return params;
}

ACPConversation::ACPConversation(Writer writer) : m_writer(std::move(writer)) { }

// Returns true for just one thing: the response to awaitedID. Anything with a method is the
// agent's own message, even if its ID is equal, because both sides number their requests
// independently; an agent's request 3 must not pass for the answer to prompt 3.
bool ACPConversation::handleACPMessage(const QJsonObject &object, int awaitedID,
                                       QList<ChatStreamEvent> &events)
{
    if (object.isEmpty())
        return false;
    const QJsonValue method = object.value(QLatin1String("method"));
    if (method.isString()) {
        const QJsonValue paramsValue = object.value(QLatin1String("params"));
        const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject();
        if (method == QJsonValue(QStringLiteral("session/update"))) {
            // Noted for a later permission request, which may name the call by its ID alone.
            note(params);
            events.append(mapACPSessionUpdate(params));
        } else if (method == QJsonValue(QStringLiteral("session/request_permission"))) {
            answerPermission(object, params);
        } else if (object.contains(QLatin1String("id"))) {
            // An unsupported request gets an empty result so that the agent does not wait for an
            // answer; a notification has no ID and gets none.
            QJsonObject answer = message(object.value(QLatin1String("id")));
            answer.insert(QStringLiteral("result"), QJsonObject {});
            m_writer(answer);
        }
        return false;
    }
    const QJsonValue id = object.value(QLatin1String("id"));
    // JSON numbers are doubles in Qt, hence the comparison; an ID sent as the string "3" does not
    // match 3.
    return id.isDouble() && id.toDouble() == double(awaitedID);
}

void ACPConversation::request(int id, const QString &method, const QJsonObject &params) const
{
    QJsonObject object = message(id);
    object.insert(QStringLiteral("method"), method);
    object.insert(QStringLiteral("params"), params);
    m_writer(object);
}

// Kind and title are stored separately, so an update carrying one of them leaves the other as it
// was, and a newer value replaces the older.
void ACPConversation::note(const QJsonObject &params)
{
    const QJsonObject update = params.value(QLatin1String("update")).toObject();
    const std::optional<QString> id = textMember(update, QLatin1String("toolCallId"));
    const std::optional<QString> kind = textMember(update, QLatin1String("kind"));
    const std::optional<QString> title = textMember(update, QLatin1String("title"));
    if (id && kind)
        m_toolKinds.insert(*id, *kind);
    if (id && title)
        m_toolTitles.insert(*id, *title);
}

void ACPConversation::answerPermission(const QJsonObject &object, const QJsonObject &params) const
{
    const QString callID
        = textOf(params.value(QLatin1String("toolCall")).toObject(), QLatin1String("toolCallId"));
    // For a call never noted, both lookups give empty strings, and the choice then rests on the
    // request's own members.
    const std::optional<QString> option
        = chooseACPPermissionOption(params, m_toolKinds.value(callID), m_toolTitles.value(callID));
    qCDebug(lcAcp).noquote() << "permission for" << callID << "answered"
                             << option.value_or(QStringLiteral("(cancelled)"));
    // The name is nested on purpose: result holds an outcome object, whose own outcome member is
    // "selected" or "cancelled". An optionId goes with "selected" alone.
    QJsonObject outcome {{QStringLiteral("outcome"),
                          option ? QStringLiteral("selected") : QStringLiteral("cancelled")}};
    if (option)
        outcome.insert(QStringLiteral("optionId"), *option);
    // A request without an id still gets its answer, with a null id.
    const QJsonValue id = object.contains(QLatin1String("id")) ? object.value(QLatin1String("id"))
                                                               : QJsonValue(QJsonValue::Null);
    QJsonObject answer = message(id);
    answer.insert(QStringLiteral("result"), QJsonObject {{QStringLiteral("outcome"), outcome}});
    m_writer(answer);
}

void streamACPTurn(ChatEventStream::Continuation out, ACPAgentDef def,
                   std::shared_ptr<VantorelMCPServer> server, QString prompt,
                   AgentTurnOptions options)
{
    // Copied out before def is moved into the turn part below; an empty launch list would give an
    // empty command.
    const QString command = def.launch.value(0);
    // The locating function captures its own copy of command, so it does not depend on this call's
    // locals.
    AgentTurnIdentity identity {def.displayName,
                                command,
                                QStringLiteral("%1 (`%2`)").arg(def.displayName, command),
                                [command] { return findAgentExecutable(command); },
                                std::nullopt,
                                QStringLiteral("vantorel-acp-")};
    // The server is copied here and moved only in the next call, so the part and the turn runner
    // both receive it.
    auto part = std::make_unique<ACPTurnPart>(std::move(def), std::move(prompt), server);
    streamAgentTurn(std::move(out), std::move(identity), std::move(part), std::move(server),
                    std::move(options));
}

} // namespace vantorel
