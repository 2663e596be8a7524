// The per-connection actions of the connections home: duplicate, copy as URL, delete,
// disconnect, and deleting a group.
#include "ConnectionsHome.h"

#include "core/platform/Background.h"
#include "core/platform/UuidText.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/ConnectionURLParser.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContext.h"
#include "core/store/SavedQuery.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QTimer>

namespace vantorel {

namespace {

Q_LOGGING_CATEGORY(lcActions, "vantorel.connections.actions")

const QString kPasswordService = QStringLiteral("com.vantorel.connection");
const QString kSSHService = QStringLiteral("com.vantorel.ssh");

struct CopiedSecrets
{
    std::optional<QString> password;
    std::optional<QString> ssh;
};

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
    saveQuietly(readQuietly(kPasswordService, from), kPasswordService, to);
    saveQuietly(readQuietly(kSSHService, from), kSSHService, to);
}

// Deletes both items of each account; answers whether any delete failed (a missing item
// is no failure).
bool deleteSecrets(const QStringList &accounts)
{
    bool failed = false;
    for (const QString &account : accounts) {
        for (const QString &service : {kPasswordService, kSSHService}) {
            try {
                KeychainStore::deleteSecret(service, account);
            } catch (const std::exception &error) {
                qCWarning(lcActions, "removing a %s item failed: %s", qPrintable(service),
                          error.what());
                failed = true;
            }
        }
    }
    return failed;
}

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
    ++m_pendingActions;
    duplicateTask(&connection);
}

QCoro::Task<> ConnectionsHome::duplicateTask(QPointer<Connection> source)
{
    QPointer<ConnectionsHome> self(this);
    Connection *copy = copyOf(*source);
    const QString from = uuidText(source->id());
    const QString to = uuidText(copy->id());
    QFuture<void> copying = runInBackground([from, to] { copySecrets(from, to); });
    co_await copying;
    if (!self) {
        delete copy;
        co_return;
    }
    if (!source) {
        // The source went meanwhile; its items were copied under an id nobody will use.
        QFuture<bool> removing = runInBackground([to] { return deleteSecrets({to}); });
        Q_UNUSED(removing);
        delete copy;
        finishAction();
        co_return;
    }
    if (ConnectionGroup *group = source->group())
        copy->setGroup(group);
    m_context.insert(copy);
    saveQuietly();
    finishAction();
}

void ConnectionsHome::copyURL(Connection &connection)
{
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
        QFuture<std::optional<QString>> reading
            = runInBackground([account] { return readQuietly(kPasswordService, account); });
        password = co_await reading;
    }
    if (!self)
        co_return;
    if (!connection) {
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
    QList<QPointer<Connection>> guarded;
    for (Connection *connection : connections)
        guarded.append(connection);
    ++m_pendingActions;
    deleteTask(guarded);
}

QCoro::Task<> ConnectionsHome::deleteTask(QList<QPointer<Connection>> connections)
{
    QPointer<ConnectionsHome> self(this);
    QStringList accounts;
    for (const QPointer<Connection> &connection : connections)
        accounts.append(uuidText(connection->id()));
    QFuture<bool> deleting = runInBackground([accounts] { return deleteSecrets(accounts); });
    const bool secretsLeft = co_await deleting;
    if (!self)
        co_return;
    for (const QPointer<Connection> &connection : connections) {
        if (!connection)
            continue;
        try {
            const QList<SavedQuery *> queries = m_context.fetch<SavedQuery>(
                FetchDescriptor::of<SavedQuery>().where(SavedQuery::Field::connectionID,
                                                        QVariant::fromValue(connection->id())));
            for (SavedQuery *query : queries)
                m_context.remove(query);
        } catch (const std::exception &error) {
            qCWarning(lcActions, "removing saved queries failed: %s", error.what());
        }
        m_context.remove(connection);
    }
    saveQuietly();
    if (secretsLeft)
        showCopyConfirmation(kSecretNotRemoved);
    finishAction();
}

void ConnectionsHome::disconnect(Connection &connection)
{
    const DatabaseSessionPtr session = m_service.existingSession(connection.id());
    if (!session)
        return;
    // The session owns its disconnect; it stays registered, idle.
    session->disconnect();
}

void ConnectionsHome::deleteGroup(ConnectionGroup &group)
{
    m_context.remove(&group);
    saveQuietly();
}

} // namespace vantorel
