/*
 * Measures and shortens text by walking Qt's grapheme boundaries from the start, one step per
 * cluster.
 */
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

QString cutToGraphemes(const QString &text, qsizetype maxCharacters)
{
    // No cluster is shorter than one UTF-16 unit.
    if (text.size() <= maxCharacters)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype cut = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        // Reached only when a further cluster exists, so text of exactly maxCharacters stays
        // whole: "abcd" cut to 3 gives "abc…", with cut at 3.
        if (count == maxCharacters)
            return text.left(cut) + QChar(0x2026);
        ++count;
        cut = end;
    }
    return text;
}

} // namespace vantorel
