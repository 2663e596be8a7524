#pragma once

#include "core/database/CellText.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/SchemaProvider.h"

#include <QHash>
#include <QPair>
#include <functional>
#include <memory>

namespace vantorel {

class SQLServerDriver;

// The catalogue of a SQL Server database, read from its sys views on the session's own
// connection. Relations, schemas and routines keep SQL Server's object ids.
class SQLServerSchemaProvider : public SchemaProvider,
                                public std::enable_shared_from_this<SQLServerSchemaProvider>
{
public:
    // The session's current SQL Server driver, or nothing; called on the main thread.
    using DriverProvider = std::function<std::shared_ptr<SQLServerDriver>()>;

    SQLServerSchemaProvider(DriverProvider driverProvider, ConsoleSink console);

    QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken token) override;
    QCoro::Task<QList<ColumnInfo>> loadColumns(qint64 relationID, CancellationToken token) override;
    QCoro::Task<QList<IndexInfo>> loadIndexes(qint64 relationID, CancellationToken token) override;
    QCoro::Task<QList<ConstraintInfo>> loadConstraints(qint64 relationID,
                                                       CancellationToken token) override;
    QCoro::Task<QList<TriggerInfo>> loadTriggers(qint64 relationID,
                                                 CancellationToken token) override;
    using SchemaProvider::loadColumns;
    using SchemaProvider::loadConstraints;
    using SchemaProvider::loadIndexes;
    using SchemaProvider::loadTopLevel;
    using SchemaProvider::loadTriggers;

    // Schema and name of every table and view of the last successful relations load.
    const QHash<qint64, QPair<QString, QString>> &relationsByID() const { return m_relationsByID; }

    // The catalogue texts.
    static QString schemasQuery();
    static QString relationsQuery();
    static QString routinesQuery();
    static QString foreignKeysQuery();
    static QString columnsQuery(std::optional<qint64> relationID);
    static QString primaryKeysQuery(std::optional<qint64> relationID);
    static QString checksQuery(std::optional<qint64> relationID);
    static QString indexesQuery(qint64 relationID);
    static QString constraintsQuery(qint64 relationID);
    static QString triggersQuery(qint64 relationID);
    // The shared type name of a SQL Server type name (lower case).
    static QString typeName(const QString &sqlServerType);

private:
    using ForeignKeysByTable = QHash<qint64, QList<ForeignKey>>;

    QCoro::Task<QList<Row>> query(QString sql);
    QCoro::Task<ForeignKeysByTable> foreignKeysOrEmpty();
    QCoro::Task<QHash<qint64, QStringList>> checksOrEmpty(std::optional<qint64> relationID);
    void report(const QString &what, const QString &description);

    DriverProvider m_driverProvider;
    ConsoleSink m_console;
    QHash<qint64, QPair<QString, QString>> m_relationsByID;
};

} // namespace vantorel
