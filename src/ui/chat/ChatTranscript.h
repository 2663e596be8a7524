#pragma once

#include "ChatMessageBubble.h"

#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <chrono>

class QPropertyAnimation;
class QVBoxLayout;

namespace vantorel {

// What differs between the transcript of the full-size chat and of the assistant pane.
struct ChatTranscriptStyle
{
    ChatBubbleStyle bubble = ChatBubbleStyle::fullSize();
    // The column is at most this wide and centred; 0 fills the view.
    int maxColumnWidth = 720;
    int paddingH = 20;
    int paddingV = 24;
    int spacing = 16;
    // Empty room after the last message, the target of a scroll to the end.
    int endSpacer = 150;
    // A scroll to the end eases out, then runs again a moment later (late layout).
    std::chrono::milliseconds scrollDuration {180};
    std::chrono::milliseconds secondScrollDelay {120};
    std::chrono::milliseconds secondScrollDuration {140};

    static ChatTranscriptStyle fullSize() { return {}; }
    static ChatTranscriptStyle pane()
    {
        ChatTranscriptStyle style;
        style.bubble = ChatBubbleStyle::pane();
        style.maxColumnWidth = 0;
        style.paddingH = 12;
        style.paddingV = 12;
        style.spacing = 12;
        style.endSpacer = 8;
        style.scrollDuration = std::chrono::milliseconds(120);
        style.secondScrollDelay = std::chrono::milliseconds(120);
        style.secondScrollDuration = std::chrono::milliseconds(120);
        return style;
    }
};

// The scrolling column of a chat's messages, shared by the full-size chat and the pane. Bubbles
// are made as they near the viewport and kept once made, so their view state survives; a new
// chat generation discards them all. It scrolls to the end when messages arrive, a turn starts
// or ends, or a result lands, never at first display.
class ChatTranscript : public QScrollArea
{
    Q_OBJECT
public:
    ChatTranscript(ChatStore &store, ChatTranscriptStyle style, ChatBubbleContext context,
                   ConnectionTheme theme, QWidget *parent = nullptr);
    ~ChatTranscript() override;

    const ChatTranscriptStyle &style() const { return m_style; }

    void setHasKey(bool hasKey);
    void setLatestProposalID(const std::optional<QUuid> &id);
    void setTheme(const ConnectionTheme &theme);
    // Shown at the top of the column while the chat has no message (the pane's); owned.
    void setEmptyState(QWidget *emptyState);

    // The bubble of the message at index, or null while it is not made.
    ChatMessageBubble *bubbleAt(int index) const;
    QList<ChatMessageBubble *> madeBubbles() const;
    // Bubbles near the viewport are still being made, a slice per turn of the event loop.
    bool isMakingBubbles() const { return m_makeTimer.isActive(); }
    // The column the bubbles sit in, at most the style's width.
    QWidget *column() const { return m_column; }

    // Eased, and again shortly after; or at once.
    void scrollToBottom();
    void snapToBottom();
    bool isAtBottom() const;

signals:
    void showSettingsRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // One message's place in the column, the layout item of the same index: its bubble once
    // made, an empty item of an estimated height before, of its last height while parked.
    struct Slot
    {
        QUuid messageID;
        QPointer<ChatMessageBubble> bubble;
    };

    // The last message's text by identity and length: a streamed answer only grows, and a
    // copy of it would be shared with the store's and copied whole at every piece.
    struct LastText
    {
        QUuid messageID;
        qsizetype size = 0;
        friend bool operator==(const LastText &, const LastText &) = default;
    };

    static std::optional<LastText> lastText(const QList<ChatMessage> &messages);
    void buildColumn();
    void followMessages();
    void startOver();
    void dropSlotsFrom(int first);
    void appendSlot(int index);
    void makeBubble(Slot &slot, int index);
    void applyLastFlag();
    void scheduleMaking();
    int visibleTop() const;
    void makeNearViewport();
    void parkOffScreen();
    void standIn(int index, int height);
    int placeHeight(int index, int width) const;
    void park(int index);
    void unpark(int index);
    int estimatedHeight(int index) const;
    void noteScrollFacts();
    void followStreaming();
    void animateToBottom(std::chrono::milliseconds duration);

    ChatStore &m_store;
    ChatTranscriptStyle m_style;
    ChatBubbleContext m_context;
    ConnectionTheme m_theme;
    bool m_hasKey = false;
    std::optional<QUuid> m_latestProposalID;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_emptyStateRow = nullptr;
    QVBoxLayout *m_stack = nullptr;
    QWidget *m_endSpacer = nullptr;
    QPointer<QWidget> m_emptyState;
    QList<Slot> m_slots;
    QTimer m_makeTimer;
    bool m_inMaking = false;
    // The values whose change scrolls, as last seen.
    qsizetype m_seenCount = 0;
    std::optional<LastText> m_seenLastText;
    std::optional<qsizetype> m_seenBlockCount;
    // A scroll to the end, eased, and its second run.
    QPropertyAnimation *m_scroll = nullptr;
    QTimer m_secondScroll;
    // After a scroll at once, the content's growth from the same change still follows.
    QTimer m_snapWindow;
    // Runs for a moment after each change of width: till then only bubbles on screen are shown.
    QTimer m_resizeSettle;
};

} // namespace vantorel
