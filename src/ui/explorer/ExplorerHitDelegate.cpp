/*
 * Lays out and paints one search hit as a row of a list. Painting reads the hit straight from the
 * model, has geometry() divide the row into rectangles and prepareName() build the name's text for
 * the width it was given, then draws from those. Names are measured in bold throughout, so the
 * space reserved, the cut and the drawn text agree. Which row is selected is not stored here but
 * asked through a callback at each paint.
 */
#include "ExplorerHitDelegate.h"

#include "ExplorerRowStyle.h"
#include "ExplorerRows.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace vantorel {

namespace {

QFont nameFont()
{
    return KitFonts::monospaced(ExplorerRowStyle::kCallout);
}

QFont boldNameFont()
{
    QFont font = nameFont();
    font.setBold(true);
    return font;
}

QFont badgeFont()
{
    return KitFonts::system(ExplorerRowStyle::kCaption2);
}

QFont subtitleFont()
{
    return KitFonts::monospaced(ExplorerRowStyle::kCaption);
}

// A range fits when it lies inside the text and cuts no surrogate pair.
bool fits(const TextRange &range, const QString &text)
{
    // In a text of 5 units the range at 1 of length 2 ends at 3 and passes this check; the one at
    // 4 of length 2 ends at 6 and fails, as does an empty range.
    if (range.location < 0 || range.length <= 0 || range.end() > text.size())
        return false;
    const auto splitsPair = [&](qsizetype at) {
        // The bounds keep both lookups inside the text: a range may start at 0 or end at the
        // text's end, where there is no pair to cut.
        return at > 0 && at < text.size() && text.at(at).isLowSurrogate()
            && text.at(at - 1).isHighSurrogate();
    };
    return !splitsPair(range.location) && !splitsPair(range.end());
}

} // namespace

ExplorerHitDelegate::ExplorerHitDelegate(std::function<bool(int row)> isSelected, QObject *parent)
    : QStyledItemDelegate(parent), m_isSelected(std::move(isSelected))
{ }

void ExplorerHitDelegate::prepareName(QTextLayout &layout, const ObjectHit &hit, bool dark,
                                      qreal width)
{
    QString text = hit.object.name();
    // A negative width skips the cut. A name exactly as wide as the width stays whole, which is
    // the case when geometry() had room for its full bold width.
    if (width >= 0 && QFontMetricsF(boldNameFont()).horizontalAdvance(text) > width) {
        // Measured in bold so that the cut text fits whatever runs are bold.
        text = QFontMetricsF(boldNameFont()).elidedText(text, Qt::ElideRight, width);
    }
    // The added ellipsis is not part of the name, so no range may reach it: a name cut to 6 units
    // keeps 5, and a range ending at 7 is dropped whole, not shortened. A name that ends in an
    // ellipsis of its own and was not cut counts in full.
    const qsizetype kept
        = text.endsWith(QChar(0x2026)) && text != hit.object.name() ? text.size() - 1 : text.size();
    QList<QTextLayout::FormatRange> formats;
    for (const TextRange &range : hit.ranges) {
        // Ranges refer to the full name. Their positions still hold in the cut text because only
        // the tail was replaced.
        if (!fits(range, hit.object.name()) || range.end() > kept)
            continue;
        QTextLayout::FormatRange format;
        format.start = int(range.location);
        format.length = int(range.length);
        format.format.setFont(boldNameFont());
        format.format.setForeground(KitColors::primary(dark));
        formats.append(format);
    }
    layout.setText(text);
    layout.setFont(nameFont());
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(width >= 0 ? width : 1e6);
    layout.endLayout();
}

