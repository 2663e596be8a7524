/*
 * Reads the structure of a MySQL database from information_schema and turns the result rows into
 * the catalogue's own types. loadTopLevel has to run first: it stores the selected database in
 * m_database and fills m_tableNamesByID, through which the per-relation loaders turn an id back
 * into a table name. Queries run through queryRows, and the row helpers read cells by position, so
 * a SELECT list and the helper that reads it must change together. Relation ids are hashes of
 * "database.table", computed in several places, and relations, foreign keys and column lists match
 * up only while those places use the same text.
 */
#include "MySQLSchemaProvider.h"

#include "MySQLDriver.h"
#include "core/database/CatalogueIdentifiers.h"
#include "core/database/PermittedValues.h"
#include "core/database/QueryRunError.h"

#include <QRegularExpression>

namespace vantorel {

namespace {

// Cell k counted from 1; missing when the row is shorter or the value is NULL.
std::optional<QString> cellAt(const Row &row, int k)
{
    // The upper bound is inclusive because k counts from 1: in a row of three cells, 3 reads
    // row[2] and 4 is missing.
    if (k < 1 || k > row.size())
        return std::nullopt;
    return row[k - 1];
}

// An optional sign, then digits only; anything else, or out of range, gives 0.
qint64 signedDecimal(const QString &text, qint64 min, qint64 max)
{
    // toLongLong skips surrounding spaces, so " 7" would pass as 7 without this pattern; with it
    // the result is 0. The expression is static so that it is built once, not for each cell.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // ok is false when the digits overflow 64 bits; min and max then apply the caller's own range.
    // With the limits of qint32, "3000000000" gives 0 instead of wrapping when the caller narrows
    // it.
    if (!ok || value < min || value > max)
        return 0;
    return value;
}

// makeColumn reads these nine columns by number, TABLE_NAME being 1 and EXTRA 9, and
// loadAllColumns groups by the first. The text ends right after the placeholder, so whatever a
// caller appends must start with a space or a line break.
const QString columnsSelect
    = QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, DATA_TYPE, IS_NULLABLE,\n"
                     "       COLUMN_DEFAULT, COLUMN_KEY, ORDINAL_POSITION, EXTRA\n"
                     "FROM information_schema.COLUMNS\n"
                     "WHERE TABLE_SCHEMA = ?");

} // namespace

// Keeps the provider, not a driver: queryRows asks it again for each query, so a connection
// replaced between two queries is picked up.
MySQLSchemaProvider::MySQLSchemaProvider(DriverProvider driverProvider, ConsoleSink console)
    : m_driverProvider(std::move(driverProvider)), m_console(std::move(console))
{ }

// The console sink is optional; without one the message is dropped.
void MySQLSchemaProvider::report(const QString &message) const
{
    if (m_console)
        m_console(ConsoleEntry(ConsoleEntry::Kind::error, message));
}

// Runs one statement and copies its result into a plain list of rows. A missing driver and a
// failed execute both throw, and each caller decides whether that ends its load or only leaves a
// part empty.
QCoro::Task<QList<Row>> MySQLSchemaProvider::queryRows(QString sql, BindValues binds,
                                                       CancellationToken token)
{
    // The shared pointer lives in the coroutine frame, so the driver stays alive while this is
    // suspended, even if the provider's owner lets go of it.
    std::shared_ptr<MySQLDriver> driver = m_driverProvider ? m_driverProvider() : nullptr;
    if (!driver)
        throw QueryRunError::notConnected();
    // The backend id callback is empty, so nobody learns an id to hand to the driver's cancel; the
    // token is the way to stop this query.
    QCoro::Task<QueryResult> running = driver->execute(sql, binds, {}, token);
    const QueryResult result = co_await running;
    QList<Row> rows;
    const qint64 n = result.rows.count();
    rows.reserve(n);
    for (qint64 i = 0; i < n; ++i)
        rows.append(result.rows.row(i));
    co_return rows;
}

