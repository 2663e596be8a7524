#include "ProseTextView.h"

#include "ProseDocument.h"

#include "core/chat/InlineMarkdown.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QEvent>
#include <QTextBlock>
#include <QtMath>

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
    fitHeight();
}

void ProseTextView::setBlocks(const QList<MarkdownBlocks::Block> &blocks)
{
    qsizetype same = 0;
    while (same < blocks.size() && same < m_blocks.size() && blocks.at(same) == m_blocks.at(same))
        ++same;
    if (same == blocks.size() && same == m_blocks.size())
        return;
    m_blocks = blocks;
    writeFrom(same);
}

void ProseTextView::writeFrom(qsizetype first)
{
    QTextDocument *doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (first == 0) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    } else {
        // From the end of the last kept paragraph, so its own format stays.
        const QTextBlock kept = doc->findBlockByNumber(int(first) - 1);
        cursor.setPosition(kept.position() + kept.length() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    const ProseStyle style = ProseStyle::of(this);
    for (qsizetype i = first; i < m_blocks.size(); ++i)
        writeProseBlock(cursor, m_blocks.at(i), style, i == 0);
    cursor.endEditBlock();
}

QVariant ProseTextView::loadResource(int, const QUrl &)
{
    return {};
}

void ProseTextView::changeEvent(QEvent *event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_blocks.isEmpty())
        writeFrom(0);
}

void ProseTextView::fitHeight()
{
    const int height = qCeil(document()->size().height()) + 2 * frameWidth();
    if (height != this->height() || maximumHeight() != height)
        setFixedHeight(height);
}

void ProseTextView::linkClicked(const QUrl &url) const
{
    if (const std::optional<QUrl> openable = InlineMarkdown::openableLink(url.toString()))
        m_openLink(*openable);
}

} // namespace vantorel
