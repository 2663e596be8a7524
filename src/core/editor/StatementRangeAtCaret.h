#pragma once

#include "TextRange.h"

#include <QStringView>

namespace vantorel {

// The statement around the caret, for a snippet that replaces the whole statement: from just
// after the last ";" before the caret (or the start) to the first ";" at or after it (or the
// end), with spaces, tabs, line feeds and carriage returns trimmed off both ends. Semicolons
// are found by plain search, also inside literals and comments, so the cut is predictable
// while the user is still typing an unfinished statement. The caret is clamped to the text.
TextRange statementRangeAtCaret(QStringView text, qsizetype caret);

} // namespace vantorel
