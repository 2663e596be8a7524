#include "ChatTranscript.h"

#include "core/ai/ChatStore.h"
#include "core/ai/ProseSegment.h"
#include "core/chat/TranscriptFacts.h"
#include "ui/kit/CachedScrollBar.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vantorel {

namespace {

using namespace std::chrono_literals;

// Rough sizes of an unmade bubble; close enough that the scroll bar does not jump much when
// the real bubble takes the place.
constexpr int kLineHeight = 20;
constexpr int kAverageCharWidth = 7;
constexpr int kBubbleChrome = 24;
constexpr int kCardHeight = 240;
constexpr std::chrono::milliseconds kSnapWindow {250};
// How long after the last change of width the bubbles off screen wait to be laid out again.
constexpr std::chrono::milliseconds kResizeSettle {150};
// What one pass of making bubbles may spend, leaving the rest of a 16 ms frame for layout and
// paint.
constexpr std::chrono::nanoseconds kMakingSlice = std::chrono::milliseconds(3);

// The scrolled content. While a wrapped text is on screen the scroll area takes the height for
// the real width; its minimum would be for a narrow width and leave blank room after the last
// message. Without one (say only a long answer is near the viewport, the rest parked) the
// height is the layout's own: nothing would keep the content from shrinking to the viewport
// and throwing the scroll position back to the top.
class TranscriptContent : public QWidget
{
public:
    QSize minimumSizeHint() const override
    {
        if (!layout() || layout()->hasHeightForWidth())
            return {0, 0};
        return {0, layout()->totalSizeHint().height()};
    }
};

// The place of an unmade or parked bubble. It counts as an item for the column's spacing, as
// the bubble would, so that places stay where the bubbles' will be.
class StandIn : public QSpacerItem
{
public:
    explicit StandIn(int height) : QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed)
    { }
    bool isEmpty() const override { return false; }
};


int cardCount(const ChatMessage &message)
{
    int cards = message.manualSQL ? 1 : 0;
    cards += int(message.toolRuns.size());
    for (const std::shared_ptr<ProseSegment> &segment : message.proseSegments()) {
        if (!segment->blocks())
            continue;
        for (const ChatBlock &block : *segment->blocks())
            cards += block.proposal() ? 1 : 0;
    }
    return cards;
}

} // namespace

ChatTranscript::ChatTranscript(ChatStore &store, ChatTranscriptStyle style,
                               ChatBubbleContext context, ConnectionTheme theme, QWidget *parent)
    : QScrollArea(parent)
    , m_store(store)
    , m_style(style)
    , m_context(std::move(context))
    , m_theme(std::move(theme))
{
    setObjectName(QStringLiteral("chatTranscript"));
    // Repainted at every step of a scroll.
    setVerticalScrollBar(new CachedScrollBar(Qt::Vertical));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chat's own background shows through, as under the composer's fade.
    viewport()->setAutoFillBackground(false);
    buildColumn();

    m_makeTimer.setSingleShot(true);
    m_makeTimer.setInterval(0);
    connect(&m_makeTimer, &QTimer::timeout, this, &ChatTranscript::makeNearViewport);
    m_secondScroll.setSingleShot(true);
    m_secondScroll.setInterval(m_style.secondScrollDelay);
    connect(&m_secondScroll, &QTimer::timeout, this,
            [this] { animateToBottom(m_style.secondScrollDuration); });
    m_snapWindow.setSingleShot(true);
    m_snapWindow.setInterval(kSnapWindow);
    m_resizeSettle.setSingleShot(true);
    m_resizeSettle.setInterval(kResizeSettle);
    connect(&m_resizeSettle, &QTimer::timeout, this, &ChatTranscript::scheduleMaking);
    m_scroll = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);

    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        // A reader who moves away from the end takes the scroll back from a pending snap:
        // bubbles still being made must not throw them back to the end.
        if (value < verticalScrollBar()->maximum()
            && m_scroll->state() != QAbstractAnimation::Running)
            m_snapWindow.stop();
        // At once rather than at the next turn: the paint this scroll asked for then shows the
        // bubbles now in view in their places, and no second paint follows for them.
        makeNearViewport();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        scheduleMaking();
        // Late layout of what the scroll was for: follow it to the new end. A long answer's
        // views come over many turns, so the window stays open while they keep coming.
        if (m_scroll->state() == QAbstractAnimation::Running) {
            m_scroll->setEndValue(maximum);
        } else if (m_snapWindow.isActive()) {
            verticalScrollBar()->setValue(maximum);
            m_snapWindow.start();
        }
    });
    // What comes after an eased scroll to the end is followed too.
    connect(m_scroll, &QAbstractAnimation::finished, this, [this] {
        if (isAtBottom())
            m_snapWindow.start();
    });

    connect(&store, &ChatStore::messagesChanged, this, &ChatTranscript::followMessages);
    connect(&store, &ChatStore::chatGenerationChanged, this, &ChatTranscript::startOver);
    connect(&store, &ChatStore::isStreamingChanged, this, &ChatTranscript::followStreaming);
    connect(&store, &ChatStore::resultTickChanged, this, &ChatTranscript::scrollToBottom);

    for (int index = 0; index < int(store.messages().size()); ++index)
        appendSlot(index);
    applyLastFlag();
    noteScrollFacts();
    scheduleMaking();
}

