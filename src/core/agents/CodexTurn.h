#pragma once

#include "AgentLineOutcome.h"
#include "AgentTurn.h"
#include "core/ai/ChatEventStream.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace vantorel {

class VantorelMCPServer;

// What one line of `codex exec --json` means; nothing for a line to ignore. An "error" line
// is a notice: Codex writes one for each retry it then makes.
std::optional<AgentLineOutcome> parseCodexEventLine(QByteArrayView line);

// A tool item's name as the chat shows it: "tool" as given, else "name" without the MCP
// server's prefix, else "tool".
QString cleanCodexToolName(const QJsonObject &item);

// Codex's command line, which never holds the prompt (it goes to standard input: "-") nor
// the token (an environment variable). The sandbox is read-only, so the agent reaches the
// database through the server's tools alone; those run without asking, as exec cannot ask.
// An empty model or "default" leaves the choice to Codex.
QStringList codexArguments(const QString &model, const std::optional<QString> &serverAddress);

// The application's environment minus its OpenAI key, so Codex uses its own sign-in, and
// with the server's token under the name the arguments give.
QProcessEnvironment codexEnvironment(QProcessEnvironment environment,
                                     const std::optional<QString> &bearerToken);

// Runs one chat turn through the installed Codex and returns at once; the events arrive
// through out, which ends normally when Codex exits with success or the turn is cancelled,
// and with a ClaudeCodeAgentError naming Codex otherwise. Ending the stream from the reader's
// side stops the agent. The server, made for this turn and not started, is started here and
// stopped when the turn ends. Main thread.
void streamCodexTurn(ChatEventStream::Continuation out, std::shared_ptr<VantorelMCPServer> server,
                     QString model, QString prompt, AgentTurnOptions options = {});

} // namespace vantorel
