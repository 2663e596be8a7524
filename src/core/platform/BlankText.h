#pragma once

#include <QString>
#include <QStringView>

namespace vantorel {

// Blanks are the tab and the Unicode space separators (U+0020, U+00A0, U+3000, ...); line
// breaks are never blanks, so a trim keeps a text's first and last lines whole.
bool isBlank(QChar c);
// True when the text is empty or holds only blanks.
bool isBlankText(QStringView text);
// The text without its leading and trailing blanks.
QStringView trimmedOfBlanks(QStringView text);
QString trimmedOfBlanks(const QString &text);

// The narrower set a few fields are trimmed of: the ASCII space and the tab only, so a
// no-break space stays part of the text.
bool isSpaceOrTab(QChar c);
QStringView trimmedOfSpacesAndTabs(QStringView text);
QString trimmedOfSpacesAndTabs(const QString &text);

} // namespace vantorel
