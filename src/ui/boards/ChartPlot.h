#pragma once

#include "core/boards/ChartData.h"
#include "core/store/ChartSpec.h"

#include <QCoroTask>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QtCharts/QChartView>
#include <optional>
#include <variant>

class QGraphicsLineItem;
class QLineSeries;
class QLabel;
class QValueAxis;

namespace vantorel {

class ChartAxisLines;
class ChartBars;
class ChartLines;
class ChartReadOut;

// What a chart draws, prepared once from its spec and result (off the main thread for large
// results): the points of a line or bar chart with what the plot builds from them, or the
// slices of a pie.
struct PreparedChart
{
    ChartSpec::Kind kind = ChartSpec::Kind::bar;
    std::optional<ChartPoints> points;
    std::optional<QList<ChartSlice>> slices;

    // Line and bar: the series in order of first appearance; a line's points per series as
    // (slot, value), or a bar's sums per series and slot (repeated categories stack, missing
    // ones are 0); the range the value axis must hold.
    QStringList series;
    QList<QList<QPointF>> lines;
    QList<QList<qreal>> bars;
    double low = 0;
    double high = 0;
    // The positions of slot s's points, in point order, are
    // slotPoints[slotStarts[s] ..< slotStarts[s + 1]].
    QList<qsizetype> slotStarts;
    QList<qsizetype> slotPoints;
    // Each line as drawn over drawnColumns pixel columns (decimatedLine); 0 until thinned.
    QList<QList<QPointF>> drawnLines;
    int drawnColumns = 0;

    bool isDrawable() const { return kind == ChartSpec::Kind::pie ? bool(slices) : bool(points); }
};

// Thins the prepared lines to that many pixel columns: for the worker that prepared them, so
// that a line of a million points reaches the plot as a few thousand.
void thinLines(PreparedChart &prepared, int columns);

// The standalone card's fill, which also draws the gaps between pie sectors.
QColor chartCardFill(bool dark);

// The value axis of a line or bar chart: low and high widened to round steps, and how many
// ticks that makes. Qt Charts' own rounding counts steps in an int, which overflows for
// values from about 2^31 steps on (equal values near 10^9, epoch milliseconds seconds apart).
struct ValueAxisRange
{
    double low = 0;
    double high = 0;
    int ticks = 5;
};
ValueAxisRange niceValueAxisRange(double low, double high, int ticks = 5);

PreparedChart prepareChart(const ChartSpec &spec, const std::optional<QueryResult> &result,
                           bool humanizeHeaders);

// The plot of one prepared chart with its hover read-outs: a dashed rule and the category's
// values over a line or bar chart, a slice's value and share over a pie, whose centre names
// the total. Blank until it is given what to draw.
class ChartPlot : public QChartView
{
    Q_OBJECT
public:
    ChartPlot(ChartSpec::Kind kind, bool embedded, QWidget *parent = nullptr);
    ~ChartPlot() override;

    // Builds the series; called once, when the preparation is ready.
    void setPrepared(PreparedChart prepared);
    const std::optional<PreparedChart> &prepared() const { return m_prepared; }

    // The plot area in this widget's coordinates, once there is a chart.
    std::optional<QRectF> plotRect() const;
    const std::optional<QString> &hoverCategory() const { return m_hoverCategory; }
    const std::optional<QString> &hoverSliceLabel() const { return m_hoverSliceLabel; }
    QPointF hoverPoint() const { return m_hoverPoint; }
    ChartReadOut *readOut() const { return m_readOut; }
    QGraphicsLineItem *rule() const { return m_rule; }
    // What draws a line chart's lines; null for other kinds.
    ChartLines *lines() const { return m_lines; }
    // What paints a line or bar chart's grid and axis lines; null for a pie.
    ChartAxisLines *axisLines() const { return m_axisLines; }
    // The pie's "Total" over its centre; null for other kinds.
    QWidget *totalOverlay() const { return m_total; }

    // The device pixels across the plot, which its lines are thinned to.
    int pixelColumns() const;

    // Hover as the pointer reports it, in this widget's coordinates.
    void hoverAt(const QPointF &point);
    void hoverEnded();

    static constexpr int kLineBarHeight = 260;
    static constexpr int kPieHeight = 280;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLineOrBar();
    void buildPie();
    void styleChart();
    void colourSeries(bool dark);
    void placeRule();
    void placeTotal();
    void refreshReadOut();
    std::optional<qsizetype> slotAt(const QPointF &point) const;
    void fillLines();
    static QCoro::Task<> thinInBackground(QPointer<ChartPlot> self, quint64 generation,
                                          QList<QList<QPointF>> lines, qsizetype slotCount,
                                          int columns);
    void placeMarks();

    const ChartSpec::Kind m_kind;
    std::optional<PreparedChart> m_prepared;
    std::optional<QString> m_hoverCategory;
    std::optional<qsizetype> m_hoverSlot;
    bool m_hoverAgainPending = false;
    // Lines of more points than this are thinned again on a worker when the plot's width
    // changes.
    static constexpr qsizetype kThinInPlacePoints = 100'000;
    // A line chart's lines, the pixel columns they are being thinned to, and the latest
    // thinning, whose result alone is drawn.
    ChartLines *m_lines = nullptr;
    int m_lineColumns = 0;
    quint64 m_thinning = 0;
    // A bar chart's bars; the value axis lines and bars are measured on.
    ChartBars *m_bars = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    ChartAxisLines *m_axisLines = nullptr;
    std::optional<QString> m_hoverSliceLabel;
    QPointF m_hoverPoint;
    QGraphicsLineItem *m_rule = nullptr;
    ChartReadOut *m_readOut;
    QWidget *m_total = nullptr;
};

} // namespace vantorel
