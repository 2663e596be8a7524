/*
 * Checks the SQL text, binds, row splitting and console entries of the table loader against a
 * scripted driver, so no server is needed. A test builds a Loading, queues an answer or an error
 * where it needs one, runs a loader task to its end, and then compares what the driver recorded
 * with what landed in the console list. Queuing has to come before the call, since the answer must
 * be waiting when the query runs. Slots ending in _data fill the rows that the slot of the same
 * name then fetches by column name.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/tables/TableDataLoader.h"

#include <QRegularExpression>
#include <QtTest>

using namespace vantorel;

// addColumn and QFETCH look types up in Qt's meta-type system, so the types used as test data
// columns are declared here. ColumnInfo is only the element type of such a column.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)
Q_DECLARE_METATYPE(vantorel::ColumnInfo)
Q_DECLARE_METATYPE(QList<vantorel::ColumnInfo>)
Q_DECLARE_METATYPE(std::optional<vantorel::RelationKind>)
Q_DECLARE_METATYPE(std::optional<vantorel::SortKey>)
Q_DECLARE_METATYPE(vantorel::CompositeFilter)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Carries the ready driver through ConnectionParameters, so that the factory returns this very
// instance and the test can go on scripting and inspecting the driver the session uses.
struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

// A loader on a connected session over a scripted driver, and the console it writes to.
struct Loading
{
    // Kept as the concrete fake, because the tests need its queue and its list of calls.
    std::shared_ptr<test::FakeDriver> driver;
    DatabaseSessionPtr session;
    // Filled through the callback of each loader made below, so entries of several loaders on one
    // Loading add up here in order.
    QList<ConsoleEntry> console;

    // The callback holds a raw this, so the Loading must neither move nor die while a loader or
    // its task is in use. A temporary loader is enough for the tests, because it lives until the
    // end of the full expression that waits for its task.
    TableDataLoader loader()
    {
        return TableDataLoader(session, [this](const ConsoleEntry &e) { console.append(e); });
    }
};

// Returned on the heap so that its address stays the same for the callbacks made by loader().
std::unique_ptr<Loading> loading(DatabaseEngine engine)
{
    auto l = std::make_unique<Loading>();
    l->driver = std::make_shared<test::FakeDriver>(engine);
    l->session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    const auto parameters = ConnectionParameters::make<FakeConfig>(
        engine, FakeConfig {l->driver},
        [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
    // Waits until the connect has finished, so tests start on a connected session. Connecting must
    // leave nothing in the driver's call list, as pageText expects exactly one call there.
    test::waitFor(l->session->connect(parameters, nullptr));
    return l;
}

ColumnInfo column(const QString &name, bool key = false)
{
    ColumnInfo c;
    c.name = name;
    c.typeName = QStringLiteral("text");
    c.isPrimaryKey = key;
    return c;
}

// Both lists have the same names and types, so a difference in the expected SQL comes from the key
// flag alone.
const QList<ColumnInfo> keyed
    = {column(QStringLiteral("id"), true), column(QStringLiteral("name"))};
const QList<ColumnInfo> keyless = {column(QStringLiteral("id")), column(QStringLiteral("name"))};

// The duration is scripted, which lets a test compare the page's time exactly instead of measuring
// it.
QueryResult rows(const QList<Row> &list, qint64 durationMS = 0)
{
    QueryResult result;
    result.rows = RowStore::fromRows(list);
    result.durationMS = durationMS;
    return result;
}

CompositeFilter nameIs(const QString &value)
{
    FilterClause c;
    c.column = QStringLiteral("name");
    c.op = FilterOperator::equal;
    c.value = value;
    return CompositeFilter {{c}};
}

const auto table = std::optional<RelationKind>(RelationKind::table);

// The co_return is never reached, but it makes the function a coroutine. The exception is
// therefore kept in the task and comes out where the task is awaited; without it the call itself
// would throw.
QCoro::Task<qint64> stoppedByItsOwner()
{
    throw CancelledError();
    co_return 0;
}

} // namespace

// Each slot makes its own session and console, so no state passes from one test to the next.
class TestTableDataLoader : public QObject
{
    Q_OBJECT

private slots:
    // All rows ask for limit 200 at offset 400, hence the label [400..600), whose end is offset
    // plus limit. The WHERE and ORDER BY lines keep their place when empty: "\n\n" before ORDER BY
    // means no filter, and "\n\n\n" before LIMIT means neither filter nor order.
    void pageText_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QList<ColumnInfo>>("columns");
        QTest::addColumn<std::optional<RelationKind>>("kind");
        QTest::addColumn<std::optional<SortKey>>("sort");
        QTest::addColumn<CompositeFilter>("filter");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("label");

        const auto none = std::optional<SortKey>();
        // The order column is qualified because Postgres resolves a bare name in ORDER BY to the
        // output column first. The cast output is also called id, so a bare "id" would sort as
        // text and put 10 before 9.
        QTest::newRow("postgres with key")
            << DatabaseEngine::postgres << keyed << table << none << CompositeFilter()
            << "SELECT (\"id\")::text, (\"name\")::text\nFROM \"public\".\"users\"\n\n"
               "ORDER BY \"users\".\"id\"\nLIMIT 200 OFFSET 400"
            << "Page public.users [400..600)";
        // Without a key the row's physical place stands in for it. A ctid is unique only within
        // one table, so tableoid comes along to tell partitions apart.
        QTest::newRow("postgres without key")
            << DatabaseEngine::postgres << keyless
            << std::optional<RelationKind>(RelationKind::partitionedTable) << none
            << CompositeFilter()
            << "SELECT (\"id\")::text, (\"name\")::text, ctid::text, tableoid::text\n"
               "FROM \"public\".\"users\"\n\nORDER BY \"users\".ctid\nLIMIT 200 OFFSET 400"
            << "Page public.users [400..600)";
        // A view has no ctid to select or to sort by, so the page has neither row id nor order.
        QTest::newRow("postgres view")
            << DatabaseEngine::postgres << keyless
            << std::optional<RelationKind>(RelationKind::view) << none << CompositeFilter()
            << "SELECT (\"id\")::text, (\"name\")::text\nFROM \"public\".\"users\"\n\n\n"
               "LIMIT 200 OFFSET 400"
            << "Page public.users [400..600)";
        // With no kind given the loader must not ask for ctid, since the relation could be a view;
        // the text equals the one for a view.
        QTest::newRow("postgres unknown kind")
            << DatabaseEngine::postgres << keyless << std::optional<RelationKind>() << none
            << CompositeFilter()
            << "SELECT (\"id\")::text, (\"name\")::text\nFROM \"public\".\"users\"\n\n\n"
               "LIMIT 200 OFFSET 400"
            << "Page public.users [400..600)";
        // The chosen sort replaces the key order entirely: id does not follow as a second column.
        // The value x appears only as $1, and the label gains its suffix.
        QTest::newRow("postgres filtered and sorted")
            << DatabaseEngine::postgres << keyed << table
            << std::optional<SortKey>(SortKey {"name", SortDirection::desc, true}) << nameIs("x")
            << "SELECT (\"id\")::text, (\"name\")::text\nFROM \"public\".\"users\"\n"
               "WHERE (\"name\")::text = $1\nORDER BY \"users\".\"name\" DESC NULLS FIRST\n"
               "LIMIT 200 OFFSET 400"
            << "Page public.users [400..600) [filtered]";
        // SQLite needs a single id cell, the rowid. The schema appears in the label but not in the
        // FROM line.
        QTest::newRow("sqlite without key")
            << DatabaseEngine::sqlite << keyless << table << none << CompositeFilter()
            << "SELECT CAST(\"id\" AS TEXT), CAST(\"name\" AS TEXT), CAST(rowid AS TEXT)\n"
               "FROM \"users\"\n\nORDER BY rowid\nLIMIT 200 OFFSET 400"
            << "Page public.users [400..600)";
        QTest::newRow("mysql without key")
            << DatabaseEngine::mysql << keyless << table << none << CompositeFilter()
            << "SELECT CAST(`id` AS CHAR), CAST(`name` AS CHAR)\nFROM `public`.`users`\n\n\n"
               "LIMIT 200 OFFSET 400"
            << "Page public.users [400..600)";
        // SQL Server accepts OFFSET and FETCH only after an ORDER BY, so a constant subquery fills
        // the place when there is no key.
        QTest::newRow("sql server without key")
            << DatabaseEngine::sqlserver << keyless << table << none << CompositeFilter()
            << "SELECT CONVERT(NVARCHAR(MAX), [id]), CONVERT(NVARCHAR(MAX), [name])\n"
               "FROM [public].[users]\n\nORDER BY (SELECT NULL)\n"
               "OFFSET 400 ROWS FETCH NEXT 200 ROWS ONLY"
            << "Page public.users [400..600)";
        QTest::newRow("sql server with key")
            << DatabaseEngine::sqlserver << keyed << table << none << CompositeFilter()
            << "SELECT CONVERT(NVARCHAR(MAX), [id]), CONVERT(NVARCHAR(MAX), [name])\n"
               "FROM [public].[users]\n\nORDER BY [id]\nOFFSET 400 ROWS FETCH NEXT 200 ROWS ONLY"
            << "Page public.users [400..600)";
    }

    // The text reaches the driver as built, with the filter's values as binds.
    void pageText()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QList<ColumnInfo>, columns);
        QFETCH(std::optional<RelationKind>, kind);
        QFETCH(std::optional<SortKey>, sort);
        QFETCH(CompositeFilter, filter);
        QFETCH(QString, sql);
        QFETCH(QString, label);
        // No result is queued, as only the outgoing call and the console entry matter here.
        auto l = loading(engine);
        test::wait(l->loader().loadPage(QStringLiteral("public"), QStringLiteral("users"), columns,
                                        kind, sort, filter, 200, 400));
        QCOMPARE(l->driver->calls().size(), 1);
        QCOMPARE(l->driver->calls().first().sql, sql);
        // The one filtered row uses the value x, so isFiltered() is enough to choose the expected
        // binds.
        QCOMPARE(l->driver->calls().first().binds,
                 filter.isFiltered() ? BindValues {QStringLiteral("x")} : BindValues());
        QCOMPARE(l->console.size(), 1);
        QCOMPARE(l->console.first().message, label);
    }

    // The last member of SortKey asks for nulls first when true and nulls last when false.
    // orderByClause is not given the relation's name, so the Postgres lines here are unqualified,
    // unlike those in a page's text.
    void orderByLines_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<std::optional<SortKey>>("sort");
        QTest::addColumn<QString>("orderBy");
        const auto desc = std::optional<SortKey>(SortKey {"name", SortDirection::desc, true});
        // The quote inside the name has to come out doubled, or it would end the quoted identifier
        // early.
        const auto asc = std::optional<SortKey>(SortKey {"na\"me", SortDirection::asc, false});
        QTest::newRow("postgres desc")
            << DatabaseEngine::postgres << desc << "ORDER BY \"name\" DESC NULLS FIRST";
        QTest::newRow("postgres asc")
            << DatabaseEngine::postgres << asc << "ORDER BY \"na\"\"me\" ASC NULLS LAST";
        QTest::newRow("sqlite asc")
            << DatabaseEngine::sqlite << asc << "ORDER BY \"na\"\"me\" ASC NULLS LAST";
        // MySQL and SQL Server have no NULLS FIRST or NULLS LAST syntax, so the flag leaves no
        // trace in their text.
        QTest::newRow("mysql desc") << DatabaseEngine::mysql << desc << "ORDER BY `name` DESC";
        QTest::newRow("sql server desc")
            << DatabaseEngine::sqlserver << desc << "ORDER BY [name] DESC";
        // With no sort chosen, the key columns a and c are used in list order and the plain column
        // b between them is left out.
        QTest::newRow("composite key")
            << DatabaseEngine::mysql << std::optional<SortKey>() << "ORDER BY `a`, `c`";
    }

    void orderByLines()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(std::optional<SortKey>, sort);
        QFETCH(QString, orderBy);
        auto l = loading(engine);
        const QList<ColumnInfo> columns
            = {column(QStringLiteral("a"), true), column(QStringLiteral("b")),
               column(QStringLiteral("c"), true)};
        QCOMPARE(l->loader().orderByClause(columns, table, sort), orderBy);
    }

    // Each keyless row gives up its trailing id cells; a short row keeps what it has.
    void keylessPageSplitsTheRowIdentity()
    {
        auto l = loading(DatabaseEngine::postgres);
        // Two data cells are followed by ctid and tableoid. The second row's null name must stay a
        // null cell, and the third row is too short to hold any id cells.
        l->driver->enqueueResult(rows(
            {{"1", "ann", "(0,1)", "16400"}, {"2", std::nullopt, "(0,2)", "16401"}, {"3"}}, 17));
        const TableDataPage page = test::wait(
            l->loader().loadPage("public", "users", keyless, table, std::nullopt, {}, 200, 0));
        QCOMPARE(page.rows, (QList<Row> {{"1", "ann"}, {"2", std::nullopt}, {"3"}}));
        // The short row contributes a null to both id lists, so index i in each of them still
        // belongs to rows[i].
        QCOMPARE(page.ctidValues, (QList<CellText> {"(0,1)", "(0,2)", std::nullopt}));
        QCOMPARE(page.tableOIDs, (QList<CellText> {"16400", "16401", std::nullopt}));
        QCOMPARE(page.durationMS, qint64(17));
        QCOMPARE(l->console.first().kind, ConsoleEntry::Kind::query);
        QCOMPARE(l->console.first().rowCount, std::optional<qint64>(3));
        // Only its presence is checked, whereas the page's 17 above comes from the scripted
        // result.
        QVERIFY(l->console.first().durationMS);

        auto s = loading(DatabaseEngine::sqlite);
        s->driver->enqueueResult(rows({{"1", "ann", "7"}}));
        const TableDataPage lite = test::wait(
            s->loader().loadPage("main", "users", keyless, table, std::nullopt, {}, 50, 0));
        QCOMPARE(lite.rows, (QList<Row> {{"1", "ann"}}));
        QCOMPARE(lite.ctidValues, (QList<CellText> {"7"}));
        // An engine with one id cell leaves this list empty instead of filling it with a null per
        // row.
        QVERIFY(lite.tableOIDs.isEmpty());
    }

    void keyedPageKeepsWholeRows()
    {
        auto l = loading(DatabaseEngine::postgres);
        // The third cell is more than the two columns account for. It must survive, because cells
        // are cut off only when row ids were asked for.
        l->driver->enqueueResult(rows({{"1", "ann", "extra"}}));
        const TableDataPage page = test::wait(
            l->loader().loadPage("public", "users", keyed, table, std::nullopt, {}, 200, 0));
        QCOMPARE(page.rows, (QList<Row> {{"1", "ann", "extra"}}));
        QVERIFY(page.ctidValues.isEmpty());
        QVERIFY(page.tableOIDs.isEmpty());
    }

    void failingPageIsLoggedAndRethrown()
    {
        auto l = loading(DatabaseEngine::postgres);
        l->driver->enqueueError(QStringLiteral("relation \"users\" does not exist"));
        const QString error = test::errorOf(
            l->loader().loadPage("public", "users", keyed, table, std::nullopt, {}, 200, 0));
        QCOMPARE(error, QStringLiteral("relation \"users\" does not exist"));
        QCOMPARE(l->console.size(), 1);
        const ConsoleEntry &entry = l->console.first();
        QCOMPARE(entry.kind, ConsoleEntry::Kind::error);
        // The message is the page label, the elapsed time in brackets and the driver's text. The
        // time differs from run to run, so a pattern allows any number of digits.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^Page public\\.users \\[0\\.\\.200\\) \\(\\d+ms\\): "
                                              "relation \"users\" does not exist$"))
                .match(entry.message)
                .hasMatch(),
            qPrintable(entry.message));
        // On an error the elapsed time is found only in the message, not in the entry's own field.
        QCOMPARE(entry.durationMS, std::nullopt);
        QCOMPARE(entry.rowCount, std::nullopt);
    }

    void noColumnsRunsNothing()
    {
        // The column check comes before anything is logged or sent, so both calls can share one
        // Loading and still leave the console and the call list empty.
        auto l = loading(DatabaseEngine::postgres);
        QCOMPARE(test::errorOf(
                     l->loader().loadPage("public", "users", {}, table, std::nullopt, {}, 200, 0)),
                 QStringLiteral("Table has no columns."));
        QCOMPARE(
            test::errorOf(l->loader().exportQuery("public", "users", {}, table, std::nullopt, {})),
            QStringLiteral("Table has no columns."));
        QVERIFY(l->console.isEmpty());
        QVERIFY(l->driver->calls().isEmpty());
    }

    void notConnectedIsLogged()
    {
        // The session is never connected. Unlike the missing columns above, this failure happens
        // inside the timed part and so leaves a console entry.
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        QList<ConsoleEntry> console;
        const TableDataLoader loader(session,
                                     [&console](const ConsoleEntry &e) { console.append(e); });
        QCOMPARE(test::errorOf(loader.exportQuery("public", "users", keyed, table, std::nullopt,
                                                  nameIs("x"))),
                 QStringLiteral("Not connected."));
        QCOMPARE(console.size(), 1);
        QVERIFY2(
            console.first().message.startsWith(QStringLiteral("Export public.users [filtered] ("))
                && console.first().message.endsWith(QStringLiteral("ms): Not connected.")),
            qPrintable(console.first().message));
    }

    // No paging, no row id, even for a keyless table; the rows come back as the driver kept them.
    void exportReadsEveryRow()
    {
        auto l = loading(DatabaseEngine::postgres);
        // The fake does not apply the filter, so bob comes back as well; the count below is that
        // of the queued rows.
        l->driver->enqueueResult(rows({{"1", "ann"}, {"2", "bob"}}, 9));
        const TableDataExport exported = test::wait(
            l->loader().exportQuery("public", "users", keyless, table, std::nullopt, nameIs("a")));
        // The rows are still ordered by ctid although it is not selected, so the export follows
        // the same order as the pages.
        QCOMPARE(l->driver->calls().first().sql,
                 QStringLiteral("SELECT (\"id\")::text, (\"name\")::text\n"
                                "FROM \"public\".\"users\"\nWHERE (\"name\")::text = $1\n"
                                "ORDER BY \"users\".ctid"));
        QCOMPARE(exported.rows.rowsInRange(0, exported.rows.count()),
                 (QList<Row> {{"1", "ann"}, {"2", "bob"}}));
        QCOMPARE(exported.durationMS, qint64(9));
        QCOMPARE(l->console.first().message, QStringLiteral("Export public.users [filtered]"));
        QCOMPARE(l->console.first().rowCount, std::optional<qint64>(2));
    }

    // Postgres keeps -1 in reltuples for a table that was never vacuumed or analysed, so -1 has to
    // give no estimate. A stored 0 is a real estimate and must not be treated the same way.
    void estimate_data()
    {
        QTest::addColumn<std::optional<QString>>("cell");
        QTest::addColumn<std::optional<qint64>>("estimate");
        QTest::newRow("analysed") << std::optional<QString>("1234") << std::optional<qint64>(1234);
        QTest::newRow("analysed empty") << std::optional<QString>("0") << std::optional<qint64>(0);
        QTest::newRow("never analysed") << std::optional<QString>("-1") << std::optional<qint64>();
        QTest::newRow("null") << std::optional<QString>() << std::optional<qint64>();
    }

    void estimate()
    {
        QFETCH(std::optional<QString>, cell);
        QFETCH(std::optional<qint64>, estimate);
        auto l = loading(DatabaseEngine::postgres);
        l->driver->enqueueResult(rows({{cell}}));
        QCOMPARE(test::wait(l->loader().estimateRowCount(16384)), estimate);
        // The oid is written into the text as a number, not passed as a bind.
        QCOMPARE(l->driver->calls().first().sql,
                 QStringLiteral("SELECT reltuples::int8 FROM pg_catalog.pg_class "
                                "WHERE oid = 16384::oid"));
        QCOMPARE(l->console.first().message, QStringLiteral("Estimate oid=16384"));
        // The query returns one row, but that row carries the estimate, so it is not reported as a
        // row count.
        QCOMPARE(l->console.first().rowCount, std::nullopt);
    }

    void noEstimateElsewhere()
    {
        // These engines get an empty answer before any query or console entry is made.
        for (DatabaseEngine engine :
             {DatabaseEngine::mysql, DatabaseEngine::sqlite, DatabaseEngine::sqlserver}) {
            auto l = loading(engine);
            QCOMPARE(test::wait(l->loader().estimateRowCount(7)), std::nullopt);
            QVERIFY(l->driver->calls().isEmpty());
            QVERIFY(l->console.isEmpty());
        }
    }

    // The whole cell must be an optional sign followed by digits and must fit a qint64; otherwise
    // the result is 0. A caller therefore cannot tell an unreadable cell from a real zero.
    void firstCellInteger_data()
    {
        QTest::addColumn<QList<Row>>("result");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plus") << QList<Row> {{"+5"}} << qint64(5);
        QTest::newRow("minus") << QList<Row> {{"-5"}} << qint64(-5);
        QTest::newRow("leading blank") << QList<Row> {{" 5"}} << qint64(0);
        QTest::newRow("largest") << QList<Row> {{"9223372036854775807"}}
                                 << std::numeric_limits<qint64>::max();
        // One more than the largest value gives 0; it neither wraps to a negative number nor stops
        // at the maximum.
        QTest::newRow("past the range") << QList<Row> {{"9223372036854775808"}} << qint64(0);
        QTest::newRow("decimal") << QList<Row> {{"5.0"}} << qint64(0);
        QTest::newRow("sign alone") << QList<Row> {{"-"}} << qint64(0);
        QTest::newRow("null") << QList<Row> {{std::nullopt}} << qint64(0);
        QTest::newRow("empty") << QList<Row> {{""}} << qint64(0);
        // One row without cells, in contrast to the next case, which has no row at all.
        QTest::newRow("no cell") << QList<Row> {{}} << qint64(0);
        QTest::newRow("no row") << QList<Row>() << qint64(0);
    }

    void firstCellInteger()
    {
        QFETCH(QList<Row>, result);
        QFETCH(qint64, value);
        QCOMPARE(TableDataLoader::firstCellInteger(rows(result)), value);
    }

    // The tab's count: its own text through runCount, timed with an integer body.
    void countIsTimedByTheCaller()
    {
        auto l = loading(DatabaseEngine::mysql);
        l->driver->enqueueResult(rows({{"42"}}));
        const TableDataLoader loader = l->loader();
        const TableDataWhere where = loader.whereClause(nameIs("O'Brien"), keyed);
        // The clause text starts with its own WHERE, so only the space before it is added here.
        const QString sql = QStringLiteral("SELECT count(*) FROM `public`.`users` ") + where.text;
        // Captured by value, so the body owns its loader, text and binds and does not depend on
        // the locals of this test.
        std::function<QCoro::Task<qint64>()> body = [loader, sql, where] {
            return loader.runCount(sql, where.binds);
        };
        QCOMPARE(test::wait(loader.timed<qint64>(QStringLiteral("Count public.users [filtered]"),
                                                 std::nullopt, std::move(body))),
                 qint64(42));
        QCOMPARE(l->driver->calls().first().sql,
                 QStringLiteral("SELECT count(*) FROM `public`.`users` WHERE CAST(`name` AS CHAR) "
                                "= ?"));
        // The apostrophe arrives unescaped, because the value travels beside the text and not in
        // it.
        QCOMPARE(l->driver->calls().first().binds, BindValues {QStringLiteral("O'Brien")});
        QCOMPARE(l->console.size(), 1);
        QCOMPARE(l->console.first().message, QStringLiteral("Count public.users [filtered]"));
        // A plain integer result reports no row count, even though the integer here happens to be
        // a count of rows.
        QCOMPARE(l->console.first().rowCount, std::nullopt);
    }

    // A task its owner stopped failed at nothing: no error line.
    void cancellationIsNotLogged()
    {
        auto l = loading(DatabaseEngine::postgres);
        std::function<QCoro::Task<qint64>()> body = [] {
            return stoppedByItsOwner();
        };
        // Set only in the handler below, so the test also proves that timed() passes the exception
        // on with its type intact.
        bool cancelled = false;
        try {
            test::waitFor(l->loader().timed<qint64>(QStringLiteral("Count public.users"),
                                                    std::nullopt, std::move(body)));
        } catch (const CancelledError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QVERIFY(l->console.isEmpty());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included after
// it.
VANTOREL_TEST_MAIN(TestTableDataLoader)
#include "tst_table_data_loader.moc"
