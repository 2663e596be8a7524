/*
 * Supplies the Transact-SQL spellings for the fragments that SQLDialect leaves open or words
 * differently. Most methods return fixed text or build a short expression from their arguments,
 * and keep no state beyond two tables built on first use. Where T-SQL has no counterpart for a
 * feature, the answer is an empty optional, false, or a condition that matches nothing, so callers
 * have to check before building a clause. Quoting is handed to the base class helpers, which ask
 * the dialect object for its quote characters.
 */
#include "SQLServerDialect.h"

namespace vantorel {

// Quotes every name, even one that could stand bare, and treats quotes already in it as ordinary
// characters. Applying it twice therefore gives a different identifier; text that may already be
// quoted belongs in quoteIfNeeded.
QString SQLServerDialect::quoteIdentifier(const QString &name) const
{
    // The helper reads the quote characters through virtual calls, so the wrapping here and the
    // checks in isQuoted follow the same pair.
    return quoteWithDoubledClose(name);
}

// Quotes both parts unconditionally, unlike qualifiedNameIfNeeded. A missing or empty schema gives
// the name alone, which SQL Server then resolves through the user's default schema first.
QString SQLServerDialect::qualifiedName(const std::optional<QString> &schema,
                                        const QString &name) const
{
    return quotedWithSchema(schema, name);
}

// T-SQL parameters are named variables, so the number becomes part of a name and the values have
// to be bound under matching names.
QString SQLServerDialect::bindPlaceholder(int index) const
{
    // Index 1 gives @p1 and index 12 gives @p12; numbers are not padded.
    return QStringLiteral("@p%1").arg(index);
}

// The expression is inserted as it is, so a column name must be quoted before it comes here. A
// NULL stays NULL. Binary columns of type "bytea" do not reach this through cellTextExpr, which
// writes them as hex instead.
QString SQLServerDialect::castToText(const QString &expression) const
{
    // MAX matters: without a length CONVERT cuts the text at 30 characters. NVARCHAR rather than
    // VARCHAR keeps characters outside the database's code page.
    return QStringLiteral("CONVERT(NVARCHAR(MAX), ") + expression + QLatin1Char(')');
}

// The case flag has no effect, because T-SQL has no ILIKE: whether LIKE minds letter case follows
// from the collation of the operands. Both values of the flag give the same text.
QString SQLServerDialect::likeOperator(bool) const
{
    return QStringLiteral("LIKE");
}

// A comparison with NULL is unknown in SQL, so rows holding NULL do not satisfy this operator;
// they need a separate IS NULL test.
QString SQLServerDialect::notEqualOperator() const
{
    return QStringLiteral("<>");
}

// Answers together with rowIdentitySelectExpr and rowIdentityPredicate: no column, nothing to
// select, and a predicate that fails. Changing one of the three means changing the others.
std::optional<QString> SQLServerDialect::rowIdentityColumn() const
{
    return std::nullopt;
}

// Empty means there is nothing to add to a select list; a caller that reads the optional without
// testing it has undefined behaviour.
std::optional<QString> SQLServerDialect::rowIdentitySelectExpr() const
{
    return std::nullopt;
}

// The value is ignored. The condition is written as a comparison because T-SQL has no FALSE
// literal to put in a WHERE clause; an UPDATE or DELETE restricted by it runs without error and
// affects zero rows.
QString SQLServerDialect::rowIdentityPredicate(const QString &) const
{
    // No physical row identity: an edit by row identity must never touch a row.
    return QStringLiteral("0 = 1");
}

// T-SQL has no cast written after a value, such as the ::type form of PostgreSQL. With no suffix,
// the base keyValue returns the placeholder unchanged, for example @p1, and the server converts
// between the parameter's type and the column's.
std::optional<QString> SQLServerDialect::castSuffix(const QString &) const
{
    return std::nullopt;
}

// RETURNING is not part of T-SQL. Its nearest relative, OUTPUT, stands before VALUES or WHERE
// rather than at the end of the statement, so answering true would not be a matter of swapping one
// keyword.
bool SQLServerDialect::supportsReturning() const
{
    return false;
}

// T-SQL accepts this clause only after an ORDER BY, which is the case pagingFallbackOrderBy exists
// for. The limit must be at least 1, since the server rejects a FETCH of zero rows.
QString SQLServerDialect::limitOffsetClause(qint64 limit, qint64 offset) const
{
    // The offset comes first here, the reverse of the parameter order: limit 50 and offset 100
    // give OFFSET 100 ROWS FETCH NEXT 50 ROWS ONLY.
    return QStringLiteral("OFFSET %1 ROWS FETCH NEXT %2 ROWS ONLY").arg(offset).arg(limit);
}

// Gives the server's local time as datetime2, with finer fractions than GETDATE() and without a
// time zone offset.
QString SQLServerDialect::currentTimestampExpr() const
{
    return QStringLiteral("SYSDATETIME()");
}

// These are values for a BIT column, not conditions: T-SQL does not accept a bare 1 after WHERE,
// so a test needs a comparison such as = 1. parseBooleanText reads both spellings back to the same
// boolean.
QString SQLServerDialect::booleanLiteral(bool value) const
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// T-SQL has no NULLS FIRST or NULLS LAST, so the requested side is ignored. The server sorts NULL
// as the lowest value: first in ascending order, last in descending.
std::optional<QString> SQLServerDialect::nullsOrdering(bool) const
{
    return std::nullopt;
}

// rawNameNeedsQuoting looks up the upper-cased name here, so a new entry must be in upper case or
// it will not match: user is found as USER and gets quoted, while users is not. Each entry is
// compared with one whole identifier, which is why WITHIN and GROUP stand separately. A missing
// keyword would let a column of that name go out bare and break the statement; a surplus one only
// costs a pair of quotes.
const QSet<QString> &SQLServerDialect::reservedWords() const
{
    // The reserved keywords of Transact-SQL.
    static const QSet<QString> words = wordSet({"ADD",
                                                "ALL",
                                                "ALTER",
                                                "AND",
                                                "ANY",
                                                "AS",
                                                "ASC",
                                                "AUTHORIZATION",
                                                "BACKUP",
                                                "BEGIN",
                                                "BETWEEN",
                                                "BREAK",
                                                "BROWSE",
                                                "BULK",
                                                "BY",
                                                "CASCADE",
                                                "CASE",
                                                "CHECK",
                                                "CHECKPOINT",
                                                "CLOSE",
                                                "CLUSTERED",
                                                "COALESCE",
                                                "COLLATE",
                                                "COLUMN",
                                                "COMMIT",
                                                "COMPUTE",
                                                "CONSTRAINT",
                                                "CONTAINS",
                                                "CONTAINSTABLE",
                                                "CONTINUE",
                                                "CONVERT",
                                                "CREATE",
                                                "CROSS",
                                                "CURRENT",
                                                "CURRENT_DATE",
                                                "CURRENT_TIME",
                                                "CURRENT_TIMESTAMP",
                                                "CURRENT_USER",
                                                "CURSOR",
                                                "DATABASE",
                                                "DBCC",
                                                "DEALLOCATE",
                                                "DECLARE",
                                                "DEFAULT",
                                                "DELETE",
                                                "DENY",
                                                "DESC",
                                                "DISK",
                                                "DISTINCT",
                                                "DISTRIBUTED",
                                                "DOUBLE",
                                                "DROP",
                                                "DUMP",
                                                "ELSE",
                                                "END",
                                                "ERRLVL",
                                                "ESCAPE",
                                                "EXCEPT",
                                                "EXEC",
                                                "EXECUTE",
                                                "EXISTS",
                                                "EXIT",
                                                "EXTERNAL",
                                                "FETCH",
                                                "FILE",
                                                "FILLFACTOR",
                                                "FOR",
                                                "FOREIGN",
                                                "FREETEXT",
                                                "FREETEXTTABLE",
                                                "FROM",
                                                "FULL",
                                                "FUNCTION",
                                                "GOTO",
                                                "GRANT",
                                                "GROUP",
                                                "HAVING",
                                                "HOLDLOCK",
                                                "IDENTITY",
                                                "IDENTITYCOL",
                                                "IDENTITY_INSERT",
                                                "IF",
                                                "IN",
                                                "INDEX",
                                                "INNER",
                                                "INSERT",
                                                "INTERSECT",
                                                "INTO",
                                                "IS",
                                                "JOIN",
                                                "KEY",
                                                "KILL",
                                                "LEFT",
                                                "LIKE",
                                                "LINENO",
                                                "LOAD",
                                                "MERGE",
                                                "NATIONAL",
                                                "NOCHECK",
                                                "NONCLUSTERED",
                                                "NOT",
                                                "NULL",
                                                "NULLIF",
                                                "OF",
                                                "OFF",
                                                "OFFSETS",
                                                "ON",
                                                "OPEN",
                                                "OPENDATASOURCE",
                                                "OPENQUERY",
                                                "OPENROWSET",
                                                "OPENXML",
                                                "OPTION",
                                                "OR",
                                                "ORDER",
                                                "OUTER",
                                                "OVER",
                                                "PERCENT",
                                                "PIVOT",
                                                "PLAN",
                                                "PRECISION",
                                                "PRIMARY",
                                                "PRINT",
                                                "PROC",
                                                "PROCEDURE",
                                                "PUBLIC",
                                                "RAISERROR",
                                                "READ",
                                                "READTEXT",
                                                "RECONFIGURE",
                                                "REFERENCES",
                                                "REPLICATION",
                                                "RESTORE",
                                                "RESTRICT",
                                                "RETURN",
                                                "REVERT",
                                                "REVOKE",
                                                "RIGHT",
                                                "ROLLBACK",
                                                "ROWCOUNT",
                                                "ROWGUIDCOL",
                                                "RULE",
                                                "SAVE",
                                                "SCHEMA",
                                                "SECURITYAUDIT",
                                                "SELECT",
                                                "SEMANTICKEYPHRASETABLE",
                                                "SEMANTICSIMILARITYDETAILSTABLE",
                                                "SEMANTICSIMILARITYTABLE",
                                                "SESSION_USER",
                                                "SET",
                                                "SETUSER",
                                                "SHUTDOWN",
                                                "SOME",
                                                "STATISTICS",
                                                "SYSTEM_USER",
                                                "TABLE",
                                                "TABLESAMPLE",
                                                "TEXTSIZE",
                                                "THEN",
                                                "TO",
                                                "TOP",
                                                "TRAN",
                                                "TRANSACTION",
                                                "TRIGGER",
                                                "TRUNCATE",
                                                "TRY_CONVERT",
                                                "TSEQUAL",
                                                "UNION",
                                                "UNIQUE",
                                                "UNPIVOT",
                                                "UPDATE",
                                                "UPDATETEXT",
                                                "USE",
                                                "USER",
                                                "VALUES",
                                                "VARYING",
                                                "VIEW",
                                                "WAITFOR",
                                                "WHEN",
                                                "WHERE",
                                                "WHILE",
                                                "WITH",
                                                "WITHIN",
                                                "WRITETEXT"});
    // The set is built once, on the first call, and initialisation of a local static is
    // thread-safe. The reference stays valid until the program's static objects are destroyed.
    return words;
}

// These names are independent of reservedWords and have no part in quoting. Some occur in both,
// such as left and convert, so a column called left is quoted although the function is offered;
// len is only here, so a column of that name may stay bare.
const QStringList &SQLServerDialect::builtinFunctions() const
{
    // Keep new entries in lower case, as the base class promises. The names run roughly by use:
    // text, aggregates, NULL handling, dates, arithmetic, conversion and ranking, so the list is
    // not alphabetical.
    static const QStringList names = {
        QStringLiteral("len"),        QStringLiteral("upper"),       QStringLiteral("lower"),
        QStringLiteral("ltrim"),      QStringLiteral("rtrim"),       QStringLiteral("trim"),
        QStringLiteral("replace"),    QStringLiteral("replicate"),   QStringLiteral("stuff"),
        QStringLiteral("substring"),  QStringLiteral("left"),        QStringLiteral("right"),
        QStringLiteral("charindex"),  QStringLiteral("patindex"),    QStringLiteral("concat"),
        QStringLiteral("concat_ws"),  QStringLiteral("string_agg"),  QStringLiteral("format"),
        QStringLiteral("count"),      QStringLiteral("sum"),         QStringLiteral("avg"),
        QStringLiteral("min"),        QStringLiteral("max"),         QStringLiteral("isnull"),
        QStringLiteral("coalesce"),   QStringLiteral("nullif"),      QStringLiteral("iif"),
        QStringLiteral("getdate"),    QStringLiteral("sysdatetime"), QStringLiteral("getutcdate"),
        QStringLiteral("dateadd"),    QStringLiteral("datediff"),    QStringLiteral("datepart"),
        QStringLiteral("datename"),   QStringLiteral("year"),        QStringLiteral("month"),
        QStringLiteral("day"),        QStringLiteral("abs"),         QStringLiteral("round"),
        QStringLiteral("ceiling"),    QStringLiteral("floor"),       QStringLiteral("power"),
        QStringLiteral("sqrt"),       QStringLiteral("cast"),        QStringLiteral("convert"),
        QStringLiteral("try_cast"),   QStringLiteral("try_convert"), QStringLiteral("newid"),
        QStringLiteral("row_number"), QStringLiteral("rank"),        QStringLiteral("dense_rank")};
    // Returned by reference to the one shared list, so repeated calls copy nothing.
    return names;
}

} // namespace vantorel
