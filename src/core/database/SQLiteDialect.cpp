/*
 * Spells the parts of SQL that differ between engines the way SQLite expects them. The methods
 * hold no state of their own: each returns fixed text, picks between two texts, or wraps its
 * argument, and none of them runs a statement. The three row identity methods must agree with one
 * another, since a row's rowid goes out as text and comes back through a cast to an integer. The
 * reserved words and function names are built on first use and then shared by every caller.
 */
#include "SQLiteDialect.h"

namespace vantorel {

// The quoting rule itself lives in quoteWithDoubledClose. qualifiedName also comes through here,
// so a name reads the same whether or not the caller had a schema for it.
QString SQLiteDialect::quoteIdentifier(const QString &name) const
{
    return quoteWithDoubledClose(name);
}

// The schema parameter is unnamed because it is not read: "main" with "users" gives the same text
// as no schema with "users".
QString SQLiteDialect::qualifiedName(const std::optional<QString> &, const QString &name) const
{
    // One database per connection: the schema is never written.
    return quoteIdentifier(name);
}

// The index is ignored, because SQLite numbers plain question marks by their place in the
// statement. Values must therefore be bound in the order in which the placeholders are written.
// Asking twice for index 1 gives two separate parameters, not one shared value, so such a value
// has to be bound twice.
QString SQLiteDialect::bindPlaceholder(int) const
{
    return QStringLiteral("?");
}

// The expression is pasted in as it stands, so a column name must already be quoted by the caller.
// The parentheses of CAST enclose it, which means a compound such as a + b needs none of its own.
// A NULL stays NULL and does not become an empty text.
QString SQLiteDialect::castToText(const QString &expression) const
{
    return QStringLiteral("CAST(") + expression + QStringLiteral(" AS TEXT)");
}

// SQLite has no ILIKE, so the flag selects nothing and both values give the same operator. By
// default its LIKE treats ASCII letters as equal in either case, while other letters must match
// exactly.
QString SQLiteDialect::likeOperator(bool) const
{
    return QStringLiteral("LIKE");
}

// As with any SQL comparison, a NULL on either side gives NULL and not true, so a WHERE built with
// this operator leaves out rows whose column is NULL.
QString SQLiteDialect::notEqualOperator() const
{
    return QStringLiteral("<>");
}

// The name is returned bare, without going through quoteIdentifier, and the result is never
// absent. It stands for SQLite's implicit integer key, which ordinary tables have but views and
// tables declared WITHOUT ROWID do not.
std::optional<QString> SQLiteDialect::rowIdentityColumn() const
{
    return QStringLiteral("rowid");
}

// Selecting the key as text lets it travel like any other cell: a rowid of 42 arrives as "42",
// ready to be handed back to rowIdentityPredicate. The column carries no table name, so the
// expression suits a query over a single table; in a join of two rowid tables it would be
// ambiguous.
std::optional<QString> SQLiteDialect::rowIdentitySelectExpr() const
{
    return QStringLiteral("CAST(rowid AS TEXT)");
}

// The value is SQL text, not data: a placeholder "?" gives rowid = CAST(? AS INTEGER), and the
// text "42" bound to it finds row 42.
QString SQLiteDialect::rowIdentityPredicate(const QString &value) const
{
    // The cast stands on the value's side so that rowid itself stays bare and SQLite can seek
    // straight to the row. Casting rowid to text instead would make it visit the whole table.
    return QStringLiteral("rowid = CAST(") + value + QStringLiteral(" AS INTEGER)");
}

// SQLite has no suffix form of a cast like PostgreSQL's ::type, so the answer is absent whatever
// the type. A caller has to test the optional before adding it to an expression.
std::optional<QString> SQLiteDialect::castSuffix(const QString &) const
{
    return std::nullopt;
}

// The answer is fixed and not asked of the connection, so it relies on an SQLite library recent
// enough to know RETURNING; an older one would reject the clause as a syntax error.
bool SQLiteDialect::supportsReturning() const
{
    return true;
}

// This is a keyword, so it takes no parentheses and must not be quoted. SQLite evaluates it to a
// text in UTC with whole seconds, in the form YYYY-MM-DD HH:MM:SS.
QString SQLiteDialect::currentTimestampExpr() const
{
    return QStringLiteral("CURRENT_TIMESTAMP");
}

// SQLite has no separate boolean storage and keeps truth values as integers, so these literals
// compare equal to what such a column holds.
QString SQLiteDialect::booleanLiteral(bool value) const
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// SQLite counts NULL as smaller than every other value, so without this clause NULLs come first in
// an ascending order and last in a descending one. The text goes after ASC or DESC within the
// ordering term and has no leading space, so the caller must add one.
std::optional<QString> SQLiteDialect::nullsOrdering(bool first) const
{
    return first ? QStringLiteral("NULLS FIRST") : QStringLiteral("NULLS LAST");
}

// The set is wider than the words that fail as bare names: SQLite also accepts some of these, such
// as KEY or ACTION, without quotes. Their order here has no effect, as they end up in a set.
const QSet<QString> &SQLiteDialect::reservedWords() const
{
    // The keywords of SQLite's SQL.
    static const QSet<QString> words = wordSet({"ABORT",
                                                "ACTION",
                                                "ADD",
                                                "AFTER",
                                                "ALL",
                                                "ALTER",
                                                "ALWAYS",
                                                "ANALYZE",
                                                "AND",
                                                "AS",
                                                "ASC",
                                                "ATTACH",
                                                "AUTOINCREMENT",
                                                "BEFORE",
                                                "BEGIN",
                                                "BETWEEN",
                                                "BY",
                                                "CASCADE",
                                                "CASE",
                                                "CAST",
                                                "CHECK",
                                                "COLLATE",
                                                "COLUMN",
                                                "COMMIT",
                                                "CONFLICT",
                                                "CONSTRAINT",
                                                "CREATE",
                                                "CROSS",
                                                "CURRENT",
                                                "CURRENT_DATE",
                                                "CURRENT_TIME",
                                                "CURRENT_TIMESTAMP",
                                                "DATABASE",
                                                "DEFAULT",
                                                "DEFERRABLE",
                                                "DEFERRED",
                                                "DELETE",
                                                "DESC",
                                                "DETACH",
                                                "DISTINCT",
                                                "DO",
                                                "DROP",
                                                "EACH",
                                                "ELSE",
                                                "END",
                                                "ESCAPE",
                                                "EXCEPT",
                                                "EXCLUDE",
                                                "EXCLUSIVE",
                                                "EXISTS",
                                                "EXPLAIN",
                                                "FAIL",
                                                "FILTER",
                                                "FIRST",
                                                "FOLLOWING",
                                                "FOR",
                                                "FOREIGN",
                                                "FROM",
                                                "FULL",
                                                "GENERATED",
                                                "GLOB",
                                                "GROUP",
                                                "GROUPS",
                                                "HAVING",
                                                "IF",
                                                "IGNORE",
                                                "IMMEDIATE",
                                                "IN",
                                                "INDEX",
                                                "INDEXED",
                                                "INITIALLY",
                                                "INNER",
                                                "INSERT",
                                                "INSTEAD",
                                                "INTERSECT",
                                                "INTO",
                                                "IS",
                                                "ISNULL",
                                                "JOIN",
                                                "KEY",
                                                "LAST",
                                                "LEFT",
                                                "LIKE",
                                                "LIMIT",
                                                "MATCH",
                                                "MATERIALIZED",
                                                "NATURAL",
                                                "NO",
                                                "NOT",
                                                "NOTHING",
                                                "NOTNULL",
                                                "NULL",
                                                "NULLS",
                                                "OF",
                                                "OFFSET",
                                                "ON",
                                                "OR",
                                                "ORDER",
                                                "OTHERS",
                                                "OUTER",
                                                "OVER",
                                                "PARTITION",
                                                "PLAN",
                                                "PRAGMA",
                                                "PRECEDING",
                                                "PRIMARY",
                                                "QUERY",
                                                "RAISE",
                                                "RANGE",
                                                "RECURSIVE",
                                                "REFERENCES",
                                                "REGEXP",
                                                "REINDEX",
                                                "RELEASE",
                                                "RENAME",
                                                "REPLACE",
                                                "RESTRICT",
                                                "RETURNING",
                                                "RIGHT",
                                                "ROLLBACK",
                                                "ROW",
                                                "ROWS",
                                                "SAVEPOINT",
                                                "SELECT",
                                                "SET",
                                                "TABLE",
                                                "TEMP",
                                                "TEMPORARY",
                                                "THEN",
                                                "TIES",
                                                "TO",
                                                "TRANSACTION",
                                                "TRIGGER",
                                                "UNBOUNDED",
                                                "UNION",
                                                "UNIQUE",
                                                "UPDATE",
                                                "USING",
                                                "VACUUM",
                                                "VALUES",
                                                "VIEW",
                                                "VIRTUAL",
                                                "WHEN",
                                                "WHERE",
                                                "WINDOW",
                                                "WITH",
                                                "WITHOUT"});
    // The set is a function-local static, built once even when several threads arrive together, so
    // the returned reference stays valid until the program shuts down.
    return words;
}

// These are bare names without parentheses or arguments. The list mixes plain functions,
// aggregates such as total, window functions such as row_number, and cast, which is SQL syntax
// written like a call.
const QStringList &SQLiteDialect::builtinFunctions() const
{
    // Unlike the reserved words, this is a list, so the order written here is the order callers
    // get, and a name entered twice would appear twice.
    static const QStringList names = {
        QStringLiteral("length"),       QStringLiteral("lower"),      QStringLiteral("upper"),
        QStringLiteral("trim"),         QStringLiteral("ltrim"),      QStringLiteral("rtrim"),
        QStringLiteral("replace"),      QStringLiteral("substr"),     QStringLiteral("instr"),
        QStringLiteral("printf"),       QStringLiteral("quote"),      QStringLiteral("hex"),
        QStringLiteral("count"),        QStringLiteral("sum"),        QStringLiteral("avg"),
        QStringLiteral("min"),          QStringLiteral("max"),        QStringLiteral("total"),
        QStringLiteral("group_concat"), QStringLiteral("coalesce"),   QStringLiteral("ifnull"),
        QStringLiteral("nullif"),       QStringLiteral("iif"),        QStringLiteral("date"),
        QStringLiteral("time"),         QStringLiteral("datetime"),   QStringLiteral("julianday"),
        QStringLiteral("strftime"),     QStringLiteral("unixepoch"),  QStringLiteral("abs"),
        QStringLiteral("round"),        QStringLiteral("random"),     QStringLiteral("sign"),
        QStringLiteral("typeof"),       QStringLiteral("cast"),       QStringLiteral("json"),
        QStringLiteral("json_extract"), QStringLiteral("json_array"), QStringLiteral("json_object"),
        QStringLiteral("json_valid"),   QStringLiteral("row_number"), QStringLiteral("rank"),
        QStringLiteral("dense_rank")};
    return names;
}

} // namespace vantorel
