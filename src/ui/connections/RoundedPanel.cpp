#include "RoundedPanel.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitPainting.h"

#include <QPainter>

namespace vantorel {

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = KitColors::primary(KitColors::isDark(this));
    // The quaternary style is the label colour at a tenth.
    KitPainting::roundedRect(painter, QRectF(rect()), m_radius,
                             KitColors::withOpacity(primary, 0.1 * m_opacity));
}

} // namespace vantorel
