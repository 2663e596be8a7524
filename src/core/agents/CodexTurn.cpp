#include "CodexTurn.h"

#include "AgentTurnStop.h"
#include "ClaudeCodeAgentError.h"
#include "LocalAgentLocator.h"
#include "core/ai/ChatEventSender.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/Logging.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UuidText.h"

#include <QDir>
#include <QJsonDocument>
#include <QUuid>
#include <variant>

namespace vantorel {

namespace {

const QString kAgent = QStringLiteral("Codex");
const QString kTokenVariable = QStringLiteral("VANTOREL_MCP_TOKEN");
const QString kToolPrefix = QStringLiteral("vantorel__");

QString textOf(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<AgentLineOutcome> itemOutcome(const QJsonObject &line, bool completed)
{
    const QJsonValue itemValue = line.value(QLatin1String("item"));
    const QJsonObject item = itemValue.toObject();
    const QJsonValue type = item.value(QLatin1String("type"));
    if (!itemValue.isObject() || !type.isString())
        return std::nullopt;
    const QString kind = type.toString();
    if (kind == QLatin1String("agent_message") || kind == QLatin1String("reasoning")) {
        if (!completed)
            return std::nullopt;
        QJsonValue text = item.value(QLatin1String("text"));
        if (kind == QLatin1String("reasoning") && !text.isString())
            text = item.value(QLatin1String("summary"));
        if (!text.isString())
            return std::nullopt;
        return AgentLineOutcome::events({kind == QLatin1String("reasoning")
                                             ? ChatStreamEvent::reasoning(text.toString())
                                             : ChatStreamEvent::text(text.toString())});
    }
    if (kind != QLatin1String("mcp_tool_call") && kind != QLatin1String("tool_call")
        && kind != QLatin1String("command_execution"))
        return std::nullopt;
    const QJsonValue idValue = item.value(QLatin1String("id"));
    const QString id = idValue.isString() ? idValue.toString() : uuidText(QUuid::createUuid());
    const QString name = cleanCodexToolName(item);
    if (!completed)
        return AgentLineOutcome::events({ChatStreamEvent::toolStarted(id, name)});
    if (item.value(QLatin1String("status")) == QJsonValue(QStringLiteral("failed")))
        return AgentLineOutcome::events(
            {ChatStreamEvent::toolFailed(id, name, QStringLiteral("tool error"))});
    return AgentLineOutcome::events({ChatStreamEvent::toolFinished(id, name)});
}

// The error object's message, else the line's own, else nothing.
QString errorMessage(const QJsonObject &line)
{
    const QJsonValue nested
        = line.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    return nested.isString() ? nested.toString() : textOf(line, QLatin1String("message"));
}

// How a turn ends: no error for a normal end.
struct CodexEnding
{
    std::exception_ptr error;
};

// Reads the launched agent to its end.
QCoro::Task<CodexEnding> runCodex(AgentProcess &process, ChatEventStream::Continuation out,
                                  CancellationToken token)
{
    std::exception_ptr failure;
    bool abandoned = false;
    QString lastError;
    {
        const AgentStopOnCancel stopOnCancel(process, token);
        ChatEventSender sender(out, token);
        try {
            for (;;) {
                QCoro::Task<std::optional<QByteArray>> reading = process.nextLine();
                const std::optional<QByteArray> line = co_await std::move(reading);
                if (!line || token.isCancelled())
                    break;
                const std::optional<AgentLineOutcome> outcome = parseCodexEventLine(*line);
                if (!outcome)
                    continue;
                if (const auto *notice = std::get_if<AgentLineOutcome::Notice>(&outcome->value)) {
                    qCWarning(lcCodex).noquote() << "error:" << notice->message;
                    lastError = notice->message;
                } else if (const auto *failed
                           = std::get_if<AgentLineOutcome::Failed>(&outcome->value)) {
                    const QString message = failed->message.isEmpty() ? lastError : failed->message;
                    qCWarning(lcCodex).noquote() << "failure:" << message;
                    failure
                        = std::make_exception_ptr(ClaudeCodeAgentError::failed(message, kAgent));
                    break;
                } else if (const auto *events
                           = std::get_if<AgentLineOutcome::Events>(&outcome->value)) {
                    for (const ChatStreamEvent &event : events->events) {
                        QCoro::Task<> sending = sender.send(event);
                        co_await std::move(sending);
                    }
                }
            }
        } catch (const CancelledError &) {
            abandoned = true;
        } catch (...) {
            failure = std::current_exception();
        }
        abandoned = abandoned || token.isCancelled();
        if (failure || abandoned)
            process.stop();
    }
    QCoro::Task<AgentExit> exiting = process.waitForExit();
    const AgentExit exit = co_await std::move(exiting);
    const QString standardError = agentStandardErrorText(process.standardErrorTail());
    if (!standardError.isEmpty())
        qCWarning(lcCodex).noquote() << "stderr:" << standardError;
    qCDebug(lcCodex) << "exit status=" << exit.exitCode << (exit.crashed ? "(signal)" : "");
    if (failure || abandoned || token.isCancelled() || exit.succeeded())
        co_return CodexEnding {failure};
    co_return CodexEnding {std::make_exception_ptr(
        ClaudeCodeAgentError::failed(lastError.isEmpty() ? standardError : lastError, kAgent))};
}

struct CodexRequest
{
    std::shared_ptr<VantorelMCPServer> server;
    QString model;
    QString prompt;
    ClaudeCodeTurnOptions options;
};

QCoro::Task<> runTurn(CodexRequest request, ChatEventStream::Continuation out,
                      CancellationToken token)
{
    const ClaudeCodeTurnOptions &options = request.options;
    const std::optional<QString> program = options.executable
        ? options.executable()
        : LocalAgentLocator::shared().codexExecutablePath();
    if (!program) {
        out.finish(std::make_exception_ptr(
            ClaudeCodeAgentError::notFound(kAgent, QStringLiteral("codex"))));
        co_return;
    }
    if (!isUsableModelName(request.model)) {
        out.finish(std::make_exception_ptr(ClaudeCodeAgentError::launchFailed(
            QStringLiteral("the model name isn\u2019t valid."), kAgent)));
        co_return;
    }
    if (token.isCancelled()) {
        out.finish();
        co_return;
    }
    VantorelMCPServer *server = request.server.get();
    if (const std::exception_ptr unbound = startTurnEndpoint(server, kAgent)) {
        out.finish(unbound);
        co_return;
    }
    const QString folder = agentTurnFolder(options, QStringLiteral("vantorel-codex-"));
    const std::optional<QString> address
        = server ? std::optional<QString>(server->address()) : std::nullopt;
    AgentLaunch launch;
    launch.program = *program;
    launch.arguments = codexArguments(request.model, address);
    launch.workingDirectory = folder;
    launch.environment
        = codexEnvironment(options.environment.value_or(QProcessEnvironment::systemEnvironment()),
                           server ? std::optional<QString>(server->bearerToken()) : std::nullopt);
    launch.standardInput = request.prompt.toUtf8();

    CodexEnding ending;
    {
        AgentProcess process(options.processLimits);
        std::optional<QString> error;
        if (!PrivateFiles::ensurePrivateDirectory(folder))
            error = QStringLiteral("its working folder couldn\u2019t be made.");
        else
            error = process.start(launch);
        if (error) {
            cleanUpAgentTurn(server, folder);
            out.finish(std::make_exception_ptr(ClaudeCodeAgentError::launchFailed(*error, kAgent)));
            co_return;
        }
        qCDebug(lcCodex).noquote() << "spawn: codex" << launch.arguments.join(QLatin1Char(' '))
                                   << "| mcp=" + address.value_or(QStringLiteral("none"));
        QCoro::Task<CodexEnding> running = runCodex(process, out, token);
        ending = co_await std::move(running);
    }
    cleanUpAgentTurn(server, folder);
    if (ending.error)
        out.finish(ending.error);
    else
        out.finish();
}

} // namespace

std::optional<AgentLineOutcome> parseCodexEventLine(QByteArrayView line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;
    const QString kind = type.toString();
    if (kind == QLatin1String("item.started") || kind == QLatin1String("item.completed"))
        return itemOutcome(object, kind == QLatin1String("item.completed"));
    if (kind == QLatin1String("turn.completed"))
        return AgentLineOutcome::finished();
    if (kind == QLatin1String("turn.failed"))
        return AgentLineOutcome::failed(errorMessage(object));
    if (kind == QLatin1String("error"))
        return AgentLineOutcome::notice(errorMessage(object));
    return std::nullopt;
}

QString cleanCodexToolName(const QJsonObject &item)
{
    const QJsonValue tool = item.value(QLatin1String("tool"));
    if (tool.isString())
        return tool.toString();
    const QJsonValue name = item.value(QLatin1String("name"));
    if (!name.isString())
        return QStringLiteral("tool");
    QString text = name.toString();
    const qsizetype prefix = text.indexOf(kToolPrefix);
    if (prefix >= 0)
        text.remove(0, prefix + kToolPrefix.size());
    return text;
}

QStringList codexArguments(const QString &model, const std::optional<QString> &serverAddress)
{
    QStringList arguments {QStringLiteral("exec"), QStringLiteral("--json"),
                           QStringLiteral("--skip-git-repo-check"), QStringLiteral("--sandbox"),
                           QStringLiteral("read-only")};
    if (!model.isEmpty() && model != QLatin1String("default"))
        arguments << QStringLiteral("-m") << model;
    if (serverAddress) {
        const QString server = QStringLiteral("mcp_servers.") + VantorelMCPServer::serverName();
        arguments << QStringLiteral("-c") << server + QStringLiteral(".url=") + *serverAddress
                  << QStringLiteral("-c")
                  << server + QStringLiteral(".bearer_token_env_var=") + kTokenVariable
                  << QStringLiteral("-c")
                  << server + QStringLiteral(".default_tools_approval_mode=\"approve\"");
    }
    // "-" reads the prompt from standard input; "--" keeps it from being read as an option.
    arguments << QStringLiteral("--") << QStringLiteral("-");
    return arguments;
}

QProcessEnvironment codexEnvironment(QProcessEnvironment environment,
                                     const std::optional<QString> &bearerToken)
{
    environment.remove(QStringLiteral("OPENAI_API_KEY"));
    if (bearerToken)
        environment.insert(kTokenVariable, *bearerToken);
    return environment;
}

void streamCodexTurn(ChatEventStream::Continuation out, std::shared_ptr<VantorelMCPServer> server,
                     QString model, QString prompt, ClaudeCodeTurnOptions options)
{
    const CancellationToken token;
    out.onTermination([token](ChatEventStream::Termination) { token.cancel(); });
    runTurn(
        CodexRequest {std::move(server), std::move(model), std::move(prompt), std::move(options)},
        out, token);
}

} // namespace vantorel
