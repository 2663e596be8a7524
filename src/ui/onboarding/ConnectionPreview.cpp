/*
 * Paints a sample card from a copy of a connection's values. All positions are in the coordinates
 * of kNaturalSize, and one scaling step at the start of paintEvent() fits them to the widget, so
 * the texts are shortened to the natural width and not to the widget's real one. The setters store
 * their value and ask for a repaint; theme, colours and shortened texts are worked out again on
 * each paint.
 */
#include "ConnectionPreview.h"

#include "core/kit/ConnectionTheme.h"
#include "core/onboarding/ConnectionPreviewText.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace vantorel {

namespace {
constexpr qreal kRadius = 26;
constexpr qreal kPadding = 34;

// Measuring and painting share these font functions; a font changed in only one of the two would
// make the shortened text too long or too short.
QFont titleFont()
{
    return KitFonts::system(30, QFont::DemiBold);
}
QFont addressFont()
{
    return KitFonts::monospaced(14);
}
QFont smallFont()
{
    return KitFonts::system(12, QFont::Medium);
}
} // namespace

ConnectionPreview::ConnectionPreview(const Values &values, const QColor &ink, QWidget *parent)
    : QWidget(parent), m_values(values), m_ink(ink)
{
    // Clicks pass through to whatever lies beneath the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ConnectionPreview::setValues(const Values &values)
{
    m_values = values;
    update();
}

void ConnectionPreview::setInk(const QColor &ink)
{
    m_ink = ink;
    update();
}

// With the 560 by 380 natural size this is a 520 by 320 card at (20, 30).
QRectF ConnectionPreview::cardRect() const
{
    // The card leans a little inside its frame so it reads as an illustration; drawn at its
    // own size and scaled to the frame.
    return QRectF(QPointF(0, 0), QSizeF(kNaturalSize)).adjusted(20, 30, -20, -30);
}

// Here 520 - 2 * 34 = 452. The lower bound keeps the width from turning negative if the padding
// ever outgrew the card.
qreal ConnectionPreview::textWidth() const
{
    return qMax<qreal>(0, cardRect().width() - 2 * kPadding);
}

QString ConnectionPreview::shownTitle() const
{
    return QFontMetricsF(titleFont())
        .elidedText(ConnectionPreviewText::title(m_values.name), Qt::ElideRight, textWidth());
}

QString ConnectionPreview::shownAddress() const
{
    // Cutting in the middle keeps both ends of a long address readable, while a long title loses
    // only its end.
    return QFontMetricsF(addressFont())
        .elidedText(ConnectionPreviewText::address(m_values.engine, m_values.host, m_values.port,
                                                   m_values.filePath),
                    Qt::ElideMiddle, textWidth());
}

QString ConnectionPreview::shownDetail() const
{
    return QFontMetricsF(smallFont())
        .elidedText(ConnectionPreviewText::detail(m_values.engine, m_values.database),
                    Qt::ElideMiddle, textWidth());
}

void ConnectionPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KitPainting::scaleIntoFrame(painter, size(), kNaturalSize);
    const bool dark = KitColors::isDark(this);
    const ConnectionTheme theme = ConnectionTheme::lookup(m_values.themeID);
    const QRectF card = cardRect();
    // The painter's opacity multiplies with each colour's alpha: text drawn at 0.55 ends up at
    // 0.385 in light mode and 0.275 in dark.
    painter.setOpacity(dark ? 0.5 : 0.7);

    QLinearGradient wash(card.topLeft(), card.bottomRight());
    wash.setColorAt(0, KitColors::fromRGB(theme.wash, dark ? 0.18 : 0.9));
    wash.setColorAt(1, KitColors::fromRGB(theme.swatchRGB, dark ? 0.28 : 0.35));
    KitPainting::roundedRect(painter, card, kRadius, wash, KitColors::withOpacity(m_ink, 0.12), 1);

    // The theme's stripe along the top.
    QPainterPath stripe;
    // The stripe runs from y 64 to 72, and its gradient is given the same two ends. A radius of 4,
    // half the height, rounds the ends fully.
    stripe.addRoundedRect(QRectF(card.left() + kPadding, card.top() + kPadding, 56, 8), 4, 4);
    painter.fillPath(
        stripe, KitColors::swatchGradient(theme, card.top() + kPadding, card.top() + kPadding + 8));

    const qreal left = card.left() + kPadding;
    // The rows start at y 94, 120, 178 and 206, and the last ends at 226. The badge hangs from the
    // card's bottom and starts at 290, so changed row heights must stay above that.
    qreal y = card.top() + kPadding + 30;
    painter.setPen(KitColors::withOpacity(m_ink, 0.55));
    painter.setFont(smallFont());
    painter.drawText(QRectF(left, y, textWidth(), 20), Qt::AlignLeft | Qt::TextSingleLine,
                     displayName(m_values.engine).toUpper());
    y += 26;
    painter.setPen(m_ink);
    painter.setFont(titleFont());
    painter.drawText(QRectF(left, y, textWidth(), 44), Qt::AlignLeft | Qt::TextSingleLine,
                     shownTitle());
    y += 58;
    painter.setPen(KitColors::withOpacity(m_ink, 0.75));
    painter.setFont(addressFont());
    painter.drawText(QRectF(left, y, textWidth(), 24), Qt::AlignLeft | Qt::TextSingleLine,
                     shownAddress());
    y += 28;
    painter.setPen(KitColors::withOpacity(m_ink, 0.55));
    painter.setFont(smallFont());
    painter.drawText(QRectF(left, y, textWidth(), 20), Qt::AlignLeft | Qt::TextSingleLine,
                     shownDetail());

    if (m_values.readOnly) {
        const QString text = QStringLiteral("Read-only");
        // The extra 40 covers the 28 before the text (10 inset, 12 symbol, 6 gap), the 8 after it
        // and 4 to spare. The text relies on the small font still set from the detail row.
        const qreal width = QFontMetricsF(smallFont()).horizontalAdvance(text) + 40;
        const QRectF badge(left, card.bottom() - kPadding - 26, width, 26);
        KitPainting::roundedRect(painter, badge, 13, KitColors::withOpacity(m_ink, 0.08));
        KitSymbols::draw(painter, QStringLiteral("lock.fill"),
                         QRectF(badge.left() + 10, badge.top(), 12, badge.height()), 11,
                         KitColors::withOpacity(m_ink, 0.7));
        painter.drawText(badge.adjusted(28, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

} // namespace vantorel
