/*
 * Draws a browse row and works out its height. Both paint and the layout take their measures from
 * geometry, which splits the item's rectangle into backing, chevron, icon, label and end text.
 * Selection and expansion come from the two callbacks at paint time, everything else from the
 * node. The fonts used for measuring are the ones used for drawing, so the widths and the elided
 * label fit.
 */
#include "ExplorerTreeDelegate.h"

#include "ExplorerRowStyle.h"
#include "ExplorerRows.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitSymbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace vantorel {

namespace {

QFont labelFont()
{
    return KitFonts::monospaced(ExplorerRowStyle::kCallout);
}

QFont endFont()
{
    return KitFonts::monospaced(ExplorerRowStyle::kCaption);
}

} // namespace

ExplorerTreeDelegate::ExplorerTreeDelegate(NodeTest isSelected, NodeTest isExpanded,
                                           QObject *parent)
    : QStyledItemDelegate(parent),
      m_isSelected(std::move(isSelected)),
      m_isExpanded(std::move(isExpanded))
{ }

QString ExplorerTreeDelegate::endText(const BrowseNode &node)
{
    // The test is for the presence of a count, not its value, so a count of 0 is shown as "0" and
    // also wins over the trailing text.
    if (node.count)
        return QString::number(*node.count);
    return node.trailing.value_or(QString());
}

// Works inwards from the row's rectangle. For a row 300 wide at depth 1, the backing runs from 6
// to 294 and the content from 26 to 286. The chevron then takes 26 to 38, the icon 42 to 60, and
// the label starts at 64. An end text 20 wide starts at 266, so the label stops at 262.
ExplorerTreeDelegate::Geometry ExplorerTreeDelegate::geometry(const BrowseNode &node,
                                                              const QRectF &rect)
{
    Geometry g;
    g.background = rect.adjusted(kOuterPadding, 0, -kOuterPadding, -kRowSpacing);
    const QRectF content
        = g.background.adjusted(node.depth * kIndentStep + kLeadingPadding, kVerticalPadding,
                                -kTrailingPadding, -kVerticalPadding);
    // The chevron's place is kept for nodes that can't expand too, so icons at the same depth line
    // up.
    g.chevron = QRectF(content.left(), content.top(), kChevronWidth, content.height());
    g.icon = QRectF(g.chevron.right() + kSpacing, content.top(), kIconWidth, content.height());
    const QString end = endText(node);
    const qreal endWidth = end.isEmpty() ? 0 : QFontMetricsF(endFont()).horizontalAdvance(end);
    g.end = QRectF(content.right() - endWidth, content.top(), endWidth, content.height());
    // The flexible space between label and end text is at least 4 wide.
    const qreal labelLeft = g.icon.right() + kSpacing;
    // In a row too narrow for everything the label shrinks to zero width and never goes negative.
    const qreal labelRight = std::max(labelLeft, g.end.left() - kSpacing);
    g.label = QRectF(labelLeft, content.top(), labelRight - labelLeft, content.height());
    return g;
}

void ExplorerTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    // The cast is unchecked: the view must use ExplorerRows directly, with no proxy model between.
    const auto *rows = static_cast<const ExplorerRows<BrowseNode> *>(index.model());
    const BrowseNode &node = rows->row(index.row());
    const bool dark = KitColors::isDark(option.palette);
    const Geometry g = geometry(node, option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // An empty callback would throw when called, so it is tested first. The backing goes down
    // before the rest, which is drawn over it.
    if (m_isSelected && m_isSelected(node))
        ExplorerRowStyle::paintSelection(*painter, g.background, dark);
    const QColor secondary = KitColors::secondary(dark);
    if (node.expandable) {
        const bool expanded = m_isExpanded && m_isExpanded(node);
        KitSymbols::draw(
            *painter, expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
            g.chevron, 9, secondary);
    }
    KitSymbols::draw(*painter, node.icon, g.icon, 14,
                     node.tint ? KitColors::accent(dark) : secondary);
    painter->setFont(labelFont());
    painter->setPen(KitColors::primary(dark));
    const QString label
        = QFontMetricsF(labelFont()).elidedText(node.label, Qt::ElideRight, g.label.width());
    painter->drawText(g.label, Qt::AlignLeft | Qt::AlignVCenter, label);
    const QString end = endText(node);
    if (!end.isEmpty()) {
        painter->setFont(endFont());
        painter->setPen(secondary);
        painter->drawText(g.end, Qt::AlignRight | Qt::AlignVCenter, end);
    }
    // Gives back the font, pen and render hint, as the view uses the same painter for the next
    // row.
    painter->restore();
}

QSize ExplorerTreeDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    const qreal line = QFontMetricsF(labelFont()).height();
    return QSize(200, qCeil(line + 2 * kVerticalPadding + kRowSpacing));
}

} // namespace vantorel
