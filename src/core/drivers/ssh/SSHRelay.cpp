#include "SSHRelay.h"

#include "SSHTunnelError.h"
#include "TOFUHostKeyValidator.h"
#include "core/platform/Logging.h"

#include <QPromise>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/auxv.h>
#if defined(__aarch64__)
#include <asm/hwcap.h>
#endif
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vantorel {

namespace {

using Clock = std::chrono::steady_clock;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One accepted local connection and its channel. Each direction holds at most one chunk:
// the side that produces waits (is not read) until the other side has taken it.
struct Pair
{
    int fd = -1;
    ssh_channel channel = nullptr;
    bool open = false;
    bool localEof = false;
    bool channelData = false; // the channel may hold unread bytes
    bool channelEnded = false;
    bool localFailed = false; // a send to fd failed: the pair is done
    // fd may have bytes to read: it polled readable, or it was not polled for reading.
    bool localReadable = true;
    short registered = 0; // events the poll loop watches on fd
    short revents = 0;
    QByteArray toChannel;
    qsizetype toChannelOffset = 0;
    QByteArray toLocal;
    qsizetype toLocalOffset = 0;
    ssh_channel_callbacks_struct callbacks {};

    bool pendingToChannel() const { return toChannelOffset < toChannel.size(); }
    bool pendingToLocal() const { return toLocalOffset < toLocal.size(); }
};

// Sends without blocking; the bytes taken, 0 when the socket is full, -1 when it failed.
ssize_t sendSome(int fd, const char *data, size_t size)
{
    for (;;) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// Writes what the channel's window takes; the bytes taken, or -1 when the channel failed.
qsizetype writeSome(ssh_channel channel, const char *data, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const uint32_t window = ssh_channel_window_size(channel);
        if (window == 0)
            break;
        const int n = ssh_channel_write(channel, data + done,
                                        uint32_t(std::min<qsizetype>(size - done, window)));
        if (n == SSH_ERROR)
            return -1;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// The channel's buffer holds every byte not yet taken, this packet's last; data points at
// all of them. Handing them to the local socket from here saves a copy and a poll per chunk.
// What the socket doesn't take stays in the buffer, with the SSH window closing behind it,
// and the loop delivers it once the socket can take more.
int onChannelData(ssh_session, ssh_channel, void *data, uint32_t len, int isStderr, void *userdata)
{
    auto *pair = static_cast<Pair *>(userdata);
    if (isStderr || pair->fd < 0 || pair->localFailed || pair->pendingToLocal()) {
        pair->channelData = true;
        return 0;
    }
    const ssize_t sent = sendSome(pair->fd, static_cast<const char *>(data), len);
    if (sent < 0) {
        pair->localFailed = true;
        return 0;
    }
    pair->channelData = pair->channelData || sent < ssize_t(len);
    return int(sent);
}

void onChannelEnd(ssh_session, ssh_channel, void *userdata)
{
    auto *pair = static_cast<Pair *>(userdata);
    pair->channelData = true;
    pair->channelEnded = true;
}

bool hasAesInstructions()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("aes");
#elif defined(__aarch64__)
    return (getauxval(AT_HWCAP) & HWCAP_AES) != 0;
#else
    return false;
#endif
}

// libssh puts ChaCha20-Poly1305 first. Where the CPU has AES instructions, AES-GCM moves
// through libssh's packet path clearly faster (measured on one sshd: about a fifth more), so it
// goes first there; the set of ciphers offered stays libssh's own.
void preferFastCiphers(ssh_session session)
{
    if (!hasAesInstructions())
        return;
    const char *ciphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,"
                          "chacha20-poly1305@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
    if (ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, ciphers) != SSH_OK
        || ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, ciphers) != SSH_OK)
        qCDebug(lcSSH) << "libssh refused the cipher preference; keeping its own";
}

int onFdEvent(socket_t, int revents, void *userdata)
{
    *static_cast<short *>(userdata) |= short(revents);
    return 0;
}

} // namespace

struct SSHRelay::Private
{
    Settings settings;
    SSHAuthMethod auth;
    std::thread thread;
    QPromise<int> portPromise;
    QPromise<void> finishedPromise;
    std::atomic<bool> stopRequested {false};
    std::atomic<int> connections {0};
    int wakeFd = -1;

    // The socket to the bastion while connecting and logging in: a stop shuts it down so
    // that libssh's blocking calls return at once.
    std::mutex connectMutex;
    int connectFd = -1;