// Places the marker and icon from the left and the subtitle from the right, then gives the name
// what remains. In a row from 0 to 600 the content runs from 16 to 584, the marker from 16 to 26
// and the icon from 36 to 56, so the name starts at 66.
ExplorerHitDelegate::Geometry ExplorerHitDelegate::geometry(const ObjectHit &hit,
                                                            const QRectF &rect)
{
    Geometry g;
    g.background = rect.adjusted(kOuterPadding, 0, -kOuterPadding, -kRowSpacing);
    const QRectF content = g.background.adjusted(kHorizontalPadding, kVerticalPadding,
                                                 -kHorizontalPadding, -kVerticalPadding);
    g.marker = QRectF(content.left(), content.top(), kMarkerWidth, content.height());
    g.icon = QRectF(g.marker.right() + kSpacing, content.top(), kIconWidth, content.height());
    const qreal subtitleWidth
        = QFontMetricsF(subtitleFont()).horizontalAdvance(hit.object.subtitle());
    g.subtitle
        = QRectF(content.right() - subtitleWidth, content.top(), subtitleWidth, content.height());
    const qreal badgeWidth
        = QFontMetricsF(badgeFont()).horizontalAdvance(hit.object.kindLabel()) + 2 * kBadgePadding;
    const qreal nameLeft = g.icon.right() + kSpacing;
    // Name, badge and at least 4 of flexible space share what the subtitle leaves.
    const qreal nameRoom
        = std::max<qreal>(0, g.subtitle.left() - 4 - badgeWidth - kSpacing - nameLeft);
    // In that row, a subtitle 100 wide and a badge 40 wide leave the name 484 - 4 - 40 - 10 - 66 =
    // 364. A shorter name takes just its own width, and the badge follows it. The room is held at
    // 0 or more because prepareName() takes a negative width to mean no limit.
    const qreal nameWidth
        = std::min(nameRoom, QFontMetricsF(boldNameFont()).horizontalAdvance(hit.object.name()));
    g.name = QRectF(nameLeft, content.top(), nameWidth, content.height());
    const qreal badgeHeight = QFontMetricsF(badgeFont()).height() + 2;
    g.badge = QRectF(g.name.right() + kSpacing, content.center().y() - badgeHeight / 2, badgeWidth,
                     badgeHeight);
    return g;
}

void ExplorerHitDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // The cast is unchecked: the view's model must itself be an ExplorerRows<ObjectHit>, not a
    // proxy over one.
    const auto *rows = static_cast<const ExplorerRows<ObjectHit> *>(index.model());
    const ObjectHit &hit = rows->row(index.row());
    const bool dark = KitColors::isDark(option.palette);
    const bool selected = m_isSelected && m_isSelected(index.row());
    const Geometry g = geometry(hit, option.rect);
    const QColor secondary = KitColors::secondary(dark);
    const QColor accent = KitColors::accent(dark);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        ExplorerRowStyle::paintSelection(*painter, g.background, dark);
        KitSymbols::draw(*painter, QStringLiteral("chevron.right"), g.marker, 9, accent);
    }
    KitSymbols::draw(*painter, hit.object.iconName(), g.icon, 15, accent);

    QTextLayout name;
    prepareName(name, hit, dark, g.name.width());
    // Colours the runs that have no format; the matched runs carry their own colour.
    painter->setPen(KitColors::primary(dark));
    const qreal lineHeight = name.lineCount() > 0 ? name.lineAt(0).height() : 0;
    name.draw(painter, QPointF(g.name.left(), g.name.center().y() - lineHeight / 2));

    QPainterPath capsule;
    capsule.addRoundedRect(g.badge, g.badge.height() / 2, g.badge.height() / 2);
    painter->fillPath(capsule, KitColors::withOpacity(secondary, 0.12));
    painter->setFont(badgeFont());
    painter->setPen(secondary);
    painter->drawText(g.badge, Qt::AlignCenter, hit.object.kindLabel());

    painter->setFont(subtitleFont());
    painter->drawText(g.subtitle, Qt::AlignRight | Qt::AlignVCenter, hit.object.subtitle());
    painter->restore();
}

QSize ExplorerHitDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    const qreal line = QFontMetricsF(boldNameFont()).height();
    return QSize(240, qCeil(line + 2 * kVerticalPadding + kRowSpacing));
}

} // namespace vantorel
