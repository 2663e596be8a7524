#pragma once

#include "SQLToken.h"

#include <QList>
#include <QStringView>

namespace vantorel {

// The one lexical pass over SQL text: a flat list of tokens in text order, non-overlapping,
// each at least one unit long. Every unit of the text lies in exactly one token, except space,
// tab, line feed and carriage return, which are skipped. Never fails; any thread.
QList<SQLToken> tokenizeSQL(QStringView text);

} // namespace vantorel
