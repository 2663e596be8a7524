/*
 * Paints a chart's stacked bars as rectangles worked out ahead of painting, one layer per series.
 * A new frame only marks the layout stale; the next paint rebuilds it, since only then is the
 * device's pixel ratio known. The layout takes one of two forms by how wide a bar comes out in
 * device pixels: a rectangle per bar, or one per pixel column when bars are thinner than a pixel.
 * Colours are looked up while painting, so changing them keeps the layout.
 */
#include "ChartBars.h"

#include "ChartPixels.h"

#include <QPainter>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>

namespace vantorel {

// The outer list holds the series, each inner list one value per slot. The slot count is read from
// the first series, so no other may be shorter.
ChartBars::ChartBars(QList<QList<qreal>> bars, QGraphicsItem *parent)
    : QGraphicsItem(parent), m_bars(std::move(bars))
{
}

void ChartBars::setColours(QList<QColor> colours)
{
    m_colours = std::move(colours);
    update();
}

void ChartBars::setFrame(const QRectF &area, double low, double high)
{
    if (area == m_area && low == m_low && high == m_high)
        return;
    // Has to come before m_area changes, because boundingRect returns it and the scene must still
    // see the old one.
    prepareGeometryChange();
    m_area = area;
    m_low = low;
    m_high = high;
    // No device has a ratio of zero, so the next paint lays out again.
    m_laidOutRatio = 0;
    update();
}

QRectF ChartBars::boundingRect() const
{
    return m_area;
}

void ChartBars::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QList<Layer> &drawn = layers(painter->device()->devicePixelRatioF());
    painter->save();
    painter->setPen(Qt::NoPen);
    for (const Layer &layer : drawn) {
        // A series without a colour is painted gray.
        painter->setBrush(m_colours.value(layer.series, Qt::gray));
        if (layer.columns)
            fillDevicePixels(*painter, layer.rects);
        else
            painter->drawRects(layer.rects);
    }
    painter->restore();
}

// Keeps the layout of the last ratio only; painting on a screen with another ratio works it out
// again.
const QList<ChartBars::Layer> &ChartBars::layers(double pixelRatio)
{
    if (pixelRatio != m_laidOutRatio) {
        layOut(pixelRatio);
        m_laidOutRatio = pixelRatio;
    }
    return m_layers;
}

// The high end maps to the top edge, as y grows downwards. With top 10, height 100 and a range of
// 0 to 50, the value 20 lands at 10 + 30 * 100 / 50 = 70. An empty range would divide by zero;
// layOut returns before that.
double ChartBars::yOf(double value) const
{
    return m_area.top() + (m_high - value) * m_area.height() / (m_high - m_low);
}

void ChartBars::layOut(double pixelRatio)
{
    m_layers.clear();
    const qsizetype slotCount = m_bars.isEmpty() ? 0 : m_bars.first().size();
    // Written as negated comparisons so that NaN limits or ratios are turned away too.
    if (slotCount == 0 || m_area.isEmpty() || !(m_high > m_low) || !(pixelRatio > 0))
        return;
    const double slotWidth = m_area.width() / double(slotCount);
    // Measured in device pixels: 1200 slots over a width of 600 at ratio 2 are one pixel each, of
    // which a bar takes the kBarWidth share.
    if (kBarWidth * slotWidth * pixelRatio >= 1)
        layOutBars(slotWidth);
    else
        layOutColumns(slotWidth, pixelRatio);
}

// Room for every bar: each one as Qt Charts' stacked bars place it.
void ChartBars::layOutBars(double slotWidth)
{
    const qsizetype slotCount = m_bars.first().size();
    m_layers.resize(m_bars.size());
    for (qsizetype k = 0; k < m_bars.size(); ++k)
        m_layers[k].series = k;
    const double width = kBarWidth * slotWidth;
    for (qsizetype s = 0; s < slotCount; ++s) {
        const double left = m_area.left() + (double(s) + 0.5) * slotWidth - width / 2;
        // Positive and negative values stack apart, both from zero: 3, -2, 4 give bars over 0 to
        // 3, 0 to -2 and 3 to 7.
        double up = 0;
        double down = 0;
        for (qsizetype k = 0; k < m_bars.size(); ++k) {
            const double value = m_bars.at(k).at(s);
            double &base = value >= 0 ? up : down;
            // A negative value puts the first corner below the second, hence normalized; the
            // intersection trims what passes the chart's range.
            const QRectF bar = QRectF(QPointF(left, yOf(base + value)),
                                      QPointF(left + width, yOf(base)))
                                   .normalized()
                                   .intersected(m_area);
            base += value;
            if (!bar.isEmpty())
                m_layers[k].rects.append(bar);
        }
    }
}

// Thinner than a pixel: the slotCount whose centres fall in one device-pixel column make one
// rectangle per series, from the lowest to the highest point its stack reaches there. Painting
// the last series first and each earlier one over it leaves every series its band.
void ChartBars::layOutColumns(double slotWidth, double pixelRatio)
{
    const qsizetype slotCount = m_bars.first().size();
    const qsizetype series = m_bars.size();
    const int first = int(std::floor(m_area.left() * pixelRatio));
    const int columns = std::max(1, int(std::ceil(m_area.right() * pixelRatio)) - first);
    // Flat tables, one run of columns per series. Starting from zero keeps the baseline inside
    // every column's extent.
    QList<double> highest(series * columns, 0.0);
    QList<double> lowest(series * columns, 0.0);
    for (qsizetype s = 0; s < slotCount; ++s) {
        const double centre = m_area.left() + (double(s) + 0.5) * slotWidth;
        const qsizetype column
            = std::clamp(qsizetype(std::floor(centre * pixelRatio)) - first, qsizetype(0),
                         qsizetype(columns - 1));
        double up = 0;
        double down = 0;
        for (qsizetype k = 0; k < series; ++k) {
            const double value = m_bars.at(k).at(s);
            (value >= 0 ? up : down) += value;
            // Running totals, so each series' extent contains those of the series before it. Two
            // slots in one column with stacks 3, 4 and 5, 1 give highs of 5 and 7.
            double &high = highest[k * columns + column];
            double &low = lowest[k * columns + column];
            high = std::max(high, up);
            low = std::min(low, down);
        }
    }
    // Moves an edge to the nearest device row: at ratio 2, 10.3 becomes 21 / 2 = 10.5.
    const auto snapped = [&](double y) { return std::round(y * pixelRatio) / pixelRatio; };
    for (qsizetype k = series - 1; k >= 0; --k) {
        Layer layer {k, {}, true};
        for (qsizetype c = 0; c < columns; ++c) {
            const double x = double(first + c) / pixelRatio;
            const QRectF column
                = QRectF(QPointF(x, snapped(yOf(highest.at(k * columns + c)))),
                         QPointF(x + 1 / pixelRatio, snapped(yOf(lowest.at(k * columns + c)))))
                      .intersected(m_area);
            // Columns that no slot centre fell in still have both extents at zero, so they have no
            // height and are dropped.
            if (!column.isEmpty())
                layer.rects.append(column);
        }
        m_layers.append(std::move(layer));
    }
}

} // namespace vantorel
