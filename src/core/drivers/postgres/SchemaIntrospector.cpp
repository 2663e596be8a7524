/*
 * Loads a PostgreSQL server's catalogue through QCoro coroutines: one snapshot of the whole
 * database, and separate loads for the columns, indexes, constraints and triggers of one relation.
 * Each query has fixed SQL and a decoder that reads cells by position, so a select list and its
 * decoder must change together. Loads share one Context by pointer, which hands out the connection
 * pool and limits how many queries run at once, with separate slots for snapshot queries and
 * per-relation loads. In the snapshot a failed list carries its error text, while failed enum
 * values, foreign keys or columns just come back empty. The per-relation loads pass their failures
 * on to the caller, except for check clauses, which are treated as optional.
 */
#include "SchemaIntrospector.h"

#include "core/database/PermittedValues.h"
#include "core/platform/Background.h"
#include "core/schema/IntrospectionError.h"

#include <QCoroFuture>
#include <algorithm>
#include <vector>

namespace vantorel {

// Held through a shared pointer to const that the coroutines copy into their own frames, so a load
// that is suspended keeps it alive even if the introspector is destroyed meanwhile.
struct SchemaIntrospector::Context
{
    // Asked again at the start of each load, so a load uses whatever pool is current then. An
    // empty function counts as having no connection.
    ClientProvider clientProvider;
    // May be empty; listLoad tests it before writing its failure entry.
    ConsoleSink console;
    // Turns for the per-relation loads. One turn covers a whole load, including the second query
    // that a column load makes.
    LoadSlots relationSlots;
    // The snapshot's queries in flight at once: each holds a pooled connection while it runs.
    LoadSlots snapshotSlots;
};

namespace {

using ContextPtr = std::shared_ptr<const SchemaIntrospector::Context>;
using Client = std::shared_ptr<PgPool>;

// The catalogue queries, sent exactly as written (lines joined by line feeds).

const QString SchemasSQL
    = QStringLiteral("SELECT n.oid::int8,\n"
                     "       n.nspname,\n"
                     "       pg_catalog.pg_get_userbyid(n.nspowner)\n"
                     "FROM pg_catalog.pg_namespace n\n"
                     "WHERE n.nspname NOT IN ('pg_catalog','information_schema','pg_toast')\n"
                     "  AND n.nspname NOT LIKE 'pg_temp_%'\n"
                     "  AND n.nspname NOT LIKE 'pg_toast_temp_%'\n"
                     "ORDER BY (n.nspname = 'public') DESC, n.nspname");

// The seven columns are read by position in decodeRelations. Identifiers are cast to int8 because
// an oid is an unsigned 32-bit number, which a signed 64-bit value holds in full. Sequences ('S')
// are listed here but have no rows in AllColumnsSQL.
const QString RelationsSQL
    = QStringLiteral("SELECT c.oid::int8,\n"
                     "       n.nspname,\n"
                     "       c.relname,\n"
                     "       c.relkind::text,\n"
                     "       pg_catalog.pg_get_userbyid(c.relowner),\n"
                     "       d.description,\n"
                     // Partitions are children too, but a partitioned table's key holds
                     // across them; only an ordinary table's key may repeat in its children.
                     "       c.relkind = 'r' AND EXISTS (SELECT 1 FROM pg_catalog.pg_inherits i\n"
                     "                                   WHERE i.inhparent = c.oid)\n"
                     "FROM pg_catalog.pg_class c\n"
                     "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                     // What obj_description(c.oid, 'pg_class') reads, joined once rather
                     // than looked up per relation.
                     "LEFT JOIN pg_catalog.pg_description d\n"
                     "  ON d.objoid = c.oid AND d.objsubid = 0\n"
                     " AND d.classoid = 'pg_catalog.pg_class'::regclass\n"
                     "WHERE c.relkind IN ('r','p','v','m','S','f')\n"
                     "  AND n.nspname NOT IN ('pg_catalog','information_schema','pg_toast')\n"
                     "  AND n.nspname NOT LIKE 'pg_temp_%'\n"
                     "  AND n.nspname NOT LIKE 'pg_toast_temp_%'\n"
                     "ORDER BY n.nspname, c.relname");

// A routine belongs to an extension when pg_depend links it to one with deptype 'e'. EXISTS gives
// a plain true or false and keeps one row per routine, where a join could repeat it.
const QString RoutinesSQL
    = QStringLiteral("SELECT p.oid::int8,\n"
                     "       n.nspname,\n"
                     "       p.proname,\n"
                     "       p.prokind::text,\n"
                     "       pg_catalog.pg_get_function_result(p.oid),\n"
                     "       pg_catalog.pg_get_function_arguments(p.oid),\n"
                     "       EXISTS (\n"
                     "           SELECT 1 FROM pg_catalog.pg_depend d\n"
                     "           WHERE d.objid = p.oid\n"
                     "             AND d.classid = 'pg_proc'::regclass\n"
                     "             AND d.refclassid = 'pg_extension'::regclass\n"
                     "             AND d.deptype = 'e'\n"
                     "       ) AS is_extension\n"
                     "FROM pg_catalog.pg_proc p\n"
                     "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace\n"
                     "WHERE n.nspname NOT IN ('pg_catalog','information_schema')\n"
                     "ORDER BY n.nspname, p.proname");

// Every table has a row type with typtype 'c', so composites are kept only if their pg_class entry
// is itself a composite (relkind 'c'). The join to pg_class has to stay a LEFT JOIN: enums and
// domains have no such entry and an inner join would drop them.
const QString TypesSQL
    = QStringLiteral("SELECT t.oid::int8,\n"
                     "       n.nspname,\n"
                     "       t.typname,\n"
                     "       t.typtype::text\n"
                     "FROM pg_catalog.pg_type t\n"
                     "JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace\n"
                     "LEFT JOIN pg_catalog.pg_class r ON r.oid = t.typrelid\n"
                     "WHERE (t.typtype IN ('e','d') OR (t.typtype = 'c' AND r.relkind = 'c'))\n"
                     "  AND n.nspname NOT IN ('pg_catalog','information_schema')\n"
                     "ORDER BY n.nspname, t.typname");

// Extensions are identified by name alone; no oid is selected, so decodeExtensions starts at a
// text column.
const QString ExtensionsSQL
    = QStringLiteral("SELECT e.extname,\n"
                     "       e.extversion,\n"
                     "       n.nspname\n"
                     "FROM pg_catalog.pg_extension e\n"
                     "JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace\n"
                     "ORDER BY e.extname");

// The sort by enumsortorder matters: decodeEnumValues appends labels in row order, and this is the
// order in which the enum's values compare, not the alphabetical one.
const QString EnumValuesSQL
    = QStringLiteral("SELECT n.nspname, t.typname, e.enumlabel\n"
                     "FROM pg_catalog.pg_enum e\n"
                     "JOIN pg_catalog.pg_type t ON t.oid = e.enumtypid\n"
                     "JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace\n"
                     "ORDER BY e.enumtypid, e.enumsortorder");

// Gives one row per column pair. conkey and confkey are parallel arrays, so both are unnested with
// their position and joined where the positions agree. For FOREIGN KEY (a, b) REFERENCES t (x, y)
// the rows are a to x with ord 1 and b to y with ord 2. Without the match on ord, a would be
// paired with y as well.
const QString ForeignKeysSQL = QStringLiteral(
    "SELECT\n"
    "    con.oid::int8,\n"
    "    con.conrelid::int8,\n"
    "    sa.attname,\n"
    "    tn.nspname,\n"
    "    tc.relname,\n"
    "    ta.attname,\n"
    "    s.ord::int4\n"
    "FROM pg_catalog.pg_constraint con\n"
    "JOIN pg_catalog.pg_class sc ON sc.oid = con.conrelid\n"
    "JOIN pg_catalog.pg_namespace sn ON sn.oid = sc.relnamespace\n"
    "JOIN pg_catalog.pg_class tc ON tc.oid = con.confrelid\n"
    "JOIN pg_catalog.pg_namespace tn ON tn.oid = tc.relnamespace\n"
    "JOIN LATERAL unnest(con.conkey) WITH ORDINALITY AS s(attnum, ord) ON true\n"
    "JOIN LATERAL unnest(con.confkey) WITH ORDINALITY AS t(attnum, ord) ON s.ord = t.ord\n"
    "JOIN pg_catalog.pg_attribute sa\n"
    "  ON sa.attrelid = con.conrelid AND sa.attnum = s.attnum\n"
    "JOIN pg_catalog.pg_attribute ta\n"
    "  ON ta.attrelid = con.confrelid AND ta.attnum = t.attnum\n"
    "WHERE con.contype = 'f'\n"
    "  AND sn.nspname NOT IN ('pg_catalog','information_schema')\n"
    "ORDER BY con.oid, s.ord");

// The relation's oid comes first, then the same eleven columns as in ColumnsSQL, which lets
// decodeColumn serve both. The text has to end inside its WHERE clause, since inPart appends
// another condition; an ORDER BY here would break that. The key subquery is grouped by relation
// and column, so a column in both a primary and a foreign key still gives one row, and COALESCE
// turns the missing match of a column in no key into false.
const QString AllColumnsSQL
    = QStringLiteral("SELECT\n"
                     "    a.attrelid::int8,\n"
                     "    a.attnum::int4,\n"
                     "    a.attname,\n"
                     "    pg_catalog.format_type(a.atttypid, a.atttypmod),\n"
                     "    a.attnotnull,\n"
                     // Deparsing against the relation opens it, which costs most of the
                     // query in a large catalogue; a default naming no column (only a
                     // generated column's does) reads the same without it.
                     "    CASE WHEN ad.adbin::text LIKE '%{VAR %'\n"
                     "         THEN pg_get_expr(ad.adbin, ad.adrelid)\n"
                     "         ELSE pg_get_expr(ad.adbin, 0) END,\n"
                     "    COALESCE(k.in_primary_key, false),\n"
                     "    COALESCE(k.in_foreign_key, false),\n"
                     "    t.typname,\n"
                     "    tn.nspname,\n"
                     "    t.typtype::text,\n"
                     "    a.attidentity::text\n"
                     "FROM pg_catalog.pg_attribute a\n"
                     "LEFT JOIN pg_catalog.pg_attrdef ad\n"
                     "  ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum\n"
                     // The key columns of every relation gathered once: a lookup of
                     // pg_constraint per column costs most of the query in a large catalogue.
                     "LEFT JOIN (SELECT con.conrelid, key.attnum,\n"
                     "                  bool_or(con.contype = 'p') AS in_primary_key,\n"
                     "                  bool_or(con.contype = 'f') AS in_foreign_key\n"
                     "           FROM pg_catalog.pg_constraint con\n"
                     "           CROSS JOIN LATERAL unnest(con.conkey) AS key(attnum)\n"
                     "           WHERE con.contype IN ('p', 'f')\n"
                     "           GROUP BY con.conrelid, key.attnum) k\n"
                     "  ON k.conrelid = a.attrelid AND k.attnum = a.attnum\n"
                     "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid\n"
                     "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                     "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid\n"
                     "JOIN pg_catalog.pg_namespace tn ON tn.oid = t.typnamespace\n"
                     "WHERE c.relkind IN ('r','p','v','m','f')\n"
                     "  AND n.nspname NOT IN ('pg_catalog','information_schema','pg_toast')\n"
                     "  AND n.nspname NOT LIKE 'pg_temp_%'\n"
                     "  AND n.nspname NOT LIKE 'pg_toast_temp_%'\n"
                     "  AND a.attnum > 0\n"
                     "  AND NOT a.attisdropped");

// Must also end inside the WHERE clause for inPart. Checks on domains have a conrelid of 0, so
// their clauses gather under key 0, which matches no relation's columns.
const QString AllCheckClausesSQL
    = QStringLiteral("SELECT con.conrelid::int8, pg_get_constraintdef(con.oid)\n"
                     "FROM pg_catalog.pg_constraint con\n"
                     "WHERE con.contype = 'c'");

// Same two columns as AllCheckClausesSQL, so decodeCheckClauses reads either result.
const QString RelationCheckClausesSQL
    = QStringLiteral("SELECT con.conrelid::int8, pg_get_constraintdef(con.oid)\n"
                     "FROM pg_catalog.pg_constraint con\n"
                     "WHERE con.contype = 'c' AND con.conrelid = $1::oid");

// The eleven columns of AllColumnsSQL without the leading oid, in the same order. Here the server
// sorts by attnum, so decodeColumns keeps the row order and does no sorting. System columns have
// negative numbers, and dropped columns leave a marked row behind; both are filtered out.
const QString ColumnsSQL
    = QStringLiteral("SELECT a.attnum::int4,\n"
                     "       a.attname,\n"
                     "       pg_catalog.format_type(a.atttypid, a.atttypmod),\n"
                     "       a.attnotnull,\n"
                     "       pg_get_expr(ad.adbin, ad.adrelid),\n"
                     "       EXISTS (SELECT 1 FROM pg_catalog.pg_constraint con\n"
                     "               WHERE con.conrelid = a.attrelid AND con.contype = 'p'\n"
                     "                 AND a.attnum = ANY(con.conkey)),\n"
                     "       EXISTS (SELECT 1 FROM pg_catalog.pg_constraint con\n"
                     "               WHERE con.conrelid = a.attrelid AND con.contype = 'f'\n"
                     "                 AND a.attnum = ANY(con.conkey)),\n"
                     "       t.typname,\n"
                     "       tn.nspname,\n"
                     "       t.typtype::text,\n"
                     "       a.attidentity::text\n"
                     "FROM pg_catalog.pg_attribute a\n"
                     "LEFT JOIN pg_catalog.pg_attrdef ad\n"
                     "  ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum\n"
                     "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid\n"
                     "JOIN pg_catalog.pg_namespace tn ON tn.oid = t.typnamespace\n"
                     "WHERE a.attrelid = $1::oid\n"
                     "  AND a.attnum > 0\n"
                     "  AND NOT a.attisdropped\n"
                     "ORDER BY a.attnum");

// An index that backs a primary key or unique constraint is listed here too, with indisprimary
// telling the first kind apart.
const QString IndexesSQL = QStringLiteral("SELECT i.indexrelid::int8,\n"
                                          "       ic.relname,\n"
                                          "       i.indisunique,\n"
                                          "       i.indisprimary,\n"
                                          "       pg_get_indexdef(i.indexrelid)\n"
                                          "FROM pg_catalog.pg_index i\n"
                                          "JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid\n"
                                          "WHERE i.indrelid = $1::oid\n"
                                          "ORDER BY ic.relname");

// Sorting by contype first keeps constraints of one kind together, and by name within the kind.
const QString ConstraintsSQL = QStringLiteral("SELECT con.oid::int8,\n"
                                              "       con.conname,\n"
                                              "       con.contype::text,\n"
                                              "       pg_get_constraintdef(con.oid)\n"
                                              "FROM pg_catalog.pg_constraint con\n"
                                              "WHERE con.conrelid = $1::oid\n"
                                              "ORDER BY con.contype, con.conname");

// Internal triggers, such as those the server creates to enforce foreign keys, are left out. The
// enabled state is passed on as the server's one-letter code, not as a boolean.
const QString TriggersSQL = QStringLiteral("SELECT t.oid::int8,\n"
                                           "       t.tgname,\n"
                                           "       pg_get_triggerdef(t.oid),\n"
                                           "       t.tgenabled::text\n"
                                           "FROM pg_catalog.pg_trigger t\n"
                                           "WHERE t.tgrelid = $1::oid AND NOT t.tgisinternal\n"
                                           "ORDER BY t.tgname");

// Row decoders: one pass, in row order, on the main thread.

// The list of what row(rows, r) gives for each row, leaving out rows it gives nothing for.
template<typename T, typename Row>
QList<T> decodeEach(const PgRows &rows, Row row)
{
    // T has to be named by the caller, because it can't be deduced from a lambda that returns an
    // optional.
    QList<T> list;
    // An upper bound: rows that are skipped leave some capacity unused, but the list won't have to
    // grow.
    list.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        if (std::optional<T> item = row(rows, r))
            list.append(std::move(*item));
    }
    return list;
}

// The optional always holds a value here, so no schema row is skipped. The same goes for the other
// decoders that wrap a finished struct directly.
QList<SchemaInfo> decodeSchemas(const PgRows &rows)
{
    return decodeEach<SchemaInfo>(rows, [](const PgRows &rows, int r) {
        return std::optional(SchemaInfo {rows.int64(r, 0), rows.text(r, 1), rows.text(r, 2)});
    });
}

// Skips a relation whose relkind letter has no RelationKind. For example, five rows with one such
// letter give a list of four, and the load still succeeds.
QList<RelationInfo> decodeRelations(const PgRows &rows)
{
    return decodeEach<RelationInfo>(rows, [](const PgRows &rows, int r) {
        std::optional<RelationInfo> relation {RelationInfo()};
        relation->id = rows.int64(r, 0);
        relation->schema = rows.text(r, 1);
        relation->name = rows.text(r, 2);
        const auto kind = relationKindFromRawValue(rows.text(r, 3));
        relation->owner = rows.text(r, 4);
        // Null when the relation has no description, which is kept apart from an empty text.
        relation->comment = rows.optionalText(r, 5);
        relation->hasChildTables = rows.boolean(r, 6);
        if (!kind)
            return std::optional<RelationInfo>();
        relation->kind = *kind;
        return relation;
    });
}

// Works like decodeRelations: a prokind letter without a RoutineKind drops the row instead of
// failing the load.
QList<RoutineInfo> decodeRoutines(const PgRows &rows)
{
    return decodeEach<RoutineInfo>(rows, [](const PgRows &rows, int r) {
        std::optional<RoutineInfo> routine {RoutineInfo()};
        routine->id = rows.int64(r, 0);
        routine->schema = rows.text(r, 1);
        routine->name = rows.text(r, 2);
        const auto kind = routineKindFromRawValue(rows.text(r, 3));
        // Procedures have no result type.
        routine->resultType = rows.optionalText(r, 4).value_or(QString());
        routine->arguments = rows.text(r, 5);
        routine->isExtension = rows.boolean(r, 6);
        if (!kind)
            return std::optional<RoutineInfo>();
        routine->kind = *kind;
        return routine;
    });
}

QList<TypeInfo> decodeTypes(const PgRows &rows)
{
    return decodeEach<TypeInfo>(rows, [](const PgRows &rows, int r) {
        const auto kind = typeKindFromRawValue(rows.text(r, 3));
        // enumType only fills the field until the kind has been checked; the row is either dropped
        // or given its real kind below.
        TypeInfo type {rows.int64(r, 0), rows.text(r, 1), rows.text(r, 2), TypeKind::enumType};
        if (!kind)
            return std::optional<TypeInfo>();
        type.kind = *kind;
        return std::optional(type);
    });
}

QList<ExtensionInfo> decodeExtensions(const PgRows &rows)
{
    return decodeEach<ExtensionInfo>(rows, [](const PgRows &rows, int r) {
        return std::optional(ExtensionInfo {rows.text(r, 0), rows.text(r, 1), rows.text(r, 2)});
    });
}

// Maps "schema.type" to the type's labels. Rows (public, mood, sad) and (public, mood, ok) become
// "public.mood" with the list sad, ok. The hash has no order of its own, but each list keeps the
// order of the rows.
QHash<QString, QStringList> decodeEnumValues(const PgRows &rows)
{
    QHash<QString, QStringList> values;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QString key = rows.text(r, 0) + QLatin1Char('.') + rows.text(r, 1);
        values[key].append(rows.text(r, 2));
    }
    return values;
}

