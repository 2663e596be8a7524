/*
 * Watches a window's events and settles its limits and geometry in one place, applyNow(). Setters
 * and window events only request a pass through scheduleApply(). A resize made by the pass itself
 * requests another, which ends once no value differs any more.
 */
#include "WindowChrome.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace vantorel {

WindowChrome::WindowChrome(QWidget *window)
    : QObject(window),
      m_window(window),
      m_ownMinimum(window->minimumSize()),
      m_ownMaximum(window->maximumSize())
{
    window->installEventFilter(this);
    scheduleApply();
}

void WindowChrome::setMinSize(std::optional<QSize> minSize)
{
    if (m_minSize == minSize)
        return;
    m_minSize = minSize;
    scheduleApply();
}

void WindowChrome::setCaps(std::optional<int> cappedHeight, std::optional<int> cappedWidth,
                           std::optional<int> minWidth)
{
    if (m_sizing.cappedHeight == cappedHeight && m_sizing.cappedWidth == cappedWidth
        && m_sizing.minWidth == minWidth)
        return;
    m_sizing.cappedHeight = cappedHeight;
    m_sizing.cappedWidth = cappedWidth;
    m_sizing.minWidth = minWidth;
    scheduleApply();
}

bool WindowChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::WindowStateChange:
            scheduleApply();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowChrome::scheduleApply()
{
    if (m_applyScheduled)
        return;
    m_applyScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call to applyNow() in the meantime has cleared the flag and done the work, so
        // this queued run has nothing left to do.
        if (!m_applyScheduled)
            return;
        applyNow();
    });
}

void WindowChrome::applyNow()
{
    m_applyScheduled = false;
    QWidget *window = m_window;
    if (!window)
        return;
    // Starts from the remembered limits, not from the window's current ones. Those already include
    // the workspace minimum, which would otherwise be taken for the window's own.
    WindowLimits limits {window->geometry(), m_ownMinimum, m_ownMaximum};
    const QRect before = limits.frame;
    m_sizing.apply(limits);
    m_ownMinimum = limits.minimum;
    m_ownMaximum = limits.maximum;

    const QSize minimum = effectiveMinimumSize(limits.minimum, m_minSize);
    // The minimum wins over a cap: a maximum height of 400 with a minimum of 600 becomes 600.
    const QSize maximum = limits.maximum.expandedTo(minimum);
    if (window->maximumSize() != maximum)
        window->setMaximumSize(maximum);
    if (window->minimumSize() != minimum)
        window->setMinimumSize(minimum);
    QRect frame = limits.frame;
    frame.setSize(guardedSize(frame.size(), m_minSize).boundedTo(maximum));
    // Moves the window only when the rules changed its frame.
    if (frame != before && window->geometry() != frame)
        window->setGeometry(frame);
}

} // namespace vantorel
