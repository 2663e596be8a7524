#include "ChatStore.h"

#include "ChatBlockParser.h"
#include "core/platform/UserFacingError.h"

#include <QPointer>

namespace vantorel {

namespace {

const QString kDidNotComplete = QStringLiteral("Didn't complete");
const QString kWarningPrefix = QStringLiteral("⚠️ ");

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

} // namespace

ChatStore::ChatStore(QObject *parent) : ChatStore(Limits(), parent) { }

ChatStore::ChatStore(Limits limits, QObject *parent) : QObject(parent), m_limits(limits) { }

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
