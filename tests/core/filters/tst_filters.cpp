/*
 * Checks how filter clauses become a WHERE clause and its bind values on four database engines,
 * which operators a column type offers, and how filters compare and hash. Most tests are table
 * driven: a _data slot adds rows, and the slot of the same name fetches one row, runs the filter
 * code and compares the result. Small builders make the columns and clauses, and both rendering
 * tests go through CompositeFilter::whereClause with the engine's default dialect. Text and binds
 * are compared separately, because placeholders and values must line up by position.
 */
#include "fixtures/TestSupport.h"

#include "core/database/DefaultDialect.h"
#include "core/tables/CompositeFilter.h"
#include "core/tables/FilterOperatorMenu.h"

#include <QtTest>

using namespace vantorel;

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, which is why the
// project's own types are declared to it. The macro specializes a Qt template, so it has to stay
// at global scope, outside the namespace below.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)
Q_DECLARE_METATYPE(vantorel::FilterClause)
Q_DECLARE_METATYPE(QList<vantorel::FilterClause>)
Q_DECLARE_METATYPE(vantorel::ColumnInfo)
Q_DECLARE_METATYPE(QList<vantorel::ColumnInfo>)
Q_DECLARE_METATYPE(vantorel::FilterOperator)

namespace {

using Op = FilterOperator;

// An empty typeKind becomes "b", so callers that care only about the type name can leave it out.
// dataType simply repeats typeName.
ColumnInfo column(const QString &name, const QString &typeName, const QString &typeKind = {})
{
    ColumnInfo c;
    c.name = name;
    c.typeName = typeName;
    c.dataType = typeName;
    c.typeKind = typeKind.isEmpty() ? QStringLiteral("b") : typeKind;
    return c;
}

// The table every rendering case filters: text, numeric, temporal and boolean columns, one
// whose type name is upper case, and names that try to break out of each quoting.
QList<ColumnInfo> tableColumns()
{
    // Expected texts depend on these types: "int4" on age is what yields "$2::int4" in the
    // PostgreSQL rows. The column "gone", used by one row, must stay absent from this list.
    return {column(QStringLiteral("name"), QStringLiteral("text")),
            column(QStringLiteral("age"), QStringLiteral("int4")),
            column(QStringLiteral("status"), QStringLiteral("varchar")),
            column(QStringLiteral("flag"), QStringLiteral("bool")),
            column(QStringLiteral("shout"), QStringLiteral("BOOL")),
            column(QStringLiteral("created"), QStringLiteral("date")),
            column(QStringLiteral("a\"b"), QStringLiteral("text")),
            column(QStringLiteral("a]b"), QStringLiteral("text")),
            column(QStringLiteral("a`b"), QStringLiteral("text")),
            column(QStringLiteral("x@p1"), QStringLiteral("text"))};
}

// The connector is the one written before this clause, joining it to the clause ahead of it. The
// id and isAnyColumn fields keep their defaults.
FilterClause clause(const QString &column, Op op, const QString &value,
                    FilterConnector connector = FilterConnector::and_)
{
    FilterClause c;
    c.column = column;
    c.op = op;
    c.value = value;
    c.connector = connector;
    return c;
}

// No expected text contains the column name "ignored", so a renderer that used the clause's own
// column here would fail the comparison. The connector stays and_, which the " IS NULL AND "
// prefix in rendersAnyColumnClause relies on.
FilterClause anyColumn(Op op, const QString &value)
{
    FilterClause c = clause(QStringLiteral("ignored"), op, value);
    c.isAnyColumn = true;
    return c;
}

// Joins the raw texts with a bar, so a comparison checks the order of the operators as well as
// their presence, and a failure prints a readable list.
QString names(const QList<FilterOperator> &operators)
{
    QStringList raw;
    for (FilterOperator op : operators)
        raw.append(rawValue(op));
    return raw.join(QLatin1Char('|'));
}

const auto pg = DatabaseEngine::postgres;
const auto my = DatabaseEngine::mysql;
const auto lite = DatabaseEngine::sqlite;
const auto ss = DatabaseEngine::sqlserver;

} // namespace

// QtTest runs the _data slot first and then its partner once per row. QFETCH looks columns up by
// name and type, so both must match the addColumn calls exactly.
class TestFilters : public QObject
{
    Q_OBJECT

private slots:
    void rendersWhereText_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QList<FilterClause>>("clauses");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("binds");

