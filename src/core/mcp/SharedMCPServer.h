#pragma once

#include "MCPServerLimits.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace vantorel {

class UserDefaults;
class VantorelMCPServer;
class WorkspaceState;

// The one MCP endpoint the user's own coding agents connect to: the live tool set behind the
// stored bearer token, on the loopback interface. It owns the switch remembered across
// launches, the token, the address and the set-up text for each kind of client, and the
// workspace agents act on by default as the windows report it. Main thread only.
class SharedMCPServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(quint16 port READ port NOTIFY portChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QString startFailure READ startFailureText NOTIFY startFailureChanged)
public:
    enum class Client { claudeCode, codex, gemini, json };

    static constexpr quint16 kPreferredPort = 47600;
    static const QString kEnabledKey;
    static const QString kLegacyTokenKey;
    static const QString kTokenService;
    static const QString kTokenAccount;

    static SharedMCPServer &shared();
    // Reads the switch and starts nothing.
    explicit SharedMCPServer(UserDefaults &defaults, quint16 preferredPort = kPreferredPort,
                             MCPServerLimits limits = {}, QObject *parent = nullptr);
    ~SharedMCPServer() override;

    // The kinds of client, in the order the picker lists them, by their raw texts.
    static QList<Client> clients();
    static QString rawText(Client client);
    static std::optional<Client> clientNamed(const QString &rawText);

    // Never keeps a workspace alive; empty once it is gone.
    std::shared_ptr<WorkspaceState> activeWorkspace() const { return m_activeWorkspace.lock(); }
    void setActiveWorkspace(const std::shared_ptr<WorkspaceState> &workspace);
    bool isListening() const { return m_isListening; }
    quint16 port() const { return m_port; }
    VantorelMCPServer *server() const;
    bool enabled() const { return m_enabled; }
    // Every assignment is stored first, then starts (true) or stops (false).
    void setEnabled(bool enabled);

    // Starts a server unless one runs or a start is on its way. The token may have to come
    // from a locked keyring, so the start ends later: startEnded() tells when.
    void start();
    bool isStarting() const { return m_starting; }
    // Why the last start left nothing listening ("Port 47600 is taken by another program.");
    // none after a stop or a start that listens. The server never falls back to another port:
    // clients set up with this one would send their token to whatever holds it.
    const std::optional<QString> &startFailure() const { return m_startFailure; }
    QString startFailureText() const { return m_startFailure.value_or(QString()); }
    // Stops the server and every connection it accepted; a pending start then starts nothing.
    void stop();

    std::optional<QString> url() const;
    // The token held for this process, once a start or a regeneration has taken it.
    std::optional<QString> token() const { return m_token; }
    // A new token, stored; a listening server is restarted so that only the new one is served.
    void regenerateToken();
    // The text the user pastes into that client; none while not listening.
    std::optional<QString> setupSnippet(Client client) const;

    static QString newToken();

Q_SIGNALS:
    void activeWorkspaceChanged();
    void isListeningChanged();
    void portChanged();
    void serverChanged();
    void enabledChanged();
    // A start ended, listening or not.
    void startEnded();
    void startFailureChanged();

private:
    static QCoro::Task<> runStart(QPointer<SharedMCPServer> self, quint64 generation);
    static QCoro::Task<QString> takeToken(QPointer<SharedMCPServer> self);
    void listen(const QString &token);
    void endStart();
    void setListening(bool listening);
    void setPort(quint16 port);
    void setServer(VantorelMCPServer *server);
    void setStartFailure(std::optional<QString> failure);
    QCoro::Task<bool> storeToken(QString token);

    UserDefaults &m_defaults;
    quint16 m_preferredPort;
    MCPServerLimits m_limits;
    std::weak_ptr<WorkspaceState> m_activeWorkspace;
    bool m_isListening = false;
    quint16 m_port = 0;
    QPointer<VantorelMCPServer> m_server;
    bool m_enabled = false;
    std::optional<QString> m_token;
    std::optional<QString> m_startFailure;
    bool m_starting = false;
    // Bumped by every stop, so a start that was waiting for the keychain meanwhile lets go.
    quint64 m_generation = 0;
    // A locked keyring may keep a call waiting on its unlock prompt: keychain work keeps off
    // the main thread and off the global pool, one call at a time.
    QThreadPool m_keychain;
};

} // namespace vantorel
