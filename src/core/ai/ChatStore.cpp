/*
 * Holds the transcript and the state around it, and is the one place where a turn's events become
 * message content. Sending appends a user message and hands the turn to the runner; the turn then
 * writes back through a TurnTarget, which names its answer by index, message id and cancellation
 * token. Writes check that target first, so a turn that outlived its message changes nothing.
 * Stopping cancels the token and clears the streaming state at once, without waiting for the turn
 * to end. Results and failures of cards can start follow-up turns, with a limit on the automatic
 * ones.
 */
#include "ChatStore.h"

#include "ChatBlockParser.h"
#include "ChatDemoPlayer.h"
#include "ChatHistory.h"
#include "ChatTurnRunner.h"
#include "ResultTextForModel.h"
#include "core/app/MemoryStats.h"
#include "core/platform/GraphemeText.h"

#include <algorithm>

namespace vantorel {

namespace {

const QString kDidNotComplete = QStringLiteral("Didn't complete");
const QString kWarningPrefix = QStringLiteral("⚠️ ");

// Inherits the call operators of the lambdas it is built from, so std::visit picks one by the
// event's type; an event type that no lambda takes fails to compile.
template<typename... Fs>
struct Overloaded : Fs...
{
    using Fs::operator()...;
};
template<typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The newest tool row of callID that is still open.
ToolActivity *openToolRow(ChatMessage &message, const QString &callID)
{
    // The pointer returned leads into message.segments, so it must not be kept once segments are
    // added or removed.
    for (auto it = message.segments.rbegin(); it != message.segments.rend(); ++it) {
        ToolActivity *activity = it->toolActivity();
        if (activity && !activity->done && activity->callID == callID)
            return activity;
    }
    return nullptr;
}

// Text joins the last segment only if that is prose. Pieces "a", a tool row, then "b" give three
// segments, so the row keeps its place between them, while rawText reads "ab".
void appendText(ChatMessage &message, const QString &text)
{
    message.rawText += text;
    ProseSegment *last
        = message.segments.isEmpty() ? nullptr : message.segments.last().proseSegment();
    if (last)
        last->appendText(text);
    else
        message.segments.append(ChatSegment::prose(ProseSegment::make(text)));
}

// Every proposal a message holds: its tool runs, its manual statement and its SQL blocks.
QList<SQLProposal *> proposalsOf(const ChatMessage &message)
{
    // These pointers are borrowed from the message's shared objects and must not outlive them;
    // newChat, for one, finishes with them before it empties the list.
    QList<SQLProposal *> proposals;
    for (const auto &run : message.toolRuns)
        proposals.append(run.get());
    if (message.manualSQL)
        proposals.append(message.manualSQL.get());
    for (const auto &segment : message.proseSegments()) {
        // Without blocks there are no cards to collect from the segment, so it is skipped.
        if (!segment->blocks())
            continue;
        for (const ChatBlock &block : *segment->blocks()) {
            if (SQLProposal *proposal = block.proposal())
                proposals.append(proposal);
        }
    }
    return proposals;
}

// A prose segment that shows one card of the proposal.
ChatSegment cardSegment(std::shared_ptr<SQLProposal> proposal)
{
    auto card = ProseSegment::make();
    card->setBlocks(QList {ChatBlock::sql(std::move(proposal))});
    return ChatSegment::prose(std::move(card));
}

ChatTurnRunner::Limits turnLimits(const ChatStore::Limits &limits)
{
    // The values go in by position, so their order must match that of the runner's limits.
    return {limits.maxAnswerBytes, limits.runsPerTurn, limits.maxReferencedTables};
}

// An outside agent's note becomes prose as it stands; a longer one is cut, never refused.
constexpr qsizetype kProposedNoteCharacters = 16 * 1024;

QString cappedNote(const QString &note)
{
    // A first cut in code units, so that one endless cluster of combining marks is cut too.
    QString head = note.left(4 * kProposedNoteCharacters);
    // The cut at 65,536 code units can fall between the two halves of a surrogate pair; the lone
    // first half is dropped so that the text stays valid.
    if (head.size() < note.size() && head.back().isHighSurrogate())
        head.chop(1);
    QString capped = cutToGraphemes(head, kProposedNoteCharacters);
    // Covers a note that the first cut shortened while the second took nothing more off: 70,000
    // units cut to 65,536 and left at that length get the ellipsis here.
    if (head.size() < note.size() && capped.size() == head.size())
        capped.append(QChar(0x2026));
    return capped;
}

ChatDemoPlayer::Pauses demoPauses(const ChatStore::Limits &limits)
{
    return {limits.demoFirstPause, limits.demoCardPause, limits.demoClosingPause,
            limits.demoWordPause};
}

} // namespace

ChatStore::ChatStore(QObject *parent) : ChatStore(Limits(), parent) { }

ChatStore::ChatStore(Limits limits, QObject *parent) : ChatStore(limits, Services(), parent) { }

// The runner and the demo player receive a reference to a store that is still being built, so
// their constructors must not rely on its later state. Each service is a separate member, which
// lets them be moved out one by one.
ChatStore::ChatStore(Limits limits, Services services, QObject *parent)
    : QObject(parent),
      m_limits(limits),
      m_relievePressure(std::move(services.relievePressure)),
      m_turns(std::make_unique<ChatTurnRunner>(*this, turnLimits(limits), std::move(services.ai),
                                               std::move(services.agents))),
      m_demo(
          std::make_unique<ChatDemoPlayer>(*this, demoPauses(limits), std::move(services.pickDemo)))
{
    // A default takes the place of a missing function, so newChat can call it without a check.
    if (!m_relievePressure)
        m_relievePressure = &MemoryStats::schedulePressureRelief;
}

void ChatStore::setAgentRoute(AgentTurnRoute route)
{
    // Set on the runner class rather than on m_turns, so the route is not tied to this one store.
    ChatTurnRunner::setDefaultAgentRoute(std::move(route));
}

ChatStore::~ChatStore()
{
    // The running turn ends with the store; it finds the store gone and writes nothing.
    if (m_streamTask)
        m_streamTask->cancel();
}

void ChatStore::setMessages(QList<ChatMessage> messages)
{
    // Unlike the setters below it compares nothing and always signals. It reports the list as a
    // whole; a change to a single message goes through replaceMessage or foldEvent, which also
    // name the index.
    m_messages = std::move(messages);
    Q_EMIT messagesChanged();
}

void ChatStore::setIsStreaming(bool streaming)
{
    if (streaming == m_isStreaming)
        return;
    m_isStreaming = streaming;
    Q_EMIT isStreamingChanged();
}

void ChatStore::setErrorText(const std::optional<QString> &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void ChatStore::setChatGeneration(int generation)
{
    if (generation == m_chatGeneration)
        return;
    m_chatGeneration = generation;
    Q_EMIT chatGenerationChanged();
}

void ChatStore::setLatestResultIDs(const QList<QUuid> &ids)
{
    if (ids == m_latestResultIDs)
        return;
    m_latestResultIDs = ids;
    Q_EMIT latestResultIDsChanged();
}

void ChatStore::setManuallyOpenedIDs(const QList<QUuid> &ids)
{
    if (ids == m_manuallyOpenedIDs)
        return;
    m_manuallyOpenedIDs = ids;
    Q_EMIT manuallyOpenedIDsChanged();
}

void ChatStore::setResultTick(int tick)
{
    if (tick == m_resultTick)
        return;
    m_resultTick = tick;
    Q_EMIT resultTickChanged();
}

void ChatStore::setStreamTask(const std::optional<CancellationToken> &task)
{
    if (task == m_streamTask)
        return;
    m_streamTask = task;
    Q_EMIT streamTaskChanged();
}

void ChatStore::stop()
{
    // Cancelled before the token is forgotten, since afterwards nothing here could reach it. Once
    // streamTask is empty, the old turn no longer counts as current and endStreaming ignores it,
    // so the flag has to be cleared here.
    if (m_streamTask)
        m_streamTask->cancel();
    setStreamTask(std::nullopt);
    setIsStreaming(false);
}

const AIService &ChatStore::ai() const
{
    return m_turns->ai();
}

void ChatStore::setLastConfig(std::optional<TurnConfig> config)
{
    m_lastConfig = std::move(config);
    Q_EMIT lastConfigChanged();
}

bool ChatStore::send(const QString &typed, TurnConfig config)
{
    const QString text = typed.trimmed();
    // Refused before anything is changed, so a false return leaves the transcript, the error and
    // the last config as they were.
    if (text.isEmpty() || m_isStreaming)
        return false;
    setErrorText(std::nullopt);
    setLastConfig(std::move(config));
    // A message typed by the user gives automatic follow-ups their full allowance again.
    m_automaticFollowUps = 0;
    setMessages(m_messages + QList {ChatMessage::make(ChatRole::user, text)});
    startTurn();
    return true;
}

// Adds the statement as a card and starts no turn. It is allowed while an answer streams, because
// the message goes to the end of the list and the running turn's index still fits. The message's
// own text stays empty; buildHistory makes its text from the statement.
bool ChatStore::submitSQL(const QString &typed, TurnConfig config)
{
    const QString statement = typed.trimmed();
    if (statement.isEmpty())
        return false;
    setErrorText(std::nullopt);
    setLastConfig(std::move(config));
    ChatMessage message = ChatMessage::make(ChatRole::user);
    message.manualSQL = SQLProposal::make(statement);
    setMessages(m_messages + QList {std::move(message)});
    return true;
}

void ChatStore::startTurn(const QStringList &referencedTables)
{
    // Without a config there is nothing to run a turn with, and the call ends with no message
    // added.
    if (!m_lastConfig)
        return;
    // A copy: the turn outlives a later change of lastConfig.
    const TurnConfig config = *m_lastConfig;
    m_turns->start(config, referencedTables);
}

bool ChatStore::sendDemo(const QString &typed, DatabaseEngine engine)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || m_isStreaming)
        return false;
    setErrorText(std::nullopt);
    setMessages(m_messages + QList {ChatMessage::make(ChatRole::user, text)});
    const DemoScript &script = m_demo->pickScript(engine);
    // This one token goes both into the target and into streamTask; their equality is what later
    // lets endStreaming recognise the turn as the current one.
    const CancellationToken task;
    ChatMessage reply = ChatMessage::make(ChatRole::assistant);
    reply.isDemo = true;
    // The size before the append is the index the reply is about to get: with 3 messages in the
    // list it becomes number 3. The id must be read before the reply is moved away below.
    TurnTarget target {int(m_messages.size()), reply.id, task};
    setMessages(m_messages + QList {std::move(reply)});
    setIsStreaming(true);
    setStreamTask(task);
    // Runs until its first pause here; the token in streamTask is what stops it.
    m_demo->play(std::move(target), script);
    return true;
}

