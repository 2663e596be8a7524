// Round trips per second through the MCP endpoint (ping, tools/list and an instant tools/call)
// over 1 and 8 kept-alive connections, beside a loopback peer on the same event loop that
// answers each request with the same bytes the endpoint would, measured in the same run.
// The two take turns over several rounds, so a shared machine's changing load falls on both;
// each case prints the medians, the median of the rounds' ratios and their spread, and a
// summary line follows.

#include "core/mcp/VantorelMCPServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vantorel;

namespace {

constexpr int kRoundTrips = 4000;
constexpr int kRounds = 5;
const QString kToken = QStringLiteral("BENCH-TOKEN");

QByteArray request(quint16 port, const QByteArray &body)
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nAuthorization: Bearer " + kToken.toUtf8()
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

qsizetype wholeResponse(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return 0;
    const qsizetype at = bytes.indexOf("Content-Length: ");
    const qsizetype length = at < 0 ? 0 : bytes.mid(at + 16, bytes.indexOf("\r\n", at) - at - 16).toLongLong();
    return bytes.size() >= end + 4 + length ? end + 4 + length : 0;
}

// A blocking client on its own thread: sends the request and reads the whole answer, n times.
// The answer of the first round trip is handed back.
QByteArray clientLoop(quint16 port, const QByteArray &bytes, int n)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    QByteArray first;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return first;
    }
    QByteArray in;
    char chunk[65536];
    for (int i = 0; i < n; ++i) {
        if (::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
            break;
        qsizetype whole = 0;
        while ((whole = wholeResponse(in)) == 0) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                ::close(fd);
                return first;
            }
            in.append(chunk, got);
        }
        if (i == 0)
            first = in.left(whole);
        in.remove(0, whole);
    }
    ::close(fd);
    return first;
}

// Answers every whole request on a connection with one fixed reply.
class EchoPeer : public QObject
{
public:
    explicit EchoPeer(QByteArray reply) : m_reply(std::move(reply))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    while (const qsizetype whole = wholeResponse(*buffer)) {
                        buffer->remove(0, whole);
                        socket->write(m_reply);
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QByteArray m_reply;
};

// Round trips per second of `connections` clients, each doing its share, while the event
// loop serves them.
double roundTripsPerSecond(quint16 port, const QByteArray &bytes, int connections,
                           QByteArray *firstAnswer = nullptr)
{
    std::atomic<int> running {connections};
    std::vector<std::thread> threads;
    QElapsedTimer clock;
    clock.start();
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            QByteArray answer = clientLoop(port, bytes, kRoundTrips / connections);
            if (c == 0 && firstAnswer)
                *firstAnswer = answer;
            --running;
        });
    }
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    for (std::thread &thread : threads)
        thread.join();
    return double(kRoundTrips) / seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    VantorelMCPServer server(std::make_shared<MCPToolbox>(MCPToolbox::Fixed {}), kToken);
    server.start();
    const QList<std::pair<const char *, QByteArray>> cases {
        {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})"},
        {"tools/list", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"},
        {"tools/call (instant)",
         R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"run_sql","arguments":{"sql":"select 1"}}})"},
    };
    double lowest = 1e9;
    for (const auto &[name, body] : cases) {
        const QByteArray bytes = request(server.port(), body);
        QByteArray reply;
        roundTripsPerSecond(server.port(), bytes, 1, &reply); // warm-up, and the bytes to echo
        EchoPeer echo(reply);
        const QByteArray echoBytes = request(echo.port(), body);
        for (const int connections : {1, 8}) {
            std::vector<double> mcp, peer, ratios;
            for (int round = 0; round < kRounds; ++round) {
                // Who goes first alternates, so a load that rises or falls does not favour one.
                const auto endpointRun = [&] { return roundTripsPerSecond(server.port(), bytes, connections); };
                const auto peerRun = [&] { return roundTripsPerSecond(echo.port(), echoBytes, connections); };
                const double first = round % 2 == 0 ? endpointRun() : peerRun();
                const double second = round % 2 == 0 ? peerRun() : endpointRun();
                mcp.push_back(round % 2 == 0 ? first : second);
                peer.push_back(round % 2 == 0 ? second : first);
                ratios.push_back(mcp.back() / peer.back());
            }
            const double ratio = median(ratios);
            lowest = std::min(lowest, ratio);
            std::printf("%-22s %d conn  endpoint %9.0f rt/s   echo %9.0f rt/s   ratio %.2f (%.2f-%.2f in %d rounds)"
                        "  (%lld-byte answer)\n",
                        name, connections, median(mcp), median(peer), ratio,
                        *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()), kRounds,
                        static_cast<long long>(reply.size()));
        }
    }
    std::printf("mcp_roundtrip: lowest ratio %.2f (%s 0.5)\n", lowest, lowest >= 0.5 ? ">=" : "below");
    server.stop();
    return 0;
}
