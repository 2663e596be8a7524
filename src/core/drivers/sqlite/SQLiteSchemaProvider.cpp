#include "SQLiteSchemaProvider.h"

#include "core/database/CatalogueIdentifiers.h"
#include "core/database/PermittedValues.h"
#include "core/schema/IntrospectionError.h"

#include <QRegularExpression>

namespace vantorel {

struct SQLiteSchemaProvider::State
{
    ConnectionProvider connectionProvider;
    ConsoleSink console;
    QString schemaName;
    // Replaced as a whole by each successful relation query; a failed one leaves the earlier names
    // in place.
    QHash<qint64, QString> tableNamesByID;
};

namespace {

using StatePtr = std::shared_ptr<SQLiteSchemaProvider::State>;

// Names from the catalogue go into the pragmas as quoted identifiers and into the catalogue
// queries as string literals, so no table name can change what the SQL does.
QString quotedIdentifier(const QString &name)
{
    QString quoted = name;
    // Doubling is SQL's escape inside a quoted identifier: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString stringLiteral(const QString &text)
{
    QString quoted = text;
    // The same rule for literals: O'Brien becomes 'O''Brien'.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The pointer must hold an exception, since rethrowing a null one is undefined. An exception of
// neither known kind gives an empty text.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) { }
    return QString();
}

// A decimal integer with an optional sign and nothing else; nothing when the cell is absent,
// empty, not such a number or out of range.
std::optional<qint64> decimal(const CellText &cell)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!cell || !pattern.match(*cell).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = cell->toLongLong(&ok);
    // Digits alone do not prove the range: 9223372036854775808 passes the pattern but is one too
    // large for 64 bits, so ok is false.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The name the last snapshot recorded for a relation id.
std::optional<QString> relationName(const StatePtr &state, qint64 id)
{
    const auto found = state->tableNamesByID.constFind(id);
    if (found == state->tableNamesByID.cend())
        return std::nullopt;
    return *found;
}

CellText cellAt(const Row &row, qsizetype index)
{
    // A row shorter than expected reads as an absent cell instead of going out of bounds.
    return index < row.size() ? row.at(index) : CellText();
}

QCoro::Task<QList<Row>> fetchRows(StatePtr state, QString sql, CancellationToken token)
{
    // Asked for at each query, so a load follows whatever connection the provider function gives
    // at that moment. The local reference keeps that connection alive while the query is
    // suspended.
    const std::shared_ptr<SQLiteConnection> connection
        = state->connectionProvider ? state->connectionProvider() : nullptr;
    if (!connection)
        throw IntrospectionError::notConnected();
    const QueryResult result = co_await connection->run(sql, {}, token);
    co_return result.rows.rowsInRange(0, result.rows.count());
}

QCoro::Task<QList<ForeignKey>> tableForeignKeys(StatePtr state, QString name, qint64 id,
                                                CancellationToken token)
{
    const QList<Row> rows = co_await fetchRows(
        state, QStringLiteral("PRAGMA foreign_key_list(") + quotedIdentifier(name) + u')', token);
    QList<ForeignKey> keys;
    for (const Row &row : rows) {
        // id, seq, table, from, to, on_update, on_delete, match
        if (row.size() < 5 || !row.at(2) || !row.at(3))
            continue;
        const QString from = *row.at(3);
        ForeignKey key;
        // One identifier per constraint (the pragma's key id), so the column pairs of a
        // composite key stay one key for whoever groups them.
        key.constraintOID
            = fnv1aHash(QStringLiteral("fk:") + name + u':' + (row.at(0) ? *row.at(0) : from));
        key.sourceTableOID = id;
        key.sourceColumn = from;
        key.targetSchema = state->schemaName;
        key.targetTable = *row.at(2);
        // A key that names no parent column refers to the parent's primary key, which shares
        // the child column's name in the common case.
        key.targetColumn = row.at(4) ? *row.at(4) : from;
        // The position within the key, from 0; a cell that is not a number also counts as 0.
        key.ordinal = decimal(row.at(1)).value_or(0);
        keys.append(key);
    }
    co_return keys;
}

// Combines three reads: table_info for the columns, the foreign keys for their marks and the
// CREATE text for permitted values. Only the first has to succeed.
QCoro::Task<QList<ColumnInfo>> tableColumns(StatePtr state, QString name, qint64 id,
                                            CancellationToken token)
{
    const QList<Row> info = co_await fetchRows(
        state, QStringLiteral("PRAGMA table_info(") + quotedIdentifier(name) + u')', token);

    QSet<QString> foreignKeyColumns;
    try {
        for (const ForeignKey &key : co_await tableForeignKeys(state, name, id, token))
            foreignKeyColumns.insert(key.sourceColumn);
    } catch (...) {
        // Without the key list no column is marked as a key; the columns still load.
    }

    QList<ColumnInfo> columns;
    for (const Row &row : info) {
        if (auto column = SQLiteSchemaProvider::columnFromTableInfo(row, foreignKeyColumns))
            columns.append(*column);
    }

    // A lone INTEGER PRIMARY KEY is the rowid itself, which the engine fills in.
    qsizetype keyCount = 0;
    // Ends at the last key column found, which is the only one when keyCount is 1; the count is
    // tested first, so -1 is never used as an index.
    qsizetype keyIndex = -1;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).isPrimaryKey) {
            ++keyCount;
            keyIndex = i;
        }
    }
    // The declared type has to be the whole word, in any case: INT PRIMARY KEY is an ordinary
    // column, not the rowid. A key over two INTEGER columns counts 2 and is not marked either.
    if (keyCount == 1 && columns.at(keyIndex).dataType.toLower() == QLatin1String("integer"))
        columns[keyIndex].isAutoGenerated = true;