QCoro::Task<> ChatStore::typeOut(QString text, std::shared_ptr<ProseSegment> segment,
                                 CancellationToken task)
{
    return m_demo->typeOut(std::move(text), std::move(segment), std::move(task));
}

QList<ChatTurn> ChatStore::buildHistory(int assistantIndex) const
{
    // The index itself is excluded: with a question at 0 and its still empty answer at 1, passing
    // 1 hands over just the question.
    return compactedChatHistory(m_messages, assistantIndex);
}

QStringList ChatStore::referencedTableList(const QStringList &given) const
{
    return m_turns->referencedTableList(given);
}

void ChatStore::recordResultDigest(const QUuid &proposalID, const QString &sql,
                                   const QueryResult &result)
{
    // Without leave to read results no digest is stored, so later histories carry the statement
    // but not its result.
    if (!m_lastConfig || !m_lastConfig->readResults)
        return;
    // Searched from the newest message back, matching manual statements only; a card in an answer
    // never gets a digest here.
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i) {
        const ChatMessage &message = m_messages.at(i);
        if (!message.manualSQL || message.manualSQL->id() != proposalID)
            continue;
        ChatMessage changed = message;
        changed.resultDigest = resultTextForModel(sql, result);
        replaceMessage(int(i), std::move(changed));
        return;
    }
}

