#include "PostgresDialect.h"

namespace vantorel {

QString PostgresDialect::quoteIdentifier(const QString &name) const
{
    return quoteWithDoubledClose(name);
}

QString PostgresDialect::qualifiedName(const std::optional<QString> &schema,
                                       const QString &name) const
{
    return quotedWithSchema(schema, name);
}

QString PostgresDialect::bindPlaceholder(int index) const
{
    return QStringLiteral("$%1").arg(index);
}

QString PostgresDialect::castToText(const QString &expression) const
{
    return QStringLiteral("(") + expression + QStringLiteral(")::text");
}

QString PostgresDialect::likeOperator(bool caseInsensitive) const
{
    return caseInsensitive ? QStringLiteral("ILIKE") : QStringLiteral("LIKE");
}

QString PostgresDialect::notEqualOperator() const
{
    return QStringLiteral("<>");
}

std::optional<QString> PostgresDialect::rowIdentityColumn() const
{
    return QStringLiteral("ctid");
}

std::optional<QString> PostgresDialect::rowIdentitySelectExpr() const
{
    return QStringLiteral("ctid::text");
}

QString PostgresDialect::rowIdentityPredicate(const QString &value) const
{
    return QStringLiteral("ctid = ") + value + QStringLiteral("::tid");
}

std::optional<QString> PostgresDialect::castSuffix(const QString &type) const
{
    return QStringLiteral("::") + type;
}

bool PostgresDialect::supportsReturning() const
{
    return true;
}

QString PostgresDialect::currentTimestampExpr() const
{
    return QStringLiteral("now()");
}

QString PostgresDialect::booleanLiteral(bool value) const
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<QString> PostgresDialect::nullsOrdering(bool first) const
{
    return first ? QStringLiteral("NULLS FIRST") : QStringLiteral("NULLS LAST");
}

const QSet<QString> &PostgresDialect::reservedWords() const
{
    // Reserved key words, then those reserved but usable as function or type names.
    static const QSet<QString> words = wordSet({"ALL",
                                                "ANALYSE",
                                                "ANALYZE",
                                                "AND",
                                                "ANY",
                                                "ARRAY",
                                                "AS",
                                                "ASC",
                                                "ASYMMETRIC",
                                                "BOTH",
                                                "CASE",
                                                "CAST",
                                                "CHECK",
                                                "COLLATE",
                                                "COLUMN",
                                                "CONSTRAINT",
                                                "CREATE",
                                                "CURRENT_CATALOG",
                                                "CURRENT_DATE",
                                                "CURRENT_ROLE",
                                                "CURRENT_TIME",
                                                "CURRENT_TIMESTAMP",
                                                "CURRENT_USER",
                                                "DEFAULT",
                                                "DEFERRABLE",
                                                "DESC",
                                                "DISTINCT",
                                                "DO",
                                                "ELSE",
                                                "END",
                                                "EXCEPT",
                                                "FALSE",
                                                "FETCH",
                                                "FOR",
                                                "FOREIGN",
                                                "FROM",
                                                "GRANT",
                                                "GROUP",
                                                "HAVING",
                                                "IN",
                                                "INITIALLY",
                                                "INTERSECT",
                                                "INTO",
                                                "LATERAL",
                                                "LEADING",
                                                "LIMIT",
                                                "LOCALTIME",
                                                "LOCALTIMESTAMP",
                                                "NOT",
                                                "NULL",
                                                "OFFSET",
                                                "ON",
                                                "ONLY",
                                                "OR",
                                                "ORDER",
                                                "PLACING",
                                                "PRIMARY",
                                                "REFERENCES",
                                                "RETURNING",
                                                "SELECT",
                                                "SESSION_USER",
                                                "SOME",
                                                "SYMMETRIC",
                                                "SYSTEM_USER",
                                                "TABLE",
                                                "THEN",
                                                "TO",
                                                "TRAILING",
                                                "TRUE",
                                                "UNION",
                                                "UNIQUE",
                                                "USER",
                                                "USING",
                                                "VARIADIC",
                                                "WHEN",
                                                "WHERE",
                                                "WINDOW",
                                                "WITH",
                                                "AUTHORIZATION",
                                                "BINARY",
                                                "COLLATION",
                                                "CONCURRENTLY",
                                                "CROSS",
                                                "CURRENT_SCHEMA",
                                                "FREEZE",
                                                "FULL",
                                                "ILIKE",
                                                "INNER",
                                                "IS",
                                                "ISNULL",
                                                "JOIN",
                                                "LEFT",
                                                "LIKE",
                                                "NATURAL",
                                                "NOTNULL",
                                                "OUTER",
                                                "OVERLAPS",
                                                "RIGHT",
                                                "SIMILAR",
                                                "TABLESAMPLE",
                                                "VERBOSE"});
    return words;
}

const QStringList &PostgresDialect::builtinFunctions() const
{
    static const QStringList names = {QStringLiteral("lower"),
                                      QStringLiteral("upper"),
                                      QStringLiteral("length"),
                                      QStringLiteral("trim"),
                                      QStringLiteral("btrim"),
                                      QStringLiteral("ltrim"),
                                      QStringLiteral("rtrim"),
                                      QStringLiteral("replace"),
                                      QStringLiteral("substring"),
                                      QStringLiteral("position"),
                                      QStringLiteral("concat"),
                                      QStringLiteral("concat_ws"),
                                      QStringLiteral("left"),
                                      QStringLiteral("right"),
                                      QStringLiteral("split_part"),
                                      QStringLiteral("format"),
                                      QStringLiteral("md5"),
                                      QStringLiteral("initcap"),
                                      QStringLiteral("count"),
                                      QStringLiteral("sum"),
                                      QStringLiteral("avg"),
                                      QStringLiteral("min"),
                                      QStringLiteral("max"),
                                      QStringLiteral("array_agg"),
                                      QStringLiteral("string_agg"),
                                      QStringLiteral("json_agg"),
                                      QStringLiteral("jsonb_agg"),
                                      QStringLiteral("coalesce"),
                                      QStringLiteral("nullif"),
                                      QStringLiteral("greatest"),
                                      QStringLiteral("least"),
                                      QStringLiteral("now"),
                                      QStringLiteral("current_date"),
                                      QStringLiteral("current_timestamp"),
                                      QStringLiteral("date_trunc"),
                                      QStringLiteral("date_part"),
                                      QStringLiteral("extract"),
                                      QStringLiteral("age"),
                                      QStringLiteral("to_char"),
                                      QStringLiteral("to_date"),
                                      QStringLiteral("to_timestamp"),
                                      QStringLiteral("make_date"),
                                      QStringLiteral("abs"),
                                      QStringLiteral("round"),
                                      QStringLiteral("ceil"),
                                      QStringLiteral("floor"),
                                      QStringLiteral("trunc"),
                                      QStringLiteral("mod"),
                                      QStringLiteral("power"),
                                      QStringLiteral("sqrt"),
                                      QStringLiteral("random"),
                                      QStringLiteral("row_number"),
                                      QStringLiteral("rank"),
                                      QStringLiteral("dense_rank"),
                                      QStringLiteral("generate_series"),
                                      QStringLiteral("unnest"),
                                      QStringLiteral("cast"),
                                      QStringLiteral("json_build_object"),
                                      QStringLiteral("jsonb_build_object")};
    return names;
}

} // namespace vantorel
