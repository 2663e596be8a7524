/*
 * Checks the rules that turn a SQL panel state into what the panel shows: header parts, content
 * kind, number texts, grid identity and the statement a refresh runs. The rules are called
 * directly on hand-built values, with no widget or database involved. Most inputs start in
 * rowsResult, get wrapped in a SQLResultPanelState and go to the header or content rules. Slots
 * ending in _data fill the table for the slot of the same name, which fetches its columns by the
 * same names and types.
 */
#include "fixtures/TestSupport.h"

#include "core/database/CatalogueIdentifiers.h"
#include "core/results/SQLResultPanelRules.h"

#include <QtTest>

using namespace vantorel;

using Header = SQLResultPanelHeader;
using Content = SQLResultPanelContent;
// Qt Test carries table columns as QVariant, so the project's own types have to be declared as
// metatypes before addColumn or QFETCH can use them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(vantorel::SQLResultPanelState)
Q_DECLARE_METATYPE(vantorel::SQLResultPanelHeader::Rerun)
Q_DECLARE_METATYPE(vantorel::SQLResultPanelContent)
Q_DECLARE_METATYPE(vantorel::SQLStatement)

namespace {

// Builds a result with a single int4 column whose cells are the row numbers as text. Two calls
// with equal arguments give equal content, so a difference in a test comes from the row count, the
// duration or the SQL.
QueryResult rowsResult(qsizetype rows, qint64 durationMS = 12,
                       const QString &sql = QStringLiteral("select id from t"))
{
    QueryResult result;
    result.sql = sql;
    result.durationMS = durationMS;
    result.columns = {{QStringLiteral("id"), QStringLiteral("int4")}};
    QList<Row> list;
    for (qsizetype i = 0; i < rows; ++i)
        list.append({QString::number(i)});
    result.rows = RowStore::fromRows(list);
    return result;
}

} // namespace

class ResultPanelRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The content column holds the kind expected for a panel that is not editable; the test works
    // out the editable kind from it.
    void headerAndContentPerState_data()
    {
        QTest::addColumn<SQLResultPanelState>("state");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<Header::Rerun>("rerun");
        QTest::addColumn<Content>("content");

        const QString check = QStringLiteral("checkmark.circle.fill");
        QTest::newRow("success, no rows")
            << SQLResultPanelState::success(rowsResult(0)) << check << false
            << QStringLiteral("0 rows") << QStringLiteral("12 ms") << Header::Rerun::iconButton
            << Content::emptyResult;
        QTest::newRow("success, one row")
            << SQLResultPanelState::success(rowsResult(1)) << check << false
            << QStringLiteral("1 row") << QStringLiteral("12 ms") << Header::Rerun::iconButton
            << Content::readOnlyGrid;
        // 1234 ms stays without a thousands separator in the header, while groupedDurationText
        // below writes the same number as "1,234 ms".
        QTest::newRow("success, two rows, ungrouped duration")
            << SQLResultPanelState::success(rowsResult(2, 1234)) << check << false
            << QStringLiteral("2 rows") << QStringLiteral("1234 ms") << Header::Rerun::iconButton
            << Content::readOnlyGrid;
        // The zero-row result would read "0 rows" as a success. Built through okNoRows it reads
        // "OK", offers no rerun and counts as executed, so the state's kind decides and not the
        // row count.
        QTest::newRow("ok, no rows") << SQLResultPanelState::okNoRows(rowsResult(0, 1234)) << check
                                     << false << QStringLiteral("OK") << QStringLiteral("1234 ms")
                                     << Header::Rerun::none << Content::executed;
        // A failed state is built from its message alone, so there is no duration to show, and the
        // rerun is a text button in place of the icon.
        QTest::newRow("failed") << SQLResultPanelState::failed(QStringLiteral("boom"))
                                << QStringLiteral("exclamationmark.triangle.fill") << false
                                << QStringLiteral("Failed") << QString()
                                << Header::Rerun::textButton << Content::failed;
        // The second number ends up as "1 row" and the third as "40 ms": a spilled state can fill
        // its header before its rows are back, while the content says restoring.
        QTest::newRow("spilled") << SQLResultPanelState::spilled(
            {3, 1, 40, QStringLiteral("select 1")})
                                 << check << false << QStringLiteral("1 row")
                                 << QStringLiteral("40 ms") << Header::Rerun::none
                                 << Content::restoring;
        QTest::newRow("idle") << SQLResultPanelState::idle() << QString() << false
                              << QStringLiteral("No results yet") << QString()
                              << Header::Rerun::none << Content::noResults;
        QTest::newRow("running") << SQLResultPanelState::running() << QString() << true
                                 << QStringLiteral("Running\u2026") << QString()
                                 << Header::Rerun::none << Content::loading;
    }
    void headerAndContentPerState()
    {
        QFETCH(SQLResultPanelState, state);
        QFETCH(QString, symbol);
        QFETCH(bool, spinner);
        QFETCH(QString, title);
        QFETCH(QString, duration);
        QFETCH(Header::Rerun, rerun);
        QFETCH(Content, content);

        const Header header = Header::of(state);
        QCOMPARE(header.symbol, symbol);
        QCOMPARE(header.spinner, spinner);
        QCOMPARE(header.title, title);
        // A header without a duration counts as an empty text here, which is why the failed, idle
        // and running rows expect QString().
        QCOMPARE(header.duration.value_or(QString()), duration);
        QCOMPARE(header.rerun, rerun);
        QCOMPARE(SQLResultPanelRules::contentFor(state, false), content);
        // Being editable changes the content for a grid with rows and for nothing else; an empty,
        // failed or running panel has to give the same kind for both flags.
        if (content == Content::readOnlyGrid)
            QCOMPARE(SQLResultPanelRules::contentFor(state, true), Content::editableGrid);
        else
            QCOMPARE(SQLResultPanelRules::contentFor(state, true), content);
    }

    void textsOfNumbers()
    {
        // The first two numbers form the "5/5" fraction and the third is the total time, which
        // stays ungrouped even at 1234 in the next case.
        QCOMPARE(SQLResultPanelRules::batchSummary({5, 5, 140}),
                 QStringLiteral("5/5 \u2713 \u00b7 140 ms total"));
        QCOMPARE(SQLResultPanelRules::batchSummary({2, 5, 1234}),
                 QStringLiteral("2/5 \u2713 \u00b7 1234 ms total"));
        QCOMPARE(SQLResultPanelRules::groupedDurationText(
                     1234, QLocale(QLocale::English, QLocale::UnitedStates)),
                 QStringLiteral("1,234 ms"));
        // A locale told to omit grouping still groups here: the content always groups.
        QLocale plain(QLocale::English, QLocale::UnitedStates);
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        QCOMPARE(SQLResultPanelRules::groupedDurationText(1234, plain), QStringLiteral("1,234 ms"));
        // The separator comes from the locale passed in, so German writes a full stop where US
        // English writes a comma.
        QCOMPARE(SQLResultPanelRules::groupedDurationText(1234, QLocale(QLocale::German)),
                 QStringLiteral("1.234 ms"));
        QCOMPARE(SQLResultPanelRules::savedQueryNotice(QStringLiteral("Top 10")),
                 QStringLiteral("Saved query \"Top 10\""));
    }

    void gridIdentityFollowsSQLRowsAndDuration()
    {
        // Wraps the result in a success state, the one kind from which this test expects a grid
        // choice.
        const auto choice = [](const QueryResult &result, bool editable) {
            return SQLResultPanelRules::gridChoiceFor(SQLResultPanelState::success(result),
                                                      editable);
        };
        const auto base = choice(rowsResult(2, 10), false);
        // Has to come before the dereference below, as the rule may return no choice.
        QVERIFY(base);
        // The identity joins the hash of the SQL, the row count and the duration with hyphens,
        // here ending in "-2-10".
        QCOMPARE(base->identity,
                 QStringLiteral("%1-2-10").arg(fnv1aHash(QStringLiteral("select id from t"))));
        // Same SQL, rows and duration: the same grid, whatever else differs.
        QCOMPARE(choice(rowsResult(2, 10), false), base);
        // Each line changes one input against base: the editable flag, the duration, the row
        // count, then the SQL. The whole choice is compared, not just its identity text.
        QVERIFY(choice(rowsResult(2, 10), true) != base);
        QVERIFY(choice(rowsResult(2, 11), false) != base);
        QVERIFY(choice(rowsResult(3, 10), false) != base);
        QVERIFY(choice(rowsResult(2, 10, QStringLiteral("select id from u")), false) != base);
        // No grid exists for zero rows or while a query runs, so no choice comes back.
        QVERIFY(!choice(rowsResult(0, 10), false));
        QVERIFY(!SQLResultPanelRules::gridChoiceFor(SQLResultPanelState::running(), false));
    }

    void refreshRunsOnlyTheShownStatement_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("resultSQL");
        QTest::addColumn<SQLStatement>("statement");

        const QString update = QStringLiteral("UPDATE counter SET n = n + 1; SELECT * FROM items");
        // The first statement's semicolon is at offset 28, so the second range starts at 29 with
        // the space before SELECT. That space and the 19 characters of SQL make the length of 20,
        // while the sql text itself is trimmed.
        QTest::newRow("last of a batch keeps its range")
            << update << QStringLiteral("SELECT * FROM items")
            << SQLStatement {{29, 20}, QStringLiteral("SELECT * FROM items")};
        QTest::newRow("a trailing comment is skipped")
            << update + QStringLiteral("; -- done") << QStringLiteral("SELECT * FROM items")
            << SQLStatement {{29, 20}, QStringLiteral("SELECT * FROM items")};
        // The result's SQL is not in the batch, so it is returned as it is with an empty range
        // instead of the batch's own "select 1".
        QTest::newRow("a result handed over from elsewhere")
            << QStringLiteral("select 1") << QStringLiteral("SELECT * FROM items")
            << SQLStatement {{}, QStringLiteral("SELECT * FROM items")};
        QTest::newRow("no batch") << QString() << QStringLiteral("select 2")
                                  << SQLStatement {{}, QStringLiteral("select 2")};
    }
    void refreshRunsOnlyTheShownStatement()
    {
        QFETCH(QString, batch);
        QFETCH(QString, resultSQL);
        QFETCH(SQLStatement, statement);
        // Splitting comes first and the match is made on the statements, so the UPDATE in the
        // batch is not picked for a rerun.
        const SQLStatement found
            = SQLResultPanelRules::refreshStatement(splitSQLStatements(batch), resultSQL);
        QCOMPARE(found.sql, statement.sql);
        QCOMPARE(found.range.location, statement.range.location);
        QCOMPARE(found.range.length, statement.range.length);
    }
};

QTEST_GUILESS_MAIN(ResultPanelRulesTest)
#include "tst_result_panel_rules.moc"
