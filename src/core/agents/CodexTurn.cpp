/*
 * Runs one chat turn through the codex program and turns its JSON output lines into chat events.
 * streamCodexTurn pairs an identity, which tells how to find and name the program, with a
 * CodexTurnPart and hands both to streamAgentTurn. The part fills in the arguments, environment
 * and standard input in completeLaunch; read then maps a line, by way of parseCodexEventLine, to
 * events, a kept notice, a failure or the finish. The latest notice stays in m_lastError, from
 * which read and ended take the error text when nothing better is given.
 */
#include "CodexTurn.h"

#include "AgentJSON.h"
#include "ClaudeCodeAgentError.h"
#include "LocalAgentLocator.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/Logging.h"
#include "core/platform/UuidText.h"

#include <QDir>
#include <QJsonDocument>
#include <QUuid>
#include <variant>

namespace vantorel {

namespace {

const QString kAgent = QStringLiteral("Codex");
// Named in the arguments and set in the environment: both must use this one name, or Codex would
// look for the token under a variable that is not there.
const QString kTokenVariable = QStringLiteral("VANTOREL_MCP_TOKEN");
const QString kToolPrefix = QStringLiteral("vantorel__");

// Maps a started or completed item to chat events. Messages and reasoning count only once
// completed, when their text is taken whole; tool calls and commands give an event at both ends.
// An item of another type, or one without a string "type", gives nothing.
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
        // Reasoning without a string "text" falls back to "summary"; a message has no such
        // fallback and is dropped.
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
    // Only the status "failed" makes a failure. A completed item with another status, or none,
    // counts as finished.
    if (item.value(QLatin1String("status")) == QJsonValue(QStringLiteral("failed")))
        return AgentLineOutcome::events(
            {ChatStreamEvent::toolFailed(id, name, QStringLiteral("tool error"))});
    return AgentLineOutcome::events({ChatStreamEvent::toolFinished(id, name)});
}

// The error object's message, else the line's own, else nothing.
QString errorMessage(const QJsonObject &line)
{
    // A missing or non-object "error" reads as an empty object, so the lookup is harmless and the
    // line's own "message" is used instead.
    const QJsonValue nested
        = line.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    return nested.isString() ? nested.toString() : textOf(line, QLatin1String("message"));
}

// Codex's own part of a turn: its command line and environment, and its JSON event lines,
// whose last error message is the turn's should Codex fail without one.
class CodexTurnPart final : public AgentLineTurnPart
{
public:
    CodexTurnPart(QString model, QString prompt, std::shared_ptr<VantorelMCPServer> server)
        : m_model(std::move(model)), m_prompt(std::move(prompt)), m_server(std::move(server))
    { }

    // Reads the address and token here and not in the constructor, because the part is built
    // before the server is handed on to be started. Without a server both stay empty, and Codex
    // runs with no MCP arguments and no token variable.
    std::optional<QString> completeLaunch(AgentLaunch &launch) override
    {
        m_address = m_server ? std::optional<QString>(m_server->address()) : std::nullopt;
        launch.arguments = codexArguments(m_model, m_address);
        launch.environment = codexEnvironment(
            launch.environment,
            m_server ? std::optional<QString>(m_server->bearerToken()) : std::nullopt);
        // Matches the closing "-" argument, which makes Codex read its prompt from standard input.
        launch.standardInput = m_prompt.toUtf8();
        m_arguments = launch.arguments;
        return std::nullopt;
    }

