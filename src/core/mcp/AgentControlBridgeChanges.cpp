// The change tools of the bridge: create, update and delete saved connections for an outside
// agent, each batch checked in full, approved once by the user and saved once.

#include "AgentControlBridge.h"

#include "MCPConnectionBuilders.h"
#include "MCPConnectionRequests.h"
#include "MCPToolbox.h"
#include "core/connections/ConnectionActions.h"
#include "core/platform/Background.h"
#include "core/platform/UserFacingError.h"
#include "core/platform/UuidText.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/store/StoreError.h"

#include <QCoroFuture>
#include <QHash>
#include <QJsonArray>

namespace vantorel {

namespace {

using Kind = MCPApprovalCenter::Kind;

// One wording for both places that report a missing id: lookUp and the item-by-item pass in
// updateConnections.
const QString kNoSuchConnection = QStringLiteral("no connection with that id");

// Answers a batch refused before anything was changed, with the error flag set and each bad item
// under "items", so the agent can correct them all in one go.
MCPCallResult validationFailed(const QJsonArray &items)
{
    return {compactJSONText({{QStringLiteral("error"), QStringLiteral("validation failed")},
                             {QStringLiteral("items"), items}}),
            true};
}

// index is the item's zero-based place in the request; key names the field that identifies it,
// "name" for a creation and "id" otherwise. The second item of an update fails as {"index": 1,
// "id": "...", "error": "..."}.
QJsonObject itemFailure(qsizetype index, const QString &key, const QString &value,
                        const QString &message)
{
    return {
        {QStringLiteral("index"), double(index)}, {key, value}, {QStringLiteral("error"), message}};
}

MCPCallResult declined()
{
    return errorResult(QStringLiteral("user declined"));
}

// The cast is tried first because a UserFacingError carries its text as a QString in message();
// other exceptions have only what(), read as UTF-8.
QString messageOf(const std::exception &error)
{
    if (const auto *userFacing = dynamic_cast<const UserFacingError *>(&error))
        return userFacing->message();
    return QString::fromUtf8(error.what());
}

// Strict UUID text: 8-4-4-4-12 hexadecimal digits, any case, no braces.
std::optional<QUuid> uuidOf(const QString &text)
{
    // QUuid::fromString also takes the braced form, which has 38 characters, so the length check
    // is what keeps braces out.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // A failed parse gives the null id, so the all-zero UUID is turned down along with malformed
    // text.
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

// Compares parsed ids, not text, which makes letter case irrelevant. It goes through
// allConnections() on each call, so calling it again after a wait notices a connection deleted
// meanwhile.
Connection *AgentControlBridge::connectionWithID(const QString &idText) const
{
    const std::optional<QUuid> id = uuidOf(idText);
    if (!id)
        return nullptr;
    const QList<Connection *> connections = allConnections();
    for (Connection *connection : connections) {
        if (connection->id() == *id)
            return connection;
    }
    return nullptr;
}

QList<Connection *> AgentControlBridge::lookUp(const QStringList &ids, QJsonArray *failures) const
{
    QList<Connection *> found;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        Connection *connection = connectionWithID(ids.at(i));
        if (!connection)
            failures->append(itemFailure(i, QStringLiteral("id"), ids.at(i), kNoSuchConnection));
        // Appended even when null, so that found.at(i) belongs to ids.at(i): for a known, an
        // unknown and a known id the result is [A, null, B] with one failure at index 1. Callers
        // must not dereference the entries until they have ruled out failures.
        found.append(connection);
    }
    return found;
}

// Nothing is built or inserted before the user approves, so a refused or declined batch leaves the
// context untouched and needs no undoing.
QCoro::Task<MCPCallResult> AgentControlBridge::createConnections(CreateConnectionsRequest request)
{
    if (!m_container)
        co_return errorResult(QStringLiteral("no store"));
    if (request.connections.isEmpty())
        co_return errorResult(QStringLiteral("connections[] is empty"));
    QJsonArray failures;
    for (const MCPItemFailure &failure : request.validationFailures())
        failures.append(itemFailure(failure.index, QStringLiteral("name"),
                                    request.connections.at(failure.index).name, failure.message));
    if (!failures.isEmpty())
        co_return validationFailed(failures);

    QStringList blocks;
    for (const MCPConnectionSpec &spec : std::as_const(request.connections))
        blocks.append(MCPConnectionBuilders::createSummary(spec));
    // The approval can wait as long as the user likes, and the bridge may be destroyed during it.
    // After the co_await, self must be tested before any member is read.
    QPointer<AgentControlBridge> self(this);
    const bool approved = co_await approvalCenter().requestApproval(
        Kind::create,
        MCPConnectionBuilders::approvalTitle(Kind::create, request.connections.size()),
        blocks.join(QStringLiteral("\n\n")));
    if (!self)
        co_return errorResult(QStringLiteral("no store"));
    if (!approved)
        co_return declined();
    // Checked a second time because setContainer may have replaced or cleared the pointer during
    // the wait.
    if (!m_container)
        co_return errorResult(QStringLiteral("no store"));

    // From here to the save inside saveAndFinish nothing suspends, so no other main-thread work
    // can see or save a half-built batch.
    ModelContext &context = m_container->mainContext();
    QList<Applied> applied;
    for (const MCPConnectionSpec &spec : std::as_const(request.connections)) {
        MCPConnectionBuilders::BuiltConnection built
            = MCPConnectionBuilders::makeConnection(spec, context);
        context.insert(built.connection);
        // The secrets travel beside the connection, not in it: saveAndFinish writes them to the
        // keychain only once the store has accepted the batch.
        applied.append(
            {built.connection->id(), built.connection->name(), built.secrets, built.connection});
    }
    co_return co_await saveAndFinish(QStringLiteral("created"), std::move(applied));
}

QCoro::Task<MCPCallResult> AgentControlBridge::updateConnections(UpdateConnectionsRequest request)
{
    if (!m_container)
        co_return errorResult(QStringLiteral("no store"));
    if (request.updates.isEmpty())
        co_return errorResult(QStringLiteral("updates[] is empty"));
    QStringList ids;
    for (const MCPConnectionPatch &patch : std::as_const(request.updates))
        ids.append(patch.id);
    QJsonArray unknown;
    // Only the null entries of targets matter here. The array lookUp fills is dropped, since the
    // loop below rebuilds the failures merged with the patch faults.
    QList<Connection *> targets = lookUp(ids, &unknown);
    // Keyed by item index; if one patch has several faults, the last one reported is the one
    // answered.
    QHash<qsizetype, QString> invalid;
    for (const MCPItemFailure &failure : request.validationFailures())
        invalid.insert(failure.index, failure.message);
    // One failure per item, in request order: an unknown id first, else the patch's own fault.
    QJsonArray failures;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!targets.at(i))
            failures.append(itemFailure(i, QStringLiteral("id"), ids.at(i), kNoSuchConnection));
        else if (invalid.contains(i))
            failures.append(itemFailure(i, QStringLiteral("id"), ids.at(i), invalid.value(i)));
    }
    // Past this point every target is non-null, which the summaries below rely on when they
    // dereference them.
    if (!failures.isEmpty())
        co_return validationFailed(failures);

