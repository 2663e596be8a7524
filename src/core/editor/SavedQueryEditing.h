#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace vantorel {

struct FetchDescriptor;
class ModelContext;
class SavedQuery;

// What the saved-query sheets do to the store, without their widgets. Every change is saved
// at once; a save the store refuses is undone in the context, so nothing looks saved that
// is not, and the caller shows "Couldn't save: " with the store's text.
namespace SavedQueryEditing {

// The connection's saved queries, newest change first (the store orders ties).
FetchDescriptor queriesOf(const QUuid &connectionID);

// The search as the sheet applies it: trimmed and lower-cased; a blank search shows all.
QList<SavedQuery *> filtered(const QList<SavedQuery *> &queries, const QString &search);

// The message shown for a store that refused a save.
QString saveFailureMessage(const QString &storeText);

// Renames with the trimmed draft and moves the query to the top; a blank draft changes
// nothing. Returns the failure message when the store refused the save.
std::optional<QString> commitRename(ModelContext &context, SavedQuery &query, const QString &draft,
                                    const QDateTime &now = QDateTime::currentDateTimeUtc());

std::optional<QString> deleteQuery(ModelContext &context, SavedQuery *query);

// A new saved query as the save sheet would make it.
struct NewSavedQuery
{
    QUuid connectionID;
    QString name;
    QString shortcut;
    QString sql;
};

// The first failing check, in the order name, SQL, shortcut form, shortcut in use among
// existing (the connection's own queries); none when the query may be saved.
std::optional<QString> validate(const NewSavedQuery &request, const QList<SavedQuery *> &existing);

// Validates, creates and saves. The record (owned by the context) or the message to show.
std::variant<SavedQuery *, QString> save(ModelContext &context, const NewSavedQuery &request,
                                         const QList<SavedQuery *> &existing);

// "Save" is offered only for a name and SQL that are not blank.
bool canSave(const QString &name, const QString &sql);

} // namespace SavedQueryEditing

} // namespace vantorel
