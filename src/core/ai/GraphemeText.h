#pragma once

#include <QString>
#include <QStringView>

namespace vantorel {

// Counts and cuts in user-perceived characters, so an emoji or a letter with combining marks
// counts once and is never split. Every character limit on text sent to a model uses these.
qsizetype graphemeCount(QStringView text);
// text itself when it has at most maxCharacters characters, else its first maxCharacters
// followed by "…".
QString cutToGraphemes(const QString &text, qsizetype maxCharacters);

} // namespace vantorel
