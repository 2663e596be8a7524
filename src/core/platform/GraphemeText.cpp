#include "GraphemeText.h"

#include <QTextBoundaryFinder>

namespace vantorel {

QString elidedGraphemes(const QString &text, qsizetype whole, qsizetype kept)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype cut = 0;
    while (graphemes.toNextBoundary() >= 0) {
        ++count;
        if (count == kept)
            cut = graphemes.position();
        if (count > whole)
            return text.left(cut) + QChar(0x2026);
    }
    return text;
}

} // namespace vantorel