        // One filter rendered for all four engines. The or_ on the third clause puts OR before the
        // IN test. No parentheses are written, so SQL precedence groups it as (name AND age) OR
        // status.
        const QList<FilterClause> worked
            = {clause("name", Op::contains, "ab"), clause("age", Op::greaterEq, "30"),
               clause("status", Op::inList, "a, b", FilterConnector::or_)};
        // The binds are the same for each engine: contains wraps "ab" as "%ab%", and the list "a,
        // b" splits into two values, giving four binds for three clauses.
        const QStringList workedBinds = {"%ab%", "30", "a", "b"};
        QTest::newRow("sql server example")
            << ss << worked
            << "WHERE CONVERT(NVARCHAR(MAX), [name]) LIKE @p1 AND [age] >= @p2 OR "
               "CONVERT(NVARCHAR(MAX), [status]) IN (@p3, @p4)"
            << workedBinds;
        QTest::newRow("postgres example")
            << pg << worked
            << "WHERE (\"name\")::text ILIKE $1 AND \"age\" >= $2::int4 OR (\"status\")::text IN "
               "($3, $4)"
            << workedBinds;
        QTest::newRow("mysql example") << my << worked
                                       << "WHERE CAST(`name` AS CHAR) LIKE ? AND `age` >= ? OR "
                                          "CAST(`status` AS CHAR) IN (?, ?)"
                                       << workedBinds;
        QTest::newRow("sqlite example") << lite << worked
                                        << "WHERE CAST(\"name\" AS TEXT) LIKE ? AND \"age\" >= ? "
                                           "OR CAST(\"status\" AS TEXT) IN "
                                           "(?, ?)"
                                        << workedBinds;

        // Without clauses the text is empty, with no bare WHERE left behind.
        QTest::newRow("no clauses") << pg << QList<FilterClause>() << QString() << QStringList();
        QTest::newRow("first connector never written")
            << pg << QList<FilterClause> {clause("name", Op::equal, "x", FilterConnector::or_)}
            << "WHERE (\"name\")::text = $1" << QStringList {"x"};
        // Items are trimmed of spaces and tabs, and blank items are dropped: " a , ,b" gives a and
        // b, and "c\t," gives c. The contains clause takes $1, so the lists continue with $2, $3
        // and $4.
        QTest::newRow("in list trimmed, numbering runs on")
            << pg
            << QList<FilterClause> {clause("name", Op::contains, "x"),
                                    clause("status", Op::inList, " a , ,b"),
                                    clause("status", Op::notInList, "c\t,")}
            << "WHERE (\"name\")::text ILIKE $1 AND (\"status\")::text IN ($2, $3) AND "
               "(\"status\")::text NOT IN ($4)"
            << QStringList {"%x%", "a", "b", "c"};
        // Trimming does not reach line breaks: "a\n" is bound with its newline, whereas the tab in
        // the previous row was removed.
        QTest::newRow("line breaks stay in items")
            << pg << QList<FilterClause> {clause("status", Op::inList, "a\n,b")}
            << "WHERE (\"status\")::text IN ($1, $2)" << QStringList {"a\n", "b"};
        // An empty IN list would be invalid SQL, so a constant takes its place: IN nothing matches
        // no row (1=0), and NOT IN nothing matches every row (1=1). Neither uses a placeholder, so
        // the name clause still starts at @p1. A list of blanks and commas counts as empty.
        QTest::newRow("empty in lists, sql server")
            << ss
            << QList<FilterClause> {clause("status", Op::inList, " , ,"),
                                    clause("status", Op::notInList, ""),
                                    clause("name", Op::equal, "z")}
            << "WHERE 1=0 AND 1=1 AND CONVERT(NVARCHAR(MAX), [name]) = @p1" << QStringList {"z"};
        QTest::newRow("empty in list, postgres")
            << pg
            << QList<FilterClause> {clause("status", Op::inList, ""),
                                    clause("name", Op::equal, "z")}
            << "WHERE 1=0 AND (\"name\")::text = $1" << QStringList {"z"};
        // On PostgreSQL each item gets its own cast to the column's type, and the column itself
        // stays bare.
        QTest::newRow("typed in list")
            << pg << QList<FilterClause> {clause("age", Op::notInList, "1, 2")}
            << "WHERE \"age\" NOT IN ($1::int4, $2::int4)" << QStringList {"1", "2"};
        QTest::newRow("date range")
            << pg
            << QList<FilterClause> {clause("created", Op::greaterEq, "2024-01-01"),
                                    clause("created", Op::less, "2024-02-01")}
            << "WHERE \"created\" >= $1::date AND \"created\" < $2::date"
            << QStringList {"2024-01-01", "2024-02-01"};
        // SQL Server compares a numeric column directly, with neither a text conversion of the
        // column nor a cast on the placeholder.
        QTest::newRow("typed sql server")
            << ss << QList<FilterClause> {clause("age", Op::notEqual, "9")} << "WHERE [age] <> @p1"
            << QStringList {"9"};
        // A pattern match needs text, so the column is cast even though age is int4, and the
        // placeholder loses its ::int4.
        QTest::newRow("contains on a number stays text")
            << pg << QList<FilterClause> {clause("age", Op::contains, "9")}
            << "WHERE (\"age\")::text ILIKE $1" << QStringList {"%9%"};

