#include "fixtures/ResultFiles.h"
#include "fixtures/TestSupport.h"

#include "core/platform/Background.h"
#include "core/results/RowSortRun.h"

#include <QSignalSpy>
#include <QThreadPool>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

QList<Row> numbered(int count)
{
    QList<Row> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append({QString::number(i), QStringLiteral("n") + QString::number(i % 97)});
    return rows;
}

SortKey key(const char *column, SortDirection direction = SortDirection::asc)
{
    return SortKey {QString::fromUtf8(column), direction, false};
}

QList<qint64> answerOf(const QSignalSpy &spy, qsizetype index)
{
    return spy.at(index).at(0).value<QList<qint64>>();
}

} // namespace

class RowSortRunTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // However fast the first run is, the second supersedes it before its answer lands: one
    // answer, two ends.
    void onlyTheNewestRunAnswers()
    {
        const RowStore rows = test::spilledStore(numbered(50000));
        RowSortRun run(1h, RowSortRun::Landing::laterTurn);
        QSignalSpy sorted(&run, &RowSortRun::sorted);
        QSignalSpy ended(&run, &RowSortRun::ended);
        run.start(rows, 0, key("id", SortDirection::desc), true);
        run.start(rows, 0, key("id"), true);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 120000);
        QCOMPARE(sorted.size(), 1);
        const QList<qint64> order = answerOf(sorted, 0);
        QCOMPARE(order.size(), 50000);
        QCOMPARE(order.first(), 0);
        QCOMPARE(order.last(), 49999);
        QVERIFY(!run.isRunning());
    }

    void aSupersededRunEndsUnheard()
    {
        RowSortRun run(1h, RowSortRun::Landing::laterTurn);
        QSignalSpy sorted(&run, &RowSortRun::sorted);
        QSignalSpy ended(&run, &RowSortRun::ended);
        run.start(test::spilledStore(numbered(20000)), 1, key("tag"), false);
        QVERIFY(run.isRunning());
        run.supersede();
        QVERIFY(!run.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 120000);
        QCOMPARE(sorted.size(), 0);
    }

    // Sorts of a few rows are over at once; landing on a later turn still answers after start.
    void aLaterTurnNeverAnswersInsideStart()
    {
        RowSortRun run(1h, RowSortRun::Landing::laterTurn);
        QSignalSpy sorted(&run, &RowSortRun::sorted);
        const RowStore rows = RowStore::fromRows({{QStringLiteral("b")}, {QStringLiteral("a")}});
        for (int attempt = 0; attempt < 20; ++attempt) {
            run.start(rows, 0, key("v"), false);
            QCOMPARE(sorted.size(), attempt);
            QTRY_COMPARE_WITH_TIMEOUT(sorted.size(), attempt + 1, 30000);
            QCOMPARE(answerOf(sorted, attempt), (QList<qint64> {1, 0}));
        }
    }

    // The spinner's delay counts only for rows on disk, and stops with the run. (Answers land
    // on a later turn, so a sort of a few rows is still running when start returns.)
    void theSpinnerWaitsOnlyForRowsOnDisk()
    {
        RowSortRun run(1h, RowSortRun::Landing::laterTurn);
        QSignalSpy ended(&run, &RowSortRun::ended);
        run.start(RowStore::fromRows(numbered(100)), 0, key("id"), true);
        QVERIFY(!run.isSpinnerPending());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);

        run.start(test::spilledStore(numbered(100)), 0, key("id"), true);
        QVERIFY(run.isSpinnerPending());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
        QVERIFY(!run.isSpinnerPending());

        run.start(test::spilledStore(numbered(100)), 0, key("id"), true);
        run.supersede();
        QVERIFY(!run.isSpinnerPending());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 30000);
    }

    void aRunGoneBeforeItsSortEndsHearsNothing()
    {
        auto run = std::make_unique<RowSortRun>(0ms, RowSortRun::Landing::laterTurn);
        run->start(test::spilledStore(numbered(20000)), 1, key("tag"), false);
        run.reset();
        backgroundPool().waitForDone();
        // The sort's end and its later turn come through the event loop: nothing may be left.
        QTest::qWait(50);
    }
};

VANTOREL_TEST_MAIN(RowSortRunTest)
#include "tst_row_sort_run.moc"
