/*
 * Feeds a segment's streamed text to its view piece by piece and tells, from counters and sizes
 * rather than whole texts, whether the views are current.
 */
#include "ChatProseSegmentView.h"

#include "MarkdownProse.h"

namespace vantorel {

ChatProseSegmentView::ChatProseSegmentView(std::shared_ptr<ProseSegment> segment, int spacing,
                                           QWidget *parent)
    : LazyBlockColumn(spacing, parent), m_segment(std::move(segment))
{
    setObjectName(QStringLiteral("ChatProseSegment"));
    connect(m_segment.get(), &ProseSegment::textChanged, this,
            &ChatProseSegmentView::segmentChanged);
    connect(m_segment.get(), &ProseSegment::blocksChanged, this, [this] {
        // Counted before the signal, so that showsCurrentBlocks() is already out of date when the
        // slots run.
        ++m_blocksVersion;
        Q_EMIT segmentChanged();
    });
}

MarkdownProse *ChatProseSegmentView::rawProse() const
{
    return qobject_cast<MarkdownProse *>(view(kRawKey));
}

void ChatProseSegmentView::feedRaw(MarkdownProse &prose)
{
    const QString &text = m_segment->text();
    const qsizetype has = prose.text().size();
    // Appending needs the same view, no rewrite since and a view not longer than the segment: with
    // "Hel" shown of "Hello", has is 3 and "lo" is added.
    if (m_fed == &prose && m_fedRewrites == m_segment->rewrites() && has <= text.size()) {
        prose.appendText(QStringView(text).sliced(has));
        return;
    }
    // A copy of its own: a share would be copied whole at the segment's next piece.
    prose.setText(QString(text.constData(), text.size()));
    m_fed = &prose;
    m_fedRewrites = m_segment->rewrites();
}

bool ChatProseSegmentView::showsCurrentRaw() const
{
    const MarkdownProse *prose = rawProse();
    // Sizes stand in for comparing the texts; the rewrites count covers changes other than growth.
    return !m_segment->blocks() && prose && m_fed == prose && count() == 1
        && m_fedRewrites == m_segment->rewrites() && prose->text().size() == m_segment->text().size();
}

bool ChatProseSegmentView::showsCurrentBlocks() const
{
    return m_segment->blocks() && m_shownVersion == m_blocksVersion;
}

} // namespace vantorel