// A key over several columns gives several entries with the same constraint id, told apart by the
// position in the last field, which starts at 1.
QList<ForeignKey> decodeForeignKeys(const PgRows &rows)
{
    return decodeEach<ForeignKey>(rows, [](const PgRows &rows, int r) {
        return std::optional(ForeignKey {rows.int64(r, 0), rows.int64(r, 1), rows.text(r, 2),
                                         rows.text(r, 3), rows.text(r, 4), rows.text(r, 5),
                                         rows.int32(r, 6)});
    });
}

// One column from the eleven query columns starting at `first`, the same in the snapshot and
// in the one-relation load.
ColumnInfo decodeColumn(const PgRows &rows, int r, int first)
{
    ColumnInfo column;
    // The attnum, unique only within its relation. It is also the order of the columns and the
    // sort key in decodeAllColumns.
    column.id = rows.int32(r, first);
    column.name = rows.text(r, first + 1);
    column.dataType = rows.text(r, first + 2);
    column.notNull = rows.boolean(r, first + 3);
    // Stays without a value when the column has no default, so the nextval test below must check
    // that there is one first.
    column.defaultExpr = rows.optionalText(r, first + 4);
    column.isPrimaryKey = rows.boolean(r, first + 5);
    column.isForeignKey = rows.boolean(r, first + 6);
    column.typeName = rows.text(r, first + 7);
    column.typeSchema = rows.text(r, first + 8);
    column.typeKind = rows.text(r, first + 9);
    // Empty text for an ordinary column, a letter for an identity column.
    const QString identity = rows.text(r, first + 10);
    // Covers both ways of numbering rows: identity columns, and serial columns, whose default
    // calls a sequence. A default such as nextval('orders_id_seq'::regclass) counts as generated,
    // while now() does not.
    column.isAutoGenerated = !identity.isEmpty()
        || (column.defaultExpr && column.defaultExpr->contains(QLatin1String("nextval(")));
    return column;
}

