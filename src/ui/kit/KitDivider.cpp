/*
 * Fixes one dimension at a pixel, lets the other expand with the layout, and fills the whole
 * rectangle with a separator colour looked up on each paint.
 */
#include "KitDivider.h"

#include "KitColors.h"

#include <QPainter>

namespace vantorel {

KitDivider::KitDivider(QWidget *parent, Qt::Orientation orientation) : QWidget(parent)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void KitDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), KitColors::separator(KitColors::isDark(this)));
}

} // namespace vantorel
