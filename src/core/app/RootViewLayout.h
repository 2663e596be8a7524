#pragma once

#include <QSize>
#include <QString>
#include <optional>

namespace vantorel {

// The window sizes a launcher window's root view asks for, from what it shows.
namespace RootViewLayout {

inline constexpr int kWorkspaceMinWidthWithPane = 1240;
inline constexpr int kWorkspaceMinWidth = 832;
inline constexpr int kWorkspaceMinHeight = 600;
inline constexpr int kWelcomeHeight = 520;
inline constexpr int kWelcomeMinWidth = 960;

// None without an active workspace; wider while the right pane shows beside open tabs.
std::optional<int> workspaceMinWidth(bool hasActiveWorkspace, bool showRightPane, int tabCount);
// The workspace's minimum window size, none on the home screen.
std::optional<QSize> workspaceMinSize(std::optional<int> minWidth);

struct WelcomeCaps
{
    std::optional<int> cappedHeight;
    std::optional<int> cappedWidth;
    std::optional<int> minWidth;

    bool operator==(const WelcomeCaps &) const = default;
};

// An empty store keeps the home screen short and wide; otherwise only the workspace's minimum
// width applies.
WelcomeCaps welcomeCaps(bool hasConnections, std::optional<int> workspaceMinWidth);

// The theme of the active workspace's connection, "default" when there is none.
QString activeThemeID(const std::optional<QString> &connectionThemeID);

} // namespace RootViewLayout

} // namespace vantorel
