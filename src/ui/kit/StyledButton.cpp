/*
 * Sizes, draws and animates a button whose label is a row of items. setItems stores the row, and
 * both sizeHint and paintEvent measure it through itemSize, so the space asked for and the space
 * drawn agree. Colours and opacity are worked out at paint time from the enabled, pressed and
 * hover state. The spinner timer is meant for a visible button whose row holds a spinner;
 * setItems, showEvent and hideEvent start and stop it.
 */
#include "StyledButton.h"

#include "KitColors.h"
#include "KitFonts.h"
#include "KitPainting.h"
#include "KitSymbols.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimerEvent>

namespace vantorel {

namespace {
constexpr double kSpinnerSide = 14;
constexpr int kSpinnerIntervalMs = 80;
} // namespace

StyledButton::StyledButton(Look look, QWidget *parent) : QAbstractButton(parent), m_look(look)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

// Replaces the whole row; symbols and spinners add nothing to the accessible name. The size policy
// is fixed, so updateGeometry is needed for a layout to take up the new sizeHint; update alone
// would repaint at the old size.
void StyledButton::setItems(const QList<Item> &items, int spacing)
{
    m_items = items;
    m_spacing = spacing;
    QString accessible;
    for (const Item &item : items) {
        if (item.kind == Item::Kind::Text)
            accessible += item.text;
    }
    setAccessibleName(accessible);
    updateSpinnerTimer();
    updateGeometry();
    update();
}

// Built afresh on each call from the live state, so there is no copy to refresh when a press,
// hover or enable changes it.
FilledButtonStyle::HoverBody StyledButton::primaryBody() const
{
    return {isDown(), isEnabled(), m_hovering};
}

TintedButtonStyle::HoverBody StyledButton::secondaryBody() const
{
    return {isDown(), isEnabled(), m_hovering};
}

double StyledButton::drawnOpacity() const
{
    // A disabled primary button is drawn in the kit's disabled colours instead of faded: its
    // gradient at 0.4 still read as enabled on a dark window.
    if (m_look == Look::Primary)
        return isEnabled() ? primaryBody().opacity() : 1.0;
    return secondaryBody().opacity();
}

QColor StyledButton::labelColor() const
{
    const bool dark = KitColors::isDark(this);
    if (m_look == Look::Primary)
        return isEnabled() ? QColor(Qt::white) : KitColors::disabledLabel(dark);
    return KitColors::primary(dark);
}

QSizeF StyledButton::itemSize(const Item &item) const
{
    switch (item.kind) {
    case Item::Kind::Text: {
        // The height is the font's line height, so it does not vary with the letters in the text.
        const QFontMetricsF metrics(KitFonts::system(item.points, item.weight));
        return {metrics.horizontalAdvance(item.text), metrics.height()};
    }
    case Item::Kind::Symbol:
        return {item.points, item.points};
    case Item::Kind::Spinner:
        return {kSpinnerSide, kSpinnerSide};
    }
    return {};
}

// Widths add up, with spacing between neighbours but not before the first, while the tallest item
// sets the height. Items 20 and 30 wide with spacing 10 give 60 plus twice the side padding.
// Rounding up keeps a fractional text width from being cut short.
QSize StyledButton::sizeHint() const
{
    qreal width = 0;
    qreal height = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const QSizeF size = itemSize(m_items[i]);
        width += size.width() + (i > 0 ? m_spacing : 0);
        height = qMax(height, size.height());
    }
    // Both styles share their padding.
    return QSize(qCeil(width) + 2 * FilledButtonStyle::kPaddingH,
                 qCeil(height) + 2 * FilledButtonStyle::kPaddingV);
}

void StyledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    const QRectF bounds = QRectF(rect());
    const bool dark = KitColors::isDark(this);
    if (m_look == Look::Primary && !isEnabled()) {
        KitPainting::roundedRect(painter, bounds, FilledButtonStyle::kCornerRadius,
                                 KitColors::disabledFill(dark));
    } else if (m_look == Look::Primary) {
        const auto body = primaryBody();
        const qreal radius = FilledButtonStyle::kCornerRadius;
        KitPainting::roundedRect(painter, bounds, radius,
                                 KitColors::swatchGradient(ConnectionTheme::defaultTheme(),
                                                           bounds.top(), bounds.bottom()));
        if (body.hoverVeilOpacity() > 0)
            KitPainting::roundedRect(painter, bounds, radius,
                                     KitColors::withOpacity(Qt::white, body.hoverVeilOpacity()));
        if (body.pressVeilOpacity() > 0)
            KitPainting::roundedRect(painter, bounds, radius,
                                     KitColors::withOpacity(Qt::black, body.pressVeilOpacity()));
    } else {
        const auto body = secondaryBody();
        const qreal radius = TintedButtonStyle::kCornerRadius;
        const QColor primary = KitColors::primary(dark);
        KitPainting::roundedRect(painter, bounds, radius,
                                 KitColors::withOpacity(primary, body.fillOpacity()),
                                 KitColors::withOpacity(primary, body.borderOpacity()), 1);
    }

    qreal contentWidth = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        contentWidth += itemSize(m_items[i]).width() + (i > 0 ? m_spacing : 0);
    // The row is centred as one block, so content wider than the button spills equally past both
    // sides.
    qreal x = bounds.center().x() - contentWidth / 2;
    const qreal centreY = bounds.center().y();
    const QColor color = labelColor();
    const double base = painter.opacity();
    for (const Item &item : m_items) {
        const QSizeF size = itemSize(item);
        const QRectF box(x, centreY - size.height() / 2, size.width(), size.height());
        // setOpacity replaces the painter's value instead of multiplying it, so each item starts
        // again from base: a 0.5 item on a button at 0.4 is drawn at 0.2.
        painter.setOpacity(base * item.opacity);
        switch (item.kind) {
        case Item::Kind::Text:
            painter.setFont(KitFonts::system(item.points, item.weight));
            painter.setPen(color);
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, item.text);
            break;
        case Item::Kind::Symbol:
            KitSymbols::draw(painter, item.text, box, qRound(item.points), color);
            break;
        case Item::Kind::Spinner:
            KitPainting::spinner(painter, box, color, m_spinnerPhase);
            break;
        }
        x += size.width() + m_spacing;
    }
    if (hasFocus()) {
        // The last item may have left its own opacity on the painter; the focus border takes the
        // button's.
        painter.setOpacity(base);
        KitPainting::innerBorder(painter, bounds, FilledButtonStyle::kCornerRadius,
                                 KitColors::withOpacity(KitColors::accent(dark), 0.6), 2);
    }
}

void StyledButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool StyledButton::hasSpinner() const
{
    for (const Item &item : m_items) {
        if (item.kind == Item::Kind::Spinner)
            return true;
    }
    return false;
}

// A hidden button gets no timer from setItems; showEvent calls this again once it is visible.
void StyledButton::updateSpinnerTimer()
{
    if (hasSpinner() && isVisible())
        m_spinnerTimer.start(kSpinnerIntervalMs, this);
    else
        m_spinnerTimer.stop();
}

void StyledButton::timerEvent(QTimerEvent *event)
{
    // The base class runs timers of its own, such as the one behind animateClick, and their events
    // must be passed on.
    if (event->timerId() != m_spinnerTimer.timerId())
        return QAbstractButton::timerEvent(event);
    // Phases run from 0 to 11 and wrap, one turn in 12 * 80 = 960 ms. A stopped timer leaves the
    // phase alone, so the spinner resumes where it stood.
    m_spinnerPhase = (m_spinnerPhase + 1) % 12;
    update();
}

void StyledButton::showEvent(QShowEvent *event)
{
    updateSpinnerTimer();
    QAbstractButton::showEvent(event);
}

void StyledButton::hideEvent(QHideEvent *event)
{
    // Stopped outright: Qt still counts a minimised window as visible, so the test in
    // updateSpinnerTimer would leave the timer running.
    m_spinnerTimer.stop();
    QAbstractButton::hideEvent(event);
}

} // namespace vantorel
