#pragma once

#include "SQLCompletionItem.h"

#include <QList>
#include <QString>

namespace vantorel {

// How the completion list draws an item: one of three row layouts, each with its height, and
// the texts that are not the item's own. Pure.
enum class SQLCompletionRowLayout { plain, join, savedQuery };

// A join payload wins over a saved-query payload; neither gives a plain row.
SQLCompletionRowLayout completionRowLayout(const SQLCompletionItem &item);
int completionRowHeight(SQLCompletionRowLayout layout);
// The list's height for the items: 8 of padding plus every row, at most 320; more rows scroll.
int completionListHeight(const QList<SQLCompletionItem> &items);
// The most an inline list of the items may take: maxRows rows of 44 when any item is a join or
// a saved query, else of 30, however many items there are.
int maxListHeight(const QList<SQLCompletionItem> &items, int maxRows);
// The second line of a join row: "ON " and the condition, or the hint that none is known.
QString joinConditionText(const SQLJoinSuggestion &join);
// A saved query's SQL on one line: line feeds become spaces; over 80 user-perceived characters
// it is cut to 77 and "…".
QString savedQueryPreview(const QString &sql);
// A saved query's SQL as a detail pane or a tool tip shows it whole: at most its first 10,000
// characters and "…". A label lays its text out at once, so a script of megabytes would hold
// the window for as long.
QString savedQueryShownSQL(const QString &sql);

} // namespace vantorel
