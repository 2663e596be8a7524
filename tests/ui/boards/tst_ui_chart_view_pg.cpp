/*
 * Runs two queries against a live PostgreSQL server and checks what the chart widgets make of the
 * results. Each test gets its own connected session, sends SQL through it, and hands the result to
 * a chart view. A small grouped result checks the prepared points and slices straight after
 * construction. A large spilled one checks background preparation, then sorting in the table,
 * where signals and timeouts pace the steps.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseSession.h"
#include "ui/boards/ChartPlot.h"
#include "ui/boards/ChartTable.h"
#include "ui/boards/ChartView.h"
#include "ui/results/DataTableView.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// 6,000 rows, more than a driver keeps in memory: score is a permutation of 0 … 5999 (int4).
const QString kSpilledSQL
    = QStringLiteral("select g as id, (g * 7919) % 6000 as score, 'r' || (g % 9) as region "
                     "from generate_series(1, 6000) g");
// Nine regions, r0 to r8, whose sums add up to 1 + 2 + … + 6000 = 18,003,000 however the rows are
// grouped.
const QString kGroupedSQL = QStringLiteral(
    "select 'r' || (g % 9) as region, sum(g)::int8 as total_sales, count(*)::int4 as orders "
    "from generate_series(1, 6000) g group by 1 order by 1");

ChartSpec spec(ChartSpec::Kind kind, const QString &x, const QStringList &y)
{
    ChartSpec made;
    made.type = kind;
    made.x = x;
    made.y = y;
    return made;
}

// Reads column 1, which is score in the spilled query's select order. A null or non-numeric cell
// comes back as 0, so it would show up as a wrong or repeated score.
QList<qint64> scoresOf(const RowStore &rows)
{
    QList<qint64> scores;
    for (qint64 i = 0; i < rows.count(); ++i)
        scores.append(rows.cell(i, 1).value_or(QString()).toLongLong());
    return scores;
}

// Builds the expected scores: run(5999, -1, 50) gives 5999 down to 5950, and run(0, 1, 50) gives 0
// up to 49. Exact lists work because 7919 and 6000 share no factor, so no score repeats.
QList<qint64> run(qint64 from, qint64 step, int count)
{
    QList<qint64> values;
    for (int i = 0; i < count; ++i)
        values.append(from + step * i);
    return values;
}

} // namespace

class ChartViewPgTest : public QObject
{
    Q_OBJECT

    DatabaseSessionPtr m_session;
    // Qt Test runs all test functions on one object, so both tests open the same d.ini in here.
    QTemporaryDir m_dir;

    QueryResult query(const QString &sql) { return test::waitFor(m_session->run(sql)); }

private Q_SLOTS:
    void init()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Q_UNUSED(pg);
        m_session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        test::waitFor(
            m_session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
        QVERIFY(m_session->driver());
    }

    void cleanup()
    {
        // The session is still null if init ended before creating it.
        if (m_session)
            test::waitFor(m_session->disconnect());
        m_session.reset();
    }

    void groupedRowsAreCharted()
    {
        const QueryResult grouped = query(kGroupedSQL);
        UserDefaults defaults(m_dir.filePath(QStringLiteral("d.ini")));
        ChartView bar(spec(ChartSpec::Kind::bar, "region", {"total_sales", "orders"}), grouped,
                      true, std::nullopt, false, nullptr, defaults);
        QVERIFY(bar.plot()->prepared()->isDrawable());
        const ChartPoints &points = *bar.plot()->prepared()->points;
        QCOMPARE(points.categories.size(), 9);
        // Nine regions times two series. The loop below picks one series by its display name,
        // "Total Sales", not by the column name total_sales.
        QCOMPARE(points.points.size(), 18);
        double sum = 0;
        for (const ChartPoint &point : points.points) {
            if (point.series == QStringLiteral("Total Sales"))
                sum += point.value;
        }
        QCOMPARE(sum, 6000.0 * 6001 / 2);

        ChartView pie(spec(ChartSpec::Kind::pie, "region", {"total_sales"}), grouped, true,
                      std::nullopt, false, nullptr, defaults);
        const QList<ChartSlice> &slices = *pie.plot()->prepared()->slices;
        // Nine regions have to come out as eight slices, the last of them "Other".
        QCOMPARE(slices.size(), 8);
        QCOMPARE(slices.last().label, QStringLiteral("Other"));
    }

    void spilledRowsSortInTheTable()
    {
        const QueryResult spilled = query(kSpilledSQL);
        // The rest of the test depends on this: rows held in memory would not exercise the worker
        // path.
        QVERIFY(spilled.rows.isSpilled());
        QCOMPARE(spilled.rows.count(), 6000);
        UserDefaults defaults(m_dir.filePath(QStringLiteral("d.ini")));
        ChartView view(spec(ChartSpec::Kind::line, "id", {"score"}), spilled, true, std::nullopt,
                       false, nullptr, defaults);
        // Spilled rows are prepared on a worker; the plot waits blank.
        QVERIFY(view.isPreparing());
        view.resize(700, 400);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(!view.isPreparing(), 60000);
        QCOMPARE(view.plot()->prepared()->points->points.size(), 6000);

        view.setShowTable(true);
        ChartTable *table = view.table();
        // The table holds 50 of the 6,000 rows, so the checks below can only pass if the sort
        // covers the whole result, not just the rows on show.
        QCOMPARE(table->dataTable()->inputs().rows.count(), 50);

        QElapsedTimer clock;
        qint64 spinnerAfter = -1;
        // Keeps only the first moment sorting is reported. The value stays -1 if the sort ends
        // before the spinner appears, and the check below accepts that.
        connect(table, &ChartTable::isSortingChanged, this, [&] {
            if (table->isSorting() && spinnerAfter < 0)
                spinnerAfter = clock.elapsed();
        });
        QSignalSpy ended(table, &ChartTable::sortingEnded);
        clock.start();
        table->setSort(SortKey {QStringLiteral("Score"), SortDirection::desc, false});
        // The sort has been requested, but the busy state must not show at once.
        QVERIFY(!table->isSorting());
        QVERIFY(ended.wait(60000));
        // A floor only (the two clocks round apart by a millisecond or so).
        QVERIFY2(spinnerAfter < 0 || spinnerAfter >= 198, "the spinner showed before 0.2 s");
        QVERIFY(!table->isSorting());
        QCOMPARE(scoresOf(table->dataTable()->inputs().rows), run(5999, -1, 50));

        // Two quick changes: only the second may write the order.
        table->setSort(SortKey {QStringLiteral("Score"), SortDirection::desc, true});
        table->setSort(SortKey {QStringLiteral("Score"), SortDirection::asc, false});
        QTRY_COMPARE_WITH_TIMEOUT(scoresOf(table->dataTable()->inputs().rows), run(0, 1, 50),
                                  60000);
        // One end signal comes from the first sort and two from the quick pair. Waiting for all
        // three gives the superseded sort its chance to overwrite the rows, so the repeated
        // comparison below proves that it did not.
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() >= 3, 60000);
        QCOMPARE(scoresOf(table->dataTable()->inputs().rows), run(0, 1, 50));
        QVERIFY(!table->isSorting());
    }
};

VANTOREL_WIDGET_TEST_MAIN(ChartViewPgTest)
#include "tst_ui_chart_view_pg.moc"