// The rows come in no order: sorting them on the server costs more than putting each
// relation's few columns in order here.
QHash<qint64, QList<ColumnInfo>> decodeAllColumns(const PgRows &rows)
{
    QHash<qint64, QList<ColumnInfo>> columns;
    for (int r = 0; r < rows.rowCount(); ++r) {
        // Rows of different relations may be interleaved. Rows (16384, 3), (16390, 1), (16384, 1)
        // first give 16384 the columns 3, 1, and the sort below turns them into 1, 3.
        const qint64 relation = rows.int64(r, 0);
        columns[relation].append(decodeColumn(rows, r, 1));
    }
    for (QList<ColumnInfo> &relation : columns) {
        // Column numbers don't repeat within a relation, so an unstable sort gives the same result
        // each time.
        std::sort(relation.begin(), relation.end(),
                  [](const ColumnInfo &a, const ColumnInfo &b) { return a.id < b.id; });
    }
    return columns;
}

// Starts reading at column 0, because ColumnsSQL has no relation oid in front.
QList<ColumnInfo> decodeColumns(const PgRows &rows)
{
    return decodeEach<ColumnInfo>(
        rows, [](const PgRows &rows, int r) { return std::optional(decodeColumn(rows, r, 0)); });
}

QList<IndexInfo> decodeIndexes(const PgRows &rows)
{
    return decodeEach<IndexInfo>(rows, [](const PgRows &rows, int r) {
        return std::optional(IndexInfo {rows.int64(r, 0), rows.text(r, 1), rows.boolean(r, 2),
                                        rows.boolean(r, 3), rows.text(r, 4)});
    });
}

