#pragma once

#include <QChar>
#include <QStringView>

#include <optional>

namespace vantorel {

// What the SQL editor does around a typed character: brackets and quotes close themselves,
// a typed closer steps over the same closer, and some characters open completion.
namespace EditorTyping {

// The closing partner of "(", "[", "{", "'" and '"'.
std::optional<QChar> closingPartner(QChar opening);

// ")", "]", "}", "'" and '"': typed in front of the same character, the caret steps over it.
bool stepsOver(QChar closing);

// Whether the text just inserted, with the caret now behind it, opens completion: its last
// character is a letter, a number, "_" or ".", or it is a space after a trigger word.
bool opensCompletion(QStringView text, qsizetype caret, QStringView inserted);

// Whether the word before the caret (one space before the caret skipped) is one of the words
// after which a space opens completion: JOIN, FROM, WHERE, AND, OR, ON, BY, HAVING, SET,
// SELECT, INTO, UPDATE, USING, WHEN, RETURNING, in any case. The word is the run of ASCII
// letters and underscores; a digit ends it.
bool followsTriggerWord(QStringView text, qsizetype caret);

} // namespace EditorTyping

} // namespace vantorel
