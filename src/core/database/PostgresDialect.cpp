/*
 * Supplies the SQL fragments, capability answers and word lists for PostgreSQL. Most methods
 * return a fixed piece of syntax; the real work is behind castSuffix, which reduces a column's
 * declared type to a bare name that can follow a placeholder. That reduction is a scan from left
 * to right: typeWithoutModifiers owns the position, and small helpers move it past quoted names,
 * modifiers and array bounds. Text the scan cannot read gives no cast at all. The caller joins the
 * fragments, which carry no blanks around them.
 */
#include "PostgresDialect.h"

namespace vantorel {

namespace {

// The dot is allowed so that a type qualified by its schema, such as public.mood, reads as one
// word.
bool isTypeNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.');
}

// Inside a modifier: numbers and the words of a few extension types ("geometry(Point,4326)").
bool isModifierCharacter(QChar c)
{
    // Quotes and a further opening parenthesis are left out on purpose: a modifier holding either
    // makes skipModifier fail, and with it the whole type.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(' ')
        || c == QLatin1Char(',') || c == QLatin1Char('-') || c == QLatin1Char('+');
}

// The words that may follow the first one of a type name ("double precision",
// "timestamp with time zone", "interval day to second").
bool isTypeNameWord(const QString &word)
{
    static const QSet<QString> words
        = wordSet({"varying", "precision", "with", "without", "time", "zone", "character", "char",
                   "year", "month", "day", "hour", "minute", "second", "to"});
    return words.contains(word.toLower());
}

// Copies the quoted identifier that starts at i into out and moves i past it; false when it
// is not closed.
bool copyQuoted(const QString &type, qsizetype &i, QString &out)
{
    out += type.at(i++);
    while (i < type.size()) {
        const QChar c = type.at(i++);
        out += c;
        if (c != QLatin1Char('"'))
            continue;
        // A doubled quote is an escaped one within the name: "a""b" is a single identifier, so the
        // scan goes on after both.
        if (i < type.size() && type.at(i) == QLatin1Char('"')) {
            out += type.at(i++);
            continue;
        }
        return true;
    }
    return false;
}

// Moves i past the modifier in parentheses that starts there; false when it is not one.
bool skipModifier(const QString &type, qsizetype &i)
{
    for (++i; i < type.size(); ++i) {
        if (type.at(i) == QLatin1Char(')')) {
            ++i;
            return true;
        }
        if (!isModifierCharacter(type.at(i)))
            return false;
    }
    return false;
}

// Copies an array bound ("[]", "[3]") as "[]"; false when it is not one.
bool copyArrayBound(const QString &type, qsizetype &i, QString &out)
{
    for (++i; i < type.size(); ++i) {
        if (type.at(i) == QLatin1Char(']')) {
            ++i;
            out += QStringLiteral("[]");
            return true;
        }
        if (!type.at(i).isDigit())
            return false;
    }
    return false;
}

// The type without length, precision or other modifiers, in the form that takes any length
// where the bare name would mean length 1; absent when the text does not read as a type
// name, so nothing else is ever pasted after a placeholder.
std::optional<QString> typeWithoutModifiers(const QString &type)
{
    QStringList words; // separated by blanks outside quotes
    QString word;
    QString arrays;
    // Does nothing when no word is open, so repeated blanks, or a blank after a modifier, add no
    // empty entry.
    const auto endWord = [&] {
        if (!word.isEmpty())
            words.append(word);
        word.clear();
    };
    // The loop has no increment of its own: each branch either moves i forward or returns, and a
    // new branch must do the same or the scan never ends.
    for (qsizetype i = 0; i < type.size();) {
        const QChar c = type.at(i);
        // Nothing but blanks and more bounds after an array bound.
        if (!arrays.isEmpty() && c != QLatin1Char('[') && c != QLatin1Char(' '))
            return std::nullopt;
        if (c == QLatin1Char('"')) {
            // Appends to the current word rather than starting a new one, so public."My Type"
            // stays one word, with its inner blank intact.
            if (!copyQuoted(type, i, word))
                return std::nullopt;
        } else if (c == QLatin1Char('(')) {
            // The word must be closed before the modifier is skipped; otherwise the text on both
            // sides of the parentheses could run together into one name.
            endWord();
            if (!skipModifier(type, i))
                return std::nullopt;
        } else if (c == QLatin1Char('[')) {
            endWord();
            if (!copyArrayBound(type, i, arrays))
                return std::nullopt;
        } else if (c == QLatin1Char(' ')) {
            endWord();
            ++i;
        } else if (isTypeNameCharacter(c)) {
            word += c;
            ++i;
        } else {
            // Semicolons, single quotes, operators and other characters with no place in a type
            // name end the attempt here.
            return std::nullopt;
        }
    }
    endWord();
    // Text made only of modifiers or bounds, such as (3) or [], names no type; so does empty text.
    if (words.isEmpty())
        return std::nullopt;
    for (qsizetype w = 1; w < words.size(); ++w) {
        if (!isTypeNameWord(words.at(w)))
            return std::nullopt;
    }
    QString base = words.join(QLatin1Char(' '));
    // In PostgreSQL a bare char or character means length 1, so casting 'abc' to it would leave
    // 'a'. bpchar without a length has no such limit. The quoted type "char" is a different one
    // and is not caught here, because its quotes are still part of the word.
    static const QSet<QString> fixedCharacters
        = wordSet({"character", "char", "national character", "national char", "nchar"});
    const QString lower = base.toLower();
    if (fixedCharacters.contains(lower))
        base = QStringLiteral("bpchar");
    else if (lower == QLatin1String("bit"))
        base = QStringLiteral("bit varying");
    // The bounds go on after the name has been swapped, so char(3)[] becomes bpchar[].
    return base + arrays;
}

} // namespace

