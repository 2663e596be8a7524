#pragma once

#include "SQLToken.h"

#include <QList>
#include <QStringView>

namespace vantorel {

// Whether a backslash inside a quoted string or identifier escapes the next unit. Standard SQL
// gives it no meaning; MySQL's default mode (and PostgreSQL's E'' strings) let it escape a
// quote, so checks that must hold for every server read the text both ways.
enum class SQLStringEscapes { none, backslash };

// The one lexical pass over SQL text: a flat list of tokens in text order, non-overlapping,
// each at least one unit long. Every unit of the text lies in exactly one token, except space,
// tab, line feed and carriage return, which are skipped. Never fails; any thread.
QList<SQLToken> tokenizeSQL(QStringView text, SQLStringEscapes escapes = SQLStringEscapes::none);

// Just after the quote that closes the quoted literal or identifier opening at open (its quote
// character doubled stays inside), or the end of the text when it is never closed.
qsizetype sqlQuotedLiteralEnd(QStringView text, qsizetype open, SQLStringEscapes escapes);

} // namespace vantorel
