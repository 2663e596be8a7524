#include "KitSymbolView.h"

#include "KitSymbols.h"

#include <QPainter>

namespace vantorel {

KitSymbolView::KitSymbolView(const QString &symbol, int pixels, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_pixels(pixels)
{ }

void KitSymbolView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void KitSymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KitSymbols::draw(painter, m_symbol, QRectF(rect()), m_pixels, m_color);
}

} // namespace vantorel