        // For a bool column the value is trimmed and matched without regard to case, so " YeS " is
        // bound as "true". The column is compared as text, and PostgreSQL writes a boolean as true
        // or false.
        QTest::newRow("yes on bool, postgres")
            << pg << QList<FilterClause> {clause("flag", Op::equal, " YeS ")}
            << "WHERE (\"flag\")::text = $1" << QStringList {"true"};
        // MySQL and SQL Server show such a column as 1 or 0 when converted to text, so "no"
        // becomes "0" here and "Yes" becomes "1" in the next row.
        QTest::newRow("no on bool, mysql")
            << my << QList<FilterClause> {clause("flag", Op::notEqual, "no")}
            << "WHERE CAST(`flag` AS CHAR) <> ?" << QStringList {"0"};
        QTest::newRow("yes on bool, sql server")
            << ss << QList<FilterClause> {clause("flag", Op::equal, "Yes")}
            << "WHERE CONVERT(NVARCHAR(MAX), [flag]) = @p1" << QStringList {"1"};
        QTest::newRow("unreadable bool value kept")
            << pg << QList<FilterClause> {clause("flag", Op::equal, "maybe")}
            << "WHERE (\"flag\")::text = $1" << QStringList {"maybe"};
        // The yes/no translation matches the type name exactly: "BOOL" does not count as "bool",
        // so "Yes" is bound untouched.
        QTest::newRow("upper-case BOOL kept")
            << pg << QList<FilterClause> {clause("shout", Op::equal, "Yes")}
            << "WHERE (\"shout\")::text = $1" << QStringList {"Yes"};
        // A column missing from the table is still rendered, as a text comparison, and its value
        // is passed on unchanged.
        QTest::newRow("unknown column kept")
            << pg << QList<FilterClause> {clause("gone", Op::equal, "Yes")}
            << "WHERE (\"gone\")::text = $1" << QStringList {"Yes"};
        // Under contains the value is a piece of text to search for, so "yes" is wrapped in
        // percent signs and not translated to "true".
        QTest::newRow("bool contains kept")
            << pg << QList<FilterClause> {clause("flag", Op::contains, "yes")}
            << "WHERE (\"flag\")::text ILIKE $1" << QStringList {"%yes%"};

        // Null tests bind nothing, whatever the clause's value holds, and they need no cast
        // because no value is compared.
        QTest::newRow("null tests on the bare column")
            << pg
            << QList<FilterClause> {clause("age", Op::isNull, "ignored"),
                                    clause("name", Op::isNotNull, "")}
            << "WHERE \"age\" IS NULL AND \"name\" IS NOT NULL" << QStringList();
        // The user's own percent sign is not escaped: "50%" plus the one added by startsWith gives
        // "50%%".
        QTest::newRow("percent stays a wildcard")
            << pg << QList<FilterClause> {clause("name", Op::startsWith, "50%")}
            << "WHERE (\"name\")::text ILIKE $1" << QStringList {"50%%"};
        // MySQL has no ILIKE, so like and ilike both render as LIKE. Their values are bound as
        // typed, while endsWith and notContains add the percent signs themselves.
        QTest::newRow("pattern operators, mysql")
            << my
            << QList<FilterClause> {clause("name", Op::endsWith, "z"),
                                    clause("name", Op::notContains, "y"),
                                    clause("name", Op::like, "a_c"),
                                    clause("name", Op::ilike, "A%")}
            << "WHERE CAST(`name` AS CHAR) LIKE ? AND CAST(`name` AS CHAR) NOT LIKE ? AND "
               "CAST(`name` AS CHAR) LIKE ? AND CAST(`name` AS CHAR) LIKE ?"
            << QStringList {"%z", "%y%", "a_c", "A%"};
        QTest::newRow("like and ilike, postgres")
            << pg
            << QList<FilterClause> {clause("name", Op::like, "a_c"),
                                    clause("name", Op::ilike, "A%", FilterConnector::or_)}
            << "WHERE (\"name\")::text LIKE $1 OR (\"name\")::text ILIKE $2"
            << QStringList {"a_c", "A%"};
        // "%%" matches any string, the empty one included, but rows where the column is NULL still
        // drop out, since NULL LIKE anything is not true.
        QTest::newRow("empty contains matches every value")
            << lite << QList<FilterClause> {clause("name", Op::contains, "")}
            << "WHERE CAST(\"name\" AS TEXT) LIKE ?" << QStringList {"%%"};

