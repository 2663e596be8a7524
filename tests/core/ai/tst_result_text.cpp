#include "fixtures/TestSupport.h"

#include "core/platform/GraphemeText.h"
#include "core/ai/ResultTextForModel.h"

using namespace vantorel;

Q_DECLARE_METATYPE(vantorel::QueryResult)

namespace {

QueryResult table(qsizetype columns, qint64 rows, const QString &cell = QStringLiteral("v"))
{
    QueryResult result;
    for (qsizetype c = 0; c < columns; ++c)
        result.columns.append({QStringLiteral("c%1").arg(c), QStringLiteral("text")});
    QList<Row> list;
    for (qint64 r = 0; r < rows; ++r)
        list.append(Row(columns, cell));
    result.rows = RowStore::fromRows(list);
    return result;
}

QString lines(const QString &line, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += line + u'\n';
    return text;
}

const QString kHead = QStringLiteral("Result of running:\nq\n\n");

} // namespace

class ResultTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rendersTheResult_data()
    {
        QTest::addColumn<QueryResult>("result");
        QTest::addColumn<QString>("expected");

        QueryResult one;
        one.columns = {{QStringLiteral("x"), QStringLiteral("int4")}};
        one.rows = RowStore::fromRows({{QStringLiteral("1")}});
        QTest::newRow("one row") << one << kHead + QStringLiteral("x\n1\n\n(1 row)");
        QTest::newRow("no rows") << table(2, 0) << kHead + QStringLiteral("c0 | c1\n\n(0 rows)");

        QueryResult nulls;
        nulls.columns = {{QStringLiteral("a"), QStringLiteral("text")},
                         {QStringLiteral("b"), QStringLiteral("text")}};
        nulls.rows = RowStore::fromRows(
            {{std::nullopt, QStringLiteral("x")}, {QStringLiteral(""), std::nullopt}});
        QTest::newRow("nulls") << nulls
                               << kHead + QStringLiteral("a | b\nNULL | x\n | NULL\n\n(2 rows)");

        QTest::newRow("row cap") << table(1, 120)
                                 << kHead + QStringLiteral("c0\n") + lines(QStringLiteral("v"), 50)
                + QStringLiteral("\n(showing first 50 of 120 rows (row cap) — use aggregates "
                                 "or a tighter filter for totals)");

        QStringList names;
        for (int c = 0; c < 40; ++c)
            names.append(QStringLiteral("c%1").arg(c));
        const QString cells = QStringList(40, QStringLiteral("v")).join(QStringLiteral(" | "));
        QTest::newRow("45 columns") << table(45, 2)
                                    << kHead + names.join(QStringLiteral(" | "))
                + QStringLiteral(" | …\n") + lines(cells + QStringLiteral(" | …"), 2)
                + QStringLiteral("\n(2 rows; showing first 40 of 45 columns — select fewer "
                                 "columns to see the rest)");

        // Each line is 302 characters after the cut; with the 25 before them, a 40th would
        // pass 12000.
        const QString longCell(400, u'y');
        const QString cut = QString(300, u'y') + QStringLiteral("…");
        QTest::newRow("context budget") << table(1, 45, longCell)
                                        << kHead + QStringLiteral("c0\n") + lines(cut, 39)
                + QStringLiteral("\n(showing first 39 of 45 rows (context budget) — use "
                                 "aggregates or a tighter filter for totals)");
    }
    void rendersTheResult()
    {
        QFETCH(QueryResult, result);
        QFETCH(QString, expected);
        QCOMPARE(resultTextForModel(QStringLiteral("q"), result), expected);
    }

    void statementStaysAsGiven()
    {
        const QString text = resultTextForModel(QStringLiteral("  select 1 as x\n"), table(0, 0));
        QVERIFY(text.startsWith(QStringLiteral("Result of running:\n  select 1 as x\n\n\n")));
    }

    // Cuts count user-perceived characters and never split one.
    void cutsWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString emoji
            = QStringLiteral("👩‍👩‍👧"); // one character, several code points
        const QString accent = QStringLiteral("e\u0301");
        QTest::newRow("short stays") << QStringLiteral("abc") << QStringLiteral("abc");
        QTest::newRow("exactly the limit") << QStringLiteral("abcd") << QStringLiteral("abcd");
        QTest::newRow("plain cut") << QStringLiteral("abcde") << QStringLiteral("abcd…");
        QTest::newRow("emoji at the cut") << QStringLiteral("abc") + emoji + QStringLiteral("z")
                                          << QStringLiteral("abc") + emoji + QStringLiteral("…");
        QTest::newRow("emoji past the cut")
            << QStringLiteral("abcd") + emoji << QStringLiteral("abcd…");
        QTest::newRow("combining mark at the cut") << QStringLiteral("abc") + accent
                + QStringLiteral("z") << QStringLiteral("abc") + accent + QStringLiteral("…");
        QTest::newRow("four emoji fit")
            << emoji + emoji + emoji + emoji << emoji + emoji + emoji + emoji;
    }
    void cutsWholeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(cutToGraphemes(text, 4), expected);
    }

    void cellsAreCutInTheText()
    {
        const QString emoji = QStringLiteral("👍🏽");
        QueryResult result = table(1, 1, QString(299, u'a') + emoji + emoji);
        QCOMPARE(resultTextForModel(QStringLiteral("q"), result),
                 kHead + QStringLiteral("c0\n") + QString(299, u'a') + emoji
                     + QStringLiteral("…\n\n(1 row)"));
    }

    // With reading off, a failure reaches the model without the values the server quoted;
    // names and literals of the model's own statement stay, so it can still fix it.
    void failureTextHidesQuotedValues_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        const QString cast = QStringLiteral("SELECT CAST(rolpassword AS integer) FROM pg_authid");
        QTest::newRow("postgres cast")
            << QStringLiteral("invalid input syntax for type integer: \"SCRAM-SHA-256$4096:abc\"")
            << cast << QStringLiteral("invalid input syntax for type integer: \"…\"");
        QTest::newRow("postgres detail")
            << QStringLiteral("duplicate key value\nDETAIL: Key (email)=(bob@example.com) "
                              "already exists. Failing row contains (7, bob, 1 (2)).")
            << QStringLiteral("SELECT 1")
            << QStringLiteral("duplicate key value\nDETAIL: Key (email)=(…) already exists. "
                              "Failing row contains (…).");
        QTest::newRow("names of the statement stay")
            << QStringLiteral("column \"emial\" of relation \"users\" does not exist")
            << QStringLiteral("SELECT emial FROM Users")
            << QStringLiteral("column \"emial\" of relation \"users\" does not exist");
        QTest::newRow("mariadb")
            << QStringLiteral("Incorrect integer value: 'O'Brien' for column 'n' at row 1")
            << QStringLiteral("SELECT n FROM t")
            << QStringLiteral("Incorrect integer value: '…' for column 'n' at row 1");
        QTest::newRow("sqlite json path") << QStringLiteral("bad JSON path: 'secret text'")
                                          << QStringLiteral("SELECT json_extract(d, p) FROM t")
                                          << QStringLiteral("bad JSON path: '…'");
        QTest::newRow("sql server")
            << QStringLiteral("Conversion failed when converting the varchar value 'x1' to "
                              "data type int.")
            << QStringLiteral("SELECT CAST(v AS int) FROM t")
            << QStringLiteral("Conversion failed when converting the varchar value '…' to "
                              "data type int.");
        QTest::newRow("unclosed quote hides the rest of its line")
            << QStringLiteral("value: \"abc\ncontext") << QStringLiteral("SELECT 1")
            << QStringLiteral("value: \"…\ncontext");
        QTest::newRow("apostrophe in a word") << QStringLiteral("it doesn't 'x'")
                                              << QStringLiteral("SELECT 1")
                                              << QStringLiteral("it doesn't '…'");
    }
    void failureTextHidesQuotedValues()
    {
        QFETCH(QString, error);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(failureTextForModel(error, sql), expected);
    }
};

VANTOREL_TEST_MAIN(ResultTextTest)
#include "tst_result_text.moc"
