/*
 * Converts shortcuts between stored text, a Shortcut value, the combination Qt binds and the texts
 * people read. A binding starts as stored text, is parsed, and falls back to the action's default;
 * from there one path leads to Qt's key codes and another to caps or glyphs. Lower-case key names
 * such as "pageup" link the two paths, so a new named key belongs both in shortcutKeyEquivalent,
 * which binds it, and in the tables that show it.
 */
#include "ShortcutAction.h"

#include <QHash>

#include "core/platform/UserDefaults.h"

namespace vantorel {

namespace {

bool isBlank(QChar c)
{
    return c.isSpace();
}

Shortcut commandWith(const char *key, bool shift = false)
{
    Shortcut s;
    s.command = true;
    s.shift = shift;
    s.key = QString::fromLatin1(key);
    return s;
}

} // namespace

QList<ShortcutAction> allShortcutActions()
{
    // Listed by hand, since C++ can't enumerate an enum. A new action has to be added here as well
    // as to the name, default and label switches.
    return {ShortcutAction::toggleExplorer, ShortcutAction::toggleChat,
            ShortcutAction::toggleFilters, ShortcutAction::refresh, ShortcutAction::savedQueries};
}

QString shortcutActionName(ShortcutAction action)
{
    // With no default label, a compiler can warn about an action that has no case. The return
    // after the switch is reached only by a value outside the enum.
    switch (action) {
    case ShortcutAction::toggleExplorer:
        return QStringLiteral("toggleExplorer");
    case ShortcutAction::toggleChat:
        return QStringLiteral("toggleChat");
    case ShortcutAction::toggleFilters:
        return QStringLiteral("toggleFilters");
    case ShortcutAction::refresh:
        return QStringLiteral("refresh");
    case ShortcutAction::savedQueries:
        return QStringLiteral("savedQueries");
    }
    return QString();
}

QString shortcutDefaultsKey(ShortcutAction action)
{
    // The action toggleChat is stored under "shortcut.toggleChat". Changing a text in
    // shortcutActionName therefore cuts users off from the shortcut they saved under the old key.
    return QStringLiteral("shortcut.") + shortcutActionName(action);
}

Shortcut defaultShortcut(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::toggleExplorer:
        return commandWith("p");
    case ShortcutAction::toggleChat:
        return commandWith("i");
    case ShortcutAction::toggleFilters:
        return commandWith("f");
    case ShortcutAction::refresh:
        return commandWith("r");
    case ShortcutAction::savedQueries:
        // The one default with shift: "s" with command alone is already listed in the shortcut
        // catalogue for saving a query and committing staged changes.
        return commandWith("s", true);
    }
    return Shortcut();
}

QString shortcutActionLabel(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::toggleExplorer:
        return QStringLiteral("Toggle Explorer");
    case ShortcutAction::toggleChat:
        return QStringLiteral("Toggle chat");
    case ShortcutAction::toggleFilters:
        return QStringLiteral("Toggle filters");
    case ShortcutAction::refresh:
        return QStringLiteral("Refresh schema");
    case ShortcutAction::savedQueries:
        return QStringLiteral("Saved queries\u2026");
    }
    return QString();
}

QString shortcutStoredText(const Shortcut &shortcut)
{
    QStringList words;
    if (shortcut.command)
        words.append(QStringLiteral("cmd"));
    if (shortcut.shift)
        words.append(QStringLiteral("shift"));
    if (shortcut.option)
        words.append(QStringLiteral("opt"));
    if (shortcut.control)
        words.append(QStringLiteral("ctrl"));
    // The key has to come last, because parseShortcut takes the final piece as the key and looks
    // for modifiers only before it.
    words.append(shortcut.key);
    return words.join(QLatin1Char('+'));
}

