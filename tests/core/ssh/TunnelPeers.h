#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace vantorel::test {

// A loopback TCP server on its own threads that speaks first, as MySQL does: each accepted
// connection is sent a greeting at once (greetingBytes of a pattern that differs per
// connection), then everything it receives is echoed back. With closeAfterGreeting it hangs
// up after the greeting instead.
class SpeaksFirstServer
{
public:
    explicit SpeaksFirstServer(qsizetype greetingBytes, bool closeAfterGreeting = false);
    ~SpeaksFirstServer();

    int port() const;
    // Connections accepted so far, and how many of them the client side has closed.
    int accepted() const;
    int closedByClient() const;

    // The greeting the n-th accepted connection (from 0) is sent; its first 4 bytes carry n.
    static QByteArray greeting(int connection, qsizetype bytes);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A blocking loopback client with a time limit on every call, for talking through a tunnel.
class Client
{
public:
    Client() = default;
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // address is an IPv4 loopback address in text form.
    bool connectTo(int port, const char *address = "127.0.0.1");
    bool sendAll(const QByteArray &bytes);
    // Reads exactly n bytes, or fewer when the peer closes or the limit passes.
    QByteArray readExactly(qsizetype n, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // True when the peer closed the connection (reads give end-of-file) within the limit.
    bool waitForClose(std::chrono::milliseconds limit = std::chrono::seconds(20));
    void close();

private:
    int m_fd = -1;
};

// A loopback TCP relay to another port whose connections can be cut at will, as a dropped
// network or a restarted bastion cuts them.
class CuttableProxy
{
public:
    explicit CuttableProxy(int targetPort);
    ~CuttableProxy();

    int port() const;
    int accepted() const;
    // Ends every connection relayed so far, on both sides.
    void cutAll();
    // While off, new connections are closed as soon as they are accepted.
    void setForwarding(bool on);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A port on 127.0.0.1 that nothing listens on right now.
int unusedPort();

// A listener that accepts and then never says a word (a bastion that hangs).
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();
    int port() const { return m_port; }
    // Whether a connection is waiting to be accepted (nobody ever accepts here).
    bool hasPendingConnection() const;

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace vantorel::test
