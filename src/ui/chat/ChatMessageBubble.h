#pragma once

#include "ChatBubbleStyle.h"
#include "KeyedWidgetColumn.h"
#include "SQLCardHost.h"

#include "core/chat/ChatBubbleRules.h"
#include "core/kit/ConnectionTheme.h"
#include "core/workspace/WorkspaceState.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace vantorel {

class ChatChartBlock;
class ChatFailureRow;
class ChatProseSegmentView;
class ChatStore;
class ChatUserBubble;
class ConfigureProviderButton;
class SQLResultCard;
class ThinkingDisclosure;
class ToolActivityRow;
class UserDefaults;

// What every bubble of one transcript shares.
struct ChatBubbleContext
{
    // Weakly: cards run through it and must not keep a closed workspace alive.
    std::weak_ptr<WorkspaceState> workspace;
    SQLCardHost host;
    // The connection charts pin their boards to.
    QUuid connectionID;
    // Where the cards' Ctrl+Return answers: the chat view holding the transcript; none without.
    QPointer<QWidget> chatView;
};

// One message of a chat transcript, in either chat view: the user's bubble, a manual
// statement's card, or an assistant answer (reasoning, tool rows, prose, cards, charts). It
// follows its message in the store and updates its child views in place: each is kept under
// its identity (segment, block, proposal), so cards keep their state and a streamed piece only
// reaches the growing prose view.
class ChatMessageBubble : public QWidget
{
    Q_OBJECT
public:
    using Kind = ChatBubbleRules::BubbleKind;

    ChatMessageBubble(ChatStore &store, int index, ChatBubbleStyle style, ChatBubbleContext context,
                      ConnectionTheme theme, QWidget *parent = nullptr);
    ~ChatMessageBubble() override;

    // The message's position in the store and its identity.
    int index() const { return m_index; }
    QUuid messageID() const { return m_messageID; }

    void setIsLast(bool last);
    void setIsStreaming(bool streaming);
    void setHasKey(bool hasKey);
    void setLatestProposalID(const std::optional<QUuid> &id);
    void setTheme(const ConnectionTheme &theme);

    bool isLast() const { return m_isLast; }
    bool isStreaming() const { return m_isStreaming; }
    bool hasKey() const { return m_hasKey; }
    const std::optional<QUuid> &latestProposalID() const { return m_latestProposalID; }
    const ChatBubbleStyle &style() const { return m_style; }

    // Makes all the views of its short columns now, wherever the bubble is placed yet.
    void makeShortViewsNow();

    // What the bubble shows now; none while its message is gone.
    std::optional<Kind> kind() const { return m_kind; }
    // The views of the column, top to bottom.
    QList<QWidget *> columnViews() const { return m_items.views(); }
    ChatUserBubble *userBubble() const;
    ThinkingDisclosure *thinking() const;
    // Every card, in reading order: the manual one, the model's runs, then the SQL blocks.
    QList<SQLResultCard *> cards() const;
    QList<ToolActivityRow *> toolRows() const;
    QList<ChatProseSegmentView *> proseViews() const;
    QList<ChatChartBlock *> charts() const;
    // ChatTypingIndicator in the full-size chat, TypingIndicator in the pane; null when absent.
    QWidget *typingIndicator() const;
    ConfigureProviderButton *setupButton() const;
    // The failure line of an answer whose turn failed; null when absent.
    ChatFailureRow *failureRow() const;

signals:
    // The demo answer's set-up button, or a failed answer's, was clicked.
    void showSettingsRequested();

private:
    const ChatMessage *currentMessage();
    void refresh();
    void refreshOnce();
    QList<KeyedWidgetColumn::Item> userItems(const ChatMessage &message);
    QList<KeyedWidgetColumn::Item> followUpItems(const ChatMessage &message);
    QList<KeyedWidgetColumn::Item> assistantItems(const ChatMessage &message);
    KeyedWidgetColumn::Item cardItem(QWidget *owner, std::shared_ptr<SQLProposal> proposal,
                                     ChatBubbleRules::CardSource source);
    void updateCard(SQLResultCard *card, ChatBubbleRules::CardSource source);
    KeyedWidgetColumn::Item segmentItem(const ChatSegment &segment);
    KeyedWidgetColumn::Item proseItem(std::shared_ptr<ProseSegment> segment);
    KeyedWidgetColumn::Item toolItem(const ToolActivity &activity);
    KeyedWidgetColumn::Item textItem(QWidget *owner, const QString &key, const QString &text);
    // A prose view under key, without its text.
    KeyedWidgetColumn::Item markdownItem(QWidget *owner, const QString &key);
    KeyedWidgetColumn::Item chartItem(QWidget *owner, const QUuid &id, const ChartSpec &spec);
    KeyedWidgetColumn::Item failureItem(const ChatMessage &message);
    KeyedWidgetColumn::Item typingItem();
    KeyedWidgetColumn::Item setupItem();
    void refreshSegment(ChatProseSegmentView *view);
    void observeProposals(const ChatMessage &message);
    UserDefaults &defaults() const;
    template<typename View>
    QList<View *> collect() const;

    ChatStore &m_store;
    int m_index;
    QUuid m_messageID;
    ChatBubbleStyle m_style;
    ChatBubbleContext m_context;
    ConnectionTheme m_theme;
    bool m_isLast = false;
    bool m_isStreaming = false;
    bool m_hasKey = false;
    std::optional<QUuid> m_latestProposalID;
    QVBoxLayout *m_column;
    KeyedWidgetColumn m_items;
    std::optional<Kind> m_kind;
    // The message being shown, held only during a refresh: a copy kept longer would share the
    // streamed text with the store's, which would then copy it whole at every piece.
    std::optional<ChatMessage> m_message;
    // Till when a refresh makes the views of prose blocks (the style's budget).
    QDeadlineTimer m_making;
    QList<QMetaObject::Connection> m_proposalWatches;
    QList<QPointer<SQLProposal>> m_watchedProposals;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
};

} // namespace vantorel
