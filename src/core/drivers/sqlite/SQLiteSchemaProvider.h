#pragma once

#include "SQLiteConnection.h"

#include "core/database/CellText.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/SchemaProvider.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <memory>

namespace vantorel {

// The schema source of SQLite connections: reads sqlite_master and the table_info,
// foreign_key_list and index_list pragmas through the session driver's open connection, in
// turn with the user's statements on its queue. Objects are named by fnv1aHash of their names,
// so identifiers survive reconnects. Never writes to the database. Used on the main thread.
class SQLiteSchemaProvider : public SchemaProvider
{
public:
    // Gives the open connection to read from, or nothing (no session, driver closed).
    using ConnectionProvider = std::function<std::shared_ptr<SQLiteConnection>()>;

    SQLiteSchemaProvider(ConnectionProvider connectionProvider, ConsoleSink console,
                         QString schemaName = QStringLiteral("main"));
    ~SQLiteSchemaProvider() override;

    // Tables before views, each by name; every table's columns and foreign keys. A failed
    // relation list becomes a failed list and one console line; it never throws.
    QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken token) override;
    // The per-relation loads answer empty lists for ids the last snapshot did not list, and
    // throw IntrospectionError::notConnected() without an open connection.
    QCoro::Task<QList<ColumnInfo>> loadColumns(qint64 relationID, CancellationToken token) override;
    QCoro::Task<QList<IndexInfo>> loadIndexes(qint64 relationID, CancellationToken token) override;
    // SQLite constraints are not read: always empty.
    QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64 relationID,
                                                       CancellationToken token) override;
    QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64 relationID,
                                                 CancellationToken token) override;

    using SchemaProvider::loadColumns;
    using SchemaProvider::loadConstraints;
    using SchemaProvider::loadIndexes;
    using SchemaProvider::loadTopLevel;
    using SchemaProvider::loadTriggers;

    // Relation id → name, as of the last snapshot whose relation list could be read.
    QHash<qint64, QString> tableNamesByID() const;
    QString schemaName() const;

    // One table_info row (cid, name, type, notnull, dflt_value, pk) as a column; nothing for a
    // short row or one without a name.
    static std::optional<ColumnInfo> columnFromTableInfo(const Row &row,
                                                         const QSet<QString> &foreignKeyColumns);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// SQLite's free-form declared column type as the catalogue's canonical type name (int4, text,
// float8 …): exact names first, then SQLite's own affinity order of substrings, else the
// lower-cased declaration itself.
QString canonicalSQLiteTypeName(const QString &declaredType);

} // namespace vantorel
