#include "ChartLines.h"

#include "ChartPixels.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel {

ChartLines::ChartLines(QGraphicsItem *parent) : QGraphicsItem(parent) {}

void ChartLines::setLines(QList<QList<QPointF>> lines)
{
    prepareGeometryChange();
    m_lines = std::move(lines);
    m_laidOutRatio = 0;
    update();
}

void ChartLines::setColours(QList<QColor> colours)
{
    m_colours = std::move(colours);
    update();
}

void ChartLines::setFrame(const QRectF &area, double left, double right, double low, double high)
{
    if (area == m_area && left == m_left && right == m_right && low == m_low && high == m_high)
        return;
    prepareGeometryChange();
    m_area = area;
    m_left = left;
    m_right = right;
    m_low = low;
    m_high = high;
    // Drawn from the plot's corner, as Qt Charts places its series there: the same sums, the
    // same pixels.
    setPos(area.topLeft());
    m_laidOutRatio = 0;
    update();
}

// The plot and the dots that stand over its edges.
QRectF ChartLines::boundingRect() const
{
    const double margin = kDotRadius + 1;
    return QRectF(QPointF(0, 0), m_area.size()).adjusted(-margin, -margin, margin, margin);
}

// The plot area, widened by the fraction of a pixel that keeps a line along its edges whole.
QRectF ChartLines::clipRect() const
{
    QRectF clip(QPointF(0, 0), m_area.size());
    const double x1 = pos().x() - int(pos().x());
    const double y1 = pos().y() - int(pos().y());
    const double x2 = (clip.width() + 0.5) - int(clip.width() + 0.5);
    const double y2 = (clip.height() + 0.5) - int(clip.height() + 0.5);
    clip.adjust(-x1, -y1, std::max(x1, x2), std::max(y1, y2));
    return clip;
}

void ChartLines::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QList<Layer> &drawn = layers(painter->device()->devicePixelRatioF());
    const QRectF clip = clipRect();
    for (const Layer &layer : drawn) {
        const QColor colour = m_colours.value(layer.series, Qt::gray);
        const QPen pen(colour, kPenWidth);
        painter->save();
        painter->setClipRect(clip);
        if (layer.columns) {
            painter->setBrush(colour);
            fillDevicePixels(*painter, layer.rects);
            painter->setPen(pen);
            painter->drawLines(layer.segments);
            painter->restore();
            continue;
        }
        painter->setPen(pen);
        for (qsizetype i = 1; i < layer.points.size(); ++i)
            painter->drawLine(layer.points.at(i - 1), layer.points.at(i));
        // The dots stand whole over the plot's edges.
        painter->restore();
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        for (const QPointF &point : layer.points)
            painter->drawEllipse(point, kDotRadius, kDotRadius);
        painter->restore();
    }
}

const QList<ChartLines::Layer> &ChartLines::layers(double pixelRatio)
{
    if (pixelRatio != m_laidOutRatio) {
        layOut(pixelRatio);
        m_laidOutRatio = pixelRatio;
    }
    return m_layers;
}

void ChartLines::layOut(double pixelRatio)
{
    m_layers.clear();
    if (m_area.isEmpty() || !(m_right > m_left) || !(m_high > m_low) || !(pixelRatio > 0))
        return;
    const double deltaX = m_area.width() / (m_right - m_left);
    const double deltaY = m_area.height() / (m_high - m_low);
    const double columns = std::ceil(m_area.width() * pixelRatio);
    for (qsizetype k = 0; k < m_lines.size(); ++k) {
        const QList<QPointF> &line = m_lines.at(k);
        QList<QPointF> placed;
        placed.reserve(line.size());
        for (const QPointF &point : line)
            placed.append({(point.x() - m_left) * deltaX,
                           m_area.height() - (point.y() - m_low) * deltaY});
        if (double(placed.size()) > columns)
            m_layers.append(layOutColumns(k, placed, pixelRatio));
        else
            m_layers.append(Layer {k, false, std::move(placed), {}, {}});
    }
}

namespace {

// A stretch of one pixel column, top < bottom.
struct Span
{
    double top = 0;
    double bottom = 0;
};

// What a line reaches in one pixel column: the stretch its segments cover, and its highest and
// lowest point there, whose dots reach the columns beside it.
struct Reach
{
    double lineTop = std::numeric_limits<double>::infinity();
    double lineBottom = -std::numeric_limits<double>::infinity();
    double highestPoint = std::numeric_limits<double>::infinity();
    double lowestPoint = -std::numeric_limits<double>::infinity();