    // Owned by the I/O thread only.
    ssh_session session = nullptr;
    int listenFd = -1;
    std::vector<std::unique_ptr<Pair>> pairs;
    ssh_event event = nullptr;
    // Local connections taken while logging in again: the new session relays them, a failed
    // login closes them. Taking them first keeps a client that comes during the attempt for
    // the next one, instead of closing it with those that were waiting.
    std::vector<int> heldConnections;

    void run();
    int connectSocket(Clock::time_point deadline);
    void login(Clock::time_point deadline);
    int openListener();
    void relay();
    bool relaySession();
    void dropSession();
    bool logInAgainOnDemand();
    void holdWaitingConnections();
    void closeHeldConnections();
    void acceptConnections();
    void addPair(int fd);
    bool service(Pair &pair, char *buffer);
    void closePair(Pair &pair);
    void cleanUp();
    void wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    }
    bool stopping() const { return stopRequested.load(); }
    void releaseConnectSocket()
    {
        std::lock_guard lock(connectMutex);
        connectFd = -1;
    }
};

SSHRelay::SSHRelay(Settings settings, SSHAuthMethod auth) : d(std::make_shared<Private>())
{
    d->settings = std::move(settings);
    d->auth = std::move(auth);
    d->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    d->portPromise.start();
    d->finishedPromise.start();
}

SSHRelay::~SSHRelay()
{
    requestStop();
    if (d->thread.joinable())
        d->thread.join();
    else
        d->finishedPromise.finish();
    if (d->wakeFd >= 0)
        ::close(d->wakeFd);
}

QFuture<int> SSHRelay::start()
{
    QFuture<int> future = d->portPromise.future();
    d->thread = std::thread([p = d.get()] { p->run(); });
    return future;
}

void SSHRelay::requestStop()
{
    d->stopRequested.store(true);
    {
        std::lock_guard lock(d->connectMutex);
        if (d->connectFd >= 0)
            ::shutdown(d->connectFd, SHUT_RDWR);
    }
    if (d->wakeFd >= 0)
        d->wake();
}

QFuture<void> SSHRelay::finished() const
{
    return d->finishedPromise.future();
}

int SSHRelay::connectionCount() const
{
    return d->connections.load();
}

void SSHRelay::Private::run()
{
    pthread_setname_np(pthread_self(), "vantorel.ssh");
    try {
        const Clock::time_point deadline = Clock::now() + settings.connectTimeout;
        login(deadline);
        listenFd = openListener();
        sockaddr_in address {};
        socklen_t length = sizeof address;
        int port = 0;
        if (::getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        portPromise.addResult(port);
        portPromise.finish();
    } catch (...) {
        portPromise.setException(std::current_exception());
        portPromise.finish();
        cleanUp();
        finishedPromise.finish();
        return;
    }
    relay();
    cleanUp();
    finishedPromise.finish();
}

int SSHRelay::Private::connectSocket(Clock::time_point deadline)
{
    const QByteArray host = settings.bastionHost.toUtf8();
    const QByteArray service = QByteArray::number(settings.bastionPort);
    const QString where
        = settings.bastionHost + QLatin1Char(':') + QString::number(settings.bastionPort);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int gai = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (gai != 0)
        throw SSHConnectionError(
            QStringLiteral("Couldn't find the SSH server %1: %2")
                .arg(settings.bastionHost, QString::fromLocal8Bit(gai_strerror(gai))));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

    int lastError = ECONNREFUSED;
    for (addrinfo *ai = addresses.get(); ai; ai = ai->ai_next) {
        if (stopping())
            throw CancelledError();
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                ai->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - Clock::now());
                if (left.count() <= 0) {
                    ::close(fd);
                    throw SSHConnectionError(
                        QStringLiteral("Timed out connecting to the SSH server %1.").arg(where));
                }
                pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
                const int n = ::poll(fds, 2, int(left.count()));
                if (n < 0 && errno == EINTR)
                    continue;
                if (stopping()) {
                    ::close(fd);
                    throw CancelledError();
                }
                if (n > 0 && fds[0].revents) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    rc = error == 0 ? 0 : -1;
                    errno = error;
                    break;
                }
            }
        }
        if (rc == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        lastError = errno;
        ::close(fd);
    }
    throw SSHConnectionError(QStringLiteral("Couldn't connect to the SSH server %1: %2")
                                 .arg(where, systemError(lastError)));
}

