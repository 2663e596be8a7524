#include "ChatStore.h"

#include "AssistantTools.h"
#include "ChatBlockParser.h"
#include "ResultTextForModel.h"
#include "SystemPrompt.h"
#include "core/app/MemoryStats.h"
#include "core/platform/UserFacingError.h"

#include <QCoroTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace vantorel {

namespace {

const QString kDidNotComplete = QStringLiteral("Didn't complete");
const QString kWarningPrefix = QStringLiteral("⚠️ ");
const QString kOmittedResult
    = QStringLiteral("[earlier result omitted to save context — re-run the query to inspect it]");
// Results whose digests go to the model whole; older ones are replaced by the note.
constexpr qsizetype kKeptDigests = 3;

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
    for (auto it = message.segments.rbegin(); it != message.segments.rend(); ++it) {
        ToolActivity *activity = it->toolActivity();
        if (activity && !activity->done && activity->callID == callID)
            return activity;
    }
    return nullptr;
}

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

// UTF-8 length of text without encoding it: a long answer is measured piece by piece.
qsizetype utf8Bytes(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // A surrogate pair is four bytes, two for each half.
        bytes += unit < 0x80 ? 1 : (unit < 0x800 || c.isSurrogate()) ? 2 : 3;
    }
    return bytes;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString manualRunText(const QString &sql)
{
    return QStringLiteral("I ran this SQL:\n```sql\n") + sql + QStringLiteral("\n```");
}

// Every proposal a message holds: its tool runs, its manual statement and its SQL blocks.
QList<SQLProposal *> proposalsOf(const ChatMessage &message)
{
    QList<SQLProposal *> proposals;
    for (const auto &run : message.toolRuns)
        proposals.append(run.get());
    if (message.manualSQL)
        proposals.append(message.manualSQL.get());
    for (const auto &segment : message.proseSegments()) {
        if (!segment->blocks())
            continue;
        for (const ChatBlock &block : *segment->blocks()) {
            if (SQLProposal *proposal = block.proposal())
                proposals.append(proposal);
        }
    }
    return proposals;
}

AgentTurnRoute &defaultAgentRoute()
{
    static AgentTurnRoute route;
    return route;
}

// Waits for delay, or less when task is cancelled meanwhile; never throws.
QCoro::Task<> pauseUnlessCancelled(std::chrono::milliseconds delay, CancellationToken task)
{
    if (task.isCancelled())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Cut short from whichever thread cancels; the timer's own thread restarts it at zero.
    const CancellationRegistration wake(
        task, [&timer] { QMetaObject::invokeMethod(&timer, [&timer] { timer.start(0); }); });
    timer.start(delay);
    co_await timer;
}

qsizetype randomPick(qsizetype count)
{
    return qsizetype(QRandomGenerator::global()->bounded(quint32(count)));
}

// The server-side stop of a statement; the driver is held until the request is out.
QCoro::Task<> cancelOnServer(DatabaseDriverPtr driver, qint32 backendPID)
{
    co_await driver->cancel(backendPID);
}

} // namespace

ChatStore::ChatStore(QObject *parent) : ChatStore(Limits(), parent) { }

ChatStore::ChatStore(Limits limits, QObject *parent) : ChatStore(limits, Services(), parent) { }

ChatStore::ChatStore(Limits limits, Services services, QObject *parent)
    : QObject(parent),
      m_limits(limits),
      m_ai(std::move(services.ai)),
      m_relievePressure(std::move(services.relievePressure)),
      m_agents(std::move(services.agents)),
      m_pickDemo(std::move(services.pickDemo))
{
    if (!m_relievePressure)
        m_relievePressure = &MemoryStats::schedulePressureRelief;
    if (!m_pickDemo)
        m_pickDemo = &randomPick;
}

void ChatStore::setAgentRoute(AgentTurnRoute route)
{
    defaultAgentRoute() = std::move(route);
}

ChatStore::~ChatStore()
{
    // The running turn ends with the store; it finds the store gone and writes nothing.
    if (m_streamTask)
        m_streamTask->cancel();
}

void ChatStore::setMessages(QList<ChatMessage> messages)
{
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
    if (m_streamTask)
        m_streamTask->cancel();
    setStreamTask(std::nullopt);
    setIsStreaming(false);
}

