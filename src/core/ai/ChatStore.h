#pragma once

#include "AIService.h"
#include "AgentTurnRoute.h"
#include "ChatEventStream.h"
#include "ChatMessage.h"
#include "ChatStreamEvent.h"
#include "InspectedTables.h"
#include "SQLRunBridge.h"
#include "core/editor/SavedQuerySummary.h"
#include "core/platform/CancellationToken.h"
#include "core/schema/SchemaIndexStore.h"
#include "core/sessions/DatabaseSession.h"
#include "core/sessions/SessionReconnect.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class ChatDemoPlayer;
class ChatTurnRunner;

// One workspace's assistant conversation: the transcript, the running turn, the failure text
// and which result tables stay open. A turn appends an empty assistant message and folds its
// backend's events into it as they arrive; when the stream ends the prose is parsed into
// blocks. The store keeps the transcript and tells of its changes; its ChatTurnRunner runs the
// assistant's turns and its ChatDemoPlayer plays the demonstration's replies, both writing
// through the turn-writing calls below. Main thread only.
// messages notifies on every assignment (and messageChanged names the message a turn changed);
// every other setter notifies only when the value changes.
class ChatStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isStreaming READ isStreaming WRITE setIsStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(
        int chatGeneration READ chatGeneration WRITE setChatGeneration NOTIFY chatGenerationChanged)
    Q_PROPERTY(int resultTick READ resultTick WRITE setResultTick NOTIFY resultTickChanged)
