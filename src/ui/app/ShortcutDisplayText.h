#pragma once

#include "core/app/ShortcutAction.h"

#include <QString>

#include <optional>

namespace vantorel {

// What a view shows for a shortcut: the platform's native text of the key combination it
// binds ("Ctrl+Shift+E" here, the glyphs on macOS), so labels read as the menus do.
QString shortcutDisplayText(const Shortcut &shortcut);
// The action's shortcut in force: the stored text raw (or, without one, the user default),
// else the action's default.
QString shortcutDisplayText(ShortcutAction action, const std::optional<QString> &raw);

} // namespace vantorel
