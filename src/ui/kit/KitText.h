#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace vantorel::KitText {

// Text broken at any character into lines no wider than width (paths have no blanks to break
// at). Characters of a surrogate pair stay together.
QStringList wrapAnywhere(const QString &text, const QFontMetrics &metrics, int width);

// The text on at most maxLines lines of width, broken anywhere and shortened in the middle
// with "…" when it needs more; lines joined with line breaks. A width of 0 or less gives the
// text unchanged.
QString middleElidedLines(const QString &text, const QFontMetrics &metrics, int width,
                          int maxLines);

} // namespace vantorel::KitText
