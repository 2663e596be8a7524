/*
 * Checks the order in which rows come out when a table is sorted by one column. An order is a list
 * of original row numbers, so the cells stay where they are and ties can be told apart.
 * sortRowIndices rearranges such a list against plain cells, while sortedRowOrder answers one for
 * a RowStore held in memory, spilled, or seen through an overlay. The answers are held against
 * lists written by hand, against orderByComparison, or against each other. The random columns use
 * fixed seeds, so a failure repeats on the next run.
 */
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/boards/RowSorting.h"
#include "core/database/CompareCellText.h"
#include "core/database/RowCollector.h"

#include <QCoreApplication>
#include <QRandomGenerator>

using namespace vantorel;

Q_DECLARE_METATYPE(QList<vantorel::CellText>)

namespace {

// Counts from 0 up to count - 1; a count of 0 gives an empty list. The sort rearranges the list it
// is given, so each row must be in it once beforehand, and starting in row order is what makes
// ties come out by row number.
QList<qint64> identity(qsizetype count)
{
    QList<qint64> order;
    for (qint64 i = 0; i < count; ++i)
        order.append(i);
    return order;
}

CellText text(const char *value)
{
    // An empty literal gives a present cell with no characters, which is a different thing from
    // NULL.
    return QString::fromUtf8(value);
}

// The order defined cell against cell: a stable sort with compareCellText, NULLs to one end.
QList<qint64> orderByComparison(const QList<CellText> &cells, bool nullsFirst, bool numeric,
                                bool ascending)
{
    QList<qint64> order = identity(cells.size());
    // Equal cells answer false both ways round, so the stable sort leaves them in row order.
    // Descending tests by > 0 instead of reversing an ascending result, which would also reverse
    // the ties.
    std::stable_sort(order.begin(), order.end(), [&](qint64 a, qint64 b) {
        const CellText &left = cells.at(a);
        const CellText &right = cells.at(b);
        // NULLs are settled before the direction is looked at, so turning ascending into
        // descending does not move them to the other end.
        if (!left || !right) {
            if (!left && !right)
                return false;
            // Just one side is NULL here. A present left cell goes first only when NULLs go last;
            // a NULL left cell goes first only when NULLs go first.
            return left ? !nullsFirst : nullsFirst;
        }
        const int by = compareCellText(*left, *right, numeric);
        return ascending ? by < 0 : by > 0;
    });
    return order;
}

// Numbers of every form strtod takes, NaNs, infinities, texts that only look numeric, case and
// digit-run variants, non-ASCII texts, empty texts and NULLs, many times over in a fixed shuffle.
QList<CellText> mixedColumn(qsizetype count)
{
    const char *values[] = {"10",      "-2",      "3.5",     "1e3",     "nan",     "NaN",
                            "inf",     "-inf",    "-0",      "0",       " 5",      "0x10",
                            "5 ",      "abc",     "ABC",     "Abc",     "name 10", "name 9",
                            "Name 9",  "name 010", "",       "ä",       "a",       "z",
                            "2x",      "1e999",   "ñame 2",  "émile",   "Zoë",     "x\ty"};
    QRandomGenerator random(11);
    QList<CellText> cells;
    for (qsizetype i = 0; i < count; ++i) {
        // There are 30 texts, so the pick runs from 0 to 32, and 30, 31 and 32 become NULL. In a
        // column of 6000 cells each text turns up about 180 times, which gives plenty of ties.
        const quint32 pick = random.bounded(quint32(std::size(values)) + 3);
        cells.append(pick < std::size(values) ? text(values[pick]) : CellText());
    }
    return cells;
}

} // namespace

class RowSortingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sortRowIndices_data()
    {
        QTest::addColumn<QList<CellText>>("cells");
        QTest::addColumn<bool>("nullsFirst");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QList<qint64>>("order");
        // The two "b" cells, rows 0 and 3, show whether ties keep their order: 0 must come before
        // 3 in both directions.
        const QList<CellText> mixed {text("b"), std::nullopt, text("a"), text("b")};
        QTest::newRow("empty") << QList<CellText> {} << false << false << true << QList<qint64> {};
        QTest::newRow("one") << QList<CellText> {text("x")} << true << false << false
                             << QList<qint64> {0};
        QTest::newRow("descending, nulls last")
            << mixed << false << false << false << QList<qint64> {0, 3, 2, 1};
        QTest::newRow("ascending, nulls first")
            << mixed << true << false << true << QList<qint64> {1, 2, 0, 3};
        QTest::newRow("descending, nulls first")
            << mixed << true << false << false << QList<qint64> {1, 0, 3, 2};
        QTest::newRow("ascending, nulls last")
            << mixed << false << false << true << QList<qint64> {2, 0, 3, 1};
        QTest::newRow("all absent") << QList<CellText> {std::nullopt, std::nullopt, std::nullopt}
                                    << true << true << false << QList<qint64> {0, 1, 2};
        // Read as numbers, 1e3 is 1000 and follows 20. The next row compares the same two cells as
        // text, where "1" sorts before "2" and the order turns round.
        QTest::newRow("numeric 20 before 1e3") << QList<CellText> {text("1e3"), text("20")} << false
                                               << true << true << QList<qint64> {1, 0};
        QTest::newRow("text 1e3 before 20") << QList<CellText> {text("20"), text("1e3")} << false
                                            << false << true << QList<qint64> {1, 0};
        QTest::newRow("numeric values") << QList<CellText> {text("10"), text("-2"), text("3.5")}
                                        << false << true << true << QList<qint64> {1, 2, 0};
    }

    void sortRowIndices()
    {
        QFETCH(QList<CellText>, cells);
        QFETCH(bool, nullsFirst);
        QFETCH(bool, numeric);
        QFETCH(bool, ascending);
        QFETCH(QList<qint64>, order);
        QList<qint64> indices = identity(cells.size());
        vantorel::sortRowIndices(indices, cells, nullsFirst, numeric, ascending);
        QCOMPARE(indices, order);
    }

    void everyDirectionMatchesTheCellByCellOrder_data()
    {
        QTest::addColumn<bool>("nullsFirst");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<bool>("ascending");
        for (const bool nullsFirst : {false, true})
            for (const bool numeric : {false, true})
                for (const bool ascending : {false, true})
                    QTest::addRow("%s, %s, nulls %s", numeric ? "numeric" : "text",
                                  ascending ? "ascending" : "descending",
                                  nullsFirst ? "first" : "last")
                        << nullsFirst << numeric << ascending;
    }

    void everyDirectionMatchesTheCellByCellOrder()
    {
        // The same column held as a list, in memory, spilled, and behind a view, the third
        // column of rows that are sometimes too short to have one.
        QFETCH(bool, nullsFirst);
        QFETCH(bool, numeric);
        QFETCH(bool, ascending);
        const QList<CellText> cells = mixedColumn(6000);
        const QList<qint64> expected = orderByComparison(cells, nullsFirst, numeric, ascending);

        QList<qint64> indices = identity(cells.size());
        vantorel::sortRowIndices(indices, cells, nullsFirst, numeric, ascending);
        QCOMPARE(indices, expected);

        QList<Row> rows;
        RowCollectorLimits limits;
        // 6000 rows against a threshold of 100 make the collector spill. The check after finish()
        // matters, since without it a store left in memory would pass and the spilled route would
        // go untested.
        limits.spillRowThreshold = 100;
        RowCollector collector(limits);
        for (qsizetype i = 0; i < cells.size(); ++i) {
            Row row {QString::number(i), text("x")};
            // A NULL in an odd row is stored as a third cell, while in an even row the third cell
            // is left out. Both have to sort as NULL, so the expected order is the same for either
            // form.
            if (cells.at(i) || i % 2)
                row.append(cells.at(i)); // an absent cell, or no cell at all
            rows.append(row);
            collector.append(row);
        }
        const RowStore spilled = collector.finish();
        QVERIFY(spilled.isSpilled());
        const RowStore memory = RowStore::fromRows(rows);
        // The overlay replaces row 5 with an equal row. Reads go through the view, yet the content
        // is unchanged and the expected order still holds.
        const RowStore overlay = RowStore::overlay(memory, {{5, rows.at(5)}});
        // The flags stand in another order here than for sortRowIndices: ascending, nullsFirst,
        // numeric instead of nullsFirst, numeric, ascending. All are bools, so the compiler does
        // not notice a swap.
        for (const RowStore &store : {memory, spilled, overlay})
            QCOMPARE(test::waitFor(sortedRowOrder(store, 2, ascending, nullsFirst, numeric)),
                     expected);
    }

    void aMixedNumericColumnStaysAConsistentOrder()
    {
        // Numbers, texts, NaN and infinities together: a consistent relation sorts them
        // deterministically and the same way from any starting order.
        QList<CellText> cells;
        const char *values[]
            = {"nan", "3", "abc", "-inf", "10", "NaN", "2x", "inf", "1e2", "", "0"};
        for (int round = 0; round < 40; ++round)
            for (const char *value : values)
                cells.append(text(value));
        // The first pass finds an order, the cells are laid out in it, and the second pass sorts
        // them again. If the comparison contradicted itself, say a before b, b before c and c
        // before a, the second pass could move rows again.
        QList<qint64> first = identity(cells.size());
        vantorel::sortRowIndices(first, cells, false, true, true);
        QList<CellText> sorted;
        for (qint64 i : first)
            sorted.append(cells.at(i));
        QList<qint64> again = identity(sorted.size());
        vantorel::sortRowIndices(again, sorted, false, true, true);
        QCOMPARE(again, identity(sorted.size())); // already in order: a stable sort keeps it
    }

    void aSpilledStoreSortsLikeTheSameRowsInMemory()
    {
        QRandomGenerator random(7);
        QList<Row> rows;
        RowCollectorLimits limits;
        limits.spillRowThreshold = 1000;
        RowCollector collector(limits);
        for (int i = 0; i < 200000; ++i) {
            // About one cell in twenty is NULL, and the rest share 5000 values, so each value
            // occurs in roughly 38 rows. Comparing the two orders therefore also compares how the
            // stores break ties.
            const bool null = random.bounded(20) == 0;
            const Row row {QString::number(i),
                           null ? CellText() : CellText(QString::number(random.bounded(5000)))};
            rows.append(row);
            collector.append(row);
        }
        const RowStore spilled = collector.finish();
        QVERIFY(spilled.isSpilled());
        const RowStore memory = RowStore::fromRows(rows);
        const QList<qint64> fromDisk = test::waitFor(sortedRowOrder(spilled, 1, false, true, true));
        const QList<qint64> inMemory = test::waitFor(sortedRowOrder(memory, 1, false, true, true));
        QCOMPARE(fromDisk.size(), 200000);
        QCOMPARE(fromDisk, inMemory);
        // Both stores could agree on the wrong end, so the first row is checked to hold a NULL.
        QVERIFY(!memory.cell(fromDisk.first(), 1)); // NULLs first
    }

    void aCancelledSortAnswersNothing()
    {
        // The token is cancelled before the sort is asked for. The wait must still end, and with
        // an empty list, not a partial order. The store has two rows, so an empty answer cannot be
        // a finished sort.
        CancellationToken token;
        token.cancel();
        const QList<qint64> order = test::waitFor(sortedRowOrder(
            RowStore::fromRows({{text("a")}, {text("b")}}), 0, true, false, false, token));
        QVERIFY(order.isEmpty());
    }
};

VANTOREL_TEST_MAIN(RowSortingTest)
#include "tst_row_sorting.moc"