bool ChatStore::continueAfterResult(const QUuid &proposalID, const QString &sql,
                                    const QueryResult &result, RunCause cause)
{
    // Checked before startFollowUp, so a refused call uses up none of the automatic allowance. The
    // proposal must still be in the transcript: a query that ends after newChat must not start a
    // turn in the new chat.
    if (!m_lastConfig || !m_lastConfig->readResults || m_isStreaming || !holdsProposal(proposalID))
        return false;
    return startFollowUp(resultTextForModel(sql, result), cause, ChatMessage::FollowUp::result);
}

bool ChatStore::continueAfterFailure(const QUuid &proposalID, const QString &sql,
                                     const QString &error, RunCause cause)
{
    // Failures go back whether or not the model may read results.
    if (!m_lastConfig || m_isStreaming || !holdsProposal(proposalID))
        return false;
    return startFollowUp(failureFollowUpText(sql, error), cause, ChatMessage::FollowUp::failure);
}

QString ChatStore::failureFollowUpText(const QString &sql, const QString &error)
{
    return QStringLiteral("The previous query failed:\n") + sql + QStringLiteral("\n\nError: ")
        + error
        + QStringLiteral("\n\nDon't ask the user to rephrase. Briefly tell them it failed and "
                         "immediately propose a corrected query (use the schema tools if you're "
                         "unsure of an identifier).");
}