void SSHRelay::Private::login(Clock::time_point deadline)
{
    const int fd = connectSocket(deadline);
    {
        std::lock_guard lock(connectMutex);
        connectFd = fd;
    }
    if (stopping()) {
        releaseConnectSocket();
        ::close(fd);
        throw CancelledError();
    }
    session = ssh_new();
    if (!session) {
        releaseConnectSocket();
        ::close(fd);
        throw SSHConnectionError(QStringLiteral("Couldn't create an SSH session."));
    }
    const QByteArray host = settings.bastionHost.toUtf8();
    const QByteArray user = auth.username();
    const unsigned int port = unsigned(settings.bastionPort);
    const int no = 0;
    const auto left = std::max<qint64>(
        1, std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count());
    const long seconds = long(left / 1000000);
    const long micros = long(left % 1000000);
    socket_t socketFd = fd;
    ssh_options_set(session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, user.constData());
    // The user's ssh configuration and known-hosts files play no part here: trust is ours.
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    preferFastCiphers(session);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &micros);
    ssh_options_set(session, SSH_OPTIONS_FD, &socketFd);

    const auto fail = [&](const QString &message) {
        releaseConnectSocket();
        if (stopping())
            throw CancelledError();
        throw SSHConnectionError(message);
    };
    const auto libraryError = [&] {
        return QString::fromUtf8(ssh_get_error(session));
    };
    // From here libssh owns the socket and closes it with the session.
    if (ssh_connect(session) != SSH_OK)
        fail(libraryError());

    // The host key is checked before any credential is sent.
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(session, &serverKey) != SSH_OK || !serverKey)
        fail(QStringLiteral("The SSH server sent no host key."));
    char *base64 = nullptr;
    const int exported = ssh_pki_export_pubkey_base64(serverKey, &base64);
    ssh_key_free(serverKey);
    if (exported != SSH_OK || !base64)
        fail(QStringLiteral("The SSH server's host key couldn't be read."));
    const QByteArray blob = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    try {
        TOFUHostKeyValidator(settings.hostID).validateHostKey(blob);
    } catch (...) {
        releaseConnectSocket();
        throw;
    }

    int rc = SSH_AUTH_ERROR;
    switch (auth.kind()) {
    case SSHAuthMethod::Kind::password:
        rc = ssh_userauth_password(session, nullptr, auth.password().constData());
        break;
    case SSHAuthMethod::Kind::ed25519:
    case SSHAuthMethod::Kind::rsa:
        rc = ssh_userauth_publickey(session, nullptr, auth.key());
        break;
    }
    if (rc != SSH_AUTH_SUCCESS) {
        const QString detail = libraryError();
        fail(QStringLiteral("The SSH server %1:%2 refused the login as \"%3\"%4")
                 .arg(settings.bastionHost)
                 .arg(settings.bastionPort)
                 .arg(QString::fromUtf8(user),
                      detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail));
    }
    releaseConnectSocket();
    if (stopping())
        throw CancelledError();
}

int SSHRelay::Private::openListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw SSHConnectionError(
            QStringLiteral("Couldn't open the local tunnel port: %1").arg(systemError(errno)));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, settings.listenBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        throw SSHConnectionError(
            QStringLiteral("Couldn't open the local tunnel port: %1").arg(systemError(error)));
    }
    return fd;
}

// A bastion that goes away (restarted, a dropped network, an idle limit) ends the session,
// not the tunnel: the listener keeps its port, and the next local connection logs in again,
// so the drivers' fresh connections reach the database once the bastion answers.
void SSHRelay::Private::relay()
{
    while (relaySession() && !stopping()) {
        dropSession();
        if (!logInAgainOnDemand())
            return;
    }
}

void SSHRelay::Private::dropSession()
{
    ssh_silent_disconnect(session);
    ssh_free(session);
    session = nullptr;
}

// Waits for a local connection, then logs in. A login that fails closes the connections it
// was made for, so their clients see the failure instead of waiting on a dead tunnel.
bool SSHRelay::Private::logInAgainOnDemand()
{
    while (!stopping()) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents) {
            uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wakeFd, &count, sizeof count);
            continue;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        holdWaitingConnections();
        if (heldConnections.empty())
            continue;
        try {
            login(Clock::now() + settings.connectTimeout);
            return true;
        } catch (const CancelledError &) {
            closeHeldConnections();
            return false;
        } catch (const std::exception &error) {
            qCWarning(lcSSH) << "couldn't log in to the SSH server again:" << error.what();
        }
        if (session) {
            ssh_free(session);
            session = nullptr;
        }
        closeHeldConnections();
    }
    return false;
}