QList<ConstraintInfo> decodeConstraints(const PgRows &rows)
{
    return decodeEach<ConstraintInfo>(rows, [](const PgRows &rows, int r) {
        // A type letter without a kind of its own reads as a check.
        const ConstraintKind kind
            = constraintKindFromRawValue(rows.text(r, 2)).value_or(ConstraintKind::check);
        return std::optional(
            ConstraintInfo {rows.int64(r, 0), rows.text(r, 1), kind, rows.text(r, 3)});
    });
}

QList<TriggerInfo> decodeTriggers(const PgRows &rows)
{
    return decodeEach<TriggerInfo>(rows, [](const PgRows &rows, int r) {
        return std::optional(
            TriggerInfo {rows.int64(r, 0), rows.text(r, 1), rows.text(r, 2), rows.text(r, 3)});
    });
}

// A relation without check constraints gets no entry, so callers look it up with value() or
// constFind() and treat a miss as no clauses.
SchemaIntrospector::CheckClauses decodeCheckClauses(const PgRows &rows)
{
    SchemaIntrospector::CheckClauses clauses;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const qint64 relation = rows.int64(r, 0);
        clauses[relation].append(rows.text(r, 1));
    }
    return clauses;
}

// The parenthesised expressions of constraint texts as the server prints them ("CHECK (...)"):
// an OR of equalities is only read as a value list without the keyword in front.
QStringList clauseBodies(const QStringList &definitions)
{
    QStringList bodies;
    for (const QString &definition : definitions) {
        // One definition may yield several expressions, which are appended to one flat list. A
        // text in which none is found goes in whole, so it isn't lost.
        const QStringList inner = checkClauses(definition);
        bodies << (inner.isEmpty() ? QStringList {definition} : inner);
    }
    return bodies;
}

