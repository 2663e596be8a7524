#pragma once

#include "SQLDiagnostic.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringView>

namespace vantorel {

class SchemaIndexStore;
class UserDefaults;
struct RelationInfo;

// Warns where a relation is named, unquoted, by a word that reaches no relation while a
// relation reachable only in quotes carries that name in another letter case (FROM users with
// only a table "Users" on PostgreSQL). Each warning's fix is that relation's name quoted.
// Only the word right after FROM, JOIN, UPDATE, INTO, TABLE, REFERENCES or TRUNCATE is
// examined: columns and aliases may well be spelled like a table.
//
// The lint runs on every keystroke, so an editor keeps one per store: what it gathers from the
// relations is kept until the store's relations change. Main thread, like the store.
class StrictQuotingLint
{
public:
    explicit StrictQuotingLint(const SchemaIndexStore *store);

    // In text order; reads the store and changes nothing. Empty while the relations are not
    // loaded.
    QList<SQLDiagnostic> check(QStringView text);

private:
    void gatherRelations(const QList<RelationInfo> &relations);

    const SchemaIndexStore *m_store;
    QObject m_context; // ties the store's change signal to this lint's lifetime
    bool m_valid = false;
    const RelationInfo *m_source = nullptr;
    qsizetype m_sourceSize = 0;
    // Lower-cased name -> the first relation of that name that only quotes can reach.
    QHash<QString, const RelationInfo *> m_index;
    // Every name a relation has, as stored, sequences included.
    QSet<QString> m_names;
};

// One run of the lint over text, for callers that keep no lint.
QList<SQLDiagnostic> checkStrictQuoting(QStringView text, const SchemaIndexStore &store);

// The editor's switch for the lint, "sql.strictIdentifierQuoting"; on when never written.
inline const QString strictQuotingKey = QStringLiteral("sql.strictIdentifierQuoting");
bool strictQuotingEnabled(const UserDefaults &defaults);

} // namespace vantorel
