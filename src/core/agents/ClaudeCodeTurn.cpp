/*
 * A chat turn is run through the Claude Code command line, and its JSON output lines become chat
 * events. streamClaudeCodeTurn builds an identity and a part and gives both to the shared runner.
 * The runner has the part write its files and arguments, then feeds it each output line. A line is
 * first checked for text that never came as deltas, then translated into events, a failure or a
 * finish. The text of the current block is the one state kept between lines, so lines must be read
 * in order and once each.
 */
#include "ClaudeCodeTurn.h"

#include "AgentPrompt.h"
#include "ClaudeCodeAgentError.h"
#include "LocalAgentLocator.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/Logging.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UuidText.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <variant>

namespace vantorel {

namespace {

// Used in both directions: with a wildcard it grants the server's tools on the command line, and
// it is cut from tool names before they are shown.
const QString kToolPrefix = QStringLiteral("mcp__vantorel__");

const QStringList kDisallowedTools {
    QStringLiteral("Bash"),      QStringLiteral("Edit"),         QStringLiteral("Write"),
    QStringLiteral("Read"),      QStringLiteral("Task"),         QStringLiteral("WebFetch"),
    QStringLiteral("WebSearch"), QStringLiteral("NotebookEdit"), QStringLiteral("Skill"),
    QStringLiteral("LSP"),       QStringLiteral("Monitor"),      QStringLiteral("ToolSearch"),
    QStringLiteral("Glob"),      QStringLiteral("Grep")};

// Translates the partial-message events. Nothing is returned for kinds the chat has no use for,
// such as other delta types or the start of a text block, and the caller then skips the line.
std::optional<AgentLineOutcome> streamEventOutcome(const QJsonObject &event)
{
    const QString type = event.value(QLatin1String("type")).toString();
    if (type == QLatin1String("content_block_delta")) {
        const QJsonObject delta = event.value(QLatin1String("delta")).toObject();
        const QString deltaType = delta.value(QLatin1String("type")).toString();
        if (deltaType == QLatin1String("text_delta")) {
            const QJsonValue text = delta.value(QLatin1String("text"));
            if (text.isString())
                return AgentLineOutcome::events({ChatStreamEvent::text(text.toString())});
        } else if (deltaType == QLatin1String("thinking_delta")) {
            const QJsonValue thinking = delta.value(QLatin1String("thinking"));
            if (thinking.isString())
                return AgentLineOutcome::events({ChatStreamEvent::reasoning(thinking.toString())});
        }
        return std::nullopt;
    }
    if (type == QLatin1String("content_block_start")) {
        const QJsonObject block = event.value(QLatin1String("content_block")).toObject();
        if (block.value(QLatin1String("type")).toString() != QLatin1String("tool_use"))
            return std::nullopt;
        const QJsonValue id = block.value(QLatin1String("id"));
        const QJsonValue name = block.value(QLatin1String("name"));
        QString toolName = QStringLiteral("tool");
        if (name.isString()) {
            toolName = name.toString();
            // Everything up to and including the prefix goes: for "mcp__vantorel__query" the index
            // is 0 and the prefix has 15 characters, which leaves "query". A name without the
            // prefix is kept whole.
            const qsizetype prefix = toolName.indexOf(kToolPrefix);
            if (prefix >= 0)
                toolName.remove(0, prefix + kToolPrefix.size());
        }
        // The event needs an identifier even when the block has none, so a fresh UUID stands in.
        return AgentLineOutcome::events({ChatStreamEvent::toolStarted(
            id.isString() ? id.toString() : uuidText(QUuid::createUuid()), toolName)});
    }
    return std::nullopt;
}

// Tool results come back in lines of type "user". One line may hold several, and each gives its
// own event in the order of the content array.
std::optional<AgentLineOutcome> toolResultsOutcome(const QJsonObject &line)
{
    const QJsonValue message = line.value(QLatin1String("message"));
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!message.isObject() || !content.isArray())
        return std::nullopt;
    QList<ChatStreamEvent> events;
    for (const QJsonValue &item : content.toArray()) {
        const QJsonObject block = item.toObject();
        const QJsonValue id = block.value(QLatin1String("tool_use_id"));
        // A result is tied to its tool call only by this identifier, so a block without one is
        // passed over and the rest are still read.
        if (block.value(QLatin1String("type")).toString() != QLatin1String("tool_result")
            || !id.isString())
            continue;
        // Only the JSON boolean true counts as an error; a missing field or the string "true"
        // gives a finished tool.
        if (block.value(QLatin1String("is_error")) == QJsonValue(true))
            events.append(ChatStreamEvent::toolFailed(id.toString(), QString(),
                                                      QStringLiteral("tool error")));
        else
            events.append(ChatStreamEvent::toolFinished(id.toString(), QString()));
    }
    if (events.isEmpty())
        return std::nullopt;
    return AgentLineOutcome::events(std::move(events));
}

// Ends the turn as finished only when is_error is not true and the subtype is "success". Otherwise
// the message is taken from "result", then from "error", and is empty if neither is a string;
// ClaudeCodeAgentError::failed then supplies a general sentence.
AgentLineOutcome resultOutcome(const QJsonObject &line)
{
    // The result line of a failed call says "success" too: is_error tells the truth.
    const bool isError = line.value(QLatin1String("is_error")) == QJsonValue(true);
    if (!isError && line.value(QLatin1String("subtype")) == QJsonValue(QStringLiteral("success")))
        return AgentLineOutcome::finished();
    const QJsonValue result = line.value(QLatin1String("result"));
    if (result.isString())
        return AgentLineOutcome::failed(result.toString());
    const QJsonValue error = line.value(QLatin1String("error"));
    return AgentLineOutcome::failed(error.isString() ? error.toString() : QString());
}

// QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in a
// one-element array and the brackets are cut off. For example, a"b becomes ["a\"b"] and then
// "a\"b", with the quotes included.
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Claude Code may get an answer without streaming it (its fallback after a cut stream): the
// text then comes only in the whole-message line, which the line translation ignores. This
// keeps what the deltas of the current block carried and gives what such a line adds to it.
class UnstreamedText
{
public:
    // Must see each line, also those that yield nothing, since the deltas recorded here decide
    // what a later whole message still adds. Lines marked as API error messages are left out, so
    // their text is not shown as part of the answer.
    QString take(const QJsonObject &line)
    {
        const QString type = line.value(QLatin1String("type")).toString();
        if (type == QLatin1String("stream_event"))
            follow(line.value(QLatin1String("event")).toObject());
        else if (type == QLatin1String("assistant")
                 && line.value(QLatin1String("is_api_error_message")) != QJsonValue(true))
            return unstreamed(line.value(QLatin1String("message")).toObject());
        return {};
    }

private:
    // A new block starts with empty text. Thinking deltas carry no "text" field, so they append an
    // empty string and leave the record unchanged.
    void follow(const QJsonObject &event)
    {
        const QString type = event.value(QLatin1String("type")).toString();
        if (type == QLatin1String("content_block_start"))
            m_blockText.clear();
        else if (type == QLatin1String("content_block_delta"))
            m_blockText += event.value(QLatin1String("delta"))
                               .toObject()
                               .value(QLatin1String("text"))
                               .toString();
    }

