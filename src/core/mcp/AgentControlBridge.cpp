/*
 * Lets agents list saved connections, open one in the app's window and post SQL to its chat. A
 * request names a connection, resolveConnection picks one among those exposed to agents, and
 * openWorkspace connects it if needed and opens its workspace. These are coroutines, and the
 * window, the connection and its exposure can change at any wait, so they are checked again after
 * it. The outcome travels back as a workspace or as a hidden or gone flag, which the callers turn
 * into a message.
 */
#include "AgentControlBridge.h"

#include "MCPToolbox.h"
#include "core/app/WorkspaceCommands.h"
#include "core/platform/Background.h"
#include "core/platform/UuidText.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/KeychainServices.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"

#include <QCollator>
#include <QCoroFuture>
#include <QDateTime>
#include <QJsonArray>
#include <algorithm>

namespace vantorel {

namespace {

QString couldNotConnect(const QString &name)
{
    return QStringLiteral("Couldn\u2019t connect to ") + name + u'.';
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

QString joinedNames(const QList<Connection *> &connections)
{
    QStringList names;
    for (const Connection *connection : connections)
        names.append(connection->name());
    return names.join(QStringLiteral(", "));
}

// Date and time in UTC to the second, "Z" suffixed.
QString timestampText(const QDateTime &moment)
{
    QDateTime utc = moment.toUTC();
    // Rebuilding the time from hours, minutes and seconds drops the milliseconds.
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

bool isConnected(const DatabaseSession &session)
{
    return session.state().kind == DatabaseSession::State::Kind::connected;
}

// What the schema tools answer for a connection that is not, or no longer, theirs to use.
const QString kNoActiveConnection = QStringLiteral("no active connection");
const QString kConnectionGone = QStringLiteral("The connection no longer exists.");

// The user may hide the connection from agents at any wait; it is read afresh after each.
bool stillExposed(const QPointer<Connection> &connection)
{
    // A QPointer turns null when its object is destroyed, so a destroyed connection counts as not
    // exposed. Callers that must tell the two apart test the pointer first.
    return connection && connection->exposeToAgents();
}

} // namespace

AgentControlBridge &AgentControlBridge::shared()
{
    // Created on the first call and not deleted, so it stays valid while the process shuts down.
    static AgentControlBridge *bridge = new AgentControlBridge;
    return *bridge;
}

// An empty prepare falls back to ConnectionOpener::prepare; a caller can pass its own to replace
// how connections are prepared.
AgentControlBridge::AgentControlBridge(ConnectionLauncher::Prepare prepare, QObject *parent)
    : QObject(parent),
      m_prepare(prepare ? std::move(prepare)
                        : ConnectionLauncher::Prepare(&ConnectionOpener::prepare))
{
    m_secretReads.setObjectName(QStringLiteral("vantorel.mcp.keychain"));
    // With a single thread, secret reads and lookups queue up and run one at a time.
    m_secretReads.setMaxThreadCount(1);
}

AgentControlBridge::~AgentControlBridge() = default;

// A missing container and a failed fetch both give an empty list, so callers can't tell them from
// having no connections. Sorting ignores case, and names that compare equal keep the order of the
// fetch.
QList<Connection *> AgentControlBridge::allConnections() const
{
    QList<Connection *> connections;
    if (!m_container)
        return connections;
    try {
        connections = m_container->mainContext().fetch<Connection>();
    } catch (const std::exception &) {
        return {};
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(connections.begin(), connections.end(),
                     [&](const Connection *a, const Connection *b) {
                         return collator.compare(a->name(), b->name()) < 0;
                     });
    return connections;
}

QList<Connection *> AgentControlBridge::exposedConnections() const
{
    QList<Connection *> exposed = allConnections();
    exposed.removeIf([](const Connection *connection) { return !connection->exposeToAgents(); });
    return exposed;
}

// Fetches the connections again on each call, so a change of the exposure flag counts at once.
bool AgentControlBridge::isExposed(const QUuid &connectionID) const
{
    const QList<Connection *> exposed = exposedConnections();
    return std::any_of(exposed.cbegin(), exposed.cend(), [&](const Connection *connection) {
        return connection->id() == connectionID;
    });
}

// Looks only among exposed connections, so the names in its messages are exposed ones too. With a
// name it tries an equal name, then a partial one; without one, or with an empty one, it tries the
// active connection, then a sole candidate. The result holds a connection or a message, not both.
AgentControlBridge::Resolution
AgentControlBridge::resolveConnection(const std::optional<QString> &name) const
{
    const QList<Connection *> exposed = exposedConnections();
    if (name && !name->isEmpty()) {
        const QString wanted = name->toLower();
        QList<Connection *> matches;
        for (Connection *connection : exposed) {
            if (connection->name().toLower() == wanted)
                matches.append(connection);
        }
        // Partial matches count only when no name is equal: with "Prod" and "Prod copy" saved,
        // "prod" finds the first instead of being ambiguous.
        if (matches.isEmpty()) {
            for (Connection *connection : exposed) {
                if (connection->name().toLower().contains(wanted))
                    matches.append(connection);
            }
        }
        if (matches.size() == 1)
            return {matches.first(), {}};
        if (matches.isEmpty())
            return {nullptr,
                    QStringLiteral("No connection named ") + quoted(*name)
                        + QStringLiteral(". Available: ") + joinedNames(exposed)};
        // Reached with two or more matches, which may even share the same name, as equal names are
        // collected too.
        return {nullptr,
                QStringLiteral("Ambiguous \u2014 ") + quoted(*name) + QStringLiteral(" matches ")
                    + joinedNames(matches) + QStringLiteral(". Specify one.")};
    }
    // If the active connection is hidden from agents, the loop finds nothing and the choice falls
    // to the exposed ones below.
    if (m_hub && m_hub->activeConnectionID()) {
        for (Connection *connection : exposed) {
            if (connection->id() == *m_hub->activeConnectionID())
                return {connection, {}};
        }
    }
    if (exposed.size() == 1)
        return {exposed.first(), {}};
    if (exposed.isEmpty())
        return {nullptr, QStringLiteral("No connections are available to agents.")};
    return {nullptr,
            QStringLiteral("Multiple connections available: ") + joinedNames(exposed)
                + QStringLiteral(". Which one?")};
}

QCoro::Task<std::optional<QString>> AgentControlBridge::readSecret(QString service, QString account)
{
    return KeychainStore::readSecretInBackground(m_secretReads, std::move(service),
                                                 std::move(account));
}

// Returns a workspace on success. Otherwise the workspace is null, and the second field says the
// connection was hidden, the third that it was deleted; with neither set it is a plain failure. A
// session that is already connected skips the secrets and the connecting and goes straight to the
// last checks.
QCoro::Task<AgentControlBridge::Opened>
AgentControlBridge::openWorkspace(QPointer<Connection> connection)
{
    // The window the call began with; it may go away at every wait.
    const QPointer<WorkspaceHub> hub = m_hub;
    if (!hub || !connection)
        co_return Opened {};
    // This copy lives in the coroutine's frame, so the later call does not depend on the member
    // staying the same during the waits.
    const ConnectionLauncher::Prepare prepare = m_prepare;
    const DatabaseSessionPtr session = hub->service().session(*connection);
    if (!isConnected(*session)) {
        // Taken before the first wait, because the connection may be gone when the secret reads
        // return.
        const QString account = uuidText(connection->id());
        const bool sshEnabled = connection->sshEnabled();
        std::optional<QString> password;
        // An error while reading the password ends the attempt, unlike one for the SSH secret
        // below, which counts as having none.
        try {
            password = co_await readSecret(KeychainServices::connection, account);
        } catch (const std::exception &) {
            co_return Opened {};
        }
        std::optional<QString> sshSecret;
        if (sshEnabled) {
            try {
                sshSecret = co_await readSecret(KeychainServices::ssh, account);
            } catch (const std::exception &) {
                // The login may not need it; an unreadable item is as good as none.
                sshSecret.reset();
            }
        }
        // This test must come before the one for exposure: stillExposed is also false for a null
        // pointer, and a vanished connection would be reported as hidden.
        if (!hub || !connection)
            co_return Opened {};
        if (!stillExposed(connection))
            co_return Opened {nullptr, true};
        std::optional<ConnectionOpener::Prepared> prepared;
        try {
            prepared = co_await prepare(*connection, password, sshSecret, CancellationToken());
        } catch (const std::exception &) {
            co_return Opened {};
        }
        // Preparing may have started a tunnel that no session owns yet, so it is stopped here
        // before leaving. The hidden flag is set only if the window and the connection both still
        // exist.
        if (!hub || !stillExposed(connection)) {
            if (prepared->tunnel)
                co_await prepared->tunnel->stop();
            co_return Opened {nullptr, hub && connection};
        }
        // Parameters and tunnel move into the session, so prepared must not be used for them after
        // this.
        co_await session->connect(std::move(prepared->parameters), std::move(prepared->tunnel));
        if (!hub || !connection || !isConnected(*session))
            co_return Opened {};
        // Deleted while it connected: no workspace opens for it, and the session goes.
        if (isGone(connection)) {
            // The session is closed before returning, since it was connected for a connection that
            // no longer exists.
            co_await session->disconnect();
            co_return Opened {nullptr, false, true};
        }
        // Connected for the agent alone: hidden meanwhile, it is let go again.
        if (!stillExposed(connection)) {
            co_await session->disconnect();
            co_return Opened {nullptr, true};
        }
    }
    // These checks matter for a session that was connected before the call. If hidden, it is
    // refused to the agent but stays connected, as this call did not open it.
    if (isGone(connection))
        co_return Opened {nullptr, false, true};
    if (!stillExposed(connection))
        co_return Opened {nullptr, true};
    // The hub decides what becomes active, so the workspace is fetched by the active ID read back
    // from it, and no active ID counts as failure.
    hub->open(*connection);
    if (!hub->activeConnectionID())
        co_return Opened {};
    co_return Opened {hub->workspace(*hub->activeConnectionID())};
}

// Does the opening for callers that go on to work with the connection. The target carries a
// success flag, a message and the ID; when no connection could be resolved the ID stays empty.
QCoro::Task<AgentControlBridge::Target> AgentControlBridge::ensureOpen(std::optional<QString> name)
{
    const Resolution resolution = resolveConnection(name);
    if (!resolution.connection)
        co_return Target {false, resolution.message, {}};
    // Name and ID are copied before the wait, as the connection may be deleted during it and the
    // messages still need them.
    const QString resolvedName = resolution.connection->name();
    const QUuid id = resolution.connection->id();
    auto opening = openWorkspace(resolution.connection);
    const Opened opened = co_await opening;
    // Gone and hidden also come with a null workspace, so they are tested first; otherwise both
    // would read as a failure to connect.
    if (opened.gone)
        co_return Target {false, kConnectionGone, id};
    if (opened.hidden)
        co_return Target {false, kNoActiveConnection, id};
    if (!opened.workspace)
        co_return Target {false, couldNotConnect(resolvedName), id};
    co_return Target {true, {}, id};
}

// An empty name is treated like none, so it opens the active connection or the sole exposed one.
QCoro::Task<MCPCallResult> AgentControlBridge::openConnection(QString name)
{
    const Resolution resolution = resolveConnection(name);
    if (!resolution.connection)
        co_return errorResult(resolution.message);
    const QString resolvedName = resolution.connection->name();
    auto opening = openWorkspace(resolution.connection);
    const Opened opened = co_await opening;
    if (opened.gone)
        co_return errorResult(kConnectionGone);
    if (opened.hidden)
        co_return errorResult(kNoActiveConnection);
    if (!opened.workspace)
        co_return errorResult(couldNotConnect(resolvedName));
    co_return MCPCallResult {compactJSONText({{QStringLiteral("opened"), resolvedName}}), false};
}

// Posts the SQL as a card in the connection's chat and does not run it. The connection is resolved
// and opened first, and a failure there returns before anything is posted.
QCoro::Task<MCPCallResult> AgentControlBridge::proposeQuery(QString sql,
                                                            std::optional<QString> connection,
                                                            std::optional<QString> request,
                                                            std::optional<QString> message)
{
    // A card of nothing is no post: nothing is opened, added or brought forward.
    if (sql.trimmed().isEmpty())
        co_return errorResult(QStringLiteral("missing `sql`"));
    const Resolution resolution = resolveConnection(connection);
    if (!resolution.connection)
        co_return errorResult(resolution.message);
    const QString resolvedName = resolution.connection->name();
    auto opening = openWorkspace(resolution.connection);
    const Opened opened = co_await opening;
    if (opened.gone)
        co_return errorResult(kConnectionGone);
    if (opened.hidden)
        co_return errorResult(kNoActiveConnection);
    if (!opened.workspace)
        co_return errorResult(couldNotConnect(resolvedName));
    // The SQL goes in as received, since trimming served only the test for emptiness. The card is
    // added before the notification, so the chat already holds it when asked to take the focus.
    opened.workspace->chat()->addProposedQuery(request, message, sql);
    postWorkspaceNotification(WorkspaceNotification::workspaceFocusChat);
    co_return MCPCallResult {
        compactJSONText({{QStringLiteral("posted"), true},
                         {QStringLiteral("connection"), resolvedName},
                         {QStringLiteral("note"),
                          QStringLiteral("Added to Vantorel's chat as a runnable SQL card \u2014 "
                                         "the user reviews and runs it there.")}}),
        false};
}

// The answer has one entry per lookup in the same order, which listConnections relies on to match
// them by index.
QCoro::Task<QList<AgentControlBridge::SecretPresence>>
AgentControlBridge::lookUpSecrets(QList<SecretLookup> lookups)
{
    // One trip off the main thread for the whole list; a failing lookup reads as no item.
    QFuture<QList<SecretPresence>> found
        = runInBackground(m_secretReads, [lookups = std::move(lookups)] {
              // Errors are caught per item, so one unreadable entry does not lose the answers for
              // the rest.
              const auto has = [](const QString &service, const QString &account) {
                  try {
                      return KeychainStore::hasSecret(service, account);
                  } catch (const std::exception &) {
                      return false;
                  }
              };
              QList<SecretPresence> presence;
              // The flag is tested before the call, so the keychain is not asked about a secret
              // that does not apply to the connection.
              for (const SecretLookup &lookup : lookups)
                  presence.append(
                      {lookup.password && has(KeychainServices::connection, lookup.account),
                       lookup.sshSecret && has(KeychainServices::ssh, lookup.account)});
              return presence;
          });
    co_return co_await found;
}

// Lists hidden connections as well, marked by their expose_to_agents value. It works in two
// passes: describe the connections, then wait once for the secrets and fill in the answers.
QCoro::Task<QString> AgentControlBridge::listConnections()
{
    // Described before the wait: a connection deleted meanwhile is still listed as it was.
    QList<QJsonObject> objects;
    QList<SecretLookup> lookups;
    for (const Connection *connection : allConnections()) {
        // Called with an empty presence, this writes placeholders. Whether a placeholder key
        // exists tells which secrets to look up, so the rule for that stays in connectionJSON.
        const QJsonObject object = connectionJSON(*connection, {});
        lookups.append({uuidText(connection->id()), object.contains(QStringLiteral("has_password")),
                        object.contains(QStringLiteral("has_ssh_secret"))});
        objects.append(object);
    }
    auto looking = lookUpSecrets(lookups);
    const QList<SecretPresence> presence = co_await looking;
    QJsonArray list;
    // The objects, lookups and presence lists share one index. Inserting under an existing key
    // replaces the placeholder; keys that were left out stay out.
    for (qsizetype i = 0; i < objects.size(); ++i) {
        QJsonObject &object = objects[i];
        if (lookups[i].password)
            object.insert(QStringLiteral("has_password"), presence[i].password);
        if (lookups[i].sshSecret)
            object.insert(QStringLiteral("has_ssh_secret"), presence[i].sshSecret);
        list.append(object);
    }
    co_return compactJSONText({{QStringLiteral("connections"), list}});
}

// The set of keys depends on the engine and the SSH setting. Optional facts such as the group and
// the last use are left out rather than written as null.
QJsonObject AgentControlBridge::connectionJSON(const Connection &connection,
                                               const SecretPresence &presence) const
{
    QJsonObject json {{QStringLiteral("id"), uuidText(connection.id())},
                      {QStringLiteral("name"), connection.name()},
                      {QStringLiteral("engine"), connection.engineRaw()},
                      {QStringLiteral("read_only"), connection.readOnly()},
                      {QStringLiteral("expose_to_agents"), connection.exposeToAgents()},
                      {QStringLiteral("is_open"), isOpen(connection)},
                      {QStringLiteral("created_at"), timestampText(connection.createdAt())}};
    if (const ConnectionGroup *group = connection.group())
        json.insert(QStringLiteral("group"), group->name());
    if (const std::optional<QDateTime> lastUsed = connection.lastUsedAt())
        json.insert(QStringLiteral("last_used_at"), timestampText(*lastUsed));
    // A SQLite file has no host, user or tunnel, so it returns early. It gets has_password only
    // when encrypted, and thus an unencrypted file causes no keychain lookup.
    if (connection.engine() == DatabaseEngine::sqlite) {
        json.insert(QStringLiteral("file_path"), connection.filePath());
        if (connection.sqliteEncrypted()) {
            json.insert(QStringLiteral("sqlite_encrypted"), true);
            json.insert(QStringLiteral("has_password"), presence.password);
        }
        return json;
    }
    json.insert(QStringLiteral("has_password"), presence.password);
    json.insert(QStringLiteral("host"), connection.host());
    json.insert(QStringLiteral("port"), connection.port());
    json.insert(QStringLiteral("database"), connection.database());
    json.insert(QStringLiteral("username"), connection.username());
    json.insert(QStringLiteral("ssl_mode"), connection.sslModeRaw());
    // The SSH block and has_ssh_secret appear together, so a connection without SSH has neither
    // key.
    if (connection.sshEnabled()) {
        json.insert(QStringLiteral("ssh"),
                    QJsonObject {{QStringLiteral("enabled"), true},
                                 {QStringLiteral("host"), connection.sshHost()},
                                 {QStringLiteral("port"), connection.sshPort()},
                                 {QStringLiteral("username"), connection.sshUsername()},
                                 {QStringLiteral("auth_mode"), connection.sshAuthModeRaw()},
                                 {QStringLiteral("secret_persistence"),
                                  connection.sshSecretPersistenceRaw()}});
        json.insert(QStringLiteral("has_ssh_secret"), presence.sshSecret);
    }
    return json;
}

// Without a hub nothing counts as open. An open workspace is what is asked for here, not a
// connected session.
bool AgentControlBridge::isOpen(const Connection &connection) const
{
    return m_hub && m_hub->hasWorkspace(connection.id());
}

} // namespace vantorel
