#include "ChatTranscript.h"

#include "core/ai/ChatStore.h"
#include "core/ai/ProseSegment.h"
#include "core/chat/TranscriptFacts.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPropertyAnimation>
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

// The scrolled content. Its minimum is nothing: wrapped texts report minimum heights for a
// narrow width, which the scroll area would otherwise take over the height for the real width
// and leave blank room after the last message.
class TranscriptContent : public QWidget
{
public:
    QSize minimumSizeHint() const override { return {0, 0}; }
};

std::optional<QString> lastRawText(const QList<ChatMessage> &messages)
{
    if (messages.isEmpty())
        return std::nullopt;
    return messages.constLast().rawText;
}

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
    m_scroll = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);

    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ChatTranscript::scheduleMaking);
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        scheduleMaking();
        // Late layout of what the scroll was for: follow it to the new end.
        if (m_scroll->state() == QAbstractAnimation::Running)
            m_scroll->setEndValue(maximum);
        else if (m_snapWindow.isActive())
            verticalScrollBar()->setValue(maximum);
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
    const bool textChanged = lastRawText(messages) != m_seenLastText;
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

void ChatTranscript::noteScrollFacts()
{
    const QList<ChatMessage> &messages = m_store.messages();
    m_seenCount = messages.size();
    m_seenLastText = lastRawText(messages);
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
        Slot slot = m_slots.takeLast();
        m_stack->removeWidget(slot.holder);
        slot.holder->setParent(nullptr);
        slot.holder->deleteLater();
    }
}

void ChatTranscript::appendSlot(int index)
{
    Slot slot;
    slot.messageID = m_store.messages().at(index).id;
    slot.holder = new QWidget(m_column);
    auto *layout = new QVBoxLayout(slot.holder);
    layout->setContentsMargins(0, 0, 0, 0);
    slot.holder->setFixedHeight(estimatedHeight(index));
    m_stack->insertWidget(m_stack->count() - 1, slot.holder);
    slot.holder->show();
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
        = new ChatMessageBubble(m_store, index, m_style.bubble, m_context, m_theme, slot.holder);
    bubble->setIsLast(index == m_slots.size() - 1);
    bubble->setIsStreaming(m_store.isStreaming());
    bubble->setHasKey(m_hasKey);
    bubble->setLatestProposalID(m_latestProposalID);
    connect(bubble, &ChatMessageBubble::showSettingsRequested, this,
            &ChatTranscript::showSettingsRequested);
    slot.holder->setMinimumHeight(0);
    slot.holder->setMaximumHeight(QWIDGETSIZE_MAX);
    slot.holder->layout()->addWidget(bubble);
    bubble->show();
    slot.bubble = bubble;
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

int ChatTranscript::placeHeight(const Slot &slot, int width)
{
    if (!slot.bubble || slot.bubble->isHidden())
        return slot.holder->minimumHeight();
    return slot.holder->hasHeightForWidth() ? slot.holder->heightForWidth(width)
                                            : slot.holder->sizeHint().height();
}

// A made bubble far from the viewport is hidden in a holder of its last height: it keeps its
// state, and layout passes (a resize, a new message) skip it.
void ChatTranscript::park(Slot &slot)
{
    if (!slot.bubble || slot.bubble->isHidden())
        return;
    slot.holder->setFixedHeight(slot.holder->height());
    slot.bubble->hide();
}

void ChatTranscript::unpark(Slot &slot)
{
    if (!slot.bubble || !slot.bubble->isHidden())
        return;
    slot.holder->setMinimumHeight(0);
    slot.holder->setMaximumHeight(QWIDGETSIZE_MAX);
    slot.bubble->show();
}

// Makes the bubbles of the slots within a viewport's height of the visible part; once made
// they stay, so scrolling back finds them as they were. Farther away, made bubbles are parked.
// The places are added up here rather than read from the layout, which has not caught up with
// slots added or grown meanwhile.
void ChatTranscript::makeNearViewport()
{
    if (m_slots.isEmpty() || !isVisible())
        return;
    const int top = -m_column->mapTo(widget(), QPoint(0, 0)).y() + verticalScrollBar()->value();
    const int reach = std::max(viewport()->height(), 200);
    const int from = top - reach;
    const int to = top + viewport()->height() + reach;
    // Parked only well outside the made range, so that small scrolls do not flip them.
    const int keepFrom = from - 2 * reach;
    const int keepTo = to + 2 * reach;
    const int width = m_column->width();
    int place = m_emptyState && m_emptyState->isVisible() ? m_emptyState->height() : 0;
    bool changed = false;
    for (int index = 0; index < m_slots.size(); ++index) {
        Slot &slot = m_slots[index];
        const int height = placeHeight(slot, width);
        const bool near = place + height >= from && place <= to;
        if (near && !slot.bubble) {
            makeBubble(slot, index);
            changed = true;
        } else if (near && slot.bubble->isHidden()) {
            unpark(slot);
            changed = true;
        } else if (slot.bubble && !slot.bubble->isHidden()
                   && (place + height < keepFrom || place > keepTo)) {
            park(slot);
        }
        place += placeHeight(slot, width) + m_style.spacing;
    }
    // The real heights move the slots below: look again once the layout settled.
    if (changed)
        scheduleMaking();
}

void ChatTranscript::resizeEvent(QResizeEvent *event)
{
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
