/*
 * Checks how a dragged width becomes a whole number of columns, held between 2 and 6 whatever the
 * input.
 */
#include "fixtures/TestSupport.h"

#include "core/boards/BoardTileResize.h"

#include <limits>

using namespace vantorel;

class BoardTileResizeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void proposedSpans_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("unitWidth");
        QTest::addColumn<qint64>("span");
        // Unit 100 and spacing 16: a span of n is 116·n − 16 wide.
        QTest::newRow("a tile's own width") << 332.0 << 100.0 << qint64(3);
        QTest::newRow("340 rounds down") << 340.0 << 100.0 << qint64(3);
        // (390 + 16) / 116 is exactly 3.5, which goes up to 4; 340 gives about 3.07 and stays at
        // 3.
        QTest::newRow("390 is a half: away from zero") << 390.0 << 100.0 << qint64(4);
        QTest::newRow("six columns") << 680.0 << 100.0 << qint64(6);
        QTest::newRow("past six") << 2000.0 << 100.0 << qint64(6);
        QTest::newRow("below two") << 10.0 << 100.0 << qint64(2);
        QTest::newRow("far left of the tile") << -900.0 << 100.0 << qint64(2);
        // A unit of −16 plus the spacing of 16 makes a step of zero, so there is nothing to divide
        // by and the smallest span is the answer.
        QTest::newRow("no columns to count in") << 300.0 << -16.0 << qint64(2);
        QTest::newRow("no width known")
            << std::numeric_limits<double>::quiet_NaN() << 100.0 << qint64(2);
    }

    void proposedSpans()
    {
        QFETCH(double, width);
        QFETCH(double, unitWidth);
        QFETCH(qint64, span);
        QCOMPARE(proposedSpan(width, unitWidth, 16), span);
    }

    void clampedSpans()
    {
        // One value below the range, one inside it and one above.
        QCOMPARE(clampedColumnSpan(-3), 2);
        QCOMPARE(clampedColumnSpan(4), 4);
        QCOMPARE(clampedColumnSpan(9), 6);
    }
};

VANTOREL_TEST_MAIN(BoardTileResizeTest)
#include "tst_board_tile_resize.moc"