void ChatStore::setLastConfig(std::optional<TurnConfig> config)
{
    m_lastConfig = std::move(config);
    Q_EMIT lastConfigChanged();
}

bool ChatStore::send(const QString &typed, TurnConfig config)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || m_isStreaming)
        return false;
    setErrorText(std::nullopt);
    setLastConfig(std::move(config));
    setMessages(m_messages + QList {ChatMessage::make(ChatRole::user, text)});
    startTurn();
    return true;
}

void ChatStore::startTurn(const QStringList &referencedTables)
{
    if (!m_lastConfig)
        return;
    const TurnConfig config = *m_lastConfig;
    const CancellationToken task;
    const TurnTarget target = beginTurnMessage(task);
    const SQLRunBridgePtr bridge = makeBridge(config, target);
    LLMToolSet tools = makeAssistantTools(config.schemaStore.data(), m_inspected, bridge);
    QList<ChatTurn> history = buildHistory(target.assistantIndex);
    // Runs until its first wait here; the token in streamTask is what stops it.
    runTurn(target, referencedTables, config, std::move(history), std::move(tools), bridge);
}

bool ChatStore::sendDemo(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || m_isStreaming)
        return false;
    setErrorText(std::nullopt);
    setMessages(m_messages + QList {ChatMessage::make(ChatRole::user, text)});
    const QList<DemoScript> &scripts = DemoScript::all();
    const qsizetype pick = std::clamp<qsizetype>(m_pickDemo(scripts.size()), 0, scripts.size() - 1);
    const CancellationToken task;
    ChatMessage reply = ChatMessage::make(ChatRole::assistant);
    reply.isDemo = true;
    TurnTarget target {int(m_messages.size()), reply.id, task};
    setMessages(m_messages + QList {std::move(reply)});
    setIsStreaming(true);
    setStreamTask(task);
    // Runs until its first pause here; the token in streamTask is what stops it.
    runDemo(std::move(target), scripts.at(pick));
    return true;
}

QCoro::Task<> ChatStore::typeOut(QString text, std::shared_ptr<ProseSegment> segment,
                                 CancellationToken task)
{
    const QPointer<ChatStore> self(this);
    const QStringList pieces = text.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (task.isCancelled() || !self)
            co_return;
        segment->appendText(i == 0 ? pieces.at(i) : QLatin1Char(' ') + pieces.at(i));
        co_await pauseUnlessCancelled(m_limits.demoWordPause, task);
    }
}

QList<ChatTurn> ChatStore::buildHistory(int assistantIndex) const
{
    const qsizetype end = std::clamp<qsizetype>(assistantIndex, 0, m_messages.size());
    QList<qsizetype> withDigest;
    for (qsizetype i = 0; i < end; ++i) {
        if (m_messages.at(i).resultDigest)
            withDigest.append(i);
    }
    const QList<qsizetype> kept
        = withDigest.mid(std::max<qsizetype>(0, withDigest.size() - kKeptDigests));

    QList<ChatTurn> history;
    for (qsizetype i = 0; i < end; ++i) {
        const ChatMessage &message = m_messages.at(i);
        QString text = message.rawText;
        if (isBlank(message.rawText) && message.manualSQL)
            text = manualRunText(message.manualSQL->sql());
        if (message.resultDigest)
            text += QStringLiteral("\n\n")
                + (kept.contains(i) ? *message.resultDigest : kOmittedResult);
        if (!isBlank(text))
            history.append({message.role, text});
    }
    return history;
}

QStringList ChatStore::referencedTableList(const QStringList &given) const
{
    QSet<QString> names = m_inspected->names();
    for (const QString &name : given)
        names.insert(name);
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted.mid(0, std::max<qsizetype>(0, m_limits.maxReferencedTables));
}