public:
    struct Limits
    {
        // Latest results that keep their table on screen.
        int keepLatestTables = 4;
        // Results reopened by hand that keep their table.
        int manualOpenSoftCap = 8;
        // A turn's answer, and its reasoning, in UTF-8 bytes: past it the turn is stopped, so
        // no backend can grow the transcript without bound.
        qsizetype maxAnswerBytes = 4 * 1024 * 1024;
        // Statements the model may run on its own in one turn.
        int runsPerTurn = 5;
        // Table names whose digests a turn's system prompt carries.
        qsizetype maxReferencedTables = 12;
        // Follow-up turns that outcomes of runs nobody clicked may start since the user's last
        // message: an answer whose statement runs by itself and fails would otherwise ask for
        // fixes without end.
        int automaticFollowUps = 3;
        // The demo reply's pauses: before the intro, before the card, before the closing, and
        // after each typed word.
        std::chrono::milliseconds demoFirstPause {750};
        std::chrono::milliseconds demoCardPause {350};
        std::chrono::milliseconds demoClosingPause {400};
        std::chrono::milliseconds demoWordPause {30};
    };

    // What the store reaches outside itself; tests replace them.
    struct Services
    {
        AIServiceOptions ai;
        // Asks for freed memory to go back to the system; MemoryStats's when empty.
        std::function<void()> relievePressure;
        // Where the coding agents' turns go; the route set with setAgentRoute when empty.
        AgentTurnRoute agents;
        // Which of count demo scripts a demo reply plays, from 0; uniformly random when empty.
        std::function<qsizetype(qsizetype count)> pickDemo;
    };

    // The coding agents' route of every store made without one of its own; set once at
    // start-up by the layer that holds the agents. Main thread.
    static void setAgentRoute(AgentTurnRoute route);

    // The settings of the chat's turns, built by the chat views before each send and reused by
    // follow-up turns.
    struct TurnConfig
    {
        // Held weakly: a workspace closed mid-turn leaves the turn a schema that is gone.
        QPointer<SchemaIndexStore> schemaStore;
        // Without one the model cannot run SQL and the prompt speaks PostgreSQL.
        DatabaseSessionPtr session;
        // Connects the session again before the model's statements run, when it is not.
        SessionReconnect reconnect;
        bool readOnly = false;
        bool executionAuto = false;
        bool readResults = false;
        QString providerID;
        QString modelID;
        // The assistant settings' defaults.
        int maxTokens = 512;
        double temperature = 1.0;
        QList<SavedQuerySummary> savedQueries;
    };

    static inline const QString kAnswerTooLong
        = QStringLiteral("The answer was too long and was stopped.");
    // The line under an answer the size cap ended, and under one a failure cut short.
    static inline const QString kAnswerCut
        = QStringLiteral("The answer was too long: the rest of it was cut.");
    static inline const QString kAnswerIncomplete = QStringLiteral("This answer is incomplete: ");

    // The message a turn writes into: addressed by position, and written only while that
    // position still holds the message the turn appended, so that a stopped or superseded
    // turn never writes into another turn's message.
    struct TurnTarget
    {
        int assistantIndex = -1;
        QUuid messageID;
        CancellationToken task;
    };

    explicit ChatStore(QObject *parent = nullptr);
    explicit ChatStore(Limits limits, QObject *parent = nullptr);
    ChatStore(Limits limits, Services services, QObject *parent = nullptr);
    ~ChatStore() override;

    const QList<ChatMessage> &messages() const { return m_messages; }
    void setMessages(QList<ChatMessage> messages);

    bool isStreaming() const { return m_isStreaming; }
    void setIsStreaming(bool streaming);

    const std::optional<QString> &errorText() const { return m_errorText; }
    void setErrorText(const std::optional<QString> &text);

    int chatGeneration() const { return m_chatGeneration; }
    void setChatGeneration(int generation);

    int keepLatestTables() const { return m_limits.keepLatestTables; }
    int manualOpenSoftCap() const { return m_limits.manualOpenSoftCap; }

    const QList<QUuid> &latestResultIDs() const { return m_latestResultIDs; }
    void setLatestResultIDs(const QList<QUuid> &ids);

    const QList<QUuid> &manuallyOpenedIDs() const { return m_manuallyOpenedIDs; }
    void setManuallyOpenedIDs(const QList<QUuid> &ids);

    int resultTick() const { return m_resultTick; }
    void setResultTick(int tick);

    // The task of the running turn or demo reply; kept after it ends until the next replaces it.
    const std::optional<CancellationToken> &streamTask() const { return m_streamTask; }
    void setStreamTask(const std::optional<CancellationToken> &task);

    // Cancels the running turn or demo reply.
    void stop();
    // Stops every card's running statement, on session's server too where it reported its
    // backend id.
    void stopRunningCards(const DatabaseSessionPtr &session);

    const AIService &ai() const;
    // The tables the model described in this chat.
    const InspectedTablesPtr &inspected() const { return m_inspected; }

    const std::optional<TurnConfig> &lastConfig() const { return m_lastConfig; }
    // Every assignment notifies.
    void setLastConfig(std::optional<TurnConfig> config);

    // A message typed in a composer, once a provider is set up: sends the trimmed text with
    // config as a new turn. Blank text, or a turn still streaming, changes nothing (false).
    bool send(const QString &typed, TurnConfig config);
    // SQL typed in a composer's SQL mode: a user message carrying the trimmed statement as a
    // card that runs at once. Allowed while a turn streams; starts no turn. Blank SQL changes
    // nothing (false).
    bool submitSQL(const QString &typed, TurnConfig config);
    // Starts an assistant turn from lastConfig; nothing without one. The callers check
    // isStreaming. referencedTables: tables the user named, whose digests the prompt carries.
    void startTurn(const QStringList &referencedTables = {});
    // The conversation before the message at assistantIndex as the backend gets it: only the
    // newest digests whole, a statement run from the chat as a short text (ChatHistory.h).
    QList<ChatTurn> buildHistory(int assistantIndex) const;
    // Names whose digests a turn's prompt carries: given and inspected together, sorted, at
    // most maxReferencedTables.
    QStringList referencedTableList(const QStringList &given) const;

    // A statement the user typed ran: its result is kept on its message for the next history.
    void recordResultDigest(const QUuid &proposalID, const QString &sql, const QueryResult &result);
    // Whether the run whose outcome goes back was started by a click or by the card itself.
    enum class RunCause { clicked, automatic };
    // An answer's card ran: its result, or its failure, goes back to the model in a follow-up
    // turn. Nothing when the proposal has left the transcript, nor for an automatic run once
    // automaticFollowUps follow-ups went since the user's last message. True when a turn started.
    bool continueAfterResult(const QUuid &proposalID, const QString &sql,
                             const QueryResult &result, RunCause cause = RunCause::clicked);
    bool continueAfterFailure(const QUuid &proposalID, const QString &sql, const QString &error,
                              RunCause cause = RunCause::clicked);
    // The text a failed card's follow-up turn sends.
    static QString failureFollowUpText(const QString &sql, const QString &error);
    // A message typed before any provider is set up: adds it and plays back a canned reply
    // picked at random, its example written for the engine of the connection the chat is on.
    // Blank text, or a reply or turn still streaming, changes nothing (false).
    bool sendDemo(const QString &typed, DatabaseEngine engine = DatabaseEngine::postgres);
    // The demo player's typing: text into segment word by word, a pause after each, until the
    // task is cancelled; runs of spaces are typed as they are.
    QCoro::Task<> typeOut(QString text, std::shared_ptr<ProseSegment> segment,
                          CancellationToken task);

    // The last answer failed: it is taken away and its turn runs again from lastConfig.
    // False (nothing changes) while a turn streams, without lastConfig, or when the last
    // message is not a failed answer.
    bool retry();
    // Whether retry would run now.
    bool canRetry() const;

    // Starts over: stops the turn and every card still running, and forgets the conversation.
    void newChat();
    // Ends the demonstration once a provider is set up.
    void clearDemoChat();
    // Whether any message of the transcript holds the proposal.
    bool holdsProposal(const QUuid &proposalID) const;

    // A query an outside agent proposed: an optional user message for the request, then an
    // assistant message with the note and a card of the statement, which waits for the user's
    // Run. Blank SQL adds nothing.
    void addProposedQuery(const std::optional<QString> &request, const std::optional<QString> &note,
                          const QString &sql);

    // A card's statement succeeded: its table stays open, tables reopened by hand close.
    void noteLatestResult(const QUuid &proposalID);
    // The user asked to see a released result table again.
    void openResult(const QUuid &proposalID);

    // Writing a turn's message: the turn runner and the demo player go through these.

    // Starts a turn's message: appends an empty assistant message and marks task as the
    // running one.
    TurnTarget beginTurnMessage(const CancellationToken &task);
    // Whether the target's position still holds the message its turn appended.
    bool holdsTurnMessage(const TurnTarget &target) const;
    // Folds one event into the turn's message. False when the message is gone, and then
    // nothing was written.
    bool foldEvent(const TurnTarget &target, const ChatStreamEvent &event);
    // The stream ended normally, or the turn was stopped: parse the prose, close open tool rows.
    void finishTurn(const TurnTarget &target);
    // The stream ended with an error whose text the user sees; needsSetup when the set-up is
    // what must change (a key, an address).
    void failTurn(const TurnTarget &target, const QString &description, bool needsSetup = false);
    // The turn ended without a last step of its own: streaming stops if it is still the
    // running turn.
    void endStreaming(const TurnTarget &target);
    // A statement the model ran in the turn. Nothing once the turn is stopped or its message gone.
    void appendToolRun(const TurnTarget &target, std::shared_ptr<SQLProposal> proposal);
    // Appends a prose segment to the target's message; null when the message is gone.
    std::shared_ptr<ProseSegment> appendProse(const TurnTarget &target);
    // Appends a card of the proposal to the target's message, when it is still there.
    void appendCard(const TurnTarget &target, std::shared_ptr<SQLProposal> proposal);
    // The turn runner's reading: the stream into the turn's message until it ends, fails, the
    // task is cancelled or the message is gone, then the matching end steps.
    QCoro::Task<> consumeStream(TurnTarget target, ChatEventStream stream);