// The body of most loads: one query, its rows decoded once they are all in.
template<typename T>
QCoro::Task<T> queryAndDecode(Client client, QString sql, QList<PgParameter> parameters,
                              T (*decode)(const PgRows &), CancellationToken token)
{
    // The parameters are taken by value so that they live in the coroutine's frame. References
    // could dangle once the query suspends and the caller has moved on.
    const PgRows rows = co_await client->query(std::move(sql), std::move(parameters), token);
    co_return decode(rows);
}

// Throws when there is no connection. The callers are coroutines, so the exception is stored in
// their task and appears when it is awaited, not when the load is started.
Client requireClient(const SchemaIntrospector::Context &context)
{
    Client client = context.clientProvider ? context.clientProvider() : Client();
    if (!client)
        throw IntrospectionError::notConnected();
    return client;
}

// Client check, then one timed query under label.
template<typename T>
QCoro::Task<T> timedQuery(ContextPtr context, QString label, QString sql,
                          QList<PgParameter> parameters, T (*decode)(const PgRows &),
                          CancellationToken token)
{
    // Checked before waiting for a turn, so a missing connection fails at once. The load then
    // keeps this pool, even if the provider would return another one by the time the slot is free.
    Client client = requireClient(*context);
    // Taken before the clock starts: the console times the query, not its turn.
    const LoadSlots::Slot slot = co_await context->snapshotSlots.acquire();
    // The lambda is not a coroutine itself. It passes copies to queryAndDecode, whose frame owns
    // them, so the running query doesn't refer back to the captures. Turning it into a coroutine
    // would make it depend on the lambda object staying alive across each suspension.
    std::function<QCoro::Task<T>(Client)> body = [sql, parameters, decode, token](Client c) {
        return queryAndDecode<T>(std::move(c), sql, parameters, decode, token);
    };
    co_return co_await SchemaIntrospector::timed<T>(context->console, std::move(label),
                                                    std::move(body), std::move(client));
}

QCoro::Task<SchemaIntrospector::CheckClauses>
checkClausesOf(ContextPtr context, std::optional<qint64> relationOID, CancellationToken token)
{
    // Unlike requireClient, a missing connection gives an empty result here and not an exception,
    // in line with the handling of a failed query.
    Client client = context->clientProvider ? context->clientProvider() : Client();
    if (!client)
        co_return SchemaIntrospector::CheckClauses();
    try {
        QList<PgParameter> parameters;
        if (relationOID)
            parameters.append(PgParameter::int64(*relationOID));
        // Takes no slot. When called from columnsBody, the load already holds a relation slot, and
        // asking for a second one would wait forever if the limit were one load.
        const PgRows rows = co_await client->query(
            relationOID ? RelationCheckClausesSQL : AllCheckClausesSQL, parameters, token);
        co_return decodeCheckClauses(rows);
    } catch (...) {
        // Without the clauses the columns only lack their permitted values.
        co_return SchemaIntrospector::CheckClauses();
    }
}

// The snapshot's columns load in parts, each the relations of one remainder of their
// identifiers, on connections of their own and decoded on workers: in a large catalogue, one
// backend deparsing every default and check clause and one thread reading every column row
// are most of the load.
constexpr int kColumnParts = 4;

