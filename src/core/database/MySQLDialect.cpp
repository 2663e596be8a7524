/*
 * Supplies the SQL fragments in which MySQL and MariaDB differ from other engines: quoting,
 * placeholders, casts, comparisons, literals and the lists of known words. The answers depend on
 * the arguments alone, and the only lasting data are two static tables built on first use. Where
 * the server has no such feature the answer is an empty optional, false or a condition that
 * matches no row, so a caller has to handle the absence instead of pasting text in. Expressions
 * and placeholders passed in are put into the result unchanged, so they must already be valid SQL.
 */
#include "MySQLDialect.h"

namespace vantorel {

// MySQL reads a doubled closing quote inside a quoted name as one literal quote character. Without
// the doubling, a name that contains the quote would end early and its rest would be parsed as
// SQL.
QString MySQLDialect::quoteIdentifier(const QString &name) const
{
    return quoteWithDoubledClose(name);
}

// In MySQL a schema and a database are the same thing, so the schema given here is a database
// name. A name without one is resolved by the server in the connection's current database, and its
// meaning can therefore change after a USE statement.
QString MySQLDialect::qualifiedName(const std::optional<QString> &schema, const QString &name) const
{
    return quotedWithSchema(schema, name);
}

// MySQL's markers carry no number, so the index is ignored and only the order counts. Values must
// be bound in the order their markers appear in the finished text: in a = ? AND b = ? the first
// value belongs to a. A value needed in two places takes two markers and must be bound twice,
// unlike with PostgreSQL, where $1 can be repeated.
QString MySQLDialect::bindPlaceholder(int) const
{
    return QStringLiteral("?");
}

// The target is CHAR because MySQL's CAST does not accept VARCHAR or TEXT. Without a length it
// yields a string as long as the value needs, not the single character that CHAR means in a column
// definition. A NULL stays NULL.
QString MySQLDialect::castToText(const QString &expression) const
{
    // The expression sits between CAST( and AS, so a compound one needs no parentheses of its own:
    // a + b gives CAST(a + b AS CHAR). A column name must be quoted by the caller first.
    return QStringLiteral("CAST(") + expression + QStringLiteral(" AS CHAR)");
}

// MySQL has no ILIKE, so both values of the argument give the same operator. Whether case matters
// is decided by the collation of the operands: under a collation ending in _ci the pattern ABC
// matches abc, under one ending in _bin it does not. A caller that needs one behaviour for certain
// has to name a collation in the expression itself.
QString MySQLDialect::likeOperator(bool) const
{
    return QStringLiteral("LIKE");
}

// The standard spelling; MySQL also accepts !=. Compared with NULL it gives NULL, not true, so
// rows whose column is NULL are left out of the result unless the caller adds an IS NULL test.
QString MySQLDialect::notEqualOperator() const
{
    return QStringLiteral("<>");
}

// MySQL offers no column that gives a row's physical place, as ctid does in PostgreSQL. An empty
// answer tells the caller that a row can be addressed only by the values of its columns, for
// instance its primary key.
std::optional<QString> MySQLDialect::rowIdentityColumn() const
{
    return std::nullopt;
}

// Has to agree with rowIdentityColumn: as there is no such column, there is nothing to add to a
// select list either. If only one of the two were given a value, a query could carry an identity
// that rowIdentityPredicate still refuses to match.
std::optional<QString> MySQLDialect::rowIdentitySelectExpr() const
{
    return std::nullopt;
}

// The result is a complete condition whatever value is passed, so a statement built around it
// still parses and affects zero rows; an empty text would leave a WHERE with nothing after it.
// Join it to other conditions with AND only, since with OR the other side could still match.
QString MySQLDialect::rowIdentityPredicate(const QString &) const
{
    // No physical row identity: an edit by row identity must never touch a row.
    return QStringLiteral("0 = 1");
}

// MySQL has no cast written after the expression, like PostgreSQL's ::integer, so there is no
// suffix for any type name. A conversion has to wrap its operand instead, as castToText and
// keyValue do with CAST.
std::optional<QString> MySQLDialect::castSuffix(const QString &) const
{
    return std::nullopt;
}

// Builds the value side of a key comparison. Only the exact type name float4 is treated specially;
// the comparison is case-sensitive, so FLOAT or Float4 would get the bare placeholder. The second
// argument plays no part here. The cast is put on the value and not on the column, because a
// column wrapped in a function generally cannot be looked up through its index. With the
// placeholder ? the result is CAST(? AS FLOAT), which still holds exactly one marker, so the order
// of the binds does not change.
QString MySQLDialect::keyValue(const QString &placeholder, const QString &,
                               const QString &typeName) const
{
    // A FLOAT compared with a text is widened to a double, so its shown value ("0.1") never
    // equals it; made a FLOAT again, it does.
    if (typeName == QLatin1String("float4"))
        return QStringLiteral("CAST(") + placeholder + QStringLiteral(" AS FLOAT)");
    // A DOUBLE column needs no cast: MySQL turns a text compared with a number into a double,
    // which is the column's own precision. The rounding that makes 0.1 differ arises only when a
    // four-byte FLOAT is widened, giving about 0.10000000149.
    return placeholder;
}

// MariaDB accepts RETURNING on some statements but MySQL does not, and this one dialect covers
// both, so it gives the answer that holds on either server. A caller that wants values the server
// filled in, such as an auto-increment key, has to fetch them with a further step.
bool MySQLDialect::supportsReturning() const
{
    return false;
}

// Follows the table name, as in INSERT INTO t () VALUES (). The first pair of parentheses is an
// empty column list and the second an empty value list, so each column takes its default. MySQL
// does not know the standard DEFAULT VALUES. In strict mode the insert fails if a NOT NULL column
// has no default and is not filled by the server.
QString MySQLDialect::emptyRowInsertClause() const
{
    return QStringLiteral("() VALUES ()");
}

// This is an expression to be placed in the SQL text; bound as a value it would arrive as the
// plain string NOW(). MySQL fixes its result when the statement starts, so the rows written by one
// statement share the same time. The result is in the session's time zone and has whole seconds,
// as NOW takes a precision argument for fractions.
QString MySQLDialect::currentTimestampExpr() const
{
    return QStringLiteral("NOW()");
}

// BOOLEAN is another name for TINYINT(1) in MySQL, and TRUE and FALSE are just 1 and 0, so the
// digits fit such columns directly. They must stay unquoted: a BIT column takes a quoted '1' as
// the byte of that character, 49, not as the number one.
QString MySQLDialect::booleanLiteral(bool value) const
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// MySQL has no NULLS FIRST or NULLS LAST, so neither value of the argument has a clause to return,
// and appending one would be a syntax error. The server sorts NULL before other values in
// ascending order and after them in descending order. A caller that needs the other placement can
// sort first by an expression such as c IS NULL, which is 0 for a value and 1 for NULL and so puts
// the NULLs last.
std::optional<QString> MySQLDialect::nullsOrdering(bool) const
{
    return std::nullopt;
}

// The set is a union for both servers, so a word that only one of them reserves counts as reserved
// on either: OFFSET is an ordinary name to MySQL but is listed for MariaDB. Each of the two groups
// is in alphabetical order, the first from ACCESSIBLE to ZEROFILL and the second from CURRENT_ROLE
// to VALUE; a new word belongs in the group of the server that reserves it. Keywords that may be
// used as bare names, such as STATUS or DATE, are left out on purpose of the term reserved.
const QSet<QString> &MySQLDialect::reservedWords() const
{
    // MySQL's reserved words, then those MariaDB 10.11 reserves as well.
    static const QSet<QString> words = wordSet({"ACCESSIBLE",
                                                "ADD",
                                                "ALL",
                                                "ALTER",
                                                "ANALYZE",
                                                "AND",
                                                "AS",
                                                "ASC",
                                                "ASENSITIVE",
                                                "BEFORE",
                                                "BETWEEN",
                                                "BIGINT",
                                                "BINARY",
                                                "BLOB",
                                                "BOTH",
                                                "BY",
                                                "CALL",
                                                "CASCADE",
                                                "CASE",
                                                "CHANGE",
                                                "CHAR",
                                                "CHARACTER",
                                                "CHECK",
                                                "COLLATE",
                                                "COLUMN",
                                                "CONDITION",
                                                "CONSTRAINT",
                                                "CONTINUE",
                                                "CONVERT",
                                                "CREATE",
                                                "CROSS",
                                                "CUBE",
                                                "CUME_DIST",
                                                "CURRENT_DATE",
                                                "CURRENT_TIME",
                                                "CURRENT_TIMESTAMP",
                                                "CURRENT_USER",
                                                "CURSOR",
                                                "DATABASE",
                                                "DATABASES",
                                                "DAY_HOUR",
                                                "DAY_MICROSECOND",
                                                "DAY_MINUTE",
                                                "DAY_SECOND",
                                                "DEC",
                                                "DECIMAL",
                                                "DECLARE",
                                                "DEFAULT",
                                                "DELAYED",
                                                "DELETE",
                                                "DENSE_RANK",
                                                "DESC",
                                                "DESCRIBE",
                                                "DETERMINISTIC",
                                                "DISTINCT",
                                                "DISTINCTROW",
                                                "DIV",
                                                "DOUBLE",
                                                "DROP",
                                                "DUAL",
                                                "EACH",
                                                "ELSE",
                                                "ELSEIF",
                                                "EMPTY",
                                                "ENCLOSED",
                                                "ESCAPED",
                                                "EXCEPT",
                                                "EXISTS",
                                                "EXIT",
                                                "EXPLAIN",
                                                "FALSE",
                                                "FETCH",
                                                "FIRST_VALUE",
                                                "FLOAT",
                                                "FLOAT4",
                                                "FLOAT8",
                                                "FOR",
                                                "FORCE",
                                                "FOREIGN",
                                                "FROM",
                                                "FULLTEXT",
                                                "FUNCTION",
                                                "GENERATED",
                                                "GET",
                                                "GRANT",
                                                "GROUP",
                                                "GROUPING",
                                                "GROUPS",
                                                "HAVING",
                                                "HIGH_PRIORITY",
                                                "HOUR_MICROSECOND",
                                                "HOUR_MINUTE",
                                                "HOUR_SECOND",
                                                "IF",
                                                "IGNORE",
                                                "IN",
                                                "INDEX",
                                                "INFILE",
                                                "INNER",
                                                "INOUT",
                                                "INSENSITIVE",
                                                "INSERT",
                                                "INT",
                                                "INT1",
                                                "INT2",
                                                "INT3",
                                                "INT4",
                                                "INT8",
                                                "INTEGER",
                                                "INTERVAL",
                                                "INTO",
                                                "IO_AFTER_GTIDS",
                                                "IO_BEFORE_GTIDS",
                                                "IS",
                                                "ITERATE",
                                                "JOIN",
                                                "JSON_TABLE",
                                                "KEY",
                                                "KEYS",
                                                "KILL",
                                                "LAG",
                                                "LAST_VALUE",
                                                "LATERAL",
                                                "LEAD",
                                                "LEADING",
                                                "LEAVE",
                                                "LEFT",
                                                "LIKE",
                                                "LIMIT",
                                                "LINEAR",
                                                "LINES",
                                                "LOAD",
                                                "LOCALTIME",
                                                "LOCALTIMESTAMP",
                                                "LOCK",
                                                "LONG",
                                                "LONGBLOB",
                                                "LONGTEXT",
                                                "LOOP",
                                                "LOW_PRIORITY",
                                                "MASTER_BIND",
                                                "MASTER_SSL_VERIFY_SERVER_CERT",
                                                "MATCH",
                                                "MAXVALUE",
                                                "MEDIUMBLOB",
                                                "MEDIUMINT",
                                                "MEDIUMTEXT",
                                                "MIDDLEINT",
                                                "MINUTE_MICROSECOND",
                                                "MINUTE_SECOND",
                                                "MOD",
                                                "MODIFIES",
                                                "NATURAL",
                                                "NOT",
                                                "NO_WRITE_TO_BINLOG",
                                                "NTH_VALUE",
                                                "NTILE",
                                                "NULL",
                                                "NUMERIC",
                                                "OF",
                                                "ON",
                                                "OPTIMIZE",
                                                "OPTIMIZER_COSTS",
                                                "OPTION",
                                                "OPTIONALLY",
                                                "OR",
                                                "ORDER",
                                                "OUT",
                                                "OUTER",
                                                "OUTFILE",
                                                "OVER",
                                                "PARTITION",
                                                "PERCENT_RANK",
                                                "PRECISION",
                                                "PRIMARY",
                                                "PROCEDURE",
                                                "PURGE",
                                                "RANGE",
                                                "RANK",
                                                "READ",
                                                "READS",
                                                "READ_WRITE",
                                                "REAL",
                                                "RECURSIVE",
                                                "REFERENCES",
                                                "REGEXP",
                                                "RELEASE",
                                                "RENAME",
                                                "REPEAT",
                                                "REPLACE",
                                                "REQUIRE",
                                                "RESIGNAL",
                                                "RESTRICT",
                                                "RETURN",
                                                "REVOKE",
                                                "RIGHT",
                                                "RLIKE",
                                                "ROW",
                                                "ROWS",
                                                "ROW_NUMBER",
                                                "SCHEMA",
                                                "SCHEMAS",
                                                "SECOND_MICROSECOND",
                                                "SELECT",
                                                "SENSITIVE",
                                                "SEPARATOR",
                                                "SET",
                                                "SHOW",
                                                "SIGNAL",
                                                "SMALLINT",
                                                "SPATIAL",
                                                "SPECIFIC",
                                                "SQL",
                                                "SQLEXCEPTION",
                                                "SQLSTATE",
                                                "SQLWARNING",
                                                "SQL_BIG_RESULT",
                                                "SQL_CALC_FOUND_ROWS",
                                                "SQL_SMALL_RESULT",
                                                "SSL",
                                                "STARTING",
                                                "STORED",
                                                "STRAIGHT_JOIN",
                                                "SYSTEM",
                                                "TABLE",
                                                "TERMINATED",
                                                "THEN",
                                                "TINYBLOB",
                                                "TINYINT",
                                                "TINYTEXT",
                                                "TO",
                                                "TRAILING",
                                                "TRIGGER",
                                                "TRUE",
                                                "UNDO",
                                                "UNION",
                                                "UNIQUE",
                                                "UNLOCK",
                                                "UNSIGNED",
                                                "UPDATE",
                                                "USAGE",
                                                "USE",
                                                "USING",
                                                "UTC_DATE",
                                                "UTC_TIME",
                                                "UTC_TIMESTAMP",
                                                "VALUES",
                                                "VARBINARY",
                                                "VARCHAR",
                                                "VARCHARACTER",
                                                "VARYING",
                                                "VIRTUAL",
                                                "WHEN",
                                                "WHERE",
                                                "WHILE",
                                                "WINDOW",
                                                "WITH",
                                                "WRITE",
                                                "XOR",
                                                "YEAR_MONTH",
                                                "ZEROFILL",
                                                "CURRENT_ROLE",
                                                "DELETE_DOMAIN_ID",
                                                "DO_DOMAIN_IDS",
                                                "IGNORE_DOMAIN_IDS",
                                                "INTERSECT",
                                                "MASTER_DEMOTE_TO_REPLICA",
                                                "MASTER_DEMOTE_TO_SLAVE",
                                                "OFFSET",
                                                "PAGE_CHECKSUM",
                                                "PARSE_VCOL_EXPR",
                                                "PORTION",
                                                "REF_SYSTEM_ID",
                                                "RETURNING",
                                                "SQL_BUFFER_RESULT",
                                                "SQL_CACHE",
                                                "SQL_NO_CACHE",
                                                "STATS_AUTO_RECALC",
                                                "STATS_PERSISTENT",
                                                "STATS_SAMPLE_PAGES",
                                                "VALUE"});
    // The reference is to a function-local static, which C++ initialises once even if several
    // threads make the first call together. It is shared by all instances of the dialect and stays
    // valid after the instance that returned it is gone.
    return words;
}

// A selection of common functions, not the full set the server knows, so a name that is absent
// here, such as sha2, may still be a valid function. Some names are reserved words too, among them
// left, right, replace, if, mod and rank, so code that sorts words into one kind or the other has
// to decide which list it asks first.
const QStringList &MySQLDialect::builtinFunctions() const
{
    // The names are bare, without parentheses. Text that adds them should put the opening
    // parenthesis directly after the name, because in its default mode MySQL does not read count
    // followed by a space and a parenthesis as the built-in function. The entries are grouped by
    // use: strings, aggregates, conditionals, dates, numbers, conversion, window functions and
    // JSON.
    static const QStringList names = {QStringLiteral("lower"),
                                      QStringLiteral("upper"),
                                      QStringLiteral("length"),
                                      QStringLiteral("char_length"),
                                      QStringLiteral("trim"),
                                      QStringLiteral("ltrim"),
                                      QStringLiteral("rtrim"),
                                      QStringLiteral("replace"),
                                      QStringLiteral("reverse"),
                                      QStringLiteral("substring"),
                                      QStringLiteral("substring_index"),
                                      QStringLiteral("locate"),
                                      QStringLiteral("instr"),
                                      QStringLiteral("left"),
                                      QStringLiteral("right"),
                                      QStringLiteral("lpad"),
                                      QStringLiteral("rpad"),
                                      QStringLiteral("concat"),
                                      QStringLiteral("concat_ws"),
                                      QStringLiteral("format"),
                                      QStringLiteral("count"),
                                      QStringLiteral("sum"),
                                      QStringLiteral("avg"),
                                      QStringLiteral("min"),
                                      QStringLiteral("max"),
                                      QStringLiteral("group_concat"),
                                      QStringLiteral("coalesce"),
                                      QStringLiteral("ifnull"),
                                      QStringLiteral("nullif"),
                                      QStringLiteral("greatest"),
                                      QStringLiteral("least"),
                                      QStringLiteral("if"),
                                      QStringLiteral("now"),
                                      QStringLiteral("curdate"),
                                      QStringLiteral("curtime"),
                                      QStringLiteral("current_date"),
                                      QStringLiteral("current_timestamp"),
                                      QStringLiteral("date_format"),
                                      QStringLiteral("str_to_date"),
                                      QStringLiteral("datediff"),
                                      QStringLiteral("date_add"),
                                      QStringLiteral("date_sub"),
                                      QStringLiteral("year"),
                                      QStringLiteral("month"),
                                      QStringLiteral("day"),
                                      QStringLiteral("hour"),
                                      QStringLiteral("minute"),
                                      QStringLiteral("second"),
                                      QStringLiteral("abs"),
                                      QStringLiteral("round"),
                                      QStringLiteral("ceil"),
                                      QStringLiteral("floor"),
                                      QStringLiteral("mod"),
                                      QStringLiteral("power"),
                                      QStringLiteral("sqrt"),
                                      QStringLiteral("rand"),
                                      QStringLiteral("md5"),
                                      QStringLiteral("cast"),
                                      QStringLiteral("convert"),
                                      QStringLiteral("row_number"),
                                      QStringLiteral("rank"),
                                      QStringLiteral("dense_rank"),
                                      QStringLiteral("json_object"),
                                      QStringLiteral("json_array"),
                                      QStringLiteral("json_extract")};
    // A QStringList keeps the order written above and would also keep a duplicate, unlike the set
    // of reserved words, so check that a name is not listed yet before adding it to its group.
    return names;
}

} // namespace vantorel
