/*
 * Draws a round selection mark and takes clicks only inside its circle. paintEvent passes the
 * stored state to the static paint, which asks layers what to show, so a widget and a view that
 * paints its own items get the same picture. A click changes no selection here; the state moves
 * through setSelected.
 */
#include "SelectionDot.h"

#include "KitColors.h"
#include "KitSymbols.h"

#include <QPainter>

namespace vantorel {

SelectionDot::SelectionDot(bool selected, int size, QWidget *parent)
    : QAbstractButton(parent), m_selected(selected), m_size(size)
{
    setFixedSize(size, size);
    setFocusPolicy(Qt::TabFocus);
}

void SelectionDot::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

SelectionDot::Layers SelectionDot::layers(bool selected)
{
    return selected ? Layers {0, 1, 1} : Layers {1, 0, 0};
}

// Compares squared distances, so no root is needed. At size 20 the corner (0, 0) is offset by
// (-10, -10): 200 exceeds 100 and the press misses.
bool SelectionDot::hitButton(const QPoint &pos) const
{
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    const qreal radius = m_size / 2.0;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void SelectionDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size), m_selected, KitColors::isDark(this));
}

void SelectionDot::paint(QPainter &painter, const QRectF &box, bool selected, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const Layers shown = layers(selected);
    if (shown.ring > 0) {
        constexpr qreal width = 1.5;
        painter.setPen(QPen(KitColors::withOpacity(KitColors::secondary(dark), 0.5), width));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline, so pulling it in by 0.75 keeps the 1.5 stroke inside
        // box.
        painter.drawEllipse(box.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
    if (shown.disc > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            KitColors::swatchGradient(ConnectionTheme::defaultTheme(), box.top(), box.bottom()));
        painter.drawEllipse(box);
    }
    if (shown.checkmark > 0)
        KitSymbols::draw(painter, QStringLiteral("checkmark"), box, qRound(box.width() * 0.5),
                         Qt::white);
    painter.restore();
}

} // namespace vantorel
