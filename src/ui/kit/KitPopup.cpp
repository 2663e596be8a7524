/*
 * Shows a frameless popup panel tied to an owner widget. showBelowOwner() works out a point under
 * the owner and hands it to showAt(), which sizes, places and shows the panel. Escape or a press
 * outside closes it, and closing also deletes it, so a pointer to it must not be used after that.
 */
#include "KitPopup.h"

#include "KitColors.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace vantorel {

KitPopup::KitPopup(QWidget *owner)
    : QFrame(owner, Qt::Popup | Qt::FramelessWindowHint), m_owner(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::NoFrame);
}

void KitPopup::showBelowOwner()
{
    showAt(m_owner->mapToGlobal(QPoint(0, m_owner->height() + 4)));
}

void KitPopup::showAt(const QPoint &globalTopLeft)
{
    adjustSize();
    QPoint at = globalTopLeft;
    if (const QScreen *screen = m_owner->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner qMax keeps the bounds in order when the panel is wider than the screen; it
        // then starts at the left edge.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - width())));
    }
    move(at);
    show();
}

void KitPopup::mousePressEvent(QMouseEvent *event)
{
    if (!rect().contains(event->position().toPoint())) {
        const QRect ownerRect(m_owner->mapToGlobal(QPoint(0, 0)), m_owner->size());
        // Without this Qt would replay the press to the owner, which could open the panel again at
        // once.
        if (ownerRect.contains(event->globalPosition().toPoint()))
            setAttribute(Qt::WA_NoMouseReplay);
        close();
        return;
    }
    QFrame::mousePressEvent(event);
}

void KitPopup::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void KitPopup::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Emptying onHide before the call means a further hide cannot run it twice.
    if (auto callback = std::exchange(onHide, nullptr))
        callback();
}

void KitPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = KitColors::isDark(this);
    painter.fillRect(rect(), dark ? QColor(44, 44, 46) : QColor(250, 250, 250));
    painter.setPen(KitColors::withOpacity(KitColors::primary(dark), 0.15));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace vantorel
