/*
 * Checks the models that sit next to the workspace: the SQL tab model, the runs of board tiles and
 * the page of table rows. The setter tests share one scheme, in which a data row supplies a
 * change, the signal to watch and the number of notifications, and the test applies the change to
 * a fresh object under a QSignalSpy. The page tests go from a row number to an identity and back,
 * once by primary key and once by row id.
 */
#include "fixtures/TestSupport.h"

#include "core/boards/BoardRunModel.h"
#include "core/results/SQLTabModel.h"
#include "core/tables/TableDataPageState.h"

#include <QSignalSpy>
#include <QThread>

using namespace vantorel;
using TabChange = std::function<void(SQLTabModel &)>;
using TileChange = std::function<void(BoardTileRun &)>;

// The changes are std::function values kept in data table cells, so these types need a metatype as
// well.
Q_DECLARE_METATYPE(TabChange)
Q_DECLARE_METATYPE(TileChange)

namespace {

ColumnInfo column(qint32 id, const QString &name, bool primaryKey)
{
    ColumnInfo c;
    c.id = id;
    c.name = name;
    c.isPrimaryKey = primaryKey;
    return c;
}

} // namespace

class WorkspaceNeighboursTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newSQLTabModel()
    {
        SQLTabModel model(QStringLiteral("select 1;"));
        // The text has nine characters, so the empty selection at 9 is a caret behind the last
        // one.
        QCOMPARE(model.selection(), (TextRange {9, 0}));
        QCOMPARE(model.resultState().kind, SQLResultPanelState::Kind::idle);
        QVERIFY(model.lastBatch().isEmpty() && model.errorRanges().isEmpty());
        QVERIFY(!model.runTask() && !model.currentBackendPID() && !model.spillURL());
        QVERIFY(!model.dirty());
    }

    // Says which setters stay silent when the value is already there. Batch, error ranges and text
    // notify only on a real change, while the result state notifies on every assignment.
    void sqlTabModelSetters_data()
    {
        QTest::addColumn<TabChange>("change");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("notifications");

        // The range covers the eight characters of "select 1". The lambda below captures the
        // statement by copy, because it runs after this function has returned.
        const SQLStatement statement {{0, 8}, QStringLiteral("select 1")};
        QTest::newRow("batch, empty to empty")
            << TabChange([](SQLTabModel &m) { m.setLastBatch({}); })
            << QByteArray(SIGNAL(lastBatchChanged())) << 0;
        QTest::newRow("batch, one statement twice") << TabChange([statement](SQLTabModel &m) {
            m.setLastBatch({statement});
            m.setLastBatch({statement});
        }) << QByteArray(SIGNAL(lastBatchChanged())) << 1;
        QTest::newRow("error ranges, one range twice") << TabChange([](SQLTabModel &m) {
            m.setErrorRanges({{0, 4}});
            m.setErrorRanges({{0, 4}});
        }) << QByteArray(SIGNAL(errorRangesChanged())) << 1;
        // Both ranges have length 4 and differ only in where they start, which is enough to count
        // as a change.
        QTest::newRow("error ranges, moved") << TabChange([](SQLTabModel &m) {
            m.setErrorRanges({{0, 4}});
            m.setErrorRanges({{1, 4}});
        }) << QByteArray(SIGNAL(errorRangesChanged()))
                                             << 2;
        // The text has to equal the one sqlTabModelSetters gives to the constructor, or this would
        // be a change and notify.
        QTest::newRow("text, same")
            << TabChange([](SQLTabModel &m) { m.setSQLText(QStringLiteral("select 1;")); })
            << QByteArray(SIGNAL(sqlTextChanged())) << 0;
        // Two equal states still give two signals, so listeners must cope with hearing the same
        // state again.
        QTest::newRow("result state, every assignment") << TabChange([](SQLTabModel &m) {
            m.setResultState(SQLResultPanelState::running());
            m.setResultState(SQLResultPanelState::running());
        }) << QByteArray(SIGNAL(resultStateChanged())) << 2;
    }

    void sqlTabModelSetters()
    {
        QFETCH(TabChange, change);
        QFETCH(QByteArray, signal);
        QFETCH(int, notifications);
        SQLTabModel model(QStringLiteral("select 1;"));
        // The spy is attached after construction, so only the change under test is counted.
        QSignalSpy spy(&model, signal.constData());
        change(model);
        QCOMPARE(spy.count(), notifications);
    }

    void backendIDFromAnotherThreadLandsOnTheModel()
    {
        SQLTabModel model(QString {});
        // QThread::create hands the thread to the caller, hence the unique_ptr. The thread
        // captures the model by reference, so it has to finish before the model goes away.
        std::unique_ptr<QThread> driver(QThread::create([&model] { model.noteBackendPID(4242); }));
        driver->start();
        // After this the other thread is done, but the id may still be on its way. QTRY_COMPARE
        // keeps the event loop running, so a value passed on as an event can arrive too.
        QVERIFY(driver->wait());
        QTRY_COMPARE(model.currentBackendPID(), std::optional<qint32>(4242));
    }

    void tileRunSetters_data()
    {
        QTest::addColumn<TileChange>("change");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("notifications");

        // One fixed time, captured by copy, so that setting it twice really sets equal values.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        QTest::newRow("last run, absent to absent")
            << TileChange([](BoardTileRun &r) { r.setLastRun(std::nullopt); })
            << QByteArray(SIGNAL(lastRunChanged())) << 0;
        QTest::newRow("last run, one time twice") << TileChange([at](BoardTileRun &r) {
            r.setLastRun(at);
            r.setLastRun(at);
        }) << QByteArray(SIGNAL(lastRunChanged())) << 1;
        // Going back to no time is a change of its own, so it notifies a second time.
        QTest::newRow("last run, set and cleared") << TileChange([at](BoardTileRun &r) {
            r.setLastRun(at);
            r.setLastRun(std::nullopt);
        }) << QByteArray(SIGNAL(lastRunChanged())) << 2;
        QTest::newRow("backend id, one id twice") << TileChange([](BoardTileRun &r) {
            r.setBackendPID(7);
            r.setBackendPID(7);
        }) << QByteArray(SIGNAL(backendPIDChanged()))
                                                  << 1;
        QTest::newRow("backend id, another id") << TileChange([](BoardTileRun &r) {
            r.setBackendPID(7);
            r.setBackendPID(8);
        }) << QByteArray(SIGNAL(backendPIDChanged()))
                                                << 2;
    }

    void tileRunSetters()
    {
        QFETCH(TileChange, change);
        QFETCH(QByteArray, signal);
        QFETCH(int, notifications);
        BoardTileRun run;
        QSignalSpy spy(&run, signal.constData());
        change(run);
        QCOMPARE(spy.count(), notifications);
    }

    // The model makes a tile's run when it is first asked for and answers the same object from
    // then on. Callers can therefore ask again by id instead of keeping the pointer, and see the
    // same phase and task.
    void boardRunsAreMadeOncePerTile()
    {
        BoardRunModel model;
        const QUuid tile = QUuid::createUuid();
        const auto run = model.run(tile);
        QCOMPARE(run->phase().kind, BoardTileRun::Phase::Kind::idle);
        QVERIFY(!run->lastRun() && !run->backendPID() && !run->task());
        QCOMPARE(model.run(tile), run);
        QVERIFY(model.run(QUuid::createUuid()) != run);
    }

    void pageRowsAreFoundByKey()
    {
        TableDataPageState page(QStringLiteral("public"), QStringLiteral("order_lines"));
        // The key consists of the first and the third column, with a column between them that does
        // not belong to it. Key values must be picked by the column's flag and not by taking the
        // leading columns.
        page.setColumns({column(1, QStringLiteral("order_id"), true),
                         column(2, QStringLiteral("note"), false),
                         column(3, QStringLiteral("line"), true)});
        // Both rows have order_id "1" and differ in line, so a lookup that compared only the first
        // key value would stop at row 0. The missing note does not matter, as it is no part of the
        // key.
        page.setRows({{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("1")},
                      {QStringLiteral("1"), std::nullopt, QStringLiteral("2")}});
        const std::optional<RowIdentity> second = page.rowIdentity(1);
        QVERIFY(second);
        QCOMPARE(second->kind(), RowIdentity::Kind::primaryKey);
        QCOMPARE(second->values().size(), 2);
        // Key values follow the order of the columns: position 0 is order_id and position 1 is
        // line, here "2".
        QCOMPARE(second->values().at(1).value, std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(page.rowIndex(*second), std::optional<qint64>(1));
        // With two rows the valid numbers are 0 and 1. One past the end and a negative number both
        // give no identity.
        QVERIFY(!page.rowIdentity(2));
        QVERIFY(!page.rowIdentity(-1));

        // Reloaded without that row, the identity finds nothing.
        page.setRows({{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("1")}});
        QCOMPARE(page.rowIndex(*second), std::optional<qint64>());
    }

    void pageRowsWithoutKeyUseTheirRowIDs()
    {
        TableDataPageState page(QStringLiteral("public"), QStringLiteral("log"));
        page.setColumns({column(1, QStringLiteral("message"), false)});
        // No column is marked as key, so the page falls back to the row ids set below. The first
        // two rows have the same text and could not be told apart by value.
        page.setRows({{QStringLiteral("x")}, {QStringLiteral("x")}, {QStringLiteral("y")}});
        // Both lists run parallel to the rows: entry 1 of each belongs to row 1. The row id is
        // unique only within one physical table, so the second list is needed to separate rows 0
        // and 1.
        page.setCtidValues({QStringLiteral("(0,1)"), QStringLiteral("(0,1)"), std::nullopt},
                           {QStringLiteral("16384"), QStringLiteral("16390"), std::nullopt});
        // Equal row ids in two child tables are two rows.
        QCOMPARE(page.rowIdentity(1),
                 RowIdentity::ctid(QStringLiteral("(0,1)"), QStringLiteral("16390")));
        // Matching on "(0,1)" alone would answer row 0; the second part leads to row 1.
        QCOMPARE(page.rowIndex(RowIdentity::ctid(QStringLiteral("(0,1)"), QStringLiteral("16390"))),
                 std::optional<qint64>(1));
        // A row without an id cannot be addressed.
        QCOMPARE(page.rowIdentity(2), std::optional<RowIdentity>());
    }
};

VANTOREL_TEST_MAIN(WorkspaceNeighboursTest)
#include "tst_workspace_neighbours.moc"