    // Compares each text block with what was streamed. After the deltas "Hel", a block "Hello"
    // adds "lo"; after the full "Hello" it adds nothing; with nothing streamed it adds the whole
    // text. A block that does not continue the recorded text is added whole after a blank line.
    QString unstreamed(const QJsonObject &message)
    {
        QString missing;
        for (const QJsonValue &item : message.value(QLatin1String("content")).toArray()) {
            const QJsonObject block = item.toObject();
            if (block.value(QLatin1String("type")).toString() != QLatin1String("text"))
                continue;
            const QString text = block.value(QLatin1String("text")).toString();
            if (text.startsWith(m_blockText))
                missing += text.mid(m_blockText.size());
            else
                missing += QStringLiteral("\n\n") + text;
            // The block now counts as shown. Its text is what the next block is compared with, so
            // the same message arriving twice adds nothing the second time.
            m_blockText = text;
        }
        return missing;
    }

    QString m_blockText;
};

// Claude Code's own part of a turn: the prompt files, its command line, and its stream-json
// output read line by line.
class ClaudeCodeTurnPart final : public AgentLineTurnPart
{
public:
    ClaudeCodeTurnPart(QString prompt, QString systemPrompt, QString model,
                       std::shared_ptr<VantorelMCPServer> server)
        : m_prompt(std::move(prompt)),
          m_systemPrompt(std::move(systemPrompt)),
          m_model(std::move(model)),
          m_server(std::move(server))
    { }

