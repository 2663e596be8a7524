#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace vantorel {

// Named symbols ("checkmark", "lock.fill" …) from the desktop icon theme, with our own SVG
// drawings where the theme has none. Symbols are drawn as templates: one colour, any size.
class KitSymbols
{
public:
    // The symbol as an icon in the application palette's text colour when drawn (the disabled
    // text colour when disabled), so it follows a change between light and dark.
    static QIcon icon(const QString &name);
    static bool has(const QString &name);
    // The symbol as a square pixmap of `pixels` logical pixels tinted in `color`.
    static QPixmap tinted(const QString &name, int pixels, const QColor &color, qreal dpr = 1.0);
    // Draws the symbol centred in rect, `pixels` tall.
    static void draw(QPainter &painter, const QString &name, const QRectF &rect, int pixels,
                     const QColor &color);
};

} // namespace vantorel
