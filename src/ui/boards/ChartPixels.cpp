/*
 * Rounds the rectangles to device pixels, overwrites them into one image spanning their joint
 * bounds, and draws that at its device position.
 */
#include "ChartPixels.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>
#include <algorithm>

namespace vantorel {

// Rectangles a pixel wide cost the painter a span per row each; written straight into an
// image, they cost a store per pixel, and the image one blend.
void fillDevicePixels(QPainter &painter, const QList<QRectF> &rects)
{
    const QTransform toDevice = painter.combinedTransform();
    // Transform types are ordered, so this catches scaling, rotation and anything beyond, where an
    // offset alone can't place the pixels.
    if (toDevice.type() > QTransform::TxTranslate) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.drawRects(rects);
        painter.restore();
        return;
    }
    QList<QRect> pixels;
    pixels.reserve(rects.size());
    QRect bounds;
    for (const QRectF &rect : rects) {
        const QRectF onDevice = rect.translated(toDevice.dx(), toDevice.dy());
        // QRect's right and bottom are inclusive, hence the -1: edges 3.0 and 5.0 cover pixels 3
        // and 4. Edges rounding to the same pixel give an invalid rectangle, skipped below.
        const QRect whole(QPoint(qRound(onDevice.left()), qRound(onDevice.top())),
                          QPoint(qRound(onDevice.right()) - 1, qRound(onDevice.bottom()) - 1));
        if (!whole.isValid())
            continue;
        pixels.append(whole);
        bounds |= whole;
    }
    if (bounds.isEmpty())
        return;
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Stored premultiplied to match the image's format; overlapping translucent rectangles
    // overwrite here instead of darkening.
    const QRgb colour = qPremultiply(painter.brush().color().rgba());
    uchar *const first = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (const QRect &rect : pixels) {
        const int left = rect.left() - bounds.left();
        const int width = rect.width();
        uchar *row = first + (rect.top() - bounds.top()) * stride;
        for (int y = rect.top(); y <= rect.bottom(); ++y, row += stride) {
            QRgb *start = reinterpret_cast<QRgb *>(row) + left;
            std::fill(start, start + width, colour);
        }
    }
    painter.save();
    // The bounds already include the translation, which would otherwise apply twice.
    painter.resetTransform();
    painter.drawImage(bounds.topLeft(), image);
    painter.restore();
}

} // namespace vantorel
