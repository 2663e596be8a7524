// Drawing large charts on the offscreen platform: a 100,000-point line chart and a
// 10,000-category bar chart, each timed for its preparation (points from the result, which a
// chart view runs on a worker for so many rows), what a chart view's construction holds the
// main thread meanwhile, its first paint (series built, laid out and painted) and one hover
// step (the read-out and the rule moved, then painted). Each figure is set beside a bare QChartView drawing one
// QLineSeries of the same points, measured in the same run, and beside a 16 ms frame.
// Figures only; nothing is checked.
#include "common/BenchSupport.h"
#include "core/boards/ChartData.h"
#include "core/database/MemoryRows.h"
#include "core/database/RowStore.h"
#include "core/platform/UserDefaults.h"
#include "ui/boards/ChartPlot.h"
#include "ui/boards/ChartView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

using namespace vantorel;
using namespace vantorel::bench;

namespace {

constexpr double kFrameMS = 16.0;
const QSize kSize(1280, 400);

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// count rows of (category, value): a wave, so the lines and bars vary.
QueryResult wave(int count)
{
    MemoryRows rows;
    for (int i = 0; i < count; ++i)
        rows.append(Row {QStringLiteral("c%1").arg(i), QString::number(1000 + (i * 7919) % 997)});
    QueryResult result;
    result.columns = {{QStringLiteral("k"), QStringLiteral("text")},
                      {QStringLiteral("v"), QStringLiteral("int4")}};
    result.rows = RowStore::fromMemory(std::move(rows));
    result.fullRowCount = count;
    return result;
}

ChartSpec specOf(ChartSpec::Kind kind)
{
    ChartSpec spec;
    spec.type = kind;
    spec.x = QStringLiteral("k");
    spec.y = {QStringLiteral("v")};
    return spec;
}

struct Figures
{
    double prepare = 0;
    double mainThreadPrepare = 0;
    double firstPaint = 0;
    double hover = 0;
};

Figures ours(ChartSpec::Kind kind, const QueryResult &result)
{
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    PreparedChart prepared = prepareChart(specOf(kind), result, true);
    figures.prepare = msSince(timer);

    {
        timer.restart();
        ChartView view(specOf(kind), result, true, std::nullopt, true, nullptr,
                       UserDefaults::standard());
        figures.mainThreadPrepare = msSince(timer);
        if (view.isPreparing()) {
            QEventLoop loop;
            QObject::connect(&view, &ChartView::preparedChanged, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

    timer.restart();
    ChartPlot plot(kind, true);
    plot.resize(kSize);
    plot.setPrepared(std::move(prepared));
    plot.show();
    QApplication::processEvents();
    plot.viewport()->repaint();
    figures.firstPaint = msSince(timer);

    const QRectF area = plot.plotRect().value_or(QRectF(0, 0, kSize.width(), kSize.height()));
    timer.restart();
    plot.hoverAt(area.center());
    plot.viewport()->repaint();
    figures.hover = msSince(timer);
    return figures;
}

// A bare chart view drawing the same points as one line series over default axes.
double peerFirstPaint(const QueryResult &result)
{
    QElapsedTimer timer;
    timer.start();
    QList<QPointF> points;
    const qint64 count = result.rows.count();
    points.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        points.append({double(i), result.rows.cell(i, 1)->toDouble()});
    auto *series = new QLineSeries;
    series->append(points);
    QChartView view;
    view.resize(kSize);
    view.chart()->addSeries(series);
    view.chart()->createDefaultAxes();
    view.show();
    QApplication::processEvents();
    view.viewport()->repaint();
    return msSince(timer);
}

void report(QTextStream &out, const QString &label, const Figures &figures, double peer)
{
    const auto line = [&](const QString &what, double ms) {
        out << QStringLiteral("%1, %2: %3 ms (%4 x the bare line view, %5 frames)\n")
                   .arg(label, what)
                   .arg(ms, 0, 'f', 2)
                   .arg(ms / peer, 0, 'f', 2)
                   .arg(ms / kFrameMS, 0, 'f', 2);
    };
    line(QStringLiteral("preparation"), figures.prepare);
    line(QStringLiteral("main thread while a chart view prepares"), figures.mainThreadPrepare);
    line(QStringLiteral("first paint"), figures.firstPaint);
    line(QStringLiteral("one hover step"), figures.hover);
    out << QStringLiteral("%1, bare QChartView with one QLineSeries: %2 ms (%3 frames)\n")
               .arg(label)
               .arg(peer, 0, 'f', 2)
               .arg(peer / kFrameMS, 0, 'f', 2);
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    usePrivateRoots(dir);
    QApplication app(argc, argv);
    QTextStream out(stdout);

    const QueryResult line = wave(100'000);
    const double linePeer = peerFirstPaint(line);
    report(out, QStringLiteral("line of 100,000 points"), ours(ChartSpec::Kind::line, line),
           linePeer);

    const QueryResult bars = wave(10'000);
    const double barPeer = peerFirstPaint(bars);
    report(out, QStringLiteral("bar of 10,000 categories"), ours(ChartSpec::Kind::bar, bars),
           barPeer);
    return 0;
}