void ChatStore::newChat()
{
    stop();
    // Has to run while the messages are still in the list, because the cards to stop are found
    // through them. With no config the session is null, and just the local waits are cancelled.
    stopRunningCards(m_lastConfig ? m_lastConfig->session : nullptr);
    // Only runs that stand somewhere are reset: each reset makes the chat's views refresh, and a
    // long answer can hold thousands of cards never run (a reset each froze the window for
    // seconds).
    for (const ChatMessage &message : std::as_const(m_messages)) {
        for (SQLProposal *proposal : proposalsOf(message)) {
            if (!proposal->run().isIdle())
                proposal->setRun(RunState::idle());
        }
    }
    setMessages({});
    setErrorText(std::nullopt);
    setLatestResultIDs({});
    setManuallyOpenedIDs({});
    m_automaticFollowUps = 0;
    setChatGeneration(m_chatGeneration + 1);
    // At once, so that the next turn's prompt never carries this chat's tables.
    m_inspected->clear();
    m_relievePressure();
}

void ChatStore::clearDemoChat()
{
    // One demo message is enough to clear the whole chat, with any other messages in it.
    const bool hasDemo = std::any_of(m_messages.cbegin(), m_messages.cend(),
                                     [](const ChatMessage &message) { return message.isDemo; });
    if (hasDemo)
        newChat();
}

bool ChatStore::holdsProposal(const QUuid &proposalID) const
{
    for (const ChatMessage &message : m_messages) {
        for (const SQLProposal *proposal : proposalsOf(message)) {
            if (proposal->id() == proposalID)
                return true;
        }
    }
    return false;
}

void ChatStore::addProposedQuery(const std::optional<QString> &request,
                                 const std::optional<QString> &note, const QString &sql)
{
    const QString statement = sql.trimmed();
    // Tested first, so that a blank statement adds neither the request nor an answer.
    if (statement.isEmpty())
        return;
    const QString trimmedRequest = request.value_or(QString()).trimmed();
    if (!trimmedRequest.isEmpty())
        setMessages(m_messages + QList {ChatMessage::make(ChatRole::user, trimmedRequest)});

    ChatMessage answer
        = ChatMessage::make(ChatRole::assistant, cappedNote(note.value_or(QString())));
    // rawText keeps the note as capped, while the body shows it trimmed; a blank note adds no
    // prose, and the card stands alone.
    const QString trimmedNote = answer.rawText.trimmed();
    if (!trimmedNote.isEmpty())
        answer.segments.append(ChatSegment::prose(ProseSegment::make(trimmedNote)));
    const std::shared_ptr<SQLProposal> proposal = SQLProposal::make(statement);
    // Set before the message joins the list, so whoever reacts to messagesChanged already finds
    // the card marked.
    proposal->setRequiresUserRun(true);
    answer.segments.append(cardSegment(proposal));
    setMessages(m_messages + QList {std::move(answer)});
}

void ChatStore::noteLatestResult(const QUuid &proposalID)
{
    QList<QUuid> latest = m_latestResultIDs;
    // Removing the id first moves a repeated result to the end instead of listing it twice. With a
    // limit of 2, [A, B] becomes [B, A] when A runs again, and [B, C] when C runs.
    latest.removeAll(proposalID);
    latest.append(proposalID);
    // max turns a negative limit into 0; otherwise the loop would go on removing from an empty
    // list.
    while (latest.size() > std::max(0, m_limits.keepLatestTables))
        latest.removeFirst();
    setLatestResultIDs(latest);
    // A new result closes every table the user had reopened.
    setManuallyOpenedIDs({});
    setResultTick(m_resultTick + 1);
}

void ChatStore::openResult(const QUuid &proposalID)
{
    // A table already open by either list is left alone, so opening it again does not renew its
    // place: the first one opened is still the first to close at the cap.
    if (m_latestResultIDs.contains(proposalID) || m_manuallyOpenedIDs.contains(proposalID))
        return;
    QList<QUuid> opened = m_manuallyOpenedIDs;
    opened.append(proposalID);
    while (opened.size() > std::max(0, m_limits.manualOpenSoftCap))
        opened.removeFirst();
    setManuallyOpenedIDs(opened);
}