        // In the rows that use it, this value must appear only in the binds, unchanged, with just
        // a placeholder in the text. The column names test quoting: the character that closes the
        // quoted name is doubled.
        const QString hostileValue = QStringLiteral("'; DROP TABLE t; --");
        QTest::newRow("double quote in a name")
            << pg << QList<FilterClause> {clause("a\"b", Op::equal, hostileValue)}
            << "WHERE (\"a\"\"b\")::text = $1" << QStringList {hostileValue};
        // Only the closing bracket is doubled inside a bracketed name, so a]b becomes [a]]b].
        QTest::newRow("closing bracket in a name")
            << ss << QList<FilterClause> {clause("a]b", Op::equal, hostileValue)}
            << "WHERE CONVERT(NVARCHAR(MAX), [a]]b]) = @p1" << QStringList {hostileValue};
        QTest::newRow("backtick in a name")
            << my << QList<FilterClause> {clause("a`b", Op::equal, hostileValue)}
            << "WHERE CAST(`a``b` AS CHAR) = ?" << QStringList {hostileValue};
        // The name itself contains "@p1". It must survive as written beside the real @p1, which
        // would fail if placeholders were numbered by replacing text in the finished clause.
        QTest::newRow("placeholder in a name")
            << ss << QList<FilterClause> {clause("x@p1", Op::equal, "v")}
            << "WHERE CONVERT(NVARCHAR(MAX), [x@p1]) = @p1" << QStringList {"v"};
    }

    void rendersWhereText()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QList<FilterClause>, clauses);
        QFETCH(QString, text);
        QFETCH(QStringList, binds);
        // whereClause looks up each clause's column in the table to choose casts and translate
        // values, and returns the text together with its binds. The nth bind belongs to the nth
        // placeholder, so the order of the list matters.
        const FilterSQL where
            = CompositeFilter {clauses}.whereClause(tableColumns(), *defaultDialect(engine));
        QCOMPARE(where.text, text);
        QCOMPARE(where.binds, binds);
    }

    void rendersAnyColumnClause_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<FilterClause>("anyClause");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("binds");

        const QStringList three = {"a", "b", "c"};
        // The columns are int4, yet each one is compared as text. The value is bound once per
        // column, because every comparison has its own placeholder.
        QTest::newRow("contains over three")
            << pg << three << anyColumn(Op::contains, "x")
            << "((\"a\")::text ILIKE $1 OR (\"b\")::text ILIKE $2 OR (\"c\")::text ILIKE $3)"
            << QStringList {"%x%", "%x%", "%x%"};
        QTest::newRow("equal, sql server")
            << ss << three << anyColumn(Op::equal, "7")
            << "(CONVERT(NVARCHAR(MAX), [a]) = @p1 OR CONVERT(NVARCHAR(MAX), [b]) = @p2 OR "
               "CONVERT(NVARCHAR(MAX), [c]) = @p3)"
            << QStringList {"7", "7", "7"};
        // The parts are joined with OR for the negated operator too, so a row passes as soon as
        // one column does not contain the value.
        QTest::newRow("not contains, mysql")
            << my << QStringList {"a", "b"} << anyColumn(Op::notContains, "x")
            << "(CAST(`a` AS CHAR) NOT LIKE ? OR CAST(`b` AS CHAR) NOT LIKE ?)"
            << QStringList {"%x%", "%x%"};
        QTest::newRow("starts and ends")
            << lite << QStringList {"a"} << anyColumn(Op::endsWith, "x")
            << "(CAST(\"a\" AS TEXT) LIKE ?)" << QStringList {"%x"};
        QTest::newRow("is null") << pg << three << anyColumn(Op::isNull, "")
                                 << "(\"a\" IS NULL OR \"b\" IS NULL OR \"c\" IS NULL)"
                                 << QStringList();
        QTest::newRow("is not null") << ss << QStringList {"a", "b"} << anyColumn(Op::isNotNull, "")
                                     << "([a] IS NOT NULL OR [b] IS NOT NULL)" << QStringList();
        // Ordering and list operators have no any-column form. The clause becomes 1=1 with no
        // binds, which leaves the clauses joined to it by AND unaffected.
        QTest::newRow("greater is inert")
            << ss << three << anyColumn(Op::greater, "1") << "1=1" << QStringList();
        QTest::newRow("in is inert")
            << pg << three << anyColumn(Op::inList, "1,2") << "1=1" << QStringList();
        // With no columns to search there is nothing to put in the parentheses, so the clause
        // falls back to 1=1.
        QTest::newRow("no columns")
            << pg << QStringList() << anyColumn(Op::contains, "x") << "1=1" << QStringList();
    }

    void rendersAnyColumnClause()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QStringList, columns);
        QFETCH(FilterClause, anyClause);
        QFETCH(QString, text);
        QFETCH(QStringList, binds);
        // The order of these columns sets the order of the OR parts and of their binds.
        QList<ColumnInfo> infos;
        for (const QString &name : columns)
            infos.append(column(name, QStringLiteral("int4")));
        // Through the filter, after a clause that already took a placeholder.
        const FilterSQL where
            = CompositeFilter {{clause("a", Op::isNull, ""), anyClause}}.whereClause(
                infos, *defaultDialect(engine));
        // The leading IS NULL clause binds nothing, so the numbering in the expected rows starts
        // at 1. Its column is quoted through the dialect, which lets one prefix serve all engines.
        QCOMPARE(where.text,
                 QStringLiteral("WHERE ")
                     + defaultDialect(engine)->quoteIdentifier(QStringLiteral("a"))
                     + QStringLiteral(" IS NULL AND ") + text);
        QCOMPARE(where.binds, binds);
    }

    void operatorsFollowTheType_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("typeKind");
        QTest::addColumn<QString>("operators");

        // These lists hold the operators' raw texts in the order they are offered, so reordering
        // the operators in the code fails these rows.
        const QString equality = "=|≠|IS NULL|IS NOT NULL";
        const QString listed = "=|≠|IN|NOT IN|IS NULL|IS NOT NULL";
        const QString ordered = "=|≠|>|>=|<|<=|IN|NOT IN|IS NULL|IS NOT NULL";
        QTest::newRow("bool") << "bool"
                              << "b" << equality;
        QTest::newRow("BOOL is not bool") << "BOOL"
                                          << "b" << equality;
        // The kind "e" decides before the type name is looked at: "text" here gets IN and NOT IN
        // but none of the pattern operators that varchar gets.
        QTest::newRow("enum before names") << "text"
                                           << "e" << listed;
        QTest::newRow("varchar") << "varchar"
                                 << "b"
                                 << "=|≠|contains|not contains|starts with|ends with|LIKE|ILIKE|"
                                    "IN|NOT IN|IS NULL|IS NOT NULL";
        // The operator lookup ignores the case of the type name, unlike the yes/no translation of
        // values, which leaves "BOOL" alone.
        QTest::newRow("INT4 lower-cased") << "INT4"
                                          << "b" << ordered;
        QTest::newRow("money") << "money"
                               << "b" << ordered;
        QTest::newRow("timestamptz") << "timestamptz"
                                     << "b" << ordered;
        QTest::newRow("uuid") << "uuid"
                              << "b" << listed;
        // Only the null tests are offered for jsonb, not even equality.
        QTest::newRow("jsonb") << "jsonb"
                               << "b"
                               << "IS NULL|IS NOT NULL";
        // The name is matched whole. "varchar(20)" is not recognised as varchar and gets the same
        // four operators as an unknown type.
        QTest::newRow("with a modifier") << "varchar(20)"
                                         << "b" << equality;
        QTest::newRow("unknown") << "geometry"
                                 << "b" << equality;
    }

    void operatorsFollowTheType()
    {
        QFETCH(QString, typeName);
        QFETCH(QString, typeKind);
        QFETCH(QString, operators);
        QCOMPARE(names(operatorsForColumn(column(QStringLiteral("c"), typeName, typeKind))),
                 operators);
    }

    void offeredOperatorsDropIlikeWhereItIsLike()
    {
        const ColumnInfo varchar = column(QStringLiteral("c"), QStringLiteral("varchar"));
        // The full varchar list minus ILIKE. SQL Server must offer the same list, while
        // PostgreSQL, where ILIKE differs from LIKE, keeps everything operatorsForColumn returns.
        QCOMPARE(names(offeredOperators(varchar, *defaultDialect(my))),
                 QStringLiteral("=|≠|contains|not contains|starts with|ends with|LIKE|IN|NOT IN|"
                                "IS NULL|IS NOT NULL"));
        QCOMPARE(offeredOperators(varchar, *defaultDialect(ss)),
                 offeredOperators(varchar, *defaultDialect(my)));
        QCOMPARE(offeredOperators(varchar, *defaultDialect(pg)), operatorsForColumn(varchar));
    }

    void operatorsAndConnectorsReadOnlyTheirRawTexts()
    {
        // Each operator must survive the trip to its raw text and back, so two operators can never
        // share a text.
        for (FilterOperator op : allFilterOperators())
            QCOMPARE(filterOperatorFromRawValue(rawValue(op)), std::optional<FilterOperator>(op));
        // Near misses are refused, not corrected: other spellings of not-equal, a different case,
        // a leading space and the empty string all give nullopt.
        for (const char *text : {"!=", "<>", "in", "Contains", " =", ""})
            QCOMPARE(filterOperatorFromRawValue(QString::fromUtf8(text)), std::nullopt);
        QCOMPARE(filterConnectorFromRawValue(QStringLiteral("OR")),
                 std::optional<FilterConnector>(FilterConnector::or_));
        QCOMPARE(filterConnectorFromRawValue(QStringLiteral("and")), std::nullopt);
        QVERIFY(takesList(Op::inList) && takesList(Op::notInList) && !takesList(Op::equal));
    }

    // Open tabs are told apart by their filter: every field of every clause counts.
    void equalityAndHashCoverEveryField_data()
    {
        QTest::addColumn<FilterClause>("base");
        QTest::addColumn<FilterClause>("changed");
        const FilterClause base = clause("name", Op::equal, "x");
        // Each row starts again from a copy of base, so exactly one field differs. Without the
        // reset, earlier changes would pile up and hide a field that the comparison skips.
        FilterClause c = base;
        c.id = QUuid::createUuid();
        QTest::newRow("id") << base << c;
        c = base;
        c.connector = FilterConnector::or_;
        QTest::newRow("connector") << base << c;
        c = base;
        // Only the case differs, so column names are compared case-sensitively. The value row
        // likewise adds just a trailing space.
        c.column = QStringLiteral("Name");
        QTest::newRow("column") << base << c;
        c = base;
        c.op = Op::notEqual;
        QTest::newRow("operator") << base << c;
        c = base;
        c.value = QStringLiteral("x ");
        QTest::newRow("value") << base << c;
        c = base;
        c.isAnyColumn = true;
        QTest::newRow("any column") << base << c;
    }

    void equalityAndHashCoverEveryField()
    {
        QFETCH(FilterClause, base);
        QFETCH(FilterClause, changed);
        // The varied clause sits second, behind a fixed one, so a comparison or hash that looked
        // only at the first clause would fail.
        const CompositeFilter a {{clause("k", Op::isNull, ""), base}};
        CompositeFilter b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // Changing the copy leaves the original filter as it was, so the checks below compare the
        // filter before and after the change.
        b.clauses[1] = changed;
        QVERIFY(!(base == changed));
        QVERIFY(!(a == b));
        // Equal filters must hash alike, but unequal ones may collide in general. This demands
        // more: changing any one of these fields has to change the hash.
        QVERIFY(qHash(a) != qHash(b));
    }
};

// Q_OBJECT is used in a source file here, so the generated moc code is included below, where the
// class is already fully defined.
VANTOREL_TEST_MAIN(TestFilters)
#include "tst_filters.moc"
