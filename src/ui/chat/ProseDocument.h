#pragma once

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

// Writes one non-table block as one paragraph of a text document, through character formats
// only: no HTML is read and no resource is asked for. The first block of a document goes
// into its existing empty paragraph, every later one into a new paragraph after the cursor.
void writeProseBlock(QTextCursor &cursor, const MarkdownBlocks::Block &block,
                     const ProseStyle &style, bool first);

} // namespace vantorel