ChatStore::TurnTarget ChatStore::beginTurnMessage(const CancellationToken &task)
{
    ChatMessage answer = ChatMessage::make(ChatRole::assistant);
    // Taken before the append, when the list's size is the index the answer will get and its id
    // can still be read.
    const TurnTarget target {int(m_messages.size()), answer.id, task};
    setMessages(m_messages + QList {std::move(answer)});
    setIsStreaming(true);
    setStreamTask(task);
    return target;
}

bool ChatStore::holdsTurnMessage(const TurnTarget &target) const
{
    // The index alone is not enough. After a retry a new answer can stand at the same index, say
    // 1, but with another id, and the old turn must not write into it.
    return target.assistantIndex >= 0 && target.assistantIndex < m_messages.size()
        && m_messages.at(target.assistantIndex).id == target.messageID;
}

bool ChatStore::foldEvent(const TurnTarget &target, const ChatStreamEvent &event)
{
    if (!holdsTurnMessage(target))
        return false;
    // Changed in place: a long answer arrives in many pieces and must not be copied per piece.
    ChatMessage &message = m_messages[target.assistantIndex];
    // message refers into m_messages, so no handler may add or remove messages while the visit
    // runs.
    std::visit(Overloaded {
                   [&](const ChatStreamEvent::Text &text) { appendText(message, text.text); },
                   [&](const ChatStreamEvent::Reasoning &reasoning) {
                       message.reasoning += reasoning.text;
                   },
                   [&](const ChatStreamEvent::ToolStarted &started) {
                       ToolActivity activity;
                       activity.callID = started.id;
                       activity.name = started.name;
                       message.segments.append(ChatSegment::tool(std::move(activity)));
                   },
                   [&](const ChatStreamEvent::ToolFinished &finished) {
                       // A finish whose call id matches no open row is ignored, so a repeated one
                       // changes nothing.
                       if (ToolActivity *activity = openToolRow(message, finished.id))
                           activity->done = true;
                   },
                   [&](const ChatStreamEvent::ToolFailed &failed) {
                       if (ToolActivity *activity = openToolRow(message, failed.id)) {
                           activity->done = true;
                           activity->failure = failed.message;
                       }
                   },
               },
               event.value);
    // The edit above bypassed replaceMessage, so the signals have to be sent by hand.
    notifyMessageChanged(target.assistantIndex);
    return true;
}

void ChatStore::finishTurn(const TurnTarget &target)
{
    // Blocks are parsed here, once the answer's text has ended, and not while pieces arrive. If
    // the message is gone this is skipped, but the streaming flag must still be cleared below.
    if (holdsTurnMessage(target)) {
        for (const auto &segment : m_messages.at(target.assistantIndex).proseSegments())
            segment->parseBlocks();
    }
    endStreaming(target);
    closeOpenToolRows(target);
}

void ChatStore::failTurn(const TurnTarget &target, const QString &description, bool needsSetup)
{
    // The answer was removed or replaced, so its error is not shown; the turn still has to give up
    // the streaming flag if it is the current one.
    if (!holdsTurnMessage(target)) {
        endStreaming(target);
        return;
    }
    setErrorText(description);
    ChatMessage message = m_messages.at(target.assistantIndex);
    // Text alone decides: an answer with just reasoning or tool rows counts as nothing arrived,
    // and its text becomes the warning line.
    if (message.rawText.isEmpty()) {
        message.rawText = kWarningPrefix + description;
        message.failure = description;
    } else {
        // What came stays; the line says the rest is missing and why.
        message.failure = description == kAnswerTooLong
            ? kAnswerCut
            : kAnswerIncomplete + description.left(1).toLower() + description.mid(1);
    }
    message.failureNeedsSetup = needsSetup;
    replaceMessage(target.assistantIndex, std::move(message));
    endStreaming(target);
    closeOpenToolRows(target);
}

bool ChatStore::canRetry() const
{
    // The failed answer must be the last message, because retry drops exactly that one; once the
    // user has written something after it, there is no retry.
    return !m_isStreaming && m_lastConfig && !m_messages.isEmpty()
        && m_messages.constLast().role == ChatRole::assistant
        && m_messages.constLast().failure.has_value();
}

bool ChatStore::retry()
{
    if (!canRetry())
        return false;
    setErrorText(std::nullopt);
    // Drops the failed answer, so that [question, failed answer] becomes [question] and the new
    // turn starts from it with the last config. The automatic follow-up count is not touched.
    setMessages(m_messages.first(m_messages.size() - 1));
    startTurn();
    return true;
}

QCoro::Task<> ChatStore::consumeStream(TurnTarget target, ChatEventStream stream)
{
    return m_turns->consumeStream(std::move(target), std::move(stream));
}

