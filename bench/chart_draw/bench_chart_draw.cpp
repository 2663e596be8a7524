// Drawing charts on the offscreen platform: a 12-point line chart (what any chart's first
// paint costs), a 100,000-point line chart and a 10,000-category bar chart, each timed for its
// preparation (points from the result, and a line thinned to the plot's pixels, which a chart
// view runs on a worker for so many rows), what a chart view's construction holds the
// main thread meanwhile, its first paint (series built, laid out and painted) and one hover
// step (the read-out and the rule moved, then painted). Each figure is set beside a bare
// QChartView of the same values, measured in the same run (one QLineSeries for the line, one
// QBarSeries for the bars, whose hover step is a rule moved over it), and beside a 16 ms frame.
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
#include <QGraphicsLineItem>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <functional>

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
    // A line is thinned to the plot's pixel columns where it was prepared, as a chart view's
    // worker does: the first paint then holds what the main thread does in the app.
    if (kind == ChartSpec::Kind::line)
        thinLines(prepared, kSize.width());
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

struct Peer
{
    QString name;
    double firstPaint = 0;
    double hover = 0;
};

// A bare chart view over default axes, timed from its points to its first paint, and one step
// of a rule like the hover's moved over it and painted.
Peer peerOf(const QString &name, QAbstractSeries *series,
            const std::function<void(QAbstractSeries *)> &fill)
{
    QElapsedTimer timer;
    timer.start();
    fill(series);
    QChartView view;
    view.resize(kSize);
    view.chart()->addSeries(series);
    view.chart()->createDefaultAxes();
    view.show();
    QApplication::processEvents();
    view.viewport()->repaint();
    Peer peer {name, msSince(timer), 0};

    const QRectF area = view.chart()->plotArea();
    auto *rule = new QGraphicsLineItem(view.chart());
    rule->setLine(area.left(), area.top(), area.left(), area.bottom());
    view.viewport()->repaint();
    timer.restart();
    rule->setLine(area.center().x(), area.top(), area.center().x(), area.bottom());
    view.viewport()->repaint();
    peer.hover = msSince(timer);
    return peer;
}

// The value column as numbers.
QList<qreal> valuesOf(const QueryResult &result)
{
    QList<qreal> values;
    const qint64 count = result.rows.count();
    values.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        values.append(result.rows.cell(i, 1)->toDouble());
    return values;
}

// The same points as one line series.
Peer linePeer(const QueryResult &result)
{
    return peerOf(QStringLiteral("a bare QChartView with one QLineSeries"), new QLineSeries,
                  [&](QAbstractSeries *series) {
                      const QList<qreal> values = valuesOf(result);
                      QList<QPointF> points;
                      points.reserve(values.size());
                      for (qsizetype i = 0; i < values.size(); ++i)
                          points.append({double(i), values.at(i)});
                      static_cast<QLineSeries *>(series)->append(points);
                  });
}

// The same values as one bar set, a bar item each.
Peer barPeer(const QueryResult &result)
{
    return peerOf(QStringLiteral("a bare QChartView with one QBarSeries"), new QBarSeries,
                  [&](QAbstractSeries *series) {
                      auto *set = new QBarSet(QStringLiteral("v"));
                      set->append(valuesOf(result));
                      static_cast<QBarSeries *>(series)->append(set);
                  });
}

void report(QTextStream &out, const QString &label, const Figures &figures, const Peer &peer)
{
    const auto line = [&](const QString &what, double ms, double peerMS) {
        out << QStringLiteral("%1, %2: %3 ms (%4 x %5, %6 frames)\n")
                   .arg(label, what)
                   .arg(ms, 0, 'f', 2)
                   .arg(ms / peerMS, 0, 'f', 2)
                   .arg(peer.name)
                   .arg(ms / kFrameMS, 0, 'f', 2);
    };
    line(QStringLiteral("preparation"), figures.prepare, peer.firstPaint);
    line(QStringLiteral("main thread while a chart view prepares"), figures.mainThreadPrepare,
         peer.firstPaint);
    line(QStringLiteral("first paint"), figures.firstPaint, peer.firstPaint);
    line(QStringLiteral("one hover step"), figures.hover, peer.hover);
    out << QStringLiteral("%1, %2: first paint %3 ms (%4 frames), a rule moved %5 ms\n")
               .arg(label, peer.name)
               .arg(peer.firstPaint, 0, 'f', 2)
               .arg(peer.firstPaint / kFrameMS, 0, 'f', 2)
               .arg(peer.hover, 0, 'f', 2);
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
    const Peer lineFigures = linePeer(line);
    report(out, QStringLiteral("line of 100,000 points"), ours(ChartSpec::Kind::line, line),
           lineFigures);

    // Beside the bar items Qt Charts makes for the same values; the line peer as before.
    const QueryResult bars = wave(10'000);
    const Peer barFigures = barPeer(bars);
    const Figures barOurs = ours(ChartSpec::Kind::bar, bars);
    report(out, QStringLiteral("bar of 10,000 categories"), barOurs, barFigures);
    const Peer barLine = linePeer(bars);
    out << QStringLiteral("bar of 10,000 categories, first paint: %1 x %2 (%3 ms)\n")
               .arg(barOurs.firstPaint / barLine.firstPaint, 0, 'f', 2)
               .arg(barLine.name)
               .arg(barLine.firstPaint, 0, 'f', 2);

    // What any chart's first paint costs whatever its size: a dozen points.
    const QueryResult few = wave(12);
    const Peer fewPeer = linePeer(few);
    report(out, QStringLiteral("line of 12 points"), ours(ChartSpec::Kind::line, few), fewPeer);
    return 0;
}
