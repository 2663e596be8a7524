#include "GraphemeText.h"

#include <QTextBoundaryFinder>
#include <algorithm>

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
    // A boundary finder reads its whole text first, seconds for megabytes, so it reads a growing
    // start instead: a boundary depends on the units before it and the one at it, so those found
    // before the start's end are the whole text's.
    for (qsizetype reach = std::max<qsizetype>(2 * whole + 2, 64);; reach *= 2) {
        const bool partial = reach < text.size();
        const qsizetype length = partial ? reach : text.size();
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData(), length);
        qsizetype count = 0;
        qsizetype cut = 0;
        qsizetype boundary = 0;
        while ((boundary = graphemes.toNextBoundary()) > 0) {
            if (partial && boundary == length)
                break;
            ++count;
            if (count == kept)
                cut = boundary;
            if (count > whole)
                return text.left(cut) + QChar(0x2026);
        }
        if (!partial)
            return text;
    }
}

QString cutToGraphemes(const QString &text, qsizetype maxCharacters)
{
    return elidedGraphemes(text, maxCharacters, maxCharacters);
}

} // namespace vantorel
