/*
 * Resolves an action to its shortcut where needed, then lets QKeySequence write the key
 * combination as native text.
 */
#include "ShortcutDisplayText.h"

#include <QKeySequence>

namespace vantorel {

QString shortcutDisplayText(const Shortcut &shortcut)
{
    return QKeySequence(keyCombination(shortcut)).toString(QKeySequence::NativeText);
}

QString shortcutDisplayText(ShortcutAction action, const std::optional<QString> &raw)
{
    return shortcutDisplayText(shortcutBinding(action, raw));
}

} // namespace vantorel
