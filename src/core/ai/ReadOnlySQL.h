#pragma once

#include "core/database/DatabaseEngine.h"

#include <QStringView>

namespace vantorel {

// The first filter on SQL a model wants to run, read as the engine's server reads it: exactly
// one statement that begins with SELECT, WITH, VALUES, TABLE, SHOW, EXPLAIN of a statement that
// passes itself, MySQL's DESCRIBE, or on SQLite a PRAGMA that only reports; no word anywhere
// that writes, runs other text, ends the transaction or opens a second statement; no function
// whose effect outlives a rolled-back transaction; on MySQL no executable comment and no
// assignment to a variable. Literals, comments and quoted names never count, except that such
// functions are refused however their names are written. The connection of its own that the
// drivers give these reads, in a read-only transaction, is the second, stronger filter.
bool isReadOnlySQL(QStringView sql, DatabaseEngine engine);

// Whether the text holds a COMMIT, a ROLLBACK or a SAVE TRANSACTION of its own (literals,
// comments and quoted names aside), which would end a transaction meant to be rolled back.
bool controlsTransaction(QStringView sql);

// What the read-only road runs on engine: text that passes isReadOnlySQL and, on SQL Server,
// whose read-only form is a transaction rolled back afterwards, no text that ends it.
bool passesReadOnlyRoad(QStringView sql, DatabaseEngine engine);

} // namespace vantorel
