/*
 * Picks a window's size limits and theme name from what it shows; an empty optional means that no
 * limit is asked for.
 */
#include "RootViewLayout.h"

namespace vantorel::RootViewLayout {

std::optional<int> workspaceMinWidth(bool hasActiveWorkspace, bool showRightPane, int tabCount)
{
    if (!hasActiveWorkspace)
        return std::nullopt;
    // The pane widens the window only beside a tab: shown with 0 tabs it gives 832, with 1 tab
    // 1240.
    return showRightPane && tabCount > 0 ? kWorkspaceMinWidthWithPane : kWorkspaceMinWidth;
}

std::optional<QSize> workspaceMinSize(std::optional<int> minWidth)
{
    if (!minWidth)
        return std::nullopt;
    return QSize(*minWidth, kWorkspaceMinHeight);
}

WelcomeCaps welcomeCaps(bool hasConnections, std::optional<int> workspaceMinWidth)
{
    // Without connections the workspace width passed in is ignored.
    if (!hasConnections)
        return {kWelcomeHeight, std::nullopt, kWelcomeMinWidth};
    return {std::nullopt, std::nullopt, workspaceMinWidth};
}

QString activeThemeID(const std::optional<QString> &connectionThemeID)
{
    return connectionThemeID.value_or(QStringLiteral("default"));
}

} // namespace vantorel::RootViewLayout
