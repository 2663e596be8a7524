// The JSON text view over long single-line values, on the offscreen platform: how long the
// main thread is held at most, from apply() until the view has laid out, coloured and
// painted the value (at the top and scrolled to the end), against a 16 ms frame. A 1 ms
// heartbeat timer on the main thread measures the stalls. Figures only; nothing is checked.
#include "ui/kit/JSONTextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <functional>

using namespace vantorel;

namespace {

constexpr double kFrameMs = 16.0;

QString numberArray(int elements)
{
    QString raw = QStringLiteral("[");
    raw.reserve(elements * 8);
    for (int i = 0; i < elements; ++i) {
        if (i)
            raw += QLatin1Char(',');
        raw += QString::number(100000 + i);
    }
    return raw + QLatin1Char(']');
}

QString objectArray(int elements)
{
    QString raw = QStringLiteral("[");
    for (int i = 0; i < elements; ++i) {
        if (i)
            raw += QLatin1Char(',');
        raw += QStringLiteral(R"({"id":%1,"ok":true})").arg(i);
    }
    return raw + QLatin1Char(']');
}

// The longest gap between heartbeats while work runs on the main thread.
class StallMeter
{
public:
    StallMeter()
    {
        m_heartbeat.setTimerType(Qt::PreciseTimer);
        m_heartbeat.setInterval(1);
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { beat(); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_heartbeat.start();
    }
    double stop()
    {
        beat();
        m_heartbeat.stop();
        return m_longest;
    }

private:
    void beat()
    {
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_heartbeat;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

void runEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs step on the main thread from the event loop, as a user's action would.
double timedOnLoop(const std::function<void()> &step)
{
    QElapsedTimer clock;
    double took = 0;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        clock.start();
        step();
        took = double(clock.nsecsElapsed()) / 1e6;
        ran = true;
    });
    while (!ran)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return took;
}

void measure(QTextStream &out, const char *label, const QString &raw)
{
    JSONTextView view;
    view.resize(800, 600);
    view.show();
    runEventsFor(100);

    StallMeter meter;
    meter.start();
    QElapsedTimer total;
    total.start();
    const double applyMs = timedOnLoop([&] { view.apply(raw); });
    while (view.isColoring())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double topPaintMs = timedOnLoop([&] { view.viewport()->repaint(); });
    const double endPaintMs = timedOnLoop([&] {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        view.viewport()->repaint();
    });
    runEventsFor(50);
    const double longest = meter.stop();
    out << label << ": " << raw.size() << " characters, settled in " << total.elapsed()
        << " ms; apply " << qRound(applyMs) << " ms, paint at top " << qRound(topPaintMs)
        << " ms, paint at end " << qRound(endPaintMs) << " ms; longest main-thread stall "
        << qRound(longest) << " ms = " << QString::number(longest / kFrameMs, 'f', 1)
        << " frames of 16 ms\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    // Past the colour limit: shown as it is, one line.
    measure(out, "200,000 numbers, one line", numberArray(200000));
    // Under the limit: laid out, one line a value, and coloured.
    measure(out, "20,000 objects, one line", objectArray(20000));
    return 0;
}