    QStringList blocks;
    for (qsizetype i = 0; i < targets.size(); ++i)
        blocks.append(MCPConnectionBuilders::changeSummary(request.updates.at(i), *targets.at(i)));
    QPointer<AgentControlBridge> self(this);
    const bool approved = co_await approvalCenter().requestApproval(
        Kind::update, MCPConnectionBuilders::approvalTitle(Kind::update, request.updates.size()),
        blocks.join(QStringLiteral("\n\n")));
    if (!self)
        co_return errorResult(QStringLiteral("no store"));
    if (!approved)
        co_return declined();
    if (!m_container)
        co_return errorResult(QStringLiteral("no store"));
    // The wait may have outlived a target (deleted from the home meanwhile): look each up
    // again, and apply nothing when one has gone.
    failures = {};
    // Replaces the pointers from before the wait, which may dangle by now; only the id texts were
    // safe to keep.
    targets = lookUp(ids, &failures);
    if (!failures.isEmpty())
        co_return validationFailed(failures);

    ModelContext &context = m_container->mainContext();
    QList<Applied> applied;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        Connection &connection = *targets.at(i);
        QList<SecretChangeSet::Change> secrets
            = MCPConnectionBuilders::applyPatch(request.updates.at(i), connection, context);
        // The name is read after the patch, so a rename is answered with the new name. An id given
        // twice is patched twice, in request order.
        applied.append({connection.id(), connection.name(), std::move(secrets), &connection});
    }
    co_return co_await saveAndFinish(QStringLiteral("updated"), std::move(applied));
}