// Narrows a query to one part. With four parts, "a.attrelid" adds the condition a.attrelid::int8 %
// 4 = $1::int8, so relation 16387 falls in part 3. Remainders run from 0 to 3 and each relation
// has exactly one, so the parts neither overlap nor leave gaps. The query must end in a WHERE
// clause and have no parameter of its own, as $1 is taken here. The column name is pasted in as it
// is, so pass only literals.
QString inPart(const QString &sql, const char *relationColumn)
{
    return sql + QStringLiteral("\n  AND ") + QLatin1String(relationColumn)
        + QStringLiteral("::int8 % ") + QString::number(kColumnParts)
        + QStringLiteral(" = $1::int8");
}

QCoro::Task<PgRows> partRows(ContextPtr context, Client client, QString sql, int part,
                             CancellationToken token)
{
    // Held until the rows have arrived and released when this coroutine ends, so decoding on a
    // worker doesn't keep a turn from other queries.
    const LoadSlots::Slot slot = co_await context->snapshotSlots.acquire();
    QList<PgParameter> parameters {PgParameter::int64(part)};
    co_return co_await client->query(std::move(sql), std::move(parameters), token);
}

// Without the clauses the columns only lack their permitted values.
QCoro::Task<PgRows> partCheckClauses(ContextPtr context, Client client, int part,
                                     CancellationToken token)
{
    // Whatever goes wrong in the query stays here; columnsPart relies on this, since it awaits the
    // task outside its own try block.
    try {
        co_return co_await partRows(std::move(context), client,
                                    inPart(AllCheckClausesSQL, "con.conrelid"), part, token);
    } catch (...) { }
    co_return PgRows();
}

// Runs on a worker thread and works only on its two arguments. Both row sets were cut by the same
// remainder of the relation's oid, so the clauses of each relation in columnRows are in clauseRows
// too. Splitting the two queries differently would silently lose permitted values.
QHash<qint64, QList<ColumnInfo>> decodeColumnsPart(const PgRows &columnRows,
                                                   const PgRows &clauseRows)
{
    QHash<qint64, QList<ColumnInfo>> columns = decodeAllColumns(columnRows);
    const SchemaIntrospector::CheckClauses clauses = decodeCheckClauses(clauseRows);
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        // Relations without check clauses keep their columns as decoded. Clauses whose relation
        // has no columns here, such as those of domains, are ignored.
        const auto found = clauses.constFind(it.key());
        if (found != clauses.cend())
            it.value() = fillPermittedValues(std::move(it.value()), clauseBodies(*found));
    }
    return columns;
}

// One part: its columns and, beside them, its check clauses, which never fail, so they are
// awaited before a failure of the columns goes on.
QCoro::Task<QHash<qint64, QList<ColumnInfo>>> columnsPart(ContextPtr context, Client client,
                                                          int part, CancellationToken token)
{
    // Starts running here, so both queries can be in flight together, each waiting for a snapshot
    // slot of its own.
    auto clausesLoad = partCheckClauses(context, client, part, token);
    std::exception_ptr failure;
    PgRows columnRows;
    try {
        columnRows
            = co_await partRows(context, client, inPart(AllColumnsSQL, "a.attrelid"), part, token);
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch handler, and the
        // clauses still have to be awaited.
        failure = std::current_exception();
    }
    PgRows clauseRows = co_await std::move(clausesLoad);
    if (failure)
        std::rethrow_exception(failure);
    // The row sets are moved into the lambda, so the worker owns them for as long as it decodes.
    auto decoding
        = runInBackground([columnRows = std::move(columnRows), clauseRows = std::move(clauseRows)] {
              return decodeColumnsPart(columnRows, clauseRows);
          });
    co_return co_await decoding;
}

QCoro::Task<QHash<qint64, QList<ColumnInfo>>> allColumnsBody(ContextPtr context, Client client,
                                                             CancellationToken token)
{
    // All parts are started before the first is awaited. Awaiting each one as it is created would
    // run them one after another.
    std::vector<QCoro::Task<QHash<qint64, QList<ColumnInfo>>>> parts;
    for (int part = 0; part < kColumnParts; ++part)
        parts.push_back(columnsPart(context, client, part, token));
    // Every part is awaited, so none runs on after this load ends; the first failure counts.
    std::exception_ptr failure;
    QHash<qint64, QList<ColumnInfo>> columns;
    for (auto &part : parts) {
        try {
            // Merges the part into the result. The parts have no relation in common, so no entry
            // is overwritten.
            columns.insert(co_await std::move(part));
        } catch (...) {
            // The first by part number, as the parts are awaited in that order; a later part may
            // have failed sooner.
            if (!failure)
                failure = std::current_exception();
        }
    }
    // One failed part discards the others, so the caller gets either the columns of all parts or
    // an exception, not a map with relations missing unnoticed.
    if (failure)
        std::rethrow_exception(failure);
    co_return columns;
}

// Runs its two queries one after the other, so a column load uses at most one connection at a time
// for its relation slot. A failure of the columns goes to the caller; a failure of the clauses
// only leaves the permitted values out.
QCoro::Task<QList<ColumnInfo>> columnsBody(ContextPtr context, Client client, qint64 oid,
                                           CancellationToken token)
{
    // Named first: GCC 12 miscompiles braced lists inside co_await expressions.
    QList<PgParameter> parameters {PgParameter::int64(oid)};
    const PgRows rows = co_await client->query(ColumnsSQL, std::move(parameters), token);
    QList<ColumnInfo> columns = decodeColumns(rows);
    const SchemaIntrospector::CheckClauses clauses = co_await checkClausesOf(context, oid, token);
    // value() gives an empty list for a relation without checks, and the columns then pass through
    // with no clauses to read.
    co_return fillPermittedValues(std::move(columns), clauseBodies(clauses.value(oid)));
}