void SSHRelay::Private::holdWaitingConnections()
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        heldConnections.push_back(fd);
    }
}

void SSHRelay::Private::closeHeldConnections()
{
    for (const int fd : heldConnections)
        ::close(fd);
    heldConnections.clear();
}

bool SSHRelay::Private::relaySession()
{
    ssh_set_blocking(session, 0);
    event = ssh_event_new();
    short wakeEvents = 0;
    short listenEvents = 0;
    if (!event || ssh_event_add_session(event, session) != SSH_OK
        || ssh_event_add_fd(event, wakeFd, POLLIN, onFdEvent, &wakeEvents) != SSH_OK
        || ssh_event_add_fd(event, listenFd, POLLIN, onFdEvent, &listenEvents) != SSH_OK) {
        qCWarning(lcSSH) << "couldn't set up the tunnel's poll loop";
        return false;
    }
    acceptConnections();
    std::vector<char> buffer(size_t(std::max(1024, settings.chunkBytes)));
    bool busy = false;
    while (!stopping()) {
        for (auto &pair : pairs) {
            short wanted = 0;
            if (pair->open && !pair->localEof && !pair->pendingToChannel())
                wanted |= POLLIN;
            if (pair->pendingToLocal())
                wanted |= POLLOUT;
            if (wanted != pair->registered) {
                if (pair->registered)
                    ssh_event_remove_fd(event, pair->fd);
                if (wanted)
                    ssh_event_add_fd(event, pair->fd, wanted, onFdEvent, &pair->revents);
                pair->registered = wanted;
            }
            pair->revents = 0;
        }
        wakeEvents = 0;
        listenEvents = 0;
        // Bytes a channel already holds don't make any descriptor ready, so don't sleep while
        // some are waiting for a local side that can take them.
        const int rc = ssh_event_dopoll(event, busy ? 0 : -1);
        if (rc == SSH_ERROR && errno != EINTR && !ssh_is_connected(session)) {
            qCWarning(lcSSH) << "SSH session ended:" << ssh_get_error(session);
            break;
        }
        if (!ssh_is_connected(session)) {
            qCWarning(lcSSH) << "SSH session closed by the server";
            break;
        }
        if (wakeEvents) {
            uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wakeFd, &count, sizeof count);
        }
        if (listenEvents)
            acceptConnections();
        busy = false;
        for (auto &pair : pairs) {
            if (service(*pair, buffer.data()))
                closePair(*pair);
            else if (pair->open && pair->channelData && !pair->pendingToLocal())
                busy = true;
        }
        std::erase_if(pairs, [](const std::unique_ptr<Pair> &pair) { return pair->fd < 0; });
        connections.store(int(pairs.size()));
    }
    for (auto &pair : pairs)
        closePair(*pair);
    pairs.clear();
    connections.store(0);
    ssh_event_remove_fd(event, wakeFd);
    ssh_event_remove_fd(event, listenFd);
    ssh_event_remove_session(event, session);
    ssh_event_free(event);
    event = nullptr;
    return true;
}

void SSHRelay::Private::acceptConnections()
{
    holdWaitingConnections();
    for (const int fd : std::exchange(heldConnections, {}))
        addPair(fd);
}

void SSHRelay::Private::addPair(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto pair = std::make_unique<Pair>();
    pair->fd = fd;
    pair->channel = ssh_channel_new(session);
    if (!pair->channel) {
        qCWarning(lcSSH) << "couldn't make a channel:" << ssh_get_error(session);
        ::close(fd);
        return;
    }
    ssh_callbacks_init(&pair->callbacks);
    pair->callbacks.userdata = pair.get();
    pair->callbacks.channel_data_function = onChannelData;
    pair->callbacks.channel_eof_function = onChannelEnd;
    pair->callbacks.channel_close_function = onChannelEnd;
    ssh_set_channel_callbacks(pair->channel, &pair->callbacks);
    pairs.push_back(std::move(pair));
}

