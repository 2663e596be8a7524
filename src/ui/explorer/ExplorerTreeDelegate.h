#pragma once

#include "core/explorer/BrowseNode.h"

#include <QRectF>
#include <QStyledItemDelegate>
#include <functional>

namespace vantorel {

// Draws one browse-tree row: indent, chevron, icon, label and the count or trailing text, on
// the accent backing when selected.
class ExplorerTreeDelegate : public QStyledItemDelegate
{
public:
    struct Geometry
    {
        // The backing that is filled when selected and takes the clicks.
        QRectF background;
        QRectF chevron;
        QRectF icon;
        QRectF label;
        QRectF end;
    };

    static constexpr qreal kOuterPadding = 6;
    static constexpr qreal kRowSpacing = 1;
    static constexpr qreal kIndentStep = 14;
    static constexpr qreal kLeadingPadding = 6;
    static constexpr qreal kTrailingPadding = 8;
    static constexpr qreal kVerticalPadding = 5;
    static constexpr qreal kChevronWidth = 12;
    static constexpr qreal kIconWidth = 18;
    static constexpr qreal kSpacing = 4;

    using NodeTest = std::function<bool(const BrowseNode &)>;
    ExplorerTreeDelegate(NodeTest isSelected, NodeTest isExpanded, QObject *parent = nullptr);

    // The parts of a row drawn in rect (the item's full rectangle in the list).
    static Geometry geometry(const BrowseNode &node, const QRectF &rect);
    // The count, else the trailing text, else nothing.
    static QString endText(const BrowseNode &node);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    NodeTest m_isSelected;
    NodeTest m_isExpanded;
};

} // namespace vantorel