// Expects name, type and DTD_IDENTIFIER in cells 1 to 3. A row without a name gives nothing, since
// both the id and the display depend on it.
std::optional<RoutineInfo> MySQLSchemaProvider::makeRoutine(const Row &row, const QString &database)
{
    const auto name = cellAt(row, 1);
    if (row.isEmpty() || !name)
        return std::nullopt;
    RoutineInfo routine;
    // The prefix keeps the hashed text apart from a table's: a routine total in shop hashes
    // "routine:shop.total", a table of that name "shop.total".
    routine.id = fnv1aHash(QStringLiteral("routine:") + database + QLatin1Char('.') + *name);
    routine.schema = database;
    routine.name = *name;
    // A missing type compares unequal to the text, so it falls to procedure like any value other
    // than FUNCTION.
    routine.kind = cellAt(row, 2) == QStringLiteral("FUNCTION") ? RoutineKind::function
                                                                : RoutineKind::procedure;
    // A procedure returns nothing and has no type here; NULL becomes an empty string.
    routine.resultType = cellAt(row, 3).value_or(QString());
    routine.arguments = QString();
    routine.isExtension = false;
    return routine;
}

// Makes one ForeignKey for each column of a constraint, grouped by source table. A key over two
// columns therefore gives two entries, kept in the order of the rows.
MySQLSchemaProvider::ForeignKeysByTable
MySQLSchemaProvider::foreignKeysFromRows(const QList<Row> &rows, const QString &database)
{
    ForeignKeysByTable result;
    for (const Row &row : rows) {
        const auto table = cellAt(row, 1);
        const auto column = cellAt(row, 2);
        const auto targetTable = cellAt(row, 4);
        const auto targetColumn = cellAt(row, 5);
        // The source and target names are required, and a row lacking one is skipped without
        // ending the load. The constraint name, target schema and position have fallbacks below.
        if (row.size() < 7 || !table || !column || !targetTable || !targetColumn)
            continue;
        const QString constraint = cellAt(row, 7).value_or(QStringLiteral("fk"));
        ForeignKey key;
        // The column is part of the hashed text, so the columns of one constraint get different
        // ids: fk_a over x and y in shop.orders hashes "fk:shop.orders:fk_a:x" and
        // "fk:shop.orders:fk_a:y".
        key.constraintOID = fnv1aHash(QStringLiteral("fk:") + database + QLatin1Char('.') + *table
                                      + QLatin1Char(':') + constraint + QLatin1Char(':') + *column);
        // Must stay the same text as relation.id in loadTopLevel, or the key no longer points at
        // its source relation.
        key.sourceTableOID = fnv1aHash(database + QLatin1Char('.') + *table);
        key.sourceColumn = *column;
        key.targetSchema = cellAt(row, 3).value_or(database);
        key.targetTable = *targetTable;
        key.targetColumn = *targetColumn;
        key.ordinal
            = signedDecimal(cellAt(row, 6).value_or(QStringLiteral("0")),
                            std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        result[*table].append(key);
    }
    return result;
}

// Builds one column from a row of columnsSelect. tableForeignKeys must hold the keys of this
// column's table alone, because they are matched by column name only.
std::optional<ColumnInfo> MySQLSchemaProvider::makeColumn(const Row &row, const QString &database,
                                                          const QList<ForeignKey> &tableForeignKeys)
{
    const auto name = cellAt(row, 2);
    if (row.size() < 9 || !name)
        return std::nullopt;
    ColumnInfo column;
    // The id is the column's position, unique within its table but not across tables. The limits
    // passed here make the cast to qint32 lossless.
    column.id = qint32(signedDecimal(cellAt(row, 8).value_or(QStringLiteral("0")),
                                     std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
    column.name = *name;
    column.dataType = cellAt(row, 3).value_or(QString());
    // Only an explicit NO marks the column as not null; a missing value counts as nullable.
    column.notNull = cellAt(row, 5).value_or(QStringLiteral("YES")) == QStringLiteral("NO");
    column.defaultExpr = cellAt(row, 6);
    column.isPrimaryKey = cellAt(row, 7) == QStringLiteral("PRI");
    // DATA_TYPE is the bare type word, while COLUMN_TYPE in column.dataType carries the details:
    // "enum" against "enum('a','b')". Kind and canonical name are derived from the bare word.
    const QString dataType = cellAt(row, 4).value_or(QString()).toLower();
    column.typeName = canonicalTypeName(dataType);
    column.typeSchema = database;
    const bool isEnum = dataType == QStringLiteral("enum");
    // The letters are those of PostgreSQL's typtype: e for an enum, b for a base type.
    column.typeKind = isEnum ? QStringLiteral("e") : QStringLiteral("b");
    for (const ForeignKey &key : tableForeignKeys) {
        if (key.sourceColumn != column.name)
            continue;
        // A column can belong to several foreign keys. The first match supplies the target and
        // later ones leave it, which works only because isForeignKey is tested before it is set.
        if (!column.isForeignKey)
            column.fkTarget = FKTarget {key.targetSchema, key.targetTable, key.targetColumn};
        column.isForeignKey = true;
    }
    // EXTRA can hold more than one word, so this looks for the word inside the text instead of
    // comparing the whole.
    column.isAutoGenerated
        = cellAt(row, 9).value_or(QString()).toLower().contains(QStringLiteral("auto_increment"));
    // The members are taken from the full COLUMN_TYPE text, since the bare type word does not list
    // them.
    if (isEnum)
        column.enumValues = enumMembers(column.dataType);
    return column;
}

// Folds the rows, one for each column of an index, into one entry per index. Rows (PRIMARY, 0, 1,
// id), (ix_name, 1, 1, last) and (ix_name, 1, 2, first) give a unique "PRIMARY (id)" and a
// non-unique "ix_name (last, first)". Columns are joined in row order, so the query must sort by
// SEQ_IN_INDEX.
QList<IndexInfo> MySQLSchemaProvider::makeIndexes(const QList<Row> &rows, const QString &database,
                                                  const QString &table)
{
    struct Acc
    {
        bool nonUnique = false;
        QStringList columns;
    };
    QHash<QString, Acc> byName;
    // QHash has no fixed order; this list keeps the indexes in the order in which their names
    // first appear.
    QStringList order;
    for (const Row &row : rows) {
        const auto name = cellAt(row, 1);
        if (row.isEmpty() || !name)
            continue;
        auto it = byName.find(*name);
        if (it == byName.end()) {
            // Uniqueness is taken from the first row of an index. The iterator is replaced by the
            // inserted one, so the append below works for new and known names alike.
            it = byName.insert(*name, Acc {cellAt(row, 2) == QStringLiteral("1"), {}});
            order.append(*name);
        }
        const QString column = cellAt(row, 4).value_or(QString());
        // A part without a column name, as for an indexed expression, adds nothing to the list,
        // but the index itself is kept.
        if (!column.isEmpty())
            it->columns.append(column);
    }
    QList<IndexInfo> indexes;
    for (const QString &name : order) {
        const Acc &acc = byName[name];
        IndexInfo index;
        index.id = fnv1aHash(QStringLiteral("idx:") + database + QLatin1Char('.') + table
                             + QLatin1Char(':') + name);
        index.name = name;
        index.unique = !acc.nonUnique;
        // MySQL reserves the name PRIMARY for the index of the primary key.
        index.primary = name == QStringLiteral("PRIMARY");
        index.definition = name + QStringLiteral(" (") + acc.columns.join(QStringLiteral(", "))
            + QLatin1Char(')');
        indexes.append(index);
    }
    return indexes;
}

std::optional<ConstraintInfo>
MySQLSchemaProvider::makeConstraint(const Row &row, const QString &database, const QString &table)
{
    const auto name = cellAt(row, 1);
    if (!name)
        return std::nullopt;
    const QString type = cellAt(row, 2).value_or(QString());
    ConstraintInfo constraint;
    constraint.id = fnv1aHash(QStringLiteral("con:") + database + QLatin1Char('.') + table
                              + QLatin1Char(':') + *name);
    constraint.name = *name;
    // The match is on the exact text; any other type, a missing one included, ends up as check.
    if (type == QStringLiteral("PRIMARY KEY"))
        constraint.kind = ConstraintKind::primaryKey;
    else if (type == QStringLiteral("FOREIGN KEY"))
        constraint.kind = ConstraintKind::foreignKey;
    else if (type == QStringLiteral("UNIQUE"))
        constraint.kind = ConstraintKind::unique;
    else
        constraint.kind = ConstraintKind::check;
    // A label for display such as "UNIQUE uq_email", without the columns or the condition.
    constraint.definition = type + QLatin1Char(' ') + *name;
    return constraint;
}

std::optional<TriggerInfo> MySQLSchemaProvider::makeTrigger(const Row &row, const QString &database,
                                                            const QString &table)
{
    const auto name = cellAt(row, 1);
    if (!name)
        return std::nullopt;
    TriggerInfo trigger;
    trigger.id = fnv1aHash(QStringLiteral("trg:") + database + QLatin1Char('.') + table
                           + QLatin1Char(':') + *name);
    trigger.name = *name;
    // Timing and event share the first line and the body follows on the next, as in "BEFORE
    // INSERT" and then "SET NEW.a = 1". Missing parts become empty text.
    trigger.definition = cellAt(row, 2).value_or(QString()) + QLatin1Char(' ')
        + cellAt(row, 3).value_or(QString()) + QLatin1Char('\n')
        + cellAt(row, 4).value_or(QString());
    // PostgreSQL's mark of an enabled trigger, which the catalogue reads from this field.
    trigger.enabled = QStringLiteral("O");
    return trigger;
}

QCoro::Task<MySQLSchemaProvider::ForeignKeysByTable>
MySQLSchemaProvider::loadForeignKeysByTable(CancellationToken token)
{
    // Copied before the await: a loadTopLevel running meanwhile may change m_database, and the ids
    // must be built from the name that was queried.
    const QString database = m_database;
    // KEY_COLUMN_USAGE also lists primary and unique keys, which have no referenced table and are
    // filtered out. The sort keeps a constraint's columns together and decides which key
    // makeColumn meets first.
    QCoro::Task<QList<Row>> query = queryRows(
        QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, REFERENCED_TABLE_SCHEMA, "
                       "REFERENCED_TABLE_NAME,\n"
                       "       REFERENCED_COLUMN_NAME, ORDINAL_POSITION, CONSTRAINT_NAME\n"
                       "FROM information_schema.KEY_COLUMN_USAGE\n"
                       "WHERE TABLE_SCHEMA = ? AND REFERENCED_TABLE_NAME IS NOT NULL\n"
                       "ORDER BY TABLE_NAME, CONSTRAINT_NAME, ORDINAL_POSITION"),
        {database}, token);
    const QList<Row> rows = co_await query;
    co_return foreignKeysFromRows(rows, database);
}

// Collects CHECK clauses by table name, for one table or, without one, for the whole database. The
// join supplies the table that each clause belongs to.
QCoro::Task<QHash<QString, QStringList>>
MySQLSchemaProvider::loadCheckClauses(std::optional<QString> table, CancellationToken token)
{
    QHash<QString, QStringList> clauses;
    QString sql = QStringLiteral(
        "SELECT tc.TABLE_NAME, cc.CHECK_CLAUSE\n"
        "FROM information_schema.CHECK_CONSTRAINTS cc\n"
        "JOIN information_schema.TABLE_CONSTRAINTS tc\n"
        "  ON tc.CONSTRAINT_SCHEMA = cc.CONSTRAINT_SCHEMA AND tc.CONSTRAINT_NAME = "
        "cc.CONSTRAINT_NAME\n"
        "WHERE cc.CONSTRAINT_SCHEMA = ? ");
    BindValues binds {m_database};
    if (table) {
        // Relies on the space at the end of the text above. Placeholders are positional, so the
        // table is bound after the database.
        sql += QStringLiteral("AND tc.TABLE_NAME = ?");
        binds.append(*table);
    }
    std::exception_ptr failure;
    QList<Row> rows;
    try {
        QCoro::Task<QList<Row>> query = queryRows(sql, binds, token);
        rows = co_await query;
    } catch (...) {
        // Only the presence of the error matters. A server without the CHECK_CONSTRAINTS view
        // fails this query, and the columns must still load there.
        failure = std::current_exception();
    }
    if (failure)
        co_return clauses; // no CHECK values, silently
    for (const Row &row : rows) {
        const auto name = cellAt(row, 1);
        const auto clause = cellAt(row, 2);
        if (name && clause)
            clauses[*name].append(*clause);
    }
    co_return clauses;
}

// Loads the columns of all tables with one query instead of one per table, then adds the values
// permitted by CHECK clauses. A failure of the column query is passed on to the caller.
QCoro::Task<QHash<qint64, QList<ColumnInfo>>>
MySQLSchemaProvider::loadAllColumns(ForeignKeysByTable foreignKeys, CancellationToken token)
{
    const QString database = m_database;
    QCoro::Task<QList<Row>> query
        = queryRows(columnsSelect + QStringLiteral("\nORDER BY TABLE_NAME, ORDINAL_POSITION"),
                    {database}, token);
    const QList<Row> rows = co_await query;
    QStringList tables;
    QHash<QString, QList<ColumnInfo>> byTable;
    for (const Row &row : rows) {
        const auto table = cellAt(row, 1);
        if (!table)
            continue;
        auto column = makeColumn(row, database, foreignKeys.value(*table));
        if (!column)
            continue;
        // Must come before the append below, whose operator[] creates the entry; afterwards the
        // table would count as known and be left out of the result.
        if (!byTable.contains(*table))
            tables.append(*table);
        byTable[*table].append(*column);
    }
    QCoro::Task<QHash<QString, QStringList>> checks = loadCheckClauses(std::nullopt, token);
    const QHash<QString, QStringList> clauses = co_await checks;
    QHash<qint64, QList<ColumnInfo>> result;
    // The key is hashed from the same text as relation.id, so a relation's id finds its columns
    // here.
    for (const QString &table : tables)
        result.insert(fnv1aHash(database + QLatin1Char('.') + table),
                      fillPermittedValues(byTable.value(table), clauses.value(table)));
    co_return result;
}

// Loads the columns of a single table through the same makeColumn. CHECK values are not filled in
// here; loadColumns does that afterwards.
QCoro::Task<QList<ColumnInfo>> MySQLSchemaProvider::loadTableColumns(QString table,
                                                                     QList<ForeignKey> foreignKeys,
                                                                     CancellationToken token)
{
    const QString database = m_database;
    QCoro::Task<QList<Row>> query = queryRows(
        columnsSelect + QStringLiteral(" AND TABLE_NAME = ?\nORDER BY ORDINAL_POSITION"),
        {database, table}, token);
    const QList<Row> rows = co_await query;
    QList<ColumnInfo> columns;
    for (const Row &row : rows) {
        if (auto column = makeColumn(row, database, foreignKeys))
            columns.append(*column);
    }
    co_return columns;
}

QCoro::Task<SchemaTopLevel> MySQLSchemaProvider::loadTopLevel(CancellationToken token)
{
    // Holds this object in the coroutine frame, so its members stay valid across the awaits. If no
    // shared pointer owns the object, lock gives null instead of throwing.
    const auto keepAlive = weak_from_this().lock();
    SchemaTopLevel snapshot;
    snapshot.types = Loaded<QList<TypeInfo>>::loaded({});
    snapshot.extensions = Loaded<QList<ExtensionInfo>>::loaded({});

    QString name;
    try {
        QCoro::Task<QList<Row>> query = queryRows(QStringLiteral("SELECT DATABASE()"), {}, token);
        const QList<Row> rows = co_await query;
        // DATABASE() is NULL when no database is selected. That and a failed query both end as an
        // empty name and take the same early return below.
        if (!rows.isEmpty())
            name = cellAt(rows.first(), 1).value_or(QString());
    } catch (...) {
        name.clear();
    }
    // Set before the loaders below run, because they bind m_database in their queries.
    m_database = name;
    if (name.isEmpty()) {
        snapshot.schemas = Loaded<QList<SchemaInfo>>::loaded({});
        snapshot.relations = Loaded<QList<RelationInfo>>::loaded({});
        snapshot.routines = Loaded<QList<RoutineInfo>>::loaded({});
        report(QStringLiteral("No database selected on this connection."));
        co_return snapshot;
    }
    snapshot.schemas = Loaded<QList<SchemaInfo>>::loaded({SchemaInfo {fnv1aHash(name), name, {}}});

    // Relations are the one part whose failure is marked as failed and reported. Routines, foreign
    // keys and columns fall back to empty, so the rest of the snapshot stays usable.
    std::exception_ptr relationsFailure;
    try {
        QCoro::Task<QList<Row>> query = queryRows(
            QStringLiteral("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES\n"
                           "WHERE TABLE_SCHEMA = ?\n"
                           "ORDER BY TABLE_TYPE, TABLE_NAME"),
            {name}, token);
        const QList<Row> rows = co_await query;
        QList<RelationInfo> relations;
        QHash<qint64, QString> names;
        for (const Row &row : rows) {
            const auto table = cellAt(row, 1);
            if (!table)
                continue;
            RelationInfo relation;
            relation.id = fnv1aHash(name + QLatin1Char('.') + *table);
            relation.schema = name;
            relation.name = *table;
            // Only the exact text VIEW makes a view; other types, a missing one included, are
            // shown as tables.
            relation.kind = cellAt(row, 2) == QStringLiteral("VIEW") ? RelationKind::view
                                                                     : RelationKind::table;
            relations.append(relation);
            names.insert(relation.id, *table);
        }
        snapshot.relations = Loaded<QList<RelationInfo>>::loaded(relations);
        // Replaced in one step after all rows are read, so a failed query leaves the earlier names
        // in place.
        m_tableNamesByID = names;
    } catch (...) {
        relationsFailure = std::current_exception();
    }
    if (relationsFailure) {
        const QString message
            = userFacingMessage(relationsFailure, QStringLiteral("The catalogue query failed."));
        snapshot.relations = Loaded<QList<RelationInfo>>::failed(message);
        report(QStringLiteral("Load relations failed: ") + message);
    }

    QList<RoutineInfo> routines;
    try {
        QCoro::Task<QList<Row>> query
            = queryRows(QStringLiteral("SELECT ROUTINE_NAME, ROUTINE_TYPE, DTD_IDENTIFIER FROM "
                                       "information_schema.ROUTINES\n"
                                       "WHERE ROUTINE_SCHEMA = ?\n"
                                       "ORDER BY ROUTINE_NAME"),
                        {name}, token);
        const QList<Row> rows = co_await query;
        for (const Row &row : rows) {
            if (auto routine = makeRoutine(row, name))
                routines.append(*routine);
        }
    } catch (...) {
        // The list is still handed on as loaded, so a failure looks like a database without
        // routines.
        routines.clear();
    }
    snapshot.routines = Loaded<QList<RoutineInfo>>::loaded(routines);

    // Loaded before the columns, since makeColumn needs the keys to mark foreign-key columns.
    // After a failure the columns load without those marks.
    ForeignKeysByTable foreignKeys;
    try {
        QCoro::Task<ForeignKeysByTable> loading = loadForeignKeysByTable(token);
        foreignKeys = co_await loading;
    } catch (...) {
        foreignKeys.clear();
    }
    // as_const keeps the loop from detaching the shared hash. The order of tables is not fixed,
    // but the keys of one table stay in query order.
    for (const QList<ForeignKey> &keys : std::as_const(foreignKeys))
        snapshot.foreignKeys.append(keys);

    try {
        QCoro::Task<QHash<qint64, QList<ColumnInfo>>> loading = loadAllColumns(foreignKeys, token);
        snapshot.allColumns = co_await loading;
    } catch (...) {
        snapshot.allColumns.clear();
    }
    co_return snapshot;
}

// Loads one relation's columns afresh. An id not seen by loadTopLevel gives an empty list without
// a query.
QCoro::Task<QList<ColumnInfo>> MySQLSchemaProvider::loadColumns(qint64 relationID,
                                                                CancellationToken token)
{
    const auto keepAlive = weak_from_this().lock();
    const auto it = m_tableNamesByID.constFind(relationID);
    if (it == m_tableNamesByID.constEnd())
        co_return {};
    // Copied before the first await, because a new loadTopLevel may replace the map and leave the
    // iterator dangling.
    const QString table = *it;
    QList<ForeignKey> foreignKeys;
    try {
        QCoro::Task<ForeignKeysByTable> loading = loadForeignKeysByTable(token);
        const ForeignKeysByTable all = co_await loading;
        foreignKeys = all.value(table);
    } catch (...) {
        foreignKeys.clear();
    }
    // Outside the try block on purpose: lost foreign keys only cost the marks, while a failed
    // column query has to reach the caller.
    QCoro::Task<QList<ColumnInfo>> loading = loadTableColumns(table, foreignKeys, token);
    const QList<ColumnInfo> columns = co_await loading;
    QCoro::Task<QHash<QString, QStringList>> checks = loadCheckClauses(table, token);
    const QHash<QString, QStringList> clauses = co_await checks;
    co_return fillPermittedValues(columns, clauses.value(table));
}

// Shared step of the index, constraint and trigger loaders. sql must have two placeholders, the
// database first and the table second. No value means an unknown id, as opposed to a table with no
// rows. The callers hold keepAlive across the await; this method takes none itself.
QCoro::Task<std::optional<MySQLSchemaProvider::TableRows>>
MySQLSchemaProvider::loadTableRows(qint64 relationID, QString sql, CancellationToken token)
{
    const auto it = m_tableNamesByID.constFind(relationID);
    if (it == m_tableNamesByID.constEnd())
        co_return std::nullopt;
    // Copies the name out of the map before suspending, and hands it back so that the caller can
    // build ids from it.
    TableRows result {*it, {}};
    QCoro::Task<QList<Row>> query = queryRows(sql, {m_database, result.table}, token);
    result.rows = co_await query;
    co_return result;
}

QCoro::Task<QList<IndexInfo>> MySQLSchemaProvider::loadIndexes(qint64 relationID,
                                                               CancellationToken token)
{
    const auto keepAlive = weak_from_this().lock();
    QCoro::Task<std::optional<TableRows>> loading = loadTableRows(
        relationID,
        QStringLiteral("SELECT INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, COLUMN_NAME FROM "
                       "information_schema.STATISTICS\n"
                       "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?\n"
                       "ORDER BY INDEX_NAME, SEQ_IN_INDEX"),
        token);
    const std::optional<TableRows> found = co_await loading;
    if (!found)
        co_return {};
    // The table name comes from the result, not from a second lookup, as the map may have changed
    // during the query.
    co_return makeIndexes(found->rows, m_database, found->table);
}

QCoro::Task<QList<ConstraintInfo>> MySQLSchemaProvider::loadConstraints(qint64 relationID,
                                                                        CancellationToken token)
{
    const auto keepAlive = weak_from_this().lock();
    QCoro::Task<std::optional<TableRows>> loading
        = loadTableRows(relationID,
                        QStringLiteral("SELECT CONSTRAINT_NAME, CONSTRAINT_TYPE FROM "
                                       "information_schema.TABLE_CONSTRAINTS\n"
                                       "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?\n"
                                       "ORDER BY CONSTRAINT_TYPE, CONSTRAINT_NAME"),
                        token);
    const std::optional<TableRows> found = co_await loading;
    QList<ConstraintInfo> constraints;
    // An unknown id and a table without constraints both give an empty list; a failed query throws
    // instead.
    if (!found)
        co_return constraints;
    for (const Row &row : found->rows) {
        if (auto constraint = makeConstraint(row, m_database, found->table))
            constraints.append(*constraint);
    }
    co_return constraints;
}

QCoro::Task<QList<TriggerInfo>> MySQLSchemaProvider::loadTriggers(qint64 relationID,
                                                                  CancellationToken token)
{
    const auto keepAlive = weak_from_this().lock();
    // The four selected columns are cells 1 to 4 of makeTrigger. TRIGGERS names the table a
    // trigger belongs to in the EVENT_OBJECT columns, hence the different filter.
    QCoro::Task<std::optional<TableRows>> loading = loadTableRows(
        relationID,
        QStringLiteral("SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, ACTION_STATEMENT\n"
                       "FROM information_schema.TRIGGERS\n"
                       "WHERE EVENT_OBJECT_SCHEMA = ? AND EVENT_OBJECT_TABLE = ?\n"
                       "ORDER BY TRIGGER_NAME"),
        token);
    const std::optional<TableRows> found = co_await loading;
    QList<TriggerInfo> triggers;
    if (!found)
        co_return triggers;
    for (const Row &row : found->rows) {
        if (auto trigger = makeTrigger(row, m_database, found->table))
            triggers.append(*trigger);
    }
    co_return triggers;
}

} // namespace vantorel