QCoro::Task<MCPCallResult> AgentControlBridge::deleteConnections(DeleteConnectionsRequest request)
{
    if (!m_container)
        co_return errorResult(QStringLiteral("no store"));
    // Refused here so that the user is never asked to approve an empty deletion.
    if (request.ids.isEmpty())
        co_return errorResult(QStringLiteral("ids[] is empty"));
    QJsonArray failures;
    const QList<Connection *> targets = lookUp(request.ids, &failures);
    if (!failures.isEmpty())
        co_return validationFailed(failures);

    QStringList lines;
    for (const Connection *connection : targets)
        lines.append(MCPConnectionBuilders::deletionLine(*connection));
    const QString detail = QStringLiteral("This permanently removes:\n") + lines.join(u'\n')
        + QStringLiteral("\n\nStored passwords, SSH secrets, and saved queries are removed too.");
    QPointer<AgentControlBridge> self(this);
    const bool approved = co_await approvalCenter().requestApproval(
        Kind::remove, MCPConnectionBuilders::approvalTitle(Kind::remove, request.ids.size()),
        detail);
    if (!self)
        co_return errorResult(QStringLiteral("no store"));
    if (!approved)
        co_return declined();
    if (!m_container)
        co_return errorResult(QStringLiteral("no store"));
    failures = {};
    QList<Connection *> current = lookUp(request.ids, &failures);
    if (!failures.isEmpty())
        co_return validationFailed(failures);

    // Ids, not objects, across the awaits: closing a workspace runs other work meanwhile.
    QList<QUuid> ids;
    // Names are copied now because the answer needs them after the connections have been deleted.
    QList<QString> names;
    for (const Connection *connection : std::as_const(current)) {
        ids.append(connection->id());
        names.append(connection->name());
    }
    for (const QUuid &id : std::as_const(ids)) {
        // m_hub is tested again on each turn, as the hub may be released while an earlier
        // workspace was closing.
        if (m_hub && m_hub->hasWorkspace(id)) {
            QPointer<WorkspaceHub> hub = m_hub;
            co_await hub->close(id);
            if (!self)
                co_return errorResult(QStringLiteral("no store"));
        }
    }
    // Each close may have suspended, so the container is checked once more before its context is
    // used.
    if (!m_container)
        co_return errorResult(QStringLiteral("no store"));
    ModelContext &context = m_container->mainContext();
    // The one deletion the home uses too: the store is saved before any keychain item goes.
    const ConnectionActions::DeletionOutcome outcome
        = co_await ConnectionActions::deleteConnections(context, ids);
    // A failed save undid the batch's removals itself, and nothing else.
    if (outcome.saveFailure)
        co_return errorResult(QStringLiteral("save failed: ") + *outcome.saveFailure);
    // Given twice in the batch, it is listed twice and removed once.
    QJsonArray items;
    // Only locals are read from here on, so the bridge may have gone during the deletion without
    // harm to the answer.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        QJsonObject result {{QStringLiteral("id"), uuidText(ids.at(i))},
                            {QStringLiteral("name"), names.at(i)}};
        // A keychain failure does not undo the deletion: the item stays under "deleted" and
        // carries the error beside it.
        if (const auto failure = outcome.keychainFailures.constFind(ids.at(i));
            failure != outcome.keychainFailures.constEnd())
            result.insert(QStringLiteral("keychain_error"), *failure);
        items.append(result);
    }
    co_return MCPCallResult {compactJSONText({{QStringLiteral("deleted"), items}}), false};
}

void AgentControlBridge::revertBatch(ModelContext &context, const QList<Applied> &applied)
{
    // Groups the batch created go with it, unless something else joined them meanwhile.
    QList<QPointer<ConnectionGroup>> newGroups;
    for (const Applied &item : applied) {
        if (!item.connection)
            continue;
        // The group is noted before the revert, which may take the connection out of it or destroy
        // the connection.
        if (ConnectionGroup *group = item.connection->group(); group && group->isInserted())
            newGroups.append(group);
        context.revert(item.connection.data());
    }
    // A second pass, because a new group is empty only after all its members are reverted. Two
    // connections sharing one list it twice; the guarded pointer and isInserted() let the second
    // turn pass over a group already undone.
    for (const QPointer<ConnectionGroup> &group : std::as_const(newGroups)) {
        if (group && group->isInserted() && group->connections().isEmpty())
            context.revert(group.data());
    }
}

// Callers must have checked m_container and prepared the whole batch in its main context. The save
// covers all items at once, while keychain changes succeed or fail item by item.
QCoro::Task<MCPCallResult> AgentControlBridge::saveAndFinish(QString key, QList<Applied> applied)
{
    ModelContext &context = m_container->mainContext();
    try {
        context.save();
    } catch (const std::exception &error) {
        // Nothing of the batch may reach the store with a later save, and nothing but the
        // batch is undone: another window's unsaved change is its own.
        revertBatch(context, applied);
        const QString description = dynamic_cast<const StoreError *>(&error)
            ? static_cast<const StoreError &>(error).localizedDescription()
            : messageOf(error);
        co_return errorResult(QStringLiteral("save failed: ") + description);
    }
    QPointer<AgentControlBridge> self(this);
    QJsonArray items;
    for (const Applied &item : std::as_const(applied)) {
        QJsonObject result {{QStringLiteral("id"), uuidText(item.id)},
                            {QStringLiteral("name"), item.name}};
        // The thread pool is a member of the bridge, so no write may be started once the bridge
        // has gone.
        if (!item.secrets.isEmpty() && self) {
            // Shared with the worker's lambda, so the change set outlives this coroutine if that
            // ends first.
            auto secrets = std::make_shared<SecretChangeSet>(item.secrets);
            QString failure;
            try {
                // Run on the bridge's own pool because the keychain may block. Each write is
                // awaited before the next begins.
                QFuture<void> written
                    = runInBackground(m_secretReads, [secrets] { secrets->apply(); });
                co_await written;
            } catch (const std::exception &error) {
                // Kept for this item alone; the connection is already saved, and the remaining
                // items still get their turn.
                failure = messageOf(error);
            }
            if (!failure.isEmpty())
                result.insert(QStringLiteral("keychain_error"), failure);
        }
        items.append(result);
    }
    // The error flag stays false even when items carry a keychain_error, since the store did take
    // the batch.
    co_return MCPCallResult {compactJSONText({{key, items}}), false};
}

} // namespace vantorel
