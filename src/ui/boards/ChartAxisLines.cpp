#include "ChartAxisLines.h"

#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vantorel {

namespace {

// Shades and labels have groups of their own, which are left to paint themselves.
bool holdsOnlyLines(const QGraphicsItem *group)
{
    const QList<QGraphicsItem *> items = group->childItems();
    return !items.isEmpty() && std::all_of(items.cbegin(), items.cend(), [](const QGraphicsItem *item) {
        return item->type() == QGraphicsLineItem::Type;
    });
}

} // namespace

ChartAxisLines::ChartAxisLines(QGraphicsItem *chart, qreal z) : QGraphicsItem(chart)
{
    setZValue(z);
}

void ChartAxisLines::follow()
{
    // Each axis keeps its grid, minor grid and axis line with its ticks in groups of line
    // items under the chart; an axis added later brings groups of its own.
    for (QGraphicsItem *child : parentItem()->childItems()) {
        if (child->type() != QGraphicsItemGroup::Type || child->zValue() > zValue())
            continue;
        auto *group = static_cast<QGraphicsItemGroup *>(child);
        if (m_groups.contains(group) || !holdsOnlyLines(group))
            continue;
        m_groups.append(group);
        // A fully transparent item is skipped by the scene, yet still laid out and styled.
        group->setOpacity(0);
    }
    QList<Line> lines;
    QRectF bounds;
    // In the order the scene painted them: groups by stacking order, lines in theirs.
    for (QGraphicsItem *child : parentItem()->childItems()) {
        if (!m_groups.contains(child) || !child->isVisible())
            continue;
        for (QGraphicsItem *item : child->childItems()) {
            if (item->type() != QGraphicsLineItem::Type || !item->isVisible())
                continue;
            const auto *lineItem = static_cast<QGraphicsLineItem *>(item);
            const QLineF line(mapFromItem(lineItem, lineItem->line().p1()),
                              mapFromItem(lineItem, lineItem->line().p2()));
            lines.append({line, lineItem->pen()});
            const double reach = lineItem->pen().widthF() / 2 + 1;
            bounds |= QRectF(line.p1(), line.p2()).normalized().adjusted(-reach, -reach, reach,
                                                                          reach);
        }
    }
    if (lines == m_lines)
        return;
    prepareGeometryChange();
    m_lines = std::move(lines);
    m_bounds = bounds;
    update();
}

QRectF ChartAxisLines::boundingRect() const
{
    return m_bounds;
}

void ChartAxisLines::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QTransform toDevice = painter->deviceTransform();
    const bool banded = toDevice.type() <= QTransform::TxScale && toDevice.isInvertible();
    const QTransform fromDevice = toDevice.inverted();
    for (const Line &one : m_lines) {
        painter->setPen(one.pen);
        const double reach = one.pen.widthF() / 2 + 1;
        const QRectF onDevice = toDevice.mapRect(
            QRectF(one.line.p1(), one.line.p2()).normalized().adjusted(-reach, -reach, reach,
                                                                       reach));
        if (!banded || onDevice.height() <= kBandRows) {
            painter->drawLine(one.line);
            continue;
        }
        // Whole device rows per band, so that no row is cut between two of them.
        const int first = int(std::floor(onDevice.top()));
        const int last = int(std::ceil(onDevice.bottom()));
        const double left = std::floor(onDevice.left());
        const double right = std::ceil(onDevice.right());
        for (int row = first; row < last; row += kBandRows) {
            const QRectF band(QPointF(left, row), QPointF(right, std::min(row + kBandRows, last)));
            painter->save();
            painter->setClipRect(fromDevice.mapRect(band), Qt::IntersectClip);
            painter->drawLine(one.line);
            painter->restore();
        }
    }
}

} // namespace vantorel
