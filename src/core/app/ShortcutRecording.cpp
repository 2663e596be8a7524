/*
 * Turns a combination the user pressed into a Shortcut to store, or into a line saying why it is
 * refused. recordShortcut checks the modifiers, then the key's name, then other holders of the
 * combination, and the first failure ends the work. The search for a holder reads the bindings and
 * builds the Workspace menu from the same defaults on each call, so nothing is cached here and
 * nothing is written.
 */
#include "ShortcutRecording.h"

#include "WorkspaceCommands.h"

#include <QHash>

namespace vantorel {

namespace {

const QHash<int, QString> &namedKeys()
{
    // Return and the keypad's Enter share one name, so both record the same shortcut.
    static const QHash<int, QString> names = {
        {Qt::Key_Return, QStringLiteral("return")}, {Qt::Key_Enter, QStringLiteral("return")},
        {Qt::Key_Space, QStringLiteral("space")},   {Qt::Key_Left, QStringLiteral("left")},
        {Qt::Key_Right, QStringLiteral("right")},   {Qt::Key_Up, QStringLiteral("up")},
        {Qt::Key_Down, QStringLiteral("down")},     {Qt::Key_Tab, QStringLiteral("tab")},
        {Qt::Key_Escape, QStringLiteral("escape")}, {Qt::Key_Backspace, QStringLiteral("backspace")},
        {Qt::Key_PageUp, QStringLiteral("pageup")}, {Qt::Key_PageDown, QStringLiteral("pagedown")},
    };
    return names;
}

ShortcutRecordingOutcome refused(const QString &line)
{
    return {std::nullopt, line};
}

QString quoted(const QString &name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// Walks submenus too, so the keys inside "Go to Tab" are collected like those at the top level.
// Entries without a shortcut add nothing themselves.
void collectMenuShortcuts(const QList<WorkspaceMenuEntry> &entries,
                          QList<std::pair<QKeyCombination, QString>> &into)
{
    for (const WorkspaceMenuEntry &entry : entries) {
        if (entry.shortcut)
            into.append({*entry.shortcut, entry.title});
        collectMenuShortcuts(entry.children, into);
    }
}

std::optional<QString> holderOf(ShortcutAction action, QKeyCombination combination,
                                const UserDefaults &defaults)
{
    QList<QKeyCombination> assignable;
    // The action's own binding goes into assignable but is not compared, so pressing the
    // combination it already has is accepted. Without that entry, the action's own menu item would
    // be reported as the holder.
    for (const ShortcutAction other : allShortcutActions()) {
        const QKeyCombination bound = keyCombination(shortcutBinding(other, std::nullopt, defaults));
        assignable.append(bound);
        if (other != action && bound == combination)
            return quoted(shortcutActionLabel(other));
    }
    // The menu's items for assignable actions carry those actions' keys: only its fixed
    // shortcuts are checked here.
    QList<std::pair<QKeyCombination, QString>> menu;
    collectMenuShortcuts(workspaceMenuEntries(defaults), menu);
    for (const auto &[bound, title] : menu) {
        if (bound == combination && !assignable.contains(bound))
            return QStringLiteral("the Workspace menu\u2019s ") + quoted(title);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> shortcutKeyName(Qt::Key key)
{
    if (const auto named = namedKeys().constFind(key); named != namedKeys().constEnd())
        return *named;
    // In this range Qt's key codes equal the ASCII codes, with letters in upper case: Qt::Key_A is
    // 0x41, becomes "A" and is stored as "a".
    if (key > 0x20 && key < 0x7f && key != Qt::Key_Plus)
        return QString(QChar(char16_t(key))).toLower();
    return std::nullopt;
}

ShortcutRecordingOutcome recordShortcut(ShortcutAction action, QKeyCombination pressed,
                                        const UserDefaults &defaults)
{
    const Qt::KeyboardModifiers modifiers = pressed.keyboardModifiers();
    // Shift is not in the mask: Shift+A is refused like a plain A, while Ctrl+Shift+A passes.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return refused(QStringLiteral("Use Ctrl, Alt or Meta with the key."));
    const std::optional<QString> name = shortcutKeyName(pressed.key());
    if (!name)
        return refused(QStringLiteral("This key can\u2019t be used in a shortcut."));
    Shortcut shortcut;
    // The fields are named differently from Qt's modifiers: Ctrl sets command, Alt sets option and
    // Meta sets control.
    shortcut.command = modifiers & Qt::ControlModifier;
    shortcut.shift = modifiers & Qt::ShiftModifier;
    shortcut.option = modifiers & Qt::AltModifier;
    shortcut.control = modifiers & Qt::MetaModifier;
    shortcut.key = *name;
    // Compares the combination rebuilt from the shortcut, not pressed itself, because the bindings
    // are built the same way. Modifiers not copied above, such as Qt's keypad flag, are gone by
    // now.
    if (const auto holder = holderOf(action, keyCombination(shortcut), defaults))
        return refused(QStringLiteral("Already used by ") + *holder + u'.');
    return {shortcut, QString()};
}

} // namespace vantorel
