#pragma once

#include <QBrush>
#include <QColor>
#include <QRectF>

class QPainter;

namespace vantorel {

// Shapes every kit control is drawn from.
class KitPainting
{
public:
    // A rounded rectangle filled with `fill`, with an optional stroke drawn inside its edge.
    static void roundedRect(QPainter &painter, const QRectF &rect, qreal radius, const QBrush &fill,
                            const QColor &stroke = Qt::transparent, qreal strokeWidth = 0);
    // The grey card a statement's result sits on (a SQL card, a board tile): the whole rect,
    // rounded, with a faint hairline edge, in either scheme.
    static void resultCard(QPainter &painter, const QRectF &rect, qreal radius, bool dark);
    // A stroke drawn inside the rounded rectangle's edge.
    static void innerBorder(QPainter &painter, const QRectF &rect, qreal radius,
                            const QColor &stroke, qreal width);
    // An indeterminate spinner: twelve spokes fading round, the brightest at `phase` (0…11).
    static void spinner(QPainter &painter, const QRectF &rect, const QColor &color, int phase);
    // An indeterminate bar: a rounded track with a third of its length sliding across it,
    // `position` (0…1) of the way through one pass.
    static void busyBar(QPainter &painter, const QRectF &rect, const QColor &track,
                        const QColor &segment, qreal position);
};

} // namespace vantorel
