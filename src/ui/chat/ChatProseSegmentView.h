#pragma once

#include "LazyBlockColumn.h"

#include "core/ai/ProseSegment.h"

#include <QPointer>
#include <memory>

namespace vantorel {

class MarkdownProse;

// One prose segment of an answer: the raw text while it streams, its blocks once parsed. It
// holds the views its bubble makes, keyed by block, made as they near the view, and tells the
// bubble when the segment's text or blocks change.
class ChatProseSegmentView : public LazyBlockColumn
{
    Q_OBJECT
public:
    static inline const QString kRawKey = QStringLiteral("raw");

    ChatProseSegmentView(std::shared_ptr<ProseSegment> segment, int spacing,
                         QWidget *parent = nullptr);

    const std::shared_ptr<ProseSegment> &segment() const { return m_segment; }
    LazyBlockColumn &column() { return *this; }
    const LazyBlockColumn &column() const { return *this; }
    // The view of the raw text, while there is one.
    MarkdownProse *rawProse() const;
    // Brings the raw text's view up to the segment's text. While the text grows, only what
    // came since the last call is handed on, so that the view's copy grows in place.
    void feedRaw(MarkdownProse &prose);
    // The column's items were set for the segment's blocks as they are and hold nothing else
    // that changes: setting them again would change nothing.
    bool showsCurrentBlocks() const;
    // The raw text's view, the column's only one, holds all of the segment's text as it is.
    bool showsCurrentRaw() const;
    // Counts the segment's new lists of blocks.
    int blocksVersion() const { return m_blocksVersion; }
    // Notes the version of the blocks the items were set for; -1 when they hold what changes
    // otherwise (charts follow the runs).
    void noteBlocksShown(int version) { m_shownVersion = version; }

Q_SIGNALS:
    void segmentChanged();

private:
    std::shared_ptr<ProseSegment> m_segment;
    // The view fed last, and the segment's rewrites as of then.
    QPointer<MarkdownProse> m_fed;
    int m_fedRewrites = 0;
    int m_blocksVersion = 0;
    int m_shownVersion = -1;
};

} // namespace vantorel
