#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>
#include <optional>

namespace vantorel {

class UserDefaults;

// A keyboard shortcut as the user stores it ("cmd+shift+r"): four modifier flags and a key
// name. Command is Ctrl on Linux, option Alt, control Meta.
struct Shortcut
{
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    QString key;

    bool operator==(const Shortcut &) const = default;
};

// The user-assignable actions, stored under "shortcut." + the case name.
enum class ShortcutAction { toggleExplorer, toggleChat, toggleFilters, refresh, savedQueries };

QList<ShortcutAction> allShortcutActions();
QString shortcutActionName(ShortcutAction action);
QString shortcutDefaultsKey(ShortcutAction action);
Shortcut defaultShortcut(ShortcutAction action);
// The action's name where people read it: the keyboard-shortcut sheet and the Shortcuts pane.
QString shortcutActionLabel(ShortcutAction action);

std::optional<Shortcut> parseShortcut(const QString &text);
// The text parseShortcut reads back as the same shortcut: the modifier words in the order
// cmd, shift, opt, ctrl, then the key name ("cmd+shift+k").
QString shortcutStoredText(const Shortcut &shortcut);
Qt::Key shortcutKeyEquivalent(const QString &keyName);
// The action's shortcut from raw (or, without one, from the stored text), else its default.
Shortcut shortcutBinding(ShortcutAction action, const std::optional<QString> &raw,
                         const UserDefaults &defaults);
Shortcut shortcutBinding(ShortcutAction action, const std::optional<QString> &raw = std::nullopt);
// The caps of a shortcut as this platform shows keys: Ctrl, Alt, Shift and Meta in Qt's
// native order on Linux, the glyphs in their order on macOS. Every shortcut text shown goes
// through here; stored texts keep their own format.
QStringList shortcutKeyCaps(const Shortcut &shortcut);
// One key by its stored name ("cmd", "shift", "opt", "ctrl", "return", "pagedown", ...) as the
// platform shows it; any other name is shown in upper case.
QString keyCapName(const QString &name);
// The same key as its glyph ("⌘", "↩", "←" ...) on every platform.
QString keyGlyphName(const QString &name);
// The shortcut in glyphs, "⌃⌥⇧⌘" order, then the key ("⇧⌘E"), whatever the platform: the
// stored form's own display text. What views show goes through the platform's key names.
QString shortcutDisplayString(const Shortcut &shortcut);

// The key combination Qt binds for a shortcut.
QKeyCombination keyCombination(const Shortcut &shortcut);

} // namespace vantorel
