#pragma once

#include "ACPAgentDef.h"
#include "AgentTurn.h"
#include "core/ai/ChatEventStream.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class VantorelMCPServer;

// The events of one "session/update" notification, from its params: none or one.
QList<ChatStreamEvent> mapACPSessionUpdate(const QJsonObject &params);

// The option that answers a "session/request_permission" request, or nothing to answer
// "cancelled". The kind and title of the tool call are the request's own, else updateKind
// and updateTitle (what the agent's updates said of the same call). Calls that only look
// (read, search, think, and "other" calls of the turn's own MCP tools, titled
// "mcp__vantorel__...") get the first "allow_once" option, else the first whose kind holds
// "allow", else the first; any other call, or one of no known kind, gets the first
// "reject_once", else any reject option, else nothing.
std::optional<QString> chooseACPPermissionOption(const QJsonObject &params,
                                                 const QString &updateKind = {},
                                                 const QString &updateTitle = {});

// The params of "session/new": the turn's folder and, with a server, the server as the
// agent's one MCP server, its token in a header.
QJsonObject acpSessionParameters(const QString &folder, const VantorelMCPServer *server);

// This side of one agent session: translates what the agent sends and answers its requests
// through the writer, one JSON object a call.
class ACPConversation
{
public:
    using Writer = std::function<void(const QJsonObject &)>;

    explicit ACPConversation(Writer writer);

    // Handles one object read from the agent; the events it carries are appended to events.
    // True only for the response to this side's request awaitedID.
    bool handleACPMessage(const QJsonObject &message, int awaitedID, QList<ChatStreamEvent> &events);
    // Sends a request of this side.
    void request(int id, const QString &method, const QJsonObject &params) const;

private:
    void note(const QJsonObject &params);
    void answerPermission(const QJsonObject &message, const QJsonObject &params) const;

    Writer m_writer;
    // The kind and title each tool call was last given in an update, by its id.
    QHash<QString, QString> m_toolKinds;
    QHash<QString, QString> m_toolTitles;
};

// Runs one chat turn through an Agent Client Protocol agent and returns at once; the events
// arrive through out, which ends normally after the agent answered the prompt (or the turn is
// cancelled), and with a ClaudeCodeAgentError naming the agent otherwise: an error answer to
// the session or the prompt, or output that ended before the prompt's answer. Ending the
// stream stops the agent's whole group. The server, made for this turn and not started, is
// started here and stopped when the turn ends. options.executable, when set, stands for the
// lookup of the definition's command. Main thread.
void streamACPTurn(ChatEventStream::Continuation out, ACPAgentDef def,
                   std::shared_ptr<VantorelMCPServer> server, QString prompt,
                   AgentTurnOptions options = {});

} // namespace vantorel
