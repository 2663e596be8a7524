#include "GroupMenuLabel.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantorel {

namespace {

constexpr double kRadius = 7;
constexpr int kSymbolPixels = 13;

} // namespace

GroupMenuLabel::GroupMenuLabel(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("GroupMenuLabel"));
    setFixedSize(kWidth, kHeight);
    setToolTip(kToolTip);
    setAccessibleName(kToolTip);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void GroupMenuLabel::paintEvent(QPaintEvent *)
{
    // Drawn whole: the style's button and its menu arrow are not part of the label.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    if (m_hovering)
        KitPainting::roundedRect(painter, QRectF(rect()), kRadius,
                                 KitColors::withOpacity(KitColors::primary(dark), 0.08));
    KitSymbols::draw(painter, QStringLiteral("ellipsis"), QRectF(rect()), kSymbolPixels,
                     m_hovering ? KitColors::primary(dark) : KitColors::secondary(dark));
}

void GroupMenuLabel::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    setHovering(true);
}

void GroupMenuLabel::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    setHovering(false);
}

bool GroupMenuLabel::hitButton(const QPoint &pos) const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return path.contains(pos);
}

void GroupMenuLabel::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

} // namespace vantorel
