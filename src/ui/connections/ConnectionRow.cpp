/*
 * Paints one connection as a list row: background, selection dot, engine badge, name with an
 * optional lock, address, database and chevron. Positions are worked out from both ends: the dot
 * and badge advance from the left, the chevron, database and address are placed from the right,
 * and the name gets the space between. All of it derives from the given rectangle on each call and
 * no state is kept. The dot's rectangle comes from its own method, so it can be found without
 * painting.
 */
#include "ConnectionRow.h"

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

constexpr double kPadX = 14;
constexpr double kSpacing = 12;
constexpr double kDot = 18;
constexpr double kIcon = 26;
constexpr double kChevron = 12;

// Traces the row clockwise from the top left, rounding just the ends asked for, so adjoining rows
// meet with straight edges. With a radius of 0 a corner's curve starts and ends on the corner
// itself and leaves it square.
QPainterPath background(const QRectF &rect, bool roundTop, bool roundBottom)
{
    const double r = ConnectionRow::kCornerRadius;
    const double top = roundTop ? r : 0;
    const double bottom = roundBottom ? r : 0;
    QPainterPath path;
    path.moveTo(rect.left() + top, rect.top());
    path.lineTo(rect.right() - top, rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + top));
    path.lineTo(rect.right(), rect.bottom() - bottom);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - bottom, rect.bottom()));
    path.lineTo(rect.left() + bottom, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - bottom));
    path.lineTo(rect.left(), rect.top() + top);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + top, rect.top()));
    path.closeSubpath();
    return path;
}

} // namespace

QRectF ConnectionRow::selectorRect(const QRectF &rect)
{
    return QRectF(rect.left() + kPadX, rect.center().y() - kDot / 2, kDot, kDot);
}

void ConnectionRow::paint(QPainter &painter, const QRectF &rect, const Connection &connection,
                          const Look &look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = look.dark;
    QColor fill = Qt::transparent;
    // Selection wins over hovering; a row with neither keeps the transparent fill and skips the
    // path altogether.
    if (look.selected)
        fill = KitColors::withOpacity(KitColors::accent(dark), 0.14);
    else if (look.hovering)
        fill = KitColors::withOpacity(KitColors::primary(dark), 0.05);
    if (fill.alpha() > 0)
        painter.fillPath(background(rect, look.isFirst, look.isLast), fill);

    if (look.showSelector)
        SelectionDot::paint(painter, selectorRect(rect), look.selected, dark);
    // The dot's room is kept even when no selector is shown, so the content doesn't shift when it
    // appears. From a left edge of 0 the badge starts at 44 and the name at 82.
    double x = rect.left() + kPadX + kDot + kSpacing;
    const double midY = rect.center().y();
    ConnectionIcon::paint(painter, QRectF(x, midY - kIcon / 2, kIcon, kIcon), connection.themeID(),
                          connection.engine());
    x += kIcon + kSpacing;

    const QFont nameFont = KitFonts::system(12, QFont::DemiBold);
    const QFont captionFont = KitFonts::system(KitFonts::kCaption);
    const QFont databaseFont = KitFonts::monospaced(KitFonts::kCaption);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF captionMetrics(captionFont);
    const QFontMetricsF databaseMetrics(databaseFont);

    // From the trailing edge: chevron, database, address; the name takes what is left.
    const double right = rect.right() - kPadX;
    const QRectF chevron(right - kChevron, rect.top(), kChevron, rect.height());
    // Follows the text between 90 and 200, so short names still line up as a column and long ones
    // are elided.
    const double databaseWidth
        = std::max(90.0, std::min(databaseMetrics.horizontalAdvance(connection.database()), 200.0));
    const QRectF database(chevron.left() - kSpacing - databaseWidth, rect.top(), databaseWidth,
                          rect.height());
    const double lockWidth = connection.readOnly() ? 10 + kSpacing : 0;
    const double nameMin = 130;
    // What the address may take once the name has its minimum, the lock its room and 16 of gap. In
    // a writable row 600 wide with a 90 wide database, that column starts at 472, leaving 460 -
    // 228 = 232; a lock takes 22 of it. In a narrow row this reaches 0 and the address vanishes
    // first.
    const double addressRoom
        = std::max(0.0, database.left() - kSpacing - (x + nameMin + lockWidth + 16));
    const double addressWidth
        = std::min(captionMetrics.horizontalAdvance(connection.displayAddress()), addressRoom);
    const QRectF address(database.left() - kSpacing - addressWidth, rect.top(), addressWidth,
                         rect.height());
    // A short address gives its unused room to the name: in the same row an address of 150 starts
    // at 310, so the name gets 310 - 16 - 82 = 212. An address filling its 232 leaves exactly the
    // minimum of 130.
    const double nameRoom = std::max(nameMin, address.left() - 16 - lockWidth - x);

    painter.setFont(nameFont);
    painter.setPen(KitColors::primary(dark));
    const QString name = KitText::elidedRight(connection.name(), nameFont, nameRoom);
    KitPainting::leftAlignedLine(painter, QRectF(x, rect.top(), nameRoom, rect.height()), name);
    // Placed by the width of the elided text, so the lock follows the visible name. Its gap of 6
    // and width of 10 fit in the 22 set aside.
    if (connection.readOnly())
        KitSymbols::draw(
            painter, QStringLiteral("lock.fill"),
            QRectF(x + nameMetrics.horizontalAdvance(name) + 6, rect.top(), 10, rect.height()), 9,
            KitColors::systemOrange(dark));

    painter.setFont(captionFont);
    painter.setPen(KitColors::secondary(dark));
    KitPainting::leftAlignedLine(
        painter, address,
        KitText::elidedRight(connection.displayAddress(), captionFont, address.width()));
    painter.setFont(databaseFont);
    painter.setPen(KitColors::tertiary(dark));
    KitPainting::leftAlignedLine(
        painter, database,
        KitText::elidedRight(connection.database(), databaseFont, database.width()));
    KitSymbols::draw(painter, QStringLiteral("chevron.right"), chevron, 11,
                     look.hovering ? KitColors::secondary(dark)
                                   : KitColors::withOpacity(KitColors::tertiary(dark), 0.5));
    painter.restore();
}

} // namespace vantorel
