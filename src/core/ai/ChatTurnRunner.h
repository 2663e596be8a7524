#pragma once

#include "AIService.h"
#include "AgentTurnRoute.h"
#include "ChatEventStream.h"
#include "ChatStore.h"
#include "SQLRunBridge.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace vantorel {

// Runs a chat's assistant turns: builds each turn's prompt, tools and history, hands it to a
// coding agent or to the streaming service, and reads the answer into the store's transcript
// through the store's turn-writing calls. Owned by its store; main thread only.
class ChatTurnRunner
{
public:
    struct Limits
    {
        // A turn's answer, and its reasoning, in UTF-8 bytes: past it the turn is stopped.
        qsizetype maxAnswerBytes = 0;
        // Statements the model may run on its own in one turn.
        int runsPerTurn = 0;
        // Table names whose digests a turn's system prompt carries.
        qsizetype maxReferencedTables = 0;
    };

    // agents: where the coding agents' turns go; the default route when empty.
    ChatTurnRunner(ChatStore &store, Limits limits, AIServiceOptions ai, AgentTurnRoute agents);

    // The coding agents' route of every runner made without one of its own. Main thread.
    static void setDefaultAgentRoute(AgentTurnRoute route);

    const AIService &ai() const { return m_ai; }

    // Starts an assistant turn with config: appends its message and runs until the first wait.
    void start(const ChatStore::TurnConfig &config, const QStringList &referencedTables);
    // Names whose digests a turn's prompt carries: given and inspected together, sorted, at
    // most maxReferencedTables.
    QStringList referencedTableList(const QStringList &given) const;
    // Reads the stream into the turn's message until it ends, fails, the task is cancelled or
    // the message is gone, then runs the matching end steps.
    QCoro::Task<> consumeStream(ChatStore::TurnTarget target, ChatEventStream stream);

private:
    SQLRunBridgePtr makeBridge(const ChatStore::TurnConfig &config,
                               const ChatStore::TurnTarget &target) const;
    QCoro::Task<> run(ChatStore::TurnTarget target, QStringList referencedTables,
                      ChatStore::TurnConfig config, QList<ChatTurn> history, LLMToolSet tools,
                      SQLRunBridgePtr bridge);
    ChatEventStream startBackend(const ChatStore::TurnConfig &config, const QString &systemPrompt,
                                 QList<ChatTurn> history, LLMToolSet tools,
                                 SQLRunBridgePtr bridge) const;

    ChatStore &m_store;
    Limits m_limits;
    AIService m_ai;
    AgentTurnRoute m_agents;
};

} // namespace vantorel
