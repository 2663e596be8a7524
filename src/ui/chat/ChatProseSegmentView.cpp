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
}

MarkdownProse *ChatProseSegmentView::rawProse() const
{
    return qobject_cast<MarkdownProse *>(m_column.view(kRawKey));
}

} // namespace vantorel
