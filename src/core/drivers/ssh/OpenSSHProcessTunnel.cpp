#include "OpenSSHProcessTunnel.h"

#include "OperationTurns.h"
#include "core/platform/BlankText.h"
#include "core/platform/Logging.h"
#include "core/platform/LoopbackListener.h"

#include <QCoroProcess>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel {

namespace {

// Keeps the last `limit` bytes of ssh's error output, read as it comes so a full pipe never
// stalls ssh.
struct ErrorTail
{
    QByteArray bytes;
    qsizetype limit = 0;

    void append(const QByteArray &more)
    {
        bytes.append(more);
        if (bytes.size() > limit)
            bytes.remove(0, bytes.size() - limit);
    }
};

bool probe(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected
        = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Ready only when ssh itself listens on the port: another local user could bind it between
// our reservation and ssh's bind and would then receive the database login.
bool forwardIsUp(int port, qint64 sshPid)
{
    switch (loopbackListener(port, sshPid)) {
    case LoopbackListener::heldByProcess:
        return true;
    case LoopbackListener::none:
        return false;
    case LoopbackListener::heldByAnother:
        throw OpenSSHProcessTunnel::Failure(OpenSSHProcessTunnel::Failure::Kind::portTaken,
                                            QStringLiteral("127.0.0.1:") + QString::number(port));
    case LoopbackListener::unknown:
        break;
    }
    return probe(port);
}

// A value passed to ssh as it stands must not read as an option or split into words.
bool isPlainArgument(const QString &value)
{
    if (value.isEmpty() || value.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : value) {
        if (c.isSpace() || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// ":" separates the fields of -L, so it may appear only inside a bracketed IPv6 address.
bool isForwardHost(const QString &host)
{
    if (!isPlainArgument(host))
        return false;
    if (!host.contains(QLatin1Char(':')))
        return !host.contains(QLatin1Char('[')) && !host.contains(QLatin1Char(']'));
    if (!host.startsWith(QLatin1Char('[')) || !host.endsWith(QLatin1Char(']')))
        return false;
    const QString inner = host.mid(1, host.size() - 2);
    QHostAddress address;
    return address.setAddress(inner) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

using Failure = OpenSSHProcessTunnel::Failure;

Failure refused(const QString &what)
{
    return Failure(Failure::Kind::launchFailed,
                   QStringLiteral("the %1 must not start with \"-\" or contain spaces or control "
                                  "characters")
                       .arg(what));
}

// Hands a process that is (or may be) still running over to Qt to reap: it is asked to
// terminate, killed after the grace period, and deleted once it has left, so no zombie stays.
void letProcessGo(QProcess *process, std::chrono::milliseconds grace)
{
    if (!process)
        return;
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminate();
    QTimer::singleShot(grace, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

} // namespace

Failure::Failure(Kind kind, const QString &text, const QString &executable)
    : UserFacingError(errorDescription(kind, text, executable)), m_kind(kind), m_text(text)
{ }

QString Failure::errorDescription(Kind kind, const QString &text, const QString &executable)
{
    switch (kind) {
    case Kind::launchFailed:
        return QStringLiteral("Couldn't start ssh: ") + text;
    case Kind::exited:
        if (text.isEmpty())
            return QStringLiteral("The SSH tunnel exited before it was ready. Check the host and "
                                  "your ~/.ssh/config.");
        return QStringLiteral("SSH tunnel failed:\n") + text;
    case Kind::timedOut:
        if (text.isEmpty())
            return QStringLiteral("Timed out waiting for the SSH tunnel to come up.");
        return QStringLiteral("Timed out waiting for the SSH tunnel:\n") + text;
    case Kind::portTaken:
        return QStringLiteral("Another program took the tunnel's local port ") + text
            + QStringLiteral(" before ssh could listen on it, so the tunnel was stopped.");
    case Kind::sshMissing:
        return QStringLiteral("The system ssh client wasn't found at %1.").arg(executable);
    }
    return {};
}

struct OpenSSHProcessTunnel::Core
{
    Spec spec;
    Options options;
    OperationTurns turns;
    QPointer<QProcess> process;
    std::shared_ptr<ErrorTail> errors;
    std::optional<int> localPort;
    bool started = false;
    CancellationToken stopping;

    QString errorText() const
    {
        if (!errors)
            return {};
        if (process)
            errors->append(process->readAllStandardError());
        return readStandardError(errors->bytes);
    }
};

OpenSSHProcessTunnel::OpenSSHProcessTunnel(Spec spec)
    : OpenSSHProcessTunnel(std::move(spec), Options {})
{ }

OpenSSHProcessTunnel::OpenSSHProcessTunnel(Spec spec, Options options)
    : m_core(std::make_shared<Core>())
{
    m_core->spec = std::move(spec);
    m_core->options = std::move(options);
}

OpenSSHProcessTunnel::~OpenSSHProcessTunnel()
{
    m_core->stopping.cancel();
    letProcessGo(m_core->process.data(), m_core->options.terminateGrace);
    m_core->process.clear();
}

const OpenSSHProcessTunnel::Spec &OpenSSHProcessTunnel::spec() const
{
    return m_core->spec;
}

int OpenSSHProcessTunnel::reserveLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Failure(Failure::Kind::launchFailed, QStringLiteral("socket() failed"));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        throw Failure(Failure::Kind::launchFailed, QStringLiteral("couldn't reserve a local port"));
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        throw Failure(Failure::Kind::launchFailed,
                      QStringLiteral("couldn't read the reserved port"));
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool OpenSSHProcessTunnel::acceptsArgument(const QString &value)
{
    return isPlainArgument(value);
}

QStringList OpenSSHProcessTunnel::arguments(const Spec &spec, int localPort)
{
    if (!isPlainArgument(spec.sshHost))
        throw refused(QStringLiteral("SSH host"));
    if (!isForwardHost(spec.dbHost))
        throw refused(QStringLiteral("database host"));
    const QString user = trimmedOfSpacesAndTabs(spec.sshUsername);
    if (!user.isEmpty() && !isPlainArgument(user))
        throw refused(QStringLiteral("SSH user name"));
    if (spec.sshPort < 1 || spec.sshPort > 65535 || spec.dbPort < 0 || spec.dbPort > 65535)
        throw Failure(Failure::Kind::launchFailed, QStringLiteral("the port is out of range"));

    QStringList args {QStringLiteral("-N"), QStringLiteral("-T"),
                      QStringLiteral("-o"), QStringLiteral("ExitOnForwardFailure=yes"),
                      QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                      QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=30"),
                      QStringLiteral("-o"), QStringLiteral("ConnectTimeout=20"),
                      QStringLiteral("-o"), QStringLiteral("BatchMode=yes")};
    if (spec.sshPort != 22)
        args << QStringLiteral("-p") << QString::number(spec.sshPort);
    if (!user.isEmpty())
        args << QStringLiteral("-l") << user;
    args << QStringLiteral("-L")
         << QStringLiteral("127.0.0.1:%1:%2:%3")
                .arg(QString::number(localPort), spec.dbHost, QString::number(spec.dbPort));
    // Nothing after "--" is read as an option, whatever it looks like.
    args << QStringLiteral("--") << spec.sshHost;
    return args;
}

QProcessEnvironment OpenSSHProcessTunnel::childEnvironment(const QProcessEnvironment &base)
{
    QProcessEnvironment environment = base;
    QStringList path;
    if (environment.contains(QStringLiteral("PATH")))
        path
            = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const char *dir : {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin", "/usr/bin",
                            "/bin", "/usr/sbin", "/sbin"}) {
        const QString entry = QString::fromLatin1(dir);
        if (!path.contains(entry))
            path.append(entry);
    }
    environment.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    return environment;
}

QString OpenSSHProcessTunnel::readStandardError(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).trimmed();
}

struct OpenSSHProcessTunnel::Launcher
{
    // Starts ssh on the core's arguments and waits until it listens on port itself. Throws
    // Failure, or CancelledError when stopped meanwhile; the process stays in the core.
    static QCoro::Task<> launch(std::shared_ptr<Core> core, int port, CancellationToken token)
    {
        const Options &options = core->options;
        const QStringList args = arguments(core->spec, port);
        auto *process = new QProcess;
        letProcessGo(core->process.data(), options.terminateGrace);
        core->process = process;
        core->errors = std::make_shared<ErrorTail>();
        core->errors->limit = options.standardErrorLimit;
        process->setProgram(options.executable);
        process->setArguments(args);
        process->setProcessEnvironment(childEnvironment());
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(
            process, &QProcess::readyReadStandardError, process,
            [process, errors = core->errors] { errors->append(process->readAllStandardError()); });
        process->start();
        const bool launched
            = co_await qCoro(process).waitForStarted(std::chrono::milliseconds(10000));
        if (core->process != process)
            throw CancelledError();
        if (!launched)
            throw Failure(Failure::Kind::launchFailed, process->errorString());

        const QDeadlineTimer deadline(options.readyDeadline);
        for (;;) {
            if (core->process != process)
                throw CancelledError();
            if (deadline.hasExpired()) {
                process->terminate();
                throw Failure(Failure::Kind::timedOut, core->errorText());
            }
            if (process->state() == QProcess::NotRunning)
                throw Failure(Failure::Kind::exited, core->errorText());
            bool up = false;
            try {
                up = forwardIsUp(port, process->processId());
            } catch (const Failure &) {
                process->terminate();
                throw;
            }
            if (up)
                co_return;
            if (token.isCancelled() || core->stopping.isCancelled()) {
                process->terminate();
                throw CancelledError();
            }
            co_await QCoro::sleepFor(options.probeInterval);
        }
    }

    // ssh that leaves a working tunnel (the bastion restarted, the network dropped, a
    // keep-alive unanswered) is started again on the same port, so the drivers' fresh
    // connections reach the database once the bastion answers. Another program on the port
    // ends the tunnel for good, as at start.
    static void watch(const std::shared_ptr<Core> &core, int port)
    {
        QProcess *process = core->process.data();
        if (!process)
            return;
        std::weak_ptr<Core> weak = core;
        QObject::connect(process, &QProcess::finished, process, [weak, port] {
            if (const std::shared_ptr<Core> core = weak.lock(); core && !core->stopping.isCancelled())
                relaunch(core, port);
        });
    }

    static QCoro::Task<> relaunch(std::shared_ptr<Core> core, int port)
    {
        qCWarning(lcSSH).noquote() << "ssh left the tunnel, starting it again:"
                                   << core->errorText();
        std::chrono::milliseconds delay = core->options.relaunchDelay;
        while (!core->stopping.isCancelled()) {
            co_await QCoro::sleepFor(delay);
            if (core->stopping.isCancelled())
                co_return;
            try {
                // Named first: temporaries inside a co_await expression are not safe with GCC 12.
                QCoro::Task<> launching = launch(core, port, core->stopping);
                co_await std::move(launching);
                watch(core, port);
                co_return;
            } catch (const CancelledError &) {
                co_return;
            } catch (const Failure &failure) {
                qCWarning(lcSSH).noquote() << "couldn't start ssh again:" << failure.message();
                if (failure.kind() == Failure::Kind::portTaken) {
                    core->localPort.reset();
                    co_return;
                }
            }
            delay = std::min<std::chrono::milliseconds>(delay * 2, std::chrono::minutes(1));
        }
    }
};

QCoro::Task<int> OpenSSHProcessTunnel::start(CancellationToken token)
{
    // Everything after a suspension goes through the shared core, never `this`.
    std::shared_ptr<Core> core = m_core;
    OperationTurns::Turn turn = co_await core->turns.next();
    if (core->started)
        throw std::logic_error("an ssh tunnel is started only once");
    core->started = true;
    token.throwIfCancelled();
    core->stopping.throwIfCancelled();

    const QFileInfo executable(core->options.executable);
    if (!executable.isFile() || !executable.isExecutable())
        throw Failure(Failure::Kind::sshMissing, QString(), core->options.executable);
    const int port = reserveLocalPort();
    QCoro::Task<> launching = Launcher::launch(core, port, token);
    co_await std::move(launching);
    core->localPort = port;
    Launcher::watch(core, port);
    co_return port;
}

QCoro::Task<> OpenSSHProcessTunnel::stop()
{
    std::shared_ptr<Core> core = m_core;
    core->stopping.cancel();
    OperationTurns::Turn turn = co_await core->turns.next();
    core->started = true;
    letProcessGo(core->process.data(), core->options.terminateGrace);
    core->process.clear();
    core->localPort.reset();
    co_return;
}

std::optional<int> OpenSSHProcessTunnel::localPort() const
{
    return m_core->localPort;
}

bool OpenSSHProcessTunnel::hasProcess() const
{
    return !m_core->process.isNull();
}

qint64 OpenSSHProcessTunnel::processId() const
{
    return m_core->process ? m_core->process->processId() : 0;
}

} // namespace vantorel