    // The system prompt and the MCP configuration go into 0600 files in the turn's folder.
    std::optional<QString> completeLaunch(AgentLaunch &launch) override
    {
        const QDir folder(launch.workingDirectory);
        const QString systemPromptFile = folder.filePath(QStringLiteral("system-prompt.txt"));
        QString error;
        if (!PrivateFiles::writeFileAtomically(systemPromptFile, m_systemPrompt.toUtf8(), &error))
            return error;
        std::optional<QString> mcpConfigFile;
        // The runner starts the endpoint before it launches the agent, so the port written into
        // this file is already bound. Without a server there is neither a file nor the MCP
        // arguments.
        if (m_server) {
            mcpConfigFile = folder.filePath(QStringLiteral("mcp.json"));
            if (!PrivateFiles::writeFileAtomically(*mcpConfigFile,
                                                   claudeMCPConfiguration(*m_server), &error))
                return error;
        }
        launch.arguments = claudeCodeArguments(systemPromptFile, m_model, mcpConfigFile);
        // Works on the base environment the runner has set, so it must narrow that one and not
        // start from a new one.
        launch.environment = claudeCodeEnvironment(launch.environment);
        // Sent through standard input, the conversation stays out of the argument list and its
        // length limits.
        launch.standardInput = m_prompt.toUtf8();
        return std::nullopt;
    }

    void started(const AgentProcess &process) override
    {
        qCDebug(lcClaude) << "Claude Code started as process" << process.processId();
    }

protected:
    // Turns one output line into a step for the read loop in converse. A line that is not a JSON
    // object gives an empty step, so stray output does not end the turn.
    AgentLineStep read(const QByteArray &line) override
    {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            return {};
        const QJsonObject object = document.object();
        AgentLineStep step;
        // This comes before the translation because whole-message lines translate to nothing: the
        // early return below then still carries the missing text.
        if (const QString missing = m_unstreamed.take(object); !missing.isEmpty())
            step.events.append(ChatStreamEvent::text(missing));
        const std::optional<AgentLineOutcome> outcome = parseClaudeStreamObject(object);
        if (!outcome)
            return step;
        if (const auto *failed = std::get_if<AgentLineOutcome::Failed>(&outcome->value))
            step.failure = std::make_exception_ptr(ClaudeCodeAgentError::failed(failed->message));
        else if (const auto *events = std::get_if<AgentLineOutcome::Events>(&outcome->value))
            step.events.append(events->events);
        else
            step.finished = std::holds_alternative<AgentLineOutcome::Finished>(outcome->value);
        return step;
    }

    // Called after every exit, a clean one included; converse drops this error when the turn
    // finished, was cancelled or had failed already. Empty error output leads to the general
    // "returned an error" sentence.
    std::exception_ptr ended(const AgentProcess &process, const AgentExit &exit) override
    {
        qCDebug(lcClaude) << "Claude Code exited with status" << exit.exitCode
                          << (exit.crashed ? "(signal)" : "");
        return std::make_exception_ptr(ClaudeCodeAgentError::failed(process.standardErrorText()));
    }

private:
    QString m_prompt;
    QString m_systemPrompt;
    QString m_model;
    // Shared with the runner, which starts and stops it; here only its port and token are read.
    std::shared_ptr<VantorelMCPServer> m_server;
    // Lives as long as the part, so the record spans all lines of one turn and is never carried
    // into another.
    UnstreamedText m_unstreamed;
};

} // namespace

// Puts the history into one prompt, since the program is given a single text. Of three turns, the
// first two are listed with their role labels and the third follows as the new message. That last
// one is labelled "User" without a look at its role, so the history has to end with the user's
// message.
QString flattenConversation(const QList<ChatTurn> &turns)
{
    if (turns.isEmpty())
        return {};
    // A first message goes out as typed, without the framing sentences.
    if (turns.size() == 1)
        return turns.first().text;
    QString text = QStringLiteral("Here is our conversation so far:\n\n");
    for (qsizetype i = 0; i + 1 < turns.size(); ++i)
        text += agentRoleLabel(turns[i].role) + QStringLiteral(": ") + turns[i].text
            + QStringLiteral("\n\n");
    return text + QStringLiteral("Now respond to this new message:\n\nUser: ") + turns.last().text;
}

