#pragma once

#include "SQLDiagnostic.h"

#include <QList>
#include <QStringView>

namespace vantorel {

class SchemaIndexStore;
class UserDefaults;

// Warns where a relation is named, unquoted, by a word that reaches no relation while a
// relation reachable only in quotes carries that name in another letter case (FROM users with
// only a table "Users" on PostgreSQL). Each warning's fix is that relation's name quoted.
// Only the word right after FROM, JOIN, UPDATE, INTO, TABLE, REFERENCES or TRUNCATE is
// examined: columns and aliases may well be spelled like a table. In text order; reads the
// store and changes nothing. Main thread, like the store.
QList<SQLDiagnostic> checkStrictQuoting(QStringView text, const SchemaIndexStore &store);

// The editor's switch for the lint, "sql.strictIdentifierQuoting"; on when never written.
bool strictQuotingEnabled(const UserDefaults &defaults);

} // namespace vantorel