Q_SIGNALS:
    void messagesChanged();
    // A turn changed the message at index.
    void messageChanged(int index);
    void isStreamingChanged();
    void errorTextChanged();
    void chatGenerationChanged();
    void latestResultIDsChanged();
    void manuallyOpenedIDsChanged();
    void resultTickChanged();
    void streamTaskChanged();
    void lastConfigChanged();

private:
    bool isCurrentTask(const CancellationToken &task) const;
    void replaceMessage(int index, ChatMessage message);
    void notifyMessageChanged(int index);
    void closeOpenToolRows(const TurnTarget &target);
    bool startFollowUp(const QString &text, RunCause cause, ChatMessage::FollowUp kind);

    Limits m_limits;
    QList<ChatMessage> m_messages;
    bool m_isStreaming = false;
    std::optional<QString> m_errorText;
    int m_chatGeneration = 0;
    QList<QUuid> m_latestResultIDs;
    QList<QUuid> m_manuallyOpenedIDs;
    int m_resultTick = 0;
    InspectedTablesPtr m_inspected = std::make_shared<InspectedTables>();
    std::optional<CancellationToken> m_streamTask;
    std::function<void()> m_relievePressure;
    std::optional<TurnConfig> m_lastConfig;
    // Follow-ups of automatic runs since the user's last message.
    int m_automaticFollowUps = 0;
    std::unique_ptr<ChatTurnRunner> m_turns;
    std::unique_ptr<ChatDemoPlayer> m_demo;
};

} // namespace vantorel