QString PostgresDialect::quoteIdentifier(const QString &name) const
{
    return quoteWithDoubledClose(name);
}

QString PostgresDialect::qualifiedName(const std::optional<QString> &schema,
                                       const QString &name) const
{
    return quotedWithSchema(schema, name);
}

// The index is inserted unchanged and PostgreSQL numbers its parameters from $1, so callers must
// count from 1, not 0.
QString PostgresDialect::bindPlaceholder(int index) const
{
    return QStringLiteral("$%1").arg(index);
}

// The parentheses matter because :: binds tighter than other operators: without them, a + b would
// cast only b.
QString PostgresDialect::castToText(const QString &expression) const
{
    return QStringLiteral("(") + expression + QStringLiteral(")::text");
}

// Plain LIKE is case-sensitive in PostgreSQL; ILIKE is its own extension for matching without
// regard to case.
QString PostgresDialect::likeOperator(bool caseInsensitive) const
{
    return caseInsensitive ? QStringLiteral("ILIKE") : QStringLiteral("LIKE");
}

QString PostgresDialect::notEqualOperator() const
{
    return QStringLiteral("<>");
}

// ctid is the physical place of a row version. An UPDATE writes a new version at another place,
// and a table rewrite moves rows, so a value read earlier may no longer find its row and should
// not be kept as a lasting key.
std::optional<QString> PostgresDialect::rowIdentityColumn() const
{
    return QStringLiteral("ctid");
}

// Selected as text so the client receives a plain string such as (0,1), which rowIdentityPredicate
// later casts back to tid.
std::optional<QString> PostgresDialect::rowIdentitySelectExpr() const
{
    return QStringLiteral("ctid::text");
}

// The value is pasted in as SQL, not quoted, so it must already be a placeholder or a literal: $1
// gives ctid = $1::tid. Casting the value rather than the column leaves ctid bare in the
// comparison, which PostgreSQL can answer by going straight to the row.
QString PostgresDialect::rowIdentityPredicate(const QString &value) const
{
    return QStringLiteral("ctid = ") + value + QStringLiteral("::tid");
}

std::optional<QString> PostgresDialect::castSuffix(const QString &type) const
{
    // A cast to varchar(3), numeric(10,2) or timestamp(0) would cut the value silently; the
    // bare type lets an over-long value fail at the column with the server's own error.
    const std::optional<QString> name = typeWithoutModifiers(type);
    // Without a readable name the caller gets no suffix, leaving PostgreSQL to infer the
    // parameter's type from where it is used.
    if (!name)
        return std::nullopt;
    // Meant to follow a placeholder directly: for varchar(3) the suffix is ::varchar, so $1
    // becomes $1::varchar.
    return QStringLiteral("::") + *name;
}

// INSERT, UPDATE and DELETE can all hand back the rows they touched in PostgreSQL, so no second
// query is needed to read them.
bool PostgresDialect::supportsReturning() const
{
    return true;
}

// In PostgreSQL now() is the start time of the transaction, so each use within one transaction
// gives the same moment.
QString PostgresDialect::currentTimestampExpr() const
{
    return QStringLiteral("now()");
}

// PostgreSQL has a real boolean type and does not implicitly turn the integers 1 and 0 into it, so
// the keywords are needed.
QString PostgresDialect::booleanLiteral(bool value) const
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Belongs after the sort direction in ORDER BY. PostgreSQL counts nulls as larger than other
// values, so they come last when ascending and first when descending unless one of these says
// otherwise.
std::optional<QString> PostgresDialect::nullsOrdering(bool first) const
{
    return first ? QStringLiteral("NULLS FIRST") : QStringLiteral("NULLS LAST");
}

// The set is built on the first call and lives until the program ends, so the returned reference
// stays valid; C++ makes that first initialisation thread-safe.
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

// Order is kept as written, roughly text, aggregates, null handling, dates, numbers, window and
// set functions, then JSON. Not every entry is called with ordinary arguments: current_date and
// current_timestamp take no empty parentheses, and cast, extract and position have their own
// syntax inside them, so code that inserts these names cannot treat them all alike.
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