ChatTranscript::~ChatTranscript() = default;

void ChatTranscript::buildColumn()
{
    auto *content = new TranscriptContent;
    content->setObjectName(QStringLiteral("chatTranscriptContent"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(m_style.paddingH, m_style.paddingV, m_style.paddingH,
                            m_style.paddingV);
    row->setSpacing(0);
    m_column = new QWidget(content);
    m_column->setObjectName(QStringLiteral("chatTranscriptColumn"));
    if (m_style.maxColumnWidth > 0)
        m_column->setMaximumWidth(m_style.maxColumnWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Neither paints itself, and both only grow or shrink at the end as bubbles take their real
    // heights: without this every such change would repaint the whole viewport.
    content->setAttribute(Qt::WA_StaticContents);
    m_column->setAttribute(Qt::WA_StaticContents);
    row->addStretch(1);
    row->addWidget(m_column, 1000, Qt::AlignTop);
    row->addStretch(1);

    auto *outer = new QVBoxLayout(m_column);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_emptyStateRow = new QVBoxLayout;
    m_emptyStateRow->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_emptyStateRow);
    m_stack = new QVBoxLayout;
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(m_style.spacing);
    outer->addLayout(m_stack);
    m_endSpacer = new QWidget(m_column);
    m_endSpacer->setObjectName(QStringLiteral("chatBottomAnchor"));
    m_endSpacer->setFixedHeight(m_style.endSpacer);
    m_stack->addWidget(m_endSpacer);
    outer->addStretch(1);
    setWidget(content);
    // setWidget turns the fill on.
    content->setAutoFillBackground(false);
}

void ChatTranscript::setHasKey(bool hasKey)
{
    m_hasKey = hasKey;
    for (auto *bubble : madeBubbles())
        bubble->setHasKey(hasKey);
}

void ChatTranscript::setLatestProposalID(const std::optional<QUuid> &id)
{
    m_latestProposalID = id;
    for (auto *bubble : madeBubbles())
        bubble->setLatestProposalID(id);
}

void ChatTranscript::setTheme(const ConnectionTheme &theme)
{
    m_theme = theme;
    for (auto *bubble : madeBubbles())
        bubble->setTheme(theme);
}

void ChatTranscript::setEmptyState(QWidget *emptyState)
{
    if (m_emptyState) {
        m_emptyState->setParent(nullptr);
        m_emptyState->deleteLater();
    }
    m_emptyState = emptyState;
    if (!emptyState)
        return;
    emptyState->setParent(m_column);
    m_emptyStateRow->addWidget(emptyState);
    emptyState->setVisible(m_store.messages().isEmpty());
}

ChatMessageBubble *ChatTranscript::bubbleAt(int index) const
{
    return index >= 0 && index < m_slots.size() ? m_slots.at(index).bubble.data() : nullptr;
}

QList<ChatMessageBubble *> ChatTranscript::madeBubbles() const
{
    QList<ChatMessageBubble *> made;
    for (const Slot &slot : m_slots)
        if (slot.bubble)
            made.append(slot.bubble);
    return made;
}

// Keeps every slot whose position still holds its message; from the first that does not,
// the slots are made again (a new chat, a cleared demonstration).
void ChatTranscript::followMessages()
{
    const QList<ChatMessage> &messages = m_store.messages();
    int kept = 0;
    while (kept < m_slots.size() && kept < messages.size()
           && m_slots.at(kept).messageID == messages.at(kept).id)
        ++kept;
    if (kept < m_slots.size())
        dropSlotsFrom(kept);
    for (int index = kept; index < messages.size(); ++index)
        appendSlot(index);
    if (m_emptyState)
        m_emptyState->setVisible(messages.isEmpty());
    applyLastFlag();
    scheduleMaking();

    const bool countChanged = messages.size() != m_seenCount;
    const bool textChanged = lastText(messages) != m_seenLastText;
    const bool blocksChanged = lastMessageBlockCount(messages) != m_seenBlockCount;
    noteScrollFacts();
    if (countChanged)
        scrollToBottom();
    else if (textChanged || blocksChanged)
        snapToBottom();
}

void ChatTranscript::followStreaming()
{
    for (auto *bubble : madeBubbles())
        bubble->setIsStreaming(m_store.isStreaming());
    // The end of a turn parses its prose: the block count is seen now, the scroll is eased.
    noteScrollFacts();
    scrollToBottom();
}

std::optional<ChatTranscript::LastText> ChatTranscript::lastText(const QList<ChatMessage> &messages)
{
    if (messages.isEmpty())
        return std::nullopt;
    return LastText {messages.constLast().id, messages.constLast().rawText.size()};
}

void ChatTranscript::noteScrollFacts()
{
    const QList<ChatMessage> &messages = m_store.messages();
    m_seenCount = messages.size();
    m_seenLastText = lastText(messages);
    m_seenBlockCount = lastMessageBlockCount(messages);
}

// A new chat: no bubble and no scroll position of the old one carries over.
void ChatTranscript::startOver()
{
    m_scroll->stop();
    m_secondScroll.stop();
    m_snapWindow.stop();
    dropSlotsFrom(0);
    verticalScrollBar()->setValue(0);
    followMessages();
}

void ChatTranscript::dropSlotsFrom(int first)
{
    while (m_slots.size() > first) {
        const Slot slot = m_slots.takeLast();
        delete m_stack->takeAt(int(m_slots.size()));
        if (slot.bubble) {
            slot.bubble->setParent(nullptr);
            slot.bubble->deleteLater();
        }
    }
}

// An unmade or parked bubble's place is an empty item of its height: a layout pass over
// a thousand of them costs next to nothing, where as many widgets would each be moved.
void ChatTranscript::standIn(int index, int height)
{
    m_stack->insertItem(index, new StandIn(height));
}

void ChatTranscript::appendSlot(int index)
{
    Slot slot;
    slot.messageID = m_store.messages().at(index).id;
    standIn(index, estimatedHeight(index));
    m_slots.append(slot);
}

int ChatTranscript::estimatedHeight(int index) const
{
    const ChatMessage &message = m_store.messages().at(index);
    const int width = std::max(200, m_column->width() > 0 ? m_column->width() : 720);
    const int charsPerLine = std::max(20, width / kAverageCharWidth);
    const int lines = 1 + int(message.rawText.size()) / charsPerLine
        + int(message.rawText.count(QLatin1Char('\n')));
    return kBubbleChrome + lines * kLineHeight + cardCount(message) * kCardHeight;
}

void ChatTranscript::makeBubble(Slot &slot, int index)
{
    auto *bubble
        = new ChatMessageBubble(m_store, index, m_style.bubble, m_context, m_theme, m_column);
    bubble->setIsLast(index == m_slots.size() - 1);
    bubble->setIsStreaming(m_store.isStreaming());
    bubble->setHasKey(m_hasKey);
    bubble->setLatestProposalID(m_latestProposalID);
    connect(bubble, &ChatMessageBubble::showSettingsRequested, this,
            &ChatTranscript::showSettingsRequested);
    slot.bubble = bubble;
    bubble->hide();
    unpark(index);
}

void ChatTranscript::applyLastFlag()
{
    for (int index = 0; index < m_slots.size(); ++index) {
        if (m_slots.at(index).bubble)
            m_slots.at(index).bubble->setIsLast(index == m_slots.size() - 1);
    }
}

void ChatTranscript::scheduleMaking()
{
    if (!m_makeTimer.isActive())
        m_makeTimer.start();
}

int ChatTranscript::placeHeight(int index, int width) const
{
    const Slot &slot = m_slots.at(index);
    if (!slot.bubble || slot.bubble->isHidden())
        return m_stack->itemAt(index)->sizeHint().height();
    return slot.bubble->hasHeightForWidth() ? slot.bubble->heightForWidth(width)
                                            : slot.bubble->sizeHint().height();
}

// A made bubble far from the viewport is hidden, an empty item of its last height in its
// place: it keeps its state, and layout passes (a resize, a new message) skip it.
void ChatTranscript::park(int index)
{
    const Slot &slot = m_slots.at(index);
    if (!slot.bubble || slot.bubble->isHidden())
        return;
    // What the layout gives it, also when it has not been laid out yet.
    const int height = placeHeight(index, m_column->width());
    m_stack->removeWidget(slot.bubble);
    slot.bubble->hide();
    standIn(index, height);
}

void ChatTranscript::unpark(int index)
{
    const Slot &slot = m_slots.at(index);
    if (!slot.bubble || !slot.bubble->isHidden())
        return;
    delete m_stack->takeAt(index);
    m_stack->insertWidget(index, slot.bubble);
    slot.bubble->show();
}

// The first line of the column in view.
int ChatTranscript::visibleTop() const
{
    return verticalScrollBar()->value() - m_column->mapTo(widget(), QPoint(0, 0)).y();
}

// Makes the bubbles of the slots within a viewport's height of the visible part; once made
// they stay, so scrolling back finds them as they were. Farther away, made bubbles are parked.
// The places are added up here rather than read from the layout, which has not caught up with
// slots added or grown meanwhile. Those on screen are made at once, so that a paint never shows
// their empty places; making and showing bubbles costs a frame's time or more, so those near
// the screen take at most a slice of a frame per pass, and the rest waits for the next turn of
// the event loop.
void ChatTranscript::makeNearViewport()
{
    if (m_slots.isEmpty() || !isVisible())
        return;
    // A scroll that the layout of this pass caused is seen by the next one.
    if (m_inMaking) {
        scheduleMaking();
        return;
    }
    const QScopedValueRollback inMaking(m_inMaking, true);
    const int top = visibleTop();
    const int bottom = top + viewport()->height();
    const int reach = std::max(viewport()->height(), 200);
    const int from = top - reach;
    const int to = bottom + reach;
    // Parked only well outside the made range, so that small scrolls do not flip them.
    const int keepFrom = from - 2 * reach;
    const int keepTo = to + 2 * reach;
    const int width = m_column->width();
    int place = m_emptyState && m_emptyState->isVisible() ? m_emptyState->height() : 0;
    QList<int> onScreen;
    QList<int> nearby;
    for (int index = 0; index < m_slots.size(); ++index) {
        const Slot &slot = m_slots.at(index);
        const int height = placeHeight(index, width);
        const bool shown = slot.bubble && !slot.bubble->isHidden();
        if (!shown && place + height >= from && place <= to)
            (place + height >= top && place <= bottom ? onScreen : nearby).append(index);
        else if (shown && (place + height < keepFrom || place > keepTo))
            park(index);
        place += height + m_style.spacing;
    }
    // While the width keeps changing, bubbles off screen would be laid out again at every step.
    const QList<int> due = m_resizeSettle.isActive() ? onScreen : onScreen + nearby;
    QElapsedTimer spent;
    spent.start();
    bool changed = false;
    // Showing a widget lays out its ancestors at once, the column of a thousand places with
    // it: the column is laid out once, after the pass, before anything is painted.
    QLayout *outer = m_column->layout();
    outer->setEnabled(false);
    const auto relayout = qScopeGuard([outer] {
        outer->setEnabled(true);
        outer->activate();
    });
    for (qsizetype at = 0; at < due.size(); ++at) {
        const int index = due.at(at);
        if (at >= onScreen.size() && changed && spent.nsecsElapsed() >= kMakingSlice.count()) {
            scheduleMaking();
            return;
        }
        Slot &slot = m_slots[index];
        if (slot.bubble)
            unpark(index);
        else
            makeBubble(slot, index);
        // Within this pass's slice: left to their own next turn, the views of all the bubbles
        // made here would be made at once, however many.
        slot.bubble->makeShortViewsNow();
        changed = true;
    }
    // The real heights move the slots below: look again once the layout settled.
    if (changed)
        scheduleMaking();
}

// A new width lays out the text of every shown bubble again: only those on screen keep up at
// once, the others are parked and follow when they come near, a slice at a time.
void ChatTranscript::parkOffScreen()
{
    const int top = visibleTop();
    const int bottom = top + viewport()->height();
    for (int index = 0; index < m_slots.size(); ++index) {
        const Slot &slot = m_slots.at(index);
        if (!slot.bubble || slot.bubble->isHidden())
            continue;
        const QRect placed = slot.bubble->geometry();
        if (placed.bottom() < top || placed.top() > bottom)
            park(index);
    }
}

void ChatTranscript::resizeEvent(QResizeEvent *event)
{
    if (event->size().width() != event->oldSize().width()) {
        parkOffScreen();
        m_resizeSettle.start();
    }
    QScrollArea::resizeEvent(event);
    scheduleMaking();
}

void ChatTranscript::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    scheduleMaking();
}

bool ChatTranscript::isAtBottom() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void ChatTranscript::scrollToBottom()
{
    m_snapWindow.stop();
    animateToBottom(m_style.scrollDuration);
    m_secondScroll.start();
}

void ChatTranscript::snapToBottom()
{
    m_scroll->stop();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_snapWindow.start();
}

void ChatTranscript::animateToBottom(std::chrono::milliseconds duration)
{
    m_scroll->stop();
    QScrollBar *bar = verticalScrollBar();
    m_scroll->setDuration(int(duration.count()));
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(bar->maximum());
    m_scroll->start();
}

} // namespace vantorel
