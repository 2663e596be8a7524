/*
 * Turns pointer events into a stored chat width. A left press only records where the pointer is.
 * The first move of a point or more fixes the start width, and each move after it derives the
 * wanted width from that start and the whole distance travelled. The width itself is kept only in
 * the preferences, where desiredWidth() reads it back.
 */
#include "ChatResizeHandle.h"

#include "core/platform/UserDefaults.h"
#include "core/workspace/ChatColumnWidth.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/kit/KitColors.h"

#include <QMouseEvent>
#include <QPainter>

namespace vantorel {

using namespace WorkspacePreferences;

ChatResizeHandle::ChatResizeHandle(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), m_defaults(&defaults)
{
    setObjectName(QStringLiteral("ChatResizeHandle"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::SizeHorCursor);
    setFixedWidth(hitWidth);
}

double ChatResizeHandle::desiredWidth() const
{
    return m_defaults ? m_defaults->doubleValue(chatWidthKey, chatWidthDefault)
                      : double(chatWidthDefault);
}

void ChatResizeHandle::setDesiredWidth(double width)
{
    // An equal value is not written again, so a drag held against a limit, where the clamped width
    // stays the same, does not store it on every move.
    if (m_defaults && m_defaults->doubleValue(chatWidthKey) != std::optional<double>(width))
        m_defaults->setValue(chatWidthKey, width);
}

void ChatResizeHandle::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

void ChatResizeHandle::paintEvent(QPaintEvent *)
{
    if (!m_hovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitColors::withOpacity(KitColors::secondary(KitColors::isDark(this)), 0.55));
    QRectF capsule(QPointF(0, 0), QSizeF(capsuleSize));
    capsule.moveCenter(QRectF(rect()).center());
    painter.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
}

void ChatResizeHandle::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void ChatResizeHandle::leaveEvent(QEvent *event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void ChatResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressAt = event->globalPosition();
    m_dragging = false;
    event->accept();
}

void ChatResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking also delivers moves with no button held; those are not drags.
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF translation = event->globalPosition() - *m_pressAt;
    // A drag begins after one point of movement.
    if (!m_dragging && std::abs(translation.x()) < 1 && std::abs(translation.y()) < 1)
        return;
    m_dragging = true;
    // Taken once per drag, because the translation counts from the press. Reading the current
    // width on each move would add earlier movement again: moves at 5 and then 8 points would
    // count as 13.
    if (!m_startWidth)
        m_startWidth = desiredWidth();
    setDesiredWidth(ChatColumnWidth::dragged(*m_startWidth, translation.x(), m_available));
    event->accept();
}

void ChatResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressAt.reset();
    m_dragging = false;
    m_startWidth.reset();
    QWidget::mouseReleaseEvent(event);
}

void ChatResizeHandle::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The double click leaves the press position unset, so moving on with the button still down
    // does not start a drag.
    setDesiredWidth(ChatColumnWidth::minimum);
    event->accept();
}

} // namespace vantorel
