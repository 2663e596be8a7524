#pragma once

#include <QStringView>

namespace vantorel {

// Whether a statement only reads: its first token that is not a comment is one of the words
// SELECT, WITH, EXPLAIN, SHOW, VALUES or TABLE (any case), no later word makes it write
// (INSERT, UPDATE, DELETE, MERGE, INTO, CREATE, EXECUTE: data-changing CTEs, EXPLAIN ANALYZE of
// a write, SELECT ... INTO, FOR UPDATE) and no second statement follows a semicolon. Literals,
// comments and quoted identifiers never count; the text must pass read both with and without
// backslash escapes in quotes, so MySQL's escapes hide no write. Empty text is not a read. This
// is a lexical check: functions with side effects are left to the server's read-only session.
bool isReadOnlyStatement(QStringView sql);

} // namespace vantorel
