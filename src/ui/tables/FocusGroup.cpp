/*
 * Keeps one current field id and the real keyboard focus in step. Callers change the id through
 * setFocusedID, which then moves the focus; widgets report back through an event filter that
 * attach installs and detach removes. Both directions meet in setFocusedID, whose check for an
 * unchanged id ends the round trip.
 */
#include "FocusGroup.h"

#include <QFocusEvent>

namespace vantorel {

FocusGroup::FocusGroup(QObject *parent) : QObject(parent) { }

void FocusGroup::setFocusedID(std::optional<int> id)
{
    if (m_focusedID == id)
        return;
    const std::optional<int> previous = m_focusedID;
    // Stored before the focus moves: the focus events this causes reach eventFilter at once and
    // must find the new id, or the old widget's FocusOut would clear it.
    m_focusedID = id;
    moveKeyboardFocus(previous);
    emit focusedIDChanged(m_focusedID);
}

void FocusGroup::moveKeyboardFocus(std::optional<int> previous)
{
    if (m_focusedID) {
        if (QWidget *target = widget(*m_focusedID)) {
            if (!target->hasFocus())
                target->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // No widget takes the focus: the one that had it gives it up, so keys and state agree.
    if (previous) {
        if (QWidget *old = widget(*previous); old && old->hasFocus())
            old->clearFocus();
    }
}

void FocusGroup::attach(int id, QWidget *widget)
{
    if (QWidget *old = this->widget(id); old && old != widget)
        old->removeEventFilter(this);
    m_widgets.insert(id, widget);
    widget->installEventFilter(this);
    if (m_focusedID == id && !widget->hasFocus())
        widget->setFocus(Qt::OtherFocusReason);
}

void FocusGroup::detach(int id, QWidget *widget)
{
    if (this->widget(id) != widget)
        return;
    // The focused id is left as it is, so a replacement attached under it later takes the focus.
    m_widgets.remove(id);
    widget->removeEventFilter(this);
}

QWidget *FocusGroup::widget(int id) const
{
    // Null for an unknown id and also for a widget destroyed since, as its QPointer clears itself.
    return m_widgets.value(id).data();
}

std::optional<int> FocusGroup::idOf(const QObject *widget) const
{
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        if (it.value() == widget)
            return it.key();
    }
    return std::nullopt;
}

bool FocusGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (const auto id = idOf(watched))
            setFocusedID(*id);
    } else if (event->type() == QEvent::FocusOut) {
        // An open popup or another window borrows the focus for a while; the field keeps it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool borrowed
            = reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
        if (!borrowed && m_focusedID && idOf(watched) == m_focusedID)
            setFocusedID(std::nullopt);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vantorel
