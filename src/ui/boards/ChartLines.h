#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>

namespace vantorel {

// The lines of a line chart with their dots, drawn by one item instead of Qt Charts' line
// items, whose stroke of thousands of segments, one call each, costs several frames. A line
// with no more points than the plot has device-pixel columns is drawn as Qt Charts draws it:
// a segment between each two points, clipped to the plot, and a dot over each point. A denser
// line is drawn per pixel column: a rectangle over what its segments cover there, as thick as
// the pen, and the dots of the column's highest and lowest points, so a single spike among a
// million points shows; where two points lie more than a column apart the segment between them
// is stroked.
class ChartLines : public QGraphicsItem
{
public:
    // Qt Charts' line pen, whose dots are 1.5 pen widths in radius.
    static constexpr double kPenWidth = 2;
    static constexpr double kDotRadius = 1.5 * kPenWidth;

    explicit ChartLines(QGraphicsItem *parent);

    // Per series, its points as (slot, value) in x order.
    void setLines(QList<QList<QPointF>> lines);
    const QList<QList<QPointF>> &lines() const { return m_lines; }
    void setColours(QList<QColor> colours);
    // The plot area in the parent's coordinates and the axes' ranges over it.
    void setFrame(const QRectF &area, double left, double right, double low, double high);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

    // One series as drawn at a pixel ratio, in the item's coordinates (the plot area's
    // top-left corner is its origin).
    struct Layer
    {
        qsizetype series = 0;
        // Drawn per pixel column.
        bool columns = false;
        // Point for point: the points; per column: the ends of the segments stroked.
        QList<QPointF> points;
        QList<QLineF> segments;
        QList<QRectF> rects;
    };
    const QList<Layer> &layers(double pixelRatio);

private:
    void layOut(double pixelRatio);
    Layer layOutColumns(qsizetype series, const QList<QPointF> &placed, double pixelRatio) const;
    QRectF clipRect() const;

    QList<QList<QPointF>> m_lines;
    QList<QColor> m_colours;
    QRectF m_area;
    double m_left = 0;
    double m_right = 0;
    double m_low = 0;
    double m_high = 0;
    QList<Layer> m_layers;
    // The pixel ratio m_layers were laid out for; 0 once the frame or the lines changed.
    double m_laidOutRatio = 0;
};

} // namespace vantorel
