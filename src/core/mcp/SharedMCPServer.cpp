/*
 * Runs the app's shared MCP server and holds the switch, token, port and failure text that go with
 * it. setEnabled() saves the switch, then calls start() or stop(). A start is a chain of
 * coroutines: runStart() waits for takeToken(), which looks in memory, then the keychain, then the
 * old settings entry, and listen() then binds the port. The object may be stopped, given a new
 * token or destroyed during a wait, so the steps after one look again at the QPointer,
 * m_generation or m_token before they act.
 */
#include "SharedMCPServer.h"

#include "MCPBindError.h"
#include "MCPToolbox.h"
#include "VantorelMCPServer.h"
#include "core/platform/Background.h"
#include "core/platform/Logging.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/store/KeychainStore.h"

#include <QCoroFuture>
#include <QStringList>

namespace vantorel {

// The first two name entries in the settings, the last two the keychain item. Under a changed
// name, the switch or token that earlier runs saved is no longer found.
const QString SharedMCPServer::kEnabledKey = QStringLiteral("mcp.sharedEnabled");
const QString SharedMCPServer::kLegacyTokenKey = QStringLiteral("mcp.sharedToken");
const QString SharedMCPServer::kTokenService = QStringLiteral("com.vantorel.mcp");
const QString SharedMCPServer::kTokenAccount = QStringLiteral("sharedToken");

SharedMCPServer &SharedMCPServer::shared()
{
    // Allocated once and never deleted, so the destructor does not run for this instance at exit.
    static SharedMCPServer *server = new SharedMCPServer(UserDefaults::standard());
    return *server;
}

SharedMCPServer::SharedMCPServer(UserDefaults &defaults, quint16 preferredPort,
                                 MCPServerLimits limits, QObject *parent)
    : QObject(parent),
      m_defaults(defaults),
      m_preferredPort(preferredPort),
      m_limits(limits),
      m_enabled(defaults.boolValue(kEnabledKey, false))
{
    m_keychain.setObjectName(QStringLiteral("vantorel.mcp.token"));
    // One thread turns the pool into a queue: keychain calls run in the order they were submitted,
    // which regenerateToken() relies on.
    m_keychain.setMaxThreadCount(1);
}

SharedMCPServer::~SharedMCPServer()
{
    // Stops the server directly and not through this class's stop(), so no change signals leave an
    // object that is being destroyed. The server is a child, and QObject deletes it afterwards.
    if (m_server)
        m_server->stop();
}

QList<SharedMCPServer::Client> SharedMCPServer::clients()
{
    return {Client::claudeCode, Client::codex, Client::gemini, Client::json};
}

QString SharedMCPServer::rawText(Client client)
{
    switch (client) {
    case Client::claudeCode:
        return QStringLiteral("Claude Code");
    case Client::codex:
        return QStringLiteral("ChatGPT Codex");
    case Client::gemini:
        return QStringLiteral("Gemini CLI");
    case Client::json:
        break;
    }
    return QStringLiteral("MCP config (JSON) \u2014 Cursor, Windsurf, \u2026");
}

std::optional<SharedMCPServer::Client> SharedMCPServer::clientNamed(const QString &text)
{
    // The inverse of rawText(), by exact, case-sensitive match. Only clients listed in clients()
    // can be found, so a new kind must be added there too.
    for (const Client client : clients()) {
        if (rawText(client) == text)
            return client;
    }
    return std::nullopt;
}

VantorelMCPServer *SharedMCPServer::server() const
{
    return m_server;
}

void SharedMCPServer::setActiveWorkspace(const std::shared_ptr<WorkspaceState> &workspace)
{
    // A workspace that is gone locks to null, so passing null after that counts as no change and
    // emits nothing.
    if (m_activeWorkspace.lock() == workspace)
        return;
    m_activeWorkspace = workspace;
    emit activeWorkspaceChanged();
}

void SharedMCPServer::setEnabled(bool enabled)
{
    m_defaults.setValue(kEnabledKey, enabled);
    if (m_enabled != enabled) {
        m_enabled = enabled;
        emit enabledChanged();
    }
    // Runs even when the switch did not change: the constructor only reads it, so enabling again
    // is what starts a server that was remembered as on, or retries after a failed start.
    if (enabled)
        start();
    else
        stop();
}

void SharedMCPServer::start()
{
    // m_server stays null while the token is being fetched, so m_starting is what keeps a second
    // call from launching a parallel start in that time.
    if (m_server || m_starting)
        return;
    m_starting = true;
    // The coroutine runs at once up to its first real wait and goes on without the returned task.
    // With m_token already held there is nothing to wait for, so listen() has run by the time
    // start() returns.
    runStart(this, m_generation);
}

QCoro::Task<> SharedMCPServer::runStart(QPointer<SharedMCPServer> self, quint64 generation)
{
    auto taking = takeToken(self);
    const QString token = co_await taking;
    // Example: a start carries generation 0, stop() raises it to 1, and a new start carries 1.
    // When the first resumes, 0 no longer matches and it leaves without touching m_starting, which
    // now belongs to the second.
    if (!self || self->m_generation != generation)
        co_return;
    // A regeneration while the keychain was busy wins: the set-up texts already show it.
    self->listen(self->m_token.value_or(token));
}

// Held once taken, so that the server, the address and every set-up text agree for the whole
// run. A keychain that cannot be read is never written over: its item may hold the token the
// user's clients were set up with.
QCoro::Task<QString> SharedMCPServer::takeToken(QPointer<SharedMCPServer> self)
{
    // No null check is needed yet, as nothing has been awaited since start() made the call.
    if (self->m_token)
        co_return QString(*self->m_token);
    std::optional<QString> stored;
    bool readFailed = false;
    try {
        auto reading
            = KeychainStore::readSecretInBackground(self->m_keychain, kTokenService, kTokenAccount);
        stored = co_await reading;
    } catch (const KeychainStore::KeychainError &error) {
        // Keeps "could not be read" apart from "no item there", since both leave stored empty but
        // only the second may lead to a save.
        readFailed = true;
        qCWarning(lcMcp).noquote()
            << "Couldn\u2019t read the shared MCP token; using one for this run only:"
            << error.message();
    }
    // The empty result is never used: runStart() finds the same null pointer and returns.
    if (!self)
        co_return QString();
    // A regeneration while the keychain was being read wins.
    if (self->m_token)
        co_return QString(*self->m_token);
    if (stored && !stored->isEmpty()) {
        self->m_token = *stored;
        co_return *stored;
    }
    // Returns ahead of the legacy lookup and the save, so both the keychain item and the settings
    // entry stay as they are.
    if (readFailed) {
        self->m_token = newToken();
        co_return QString(*self->m_token);
    }
    const std::optional<QString> legacy = self->m_defaults.stringValue(kLegacyTokenKey);
    const bool moving = legacy && !legacy->isEmpty();
    const QString token = moving ? *legacy : newToken();
    // Set before the save is awaited, so a start that comes in meanwhile finds this token and does
    // not make another.
    self->m_token = token;
    auto storing = self->storeToken(token);
    const bool saved = co_await storing;
    // The settings keep the only copy until the keychain has one, so the next launch tries
    // again.
    if (self && moving && saved)
        self->m_defaults.remove(kLegacyTokenKey);
    co_return token;
}

QCoro::Task<bool> SharedMCPServer::storeToken(QString token)
{
    // The task owns its copy of the token and otherwise uses only static constants, so it never
    // reaches into this object from the pool thread. A keychain error becomes false, which makes
    // takeToken() keep the legacy entry.
    QFuture<bool> saving = runInBackground(m_keychain, [token = std::move(token)] {
        try {
            KeychainStore::saveSecret(token, kTokenService, kTokenAccount);
            return true;
        } catch (const KeychainStore::KeychainError &error) {
            qCWarning(lcMcp).noquote()
                << "Couldn\u2019t store the shared MCP token:" << error.message();
            return false;
        }
    });
    co_return co_await saving;
}

void SharedMCPServer::listen(const QString &token)
{
    if (!m_server) {
        auto *server = new VantorelMCPServer(std::make_shared<MCPToolbox>(MCPToolbox::Live {}),
                                             token, m_limits, this);
        try {
            server->startOnPort(m_preferredPort);
            // Reached only if the bind did not throw. Listening is set last, so whoever reacts to
            // isListeningChanged() already gets the final port from url().
            setStartFailure(std::nullopt);
            setServer(server);
            setPort(server->port());
            setListening(true);
        } catch (const MCPBindError &error) {
            qCWarning(lcMcp).noquote() << "Agent access is off:" << error.message();
            setStartFailure(error.message());
            // Nothing else has seen this pointer yet, so it can go at once. m_server is still
            // null, which lets a later start() try again.
            delete server;
        }
    }
    m_starting = false;
    // Sent after m_starting is cleared, so a handler may call start() again straight away.
    emit startEnded();
}

void SharedMCPServer::stop()
{
    ++m_generation;
    const bool wasStarting = m_starting;
    m_starting = false;
    if (VantorelMCPServer *server = m_server) {
        // Every kept-alive connection goes with it, so no client goes on with an old token.
        server->stop();
        // The listener was already closed and deleted by stop() above, before regenerateToken()
        // binds the same port again; only the object itself lives on until the event loop runs.
        server->deleteLater();
    }
    setServer(nullptr);
    // Cleared before the port, the reverse of listen(), so url() never gives an address with port
    // 0.
    setListening(false);
    setPort(0);
    setStartFailure(std::nullopt);
    // The abandoned start returns before listen() and so reports nothing; its end is announced
    // here for those waiting on it.
    if (wasStarting)
        emit startEnded();
}

std::optional<QString> SharedMCPServer::url() const
{
    if (!m_isListening)
        return std::nullopt;
    // Must keep the same form as VantorelMCPServer::address().
    return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port);
}

