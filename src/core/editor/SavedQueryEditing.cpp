/*
 * Filters, checks and changes saved queries, and describes the fetch that lists those of one
 * connection. Renaming, deleting and creating alter the query in the ModelContext first and then
 * go through saveOrUndo, which stores at once or reverts that one query. Failures come back as
 * text, and an empty optional means there is none to report.
 */
#include "SavedQueryEditing.h"

#include "core/store/FetchDescriptor.h"
#include "core/store/ModelContext.h"
#include "core/store/SavedQuery.h"
#include "core/store/StoreError.h"

namespace vantorel::SavedQueryEditing {

namespace {

// Saves at once; a refused save undoes the query's own change, and only that: the context is
// shared, and other unsaved changes in it are not this sheet's to drop.
std::optional<QString> saveOrUndo(ModelContext &context, SavedQuery &query)
{
    // Only a StoreError becomes a message; any other exception passes to the caller without the
    // revert.
    try {
        context.save();
        return std::nullopt;
    } catch (const StoreError &error) {
        context.revert(&query);
        return saveFailureMessage(error.localizedDescription());
    }
}

} // namespace

FetchDescriptor queriesOf(const QUuid &connectionID)
{
    return FetchDescriptor::of<SavedQuery>()
        .where(SavedQuery::Field::connectionID, QVariant::fromValue(connectionID))
        .sortedBy(SavedQuery::Field::updatedAt, false);
}

QList<SavedQuery *> filtered(const QList<SavedQuery *> &queries, const QString &search)
{
    // A blank search returns the whole list. Otherwise both sides are lowered and matched as
    // substrings, keeping the order given: " Ord " finds "Orders".
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return queries;
    QList<SavedQuery *> found;
    for (SavedQuery *query : queries) {
        const auto shortcut = query->shortcut();
        if (query->name().toLower().contains(needle)
            || (shortcut && shortcut->toLower().contains(needle))
            || query->sql().toLower().contains(needle))
            found.append(query);
    }
    return found;
}

QString saveFailureMessage(const QString &storeText)
{
    return QStringLiteral("Couldn't save: ") + storeText;
}

std::optional<QString> commitRename(ModelContext &context, SavedQuery &query, const QString &draft,
                                    const QDateTime &now)
{
    const QString name = draft.trimmed();
    // A blank draft keeps the old name and returns the same empty result as a successful save.
    if (name.isEmpty())
        return std::nullopt;
    query.setName(name);
    query.setUpdatedAt(now);
    return saveOrUndo(context, query);
}

std::optional<QString> deleteQuery(ModelContext &context, SavedQuery *query)
{
    if (!query)
        return std::nullopt;
    // The object must outlive remove(): its address goes to revert() when the save is refused.
    context.remove(query);
    return saveOrUndo(context, *query);
}

std::optional<QString> validate(const NewSavedQuery &request, const QList<SavedQuery *> &existing)
{
    if (request.name.trimmed().isEmpty())
        return QStringLiteral("Name is required.");
    if (request.sql.trimmed().isEmpty())
        return QStringLiteral("SQL is empty.");
    const QString typed = request.shortcut.trimmed();
    if (typed.isEmpty())
        return std::nullopt;
    const auto shortcut = SavedQuery::normalizedShortcut(typed);
    if (!shortcut)
        return QStringLiteral(
            "Shortcut must start with a letter and contain only a-z, 0-9, _ or -.");
    // Only the list passed in is searched, so it must hold the connection's current queries.
    // shortcut has a value here, so queries without one never match.
    for (const SavedQuery *query : existing) {
        if (query->connectionID() == request.connectionID && query->shortcut() == shortcut)
            return QStringLiteral("Shortcut \"") + *shortcut
                + QStringLiteral("\" is already used by another saved query for this connection.");
    }
    return std::nullopt;
}

std::variant<SavedQuery *, QString> save(ModelContext &context, const NewSavedQuery &request,
                                         const QList<SavedQuery *> &existing)
{
    if (const auto failure = validate(request, existing))
        return *failure;
    const QString typed = request.shortcut.trimmed();
    // validate() has passed, so a shortcut that was typed is known to have a normalized form; a
    // blank one is stored as none.
    const auto shortcut = typed.isEmpty() ? std::nullopt : SavedQuery::normalizedShortcut(typed);
    auto *query = new SavedQuery(request.connectionID, request.name.trimmed(), shortcut,
                                 request.sql.trimmed());
    context.insert(query);
    if (const auto failure = saveOrUndo(context, *query))
        return *failure;
    return query;
}

// Trims as validate() does but leaves the shortcut out, so save() may still refuse what passes
// here.
bool canSave(const QString &name, const QString &sql)
{
    return !name.trimmed().isEmpty() && !sql.trimmed().isEmpty();
}

} // namespace vantorel::SavedQueryEditing