// Puts the oid in the console label, as in "Columns oid=16384", so that loads of different
// relations can be told apart.
QString relationLabel(const char *prefix, qint64 oid)
{
    return QString::fromLatin1(prefix) + QString::number(oid);
}

// A per-relation load: client check, a turn among the per-relation loads, then the timed
// query with the relation OID as its one parameter.
template<typename T>
QCoro::Task<QList<T>> relationQuery(ContextPtr context, QString label, QString sql, qint64 oid,
                                    QList<T> (*decode)(const PgRows &), CancellationToken token)
{
    Client client = requireClient(*context);
    // Waits outside the timed part, so the time shown leaves out the queue. The slot is released
    // when this coroutine ends, after decoding and also after a failure.
    const LoadSlots::Slot slot = co_await context->relationSlots.acquire();
    std::function<QCoro::Task<QList<T>>(Client)> body = [sql, oid, decode, token](Client c) {
        QList<PgParameter> parameters {PgParameter::int64(oid)};
        return queryAndDecode<QList<T>>(std::move(c), sql, std::move(parameters), decode, token);
    };
    co_return co_await SchemaIntrospector::timed<QList<T>>(context->console, std::move(label),
                                                           std::move(body), std::move(client));
}

// Follows the steps of relationQuery but can't use it, because a column load takes two queries.
// Both are timed as one entry.
QCoro::Task<QList<ColumnInfo>> relationColumns(ContextPtr context, qint64 oid,
                                               CancellationToken token)
{
    Client client = requireClient(*context);
    const LoadSlots::Slot slot = co_await context->relationSlots.acquire();
    // Captures the context as well, since columnsBody looks up the client again for the check
    // clauses.
    std::function<QCoro::Task<QList<ColumnInfo>>(Client)> body = [context, oid, token](Client c) {
        return columnsBody(context, std::move(c), oid, token);
    };
    co_return co_await SchemaIntrospector::timed<QList<ColumnInfo>>(
        context->console, relationLabel("Columns oid=", oid), std::move(body), std::move(client));
}

// Loads 1 to 5 of the snapshot: a failure becomes the list's failed state and its own entry,
// written when this load ends (after the runner's entry).
template<typename T>
QCoro::Task<Loaded<T>> listLoad(ContextPtr context, QString label, QCoro::Task<T> fetch)
{
    // The fetch is already running when it is passed in; this only awaits it. The exception is
    // carried out of the handler, so the console is called after the handler has ended.
    std::exception_ptr failure;
    try {
        co_return Loaded<T>::loaded(co_await std::move(fetch));
    } catch (...) {
        failure = std::current_exception();
    }
    const QString description = errorDescription(failure);
    // Reads like "Load types failed: " followed by the description, the same text that the failed
    // list carries.
    if (context->console)
        context->console(ConsoleEntry(ConsoleEntry::Kind::error,
                                      label + QStringLiteral(" failed: ") + description));
    co_return Loaded<T>::failed(description);
}

// Loads 6 to 8: a failure leaves the value empty.
template<typename T>
QCoro::Task<T> emptyOnFailure(QCoro::Task<T> fetch)
{
    // The error is dropped without an entry from here, so an empty result can mean either that
    // nothing was found or that the load failed.
    try {
        co_return co_await std::move(fetch);
    } catch (...) { }
    co_return T();
}

// Named because each is used twice, for the timed query and for the failure entry of listLoad, and
// the two should match in the console.
const QString SchemasLabel = QStringLiteral("Load schemas");
const QString RelationsLabel = QStringLiteral("Load relations");
const QString RoutinesLabel = QStringLiteral("Load routines");
const QString TypesLabel = QStringLiteral("Load types");
const QString ExtensionsLabel = QStringLiteral("Load extensions");

} // namespace

// The braces fill Context by position, so the arguments must follow the order of its fields. The
// last two have the same type, and swapping them would compile and exchange the two limits.
SchemaIntrospector::SchemaIntrospector(ClientProvider clientProvider, ConsoleSink console,
                                       int relationLoads, int snapshotQueries)
    : m_context(std::make_shared<const Context>(
        Context {std::move(clientProvider), std::move(console), LoadSlots(relationLoads),
                 LoadSlots(snapshotQueries)}))
{ }

// Cuts off fractions and doesn't round: 1999 microseconds give 1, and anything under a millisecond
// gives 0.
qint64 SchemaIntrospector::elapsedMilliseconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// Does the same as loadSnapshot and adds no step of its own.
QCoro::Task<SchemaTopLevel> SchemaIntrospector::loadTopLevel(CancellationToken token)
{
    return loadSnapshot(std::move(token));
}

// Seven single queries and two for each of the four column parts make fifteen queries that compete
// for the snapshot slots. A missing connection doesn't throw from here: it shows as five failed
// lists and three empty values.
QCoro::Task<SchemaTopLevel> SchemaIntrospector::loadSnapshot(CancellationToken token)
{
    // Copied so that the code after the first suspension uses local values and not the
    // introspector itself.
    const ContextPtr context = m_context;
    // All eight start here, before any is awaited, so their queries overlap on the pool.
    auto schemas = listLoad(context, SchemasLabel, fetchSchemas(token));
    auto relations = listLoad(context, RelationsLabel, fetchRelations(token));
    auto routines = listLoad(context, RoutinesLabel, fetchRoutines(token));
    auto types = listLoad(context, TypesLabel, fetchTypes(token));
    auto extensions = listLoad(context, ExtensionsLabel, fetchExtensions(token));
    // These three only add detail to the lists, so their failure is not recorded in the result,
    // unlike that of the five above.
    auto enumValues = emptyOnFailure(fetchEnumValues(token));
    auto foreignKeys = emptyOnFailure(fetchForeignKeys(token));
    auto allColumns = emptyOnFailure(fetchAllColumns(token));

    SchemaTopLevel top;
    // The order of these awaits doesn't affect the queries, which are already under way. Failures
    // were turned into values by the wrappers, so one failed load doesn't end this function and
    // leave the rest unawaited.
    top.schemas = co_await std::move(schemas);
    top.relations = co_await std::move(relations);
    top.routines = co_await std::move(routines);
    top.types = co_await std::move(types);
    top.extensions = co_await std::move(extensions);
    top.enumValues = co_await std::move(enumValues);
    top.foreignKeys = co_await std::move(foreignKeys);
    top.allColumns = co_await std::move(allColumns);
    co_return top;
}

