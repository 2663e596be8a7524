#include "ShortcutCatalogue.h"

#include "ShortcutAction.h"
#include "core/platform/UserDefaults.h"

namespace vantorel {

namespace {

const QString kCommand = QStringLiteral("⌘");
const QString kShift = QStringLiteral("⇧");
const QString kOption = QStringLiteral("⌥");
const QString kControl = QStringLiteral("⌃");
const QString kReturn = QStringLiteral("↩");
const QString kDelete = QStringLiteral("⌫");
const QString kLeft = QStringLiteral("←");
const QString kRight = QStringLiteral("→");

ShortcutItem row(QStringList keys, const QString &label)
{
    return {std::move(keys), label};
}

ShortcutItem assigned(ShortcutAction action, const QString &label, const UserDefaults &defaults)
{
    return {shortcutKeyCaps(shortcutBinding(action, std::nullopt, defaults)), label};
}

} // namespace

QList<ShortcutSection> shortcutCatalogue(const UserDefaults &defaults)
{
    // Previous and next tab are Ctrl+PgUp / Ctrl+PgDown here (the desktop keeps Ctrl+Alt+arrows
    // for itself), so the sheet shows the keys the Workspace menu really binds.
    return {
        {QStringLiteral("Tabs"),
         {row({kCommand, QStringLiteral("1–8")}, QStringLiteral("Switch to tab 1–8")),
          row({kCommand, QStringLiteral("9")}, QStringLiteral("Switch to the last tab")),
          row({kCommand, QStringLiteral("PgDn")}, QStringLiteral("Next tab")),
          row({kCommand, QStringLiteral("PgUp")}, QStringLiteral("Previous tab"))}},
        {QStringLiteral("Global"),
         {row({kCommand, QStringLiteral("N")}, QStringLiteral("New connection")),
          assigned(ShortcutAction::toggleExplorer, QStringLiteral("Toggle Explorer"), defaults),
          assigned(ShortcutAction::refresh, QStringLiteral("Refresh schema"), defaults),
          assigned(ShortcutAction::toggleChat, QStringLiteral("Toggle chat"), defaults),
          assigned(ShortcutAction::toggleFilters, QStringLiteral("Toggle filters"), defaults),
          assigned(ShortcutAction::savedQueries, QStringLiteral("Saved queries…"), defaults),
          row({kCommand, QStringLiteral("?")},
              QStringLiteral("Keyboard shortcuts (this window)"))}},
        {QStringLiteral("SQL Editor"),
         {row({kCommand, kReturn}, QStringLiteral("Run statement at caret")),
          row({kShift, kCommand, kReturn}, QStringLiteral("Run all statements")),
          row({kCommand, QStringLiteral("S")}, QStringLiteral("Save query")),
          row({kCommand, QStringLiteral("/")}, QStringLiteral("Toggle line comment")),
          row({kOption, kCommand, QStringLiteral("/")}, QStringLiteral("Toggle block comment")),
          row({kControl, QStringLiteral("Space")}, QStringLiteral("Trigger autocomplete"))}},
        {QStringLiteral("Chat / Assistant"),
         {row({kCommand, kReturn}, QStringLiteral("Run SQL (SQL mode)")),
          row({kCommand, kLeft}, QStringLiteral("Switch to Ask mode")),
          row({kCommand, kRight}, QStringLiteral("Switch to Agent mode"))}},
        {QStringLiteral("Results Grid"),
         {row({kCommand, QStringLiteral("C")}, QStringLiteral("Copy selected rows")),
          row({kDelete}, QStringLiteral("Stage selected rows for delete")),
          row({kCommand, QStringLiteral("S")}, QStringLiteral("Commit staged changes")),
          row({kCommand, QStringLiteral("Z")}, QStringLiteral("Cancel staged changes")),
          row({QStringLiteral("esc")}, QStringLiteral("Cancel staging")),
          row({kCommand, kReturn}, QStringLiteral("Apply filter"))}},
        {QStringLiteral("Row Inspector"),
         {row({kCommand, QStringLiteral("S")}, QStringLiteral("Save row edits")),
          row({kCommand, QStringLiteral(".")}, QStringLiteral("Discard row edits"))}},
        {QStringLiteral("Connections"),
         {row({kCommand, QStringLiteral("A")}, QStringLiteral("Select all connections")),
          row({kCommand, kDelete}, QStringLiteral("Delete selected connections"))}},
    };
}

QList<ShortcutSection> shortcutCatalogue()
{
    return shortcutCatalogue(UserDefaults::standard());
}

QList<ShortcutSection> filterShortcutSections(const QList<ShortcutSection> &sections,
                                              const QString &search)
{
    const QString query = search.trimmed().toLower();
    if (query.isEmpty())
        return sections;
    QList<ShortcutSection> kept;
    for (const ShortcutSection &section : sections) {
        ShortcutSection matching {section.title, {}};
        for (const ShortcutItem &item : section.items) {
            if (item.label.toLower().contains(query)
                || item.keys.join(QLatin1Char(' ')).toLower().contains(query))
                matching.items.append(item);
        }
        if (!matching.items.isEmpty())
            kept.append(matching);
    }
    return kept;
}

int shortcutItemCount(const QList<ShortcutSection> &sections)
{
    int count = 0;
    for (const ShortcutSection &section : sections)
        count += int(section.items.size());
    return count;
}

std::pair<QList<ShortcutSection>, QList<ShortcutSection>>
splitShortcutColumns(const QList<ShortcutSection> &sections)
{
    std::pair<QList<ShortcutSection>, QList<ShortcutSection>> columns;
    int leftHeight = 0;
    int rightHeight = 0;
    for (const ShortcutSection &section : sections) {
        const int height = int(section.items.size()) + 1;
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
