#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace vantorel {

// The texts agents send for connections: which are missing, and which may reach an approval
// sheet.
namespace AgentText {

// True when the text is not given or holds only blanks (spaces and tabs, never line breaks).
bool isBlank(const std::optional<QString> &text);
// C0, DEL, C1, the line and paragraph separators, and the invisible and direction-changing
// format characters: characters that could lay out false lines or words in an approval text.
bool hasControlCharacters(const QString &text);

// A named text field as the agent's key path names it ("ssh.host").
using NamedText = std::pair<QString, const std::optional<QString> *>;
// "<field> must not contain control characters" for the first field holding one, or none.
std::optional<QString> controlCharacterMessage(const QList<NamedText> &fields);

} // namespace AgentText

} // namespace vantorel
