/*
 * Paints the backing of a selected row and gives lists their common setup. The setup turns off
 * Qt's own selection, so the code drawing the rows must decide which one gets the backing.
 */
#include "ExplorerRowStyle.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/ThinScroller.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace vantorel {

void ExplorerRowStyle::paintSelection(QPainter &painter, const QRectF &rect, bool dark)
{
    QPainterPath path;
    path.addRoundedRect(rect, kSelectionRadius, kSelectionRadius);
    painter.fillPath(path, KitColors::withOpacity(KitColors::accent(dark), kSelectionOpacity));
}

void ExplorerRowStyle::setUpList(QListView &list)
{
    // The view takes one row's size for all of them, so delegates must not vary the height.
    list.setUniformItemSizes(true);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setSelectionMode(QAbstractItemView::NoSelection);
    list.setFrameShape(QFrame::NoFrame);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setFocusPolicy(Qt::NoFocus);
    list.viewport()->setAutoFillBackground(false);
    useThinScrollers(&list);
}

} // namespace vantorel
