#pragma once

#include "AgentLineOutcome.h"
#include "AgentProcess.h"
#include "core/ai/ChatEventStream.h"
#include "core/ai/ChatRole.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class VantorelMCPServer;

// What a local agent's turn (Claude Code, Codex or an ACP agent) may be given instead of the
// application's own.
struct ClaudeCodeTurnOptions
{
    // Where the program is; the process's own lookup, made once, when empty.
    std::function<std::optional<QString>()> executable;
    // What the agent's environment is made from; the application's own when absent.
    std::optional<QProcessEnvironment> environment;
    // Where the turn's folder is made; the application's private temporary folder when empty.
    QString temporaryRoot;
    AgentProcessLimits processLimits;
};

// The history as Claude Code's one prompt: a single turn as it is, else the earlier turns
// labelled by role and the new message, always labelled "User", last.
QString flattenConversation(const QList<ChatTurn> &turns);

// What one line of Claude Code's stream-json output means; nothing for a line to ignore.
std::optional<AgentLineOutcome> parseClaudeStreamLine(QByteArrayView line);
// The same for a line already read as a JSON object.
std::optional<AgentLineOutcome> parseClaudeStreamObject(const QJsonObject &line);

// A model name that can go on the command line as one argument and never reads as an option.
bool isUsableModelName(const QString &model);

// Claude Code's command line. Prompt, system prompt and MCP configuration travel in files
// and standard input, never here, where every local user could read them. Without an MCP
// configuration the MCP arguments are left out; an empty model or "default" leaves the
// choice to Claude Code.
QStringList claudeCodeArguments(const QString &systemPromptFile, const QString &model,
                                const std::optional<QString> &mcpConfigFile);

// The one-line JSON naming the started server as Claude Code's only MCP server, with its token.
QByteArray claudeMCPConfiguration(const VantorelMCPServer &server);

// The application's environment minus its Anthropic key, so Claude Code uses its own sign-in.
QProcessEnvironment claudeCodeEnvironment(QProcessEnvironment environment);

// The common end of an agent turn: the endpoint stops listening and closes its connections,
// and the turn's folder goes with its contents.
void cleanUpAgentTurn(VantorelMCPServer *server, const QString &folder);

// Runs one chat turn through the installed Claude Code and returns at once; the events arrive
// through out, which ends normally when the agent exits with success or the turn is
// cancelled, and with a ClaudeCodeAgentError otherwise. Ending the stream from the reader's
// side stops the agent. The server, made for this turn and not started, is started here and
// stopped when the turn ends. Main thread.
void streamClaudeCodeTurn(ChatEventStream::Continuation out, QString prompt, QString systemPrompt,
                          QString model, std::shared_ptr<VantorelMCPServer> server,
                          ClaudeCodeTurnOptions options = {});

} // namespace vantorel