// Moves what it can in both directions without blocking. Returns true when the pair is done
// and must be closed.
bool SSHRelay::Private::service(Pair &pair, char *buffer)
{
    if (!pair.open) {
        const QByteArray host = settings.dbHost.toUtf8();
        const int rc = ssh_channel_open_forward(pair.channel, host.constData(), settings.dbPort,
                                                "127.0.0.1", 0);
        if (rc == SSH_AGAIN)
            return false;
        if (rc != SSH_OK) {
            qCWarning(lcSSH) << "the SSH server refused the forward to" << settings.dbHost
                             << settings.dbPort << ssh_get_error(session);
            return true;
        }
        pair.open = true;
        pair.channelData = true;
    }

    if (pair.localFailed)
        return true;
    const qsizetype chunk = settings.chunkBytes;
    if ((pair.revents & (POLLIN | POLLHUP | POLLERR)) || !(pair.registered & POLLIN))
        pair.localReadable = true;
    // Database client → channel. A chunk read goes straight to the channel; only what the
    // window cannot take yet is kept, and reading waits until it is gone.
    for (;;) {
        if (pair.pendingToChannel()) {
            const qsizetype n
                = writeSome(pair.channel, pair.toChannel.constData() + pair.toChannelOffset,
                            pair.toChannel.size() - pair.toChannelOffset);
            if (n < 0)
                return true;
            pair.toChannelOffset += n;
            if (pair.pendingToChannel())
                break;
        }
        if (pair.localEof || !pair.localReadable)
            break;
        const ssize_t n = ::recv(pair.fd, buffer, size_t(chunk), 0);
        if (n > 0) {
            const qsizetype written = writeSome(pair.channel, buffer, n);
            if (written < 0)
                return true;
            if (written < n) {
                pair.toChannel = QByteArray(buffer + written, n - written);
                pair.toChannelOffset = 0;
                break;
            }
            continue;
        }
        if (n == 0) {
            pair.localEof = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pair.localReadable = false;
            break;
        }
        return true;
    }
    // The client hung up: once its last bytes are on their way, close both sides.
    if (pair.localEof && !pair.pendingToChannel())
        return true;

    // Channel → database client, the same way round.
    for (;;) {
        if (pair.pendingToLocal()) {
            const ssize_t n = sendSome(pair.fd, pair.toLocal.constData() + pair.toLocalOffset,
                                       size_t(pair.toLocal.size() - pair.toLocalOffset));
            if (n < 0)
                return true;
            pair.toLocalOffset += n;
            if (pair.pendingToLocal())
                break;
        }
        // Nothing left behind by the data callback: reading would only poll the session again.
        if (!pair.channelData)
            break;
        pair.channelData = false;
        const int n = ssh_channel_read_nonblocking(pair.channel, buffer, uint32_t(chunk), 0);
        if (n > 0) {
            pair.channelData = true;
            const ssize_t sent = sendSome(pair.fd, buffer, size_t(n));
            if (sent < 0)
                return true;
            if (sent < n) {
                pair.toLocal = QByteArray(buffer + sent, n - sent);
                pair.toLocalOffset = 0;
                break;
            }
            continue;
        }
        if (n == SSH_ERROR || n == SSH_EOF)
            pair.channelEnded = true;
        break;
    }
    // The server side ended: deliver what was read, then close the local side.
    if ((pair.channelEnded || ssh_channel_is_eof(pair.channel)
         || ssh_channel_is_closed(pair.channel))
        && !pair.pendingToLocal() && ssh_channel_poll(pair.channel, 0) <= 0)
        return true;
    return false;
}

void SSHRelay::Private::closePair(Pair &pair)
{
    if (pair.registered && event)
        ssh_event_remove_fd(event, pair.fd);
    pair.registered = 0;
    if (pair.channel) {
        ssh_remove_channel_callbacks(pair.channel, &pair.callbacks);
        if (pair.open && !ssh_channel_is_closed(pair.channel)) {
            ssh_channel_send_eof(pair.channel);
            ssh_channel_close(pair.channel);
        }
        ssh_channel_free(pair.channel);
        pair.channel = nullptr;
    }
    if (pair.fd >= 0) {
        ::shutdown(pair.fd, SHUT_RDWR);
        ::close(pair.fd);
        pair.fd = -1;
    }
}

void SSHRelay::Private::cleanUp()
{
    closeHeldConnections();
    for (auto &pair : pairs)
        closePair(*pair);
    pairs.clear();
    connections.store(0);
    if (event) {
        if (session)
            ssh_event_remove_session(event, session);
        ssh_event_free(event);
        event = nullptr;
    }
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
    }
    if (session) {
        // Blocking again, so the goodbye is flushed before the socket closes.
        ssh_set_blocking(session, 1);
        ssh_disconnect(session);
        ssh_free(session);
        session = nullptr;
    }
}

} // namespace vantorel
