#pragma once

#include <QRect>
#include <QSize>
#include <optional>

namespace vantorel {

// The size limits a window carries: its frame (top-left origin), the minimum and maximum it
// can be dragged to. A maximum of kNoLimit means none.
struct WindowLimits
{
    static constexpr int kNoLimit = 16777215; // QWIDGETSIZE_MAX

    QRect frame;
    QSize minimum {0, 0};
    QSize maximum {kNoLimit, kNoLimit};

    bool operator==(const WindowLimits &) const = default;
};

// Caps the height or width of a window and sets its minimum width, remembering the window as
// it was before, so that lifting a cap restores it. Each restore value is recorded once when
// its cap or minimum begins and cleared when it is restored. Heights change with the top edge
// fixed, widths with the left edge fixed.
class WindowSizing
{
public:
    std::optional<int> cappedHeight;
    std::optional<int> cappedWidth;
    std::optional<int> minWidth;

    // Brings the window in line with the caps; writes only what differs.
    void apply(WindowLimits &window);

    std::optional<int> restoreHeight() const { return m_restoreHeight; }
    std::optional<int> restoreMinHeight() const { return m_restoreMinHeight; }
    std::optional<int> restoreWidth() const { return m_restoreWidth; }
    std::optional<int> restoreMinWidth() const { return m_restoreMinWidth; }

private:
    void applyHeight(WindowLimits &window);
    void applyWidthCap(WindowLimits &window);
    void applyMinWidth(WindowLimits &window);

    std::optional<int> m_restoreHeight;
    std::optional<int> m_restoreMinHeight;
    std::optional<int> m_restoreWidth;
    std::optional<int> m_restoreMinWidth;
};

// The size a window may take when the user drags it to proposed: each dimension raised to
// the minimum, when there is one.
QSize guardedSize(const QSize &proposed, const std::optional<QSize> &minSize);

// The smallest size the window manager must enforce: the window's own minimum combined with
// the workspace's, when one is set.
QSize effectiveMinimumSize(const QSize &windowMinimum, const std::optional<QSize> &guardMinimum);

} // namespace vantorel
