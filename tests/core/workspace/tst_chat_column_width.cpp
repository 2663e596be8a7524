/*
 * Checks the limits on a column's width through three functions, each driven by a table of rows.
 * The rows agree with one rule: the upper bound is the available width less 746, held between 400
 * and 960, so 1300 gives 554 and 1706 gives exactly 960. A width that is clamped or dragged has to
 * end between 400 and that bound.
 */
#include "fixtures/TestSupport.h"

#include "core/workspace/ChatColumnWidth.h"

#include <QCoreApplication>

using namespace vantorel;

class ChatColumnWidthTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void upperBound_data()
    {
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("expected");
        QTest::newRow("room for 554") << 1300.0 << 554.0;
        QTest::newRow("raised to the minimum") << 1000.0 << 400.0;
        QTest::newRow("editor area alone") << 746.0 << 400.0;
        QTest::newRow("capped") << 3000.0 << 960.0;
        QTest::newRow("exactly the cap") << 1706.0 << 960.0;
    }

    void upperBound()
    {
        QFETCH(double, available);
        QFETCH(double, expected);
        QCOMPARE(ChatColumnWidth::upperBound(available), expected);
    }

    void clamped_data()
    {
        QTest::addColumn<double>("desired");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("expected");
        QTest::newRow("too narrow") << 100.0 << 2000.0 << 400.0;
        QTest::newRow("too wide") << 5000.0 << 4000.0 << 960.0;
        QTest::newRow("too wide for the window") << 5000.0 << 1300.0 << 554.0;
        // The bound is 1000 - 746 = 254, raised to 400, so the desired 700 comes down to the
        // minimum.
        QTest::newRow("window narrower than the editor needs") << 700.0 << 1000.0 << 400.0;
        QTest::newRow("kept") << 500.0 << 1300.0 << 500.0;
    }

    void clamped()
    {
        QFETCH(double, desired);
        QFETCH(double, available);
        QFETCH(double, expected);
        QCOMPARE(ChatColumnWidth::clamped(desired, available), expected);
    }

    void dragged_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("translation");
        QTest::addColumn<double>("expected");
        // The translation is subtracted from the start. With 1600 available the bound is 854, so
        // 500 + 120 = 620 is kept, 500 - 300 = 200 rises to 400 and 500 + 900 = 1400 stops at 854.
        QTest::newRow("left widens") << 500.0 << -120.0 << 620.0;
        QTest::newRow("right narrows to the minimum") << 500.0 << 300.0 << 400.0;
        QTest::newRow("far left stops at the bound") << 500.0 << -900.0 << 854.0;
    }

    void dragged()
    {
        QFETCH(double, start);
        QFETCH(double, translation);
        QFETCH(double, expected);
        QCOMPARE(ChatColumnWidth::dragged(start, translation, 1600), expected);
    }
};

VANTOREL_TEST_MAIN(ChatColumnWidthTest)
#include "tst_chat_column_width.moc"
