#pragma once

#include <QList>
#include <QRectF>

class QPainter;

namespace vantorel {

// Fills rectangles that lie on whole device pixels with the painter's brush's colour, without
// its pen. Where the painter only moves what it paints, their pixels are set in an image drawn
// once: thousands of a chart's pixel columns in a fraction of the time. Otherwise they are drawn
// as any rectangles.
void fillDevicePixels(QPainter &painter, const QList<QRectF> &rects);

} // namespace vantorel
