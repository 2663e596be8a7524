#pragma once

#include "core/explorer/ObjectHit.h"

#include <QRectF>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <functional>

namespace vantorel {

// Draws one search hit: the selection marker, the icon, the name with its matched runs in
// bold, the kind badge and the subtitle, on the accent backing when it is the selection.
class ExplorerHitDelegate : public QStyledItemDelegate
{
public:
    struct Geometry
    {
        QRectF background;
        QRectF marker;
        QRectF icon;
        QRectF name;
        QRectF badge;
        QRectF subtitle;
    };

    static constexpr qreal kOuterPadding = 6;
    static constexpr qreal kRowSpacing = 2;
    static constexpr qreal kHorizontalPadding = 10;
    static constexpr qreal kVerticalPadding = 8;
    static constexpr qreal kMarkerWidth = 10;
    static constexpr qreal kIconWidth = 20;
    static constexpr qreal kSpacing = 10;
    static constexpr qreal kBadgePadding = 5;

    explicit ExplorerHitDelegate(std::function<bool(int row)> isSelected,
                                 QObject *parent = nullptr);

    static Geometry geometry(const ObjectHit &hit, const QRectF &rect);
    // The name as one line of width (the whole name when width is negative), cut at the tail
    // with "…"; the hit's ranges that fit the kept text are set in bold in the primary colour,
    // the others skipped.
    static void prepareName(QTextLayout &layout, const ObjectHit &hit, bool dark, qreal width = -1);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    std::function<bool(int row)> m_isSelected;
};

} // namespace vantorel
