/*
 * Fits a WindowLimits to the caps and minimum width now set, and uses remembered values to undo
 * that later. The restore fields carry state from one apply to the next, so one WindowSizing
 * should follow one window. The width cap and the minimum width share m_restoreMinWidth, which is
 * given back only when both are unset.
 */
#include "WindowSizing.h"

#include <algorithm>
#include <utility>

namespace vantorel {

namespace {

void setHeight(WindowLimits &window, int height)
{
    if (window.frame.height() != height)
        window.frame.setHeight(height); // top edge stays
}

void setWidth(WindowLimits &window, int width)
{
    if (window.frame.width() != width)
        window.frame.setWidth(width); // left edge stays
}

} // namespace

void WindowSizing::apply(WindowLimits &window)
{
    applyHeight(window);
    applyWidthCap(window);
    applyMinWidth(window);
}

void WindowSizing::applyHeight(WindowLimits &window)
{
    if (!cappedHeight) {
        window.maximum.setHeight(WindowLimits::kNoLimit);
        if (const auto minHeight = std::exchange(m_restoreMinHeight, std::nullopt))
            window.minimum.setHeight(*minHeight);
        // Reading the value also clears it, so a further apply restores nothing. The height only
        // grows back: with 700 remembered, a frame of 300 becomes 700 and one of 800 stays.
        if (const auto height = std::exchange(m_restoreHeight, std::nullopt);
            height && window.frame.height() < *height)
            setHeight(window, *height);
        return;
    }
    const int cap = *cappedHeight;
    // Recorded before the frame changes and only once: going from a cap of 300 to one of 200 still
    // remembers the height from before the first cap.
    if (!m_restoreHeight)
        m_restoreHeight = window.frame.height();
    if (!m_restoreMinHeight)
        m_restoreMinHeight = window.minimum.height();
    // Keeps the minimum from exceeding the maximum set next: with a cap of 300, a minimum of 400
    // drops to 300 and one of 200 stays.
    if (window.minimum.height() > cap)
        window.minimum.setHeight(cap);
    window.maximum.setHeight(cap);
    setHeight(window, cap);
}

void WindowSizing::applyWidthCap(WindowLimits &window)
{
    if (!cappedWidth) {
        if (minWidth)
            return;
        window.maximum.setWidth(WindowLimits::kNoLimit);
        if (const auto min = std::exchange(m_restoreMinWidth, std::nullopt))
            window.minimum.setWidth(*min);
        // Unlike the height, the width returns to the remembered value even if the window is wider
        // by now.
        if (const auto width = std::exchange(m_restoreWidth, std::nullopt))
            setWidth(window, *width);
        return;
    }
    const int cap = *cappedWidth;
    if (!m_restoreWidth)
        m_restoreWidth = window.frame.width();
    if (!m_restoreMinWidth)
        m_restoreMinWidth = window.minimum.width();
    if (window.minimum.width() > cap)
        window.minimum.setWidth(cap);
    window.maximum.setWidth(cap);
    setWidth(window, cap);
}

void WindowSizing::applyMinWidth(WindowLimits &window)
{
    if (minWidth) {
        // A width cap may have recorded the minimum already; that earlier value is the one to
        // keep.
        if (!m_restoreMinWidth)
            m_restoreMinWidth = window.minimum.width();
        window.minimum.setWidth(*minWidth);
        if (window.frame.width() < *minWidth)
            setWidth(window, *minWidth);
        return;
    }
    if (!cappedWidth) {
        if (const auto min = std::exchange(m_restoreMinWidth, std::nullopt))
            window.minimum.setWidth(*min);
    }
}

QSize guardedSize(const QSize &proposed, const std::optional<QSize> &minSize)
{
    if (!minSize)
        return proposed;
    // Works per dimension: 300x900 with a minimum of 400x500 gives 400x900.
    return proposed.expandedTo(*minSize);
}

QSize effectiveMinimumSize(const QSize &windowMinimum, const std::optional<QSize> &guardMinimum)
{
    return guardMinimum ? windowMinimum.expandedTo(*guardMinimum) : windowMinimum;
}

} // namespace vantorel
