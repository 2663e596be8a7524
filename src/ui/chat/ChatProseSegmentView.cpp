#include "ChatProseSegmentView.h"

#include "MarkdownProse.h"

#include <QVBoxLayout>

namespace vantorel {

namespace {

QVBoxLayout *stackOf(QWidget *owner, int spacing)
{
    auto *stack = new QVBoxLayout(owner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

} // namespace

ChatProseSegmentView::ChatProseSegmentView(std::shared_ptr<ProseSegment> segment, int spacing,
                                           QWidget *parent)
    : QWidget(parent), m_segment(std::move(segment)), m_column(stackOf(this, spacing), this)
{
    setObjectName(QStringLiteral("ChatProseSegment"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    connect(m_segment.get(), &ProseSegment::textChanged, this,
            &ChatProseSegmentView::segmentChanged);
    connect(m_segment.get(), &ProseSegment::blocksChanged, this,
            &ChatProseSegmentView::segmentChanged);
    m_makeRest.setSingleShot(true);
    m_makeRest.setInterval(0);
    connect(&m_makeRest, &QTimer::timeout, this, &ChatProseSegmentView::segmentChanged);
}

void ChatProseSegmentView::makeRestLater()
{
    m_makeRest.start();
}

MarkdownProse *ChatProseSegmentView::rawProse() const
{
    return qobject_cast<MarkdownProse *>(m_column.view(kRawKey));
}

void ChatProseSegmentView::feedRaw(MarkdownProse &prose)
{
    const QString &text = m_segment->text();
    const qsizetype has = prose.text().size();
    if (m_fed == &prose && m_fedRewrites == m_segment->rewrites() && has <= text.size()) {
        prose.appendText(QStringView(text).sliced(has));
        return;
    }
    // A copy of its own: a share would be copied whole at the segment's next piece.
    prose.setText(QString(text.constData(), text.size()));
    m_fed = &prose;
    m_fedRewrites = m_segment->rewrites();
}

} // namespace vantorel
