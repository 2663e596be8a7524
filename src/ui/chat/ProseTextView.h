#pragma once

#include "ProseDocument.h"

#include "core/chat/MarkdownBlocks.h"

#include <QTextBrowser>
#include <QUrl>
#include <functional>

namespace vantorel {

// Opens an address the user clicked; the desktop's handler unless a host or test sets another.
using LinkOpener = std::function<void(const QUrl &)>;
LinkOpener desktopLinkOpener();

// Consecutive prose blocks (never tables) in one selectable text, as tall as its text at the
// width it is given, up to a bound past which it scrolls on its own. Links open through the
// opener only when clicked, and only http, https and mailto addresses; nothing is ever loaded
// from the network or the disk.
class ProseTextView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ProseTextView(LinkOpener openLink, QWidget *parent = nullptr);

    // Rewrites the paragraphs from the first block that differs; those before it keep their
    // layout. A block that only grew keeps its pieces that did not change, so text streaming
    // onto the last block lays out its last piece alone.
    void setBlocks(const QList<MarkdownBlocks::Block> &blocks);
    const QList<MarkdownBlocks::Block> &blocks() const { return m_blocks; }

    // While set, a text that scrolls on its own keeps its end in view as it grows, unless the
    // reader moved it away from the end: the text that streams in is the newest.
    void setFollowsEnd(bool follows);
    bool followsEnd() const { return m_followsEnd; }

    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void changeEvent(QEvent *event) override;

private:
    // Writes the blocks from `first` on, keeping `keptPieces` of that block as they are.
    void writeFrom(qsizetype first, qsizetype keptPieces, QList<QList<ProsePiece>> pieces);
    void keepGlyphs(int from);
    void fitHeight();
    void linkClicked(const QUrl &url) const;

    LinkOpener m_openLink;
    QList<MarkdownBlocks::Block> m_blocks;
    // The pieces each block was written in, one paragraph of the document each.
    QList<QList<ProsePiece>> m_pieces;
    bool m_followsEnd = false;
    // The own scroll bar shows the end of the text.
    bool m_atEnd = true;
};

} // namespace vantorel