    void started(const AgentProcess &) override
    {
        // The arguments carry the name of the token's variable, not its value, and the prompt is
        // not among them, so neither reaches the log.
        qCDebug(lcCodex).noquote() << "spawn: codex" << m_arguments.join(QLatin1Char(' '))
                                   << "| mcp=" + m_address.value_or(QStringLiteral("none"));
    }

protected:
    AgentLineStep read(const QByteArray &line) override
    {
        const std::optional<AgentLineOutcome> outcome = parseCodexEventLine(line);
        if (!outcome)
            return {};
        if (const auto *notice = std::get_if<AgentLineOutcome::Notice>(&outcome->value)) {
            qCWarning(lcCodex).noquote() << "error:" << notice->message;
            // A notice does not end the turn, as Codex may still recover by retrying. It is kept,
            // replacing the one before, in case the turn fails later without a message.
            m_lastError = notice->message;
        } else if (const auto *failed = std::get_if<AgentLineOutcome::Failed>(&outcome->value)) {
            // After the notice "stream disconnected", a "turn.failed" line with no message is
            // reported as "stream disconnected"; one with its own message keeps that.
            const QString message = failed->message.isEmpty() ? m_lastError : failed->message;
            qCWarning(lcCodex).noquote() << "failure:" << message;
            return {{}, std::make_exception_ptr(ClaudeCodeAgentError::failed(message, kAgent))};
        } else if (const auto *events = std::get_if<AgentLineOutcome::Events>(&outcome->value)) {
            return {events->events, nullptr};
        } else if (std::holds_alternative<AgentLineOutcome::Finished>(outcome->value)) {
            return {{}, nullptr, true};
        }
        return {};
    }

    // Builds the error for a process that has ended: the last notice if there was one, else what
    // the program wrote to standard error. The exit status is only logged here and does not shape
    // the error.
    std::exception_ptr ended(const AgentProcess &process, const AgentExit &exit) override
    {
        const QString standardError = process.standardErrorText();
        if (!standardError.isEmpty())
            qCWarning(lcCodex).noquote() << "stderr:" << standardError;
        qCDebug(lcCodex) << "exit status=" << exit.exitCode << (exit.crashed ? "(signal)" : "");
        return std::make_exception_ptr(ClaudeCodeAgentError::failed(
            m_lastError.isEmpty() ? standardError : m_lastError, kAgent));
    }

private:
    QString m_model;
    QString m_prompt;
    std::shared_ptr<VantorelMCPServer> m_server;
    // Kept from completeLaunch, like m_arguments, so that started can log them.
    std::optional<QString> m_address;
    QStringList m_arguments;
    QString m_lastError;
};

} // namespace

// Sorts a line by its "type". Text that is not valid JSON parses to a null document, so it is
// ignored in the same way as an array, an object without a string "type" or an unknown type.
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
    // Everything up to and including the prefix goes, not just the prefix: in
    // "mcp__vantorel__run_query" it is found at 5 and is 10 long, so 15 characters are cut and
    // "run_query" remains. A name without it is left whole.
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
    // For the model "gpt-5" this adds "-m gpt-5"; for "default" or an empty one it adds nothing.
    if (!model.isEmpty() && model != QLatin1String("default"))
        arguments << QStringLiteral("-m") << model;
    // Each "-c" overrides one configuration key for this run, so the server needs no entry in the
    // user's own configuration. These options must come before the "--" below, since what follows
    // it is no longer read as an option.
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
    // Replaces a value the application may itself have inherited under this name.
    if (bearerToken)
        environment.insert(kTokenVariable, *bearerToken);
    return environment;
}

void streamCodexTurn(ChatEventStream::Continuation out, std::shared_ptr<VantorelMCPServer> server,
                     QString model, QString prompt, AgentTurnOptions options)
{
    // Must be built before the part: it copies the model, which is then moved into the part. The
    // path is wrapped in a function, so the program is looked up when that is called and not here.
    AgentTurnIdentity identity {
        kAgent, QStringLiteral("codex"),
        kAgent, [] { return LocalAgentLocator::shared().codexExecutablePath(); },
        model,  QStringLiteral("vantorel-codex-")};
    // The part gets its own share of the server, as the original pointer is moved on to
    // streamAgentTurn in the next statement.
    auto part = std::make_unique<CodexTurnPart>(std::move(model), std::move(prompt), server);
    streamAgentTurn(std::move(out), std::move(identity), std::move(part), std::move(server),
                    std::move(options));
}

} // namespace vantorel
