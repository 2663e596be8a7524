// The per-connection actions of the connections home: duplicate, copy as URL, delete,
// disconnect, and deleting a group.
#include "ConnectionsHome.h"

#include "ConnectionActions.h"

#include "core/platform/Background.h"
#include "core/platform/UuidText.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/ConnectionURLParser.h"
#include "core/store/KeychainServices.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContext.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QTimer>

namespace vantorel {

namespace {

Q_LOGGING_CATEGORY(lcActions, "vantorel.connections.actions")

std::optional<QString> readQuietly(const QString &service, const QString &account)
{
    try {
        return KeychainStore::readSecret(service, account);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

bool ConnectionsHome::saveQuietly()
{
    try {
        m_context.save();
        return true;
    } catch (const std::exception &error) {
        qCWarning(lcActions, "saving the connections failed: %s", error.what());
        return false;
    }
}

void ConnectionsHome::finishAction()
{
    --m_pendingActions;
    Q_EMIT actionFinished();
}

void ConnectionsHome::duplicate(Connection &connection)
{
    if (isGone(&connection))
        return;
    ++m_pendingActions;
    duplicateTask(&connection);
}

QCoro::Task<> ConnectionsHome::duplicateTask(QPointer<Connection> source)
{
    QPointer<ConnectionsHome> self(this);
    // The duplication needs only the context: it ends whether or not this home is still there.
    const ConnectionActions::DuplicationOutcome outcome
        = co_await ConnectionActions::duplicateConnection(m_context, *source);
    if (!self)
        co_return;
    if (outcome.saveFailure) {
        reload();
        showCopyConfirmation(kDuplicateNotSaved + QLatin1Char(' ') + *outcome.saveFailure);
    }
    finishAction();
}

void ConnectionsHome::copyURL(Connection &connection)
{
    if (isGone(&connection))
        return;
    ++m_pendingActions;
    copyURLTask(&connection);
}

QCoro::Task<> ConnectionsHome::copyURLTask(QPointer<Connection> connection)
{
    QPointer<ConnectionsHome> self(this);
    std::optional<QString> password;
    // A SQLite file's key never goes into its URL, so it is not read.
    if (connection->engine() != DatabaseEngine::sqlite) {
        const QString account = uuidText(connection->id());
        QFuture<std::optional<QString>> reading = runInBackground(
            [account] { return readQuietly(KeychainServices::connection, account); });
        password = co_await reading;
    }
    if (!self)
        co_return;
    if (isGone(connection)) {
        finishAction();
        co_return;
    }
    const QString url = ConnectionURLParser::url(*connection, password);
    const bool holdsPassword = password && !password->isEmpty();
    Q_EMIT urlCopied(url, holdsPassword);
    showCopyConfirmation(password ? kURLCopied : kURLCopiedNoPassword);
    finishAction();
}

void ConnectionsHome::showCopyConfirmation(const QString &text)
{
    setCopyConfirmation(text);
    // Clears whatever shows then, even a later message.
    QTimer::singleShot(m_copyConfirmationDuration, this,
                       [this] { setCopyConfirmation(std::nullopt); });
}

void ConnectionsHome::deleteConnection(Connection &connection)
{
    deleteConnections({&connection});
}

void ConnectionsHome::deleteConnections(const QList<Connection *> &connections)
{
    QList<QUuid> ids;
    for (const Connection *connection : connections) {
        if (!isGone(connection))
            ids.append(connection->id());
    }
    ++m_pendingActions;
    deleteTask(ids);
}

QCoro::Task<> ConnectionsHome::deleteTask(QList<QUuid> ids)
{
    QPointer<ConnectionsHome> self(this);
    // Store first, then the keychain; the deletion ends whether or not this home is still there.
    const bool many = ids.size() > 1;
    const ConnectionActions::DeletionOutcome outcome
        = co_await ConnectionActions::deleteConnections(m_context, std::move(ids));
    if (!self)
        co_return;
    if (outcome.saveFailure) {
        // The cards come back as they are stored.
        reload();
        showCopyConfirmation((many ? kDeleteManyNotSaved : kDeleteNotSaved) + QLatin1Char(' ')
                             + *outcome.saveFailure);
    } else if (!outcome.keychainFailures.isEmpty())
        showCopyConfirmation(kSecretNotRemoved);
    finishAction();
}

void ConnectionsHome::disconnect(Connection &connection)
{
    if (!m_service.existingSession(connection.id()))
        return;
    // Through the launcher, which keeps the disconnect until it ends: an open right after it
    // waits for it instead of finding the session still connected. It stays registered, idle.
    m_launcher->disconnectSession(connection);
}

void ConnectionsHome::deleteGroup(ConnectionGroup &group)
{
    m_context.remove(&group);
    saveQuietly();
}

} // namespace vantorel
