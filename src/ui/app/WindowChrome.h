#pragma once

#include "core/app/WindowSizing.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <optional>

class QWidget;

namespace vantorel {

// Keeps a top-level window's size rules in force: the workspace's minimum size and the home
// screen's caps. The window manager draws the title bar on Linux, so only sizes are ours.
// Settings are applied again after every resize or show of the window, coalesced into one
// queued step, and a property is written only when it differs.
class WindowChrome : public QObject
{
    Q_OBJECT
public:
    explicit WindowChrome(QWidget *window);

    void setMinSize(std::optional<QSize> minSize);
    void setCaps(std::optional<int> cappedHeight, std::optional<int> cappedWidth,
                 std::optional<int> minWidth);
    std::optional<QSize> minSize() const { return m_minSize; }
    const WindowSizing &sizing() const { return m_sizing; }

    // Applies at once instead of on the next turn of the event loop.
    void applyNow();
    bool isApplyScheduled() const { return m_applyScheduled; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleApply();

    QPointer<QWidget> m_window;
    std::optional<QSize> m_minSize;
    WindowSizing m_sizing;
    // The window's own limits, as the caps see them; the workspace minimum is laid over them.
    QSize m_ownMinimum;
    QSize m_ownMaximum;
    bool m_applyScheduled = false;
};

} // namespace vantorel
