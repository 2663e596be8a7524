#pragma once

#include <QString>
#include <QStringView>

namespace vantorel {

// Counts and cuts in user-perceived characters, so an emoji or a letter with combining marks
// counts once and is never split. Every character limit on shown text and on text sent to a
// model uses these.
qsizetype graphemeCount(QStringView text);
// The text itself while it has at most `whole` characters; else its first `kept` ones and "…".
QString elidedGraphemes(const QString &text, qsizetype whole, qsizetype kept);
// text itself when it has at most maxCharacters characters, else its first maxCharacters
// followed by "…".
QString cutToGraphemes(const QString &text, qsizetype maxCharacters);

} // namespace vantorel
