/*
 * Draws a connection card straight into a painter the caller supplies, without a widget or state
 * of its own. The surface with its shadow comes first, then icon, texts, lock and chevron, and the
 * selection dot last. Hover, selection and dark mode arrive in the Look, and all positions are
 * derived from the given rectangle.
 */
#include "ConnectionCard.h"

#include "ConnectionIcon.h"
#include "core/store/Connection.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"
#include "ui/kit/SelectionDot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace vantorel {

namespace {

// At the card height of 58, the vertical inset of 12 leaves 34, exactly the icon's size. A change
// to one of these needs the others checked.
constexpr double kPadX = 13;
constexpr double kIcon = 34;
constexpr double kSpacing = 11;
constexpr double kChevron = 12;

// Surface and border are translucent black or white, so the background decides the final tone. In
// light mode without hover the shadow opacity is 0 and that step is skipped.
void paintSurface(QPainter &painter, const QRectF &rect, const ConnectionCard::Look &look)
{
    const double radius = ConnectionCard::kCornerRadius;
    const bool dark = look.dark;
    // Shadow first, under the surface: only a drop when hovered, a hairline in dark mode.
    const double shadowOpacity = dark ? 0.32 : (look.hovering ? 0.06 : 0);
    if (shadowOpacity > 0) {
        // When hovered, the shadow reaches 3 past the sides and 6 below the bottom, while its top
        // starts 1 inside the card, so it reads as a drop.
        const double offset = look.hovering ? 3 : 0;
        const double spread = look.hovering ? 3 : 0.5;
        KitPainting::cachedRoundedRect(
            painter, rect.translated(0, offset).adjusted(-spread, -spread + 1, spread, spread),
            radius + spread, KitColors::withOpacity(Qt::black, shadowOpacity / 2));
    }
    const QColor surface = dark ? KitColors::withOpacity(Qt::white, look.hovering ? 0.11 : 0.07)
                                : KitColors::withOpacity(Qt::black, look.hovering ? 0.065 : 0.045);
    const QColor border
        = dark ? KitColors::withOpacity(Qt::white, 0.1) : KitColors::withOpacity(Qt::black, 0.07);
    KitPainting::cachedRoundedRect(painter, rect, radius, surface, border, 1);
    // Laid over the normal surface, not in place of it: a 10 % accent tint, and a 1.5 border that
    // covers the thinner one.
    if (look.selected) {
        const QColor accent = KitColors::accent(dark);
        KitPainting::cachedRoundedRect(painter, rect, radius, KitColors::withOpacity(accent, 0.1),
                                       accent, 1.5);
    }
}

} // namespace

// For a card 240 wide at the origin this gives x 214 to 232 and y 8 to 26.
QRectF ConnectionCard::selectorRect(const QRectF &rect)
{
    return QRectF(rect.right() - 8 - 18, rect.top() + 8, 18, 18);
}

void ConnectionCard::paint(QPainter &painter, const QRectF &rect, const Connection &connection,
                           const Look &look)
{
    // The caller's font, pen and render hints come back with restore(), so one painter can draw
    // many cards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintSurface(painter, rect, look);

    const bool dark = look.dark;
    const QRectF inner = rect.adjusted(kPadX, 12, -kPadX, -12);
    ConnectionIcon::paint(painter,
                          QRectF(inner.left(), inner.center().y() - kIcon / 2, kIcon, kIcon),
                          connection.themeID(), connection.engine());

    // The text column starts 58 from the card's left edge and ends 36 before its right one, so a
    // card 240 wide leaves 146.
    const double textLeft = inner.left() + kIcon + kSpacing;
    const double textRight = inner.right() - kChevron - kSpacing;
    const QFont nameFont = KitFonts::system(12, QFont::DemiBold);
    const QFont addressFont = KitFonts::system(KitFonts::kCaption);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF addressMetrics(addressFont);
    const double textHeight = nameMetrics.height() + 2 + addressMetrics.height();
    double y = inner.center().y() - textHeight / 2;

    // The lock's 10 and its gap of 5 are taken off before the name is elided, so 146 becomes 131
    // and a long name cannot push the lock into the chevron. On a very narrow card the room stops
    // at 0.
    const double lockWidth = connection.readOnly() ? 5 + 10 : 0;
    const double nameRoom = std::max(0.0, textRight - textLeft - lockWidth);
    const QString name = KitText::elidedRight(connection.name(), nameFont, nameRoom);
    painter.setFont(nameFont);
    painter.setPen(KitColors::primary(dark));
    const QRectF nameRect(textLeft, y, nameRoom, nameMetrics.height());
    KitPainting::leftAlignedLine(painter, nameRect, name);
    if (connection.readOnly()) {
        // Measured from the elided name, so the lock follows the last visible letter: a name 60
        // wide puts it 65 after the text's start.
        const double x = textLeft + nameMetrics.horizontalAdvance(name) + 5;
        KitSymbols::draw(painter, QStringLiteral("lock.fill"),
                         QRectF(x, y, 10, nameMetrics.height()), 9, KitColors::systemOrange(dark));
    }
    y += nameMetrics.height() + 2;
    painter.setFont(addressFont);
    painter.setPen(KitColors::secondary(dark));
    KitPainting::leftAlignedLine(
        painter, QRectF(textLeft, y, textRight - textLeft, addressMetrics.height()),
        KitText::elidedRight(connection.displayAddress(), addressFont, textRight - textLeft));

    const QColor chevron = look.hovering ? KitColors::secondary(dark)
                                         : KitColors::withOpacity(KitColors::tertiary(dark), 0.45);
    KitSymbols::draw(painter, QStringLiteral("chevron.right"),
                     QRectF(inner.right() - kChevron, inner.top(), kChevron, inner.height()), 11,
                     chevron);
    // The dot's square overlaps the chevron's box, so it is painted on top.
    if (look.showSelector)
        SelectionDot::paint(painter, selectorRect(rect), look.selected, dark);
    painter.restore();
}

} // namespace vantorel
