#pragma once

#include "core/chat/InlineMarkdown.h"
#include "core/chat/MarkdownBlocks.h"

#include <QColor>
#include <QFont>

class QTextCursor;
class QWidget;

namespace vantorel {

// The fonts and colours prose is drawn in, for a widget's light or dark palette.
struct ProseStyle
{
    QFont body;
    QFont code;
    QColor text;
    QColor secondary;
    QColor link;

    static ProseStyle of(const QWidget *widget);
};

// A stretch of a block's inline runs that is one paragraph of a text document.
using ProsePiece = QList<InlineRun>;

// The inline runs of one non-table block in pieces of a few thousand characters, cut after a
// space where one comes soon enough: a document lays a paragraph out whole on every change, so
// a long block that streams in lays out only its last piece. Always at least one piece; the
// pieces of a text's beginning stay the same as the text grows, all but the last.
QList<ProsePiece> prosePieces(const MarkdownBlocks::Block &block);

// Writes one non-table block, through character formats only: no HTML is read and no
// resource is asked for. Its first piece goes into the document's existing empty paragraph
// when it is the first block, else into a new paragraph after the cursor; each further piece
// into a paragraph of its own that carries the text on. With `from` above zero, only the
// pieces from there on are written, after the earlier ones at the cursor.
void writeProseBlock(QTextCursor &cursor, const MarkdownBlocks::Block &block,
                     const QList<ProsePiece> &pieces, qsizetype from, const ProseStyle &style,
                     bool first);

} // namespace vantorel
