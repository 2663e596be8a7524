/*
 * Paints one named symbol centred in the widget, working out its colour at each paint; both
 * setters only store a choice and schedule a repaint.
 */
#include "KitSymbolView.h"

#include "KitColors.h"
#include "KitSymbols.h"

#include <QPainter>

namespace vantorel {

KitSymbolView::KitSymbolView(const QString &symbol, int pixels, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_pixels(pixels)
{ }

QColor KitSymbolView::color() const
{
    if (m_color)
        return *m_color;
    if (m_tone == Tone::Secondary)
        return KitColors::secondary(KitColors::isDark(this));
    return palette().color(QPalette::WindowText);
}

void KitSymbolView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void KitSymbolView::setTone(Tone tone)
{
    // An explicit colour wins in color(), so it has to go first or the new tone would not show.
    m_color.reset();
    m_tone = tone;
    update();
}

void KitSymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KitSymbols::draw(painter, m_symbol, QRectF(rect()), m_pixels, color());
}

} // namespace vantorel
