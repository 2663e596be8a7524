/*
 * Pins down how lists of allowed values are read out of SQL text: from enum and set column types,
 * from CHECK clauses, and from whole CREATE TABLE statements. Three pairs of slots share one
 * pattern, in which the _data slot fills a table and Qt Test runs the slot of the same name once
 * per row. Expected values are optional lists, so that finding no restriction stays distinct from
 * finding a list. The last test hands ready-made clauses to the fill function, along with columns
 * that may already carry a list.
 */
#include "fixtures/TestSupport.h"

#include "core/database/PermittedValues.h"

using namespace vantorel;

using OptionalList = std::optional<QStringList>;
// Test tables keep their cells as QVariant, which needs the optional list declared as a metatype
// before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(OptionalList)

namespace {

// The order of the fields matters to the brace initialisers in the fill test: name, list, type.
struct Column
{
    QString name;
    std::optional<QStringList> enumValues;
    QString type;
};

// Gives an engaged optional, so a row using it expects a list to be found; rows that expect none
// use a default OptionalList() instead.
OptionalList list(std::initializer_list<const char *> values)
{
    QStringList out;
    for (const char *v : values)
        out.append(QString::fromUtf8(v));
    return out;
}

} // namespace

class PermittedValuesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enumMembersOfColumnTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<OptionalList>("expected");
        // Inside a literal two quotes stand for one, so 'b''c' is the single member b'c and not
        // two members.
        QTest::newRow("doubled quote") << "enum('a','b''c')" << list({"a", "b'c"});
        QTest::newRow("set upper case") << "SET('x')" << list({"x"});
        // No members at all counts as no list, unlike the empty member further down, where '' is a
        // value to keep.
        QTest::newRow("empty enum") << "enum()" << OptionalList();
        QTest::newRow("not an enum") << "varchar(10)" << OptionalList();
        QTest::newRow("duplicates kept") << "enum('a','a')" << list({"a", "a"});
        QTest::newRow("empty member") << "  enum('', 'b')  " << list({"", "b"});
        // The text still ends in a parenthesis, so the unclosed literal yields b. The next row
        // lacks the parenthesis and yields nothing, although its 'a' is complete.
        QTest::newRow("unterminated") << "enum('a','b)" << list({"a", "b"});
        QTest::newRow("no closing parenthesis") << "enum('a'" << OptionalList();
    }

    void enumMembersOfColumnTypes()
    {
        QFETCH(QString, type);
        QFETCH(OptionalList, expected);
        QCOMPARE(enumMembers(type), expected);
    }

    void permittedValuesOfCheckClauses_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("clause");
        QTest::addColumn<OptionalList>("expected");
        QTest::newRow("postgres any array")
            << "status"
            << "(status = ANY (ARRAY['active'::text, 'inactive'::text]))"
            << list({"active", "inactive"});
        // The repeated 'a' is reported once, at its first place, whereas enumMembers keeps
        // duplicates.
        QTest::newRow("in list without repeats") << "status"
                                                 << "(status IN ('a','b','a'))" << list({"a", "b"});
        QTest::newRow("sql server unicode literals")
            << "status"
            << "([status]=N'x' OR [status]=N'y')" << list({"x", "y"});
        QTest::newRow("mysql introducer") << "status"
                                          << "(`status` = _utf8mb4'x')" << list({"x"});
        QTest::newRow("literal first") << "status"
                                       << "('x' = \"status\")" << list({"x"});
        QTest::newRow("doubled quote in literal")
            << "s"
            << "(s = 'it''s' or s = 'b')" << list({"it's", "b"});
        // Only one of the two alternatives compares with a literal, so the clause gives no list
        // rather than a partial one holding just a.
        QTest::newRow("or with is null") << "status"
                                         << "(status = 'a' OR status IS NULL)" << OptionalList();
        QTest::newRow("top-level and") << "status"
                                       << "(status = 'a' AND other = 'b')" << OptionalList();
        // The word "and" within quotes is data. A search for AND in the raw text would turn this
        // clause down like the one before it.
        QTest::newRow("and inside a literal")
            << "status"
            << "(status = 'a and b' OR status = 'c')" << list({"a and b", "c"});
        QTest::newRow("and inside parentheses") << "status"
                                                << "(status IN ('a','b')) " << list({"a", "b"});
        // This row and the two after it keep the handling of prefixes and casts away from quoted
        // text: n, a_b and a::b must come out whole, while N, _utf8mb4 and ::text outside the
        // quotes are dropped.
        QTest::newRow("the letter n as a value")
            << "flag"
            << "(flag = 'y' OR flag = 'n')" << list({"y", "n"});
        QTest::newRow("underscore inside a value") << "s"
                                                   << "(s IN ('a_b', 'c'))" << list({"a_b", "c"});
        QTest::newRow("cast-like text inside a value") << "s"
                                                       << "(s IN ('a::b'::text))" << list({"a::b"});
        QTest::newRow("comparison") << "amount"
                                    << "(amount > 0)" << OptionalList();
        QTest::newRow("other column") << "status"
                                      << "(kind IN ('a','b'))" << OptionalList();
        QTest::newRow("case-insensitive name") << "Status"
                                               << "(STATUS in ('a'))" << list({"a"});
        QTest::newRow("name with metacharacters") << "a.b"
                                                  << "(\"a.b\" IN ('x'))" << list({"x"});
        // Goes with the row above: the column name is matched literally. Used as a regular
        // expression, a.b would match axb too and wrongly give x.
        QTest::newRow("dot is not a wildcard") << "a.b"
                                               << "(axb IN ('x'))" << OptionalList();
        QTest::newRow("line breaks") << "s"
                                     << "(s = 'a'\n   OR\n s = 'b')" << list({"a", "b"});
        // The first and the last parenthesis do not belong together. Stripping them as a pair
        // would leave s = 'a') OR (s = 'b', which is no longer balanced.
        QTest::newRow("not one enclosing pair") << "s"
                                                << "(s = 'a') OR (s = 'b')" << list({"a", "b"});
    }

    void permittedValuesOfCheckClauses()
    {
        QFETCH(QString, column);
        QFETCH(QString, clause);
        QFETCH(OptionalList, expected);
        QCOMPARE(permittedValues(column, clause), expected);
    }

    void checkClausesAreCutAtTheirRealEnd_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("expected");
        // The column name checked starts with the same letters as the keyword, so only the real
        // CHECK may open a clause.
        QTest::newRow("named constraint beside a column called checked")
            << "CREATE TABLE t (checked int, x text, CONSTRAINT c CHECK (x IN ('a','b')))"
            << QStringList {"(x IN ('a','b'))"};
        // The parenthesis inside 'a)' must not close the clause, and the nested pair in y > (0)
        // must be counted. Each result keeps its own outer pair.
        QTest::newRow("parenthesis in a literal")
            << "create table t (x text check (x in ('a)', 'b')), y int CHECK(y > (0)))"
            << QStringList {"(x in ('a)', 'b'))", "(y > (0))"};
        QTest::newRow("check not followed by a parenthesis")
            << "create table t (check_me int, check x)" << QStringList {};
        // Without a closing parenthesis the clause runs to the end of the text instead of being
        // dropped.
        QTest::newRow("unclosed") << "create table t (x int check (x > 0" << QStringList {"(x > 0"};
        QTest::newRow("line break before the parenthesis")
            << "x int CHECK\n\t(x > 1)" << QStringList {"(x > 1)"};
    }

    void checkClausesAreCutAtTheirRealEnd()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, expected);
        QCOMPARE(checkClauses(sql), expected);
    }

    void fillKeepsExistingListsAndTakesTheFirstMatchingClause()
    {
        const QList<Column> columns {{"status", std::nullopt, "text"},
                                     {"kind", QStringList {"keep"}, "text"},
                                     {"amount", std::nullopt, "int"}};
        // The order is part of the test. The status column meets the 'a','b' clause before the one
        // with 'z', so z is ignored; kind keeps its own list although the last clause would fit;
        // amount has a clause that names it but lists no values.
        const QStringList clauses {"(amount > 0)", "(status IN ('a','b'))", "(status = 'z')",
                                   "(kind IN ('other'))"};
        const QList<Column> filled = fillPermittedValues(columns, clauses);
        QCOMPARE(filled.size(), 3);
        QCOMPARE(filled[0].enumValues, list({"a", "b"}));
        QCOMPARE(filled[1].enumValues, list({"keep"}));
        QCOMPARE(filled[2].enumValues, OptionalList());
        QCOMPARE(filled[2].type, QStringLiteral("int"));
        QVERIFY(fillPermittedValues(QList<Column> {}, clauses).isEmpty());
        // Having no clauses is no error: the columns come back with their lists still unset.
        QCOMPARE(fillPermittedValues(columns, {})[0].enumValues, OptionalList());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file;
// without it the class's meta-object code would be undefined at link time.
VANTOREL_TEST_MAIN(PermittedValuesTest)
#include "tst_permitted_values.moc"
