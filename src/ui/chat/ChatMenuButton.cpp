/*
 * Draws a flat button with a symbol and a label that opens its own menu on press. The label drives
 * the size hint, and painting uses the same spacing constants, so both must change together. Hover
 * is tracked by hand because the style draws none of this face.
 */
#include "ChatMenuButton.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <algorithm>

namespace vantorel {

namespace {

constexpr int kSymbolPixels = 12;
constexpr int kSpacing = 4;
constexpr int kHorizontalPadding = 6;
constexpr int kVerticalPadding = 3;
constexpr double kRadius = 6;

} // namespace

ChatMenuButton::ChatMenuButton(const QString &symbol, QWidget *parent)
    : QToolButton(parent), m_symbol(symbol), m_menu(new QMenu(this))
{
    setFont(KitFonts::system(KitFonts::kCaption));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click leaves the keyboard focus where it was, for instance in a text field.
    setFocusPolicy(Qt::NoFocus);
    setMenu(m_menu);
    // The open menu takes the pointer's events, so the leave that ended the hover was missed.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        m_hovering = rect().contains(mapFromGlobal(QCursor::pos()));
        update();
    });
}

void ChatMenuButton::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    // The label is painted by hand and never set as the button's text, so assistive tools need it
    // given separately.
    setAccessibleName(label);
    updateGeometry();
    update();
}

// A label 80 wide and 15 high gives 12 + 4 + 80 + 12 = 108 by 15 + 6 = 21; paintEvent() takes the
// same parts off again and has 80 left for the text.
QSize ChatMenuButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = kSymbolPixels + kSpacing + metrics.horizontalAdvance(m_label);
    const int height = std::max(kSymbolPixels, metrics.height());
    return {width + 2 * kHorizontalPadding, height + 2 * kVerticalPadding};
}

QIcon ChatMenuButton::markIcon(bool checked)
{
    if (checked)
        return KitSymbols::icon(QStringLiteral("checkmark"));
    // An unchecked entry gets a transparent icon of the style's small size instead of none, so its
    // text keeps the place of an icon beside it.
    const int side = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    QPixmap blank(side, side);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

QAction *ChatMenuButton::addTitle(QMenu &menu, const QString &title)
{
    QAction *action = menu.addAction(title);
    // Disabled, so the title reads as a heading and cannot be chosen. The menu owns the action.
    action->setEnabled(false);
    QFont font = menu.font();
    font.setWeight(QFont::DemiBold);
    action->setFont(font);
    return action;
}

void ChatMenuButton::paintEvent(QPaintEvent *)
{
    // Drawn whole: the style's frame and menu arrow are not part of this face.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    // isDown() keeps the background while the button is pressed, even if the hover flag has been
    // cleared.
    if (m_hovering || isDown())
        KitPainting::roundedRect(painter, QRectF(rect()), kRadius,
                                 KitColors::withOpacity(KitColors::primary(dark), 0.08));
    const QColor color = KitColors::secondary(dark);
    const QRectF symbolRect(kHorizontalPadding, 0, kSymbolPixels, height());
    KitSymbols::draw(painter, m_symbol, symbolRect, kSymbolPixels, color);
    painter.setPen(color);
    painter.setFont(font());
    const QRect textRect(kHorizontalPadding + kSymbolPixels + kSpacing, 0,
                         width() - kHorizontalPadding * 2 - kSymbolPixels - kSpacing, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
}

void ChatMenuButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    m_hovering = true;
    update();
}

void ChatMenuButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    m_hovering = false;
    update();
}

} // namespace vantorel