// Splits the text at "+", taking the last piece as the key and the ones before it as modifiers in
// any order. " Shift+CMD+R " becomes command, shift and the key "r". Blank text, or text of plus
// signs alone, leaves no pieces and gives none.
std::optional<Shortcut> parseShortcut(const QString &text)
{
    QString trimmed = text;
    while (!trimmed.isEmpty() && isBlank(trimmed.front()))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && isBlank(trimmed.back()))
        trimmed.chop(1);
    // Lower-casing here lets the modifier words, and later the key names, be compared exactly.
    const QStringList pieces = trimmed.toLower().split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    Shortcut shortcut;
    shortcut.key = pieces.last();
    // Stops one short of the end, where the key sits. Words other than the four modifiers are
    // passed over.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString &word = pieces[i];
        if (word == QLatin1String("cmd"))
            shortcut.command = true;
        else if (word == QLatin1String("shift"))
            shortcut.shift = true;
        else if (word == QLatin1String("opt"))
            shortcut.option = true;
        else if (word == QLatin1String("ctrl"))
            shortcut.control = true;
    }
    return shortcut;
}

// Expects lower-case names, as parseShortcut produces them. A name not tested for here binds by
// its first character, so a new key name of several letters needs its own branch ahead of that
// last step.
Qt::Key shortcutKeyEquivalent(const QString &keyName)
{
    if (keyName == QLatin1String("return"))
        return Qt::Key_Return;
    if (keyName == QLatin1String("space"))
        return Qt::Key_Space;
    if (keyName == QLatin1String("left"))
        return Qt::Key_Left;
    if (keyName == QLatin1String("right"))
        return Qt::Key_Right;
    if (keyName == QLatin1String("up"))
        return Qt::Key_Up;
    if (keyName == QLatin1String("down"))
        return Qt::Key_Down;
    // Named keys, so "cmd+tab" binds Tab and not the T of its name.
    if (keyName == QLatin1String("tab"))
        return Qt::Key_Tab;
    if (keyName == QLatin1String("escape"))
        return Qt::Key_Escape;
    if (keyName == QLatin1String("backspace"))
        return Qt::Key_Backspace;
    if (keyName == QLatin1String("pageup"))
        return Qt::Key_PageUp;
    if (keyName == QLatin1String("pagedown"))
        return Qt::Key_PageDown;
    // Has to stay ahead of constFirst below, which requires a non-empty list.
    if (keyName.isEmpty())
        return Qt::Key_Question;
    // Qt names printable keys by the upper-case code point of their character.
    const char32_t first = keyName.toUcs4().constFirst();
    // For "r" (0x72) this gives 0x52, which is Qt::Key_R. Characters without an upper case, such
    // as "/", keep their own code.
    return Qt::Key(QChar::toUpper(first));
}

Shortcut shortcutBinding(ShortcutAction action, const std::optional<QString> &raw,
                         const UserDefaults &defaults)
{
    // A raw text that is present wins even when it is empty: it then fails to parse and the
    // action's default applies, without a look at the stored text.
    const QString text = raw ? *raw : defaults.stringValue(shortcutDefaultsKey(action), QString());
    if (const auto parsed = parseShortcut(text); parsed && !parsed->key.isEmpty())
        return *parsed;
    return defaultShortcut(action);
}

Shortcut shortcutBinding(ShortcutAction action, const std::optional<QString> &raw)
{
    return shortcutBinding(action, raw, UserDefaults::standard());
}

QString keyGlyphName(const QString &name)
{
    // Built on the first call and shared afterwards. Lookups are exact, so the names must be in
    // lower case here.
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("cmd"), QStringLiteral("⌘")},
        {QStringLiteral("shift"), QStringLiteral("⇧")},
        {QStringLiteral("opt"), QStringLiteral("⌥")},
        {QStringLiteral("ctrl"), QStringLiteral("⌃")},
        {QStringLiteral("return"), QStringLiteral("↩")},
        {QStringLiteral("space"), QStringLiteral("Space")},
        {QStringLiteral("left"), QStringLiteral("←")},
        {QStringLiteral("right"), QStringLiteral("→")},
        {QStringLiteral("up"), QStringLiteral("↑")},
        {QStringLiteral("down"), QStringLiteral("↓")},
        {QStringLiteral("pageup"), QStringLiteral("PgUp")},
        {QStringLiteral("pagedown"), QStringLiteral("PgDn")},
        {QStringLiteral("backspace"), QStringLiteral("⌫")},
        {QStringLiteral("escape"), QStringLiteral("esc")},
    };
    // Names outside the table are shown in upper case: "e" as "E", "tab" as "TAB".
    return glyphs.value(name, name.toUpper());
}

