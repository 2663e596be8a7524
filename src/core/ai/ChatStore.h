#pragma once

#include "ChatEventStream.h"
#include "ChatMessage.h"
#include "ChatStreamEvent.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

// One workspace's assistant conversation: the transcript, the running turn, the failure text
// and which result tables stay open. A turn appends an empty assistant message and folds its
// backend's events into it as they arrive; when the stream ends the prose is parsed into
// blocks. Main thread only.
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
    };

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

    // A query an outside agent proposed: an optional user message for the request, then an
    // assistant message with the note and a card of the statement, which waits for the user's
    // Run. Blank SQL adds nothing.
    void addProposedQuery(const std::optional<QString> &request, const std::optional<QString> &note,
                          const QString &sql);

    // A card's statement succeeded: its table stays open, tables reopened by hand close.
    void noteLatestResult(const QUuid &proposalID);
    // The user asked to see a released result table again.
    void openResult(const QUuid &proposalID);

    // Starts a turn's message: appends an empty assistant message and marks task as the
    // running one.
    TurnTarget beginTurnMessage(const CancellationToken &task);
    // Folds one event into the turn's message. False when the message is gone, and then
    // nothing was written.
    bool foldEvent(const TurnTarget &target, const ChatStreamEvent &event);
    // The stream ended normally, or the turn was stopped: parse the prose, close open tool rows.
    void finishTurn(const TurnTarget &target);
    // The stream ended with an error whose text the user sees.
    void failTurn(const TurnTarget &target, const QString &description);
    // Reads the stream into the turn's message until it ends, fails, the task is cancelled or
    // the message is gone, then runs the matching end steps.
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

private:
    bool targets(const TurnTarget &target) const;
    bool isCurrentTask(const CancellationToken &task) const;
    void endStreaming(const TurnTarget &target);
    void replaceMessage(int index, ChatMessage message);
    void notifyMessageChanged(int index);
    void closeOpenToolRows(const TurnTarget &target);

    Limits m_limits;
    QList<ChatMessage> m_messages;
    bool m_isStreaming = false;
    std::optional<QString> m_errorText;
    int m_chatGeneration = 0;
    QList<QUuid> m_latestResultIDs;
    QList<QUuid> m_manuallyOpenedIDs;
    int m_resultTick = 0;
    std::optional<CancellationToken> m_streamTask;
};

} // namespace vantorel
