#include "fixtures/TestSupport.h"

#include "core/chat/TypingDotState.h"

#include <QCoreApplication>
#include <QtMath>

using namespace vantorel;

class TypingDotStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected values from the ease-in-ease-out cubic (0.42, 0)(0.58, 1), solved apart.
    void pulseThroughItsCycle_data()
    {
        QTest::addColumn<double>("periods");
        QTest::addColumn<int>("dot");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("scale");
        QTest::newRow("start, left") << 0.0 << 0 << 0.3 << 0.72;
        QTest::newRow("start, middle") << 0.0 << 1 << 0.3182 << 0.7309;
        QTest::newRow("start, right") << 0.0 << 2 << 0.3756 << 0.7654;
        QTest::newRow("quarter, left") << 0.25 << 0 << 0.3904 << 0.7742;
        QTest::newRow("quarter, middle") << 0.25 << 1 << 0.4939 << 0.8363;
        QTest::newRow("quarter, right") << 0.25 << 2 << 0.6249 << 0.9149;
        QTest::newRow("half, left") << 0.5 << 0 << 0.65 << 0.93;
        QTest::newRow("half, middle") << 0.5 << 1 << 0.7838 << 1.0103;
        QTest::newRow("half, right") << 0.5 << 2 << 0.8935 << 1.0761;
        QTest::newRow("top, left") << 1.0 << 0 << 1.0 << 1.14;
        // Past the top the dots further on are already on their way back.
        QTest::newRow("top, middle") << 1.0 << 1 << 0.9818 << 1.1291;
        QTest::newRow("top, right") << 1.0 << 2 << 0.9244 << 1.0946;
        QTest::newRow("way back, left") << 1.5 << 0 << 0.65 << 0.93;
        QTest::newRow("cycle again, left") << 2.0 << 0 << 0.3 << 0.72;
        QTest::newRow("third cycle, middle") << 4.25 << 1 << 0.4939 << 0.8363;
    }

    void pulseThroughItsCycle()
    {
        QFETCH(double, periods);
        QFETCH(int, dot);
        QFETCH(double, opacity);
        QFETCH(double, scale);
        QCOMPARE(kTypingPulseSeconds, 5 * M_PI / 12);
        const TypingDotState state = typingDotState(periods * kTypingPulseSeconds, dot);
        QVERIFY2(qAbs(state.opacity - opacity) < 5e-4, qPrintable(QString::number(state.opacity)));
        QVERIFY2(qAbs(state.scale - scale) < 5e-4, qPrintable(QString::number(state.scale)));
    }
};

VANTOREL_TEST_MAIN(TypingDotStateTest)
#include "tst_typing_dot_state.moc"
