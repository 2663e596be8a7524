// Bulk throughput of the in-process SSH tunnel against OpenSSH's own `ssh -L` on the same
// sshd: a loopback server streams a fixed amount of data through each, and the client side
// reads it all. Prints MB/s for both and their ratio. Needs VANTOREL_TEST_SSH (the test
// services); the amount is VANTOREL_BENCH_TUNNEL_MB megabytes, 200 unless set.
#include "core/drivers/ssh/SSHTunnel.h"
#include "core/platform/UserFacingError.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vantorel;

namespace {

QMap<QString, QString> serviceFields(const char *variable)
{
    QMap<QString, QString> fields;
    const QString text = qEnvironmentVariable(variable);
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq > 0)
            fields.insert(part.left(eq), part.mid(eq + 1));
    }
    return fields;
}

int listenLoopback(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// Sends `bytes` to every connection it accepts, then closes it.
class Source
{
public:
    explicit Source(qint64 bytes) : m_bytes(bytes)
    {
        m_fd = listenLoopback(&m_port);
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                pollfd fds {m_fd, POLLIN, 0};
                if (::poll(&fds, 1, 200) <= 0)
                    continue;
                const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                std::vector<char> chunk(256 * 1024, 'v');
                qint64 left = m_bytes;
                while (left > 0) {
                    const ssize_t n = ::send(client, chunk.data(),
                                             size_t(std::min<qint64>(left, qint64(chunk.size()))),
                                             MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    left -= n;
                }
                ::close(client);
            }
        });
    }
    ~Source()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    qint64 m_bytes;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// Connects to 127.0.0.1:port and reads until the peer closes; returns MB/s, or -1.
double drain(int port, qint64 expected)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    std::vector<char> buffer(256 * 1024);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        total += n;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ::close(fd);
    if (total != expected) {
        std::fprintf(stderr, "received %lld of %lld bytes\n", (long long)total,
                     (long long)expected);
        return -1;
    }
    return double(total) / 1e6 / seconds;
}

// CPU seconds (user and system) a process or thread has used, from its /proc stat file.
double cpuSeconds(const QString &statPath)
{
    QFile file(statPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The stat file of this process's thread with the given name, or an empty text.
QString threadStat(const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return tasks.filePath(tid + QStringLiteral("/stat"));
    }
    return {};
}

struct Pass
{
    double rate = -1; // MB/s
    double cpuPerMB = -1; // seconds the forwarding side spent per MB
};

// Drains one connection and charges the CPU time statPath's owner spent meanwhile.
Pass measurePass(int port, qint64 bytes, const QString &statPath)
{
    Pass pass;
    const double before = cpuSeconds(statPath);
    pass.rate = drain(port, bytes);
    const double after = cpuSeconds(statPath);
    if (pass.rate > 0 && before >= 0 && after >= before)
        pass.cpuPerMB = (after - before) / (double(bytes) / 1e6);
    return pass;
}

template<typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T> *result, QString *error, bool *done,
                     QEventLoop *loop)
{
    try {
        *result = co_await std::move(task);
    } catch (...) {
        *error = userFacingMessage(std::current_exception(), QStringLiteral("start failed"));
    }
    *done = true;
    loop->quit();
}

QCoro::Task<> settleStop(QCoro::Task<> task, bool *done, QEventLoop *loop)
{
    co_await std::move(task);
    *done = true;
    loop->quit();
}

// The in-process tunnel, started and stopped around the measurements.
class InProcessTunnel
{
public:
    InProcessTunnel(const QMap<QString, QString> &ssh, int sourcePort)
    {
        QFile keyFile(ssh.value(QStringLiteral("key")));
        if (!keyFile.open(QIODevice::ReadOnly))
            return;
        SSHTunnelSpec spec;
        spec.bastionHost = ssh.value(QStringLiteral("host"));
        spec.bastionPort = ssh.value(QStringLiteral("port")).toInt();
        spec.username = ssh.value(QStringLiteral("user"));
        spec.auth = SSHTunnelSpec::PrivateKey {QString::fromUtf8(keyFile.readAll()), std::nullopt};
        spec.dbHost = QStringLiteral("127.0.0.1");
        spec.dbPort = sourcePort;
        SSHTunnel::Limits limits;
        if (qEnvironmentVariableIsSet("VANTOREL_BENCH_TUNNEL_CHUNK"))
            limits.relayChunkBytes = qEnvironmentVariableIntValue("VANTOREL_BENCH_TUNNEL_CHUNK");
        m_tunnel = std::make_unique<SSHTunnel>(spec, limits);
        QEventLoop loop;
        bool done = false;
        std::optional<int> port;
        QString error;
        settle(m_tunnel->start(), &port, &error, &done, &loop);
        if (!done)
            loop.exec();
        if (!port)
            std::fprintf(stderr, "in-process tunnel: %s\n", qPrintable(error));
        m_port = port.value_or(0);
    }
    ~InProcessTunnel()
    {
        if (!m_tunnel)
            return;
        QEventLoop loop;
        bool done = false;
        settleStop(m_tunnel->stop(), &done, &loop);
        if (!done)
            loop.exec();
    }
    int port() const { return m_port; }

private:
    std::unique_ptr<SSHTunnel> m_tunnel;
    int m_port = 0;
};