    QStringList clauses;
    try {
        // Limited to tables, so a view finds no row here and keeps an empty clause list.
        const QList<Row> create = co_await fetchRows(
            state,
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ")
                + stringLiteral(name),
            token);
        // Testing the cell through cellAt also covers a row without cells, which makes the
        // dereference below valid.
        if (!create.isEmpty() && cellAt(create.first(), 0))
            clauses = checkClauses(*create.first().first());
    } catch (...) {
        // Without the CREATE text there are no permitted values; the columns still load.
    }
    co_return fillPermittedValues(columns, clauses);
}

} // namespace

SQLiteSchemaProvider::SQLiteSchemaProvider(ConnectionProvider connectionProvider,
                                           ConsoleSink console, QString schemaName)
    : m_state(std::make_shared<State>(
        State {std::move(connectionProvider), std::move(console), std::move(schemaName), {}}))
{ }

SQLiteSchemaProvider::~SQLiteSchemaProvider() = default;

QHash<qint64, QString> SQLiteSchemaProvider::tableNamesByID() const
{
    // Returned by value, so a later load does not change what the caller holds; empty before the
    // first one.
    return m_state->tableNamesByID;
}

QString SQLiteSchemaProvider::schemaName() const
{
    return m_state->schemaName;
}

// A failed relation query is not thrown: it goes to the console and into the relations part of the
// result, while the other parts stay loaded.
QCoro::Task<SchemaTopLevel> SQLiteSchemaProvider::loadTopLevel(CancellationToken token)
{
    const StatePtr state = m_state;
    // There is a single schema, named by the constructor's argument, and its id is the hash of
    // that name.
    const QList<SchemaInfo> schemas
        = {SchemaInfo {fnv1aHash(state->schemaName), state->schemaName, QString()}};

    SchemaTopLevel top;
    top.schemas = Loaded<QList<SchemaInfo>>::loaded(schemas);
    // SQLite's catalogue has no such objects, so these lists count as loaded and empty rather than
    // failed.
    top.routines = Loaded<QList<RoutineInfo>>::loaded({});
    top.types = Loaded<QList<TypeInfo>>::loaded({});
    top.extensions = Loaded<QList<ExtensionInfo>>::loaded({});

    QList<Row> rows;
    std::exception_ptr failure;
    try {
        // Leaves out the engine's own tables, such as sqlite_sequence. Ordering by type puts
        // tables before views, as "table" sorts before "view".
        rows = co_await fetchRows(state,
                                  QStringLiteral("SELECT name, type FROM sqlite_master\n"
                                                 "WHERE type IN ('table','view') AND name NOT "
                                                 "LIKE 'sqlite_%'\n"
                                                 "ORDER BY type, name"),
                                  token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString description = describe(failure);
        if (state->console)
            state->console(ConsoleEntry(ConsoleEntry::Kind::error,
                                        QStringLiteral("Load relations failed: ") + description));
        top.relations = Loaded<QList<RelationInfo>>::failed(description);
        co_return top;
    }

    QList<RelationInfo> relations;
    QHash<qint64, QString> names;
    for (const Row &row : rows) {
        if (row.isEmpty() || !row.first())
            continue;
        RelationInfo relation;
        relation.name = *row.first();
        relation.id = fnv1aHash(relation.name);
        relation.schema = state->schemaName;
        // Anything but the text "view", an absent cell included, counts as a table.
        relation.kind = cellAt(row, 1) == CellText(QStringLiteral("view")) ? RelationKind::view
                                                                           : RelationKind::table;
        names.insert(relation.id, relation.name);
        relations.append(relation);
    }
    // Stored in one step, before the reads below suspend, so a loadColumns call made in the
    // meantime already finds the complete new list.
    state->tableNamesByID = names;

    // One table after another, in list order, so the foreign-key list has a stable order.
    for (const RelationInfo &relation : std::as_const(relations)) {
        try {
            top.allColumns.insert(relation.id,
                                  co_await tableColumns(state, relation.name, relation.id, token));
        } catch (...) {
            // Each relation gets an entry even when its columns cannot be read; one bad table does
            // not end the load.
            top.allColumns.insert(relation.id, {});
        }
        try {
            // Read again here because tableColumns keeps only the names of the child columns, not
            // the keys themselves.
            top.foreignKeys += co_await tableForeignKeys(state, relation.name, relation.id, token);
        } catch (...) { }
    }
    top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    co_return top;
}

QCoro::Task<QList<ColumnInfo>> SQLiteSchemaProvider::loadColumns(qint64 relationID,
                                                                 CancellationToken token)
{
    const StatePtr state = m_state;
    // An id the last relation list did not contain gives an empty result, not an error.
    const std::optional<QString> name = relationName(state, relationID);
    if (!name)
        co_return {};
    co_return co_await tableColumns(state, *name, relationID, token);
}

QCoro::Task<QList<IndexInfo>> SQLiteSchemaProvider::loadIndexes(qint64 relationID,
                                                                CancellationToken token)
{
    const StatePtr state = m_state;
    const std::optional<QString> name = relationName(state, relationID);
    if (!name)
        co_return {};
    const QString table = *name;
    const QList<Row> rows = co_await fetchRows(
        state, QStringLiteral("PRAGMA index_list(") + quotedIdentifier(table) + u')', token);
    QList<IndexInfo> indexes;
    for (const Row &row : rows) {
        // seq, name, unique, origin, partial
        if (row.size() < 3 || !row.at(1))
            continue;
        IndexInfo index;
        index.name = *row.at(1);
        // The prefix and the table name go into the hash, so index i on table t is hashed as
        // "idx:t:i", apart from a relation's id, which hashes the bare name.
        index.id = fnv1aHash(QStringLiteral("idx:") + table + u':' + index.name);
        index.unique = row.at(2) == CellText(QStringLiteral("1"));
        // Origin "pk" marks the index the engine made for a PRIMARY KEY; "u" stands for a UNIQUE
        // constraint and "c" for CREATE INDEX. A row without that cell counts as not primary.
        index.primary = row.size() >= 4 && row.at(3) == CellText(QStringLiteral("pk"));
        // index_list carries no SQL text, so the name fills the definition.
        index.definition = index.name;
        indexes.append(index);
    }
    co_return indexes;
}

QCoro::Task<QList<ConstraintInfo>> SQLiteSchemaProvider::loadConstraints(qint64, CancellationToken)
{
    // Foreign keys come with loadTopLevel instead, and CHECK clauses go into the columns'
    // permitted values.
    co_return {};
}

QCoro::Task<QList<TriggerInfo>> SQLiteSchemaProvider::loadTriggers(qint64 relationID,
                                                                   CancellationToken token)
{
    const StatePtr state = m_state;
    const std::optional<QString> name = relationName(state, relationID);
    if (!name)
        co_return {};
    const QString table = *name;
    const QList<Row> rows
        = co_await fetchRows(state,
                             QStringLiteral("SELECT name, sql FROM sqlite_master\n"
                                            "WHERE type = 'trigger' AND tbl_name = ")
                                 + stringLiteral(table) + QStringLiteral("\nORDER BY name"),
                             token);
    QList<TriggerInfo> triggers;
    for (const Row &row : rows) {
        if (row.isEmpty() || !row.first())
            continue;
        TriggerInfo trigger;
        trigger.name = *row.first();
        trigger.id = fnv1aHash(QStringLiteral("trg:") + table + u':' + trigger.name);
        trigger.definition = cellAt(row, 1).value_or(QString());
        // SQLite cannot switch off a single trigger, so all of them get the same mark.
        trigger.enabled = QStringLiteral("O");
        triggers.append(trigger);
    }
    co_return triggers;
}

// Expects table_info's order: cid, name, type, notnull, dflt_value, pk. A row 0, id, INTEGER, 0,
// NULL, 1 becomes column 0 named id, nullable, without a default, primary, with type name int4. A
// row with fewer than six cells or no name gives nothing.
std::optional<ColumnInfo>
SQLiteSchemaProvider::columnFromTableInfo(const Row &row, const QSet<QString> &foreignKeyColumns)
{
    if (row.size() < 6 || !row.at(1))
        return std::nullopt;
    ColumnInfo column;
    const std::optional<qint64> cid = decimal(row.at(0));
    // The range is checked before narrowing to 32 bits; a number that does not fit, or a cell that
    // is not a number, becomes 0.
    column.id = cid && *cid >= INT32_MIN && *cid <= INT32_MAX ? qint32(*cid) : 0;
    column.name = *row.at(1);
    column.dataType = row.at(2).value_or(QString());
    column.notNull = row.at(3) == CellText(QStringLiteral("1"));
    // Stays absent when no default is declared; DEFAULT NULL arrives as the text NULL, so the two
    // remain distinct.
    column.defaultExpr = row.at(4);
    // pk is the column's place in the key, counted from 1: the second column of a composite key
    // holds 2. That is why the test is against "0" and not for "1".
    column.isPrimaryKey = row.at(5).value_or(QStringLiteral("0")) != QLatin1String("0");
    column.isForeignKey = foreignKeyColumns.contains(column.name);
    column.typeName = canonicalSQLiteTypeName(column.dataType);
    column.typeSchema = QString();
    column.typeKind = QStringLiteral("b");
    return column;
}

// Tries the declared type without its parenthesised part against a table of exact names, then
// looks for known words anywhere in the text. DECIMAL(10,2) is cut to decimal and gives numeric.
QString canonicalSQLiteTypeName(const QString &declaredType)
{
    const QString lower = declaredType.toLower();
    const auto trimBlanks = [](QString text) {
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
            ++start;
        while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
            --end;
        return text.mid(start, end - start);
    };
    const QStringList pieces = lower.split(u'(', Qt::SkipEmptyParts);
    // The trim handles a blank before the parenthesis: "decimal (10,2)" splits into "decimal " and
    // still has to match. An empty type yields no pieces and stays empty.
    const QString base = pieces.isEmpty() ? lower : trimBlanks(pieces.first());

    // Built once, on the first call, and only read afterwards.
    static const QHash<QString, QString> exact = [] {
        QHash<QString, QString> map;
        const auto add = [&map](std::initializer_list<const char *> from, const char *to) {
            for (const char *name : from)
                map.insert(QString::fromLatin1(name), QString::fromLatin1(to));
        };
        add({"bool", "boolean"}, "bool");
        add({"tinyint", "int2", "smallint"}, "int2");
        add({"int", "integer", "mediumint"}, "int4");
        add({"bigint", "int8", "unsigned big int"}, "int8");
        add({"real", "double", "double precision", "float"}, "float8");
        add({"decimal", "numeric", "number"}, "numeric");
        add({"date"}, "date");
        add({"time"}, "time");
        add({"datetime", "timestamp"}, "timestamp");
        return map;
    }();
    if (const auto found = exact.constFind(base); found != exact.cend())
        return *found;

    // The first match wins, so a text that holds both bool and int is a bool. "unsigned int" is
    // not in the table and becomes int4 by the second test.
    if (lower.contains(QLatin1String("bool")))
        return QStringLiteral("bool");
    if (lower.contains(QLatin1String("int")))
        return QStringLiteral("int4");
    if (lower.contains(QLatin1String("real")) || lower.contains(QLatin1String("floa"))
        || lower.contains(QLatin1String("doub")))
        return QStringLiteral("float8");
    if (lower.contains(QLatin1String("blob")))
        return QStringLiteral("bytea");
    // Unknown types keep their full lower-case text, length included: VARCHAR(20) gives
    // varchar(20).
    return lower;
}

} // namespace vantorel
