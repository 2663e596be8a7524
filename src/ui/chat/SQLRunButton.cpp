/*
 * Draws a capsule-shaped button by hand: a symbol, the title and, if one is set, a key hint in a
 * chip. setLook() stores the look, then asks for a new layout and a repaint. sizeHint() and
 * paintEvent() each add up the same paddings, spacings and font widths, so a change to one must be
 * made in the other or the content no longer fits the capsule.
 */
#include "SQLRunButton.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace vantorel {

namespace {

constexpr int kPadX = 14;
constexpr int kPadY = 7;
constexpr int kSpacing = 8;
constexpr int kSymbol = 12;
constexpr int kHintPadX = 5;
constexpr int kHintPadY = 1;

} // namespace

SQLRunButton::SQLRunButton(ConnectionTheme theme, QWidget *parent)
    : QAbstractButton(parent), m_theme(std::move(theme))
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a click does not focus it, so clicking leaves the keyboard where
    // it was.
    setFocusPolicy(Qt::TabFocus);
}

void SQLRunButton::setLook(bool prominent, const QString &symbol, const QString &title,
                           const QString &hint)
{
    m_prominent = prominent;
    m_symbol = symbol;
    m_hint = hint;
    setText(title);
    setAccessibleName(title);
    // Title and hint change the size hint; update() alone would repaint at the old width.
    updateGeometry();
    update();
}

QFont SQLRunButton::titleFont() const
{
    return KitFonts::system(KitFonts::kCallout, QFont::Medium);
}

QFont SQLRunButton::hintFont() const
{
    return KitFonts::system(KitFonts::kCaption, QFont::DemiBold);
}

// Without a hint this is an invalid QSize of -1 by -1, so callers test m_hint before using it.
QSize SQLRunButton::hintSize() const
{
    if (m_hint.isEmpty())
        return {};
    const QFontMetrics metrics(hintFont());
    return {metrics.horizontalAdvance(m_hint) + 2 * kHintPadX, metrics.height() + 2 * kHintPadY};
}

// For example, a title 60 wide and 16 high with a 30 by 16 chip gives 12 + 8 + 60 + 8 + 30 + 28 =
// 146 by 16 + 14 = 30.
QSize SQLRunButton::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    int width = kSymbol + kSpacing + metrics.horizontalAdvance(text());
    int height = std::max(kSymbol, metrics.height());
    if (!m_hint.isEmpty()) {
        width += kSpacing + hintSize().width();
        height = std::max(height, hintSize().height());
    }
    return {width + 2 * kPadX, height + 2 * kPadY};
}

void SQLRunButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const bool dark = KitColors::isDark(this);
    // The half-pixel inset keeps the smoothed edge inside the widget; a radius of half the height
    // makes the ends semicircles.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    if (m_prominent)
        painter.fillPath(shape, KitColors::swatchGradient(m_theme, capsule.top(), capsule.bottom()));
    else
        painter.fillPath(shape, KitColors::withOpacity(KitColors::systemGrey(dark), 0.14));
    // The pressed shade goes on before the symbol and text, so they keep their full colour.
    if (isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 40));
    const QColor ink = m_prominent ? QColor(Qt::white) : KitColors::primary(dark);

    const int middle = height() / 2;
    int x = kPadX;
    KitSymbols::draw(painter, m_symbol, QRectF(x, middle - kSymbol / 2.0, kSymbol, kSymbol),
                     kSymbol, ink);
    x += kSymbol + kSpacing;
    painter.setFont(titleFont());
    painter.setPen(ink);
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(text());
    painter.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_hint.isEmpty())
        return;
    x += titleWidth + kSpacing;
    const QSize hint = hintSize();
    const QRectF chip(x, middle - hint.height() / 2.0, hint.width(), hint.height());
    QPainterPath chipShape;
    chipShape.addRoundedRect(chip, 4, 4);
    painter.fillPath(chipShape, m_prominent ? KitColors::withOpacity(Qt::white, 0.22)
                                            : KitColors::withOpacity(ink, 0.08));
    // The pen is still the title's ink, so only the font changes.
    painter.setFont(hintFont());
    painter.drawText(chip, Qt::AlignCenter, m_hint);
}

} // namespace vantorel
