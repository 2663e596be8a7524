#include "ChatMessageBubble.h"

#include "core/ai/ChatStore.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantorel {

ChatMessageBubble::ChatMessageBubble(ChatStore &store, int index, ChatBubbleStyle style,
                                     ChatBubbleContext context, ConnectionTheme theme,
                                     QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_index(index)
    , m_style(style)
    , m_context(std::move(context))
    , m_theme(std::move(theme))
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(m_style.columnSpacing);
    if (index >= 0 && index < store.messages().size())
        m_messageID = store.messages().at(index).id;
    connect(&store, &ChatStore::messageChanged, this, [this](int changed) {
        if (changed == m_index)
            rebuild();
    });
    rebuild();
}

ChatMessageBubble::~ChatMessageBubble() = default;

void ChatMessageBubble::setIsLast(bool last) { m_isLast = last; }
void ChatMessageBubble::setIsStreaming(bool streaming) { m_isStreaming = streaming; }
void ChatMessageBubble::setHasKey(bool hasKey) { m_hasKey = hasKey; }
void ChatMessageBubble::setLatestProposalID(const std::optional<QUuid> &id)
{
    m_latestProposalID = id;
}
void ChatMessageBubble::setTheme(const ConnectionTheme &theme) { m_theme = theme; }

void ChatMessageBubble::rebuild()
{
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (m_index < 0 || m_index >= m_store.messages().size())
        return;
    auto *text = new QLabel(m_store.messages().at(m_index).rawText, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    m_column->addWidget(text);
}

} // namespace vantorel