    bool isEmpty() const { return !(lineTop <= lineBottom); }
    void line(double y)
    {
        lineTop = std::min(lineTop, y);
        lineBottom = std::max(lineBottom, y);
    }
    void point(double y)
    {
        line(y);
        highestPoint = std::min(highestPoint, y);
        lowestPoint = std::max(lowestPoint, y);
    }
};

// The spans merged where they overlap or touch, so no pixel is painted twice.
QList<Span> merged(QList<Span> spans)
{
    std::sort(spans.begin(), spans.end(),
              [](const Span &a, const Span &b) { return a.top < b.top; });
    QList<Span> joined;
    for (const Span &span : spans) {
        if (!joined.isEmpty() && span.top <= joined.last().bottom)
            joined.last().bottom = std::max(joined.last().bottom, span.bottom);
        else
            joined.append(span);
    }
    return joined;
}

} // namespace

// Each device-pixel column gets the stretch of the line's points in it and of the segments
// crossing into it from the next column, as thick as the pen, and the dots of its highest and
// lowest points and of those of the columns within a dot's radius, each as tall as the dot is
// at that distance from its centre. Consecutive points further apart are joined by a segment.
ChartLines::Layer ChartLines::layOutColumns(qsizetype series, const QList<QPointF> &placed,
                                            double pixelRatio) const
{
    Layer layer {series, true, {}, {}, {}};
    const int first = int(std::floor(pos().x() * pixelRatio));
    const int count = std::max(1, int(std::ceil((pos().x() + m_area.width()) * pixelRatio)) - first);
    QList<Reach> reach(count);
    const auto columnOf = [&](double x) {
        return std::clamp(qsizetype(std::floor((pos().x() + x) * pixelRatio)) - first,
                          qsizetype(0), qsizetype(count - 1));
    };
    qsizetype previous = columnOf(placed.first().x());
    reach[previous].point(placed.first().y());
    for (qsizetype i = 1; i < placed.size(); ++i) {
        const QPointF &from = placed.at(i - 1);
        const QPointF &to = placed.at(i);
        const qsizetype column = columnOf(to.x());
        if (column == previous + 1 && to.x() > from.x()) {
            // Where the segment crosses from one column into the next.
            const double border = double(first + column) / pixelRatio - pos().x();
            const double t = std::clamp((border - from.x()) / (to.x() - from.x()), 0.0, 1.0);
            const double y = from.y() + t * (to.y() - from.y());
            reach[previous].line(y);
            reach[column].line(y);
        } else if (column != previous) {
            layer.segments.append(QLineF(from, to));
        }
        reach[column].point(to.y());
        previous = column;
    }
    const double halfPen = kPenWidth / 2;
    const int penColumns = int(std::floor(halfPen * pixelRatio));
    const double radius = kDotRadius * pixelRatio;
    const int dotColumns = int(std::floor(radius));
    const double width = 1 / pixelRatio;
    const QRectF area(QPointF(0, 0), m_area.size());
    const auto snapped = [&](double y) {
        return std::round((pos().y() + y) * pixelRatio) / pixelRatio - pos().y();
    };
    QList<Span> spans;
    for (qsizetype c = 0; c < count; ++c) {
        spans.clear();
        const qsizetype from = std::max(qsizetype(0), c - dotColumns);
        const qsizetype to = std::min(qsizetype(count - 1), c + dotColumns);
        for (qsizetype d = from; d <= to; ++d) {
            const Reach &there = reach.at(d);
            if (there.isEmpty())
                continue;
            const qsizetype apart = std::abs(d - c);
            if (apart <= penColumns)
                spans.append({there.lineTop - halfPen, there.lineBottom + halfPen});
            const double lift
                = std::sqrt(std::max(0.0, radius * radius - double(apart * apart))) / pixelRatio;
            if (!(there.highestPoint <= there.lowestPoint) || lift <= 0)
                continue;
            spans.append({there.highestPoint - lift, there.highestPoint + lift});
            spans.append({there.lowestPoint - lift, there.lowestPoint + lift});
        }
        if (spans.isEmpty())
            continue;
        const double x = double(first + c) / pixelRatio - pos().x();
        for (const Span &span : merged(spans)) {
            const QRectF rect = QRectF(QPointF(x, snapped(span.top)), QPointF(x + width, snapped(span.bottom)))
                                    .intersected(area);
            if (!rect.isEmpty())
                layer.rects.append(rect);
        }
    }
    return layer;
}

} // namespace vantorel
