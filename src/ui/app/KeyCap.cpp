/*
 * Draws a shortcut key as a rounded cap whose fixed size follows its text, measured in the font
 * the constructor sets.
 */
#include "KeyCap.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorel {

KeyCap::KeyCap(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setFont(KitFonts::system(11, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize KeyCap::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Adds 12 for side room, then keeps at least 22: a text 7 wide gives 19, so 22; one 30 wide
    // gives 42.
    const int width = metrics.horizontalAdvance(m_text) + 12;
    return {std::max(22, width), metrics.height() + 4};
}

void KeyCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const QColor secondary = KitColors::secondary(dark);
    // Half the 0.5 pen falls outside the path, so this inset keeps the outline from being clipped.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    painter.fillPath(shape, KitColors::withOpacity(secondary, 0.15));
    painter.setPen(QPen(KitColors::withOpacity(secondary, 0.25), 0.5));
    painter.drawPath(shape);
    painter.setPen(KitColors::primary(dark));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace vantorel