QString shortcutDisplayString(const Shortcut &shortcut)
{
    QString text;
    const auto add = [&text](bool held, const char *name) {
        if (held)
            text += keyGlyphName(QLatin1String(name));
    };
    // The order of these calls is the order on screen, whatever order the stored text used.
    add(shortcut.control, "ctrl");
    add(shortcut.option, "opt");
    add(shortcut.shift, "shift");
    add(shortcut.command, "cmd");
    return text + keyGlyphName(shortcut.key);
}

QString keyCapName(const QString &name)
{
#ifdef Q_OS_MACOS
    return keyGlyphName(name);
#else
    // The names Qt's native key texts use, so the sheet reads as the menus do. Command is
    // Ctrl here, option Alt and control Meta.
    static const QHash<QString, QString> caps = {
        {QStringLiteral("cmd"), QStringLiteral("Ctrl")},
        {QStringLiteral("shift"), QStringLiteral("Shift")},
        {QStringLiteral("opt"), QStringLiteral("Alt")},
        {QStringLiteral("ctrl"), QStringLiteral("Meta")},
        {QStringLiteral("return"), QStringLiteral("Return")},
        {QStringLiteral("space"), QStringLiteral("Space")},
        {QStringLiteral("left"), QStringLiteral("Left")},
        {QStringLiteral("right"), QStringLiteral("Right")},
        {QStringLiteral("up"), QStringLiteral("Up")},
        {QStringLiteral("down"), QStringLiteral("Down")},
        {QStringLiteral("pageup"), QStringLiteral("PgUp")},
        {QStringLiteral("pagedown"), QStringLiteral("PgDown")},
        {QStringLiteral("backspace"), QStringLiteral("Backspace")},
        {QStringLiteral("escape"), QStringLiteral("Esc")},
        {QStringLiteral("tab"), QStringLiteral("Tab")},
    };
    // Letters and other keys without an entry land here: "r" is shown as "R", while "/" has no
    // upper case and stays as it is.
    return caps.value(name, name.toUpper());
#endif
}

QStringList shortcutKeyCaps(const Shortcut &shortcut)
{
    QStringList caps;
    auto add = [&caps](bool held, const char *name) {
        if (held)
            caps.append(keyCapName(QLatin1String(name)));
    };
#ifdef Q_OS_MACOS
    add(shortcut.control, "ctrl");
    add(shortcut.option, "opt");
    add(shortcut.shift, "shift");
    add(shortcut.command, "cmd");
#else
    // Through keyCapName these read Meta, Ctrl, Alt, Shift. Command and shift with the key "s"
    // give the caps Ctrl, Shift, S.
    add(shortcut.control, "ctrl");
    add(shortcut.command, "cmd");
    add(shortcut.option, "opt");
    add(shortcut.shift, "shift");
#endif
    caps.append(keyCapName(shortcut.key));
    return caps;
}

// One mapping serves both platforms because Qt by default swaps the two modifiers on macOS:
// ControlModifier means Command there and Ctrl elsewhere, and MetaModifier means Control there.
// "cmd+shift+r" becomes ControlModifier and ShiftModifier with Key_R.
QKeyCombination keyCombination(const Shortcut &shortcut)
{
    Qt::KeyboardModifiers modifiers;
    if (shortcut.command)
        modifiers |= Qt::ControlModifier;
    if (shortcut.shift)
        modifiers |= Qt::ShiftModifier;
    if (shortcut.option)
        modifiers |= Qt::AltModifier;
    if (shortcut.control)
        modifiers |= Qt::MetaModifier;
    return QKeyCombination(modifiers, shortcutKeyEquivalent(shortcut.key));
}

} // namespace vantorel
