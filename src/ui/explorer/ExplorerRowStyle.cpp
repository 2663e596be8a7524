#include "ExplorerRowStyle.h"

#include "ui/kit/KitColors.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorel {

void ExplorerRowStyle::paintSelection(QPainter &painter, const QRectF &rect, bool dark)
{
    QPainterPath path;
    path.addRoundedRect(rect, kSelectionRadius, kSelectionRadius);
    painter.fillPath(path, KitColors::withOpacity(KitColors::accent(dark), kSelectionOpacity));
}

} // namespace vantorel
