#include "ChatTranscript.h"

#include "core/ai/ChatStore.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace vantorel {

ChatTranscript::ChatTranscript(ChatStore &store, ChatTranscriptStyle style,
                               ChatBubbleContext context, ConnectionTheme theme, QWidget *parent)
    : QScrollArea(parent)
    , m_store(store)
    , m_style(style)
    , m_context(std::move(context))
    , m_theme(std::move(theme))
    , m_column(new QWidget)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(m_style.paddingH, m_style.paddingV, m_style.paddingH,
                               m_style.paddingV);
    layout->setSpacing(m_style.spacing);
    setWidget(m_column);
    connect(&store, &ChatStore::messagesChanged, this, &ChatTranscript::rebuild);
    connect(&store, &ChatStore::chatGenerationChanged, this, &ChatTranscript::rebuild);
    rebuild();
}

ChatTranscript::~ChatTranscript() = default;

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
    delete m_emptyState;
    m_emptyState = emptyState;
    rebuild();
}

ChatMessageBubble *ChatTranscript::bubbleAt(int index) const
{
    return index >= 0 && index < m_bubbles.size() ? m_bubbles.at(index).data() : nullptr;
}

QList<ChatMessageBubble *> ChatTranscript::madeBubbles() const
{
    QList<ChatMessageBubble *> made;
    for (const auto &bubble : m_bubbles)
        if (bubble)
            made.append(bubble);
    return made;
}

void ChatTranscript::scrollToBottom() { snapToBottom(); }

void ChatTranscript::snapToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ChatTranscript::rebuild()
{
    auto *layout = static_cast<QVBoxLayout *>(m_column->layout());
    for (auto &bubble : m_bubbles)
        delete bubble;
    m_bubbles.clear();
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    if (m_emptyState) {
        layout->removeWidget(m_emptyState);
        m_emptyState->setParent(m_column);
        m_emptyState->setVisible(m_store.messages().isEmpty());
        layout->addWidget(m_emptyState);
    }
    const int count = int(m_store.messages().size());
    for (int index = 0; index < count; ++index) {
        auto *bubble = new ChatMessageBubble(m_store, index, m_style.bubble, m_context, m_theme,
                                             m_column);
        bubble->setIsLast(index == count - 1);
        bubble->setIsStreaming(m_store.isStreaming());
        bubble->setHasKey(m_hasKey);
        bubble->setLatestProposalID(m_latestProposalID);
        connect(bubble, &ChatMessageBubble::showSettingsRequested, this,
                &ChatTranscript::showSettingsRequested);
        layout->addWidget(bubble);
        m_bubbles.append(bubble);
    }
    layout->addStretch();
}

} // namespace vantorel
