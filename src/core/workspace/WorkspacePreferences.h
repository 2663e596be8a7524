#pragma once

#include <QString>

namespace vantorel::WorkspacePreferences {

// The workspace's user-defaults keys and the values they have until first written; every
// window reads and writes the same ones.
inline const QString showRightPaneKey = QStringLiteral("workspace.showRightPane");
inline constexpr bool showRightPaneDefault = true;
inline const QString showConsoleKey = QStringLiteral("workspace.showConsole");
inline constexpr bool showConsoleDefault = false;
inline const QString chatWidthKey = QStringLiteral("workspace.chatWidth");
inline constexpr int chatWidthDefault = 400;

} // namespace vantorel::WorkspacePreferences
