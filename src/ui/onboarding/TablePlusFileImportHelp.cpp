/*
 * Paints a help card with a title and numbered, word-wrapped steps. Nothing is cached: each paint
 * lays the card out from top to bottom in its natural size, moving y down by the measured height
 * of each step, and the painter scales the result into the widget. All colours are opacities of
 * the one ink, so a new ink needs only a repaint.
 */
#include "TablePlusFileImportHelp.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorel {

namespace {
constexpr double kRadius = 16;
constexpr double kPadding = 28;
constexpr double kBadge = 24;
} // namespace

TablePlusFileImportHelp::TablePlusFileImportHelp(const QColor &ink, const QStringList &steps,
                                                 QWidget *parent)
    : QWidget(parent), m_ink(ink), m_steps(steps)
{
    // Clicks and hovering pass through to whatever lies beneath the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TablePlusFileImportHelp::setInk(const QColor &ink)
{
    m_ink = ink;
    update();
}

void TablePlusFileImportHelp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on all coordinates are in kNaturalSize, not in the widget's own size.
    KitPainting::scaleIntoFrame(painter, size(), kNaturalSize);
    const int width = kNaturalSize.width();
    // Half a unit inside on each side, from 0.5 to 559.5 across, so that the outline of width 1
    // lies wholly within the card instead of being cut at the edge.
    const QRectF card = QRectF(QPointF(0, 0), QSizeF(kNaturalSize)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    painter.fillPath(shape, KitColors::withOpacity(m_ink, 0.04));
    painter.setPen(QPen(KitColors::withOpacity(m_ink, 0.12), 1));
    painter.drawPath(shape);

    double y = kPadding;
    const double x = kPadding;
    // What remains beside the badge and its gap of 12: 560 - 56 - 24 - 12 = 468.
    const double textWidth = width - 2 * kPadding - kBadge - 12;
    const QFont titleFont = KitFonts::system(17, QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(m_ink);
    const double titleHeight = QFontMetricsF(titleFont).height();
    painter.drawText(QRectF(x, y, width - 2 * kPadding, titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, title());
    y += titleHeight + 18;

    const QFont stepFont = KitFonts::system(KitFonts::kBody);
    const QFont numberFont = KitFonts::system(11, QFont::DemiBold);
    for (int i = 0; i < m_steps.size(); ++i) {
        const QRectF badge(x, y, kBadge, kBadge);
        // The pen still holds the colour of the last text drawn and would outline the badge.
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitColors::withOpacity(m_ink, 0.10));
        painter.drawEllipse(badge);
        painter.setFont(numberFont);
        painter.setPen(m_ink);
        painter.drawText(badge, Qt::AlignCenter, QString::number(i + 1));
        painter.setFont(stepFont);
        painter.setPen(KitColors::withOpacity(m_ink, 0.8));
        const QRectF textBox(x + kBadge + 12, y, textWidth, 200);
        // Measured with the painter's current font, so the step font must be set before this. The
        // box height of 200 is only room for measuring; the drawn box takes the height found.
        const QRectF used = painter.boundingRect(textBox, Qt::TextWordWrap, m_steps[i]);
        painter.drawText(QRectF(textBox.left(), y + (kBadge - QFontMetricsF(stepFont).height()) / 2,
                                textWidth, used.height()),
                         Qt::TextWordWrap, m_steps[i]);
        // The taller of badge and text decides the advance: text 18 high moves y by 24 + 14 = 38,
        // text 36 high by 50.
        y += std::max(kBadge, used.height()) + 14;
    }
}

} // namespace vantorel
