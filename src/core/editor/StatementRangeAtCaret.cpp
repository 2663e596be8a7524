/*
 * Finds the semicolons around the caret, then trims blanks inward.
 */
#include "StatementRangeAtCaret.h"

#include <algorithm>

namespace vantorel {

namespace {

bool isTrimmed(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

} // namespace

TextRange statementRangeAtCaret(QStringView text, qsizetype caret)
{
    const qsizetype length = text.size();
    const qsizetype c = std::clamp<qsizetype>(caret, 0, length);
    const qsizetype before = c > 0 ? text.first(c).lastIndexOf(u';') : -1;
    // Without an earlier semicolon, -1 + 1 gives the text start. In "a; b" with the caret at 4,
    // start is 2, then trimmed to 3.
    qsizetype start = before + 1;
    const qsizetype after = text.indexOf(u';', c);
    qsizetype end = after < 0 ? length : after;
    while (start < end && isTrimmed(text.at(start)))
        ++start;
    while (end > start && isTrimmed(text.at(end - 1)))
        --end;
    return {start, end - start};
}

} // namespace vantorel
