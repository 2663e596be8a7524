#pragma once

#include "core/database/DatabaseTunnel.h"
#include "core/platform/CancellationToken.h"
#include "core/platform/UserFacingError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

namespace vantorel {

// The tunnel through the system OpenSSH client: runs `ssh -N -L …` as a child process so the
// user's own ssh configuration, keys, agent and known-hosts file apply, and waits until the
// local end of the forward accepts connections.
class OpenSSHProcessTunnel : public DatabaseTunnel
{
public:
    struct Spec
    {
        QString sshHost;
        int sshPort = 22;
        QString sshUsername;
        QString dbHost;
        int dbPort = 0;
    };

    struct Options
    {
        QString executable = QStringLiteral("/usr/bin/ssh");
        std::chrono::milliseconds readyDeadline {25000};
        std::chrono::milliseconds probeInterval {200};
        // How long a stopped ssh gets to leave before it is killed.
        std::chrono::milliseconds terminateGrace {5000};
        // After ssh leaves a working tunnel, the first try to start it again waits this long;
        // each failed try doubles the wait, up to a minute.
        std::chrono::milliseconds relaunchDelay {1000};
        // ssh's error output kept at most (its last bytes).
        qsizetype standardErrorLimit = 64 * 1024;
    };

    class Failure : public UserFacingError
    {
    public:
        enum class Kind { launchFailed, exited, timedOut, sshMissing, portTaken };

        Failure(Kind kind, const QString &text,
                const QString &executable = QStringLiteral("/usr/bin/ssh"));

        Kind kind() const { return m_kind; }
        QString text() const { return m_text; }
        static QString errorDescription(Kind kind, const QString &text, const QString &executable);

    private:
        Kind m_kind;
        QString m_text;
    };

    explicit OpenSSHProcessTunnel(Spec spec);
    OpenSSHProcessTunnel(Spec spec, Options options);
    ~OpenSSHProcessTunnel() override;

    const Spec &spec() const;

    // Returns the local port once the forward answers. Fails with Failure, or CancelledError
    // when token is tripped or the tunnel is stopped while waiting (ssh is terminated then).
    QCoro::Task<int> start(CancellationToken token = {});
    // Asks ssh to terminate without waiting for it; it is reaped when it leaves.
    QCoro::Task<> stop() override;

    std::optional<int> localPort() const;
    bool hasProcess() const;
    // The running (or last started) ssh's process id, 0 when there is none.
    qint64 processId() const;

    // A port of 127.0.0.1 that was free a moment ago; throws Failure(launchFailed).
    static int reserveLocalPort();
    // ssh's arguments for a forward from 127.0.0.1:localPort. Host and user texts reach ssh
    // unchanged, so values that ssh could read as options or that hold white space or control
    // characters are refused with Failure(launchFailed).
    static QStringList arguments(const Spec &spec, int localPort);
    // Whether a host or user text reaches ssh as one plain argument (the check arguments uses).
    static bool acceptsArgument(const QString &value);
    static QProcessEnvironment childEnvironment(const QProcessEnvironment &base
                                                = QProcessEnvironment::systemEnvironment());
    // ssh's error output as text: UTF-8 with invalid sequences replaced, trimmed.
    static QString readStandardError(const QByteArray &bytes);

private:
    struct Core;
    struct Launcher;
    std::shared_ptr<Core> m_core;
};

} // namespace vantorel
