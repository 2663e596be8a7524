#include "GraphemeText.h"

#include <QTextBoundaryFinder>

namespace vantorel {

qsizetype graphemeCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString elidedGraphemes(const QString &text, qsizetype whole, qsizetype kept)
{
    // No cluster is shorter than one UTF-16 unit.
    if (text.size() <= whole)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype cut = 0;
    while (graphemes.toNextBoundary() > 0) {
        ++count;
        if (count == kept)
            cut = graphemes.position();
        if (count > whole)
            return text.left(cut) + QChar(0x2026);
    }
    return text;
}

QString cutToGraphemes(const QString &text, qsizetype maxCharacters)
{
    return elidedGraphemes(text, maxCharacters, maxCharacters);
}

} // namespace vantorel