// Without an oid it collects the clauses of the whole database. Unlike the other per-relation
// loads it takes no slot, isn't timed and gives an empty result on failure, so a caller can't tell
// a failure from a lack of checks.
QCoro::Task<SchemaIntrospector::CheckClauses>
SchemaIntrospector::loadCheckConstraints(std::optional<qint64> relationOID, CancellationToken token)
{
    return checkClausesOf(m_context, relationOID, std::move(token));
}

// Not a coroutine: it returns the task of timedQuery. A missing connection is therefore stored in
// that task, where listLoad catches it. Thrown directly from here, it would escape while
// loadSnapshot is still starting its loads. The same holds for the other fetches built this way.
QCoro::Task<QList<SchemaInfo>> SchemaIntrospector::fetchSchemas(CancellationToken token)
{
    return timedQuery(m_context, SchemasLabel, SchemasSQL, {}, &decodeSchemas, std::move(token));
}

QCoro::Task<QList<RelationInfo>> SchemaIntrospector::fetchRelations(CancellationToken token)
{
    return timedQuery(m_context, RelationsLabel, RelationsSQL, {}, &decodeRelations,
                      std::move(token));
}

QCoro::Task<QList<RoutineInfo>> SchemaIntrospector::fetchRoutines(CancellationToken token)
{
    return timedQuery(m_context, RoutinesLabel, RoutinesSQL, {}, &decodeRoutines, std::move(token));
}

QCoro::Task<QList<TypeInfo>> SchemaIntrospector::fetchTypes(CancellationToken token)
{
    return timedQuery(m_context, TypesLabel, TypesSQL, {}, &decodeTypes, std::move(token));
}

QCoro::Task<QList<ExtensionInfo>> SchemaIntrospector::fetchExtensions(CancellationToken token)
{
    return timedQuery(m_context, ExtensionsLabel, ExtensionsSQL, {}, &decodeExtensions,
                      std::move(token));
}

// Has no named label, as its failure gets no entry from listLoad.
QCoro::Task<QHash<QString, QStringList>>
SchemaIntrospector::fetchEnumValues(CancellationToken token)
{
    return timedQuery(m_context, QStringLiteral("Load enum values"), EnumValuesSQL, {},
                      &decodeEnumValues, std::move(token));
}

QCoro::Task<QList<ForeignKey>> SchemaIntrospector::fetchForeignKeys(CancellationToken token)
{
    return timedQuery(m_context, QStringLiteral("Load foreign keys"), ForeignKeysSQL, {},
                      &decodeForeignKeys, std::move(token));
}

// A coroutine, so that the exception of requireClient lands in the task as it does for the other
// fetches.
QCoro::Task<QHash<qint64, QList<ColumnInfo>>>
SchemaIntrospector::fetchAllColumns(CancellationToken token)
{
    // Both the body and the timed call use this copy, so nothing after the first suspension needs
    // the member.
    const ContextPtr context = m_context;
    Client client = requireClient(*context);
    // Takes no snapshot slot here, because the parts each acquire their own. Holding one while
    // waiting for them would never finish with a limit of one query.
    std::function<QCoro::Task<QHash<qint64, QList<ColumnInfo>>>(Client)> body
        = [context, token](Client c) {
              return allColumnsBody(context, std::move(c), token);
          };
    co_return co_await timed<QHash<qint64, QList<ColumnInfo>>>(
        context->console, QStringLiteral("Load all columns"), std::move(body), std::move(client));
}

// The permitted values are filled in from the relation's check clauses; if those can't be read,
// the columns still arrive without them.
QCoro::Task<QList<ColumnInfo>> SchemaIntrospector::loadColumns(qint64 relationID,
                                                               CancellationToken token)
{
    return relationColumns(m_context, relationID, std::move(token));
}

// An oid that matches no relation gives an empty list and no error, since the query simply finds
// no rows. This also applies to the constraints and triggers below.
QCoro::Task<QList<IndexInfo>> SchemaIntrospector::loadIndexes(qint64 relationID,
                                                              CancellationToken token)
{
    return relationQuery(m_context, relationLabel("Indexes oid=", relationID), IndexesSQL,
                         relationID, &decodeIndexes, std::move(token));
}

QCoro::Task<QList<ConstraintInfo>> SchemaIntrospector::loadConstraints(qint64 relationID,
                                                                       CancellationToken token)
{
    return relationQuery(m_context, relationLabel("Constraints oid=", relationID), ConstraintsSQL,
                         relationID, &decodeConstraints, std::move(token));
}

// Shares the relation slots with the column, index and constraint loads, so opening many relations
// at once queues their loads and doesn't take up more connections than the limit allows.
QCoro::Task<QList<TriggerInfo>> SchemaIntrospector::loadTriggers(qint64 relationID,
                                                                 CancellationToken token)
{
    return relationQuery(m_context, relationLabel("Triggers oid=", relationID), TriggersSQL,
                         relationID, &decodeTriggers, std::move(token));
}

} // namespace vantorel
