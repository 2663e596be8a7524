#include "KitPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace vantorel {

void KitPainting::roundedRect(QPainter &painter, const QRectF &rect, qreal radius,
                              const QBrush &fill, const QColor &stroke, qreal strokeWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
    if (strokeWidth > 0 && stroke.alpha() > 0)
        innerBorder(painter, rect, radius, stroke, strokeWidth);
}

void KitPainting::resultCard(QPainter &painter, const QRectF &rect, qreal radius, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    const int grey = qRound((dark ? 0.15 : 0.97) * 255);
    painter.fillPath(shape, QColor(grey, grey, grey));
    painter.setPen(QPen(
        dark ? QColor(255, 255, 255, qRound(0.08 * 255)) : QColor(0, 0, 0, qRound(0.06 * 255)), 1));
    painter.drawPath(shape);
    painter.restore();
}

void KitPainting::innerBorder(QPainter &painter, const QRectF &rect, qreal radius,
                              const QColor &stroke, qreal width)
{
    if (width <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(stroke, width));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = width / 2;
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    const qreal r = qMax<qreal>(0, radius - inset);
    painter.drawRoundedRect(inner, r, r);
    painter.restore();
}

void KitPainting::spinner(QPainter &painter, const QRectF &rect, const QColor &color, int phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    painter.translate(rect.center());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal width = qMax<qreal>(1.2, side / 9);
    for (int i = 0; i < 12; ++i) {
        const int age = (phase - i + 12) % 12;
        QColor spoke = color;
        spoke.setAlphaF(float(color.alphaF() * (1.0 - age / 13.0)));
        painter.setPen(QPen(spoke, width, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = qDegreesToRadians(i * 30.0 - 90.0);
        painter.drawLine(
            QPointF(qCos(angle) * inner, qSin(angle) * inner),
            QPointF(qCos(angle) * (outer - width / 2), qSin(angle) * (outer - width / 2)));
    }
    painter.restore();
}

void KitPainting::busyBar(QPainter &painter, const QRectF &rect, const QColor &track,
                          const QColor &segment, qreal position)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = rect.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.setClipPath(shape);
    painter.fillPath(shape, track);
    // The segment enters from the left and leaves on the right, so every pass starts empty.
    const qreal length = rect.width() / 3;
    const qreal left = rect.left() - length + position * (rect.width() + length);
    QPainterPath moving;
    moving.addRoundedRect(QRectF(left, rect.top(), length, rect.height()), radius, radius);
    painter.fillPath(moving, segment);
    painter.restore();
}

} // namespace vantorel
