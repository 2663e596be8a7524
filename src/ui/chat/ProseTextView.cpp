#include "ProseTextView.h"

#include "core/chat/InlineMarkdown.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

namespace vantorel {

LinkOpener desktopLinkOpener()
{
    return [](const QUrl &url) {
        QDesktopServices::openUrl(url);
    };
}

ProseTextView::ProseTextView(LinkOpener openLink, QWidget *parent)
    : QTextBrowser(parent), m_openLink(std::move(openLink))
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                            | Qt::LinksAccessibleByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ProseTextView::fitHeight);
    connect(this, &QTextBrowser::anchorClicked, this, &ProseTextView::linkClicked);
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_atEnd = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followsEnd && m_atEnd)
            bar->setValue(maximum);
    });
    fitHeight();
}

void ProseTextView::setFollowsEnd(bool follows)
{
    m_followsEnd = follows;
}

namespace {

// Whether a block of b written over one of a keeps a's start: same kind, heading level and
// item number.
bool sameStart(const MarkdownBlocks::Block &a, const MarkdownBlocks::Block &b)
{
    using namespace MarkdownBlocks;
    if (a.index() != b.index())
        return false;
    if (const auto *heading = std::get_if<Heading>(&a))
        return heading->level == std::get<Heading>(b).level;
    if (const auto *item = std::get_if<Ordered>(&a))
        return item->number == std::get<Ordered>(b).number;
    return true;
}

QList<QList<ProsePiece>> piecesOf(const QList<MarkdownBlocks::Block> &blocks, qsizetype from)
{
    QList<QList<ProsePiece>> pieces;
    for (qsizetype i = from; i < blocks.size(); ++i)
        pieces.append(prosePieces(blocks.at(i)));
    return pieces;
}

} // namespace

void ProseTextView::setBlocks(const QList<MarkdownBlocks::Block> &blocks)
{
    qsizetype same = 0;
    while (same < blocks.size() && same < m_blocks.size() && blocks.at(same) == m_blocks.at(same))
        ++same;
    if (same == blocks.size() && same == m_blocks.size())
        return;
    QList<QList<ProsePiece>> pieces = piecesOf(blocks, same);
    qsizetype kept = 0;
    if (same < blocks.size() && same < m_blocks.size()
        && sameStart(m_blocks.at(same), blocks.at(same))) {
        const QList<ProsePiece> &written = m_pieces.at(same);
        const QList<ProsePiece> &now = pieces.constFirst();
        while (kept < written.size() && kept < now.size() && written.at(kept) == now.at(kept))
            ++kept;
    }
    m_blocks = blocks;
    writeFrom(same, kept, std::move(pieces));
}

void ProseTextView::writeFrom(qsizetype first, qsizetype keptPieces,
                              QList<QList<ProsePiece>> pieces)
{
    int keptParagraphs = int(keptPieces);
    for (qsizetype i = 0; i < first; ++i)
        keptParagraphs += int(m_pieces.at(i).size());
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (keptParagraphs == 0) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    } else {
        // From the end of the last kept paragraph, so its own format stays.
        const QTextBlock kept = doc->findBlockByNumber(keptParagraphs - 1);
        cursor.setPosition(kept.position() + kept.length() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    const ProseStyle style = ProseStyle::of(this);
    m_pieces.resize(first);
    for (qsizetype i = first; i < m_blocks.size(); ++i) {
        QList<ProsePiece> &blockPieces = pieces[i - first];
        writeProseBlock(cursor, m_blocks.at(i), blockPieces, i == first ? keptPieces : 0, style,
                        i == 0);
        m_pieces.append(std::move(blockPieces));
    }
    // Before the edit ends, which lays the new paragraphs out.
    keepGlyphs(keptParagraphs);
    cursor.endEditBlock();
}

namespace {

// Past this many characters a text's paragraphs are shaped again at each paint, as Qt does by
// default: their kept glyphs would cost tens of bytes a character, megabytes for a long answer.
constexpr int kMostKeptGlyphs = 20'000;

} // namespace

// A document's layout keeps no glyphs by default and shapes every line it paints again, which
// was the most of a page of answers' paint. The paragraphs from `from` on are new or rewritten.
void ProseTextView::keepGlyphs(int from)
{
    QTextDocument *doc = document();
    if (doc->characterCount() > kMostKeptGlyphs)
        return;
    for (QTextBlock block = doc->findBlockByNumber(std::max(0, from - 1)); block.isValid();
         block = block.next())
        block.layout()->setCacheEnabled(true);
}

QVariant ProseTextView::loadResource(int, const QUrl &)
{
    return {};
}

void ProseTextView::changeEvent(QEvent *event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_blocks.isEmpty())
        writeFrom(0, 0, piecesOf(m_blocks, 0));
}

namespace {

// Layouts give no item more than QLAYOUTSIZE_MAX (524287 px); an answer of megabytes lays out
// taller, and its bubble and the transcript around it would be cut off there. A text taller
// than this scrolls on its own instead, well under that bound with the rest of its bubble.
constexpr int kTallestText = 100'000;
// Once scrolling, a text keeps its bar till it is clearly shorter: the bar's width rewraps it.
constexpr int kScrollsTill = kTallestText * 9 / 10;

} // namespace

void ProseTextView::fitHeight()
{
    const int wanted = qCeil(document()->size().height()) + 2 * frameWidth();
    const bool scrolls = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
        ? wanted > kScrollsTill
        : wanted > kTallestText;
    setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int height = scrolls ? std::min(wanted, kTallestText) : wanted;
    if (height != this->height() || maximumHeight() != height)
        setFixedHeight(height);
}

void ProseTextView::linkClicked(const QUrl &url) const
{
    if (const std::optional<QUrl> openable = InlineMarkdown::openableLink(url.toString()))
        m_openLink(*openable);
}

} // namespace vantorel
