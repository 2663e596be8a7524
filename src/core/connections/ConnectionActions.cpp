/*
 * Deletes and duplicates saved connections across two places that cannot share a transaction, the
 * model context and the keychain. The store is changed and saved where the coroutine runs, while
 * keychain calls go to a background worker. A deletion saves first and touches the keychain only
 * afterwards; a duplication copies the keychain items first and takes them out again when the copy
 * is not stored. Failures come back as texts in the outcome structs, and removed objects are
 * listed so that a failed save can be undone one by one.
 */
#include "ConnectionActions.h"

#include "core/platform/Background.h"
#include "core/platform/UserFacingError.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContext.h"
#include "core/store/SavedQuery.h"
#include "core/store/StoreError.h"
#include "core/store/KeychainServices.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>

namespace vantorel::ConnectionActions {

namespace {

Q_LOGGING_CATEGORY(lcConnectionActions, "vantorel.connections.actions")


QString describe(const std::exception &error)
{
    // The first matching type decides the text; any other exception falls back on what(), read as
    // UTF-8.
    if (const auto *store = dynamic_cast<const StoreError *>(&error))
        return store->localizedDescription();
    if (const auto *userFacing = dynamic_cast<const UserFacingError *>(&error))
        return userFacing->message();
    return QString::fromUtf8(error.what());
}

// Turns a failed read into an absent secret, which saveQuietly then skips.
std::optional<QString> readQuietly(const QString &service, const QString &account)
{
    try {
        return KeychainStore::readSecret(service, account);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void saveQuietly(const std::optional<QString> &secret, const QString &service,
                 const QString &account)
{
    if (!secret)
        return;
    try {
        KeychainStore::saveSecret(*secret, service, account);
    } catch (const std::exception &) {
        // The copy goes on without this item.
    }
}

// Both items of the source under the copy's account; absent or failing ones are skipped.
void copySecrets(const QString &from, const QString &to)
{
    // Each service is copied on its own, so a failure with one item does not hold up the other.
    saveQuietly(readQuietly(KeychainServices::connection, from), KeychainServices::connection, to);
    saveQuietly(readQuietly(KeychainServices::ssh, from), KeychainServices::ssh, to);
}

// Deletes both items of each id; answers the first error of each id whose removal failed
// (a missing item is no failure).
QHash<QUuid, QString> deleteSecrets(const QList<QUuid> &ids)
{
    QHash<QUuid, QString> failures;
    for (const QUuid &id : ids) {
        for (const QString &service : {KeychainServices::connection, KeychainServices::ssh}) {
            // The try stands inside both loops: when one item fails, the other item of that id and
            // the remaining ids are still attempted.
            try {
                KeychainStore::deleteSecret(service, uuidText(id));
            } catch (const std::exception &error) {
                qCWarning(lcConnectionActions, "removing a %s item failed: %s",
                          qPrintable(service), error.what());
                // With both items of an id failing, the connection item's error is the one kept,
                // since that service comes first; the second is only logged.
                if (!failures.contains(id))
                    failures.insert(id, describe(error));
            }
        }
    }
    return failures;
}

// Builds an unowned copy that is not yet in a context. The group is left out here;
// duplicateConnection sets it after the insert. A connection setting added later has to be carried
// over here too, or duplicates lose it.
Connection *copyOf(const Connection &source)
{
    auto *copy = new Connection(source.name() + QStringLiteral(" copy"), source.engine(),
                                source.host(), source.port(), source.database(), source.username(),
                                source.sslMode(), source.readOnly(), source.filePath(),
                                source.fileBookmark());
    copy->setSqliteEncrypted(source.sqliteEncrypted());
    copy->setSqliteCipherRaw(source.sqliteCipherRaw());
    copy->setSqliteKeyModeRaw(source.sqliteKeyModeRaw());
    copy->setSqliteKeyFileBookmark(source.sqliteKeyFileBookmark());
    copy->setSqliteCipherParamsJSON(source.sqliteCipherParamsJSON());
    copy->setSshEnabled(source.sshEnabled());
    copy->setSshHost(source.sshHost());
    copy->setSshPort(source.sshPort());
    copy->setSshUsername(source.sshUsername());
    copy->setSshAuthModeRaw(source.sshAuthModeRaw());
    copy->setSshKeyPath(source.sshKeyPath());
    copy->setSshKeyFileBookmark(source.sshKeyFileBookmark());
    copy->setSshSecretPersistenceRaw(source.sshSecretPersistenceRaw());
    copy->setThemeID(source.themeID());
    copy->setSortOrder(source.sortOrder());
    copy->setExposeToAgents(source.exposeToAgents());
    return copy;
}

// Answers null both for an unknown id and for an object already marked as deleted, so callers need
// no check of their own.
Connection *storedConnection(ModelContext &context, const QUuid &id)
{
    const QList<Connection *> found = context.fetch<Connection>(
        FetchDescriptor::of<Connection>().where(Connection::Field::id, QVariant::fromValue(id)));
    return found.isEmpty() || found.first()->isDeleted() ? nullptr : found.first();
}

void removeSavedQueries(ModelContext &context, const QUuid &connectionID,
                        QList<PersistentModel *> &removed)
{
    try {
        const QList<SavedQuery *> queries
            = context.fetch<SavedQuery>(FetchDescriptor::of<SavedQuery>().where(
                SavedQuery::Field::connectionID, QVariant::fromValue(connectionID)));
        for (SavedQuery *query : queries) {
            if (query->isDeleted())
                continue;
            context.remove(query);
            // Listed right after its removal, so the undo covers the queries already removed even
            // if a later one throws.
            removed.append(query);
        }
    } catch (const std::exception &error) {
        // An unreadable store keeps its queries; the connection still goes.
        qCWarning(lcConnectionActions, "removing saved queries failed: %s", error.what());
    }
}

// Removes what is stored of the ids; answers the ids removed, each once, and lists every
// object it removed.
QList<QUuid> removeFromStore(ModelContext &context, const QList<QUuid> &ids,
                             QList<PersistentModel *> &removedObjects)
{
    QList<QUuid> removed;
    for (const QUuid &id : ids) {
        // A repeated id is handled once. For the ids A, A, B with B not stored, the answer is just
        // A.
        if (removed.contains(id))
            continue;
        // A lookup that throws leaves this null, so that id is passed over like an unknown one and
        // the others still go.
        Connection *connection = nullptr;
        try {
            connection = storedConnection(context, id);
        } catch (const std::exception &error) {
            qCWarning(lcConnectionActions, "looking up a connection failed: %s", error.what());
        }
        if (!connection)
            continue;
        removeSavedQueries(context, id, removedObjects);
        context.remove(connection);
        removedObjects.append(connection);
        removed.append(id);
    }
    return removed;
}

// Turns a throwing save into a value: absent means saved, otherwise the text to show.
std::optional<QString> saveFailure(ModelContext &context)
{
    try {
        context.save();
        return std::nullopt;
    } catch (const std::exception &error) {
        qCWarning(lcConnectionActions, "saving the connections failed: %s", error.what());
        return describe(error);
    }
}

} // namespace

QCoro::Task<DeletionOutcome> deleteConnections(ModelContext &context, QList<QUuid> ids)
{
    DeletionOutcome outcome;
    // Objects in the order they were removed. The undo walks the list backwards, so a connection
    // is reverted before its saved queries.
    QList<PersistentModel *> removed;
    outcome.deleted = removeFromStore(context, ids, removed);
    // With nothing removed there is nothing to save, and the context's other pending changes are
    // not written as a side effect.
    if (outcome.deleted.isEmpty())
        co_return outcome;
    outcome.saveFailure = saveFailure(context);
    if (outcome.saveFailure) {
        // Undone here, or the next unrelated save would commit the deletion after all; the
        // context's other unsaved changes are not this deletion's to drop.
        for (auto object = removed.crbegin(); object != removed.crend(); ++object)
            context.revert(*object);
        outcome.deleted.clear();
        co_return outcome;
    }
    // Reached only after a successful save. The worker gets its own copy of the ids and touches no
    // model object.
    QFuture<QHash<QUuid, QString>> removing
        = runInBackground([deleted = outcome.deleted] { return deleteSecrets(deleted); });
    outcome.keychainFailures = co_await removing;
    co_return outcome;
}

QCoro::Task<DuplicationOutcome> duplicateConnection(ModelContext &context, Connection &source)
{
    // The references may dangle once the coroutine has waited, so the guards are checked before
    // the context or the source is used again.
    const QPointer<ModelContext> guardedContext(&context);
    const QPointer<Connection> guardedSource(&source);
    // Owned here until the insert, so leaving early because the source is gone also destroys the
    // copy.
    std::unique_ptr<Connection> copy(copyOf(source));
    // The ids are taken before the wait, so the worker handles only plain values and the clean-up
    // can still name the copy's items.
    const QString from = uuidText(source.id());
    const QUuid copyID = copy->id();
    QFuture<void> copying
        = runInBackground([from, to = uuidText(copyID)] { copySecrets(from, to); });
    co_await copying;
    DuplicationOutcome outcome;
    if (!guardedContext || isGone(guardedSource)) {
        // The source went meanwhile: its items must not stay under an id nobody has.
        QFuture<QHash<QUuid, QString>> removing
            = runInBackground([copyID] { return deleteSecrets({copyID}); });
        co_await removing;
        co_return outcome;
    }
    // The pointer gives up ownership before the insert; otherwise it would destroy an object the
    // context holds when the coroutine ends.
    Connection *inserted = copy.release();
    context.insert(inserted);
    // Read after the wait, so the copy joins the group the source is in now, not the one it was in
    // at the start.
    if (ConnectionGroup *group = guardedSource->group())
        inserted->setGroup(group);
    outcome.saveFailure = saveFailure(context);
    if (!outcome.saveFailure) {
        // Set only once the save went through, so a null id tells the caller that there is no
        // copy.
        outcome.copyID = copyID;
        co_return outcome;
    }
    // Nothing of a copy that wasn't stored stays: not in the context, not in the keychain.
    context.revert(inserted);
    QFuture<QHash<QUuid, QString>> removing
        = runInBackground([copyID] { return deleteSecrets({copyID}); });
    co_await removing;
    co_return outcome;
}

} // namespace vantorel::ConnectionActions