std::optional<AgentLineOutcome> parseClaudeStreamLine(QByteArrayView line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    // Text that fails to parse gives a null document, which is not an object either, so both cases
    // end here.
    if (!document.isObject())
        return std::nullopt;
    return parseClaudeStreamObject(document.object());
}

// Chooses by the line's "type". Lines of type "assistant" fall through to nothing because their
// text normally came as deltas already; UnstreamedText covers the case where it did not.
std::optional<AgentLineOutcome> parseClaudeStreamObject(const QJsonObject &object)
{
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;
    if (type == QJsonValue(QStringLiteral("stream_event"))) {
        const QJsonValue event = object.value(QLatin1String("event"));
        return event.isObject() ? streamEventOutcome(event.toObject()) : std::nullopt;
    }
    if (type == QJsonValue(QStringLiteral("user")))
        return toolResultsOutcome(object);
    if (type == QJsonValue(QStringLiteral("result")))
        return resultOutcome(object);
    return std::nullopt;
}

QStringList claudeCodeArguments(const QString &systemPromptFile, const QString &model,
                                const std::optional<QString> &mcpConfigFile)
{
    // "-p" without text reads the prompt from standard input.
    QStringList arguments {QStringLiteral("-p"),
                           QStringLiteral("--output-format"),
                           QStringLiteral("stream-json"),
                           QStringLiteral("--verbose"),
                           QStringLiteral("--include-partial-messages"),
                           QStringLiteral("--system-prompt-file"),
                           systemPromptFile};
    // An empty name or "default" leaves the choice of model to Claude Code itself.
    if (!model.isEmpty() && model != QLatin1String("default"))
        arguments << QStringLiteral("--model") << model;
    if (mcpConfigFile) {
        // The wildcard grants the server's tools without asking; ToolSearch among the
        // disallowed keeps them offered directly instead of deferred behind it.
        arguments << QStringLiteral("--mcp-config") << *mcpConfigFile
                  << QStringLiteral("--strict-mcp-config") << QStringLiteral("--allowedTools")
                  << kToolPrefix + QLatin1Char('*') << QStringLiteral("--permission-mode")
                  << QStringLiteral("default") << QStringLiteral("--disallowedTools")
                  << kDisallowedTools;
    }
    return arguments;
}

// The server must be started first, as the port is written into the address. The result holds the
// bearer token, so it belongs in a private file and not on the command line.
QByteArray claudeMCPConfiguration(const VantorelMCPServer &server)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/mcp").arg(server.port());
    // The placeholders stand without quotes because jsonString adds them. Both values are filled
    // in by one arg() call, so a "%2" in the first could not be replaced by the second.
    return QStringLiteral(R"({"mcpServers":{"vantorel":{"type":"http","url":%1,)"
                          R"("headers":{"Authorization":%2}}}})")
        .arg(jsonString(url), jsonString(QStringLiteral("Bearer ") + server.bearerToken()))
        .toUtf8();
}

QProcessEnvironment claudeCodeEnvironment(QProcessEnvironment environment)
{
    // With this key set, Claude Code would use it instead of the user's own sign-in. The
    // environment is a by-value copy, so the caller's stays as it was.
    environment.remove(QStringLiteral("ANTHROPIC_API_KEY"));
    return environment;
}

void streamClaudeCodeTurn(ChatEventStream::Continuation out, QString prompt, QString systemPrompt,
                          QString model, std::shared_ptr<VantorelMCPServer> server,
                          AgentTurnOptions options)
{
    // The model is copied here because the runner checks it before launch, while the part, which
    // takes the original below, puts it on the command line. An empty model passes that check.
    AgentTurnIdentity identity {ClaudeCodeAgentError::defaultAgent(),
                                QStringLiteral("claude"),
                                ClaudeCodeAgentError::defaultAgent(),
                                [] { return LocalAgentLocator::shared().claudeExecutablePath(); },
                                model,
                                QStringLiteral("vantorel-claude-")};
    // The server is copied, not moved: the part needs it for the configuration file and the runner
    // for starting and stopping it.
    auto part = std::make_unique<ClaudeCodeTurnPart>(std::move(prompt), std::move(systemPrompt),
                                                     std::move(model), server);
    streamAgentTurn(std::move(out), std::move(identity), std::move(part), std::move(server),
                    std::move(options));
}

} // namespace vantorel