// `ssh -L` to the same sshd, as a child process for as long as this lives.
class OpenSSHForward
{
public:
    OpenSSHForward(const QMap<QString, QString> &ssh, int sourcePort)
    {
        const QString config = m_dir.filePath(QStringLiteral("ssh_config"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
            QStringLiteral("Host *\n  IdentityFile %1\n  IdentitiesOnly yes\n"
                           "  UserKnownHostsFile %2\n  GlobalKnownHostsFile /dev/null\n"
                           "  StrictHostKeyChecking accept-new\n  BatchMode yes\n"
                           "  LogLevel ERROR\n")
                .arg(ssh.value(QStringLiteral("key")), m_dir.filePath(QStringLiteral("known")))
                .toUtf8());
        file.close();
        int localPort = 0;
        ::close(listenLoopback(&localPort));
        m_process.start(QStringLiteral("/usr/bin/ssh"),
                        {QStringLiteral("-F"), config, QStringLiteral("-N"), QStringLiteral("-T"),
                         QStringLiteral("-o"), QStringLiteral("ExitOnForwardFailure=yes"),
                         QStringLiteral("-p"), ssh.value(QStringLiteral("port")),
                         QStringLiteral("-l"), ssh.value(QStringLiteral("user")),
                         QStringLiteral("-L"),
                         QStringLiteral("127.0.0.1:%1:127.0.0.1:%2").arg(localPort).arg(sourcePort),
                         QStringLiteral("--"), ssh.value(QStringLiteral("host"))});
        if (!m_process.waitForStarted())
            return;
        bool ready = false;
        for (int i = 0; i < 200 && !ready; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(localPort));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ready = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            ::close(fd);
            if (!ready)
                QThread::msleep(50);
        }
        if (!ready) {
            std::fprintf(stderr, "ssh -L: %s\n", m_process.readAllStandardError().constData());
            return;
        }
        // The probe above was one connection the source served; let it finish.
        QThread::msleep(200);
        m_port = localPort;
    }
    ~OpenSSHForward()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    QString statPath() const { return QStringLiteral("/proc/%1/stat").arg(m_process.processId()); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const auto ssh = serviceFields("VANTOREL_TEST_SSH");
    if (ssh.isEmpty()) {
        std::printf("tunnel_throughput: VANTOREL_TEST_SSH is not set; nothing measured\n");
        return 0;
    }
    // Trust decisions of this run stay in a throw-away home.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const qint64 megabytes = qEnvironmentVariableIsSet("VANTOREL_BENCH_TUNNEL_MB")
        ? qEnvironmentVariableIntValue("VANTOREL_BENCH_TUNNEL_MB")
        : 200;
    const qint64 bytes = megabytes * 1000 * 1000;
    const int runs = qEnvironmentVariableIsSet("VANTOREL_BENCH_RUNS")
        ? qMax(1, qEnvironmentVariableIntValue("VANTOREL_BENCH_RUNS"))
        : 3;
    Source source(bytes);
    // Both forwards stay up and are measured in turns, the best of each kept, so that a busy
    // machine slows both alike.
    InProcessTunnel tunnel(ssh, source.port());
    OpenSSHForward forward(ssh, source.port());
    // Wall time on a shared machine is noisy; the CPU time the forwarding side spends per MB
    // (the relay's thread, the ssh process) is what bounds throughput on an idle one.
    const QString relayStat = threadStat("vantorel.ssh");
    Pass ours, theirs;
    const auto keepBest = [](Pass &best, const Pass &next) {
        best.rate = std::max(best.rate, next.rate);
        if (next.cpuPerMB > 0 && (best.cpuPerMB <= 0 || next.cpuPerMB < best.cpuPerMB))
            best.cpuPerMB = next.cpuPerMB;
    };
    for (int run = 0; run < runs; ++run) {
        if (tunnel.port() > 0)
            keepBest(ours, measurePass(tunnel.port(), bytes, relayStat));
        if (forward.port() > 0)
            keepBest(theirs, measurePass(forward.port(), bytes, forward.statPath()));
    }
    std::printf("tunnel_throughput: %lld MB through the same sshd, best of %d runs\n",
                (long long)megabytes, runs);
    std::printf("  in-process tunnel: %8.1f MB/s, relay thread %6.2f ms CPU per MB\n", ours.rate,
                ours.cpuPerMB * 1000);
    std::printf("  ssh -L:            %8.1f MB/s, ssh process  %6.2f ms CPU per MB\n", theirs.rate,
                theirs.cpuPerMB * 1000);
    if (ours.rate > 0 && theirs.rate > 0)
        std::printf("tunnel_throughput summary: in-process x%.2f of ssh -L (goal >= 0.9); by CPU "
                    "per MB x%.2f\n",
                    ours.rate / theirs.rate,
                    ours.cpuPerMB > 0 ? theirs.cpuPerMB / ours.cpuPerMB : 0.0);
    else
        std::printf("  (a measurement failed; see the messages above)\n");
    // A failed measurement is reported, not fatal, so the other benchmarks still run.
    return 0;
}