void SharedMCPServer::regenerateToken()
{
    const QString token = newToken();
    m_token = token;
    // Queued behind any keychain call still on its way, so the new value is the last written.
    storeToken(token);
    // Left in place, the old token could be moved into an empty keychain by a later takeToken()
    // and come back into use.
    m_defaults.remove(kLegacyTokenKey);
    // A start still on its way needs no restart, because runStart() prefers m_token when it
    // resumes.
    if (m_isListening) {
        stop();
        start();
    }
}

std::optional<QString> SharedMCPServer::setupSnippet(Client client) const
{
    const std::optional<QString> address = url();
    if (!address || !m_token)
        return std::nullopt;
    // The same "Bearer " prefix and token that VantorelMCPServer hands its connections as the
    // expected value; the two must change together.
    const QString bearer = QStringLiteral("Bearer ") + *m_token;
    QStringList lines;
    switch (client) {
    case Client::claudeCode:
        // The trailing backslash continues the shell command on the next line, so every line but
        // the last needs one.
        lines = {QStringLiteral("claude mcp add --transport http --scope user \\"),
                 QStringLiteral("  vantorel ") + *address + QStringLiteral(" \\"),
                 QStringLiteral("  --header \"Authorization: ") + bearer + u'"'};
        break;
    case Client::codex:
        lines = {QStringLiteral("# Add to ~/.codex/config.toml, then restart Codex:"),
                 QStringLiteral("[mcp_servers.vantorel]"),
                 QStringLiteral("url = \"") + *address + u'"',
                 QString(),
                 QStringLiteral("[mcp_servers.vantorel.http_headers]"),
                 QStringLiteral("Authorization = \"") + bearer + u'"'};
        break;
    case Client::gemini:
        lines = {QStringLiteral("gemini mcp add --transport http vantorel ") + *address
                     + QStringLiteral(" \\"),
                 QStringLiteral("  --header \"Authorization: ") + bearer + u'"'};
        break;
    case Client::json:
        lines = {QStringLiteral("{"),
                 QStringLiteral("  \"mcpServers\": {"),
                 QStringLiteral("    \"vantorel\": {"),
                 QStringLiteral("      \"type\": \"http\","),
                 QStringLiteral("      \"url\": \"") + *address + QStringLiteral("\","),
                 QStringLiteral("      \"headers\": { \"Authorization\": \"") + bearer
                     + QStringLiteral("\" }"),
                 QStringLiteral("    }"),
                 QStringLiteral("  }"),
                 QStringLiteral("}")};
        break;
    }
    return lines.join(u'\n');
}

QString SharedMCPServer::newToken()
{
    return uuidText(QUuid::createUuid());
}

// Like the other setters below, this emits only on a real change, so stop() on an idle object
// sends no property signals.
void SharedMCPServer::setListening(bool listening)
{
    if (m_isListening == listening)
        return;
    m_isListening = listening;
    emit isListeningChanged();
}

void SharedMCPServer::setPort(quint16 port)
{
    if (m_port == port)
        return;
    m_port = port;
    emit portChanged();
}

void SharedMCPServer::setStartFailure(std::optional<QString> failure)
{
    if (m_startFailure == failure)
        return;
    m_startFailure = std::move(failure);
    emit startFailureChanged();
}

void SharedMCPServer::setServer(VantorelMCPServer *server)
{
    if (m_server == server)
        return;
    m_server = server;
    emit serverChanged();
}

} // namespace vantorel
