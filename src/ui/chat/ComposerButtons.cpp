/*
 * Paints the composer's two action buttons by hand: a circle holding a send or stop symbol, and a
 * capsule holding a play symbol, a label and a key hint. The setters store the new look and ask
 * for a repaint, and the paint code reads those members and the enabled state afresh each time.
 * Both buttons have a fixed size policy, so sizeHint() alone decides how large a layout makes
 * them.
 */
#include "ComposerButtons.h"

#include "core/app/ShortcutAction.h"
#include "ui/app/ShortcutDisplayText.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorel {

namespace {

constexpr double kDisabledSendOpacity = 0.18;
constexpr double kHintOpacity = 0.7;

// Serves only to make the hint's text on the Run button; nothing here binds the key itself.
Shortcut submitShortcut()
{
    Shortcut shortcut;
    shortcut.command = true;
    shortcut.key = QStringLiteral("return");
    return shortcut;
}

} // namespace

ComposerSendButton::ComposerSendButton(const ConnectionTheme &theme, QWidget *parent)
    : QAbstractButton(parent), m_theme(theme)
{
    setObjectName(QStringLiteral("composerSendButton"));
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, so typing can go on after it.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Send"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ComposerSendButton::setRole(Role role)
{
    if (m_role == role)
        return;
    m_role = role;
    // The button draws a symbol and has no text, so assistive technologies depend on this name
    // changing together with the role.
    setAccessibleName(role == Role::stop ? QStringLiteral("Stop") : QStringLiteral("Send"));
    update();
}

void ComposerSendButton::setLarge(bool large)
{
    m_large = large;
    // The size hint depends on m_large, so the layout has to ask for it again; update() alone
    // would repaint at the old size.
    updateGeometry();
    update();
}

void ComposerSendButton::setTheme(const ConnectionTheme &theme)
{
    m_theme = theme;
    update();
}

QSize ComposerSendButton::sizeHint() const
{
    const int diameter = m_large ? 34 : 30;
    return {diameter, diameter};
}

void ComposerSendButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    // Half a pixel off each side keeps the antialiased edge inside the widget: the 30-pixel button
    // draws a circle 29 pixels across.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addEllipse(circle);
    // Stop counts as lit even on a disabled button, so only a disabled send button turns grey.
    const bool lit = m_role == Role::stop || isEnabled();
    if (lit)
        painter.fillPath(shape, KitColors::swatchGradient(m_theme, circle.top(), circle.bottom()));
    else
        painter.fillPath(shape,
                         KitColors::withOpacity(KitColors::systemGrey(dark), kDisabledSendOpacity));
    const bool stop = m_role == Role::stop;
    const int pixels = stop ? (m_large ? 14 : 12) : (m_large ? 16 : 14);
    const QColor ink = lit ? QColor(Qt::white) : KitColors::secondary(dark);
    KitSymbols::draw(painter, stop ? QStringLiteral("stop.fill") : QStringLiteral("arrow.up"),
                     circle, pixels, ink);
}

ComposerRunButton::ComposerRunButton(const ConnectionTheme &theme, QWidget *parent)
    : QAbstractButton(parent), m_theme(theme), m_hint(shortcutDisplayText(submitShortcut()))
{
    setObjectName(QStringLiteral("composerRunButton"));
    setText(QStringLiteral("Run"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ComposerRunButton::setLarge(bool large)
{
    m_large = large;
    updateGeometry();
    update();
}

void ComposerRunButton::setTheme(const ConnectionTheme &theme)
{
    m_theme = theme;
    update();
}

QFont ComposerRunButton::labelFont() const
{
    return KitFonts::system(KitFonts::kCallout, QFont::Medium);
}

// Adds up what paintEvent() lays out from left to right: padding, symbol, gap of 5, label, gap of
// 5, hint, padding. Apart from the two texts that is 28 + 12 + 10 = 50 pixels when large and 24 +
// 11 + 10 = 45 when not.
QSize ComposerRunButton::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    const int symbol = m_large ? 12 : 11;
    const int paddingX = m_large ? 14 : 12;
    const int paddingY = m_large ? 9 : 7;
    const int width = paddingX * 2 + symbol + 5 + metrics.horizontalAdvance(text()) + 5
        + metrics.horizontalAdvance(m_hint);
    return {width, paddingY * 2 + metrics.height()};
}

void ComposerRunButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const double radius = bounds.height() / 2;
    if (isEnabled())
        KitPainting::roundedRect(painter, bounds, radius,
                                 KitColors::swatchGradient(m_theme, bounds.top(), bounds.bottom()));
    else
        KitPainting::roundedRect(painter, bounds, radius,
                                 KitColors::disabledFill(KitColors::isDark(this)));
    const QFontMetrics metrics(labelFont());
    // The symbol size, the padding and the gaps of 5 repeat the numbers in sizeHint(). Change both
    // together, or the hint gets clipped or the capsule's ends become uneven.
    const int symbol = m_large ? 12 : 11;
    double x = m_large ? 14 : 12;
    // A disabled button's label is faint too, or on a dark window it reads as enabled.
    const QColor label
        = isEnabled() ? QColor(Qt::white) : KitColors::disabledLabel(KitColors::isDark(this));
    KitSymbols::draw(painter, QStringLiteral("play.fill"), QRectF(x, 0, symbol, bounds.height()),
                     symbol, label);
    x += symbol + 5;
    painter.setFont(labelFont());
    painter.setPen(label);
    const int textWidth = metrics.horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, textWidth, bounds.height()), Qt::AlignVCenter, text());
    x += textWidth + 5;
    // On the gradient the hint is a fainter white than the label; on a disabled button both share
    // the one faint colour.
    painter.setPen(isEnabled() ? KitColors::withOpacity(Qt::white, kHintOpacity) : label);
    painter.drawText(QRectF(x, 0, bounds.width() - x, bounds.height()), Qt::AlignVCenter, m_hint);
}

} // namespace vantorel
