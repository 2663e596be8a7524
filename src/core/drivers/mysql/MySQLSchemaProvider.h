#pragma once

#include "core/database/CellText.h"
#include "core/database/ConsoleEntry.h"
#include "core/database/DatabaseDriver.h"
#include "core/database/SchemaProvider.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class MySQLDriver;

// Reads the catalogue of the connection's current database from information_schema through
// the session's own MySQL driver. A schema is a database here: only the selected one is shown.
// Database and table names reach the catalogue queries as bound parameters.
class MySQLSchemaProvider : public SchemaProvider,
                            public std::enable_shared_from_this<MySQLSchemaProvider>
{
public:
    // Asked anew for every query, on the main thread: the session's current MySQL driver, or
    // nothing while there is none.
    using DriverProvider = std::function<std::shared_ptr<MySQLDriver>()>;

    MySQLSchemaProvider(DriverProvider driverProvider, ConsoleSink console);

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

    // The database the last snapshot found; empty before the first one or when none is selected.
    QString database() const { return m_database; }

    // Turning catalogue rows into schema values; a row without what a value needs gives nothing.
    using ForeignKeysByTable = QMap<QString, QList<ForeignKey>>;
    static std::optional<RoutineInfo> makeRoutine(const Row &row, const QString &database);
    static ForeignKeysByTable foreignKeysFromRows(const QList<Row> &rows, const QString &database);
    static std::optional<ColumnInfo> makeColumn(const Row &row, const QString &database,
                                                const QList<ForeignKey> &tableForeignKeys);
    static QList<IndexInfo> makeIndexes(const QList<Row> &rows, const QString &database,
                                        const QString &table);
    static std::optional<ConstraintInfo> makeConstraint(const Row &row, const QString &database,
                                                        const QString &table);
    static std::optional<TriggerInfo> makeTrigger(const Row &row, const QString &database,
                                                  const QString &table);

private:
    struct TableRows
    {
        QString table;
        QList<Row> rows;
    };
    // For a relation of the last snapshot: its name and the rows of sql, bound with the
    // database and that name; nothing, without a query, for any other identifier.
    QCoro::Task<std::optional<TableRows>> loadTableRows(qint64 relationID, QString sql,
                                                        CancellationToken token);
    QCoro::Task<QList<Row>> queryRows(QString sql, BindValues binds, CancellationToken token);
    QCoro::Task<ForeignKeysByTable> loadForeignKeysByTable(CancellationToken token);
    QCoro::Task<QHash<qint64, QList<ColumnInfo>>> loadAllColumns(ForeignKeysByTable foreignKeys,
                                                                 CancellationToken token);
    QCoro::Task<QList<ColumnInfo>> loadTableColumns(QString table, QList<ForeignKey> foreignKeys,
                                                    CancellationToken token);
    QCoro::Task<QHash<QString, QStringList>> loadCheckClauses(std::optional<QString> table,
                                                              CancellationToken token);
    void report(const QString &message) const;

    DriverProvider m_driverProvider;
    ConsoleSink m_console;
    QString m_database;
    QHash<qint64, QString> m_tableNamesByID;
};

} // namespace vantorel
