#pragma once

#include <QBrush>
#include <QColor>
#include <QRect>
#include <QRectF>
#include <QSize>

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
    // The same as roundedRect with a plain fill, blitted from an image of the shape kept per
    // size, position within the pixel, colours and scale. An antialiased shape a few dozen
    // pixels tall has enough spans for the raster engine to share its fill out to the thread
    // pool, and waking those threads costs more than filling; lists paint hundreds of them.
    static void cachedRoundedRect(QPainter &painter, const QRectF &rect, qreal radius,
                                  const QColor &fill, const QColor &stroke = Qt::transparent,
                                  qreal strokeWidth = 0);
    // The same again for shapes of many sizes (a message bubble, a table's card), too large to
    // keep an image of each: the corners and edges are blitted from one small image of the
    // shape kept per radius, colours and scale, the inside filled plainly. Shapes off the
    // pixel grid or under a fractional scale are drawn as cachedRoundedRect draws them.
    static void slicedRoundedRect(QPainter &painter, const QRectF &rect, qreal radius,
                                  const QColor &fill, const QColor &stroke = Qt::transparent,
                                  qreal strokeWidth = 0);
    // What painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text) draws for one line in
    // the painter's font that fits the rect. Plain Latin text under a painter at a whole scale
    // is laid out once per text and font and drawn from that layout; other text and painters
    // go through drawText, since fallback fonts, tabs and fractional scales lay out otherwise.
    static void leftAlignedLine(QPainter &painter, const QRectF &rect, const QString &text);
    // A stroke drawn inside the rounded rectangle's edge.
    static void innerBorder(QPainter &painter, const QRectF &rect, qreal radius,
                            const QColor &stroke, qreal width);
    // An indeterminate spinner: twelve spokes fading round, the brightest at `phase` (0…11).
    static void spinner(QPainter &painter, const QRectF &rect, const QColor &color, int phase);
    // An indeterminate bar: a rounded track with a third of its length sliding across it,
    // `position` (0…1) of the way through one pass.
    static void busyBar(QPainter &painter, const QRectF &rect, const QColor &track,
                        const QColor &segment, qreal position);

    // An illustration of its own size standing in an area: the largest frame of that shape
    // that fits, no larger than its own size, against the area's trailing edge and centred in
    // its height; empty where it would be drawn below half its size.
    static QRect fittedFrame(const QRect &area, const QSize &natural);
    // Sets the painter up to draw an illustration laid out at its own size in a frame of
    // another size: scaled down as a whole to fit and centred.
    static void scaleIntoFrame(QPainter &painter, const QSize &frame, const QSize &natural);
};

} // namespace vantorel
