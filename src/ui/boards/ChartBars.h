#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QList>
#include <QRectF>

namespace vantorel {

// The bars of a bar chart, drawn by one item instead of an item per bar, which for thousands
// of categories costs more to lay out and paint than the picture is worth. Each slot stacks
// its series in order, positive values up from zero and negative ones down, over the plot
// area (the item's parent's coordinates) and clipped to it. Where bars would be thinner than a
// device pixel, each pixel column is filled per series up to the highest and down to the lowest
// stack of the slots in it, so one tall bar among thousands still shows.
class ChartBars : public QGraphicsItem
{
public:
    // What share of its slot a bar fills, as Qt Charts' bar series draw it.
    static constexpr double kBarWidth = 0.5;

    // bars: per series, a value per slot (all series have as many).
    ChartBars(QList<QList<qreal>> bars, QGraphicsItem *parent);

    void setColours(QList<QColor> colours);
    // The plot area in the parent's coordinates and the value axis's range over it.
    void setFrame(const QRectF &area, double low, double high);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget) override;

    // One series' rectangles, painted in this list's order.
    struct Layer
    {
        qsizetype series = 0;
        QList<QRectF> rects;
        // Pixel columns, on whole device pixels.
        bool columns = false;
    };
    // What is drawn at pixelRatio device pixels per unit.
    const QList<Layer> &layers(double pixelRatio);

private:
    void layOut(double pixelRatio);
    void layOutBars(double slotWidth);
    void layOutColumns(double slotWidth, double pixelRatio);
    double yOf(double value) const;

    QList<QList<qreal>> m_bars;
    QList<QColor> m_colours;
    QRectF m_area;
    double m_low = 0;
    double m_high = 0;
    QList<Layer> m_layers;
    // The pixel ratio m_layers were laid out for; 0 once the frame changed.
    double m_laidOutRatio = 0;
};

} // namespace vantorel