std::shared_ptr<ProseSegment> ChatStore::appendProse(const TurnTarget &target)
{
    if (!holdsTurnMessage(target))
        return nullptr;
    // The list and the caller share this object, so text added to it later shows in the transcript
    // although the message itself is a copied value.
    auto segment = ProseSegment::make();
    ChatMessage message = m_messages.at(target.assistantIndex);
    message.segments.append(ChatSegment::prose(segment));
    replaceMessage(target.assistantIndex, std::move(message));
    return segment;
}

void ChatStore::appendCard(const TurnTarget &target, std::shared_ptr<SQLProposal> proposal)
{
    // The message may have gone while the caller waited; the card is then dropped with no signal.
    if (!holdsTurnMessage(target))
        return;
    ChatMessage message = m_messages.at(target.assistantIndex);
    message.segments.append(cardSegment(std::move(proposal)));
    replaceMessage(target.assistantIndex, std::move(message));
}

void ChatStore::appendToolRun(const TurnTarget &target, std::shared_ptr<SQLProposal> proposal)
{
    // A stopped turn's tools may still be finishing a step; the answer it had is final.
    if (target.task.isCancelled() || !holdsTurnMessage(target))
        return;
    ChatMessage message = m_messages.at(target.assistantIndex);
    message.toolRuns.append(std::move(proposal));
    replaceMessage(target.assistantIndex, std::move(message));
}

bool ChatStore::startFollowUp(const QString &text, RunCause cause, ChatMessage::FollowUp kind)
{
    // Runs not marked automatic are neither limited nor counted. With a limit of 2, the third
    // automatic one in a row returns false and adds no message; send and newChat set the count
    // back to 0.
    if (cause == RunCause::automatic) {
        if (m_automaticFollowUps >= m_limits.automaticFollowUps)
            return false;
        ++m_automaticFollowUps;
    }
    ChatMessage message = ChatMessage::make(ChatRole::user, text);
    message.followUp = kind;
    setMessages(m_messages + QList {std::move(message)});
    startTurn();
    return true;
}

void ChatStore::stopRunningCards(const DatabaseSessionPtr &session)
{
    for (const ChatMessage &message : std::as_const(m_messages)) {
        for (SQLProposal *proposal : proposalsOf(message)) {
            // Cancelling the token and cancelling on the server are separate steps; the second
            // also needs a session, a run still in progress and a known process id.
            if (proposal->runTask())
                proposal->runTask()->cancel();
            // The token only stops the wait here; the server goes on until told. A finished
            // statement's process may be running someone else's by now.
            if (session && proposal->run().isRunning() && proposal->backendPID())
                session->cancel(*proposal->backendPID());
        }
    }
}

bool ChatStore::isCurrentTask(const CancellationToken &task) const
{
    // Compares tokens rather than asking whether one was cancelled, so a turn that was replaced is
    // told apart too. After stop there is no token, and no turn is current.
    return m_streamTask && *m_streamTask == task;
}

void ChatStore::endStreaming(const TurnTarget &target)
{
    // A turn that was stopped or replaced leaves the flag to the turn that runs now.
    if (isCurrentTask(target.task))
        setIsStreaming(false);
}

void ChatStore::replaceMessage(int index, ChatMessage message)
{
    // The index is not checked here; callers must have confirmed it, as holdsTurnMessage does,
    // with no change to the list in between.
    m_messages[index] = std::move(message);
    notifyMessageChanged(index);
}

void ChatStore::notifyMessageChanged(int index)
{
    // The list's signal comes first, then the one naming the message, so a listener to both is
    // called twice for one change.
    Q_EMIT messagesChanged();
    Q_EMIT messageChanged(index);
}

void ChatStore::closeOpenToolRows(const TurnTarget &target)
{
    if (!holdsTurnMessage(target))
        return;
    ChatMessage message = m_messages.at(target.assistantIndex);
    bool changed = false;
    for (ChatSegment &segment : message.segments) {
        ToolActivity *activity = segment.toolActivity();
        // Rows already done are left as they are, including those that ended with a failure.
        if (!activity || activity->done)
            continue;
        activity->done = true;
        // A row still open when the turn ends never got its closing event, so it is marked as not
        // completed; a failure text already there is kept.
        if (!activity->failure)
            activity->failure = kDidNotComplete;
        changed = true;
    }
    // With no open rows the copy is thrown away and no signal is sent.
    if (changed)
        replaceMessage(target.assistantIndex, std::move(message));
}

} // namespace vantorel
