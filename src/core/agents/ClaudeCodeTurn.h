#pragma once

#include "AgentLineOutcome.h"
#include "AgentTurn.h"
#include "core/ai/ChatEventStream.h"
#include "core/ai/ChatRole.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace vantorel {

class VantorelMCPServer;

// The history as Claude Code's one prompt: a single turn as it is, else the earlier turns
// labelled by role and the new message, always labelled "User", last.
QString flattenConversation(const QList<ChatTurn> &turns);

// What one line of Claude Code's stream-json output means; nothing for a line to ignore.
std::optional<AgentLineOutcome> parseClaudeStreamLine(QByteArrayView line);
// The same for a line already read as a JSON object.
std::optional<AgentLineOutcome> parseClaudeStreamObject(const QJsonObject &line);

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

// Runs one chat turn through the installed Claude Code and returns at once; the events arrive
// through out, which ends normally when the agent exits with success or the turn is
// cancelled, and with a ClaudeCodeAgentError otherwise. Ending the stream from the reader's
// side stops the agent. The server, made for this turn and not started, is started here and
// stopped when the turn ends. Main thread.
void streamClaudeCodeTurn(ChatEventStream::Continuation out, QString prompt, QString systemPrompt,
                          QString model, std::shared_ptr<VantorelMCPServer> server,
                          AgentTurnOptions options = {});

} // namespace vantorel
