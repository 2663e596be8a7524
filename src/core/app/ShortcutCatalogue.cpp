/*
 * Builds the keyboard-shortcut reference as titled sections of rows, and searches, counts and
 * arranges such sections. A row's keys are either written out here, read from the user's settings,
 * or taken from the shortcut functions this code also exports for binding; in each case
 * shortcutKeyCaps turns them into the caps shown. The functions that work on sections leave their
 * input unchanged and return new lists or a number, so a filtered list can be counted or split
 * just like the whole catalogue.
 */
#include "ShortcutCatalogue.h"

#include "ShortcutAction.h"
#include "core/platform/UserDefaults.h"

namespace vantorel {

namespace {

// A row's caps: the modifiers held ("cmd", "shift", "opt", "ctrl") and the key, shown as the
// platform shows them.
QStringList keys(const QStringList &modifiers, const QString &key)
{
    Shortcut shortcut;
    // Only membership counts, so a row may name its modifiers in any order; shortcutKeyCaps
    // decides the order shown.
    shortcut.command = modifiers.contains(QLatin1String("cmd"));
    shortcut.shift = modifiers.contains(QLatin1String("shift"));
    shortcut.option = modifiers.contains(QLatin1String("opt"));
    shortcut.control = modifiers.contains(QLatin1String("ctrl"));
    shortcut.key = key;
    return shortcutKeyCaps(shortcut);
}

QStringList cmd(const QString &key)
{
    return keys({QStringLiteral("cmd")}, key);
}

// Takes finished caps, not key names: callers pass the result of cmd, keys or shortcutKeyCaps.
ShortcutItem row(QStringList keys, const QString &label)
{
    return {std::move(keys), label};
}

ShortcutItem assigned(ShortcutAction action, const UserDefaults &defaults)
{
    // With no raw text given, shortcutBinding reads the stored one from these defaults and falls
    // back to the action's default.
    return {shortcutKeyCaps(shortcutBinding(action, std::nullopt, defaults)),
            shortcutActionLabel(action)};
}

// Gives the shortcut itself where cmd gives caps, because the tab shortcuts are exported for
// binding as well as shown.
Shortcut commandWith(const QString &key)
{
    Shortcut shortcut;
    shortcut.command = true;
    shortcut.key = key;
    return shortcut;
}

// The arrow is a key name that shortcutKeyEquivalent knows, "left" or "right", so the result can
// be bound as well as displayed.
Shortcut composerModeKey(const QString &arrow)
{
    Shortcut shortcut;
#ifdef Q_OS_MACOS
    shortcut.command = true;
#else
    shortcut.option = true;
#endif
    shortcut.key = arrow;
    return shortcut;
}

} // namespace

Shortcut previousTabShortcut()
{
    return commandWith(QStringLiteral("pageup"));
}

Shortcut nextTabShortcut()
{
    return commandWith(QStringLiteral("pagedown"));
}

Shortcut composerAskModeShortcut()
{
    return composerModeKey(QStringLiteral("left"));
}

Shortcut composerSQLModeShortcut()
{
    return composerModeKey(QStringLiteral("right"));
}

// Rows made with cmd or keys are display text only: editing one changes the sheet and rebinds
// nothing. Their key may thus be a range such as "1–8", which passes through to the cap unchanged.
QList<ShortcutSection> shortcutCatalogue(const UserDefaults &defaults)
{
    // The rows of keys that differ here from the other platform (the tab neighbours, the
    // composer's modes) come from the bindings above, so the sheet shows the keys that work.
    // The desktop keeps Meta+Space for itself, so the SQL editor completes on Ctrl+Space.
    return {
        {QStringLiteral("Tabs"),
         {row(cmd(QStringLiteral("1–8")), QStringLiteral("Switch to tab 1–8")),
          row(cmd(QStringLiteral("9")), QStringLiteral("Switch to the last tab")),
          row(shortcutKeyCaps(nextTabShortcut()), QStringLiteral("Next tab")),
          row(shortcutKeyCaps(previousTabShortcut()), QStringLiteral("Previous tab"))}},
        {QStringLiteral("Global"),
         {assigned(ShortcutAction::toggleExplorer, defaults),
          assigned(ShortcutAction::refresh, defaults),
          assigned(ShortcutAction::toggleChat, defaults),
          assigned(ShortcutAction::toggleFilters, defaults),
          assigned(ShortcutAction::savedQueries, defaults),
          row(cmd(QStringLiteral("?")), QStringLiteral("Keyboard shortcuts (this window)"))}},
        {QStringLiteral("SQL Editor"),
         {row(cmd(QStringLiteral("return")), QStringLiteral("Run statement at caret")),
          row(keys({QStringLiteral("shift"), QStringLiteral("cmd")}, QStringLiteral("return")),
              QStringLiteral("Run all statements")),
          row(cmd(QStringLiteral("s")), QStringLiteral("Save query")),
          row(cmd(QStringLiteral("/")), QStringLiteral("Toggle line comment")),
          row(keys({QStringLiteral("opt"), QStringLiteral("cmd")}, QStringLiteral("/")),
              QStringLiteral("Toggle block comment")),
          row(cmd(QStringLiteral("space")), QStringLiteral("Trigger autocomplete"))}},
        {QStringLiteral("Chat / Assistant"),
         {row(cmd(QStringLiteral("return")), QStringLiteral("Run SQL (SQL mode)")),
          row(shortcutKeyCaps(composerAskModeShortcut()), QStringLiteral("Switch to Ask mode")),
          row(shortcutKeyCaps(composerSQLModeShortcut()), QStringLiteral("Switch to Agent mode"))}},
        {QStringLiteral("Results Grid"),
         {row(cmd(QStringLiteral("c")), QStringLiteral("Copy selected rows")),
          row(keys({}, QStringLiteral("backspace")),
              QStringLiteral("Stage selected rows for delete")),
          row(cmd(QStringLiteral("s")), QStringLiteral("Commit staged changes")),
          row(cmd(QStringLiteral("z")), QStringLiteral("Cancel staged changes")),
          row(keys({}, QStringLiteral("escape")), QStringLiteral("Cancel staging")),
          row(cmd(QStringLiteral("return")), QStringLiteral("Apply filter"))}},
        {QStringLiteral("Row Inspector"),
         {row(cmd(QStringLiteral("s")), QStringLiteral("Save row edits")),
          row(cmd(QStringLiteral(".")), QStringLiteral("Discard row edits"))}},
        // Ctrl+N belongs to the connections screen: a workspace window has no such command.
        {QStringLiteral("Connections"),
         {row(cmd(QStringLiteral("n")), QStringLiteral("New connection")),
          row(cmd(QStringLiteral("a")), QStringLiteral("Select all connections")),
          row(cmd(QStringLiteral("backspace")), QStringLiteral("Delete selected connections"))}},
    };
}

QList<ShortcutSection> shortcutCatalogue()
{
    return shortcutCatalogue(UserDefaults::standard());
}

QList<ShortcutSection> filterShortcutSections(const QList<ShortcutSection> &sections,
                                              const QString &search)
{
    // Both sides are lower-cased before comparing, which makes the search ignore case.
    const QString query = search.trimmed().toLower();
    if (query.isEmpty())
        return sections;
    QList<ShortcutSection> kept;
    for (const ShortcutSection &section : sections) {
        // Section titles are not searched: "chat" keeps the row "Toggle chat" under Global but
        // none from "Chat / Assistant", whose labels lack the word.
        ShortcutSection matching {section.title, {}};
        for (const ShortcutItem &item : section.items) {
            // Joining the caps with spaces lets a search span them: off macOS, "ctrl pgup" finds
            // "Previous tab".
            if (item.label.toLower().contains(query)
                || item.keys.join(QLatin1Char(' ')).toLower().contains(query))
                matching.items.append(item);
        }
        // A section left without rows is dropped, so no bare heading remains.
        if (!matching.items.isEmpty())
            kept.append(matching);
    }
    return kept;
}

int shortcutItemCount(const QList<ShortcutSection> &sections)
{
    int count = 0;
    // Headings are not counted here, unlike in the heights of splitShortcutColumns.
    for (const ShortcutSection &section : sections)
        count += int(section.items.size());
    return count;
}

// Works through the sections in order without splitting or reordering them. The full catalogue has
// heights 5, 7, 7, 4, 7, 3 and 4. Tabs, SQL Editor, Row Inspector and Connections go left for 19;
// Global, Chat / Assistant and Results Grid go right for 18.
std::pair<QList<ShortcutSection>, QList<ShortcutSection>>
splitShortcutColumns(const QList<ShortcutSection> &sections)
{
    std::pair<QList<ShortcutSection>, QList<ShortcutSection>> columns;
    int leftHeight = 0;
    int rightHeight = 0;
    for (const ShortcutSection &section : sections) {
        const int height = int(section.items.size()) + 1;
        // A tie goes left, so the first section always opens the left column and a single section
        // leaves the right one empty.
        if (rightHeight < leftHeight) {
            columns.second.append(section);
            rightHeight += height;
        } else {
            columns.first.append(section);
            leftHeight += height;
        }
    }
    return columns;
}

} // namespace vantorel
