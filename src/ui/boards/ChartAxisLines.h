#pragma once

#include <QGraphicsItem>
#include <QLineF>
#include <QList>
#include <QPen>

class QGraphicsItemGroup;

namespace vantorel {

// The grid and axis lines of a chart, painted in place of Qt Charts' own line items, which it
// still lays out and styles but which no longer paint. A line of more device rows than the
// raster engine fills alone has its rows split over the thread pool, which the painting
// thread then waits for: on a loaded machine each grid line of a first paint could cost
// milliseconds. Painted a band of rows at a time, the same lines fill the same pixels on the
// painting thread.
class ChartAxisLines : public QGraphicsItem
{
public:
    // Rows a band holds: two spans a row (an antialiased line's two columns) stay under what
    // the raster engine splits.
    static constexpr int kBandRows = 32;

    // Placed over the chart's axis lines and below its series.
    explicit ChartAxisLines(QGraphicsItem *chart, qreal z);

    // Takes over the chart's line groups and reads their lines as they are laid out now,
    // repainting when they moved or were restyled. Before each paint of the chart.
    void follow();

    struct Line
    {
        QLineF line;
        QPen pen;
        bool operator==(const Line &) const = default;
    };
    const QList<Line> &lines() const { return m_lines; }
    // The chart's groups of lines taken over.
    const QList<QGraphicsItemGroup *> &groups() const { return m_groups; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

private:
    QList<QGraphicsItemGroup *> m_groups;
    QList<Line> m_lines;
    QRectF m_bounds;
};

} // namespace vantorel
