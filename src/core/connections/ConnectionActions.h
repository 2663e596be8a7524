#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

class Connection;
class ModelContext;

// The store-and-keychain actions on saved connections that every caller (the home, an agent)
// shares. Each one, once started, runs to its end whatever view asked for it; it needs only
// the context, which outlives every view.
namespace ConnectionActions {

struct DeletionOutcome
{
    // The save failed: the removals were undone (the context's other changes are kept) and
    // no keychain item was touched.
    std::optional<QString> saveFailure;
    // The ids that were stored and went, in the order asked; none when the save failed.
    QList<QUuid> deleted;
    // Per deleted id whose keychain items could not all be removed: the keychain's error.
    QHash<QUuid, QString> keychainFailures;
};

// Removes the stored connections with these ids and their saved queries, and saves; only
// then removes their keychain items, off the main thread. Nothing is lost on any failure:
// a failed save leaves the secrets, a failed keychain removal leaves only an unused item.
// The store part is done before the first wait.
QCoro::Task<DeletionOutcome> deleteConnections(ModelContext &context, QList<QUuid> ids);

struct DuplicationOutcome
{
    // The copy, stored and saved; null when the source went meanwhile or the save failed.
    QUuid copyID;
    std::optional<QString> saveFailure;
};

// Copies the connection (named "… copy", in its group) with both of its keychain items.
// When the source is deleted while the items are copied, or the copy's save fails, nothing
// stays inserted and the copied items are removed again.
QCoro::Task<DuplicationOutcome> duplicateConnection(ModelContext &context, Connection &source);

} // namespace ConnectionActions

} // namespace vantorel
