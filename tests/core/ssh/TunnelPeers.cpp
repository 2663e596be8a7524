/*
 * Provides loopback TCP peers for tests: a server that greets and then echoes, a proxy whose
 * connections can be cut, a listener that never accepts, and a blocking client with time limits.
 * The server and the proxy share one scheme: an acceptor thread polls the listening socket and a
 * wake pipe, and starts a worker thread per connection. Sockets are recorded under a mutex and
 * closed only in the destructor, after the workers are joined, so a descriptor number cannot be
 * reused while a thread still works with it.
 */
#include "TunnelPeers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantorel::test {

namespace {

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back into
// *port. The caller owns the returned descriptor.
int listenLoopback(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(fd, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// send may take only part of the data: if 4 of 10 bytes go out, the next pass starts 4 further on
// with 6 left. MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the
// process.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

// The mutex guards workers and sockets, which the acceptor fills. The counters are atomic because
// the test thread reads them while workers run.
struct SpeaksFirstServer::Private
{
    qsizetype greetingBytes = 0;
    bool closeAfterGreeting = false;
    int listenFd = -1;
    int port = 0;
    int wakePipe[2] = {-1, -1};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<int> sockets;
    std::atomic<int> accepted {0};
    std::atomic<int> closedByClient {0};
    std::atomic<bool> stopping {false};

    // Runs on a worker thread: sends the greeting, then echoes until the connection ends. Only a
    // recv of 0 counts as closed by the client; a reset or other error does not.
    void serve(int fd, int index)
    {
        const QByteArray hello = SpeaksFirstServer::greeting(index, greetingBytes);
        if (!writeAll(fd, hello.constData(), hello.size()))
            return;
        // shutdown ends the connection for the client at once, while the descriptor stays open for
        // the destructor to close.
        if (closeAfterGreeting) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0) {
                closedByClient.fetch_add(1);
                return;
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (!writeAll(fd, buffer, n))
                return;
        }
    }
};

struct CuttableProxy::Private
{
    int targetPort = 0;
    int listenFd = -1;
    int port = 0;
    int wakePipe[2] = {-1, -1};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<int> sockets;
    std::atomic<int> accepted {0};
    std::atomic<bool> forwarding {true};
    std::atomic<bool> stopping {false};

    static int connectTo(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Copies both ways until either side ends, then ends the other.
    static void pump(int a, int b)
    {
        char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            bool done = false;
            for (int i = 0; i < 2 && !done; ++i) {
                // A hang-up or error also sets revents; recv then returns 0 or less, which ends
                // the loop.
                if (!fds[i].revents)
                    continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // 1 - i is the opposite socket, so what a (i = 0) sends goes to b. One thread
                // carries both directions, so a slow reader holds up both.
                done = n <= 0 || !writeAll(fds[1 - i].fd, buffer, n);
            }
            if (done)
                break;
        }
        ::shutdown(a, SHUT_RDWR);
        ::shutdown(b, SHUT_RDWR);
    }
};

CuttableProxy::CuttableProxy(int targetPort) : d(std::make_unique<Private>())
{
    d->targetPort = targetPort;
    d->listenFd = listenLoopback(&d->port);
    [[maybe_unused]] const int rc = ::pipe2(d->wakePipe, O_CLOEXEC);
    d->acceptor = std::thread([p = d.get()] {
        for (;;) {
            pollfd fds[2] = {{p->listenFd, POLLIN, 0}, {p->wakePipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno == EINTR)
                continue;
            // Checked before accept4, which would block if only the wake pipe had fired.
            if (p->stopping.load() || fds[1].revents)
                return;
            const int local = ::accept4(p->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (local < 0)
                continue;
            p->accepted.fetch_add(1);
            // The switch is read only here, so turning it off leaves running connections alone. A
            // new one is then still counted as accepted, but closed at once.
            const int remote = p->forwarding.load() ? Private::connectTo(p->targetPort) : -1;
            if (remote < 0) {
                ::close(local);
                continue;
            }
            std::lock_guard lock(p->mutex);
            p->sockets.push_back(local);
            p->sockets.push_back(remote);
            p->workers.emplace_back([local, remote] { Private::pump(local, remote); });
        }
    });
}

// The order matters. Joining the acceptor first means no socket or worker is added any more;
// cutAll then wakes the pumps out of poll so they can be joined; only after that are the
// descriptors closed.
CuttableProxy::~CuttableProxy()
{
    d->stopping.store(true);
    [[maybe_unused]] const auto n = ::write(d->wakePipe[1], "x", 1);
    d->acceptor.join();
    cutAll();
    for (auto &worker : d->workers)
        worker.join();
    for (const int fd : d->sockets)
        ::close(fd);
    ::close(d->listenFd);
    ::close(d->wakePipe[0]);
    ::close(d->wakePipe[1]);
}

int CuttableProxy::port() const
{
    return d->port;
}

int CuttableProxy::accepted() const
{
    return d->accepted.load();
}

void CuttableProxy::setForwarding(bool on)
{
    d->forwarding.store(on);
}

// Ends the present connections only; later ones are still forwarded unless setForwarding(false)
// was called. The sockets stay in the list, to be closed by the destructor.
void CuttableProxy::cutAll()
{
    std::lock_guard lock(d->mutex);
    for (const int fd : d->sockets)
        ::shutdown(fd, SHUT_RDWR);
}

SpeaksFirstServer::SpeaksFirstServer(qsizetype greetingBytes, bool closeAfterGreeting)
    : d(std::make_unique<Private>())
{
    d->greetingBytes = greetingBytes;
    d->closeAfterGreeting = closeAfterGreeting;
    d->listenFd = listenLoopback(&d->port);
    [[maybe_unused]] const int rc = ::pipe2(d->wakePipe, O_CLOEXEC);
    d->acceptor = std::thread([p = d.get()] {
        for (;;) {
            pollfd fds[2] = {{p->listenFd, POLLIN, 0}, {p->wakePipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno == EINTR)
                continue;
            if (p->stopping.load() || fds[1].revents)
                return;
            const int fd = ::accept4(p->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // fetch_add returns the old value, so the first connection has index 0.
            const int index = p->accepted.fetch_add(1);
            std::lock_guard lock(p->mutex);
            p->sockets.push_back(fd);
            p->workers.emplace_back([p, fd, index] { p->serve(fd, index); });
        }
    });
}

SpeaksFirstServer::~SpeaksFirstServer()
{
    d->stopping.store(true);
    [[maybe_unused]] const auto n = ::write(d->wakePipe[1], "x", 1);
    d->acceptor.join();
    {
        // Wakes workers blocked in recv or send; without it the joins below could wait forever.
        std::lock_guard lock(d->mutex);
        for (const int fd : d->sockets)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto &worker : d->workers)
        worker.join();
    for (const int fd : d->sockets)
        ::close(fd);
    ::close(d->listenFd);
    ::close(d->wakePipe[0]);
    ::close(d->wakePipe[1]);
}

int SpeaksFirstServer::port() const
{
    return d->port;
}

int SpeaksFirstServer::accepted() const
{
    return d->accepted.load();
}

int SpeaksFirstServer::closedByClient() const
{
    return d->closedByClient.load();
}

// The bytes depend only on the arguments, so a test can work out what a given connection must
// receive. The first four carry the index, lowest byte first: connection 258 starts 02 01 00 00. A
// shorter greeting holds just the part that fits.
QByteArray SpeaksFirstServer::greeting(int connection, qsizetype bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    quint32 state = quint32(connection) * 2654435761u + 12345u;
    for (qsizetype i = 0; i < bytes; ++i) {
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        data[i] = char(state >> 24);
    }
    for (int i = 0; i < 4 && i < bytes; ++i)
        data[i] = char((connection >> (8 * i)) & 0xff);
    return data;
}

Client::~Client()
{
    close();
}

// Drops any earlier connection first. The host must be a numeric IPv4 address, as inet_pton looks
// up no names.
bool Client::connectTo(int port, const char *host)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    return ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

bool Client::sendAll(const QByteArray &bytes)
{
    return writeAll(m_fd, bytes.constData(), bytes.size());
}

// Returns fewer than n bytes on timeout, end of stream or error, so callers must check the size.
// The limit covers the whole read, not each piece.
QByteArray Client::readExactly(qsizetype n, std::chrono::milliseconds limit)
{
    QByteArray data;
    data.reserve(n);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    while (data.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fds {m_fd, POLLIN, 0};
        if (::poll(&fds, 1, int(left.count())) <= 0)
            continue;
        // Never asks for more than is still missing, so later bytes stay in the socket for the
        // next call. For n = 70000, a full first read of 65536 leaves at most 4464 for the second.
        const ssize_t got
            = ::recv(m_fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, n - data.size())), 0);
        if (got <= 0)
            break;
        data.append(buffer, got);
    }
    return data;
}

// Data that arrives before the close is read and thrown away. Both an orderly end and a reset
// count as closed.
bool Client::waitForClose(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds {m_fd, POLLIN, 0};
        if (::poll(&fds, 1, int(left.count())) <= 0)
            continue;
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            return true;
    }
}

void Client::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second close do nothing, which connectTo and the destructor rely on.
    m_fd = -1;
}

// Nothing holds the port once this returns; it was free at the moment of the close.
int unusedPort()
{
    int port = 0;
    const int fd = listenLoopback(&port);
    ::close(fd);
    return port;
}

// Never accepts: the kernel completes the handshake from the backlog, so a client connects but
// hears nothing.
SilentServer::SilentServer()
{
    m_fd = listenLoopback(&m_port);
}

SilentServer::~SilentServer()
{
    ::close(m_fd);
}

bool SilentServer::hasPendingConnection() const
{
    pollfd fds {m_fd, POLLIN, 0};
    // A listening socket is readable when a connection waits to be accepted. The timeout of 0
    // makes this a check without waiting.
    return ::poll(&fds, 1, 0) > 0;
}

} // namespace vantorel::test
