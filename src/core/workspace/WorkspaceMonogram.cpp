#include "WorkspaceMonogram.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace vantorel {

namespace {

// The first user-perceived character, so an accent or a surrogate pair stays whole.
QString firstCharacter(const QString &word)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = boundaries.toNextBoundary();
    return word.left(end > 0 ? end : 1);
}

} // namespace

QString workspaceMonogram(const QString &name)
{
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    QString initials = firstCharacter(words.at(0));
    if (words.size() >= 2)
        initials += firstCharacter(words.at(1));
    return initials.toUpper();
}

} // namespace vantorel