void ChatStore::recordResultDigest(const QUuid &proposalID, const QString &sql,
                                   const QueryResult &result)
{
    if (!m_lastConfig || !m_lastConfig->readResults)
        return;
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

void ChatStore::continueAfterResult(const QUuid &proposalID, const QString &sql,
                                    const QueryResult &result)
{
    if (!m_lastConfig || !m_lastConfig->readResults || m_isStreaming || !holdsProposal(proposalID))
        return;
    startFollowUp(resultTextForModel(sql, result));
}

void ChatStore::continueAfterFailure(const QUuid &proposalID, const QString &sql,
                                     const QString &error)
{
    // Failures go back whether or not the model may read results.
    if (!m_lastConfig || m_isStreaming || !holdsProposal(proposalID))
        return;
    startFollowUp(failureFollowUpText(sql, error));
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
    stopRunningCards();
    for (const ChatMessage &message : std::as_const(m_messages)) {
        for (SQLProposal *proposal : proposalsOf(message))
            proposal->setRun(RunState::idle());
    }
    setMessages({});
    setErrorText(std::nullopt);
    setLatestResultIDs({});
    setManuallyOpenedIDs({});
    setChatGeneration(m_chatGeneration + 1);
    // At once, so that the next turn's prompt never carries this chat's tables.
    m_inspected->clear();
    m_relievePressure();
}

void ChatStore::clearDemoChat()
{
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
    if (statement.isEmpty())
        return;
    const QString trimmedRequest = request.value_or(QString()).trimmed();
    if (!trimmedRequest.isEmpty())
        setMessages(m_messages + QList {ChatMessage::make(ChatRole::user, trimmedRequest)});

    ChatMessage answer = ChatMessage::make(ChatRole::assistant, note.value_or(QString()));
    const QString trimmedNote = answer.rawText.trimmed();
    if (!trimmedNote.isEmpty())
        answer.segments.append(ChatSegment::prose(ProseSegment::make(trimmedNote)));
    const std::shared_ptr<SQLProposal> proposal = SQLProposal::make(statement);
    proposal->setRequiresUserRun(true);
    auto card = ProseSegment::make();
    card->setBlocks(QList {ChatBlock::sql(proposal)});
    answer.segments.append(ChatSegment::prose(std::move(card)));
    setMessages(m_messages + QList {std::move(answer)});
}

void ChatStore::noteLatestResult(const QUuid &proposalID)
{
    QList<QUuid> latest = m_latestResultIDs;
    latest.removeAll(proposalID);
    latest.append(proposalID);
    while (latest.size() > std::max(0, m_limits.keepLatestTables))
        latest.removeFirst();
    setLatestResultIDs(latest);
    // A new result closes every table the user had reopened.
    setManuallyOpenedIDs({});
    setResultTick(m_resultTick + 1);
}

void ChatStore::openResult(const QUuid &proposalID)
{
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
    const TurnTarget target {int(m_messages.size()), answer.id, task};
    setMessages(m_messages + QList {std::move(answer)});
    setIsStreaming(true);
    setStreamTask(task);
    return target;
}

bool ChatStore::foldEvent(const TurnTarget &target, const ChatStreamEvent &event)
{
    if (!targets(target))
        return false;
    // Changed in place: a long answer arrives in many pieces and must not be copied per piece.
    ChatMessage &message = m_messages[target.assistantIndex];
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
    notifyMessageChanged(target.assistantIndex);
    return true;
}

void ChatStore::finishTurn(const TurnTarget &target)
{
    if (targets(target)) {
        for (const auto &segment : m_messages.at(target.assistantIndex).proseSegments())
            segment->setBlocks(parseChatBlocks(segment->text()));
    }
    endStreaming(target);
    closeOpenToolRows(target);
}

void ChatStore::failTurn(const TurnTarget &target, const QString &description)
{
    if (!targets(target)) {
        endStreaming(target);
        return;
    }
    setErrorText(description);
    if (m_messages.at(target.assistantIndex).rawText.isEmpty()) {
        ChatMessage message = m_messages.at(target.assistantIndex);
        message.rawText = kWarningPrefix + description;
        replaceMessage(target.assistantIndex, std::move(message));
    }
    endStreaming(target);
    closeOpenToolRows(target);
}

QCoro::Task<> ChatStore::consumeStream(TurnTarget target, ChatEventStream stream)
{
    QPointer<ChatStore> self(this);
    // Stopping the task wakes the reader and tells the producer to stop.
    CancellationRegistration cancelStream(target.task, [&stream] { stream.cancel(); });
    const qsizetype maxBytes = m_limits.maxAnswerBytes;
    qsizetype textBytes = 0;
    qsizetype reasoningBytes = 0;
    for (;;) {
        std::optional<ChatStreamEvent> event;
        std::exception_ptr failure;
        try {
            event = co_await stream.next();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // A stopped turn ends on what it had folded; later events are not written.
        if (target.task.isCancelled() || (!event && !failure)) {
            finishTurn(target);
            co_return;
        }
        if (failure) {
            failTurn(target, errorDescription(failure));
            co_return;
        }
        if (!foldEvent(target, *event)) {
            endStreaming(target);
            co_return;
        }
        if (const auto *text = std::get_if<ChatStreamEvent::Text>(&event->value))
            textBytes += utf8Bytes(text->text);
        else if (const auto *reasoning = std::get_if<ChatStreamEvent::Reasoning>(&event->value))
            reasoningBytes += utf8Bytes(reasoning->text);
        if (textBytes > maxBytes || reasoningBytes > maxBytes) {
            // Dropping the stream stops the backend; what arrived stays.
            stream.cancel();
            failTurn(target, kAnswerTooLong);
            co_return;
        }
    }
}

QCoro::Task<> ChatStore::runTurn(TurnTarget target, QStringList referencedTables, TurnConfig config,
                                 QList<ChatTurn> history, LLMToolSet tools, SQLRunBridgePtr bridge)
{
    SystemPromptInput input;
    if (config.session)
        input.engine = config.session->engine();
    input.schemaStore = config.schemaStore.data();
    input.executionAuto = config.executionAuto;
    input.readResults = config.readResults;
    input.readOnly = config.readOnly;
    input.referencedTables = referencedTableList(referencedTables);
    input.savedQueries = config.savedQueries;
    const QString systemPrompt = buildSystemPrompt(input);

    ChatEventStream stream = startBackend(config, systemPrompt, std::move(history),
                                          std::move(tools), std::move(bridge));
    co_await consumeStream(std::move(target), std::move(stream));
}

ChatEventStream ChatStore::startBackend(const TurnConfig &config, const QString &systemPrompt,
                                        QList<ChatTurn> history, LLMToolSet tools,
                                        SQLRunBridgePtr bridge) const
{
    // The coding agents are asked first; every identifier none of them takes is the
    // streaming service's.
    const AgentTurnRoute &agents = m_agents ? m_agents : defaultAgentRoute();
    if (agents) {
        AgentTurnRequest request {config.providerID, config.modelID,     systemPrompt,
                                  history,           config.schemaStore, std::move(bridge)};
        ChatEventStream stream;
        if (agents(stream.continuation(), request))
            return stream;
    }
    return m_ai.stream(config.providerID, config.modelID, systemPrompt, std::move(history),
                       std::move(tools), config.maxTokens, config.temperature);
}

QCoro::Task<> ChatStore::runDemo(TurnTarget target, DemoScript script)
{
    const QPointer<ChatStore> self(this);
    const CancellationToken &task = target.task;
    co_await pauseUnlessCancelled(m_limits.demoFirstPause, task);
    if (!self)
        co_return;
    // Every write checks that the reply's message is still there; the card and the closing
    // segment are added even after a stop, as a streamed answer keeps what it had begun.
    if (const auto intro = appendProse(target)) {
        QCoro::Task<> typingIntro = typeOut(script.intro, intro, task);
        co_await std::move(typingIntro);
        if (self && !task.isCancelled() && targets(target)) {
            co_await pauseUnlessCancelled(m_limits.demoCardPause, task);
            if (self && targets(target)) {
                appendDemoCard(target, script);
                if (!task.isCancelled() && targets(target)) {
                    co_await pauseUnlessCancelled(m_limits.demoClosingPause, task);
                    if (self) {
                        if (const auto closing = appendProse(target)) {
                            QCoro::Task<> typingClosing = typeOut(script.closing, closing, task);
                            co_await std::move(typingClosing);
                        }
                    }
                }
            }
        }
    }
    if (self)
        endStreaming(target);
}

std::shared_ptr<ProseSegment> ChatStore::appendProse(const TurnTarget &target)
{
    if (!targets(target))
        return nullptr;
    auto segment = ProseSegment::make();
    ChatMessage message = m_messages.at(target.assistantIndex);
    message.segments.append(ChatSegment::prose(segment));
    replaceMessage(target.assistantIndex, std::move(message));
    return segment;
}

void ChatStore::appendDemoCard(const TurnTarget &target, const DemoScript &script)
{
    QueryResult result;
    result.columns = script.columns;
    result.rows = RowStore::fromRows(script.rows);
    result.durationMS = script.durationMS;
    result.sql = script.sql;
    result.fullRowCount = script.rows.size();
    const std::shared_ptr<SQLProposal> proposal = SQLProposal::make(script.sql);
    proposal->setDemo(true);
    proposal->setRun(RunState::success(std::move(result), script.rows.size()));
    noteLatestResult(proposal->id());
    auto card = ProseSegment::make();
    card->setBlocks(QList {ChatBlock::sql(proposal)});
    ChatMessage message = m_messages.at(target.assistantIndex);
    message.segments.append(ChatSegment::prose(std::move(card)));
    replaceMessage(target.assistantIndex, std::move(message));
}

SQLRunBridgePtr ChatStore::makeBridge(const TurnConfig &config, const TurnTarget &target)
{
    if (!config.session || !config.executionAuto)
        return nullptr;
    const QPointer<ChatStore> self(this);
    auto sink = [self, target](std::shared_ptr<SQLProposal> proposal) {
        if (self)
            self->appendToolRun(target, std::move(proposal));
    };
    // A result that arrives after the chat moved on is not this chat's latest.
    auto onResult = [self, target](const QUuid &proposalID) {
        if (self && self->targets(target))
            self->noteLatestResult(proposalID);
    };
    // Stop, New Chat and the store's end trip the turn's token, which stops a run on the
    // server too.
    return std::make_shared<SQLRunBridge>(config.session, config.readResults, std::move(sink),
                                          std::move(onResult), m_limits.runsPerTurn,
                                          SQLRunBridge::defaultCardRowCap, target.task);
}

void ChatStore::appendToolRun(const TurnTarget &target, std::shared_ptr<SQLProposal> proposal)
{
    // A stopped turn's tools may still be finishing a step; the answer it had is final.
    if (target.task.isCancelled() || !targets(target))
        return;
    ChatMessage message = m_messages.at(target.assistantIndex);
    message.toolRuns.append(std::move(proposal));
    replaceMessage(target.assistantIndex, std::move(message));
}

void ChatStore::startFollowUp(const QString &text)
{
    setMessages(m_messages + QList {ChatMessage::make(ChatRole::user, text)});
    startTurn();
}

void ChatStore::stopRunningCards()
{
    const DatabaseDriverPtr driver
        = m_lastConfig && m_lastConfig->session ? m_lastConfig->session->driver() : nullptr;
    for (const ChatMessage &message : std::as_const(m_messages)) {
        for (SQLProposal *proposal : proposalsOf(message)) {
            if (proposal->runTask())
                proposal->runTask()->cancel();
            // The token only stops the wait here; the server goes on until told. A finished
            // statement's process may be running someone else's by now.
            if (driver && proposal->run().isRunning() && proposal->backendPID())
                cancelOnServer(driver, *proposal->backendPID());
        }
    }
}

bool ChatStore::targets(const TurnTarget &target) const
{
    return target.assistantIndex >= 0 && target.assistantIndex < m_messages.size()
        && m_messages.at(target.assistantIndex).id == target.messageID;
}

bool ChatStore::isCurrentTask(const CancellationToken &task) const
{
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
    m_messages[index] = std::move(message);
    notifyMessageChanged(index);
}

void ChatStore::notifyMessageChanged(int index)
{
    Q_EMIT messagesChanged();
    Q_EMIT messageChanged(index);
}

void ChatStore::closeOpenToolRows(const TurnTarget &target)
{
    if (!targets(target))
        return;
    ChatMessage message = m_messages.at(target.assistantIndex);
    bool changed = false;
    for (ChatSegment &segment : message.segments) {
        ToolActivity *activity = segment.toolActivity();
        if (!activity || activity->done)
            continue;
        activity->done = true;
        if (!activity->failure)
            activity->failure = kDidNotComplete;
        changed = true;
    }
    if (changed)
        replaceMessage(target.assistantIndex, std::move(message));
}

} // namespace vantorel
