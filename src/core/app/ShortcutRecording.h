#pragma once

#include "ShortcutAction.h"

#include <QKeyCombination>
#include <QString>
#include <optional>

namespace vantorel {

class UserDefaults;

// What a key pressed while recording an action's shortcut comes to: the shortcut to store,
// or the line telling why it is refused.
struct ShortcutRecordingOutcome
{
    std::optional<Shortcut> shortcut;
    QString refusal;

    bool operator==(const ShortcutRecordingOutcome &) const = default;
};

// The name the stored syntax gives a key, none for a key it cannot name ("+" splits the
// text, keys beyond printable ASCII and the named keys have no name there).
std::optional<QString> shortcutKeyName(Qt::Key key);

// The pressed combination checked for action against the shortcuts in force. Refused are
// combinations without Ctrl, Alt or Meta, keys the syntax cannot name, and combinations
// another action or an item of the Workspace menu holds (Qt fires neither of two equal
// shortcuts).
ShortcutRecordingOutcome recordShortcut(ShortcutAction action, QKeyCombination pressed,
                                        const UserDefaults &defaults);

} // namespace vantorel
