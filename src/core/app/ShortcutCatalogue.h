#pragma once

#include "ShortcutAction.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace vantorel {

class UserDefaults;

// One row of the keyboard-shortcut reference: the key caps in the order shown, and what the
// shortcut does.
struct ShortcutItem
{
    QStringList keys;
    QString label;

    QString identity() const { return label + keys.join(QString()); }
    bool operator==(const ShortcutItem &) const = default;
};

struct ShortcutSection
{
    QString title;
    QList<ShortcutItem> items;

    bool operator==(const ShortcutSection &) const = default;
};

// Keys the app binds itself, for the views that bind them and for the reference below that
// lists them. The tab neighbours are Ctrl+PgUp / Ctrl+PgDown (Ctrl+Alt+arrows belong to the
// desktop's workspace switching); the chat composer's Ask and SQL modes are Alt+Left /
// Alt+Right, Command on macOS (Ctrl+Left/Right move by words in every text field here).
Shortcut previousTabShortcut();
Shortcut nextTabShortcut();
Shortcut composerAskModeShortcut();
Shortcut composerSQLModeShortcut();

// Every shortcut of the app, grouped. The rows of the user-assignable actions read the
// shortcuts in force from the defaults each time the catalogue is built.
QList<ShortcutSection> shortcutCatalogue(const UserDefaults &defaults);
QList<ShortcutSection> shortcutCatalogue();

// The sections whose items match the search (label or caps joined by spaces, any case),
// in catalogue order; the whole catalogue for a blank search.
QList<ShortcutSection> filterShortcutSections(const QList<ShortcutSection> &sections,
                                              const QString &search);

// The number of items over all sections.
int shortcutItemCount(const QList<ShortcutSection> &sections);

// Deals sections into two columns of about equal height (items plus one for the heading);
// a section goes right only when the right column is strictly shorter.
std::pair<QList<ShortcutSection>, QList<ShortcutSection>>
splitShortcutColumns(const QList<ShortcutSection> &sections);

} // namespace vantorel
