#include "ShortcutAction.h"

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
    return {ShortcutAction::toggleExplorer, ShortcutAction::toggleChat,
            ShortcutAction::toggleFilters, ShortcutAction::refresh, ShortcutAction::savedQueries};
}

QString shortcutActionName(ShortcutAction action)
{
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
        return commandWith("s", true);
    }
    return Shortcut();
}

std::optional<Shortcut> parseShortcut(const QString &text)
{
    QString trimmed = text;
    while (!trimmed.isEmpty() && isBlank(trimmed.front()))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && isBlank(trimmed.back()))
        trimmed.chop(1);
    const QStringList pieces = trimmed.toLower().split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    Shortcut shortcut;
    shortcut.key = pieces.last();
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
    if (keyName.isEmpty())
        return Qt::Key_Question;
    // Qt names printable keys by the upper-case code point of their character.
    const char32_t first = keyName.toUcs4().constFirst();
    return Qt::Key(QChar::toUpper(first));
}

Shortcut shortcutBinding(ShortcutAction action, const std::optional<QString> &raw,
                         const UserDefaults &defaults)
{
    const QString text = raw ? *raw : defaults.stringValue(shortcutDefaultsKey(action), QString());
    if (const auto parsed = parseShortcut(text); parsed && !parsed->key.isEmpty())
        return *parsed;
    return defaultShortcut(action);
}

Shortcut shortcutBinding(ShortcutAction action, const std::optional<QString> &raw)
{
    return shortcutBinding(action, raw, UserDefaults::standard());
}

QStringList shortcutKeyCaps(const Shortcut &shortcut)
{
    QStringList caps;
    if (shortcut.control)
        caps.append(QStringLiteral("⌃"));
    if (shortcut.option)
        caps.append(QStringLiteral("⌥"));
    if (shortcut.shift)
        caps.append(QStringLiteral("⇧"));
    if (shortcut.command)
        caps.append(QStringLiteral("⌘"));
    static const QList<std::pair<QString, QString>> named
        = {{QStringLiteral("return"), QStringLiteral("↩")},
           {QStringLiteral("space"), QStringLiteral("Space")},
           {QStringLiteral("left"), QStringLiteral("←")},
           {QStringLiteral("right"), QStringLiteral("→")},
           {QStringLiteral("up"), QStringLiteral("↑")},
           {QStringLiteral("down"), QStringLiteral("↓")}};
    for (const auto &[name, cap] : named) {
        if (shortcut.key == name) {
            caps.append(cap);
            return caps;
        }
    }
    caps.append(shortcut.key.toUpper());
    return caps;
}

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
