/*
 * Drives a VantorelMCPServer over real loopback sockets and checks the HTTP framing, the JSON-RPC
 * replies, the connection limits and the port choice. Endpoint builds the server on top of a fake
 * database driver, and RawClient writes hand-made request bytes and cuts the answers out of the
 * incoming stream. The small builders between them make requests and take replies apart. Most
 * tests start an endpoint, send bytes, compare the answer, then check what became of the
 * connection: kept for another request or closed. A few tests call the reply writers directly and
 * compare two ways of producing the same body.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/database/ConnectionParameters.h"
#include "core/mcp/MCPBindError.h"
#include "core/mcp/MCPHttpResponse.h"
#include "core/mcp/MCPRPC.h"
#include "core/mcp/VantorelMCPServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <limits>
#include <memory>
#include <unistd.h>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// Upper case on purpose: one row below sends the same token in lower case and has to be refused.
const QString kToken = QStringLiteral("TEST-TOKEN");
// A refused token closes the connection: a client without it may not keep a slot.
const QByteArray kUnauthorized = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
                                 "Connection: close\r\n\r\n";
// The whole answer to a request that is accepted but has nothing to say, such as a GET with the
// token. The connection stays open, unlike after a 401.
const QByteArray kAccepted = "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n"
                             "Connection: keep-alive\r\n\r\n";

// Carries the driver through ConnectionParameters, whose factory function hands the same instance
// back. That is how a test can hold, release and count calls on the very driver the session uses.
struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

// A server whose toolbox runs SQL on a fake database, recording the cards it shows.
struct Endpoint
{
    // Shared with the session's connection parameters, so the tests can steer and inspect it while
    // the server is running.
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    // Filled by the bridge's callback, one entry for each card shown, in the order they are shown.
    QList<std::shared_ptr<SQLProposal>> cards;
    // Declared last, so it is destroyed first: the server goes while the cards, the session and
    // the driver it reaches through the toolbox still exist.
    std::unique_ptr<VantorelMCPServer> server;

    // Connects the session, builds the toolbox over it and starts the server, so a test can open
    // clients as soon as the constructor returns. The limits are handed over at construction, so a
    // test has to set them beforehand.
    explicit Endpoint(MCPServerLimits limits = {}, int runs = 5)
    {
        const auto parameters = ConnectionParameters::make<FakeConfig>(
            DatabaseEngine::postgres, FakeConfig {driver},
            [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
        // Waits for the connection to finish before the server starts, so no tool call can arrive
        // while the session is still connecting.
        test::waitFor(session->connect(parameters, nullptr));
        // The callback captures this, so an Endpoint has to stay where it was built: a moved one
        // would leave the callback writing into the old object's cards.
        auto bridge = std::make_shared<SQLRunBridge>(
            session, true, [this](std::shared_ptr<SQLProposal> card) { cards.append(card); },
            nullptr, runs);
        auto toolbox = std::make_shared<MCPToolbox>(MCPToolbox::Fixed {nullptr, bridge});
        server = std::make_unique<VantorelMCPServer>(toolbox, kToken, limits);
        server->start();
    }
    // The port really bound, which is why the requests below are built only after the endpoint
    // exists: their Host header has to name it.
    quint16 port() const { return server->port(); }
};

// A client that speaks raw bytes, so every byte the server writes can be checked.
class RawClient
{
public:
    // Collects incoming bytes in m_in from the start and returns once the connection attempt has
    // succeeded, failed or taken three seconds. It reports no failure itself; a test sees that
    // through isConnected or an empty response. The readyRead handler captures this, so the
    // clients kept in vectors are held by pointer.
    explicit RawClient(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_in += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        (void)QTest::qWaitFor([this] { return m_socket.state() != QAbstractSocket::ConnectingState; }, 3000);
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes)
    {
        // The flush pushes out what the socket takes at once. The rest stays in the socket's
        // buffer and leaves as the event loop runs, for instance while response waits.
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Sends one byte at a time, letting the server run between them.
    void trickle(const QByteArray &bytes)
    {
        for (const char byte : bytes) {
            send(QByteArray(1, byte));
            QTest::qWait(1);
        }
    }
    // One whole answer, or what came before the connection closed or the wait ended.
    QByteArray response(int ms = 5000)
    {
        (void)QTest::qWaitFor([this] { return wholeLength() > 0 || !isConnected(); }, ms);
        // Picks up bytes that are still in the socket when the wait ends, such as those that came
        // just before a close.
        m_in += m_socket.readAll();
        const qsizetype length = wholeLength();
        // Without a whole answer, everything received is returned, so a comparison with an
        // expected answer fails and shows the partial bytes.
        const QByteArray answer = length > 0 ? m_in.left(length) : m_in;
        // Only the returned bytes are removed. When two answers arrive together, the second stays
        // in m_in for the next call.
        m_in.remove(0, answer.size());
        return answer;
    }
    // Runs the event loop until the socket has left the connected state, and returns at once if it
    // already has. Bytes received before the close are still there for response.
    bool closedWithin(int ms)
    {
        return QTest::qWaitFor([this] { return !isConnected(); }, ms);
    }
    QTcpSocket &socket() { return m_socket; }

private:
    // The size of the first whole answer in m_in, head and body, or 0 while some of it is missing.
    // For a 100-byte head that ends in its blank line and says Content-Length: 36, it gives 0
    // until 136 bytes are there, then 136, even if more follow.
    qsizetype wholeLength() const
    {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return 0;
        // Searched in the head only, so the same words inside a body cannot change the length. The
        // match is case-sensitive and relies on the server's own spelling of the header.
        static const QRegularExpression length(QStringLiteral("Content-Length: (\\d+)"));
        const auto match = length.match(QString::fromLatin1(m_in.left(end)));
        // The 4 is the blank line's "\r\n\r\n". An answer without a length counts as having no
        // body.
        const qsizetype total = end + 4 + (match.hasMatch() ? match.captured(1).toLongLong() : 0);
        return m_in.size() >= total ? total : 0;
    }

    QTcpSocket m_socket;
    // Bytes received and not yet returned by response; it always starts at the beginning of an
    // answer.
    QByteArray m_in;
};

// The Host value the server accepts, port included. It ends its own line, so callers can simply
// append the next header.
QByteArray hostHeader(quint16 port)
{
    return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

// A complete POST whose length matches its body. The default authorization carries the right
// token, and an empty one leaves the header out. Text in extraHeaders goes in as it is, so each
// header there has to bring its own "\r\n". A Content-Length given there comes in addition to the
// one written here.
QByteArray post(quint16 port, const QByteArray &body,
                const QByteArray &authorization = "Authorization: Bearer " + kToken.toUtf8(),
                const QByteArray &extraHeaders = {})
{
    QByteArray head = "POST /mcp HTTP/1.1\r\n" + hostHeader(port);
    if (!authorization.isEmpty())
        head += authorization + "\r\n";
    return head + extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
        + body;
}

// A request with id 1. The rest is spliced in before the closing brace, so it has to begin with a
// comma, as in ,"params":{...}.
QByteArray rpc(const QByteArray &method, const QByteArray &rest = {})
{
    return R"({"jsonrpc":"2.0","id":1,"method":")" + method + "\"" + rest + "}";
}

QByteArray statusLine(const QByteArray &response)
{
    return response.left(response.indexOf("\r\n"));
}

// The body after the blank line as an object. A body that is not a JSON object gives an empty one,
// so the ids read from it come out as 0, which differs from the ids 1 to 5 that the tests send.
QJsonObject bodyObject(const QByteArray &response)
{
    return QJsonDocument::fromJson(response.mid(response.indexOf("\r\n\r\n") + 4)).object();
}

// The JSON text a tools/call answer carries, read back as an object.
QJsonObject toolText(const QByteArray &response)
{
    // The answer is JSON twice over: result.content[0].text is a string which itself holds JSON. A
    // missing step along the way gives an empty object, and the comparison in the test then fails.
    const QJsonObject result = bodyObject(response).value("result").toObject();
    return QJsonDocument::fromJson(
               result.value("content").toArray().at(0).toObject().value("text").toString().toUtf8())
        .object();
}

// The reply to a tools/call whose tool failed with message.
QByteArray toolErrorReply(const QString &message)
{
    // The error object is first written compactly, because it travels as a string inside the reply
    // and its exact text is compared. The layout of the outer document does not matter, since
    // methods() parses it.
    const QString text = QString::fromUtf8(
        QJsonDocument(QJsonObject {{"error", message}}).toJson(QJsonDocument::Compact));
    // A failed tool is a normal result with isError set, not a JSON-RPC error object.
    const QJsonObject result {{"content", QJsonArray {QJsonObject {{"type", "text"}, {"text", text}}}},
                              {"isError", true}};
    return QJsonDocument(QJsonObject {{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}).toJson();
}

// Request ids of every JSON type, and none.
QList<std::optional<QJsonValue>> replyIDs()
{
    // An absent id (nullopt) and a null id are separate cases. 9007199254740993 is 2^53 + 1: as a
    // 64-bit integer it keeps its last digit, while the double literal of the same digits becomes
    // 9007199254740992, so integers and doubles both get covered. The texts bring a slash, a
    // quote, a control character and an empty string.
    return {std::nullopt, QJsonValue::Null, 0, -7, QJsonValue(qint64(9007199254740993)),
            QJsonValue(std::numeric_limits<qint64>::min()), 9007199254740993.0, 1.0, 1e6, 1.5,
            QString("a/b"), QString("\u00fc \" \u0001"), QString(), true, false,
            QJsonObject {{"x", QJsonArray {1}}}, QJsonArray {}};
}

// The SQL goes into the JSON as it is, without escaping, so it may hold no quotes, backslashes or
// control characters. The braces here close arguments and params, and rpc adds the last one.
QByteArray runSQLCall(const QByteArray &sql)
{
    return rpc("tools/call", R"(,"params":{"name":"run_sql","arguments":{"sql":")" + sql + R"("}})");
}

} // namespace

// Qt Test runs each slot as a test and uses the slot of the same name ending in _data to fill its
// table of rows. Each test builds the servers or toolboxes it needs, and a table test does so
// again for each row, so nothing carries over from one to the next.
class MCPEndpointTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Requests given as the bytes after the request line and Host; %T is the token.
    void exactAnswers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray ping = rpc("ping");
        // Completes a header line into a whole ping request, so the rows differ only in the header
        // under test.
        const auto withAuth = [&](const QByteArray &line) {
            return line + "\r\nContent-Length: " + QByteArray::number(ping.size()) + "\r\n\r\n" + ping;
        };
        QTest::newRow("no token") << ("Content-Length: " + QByteArray::number(ping.size())
                                      + "\r\n\r\n" + ping)
                                  << kUnauthorized;
        QTest::newRow("lower-case bearer") << withAuth("Authorization: bearer %T") << kUnauthorized;
        QTest::newRow("two blanks") << withAuth("Authorization: Bearer  %T") << kUnauthorized;
        QTest::newRow("no token after Bearer") << withAuth("Authorization: Bearer") << kUnauthorized;
        QTest::newRow("token in other case") << withAuth("Authorization: Bearer test-token")
                                             << kUnauthorized;
        // A token that merely begins with the right one is refused: the value sent here is
        // TEST-TOKENX.
        QTest::newRow("longer token") << withAuth("Authorization: Bearer %TX") << kUnauthorized;
        // Compared byte for byte, so the order of headers and keys counts. The body is 36 bytes
        // long, which is the length the head states.
        const QByteArray pong = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: 36\r\nConnection: keep-alive\r\n\r\n"
                                R"({"id":1,"jsonrpc":"2.0","result":{}})";
        // Header names are matched in any case, while the word Bearer and the token are matched
        // exactly, as the rows above show.
        QTest::newRow("header name in any case") << withAuth("aUtHoRiZaTiOn: Bearer %T") << pong;
        QTest::newRow("blanks around the value") << withAuth("Authorization: \t Bearer %T \t") << pong;
        // Only "\r\n" ends a line: a lone line feed or carriage return stays inside the value.
        QTest::newRow("lone line feed") << withAuth("X-A: 1\nAuthorization: Bearer %T") << kUnauthorized;
        QTest::newRow("lone carriage return") << withAuth("X-A: 1\rAuthorization: Bearer %T")
                                              << kUnauthorized;
        // The first line here is "X-A: 1\n", ended by the "\r\n" after it, so Authorization begins
        // a line of its own and is found. In the two rows before it there is no such break, and
        // the token stays inside the value of X-A.
        QTest::newRow("line feed before the break") << withAuth("X-A: 1\n\r\nAuthorization: Bearer %T")
                                                    << pong;
        // This holds for Authorization. Host and Content-Length are stricter about repeats, see
        // hostileRequests_data.
        QTest::newRow("later header wins") << withAuth("Authorization: Bearer nope\r\nAuthorization: Bearer %T")
                                           << pong;
    }
    void exactAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        Endpoint endpoint;
        RawClient client(endpoint.port());
        // The rows hold %T in place of the token, and it is filled in just before sending.
        request.replace("%T", kToken.toUtf8());
        client.send("POST /mcp HTTP/1.1\r\n" + hostHeader(endpoint.port()) + request);
        QCOMPARE(client.response(), expected);
        // A refusal has to be followed by the close, so there is no second request to try on that
        // connection.
        if (expected == kUnauthorized) {
            QVERIFY(client.closedWithin(5000));
            return;
        }
        // A second request on the same connection shows that it was kept and that the server took
        // exactly the bytes of the first one.
        client.send(post(endpoint.port(), rpc("ping")));
        QCOMPARE(statusLine(client.response()), "HTTP/1.1 200 OK");
    }

    void methods_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("reply"); // empty: no body
        const QByteArray ok = "200 OK";
        const QByteArray bad = "400 Bad Request";
        const QByteArray parseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
        const QByteArray invalid = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})";
        // Valid JSON that is not an object is an invalid request, here an array even though it
        // holds a good ping. Text that cannot be parsed is a parse error. Both come with status
        // 400 and a null id.
        QTest::newRow("batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])") << bad << invalid;
        QTest::newRow("not JSON") << QByteArray("{nope") << bad << parseError;
        QTest::newRow("empty body") << QByteArray() << bad << parseError;
        // The first object alone would parse, but anything after it other than blanks makes the
        // whole body a parse error.
        QTest::newRow("JSON then more") << QByteArray(R"({"method":"ping"} {})") << bad << parseError;
        QTest::newRow("a string") << QByteArray(R"("ping")") << bad << invalid;
        QTest::newRow("a number") << QByteArray("7") << bad << invalid;
        // With neither an id nor a method the object is invalid. The "a response object" row has
        // an id but no method, and it is answered as an unknown method with an empty name.
        QTest::newRow("an empty object") << QByteArray("{}") << bad << invalid;
        QTest::newRow("method not a text, no id") << QByteArray(R"({"jsonrpc":"2.0","method":5})") << bad << invalid;
        // Answered with 202 and no body. A missing id alone does not lead there: the "no id" row
        // sends a ping without one and still gets a reply, with a null id.
        QTest::newRow("notification") << QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized"})")
                                      << QByteArray("202 Accepted") << QByteArray();
        // From here on the problem is reported inside the JSON-RPC reply, while the HTTP status
        // stays 200.
        QTest::newRow("unknown method")
            << rpc("server/discover") << ok
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"method not found: server/discover"}})");
        QTest::newRow("method in other case")
            << rpc("Ping") << ok
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"method not found: Ping"}})");
        QTest::newRow("a response object")
            << QByteArray(R"({"jsonrpc":"2.0","id":"x","result":{}})") << ok
            << QByteArray(R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"method not found: "}})");
        // The reply expected for initialize, which differs between the rows only in the protocol
        // version agreed on.
        const auto initialized = [](const char *version) {
            QByteArray reply = R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"%V","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"Vantorel","version":"0.1"}}})";
            return reply.replace("%V", version);
        };
        QTest::newRow("initialize default") << rpc("initialize") << ok << initialized("2025-06-18");
        QTest::newRow("initialize, a version spoken")
            << rpc("initialize", R"(,"params":{"protocolVersion":"2025-03-26"})") << ok
            << initialized("2025-03-26");
        QTest::newRow("initialize, an unknown version: the newest")
            << rpc("initialize", R"(,"params":{"protocolVersion":"1999-01-01"})") << ok
            << initialized("2025-06-18");
        QTest::newRow("initialize, a later version: the newest")
            << rpc("initialize", R"(,"params":{"protocolVersion":"2025-11-25"})") << ok
            << initialized("2025-06-18");
        // A version that is not text is treated like an unknown one and gets the newest, not an
        // error.
        QTest::newRow("initialize number version")
            << rpc("initialize", R"(,"params":{"protocolVersion":7})") << ok << initialized("2025-06-18");
        QTest::newRow("text id") << QByteArray(R"({"id":"a/b","method":"ping"})") << ok
                                 << QByteArray(R"({"jsonrpc":"2.0","id":"a/b","result":{}})");
        QTest::newRow("number id") << QByteArray(R"({"id":-42.5,"method":"ping"})") << ok
                                   << QByteArray(R"({"jsonrpc":"2.0","id":-42.5,"result":{}})");
        QTest::newRow("null id") << QByteArray(R"({"id":null,"method":"ping"})") << ok
                                 << QByteArray(R"({"jsonrpc":"2.0","id":null,"result":{}})");
        QTest::newRow("no id") << QByteArray(R"({"method":"ping"})") << ok
                               << QByteArray(R"({"jsonrpc":"2.0","id":null,"result":{}})");
        // Tool names are matched exactly, so Run_sql is not run_sql. The failure comes back as a
        // tool result with isError set, not as a JSON-RPC error.
        QTest::newRow("unknown tool")
            << rpc("tools/call", R"(,"params":{"name":"Run_sql"})") << ok
            << toolErrorReply("unknown tool Run_sql");
        QTest::newRow("call without params")
            << rpc("tools/call") << ok
            << toolErrorReply("unknown tool ");
        // Arguments that are not an object count as none, so the tool reports its missing sql
        // before anything reaches the database.
        QTest::newRow("arguments as an array")
            << rpc("tools/call", R"(,"params":{"name":"run_sql","arguments":["select 1"]})") << ok
            << toolErrorReply("missing `sql`");
    }
    void methods()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, reply);
        Endpoint endpoint;
        RawClient client(endpoint.port());
        client.send(post(endpoint.port(), body));
        const QByteArray response = client.response();
        // An empty reply in the row means no body, and the whole answer can then be compared as
        // bytes.
        if (reply.isEmpty()) {
            QCOMPARE(response, "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
        } else {
            QCOMPARE(statusLine(response), "HTTP/1.1 " + status);
            // Compared as parsed objects, so the order of keys, the blanks and the escapes in the
            // rows do not matter. Other tests check the exact bytes.
            QCOMPARE(bodyObject(response), QJsonDocument::fromJson(reply).object());
        }
        // Every one of them was framed well: the connection goes on.
        client.send(post(endpoint.port(), rpc("ping")));
        QCOMPARE(statusLine(client.response()), "HTTP/1.1 200 OK");
        // None of these bodies may run anything on the database. Connecting the session in
        // Endpoint does not count as a call.
        QCOMPARE(endpoint.driver->calls().size(), 0);
    }

    // The version a client names in its requests' header must be one the server speaks.
    void protocolVersionHeader_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("status");
        // A missing header is accepted, while one that is present but empty is refused like an
        // unknown version.
        QTest::newRow("none") << QByteArray() << QByteArray("200 OK");
        QTest::newRow("the newest") << QByteArray("MCP-Protocol-Version: 2025-06-18\r\n") << QByteArray("200 OK");
        QTest::newRow("an older one spoken") << QByteArray("mcp-protocol-version: 2025-03-26\r\n") << QByteArray("200 OK");
        QTest::newRow("unknown") << QByteArray("MCP-Protocol-Version: 2030-01-01\r\n") << QByteArray("400 Bad Request");
        QTest::newRow("empty") << QByteArray("MCP-Protocol-Version:\r\n") << QByteArray("400 Bad Request");
    }
    void protocolVersionHeader()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, status);
        Endpoint endpoint;
        RawClient client(endpoint.port());
        // The authorization has to be repeated here only because the extra header is the argument
        // after it.
        client.send(post(endpoint.port(), rpc("ping"), "Authorization: Bearer " + kToken.toUtf8(), header));
        const QByteArray response = client.response();
        QCOMPARE(statusLine(response), "HTTP/1.1 " + status);
        if (status != "200 OK")
            QCOMPARE(bodyObject(response)["error"].toObject()["code"].toInt(), -32600);
    }

    void slashesAreEscapedAndToolsListed()
    {
        Endpoint endpoint;
        RawClient client(endpoint.port());
        // The slash in the id has to come back as \/, and the second check extends that to
        // everything after the head. JSON readers see the same text either way.
        client.send(post(endpoint.port(), R"({"id":"a/b","method":"tools/list"})"));
        const QByteArray response = client.response();
        QVERIFY(response.contains(R"("id":"a\/b")"));
        QVERIFY(!response.mid(response.indexOf("\r\n\r\n")).contains("a/b"));
        QStringList names;
        for (const QJsonValue &tool : bodyObject(response)["result"].toObject()["tools"].toArray())
            names.append(tool["name"].toString());
        // The order counts as well as the names, because the lists are compared element by
        // element.
        QCOMPARE(names, (QStringList {"list_tables", "describe_table", "list_foreign_keys", "run_sql"}));
    }

    void toolsListBodyIsTheDispatchedReply_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray ids[] = {"", R"("id":null,)", R"("id":0,)", R"("id":-7,)",
                                  R"("id":9007199254740993,)", R"("id":1.5,)", R"("id":"a/b",)",
                                  "\"id\":\"\u00fc \\\" \\u0001\",", R"("id":true,)", R"("id":{"x":[1]},)"};
        for (const QByteArray &id : ids)
            QTest::newRow(id.isEmpty() ? "no id" : id.constData())
                << ("{" + id + R"("jsonrpc":"2.0","method":"tools/list","params":{"x":1}})");
    }

    void toolsListBodyIsTheDispatchedReply()
    {
        // The catalogue written once answers byte for byte what the general road writes.
        QFETCH(QByteArray, request);
        const QJsonObject object = QJsonDocument::fromJson(request).object();
        // Guards against a mistyped row: a request that failed to parse would turn into an empty
        // object, and the test would no longer ask for the tool list.
        QVERIFY(!object.isEmpty());
        // Both kinds of toolbox are tried, neither given a session or a bridge: listing the tools
        // needs no database.
        MCPToolbox toolboxes[] = {MCPToolbox(MCPToolbox::Fixed {}), MCPToolbox(MCPToolbox::Live {})};
        for (MCPToolbox &toolbox : toolboxes) {
            const auto reply = test::wait(mcpDispatchRPC(toolbox, object));
            QVERIFY(reply.has_value());
            QCOMPARE(mcpToolsListReplyBody(toolbox, object), *reply);
            // The shortcut answers tools/list only. For another method, or a method that is not
            // text, it has to give nothing, not a catalogue.
            QVERIFY(!mcpToolsListReplyBody(toolbox, QJsonObject {{"method", "ping"}, {"id", 1}}));
            QVERIFY(!mcpToolsListReplyBody(toolbox, QJsonObject {{"method", 1}, {"id", 1}}));
        }
    }

    void toolCallBodyIsTheReplyObjectWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("a tool's object") << QString(R"({"error":"unknown tool x"})") << true;
        QTest::newRow("slashes") << QString(R"({"sql":"select 1/2 -- a/b"})") << false;
        QTest::newRow("quotes and backslashes") << QString(R"(a"b\c\"d)") << false;
        QTest::newRow("control characters") << QString("\u0001\b\f\n\r\t\u001f\u007f end") << true;
        QTest::newRow("non-ASCII") << QString("Gr\u00fc\u00dfe \u65e5\u672c \u2028") << false;
        QTest::newRow("a pair of surrogates") << QString("\U0001F600") << false;
        // A surrogate without its partner is not valid UTF-16 and has no UTF-8 form of its own.
        // What matters is that the direct writer turns it into the same bytes as Qt does, wherever
        // in the text it stands.
        QTest::newRow("a lone high surrogate") << (QString("a") + QChar(0xd800) + "b") << false;
        QTest::newRow("a lone low surrogate") << (QString("a") + QChar(0xdc00)) << true;
        QTest::newRow("a surrogate last") << (QString("a") + QChar(0xdbff)) << false;
        QTest::newRow("two high surrogates, one low")
            << (QString() + QChar(0xd800) + QChar(0xd800) + QChar(0xdc00)) << false;
        QTest::newRow("low before high") << (QString() + QChar(0xdc00) + QChar(0xd800)) << false;
        // The values where the UTF-8 length changes: U+07FF is the last that takes two bytes,
        // U+0800 the first that takes three, U+FFFF the last that takes three, and U+10FFFF takes
        // four and is the highest there is.
        QTest::newRow("the ends of the planes")
            << (QString() + QChar(0x7ff) + QChar(0x800) + QChar(0xfffe) + QChar(0xffff) + "\U0010FFFF")
            << false;
        QTest::newRow("a NUL") << QString(QChar(0)) << false;
        // 7919 is odd, so multiplying by it modulo 65536 gives 5000 different code units spread
        // over the whole range. Stray surrogates are among them: i = 7 gives 55433, which is
        // 0xD889, a high surrogate, and i = 8 gives 0xF778, which does not complete it.
        QString mixed;
        for (int i = 0; i < 5000; ++i)
            mixed += QChar(char16_t((i * 7919) % 0x10000));
        QTest::newRow("every kind, long") << mixed << true;
    }

    void toolCallBodyIsTheReplyObjectWritten()
    {
        // The body written directly is byte for byte what Qt writes for the reply object, and
        // so is the text of a tool's error.
        QFETCH(QString, text);
        QFETCH(bool, isError);
        const MCPCallResult call {text, isError};
        // The error text is checked on its own first, since it is JSON that later becomes a string
        // inside the reply and is escaped a second time.
        QCOMPARE(errorResult(text).text, compactJSONText(QJsonObject {{"error", text}}));
        for (const std::optional<QJsonValue> &id : replyIDs()) {
            // The general road: build the result object, wrap it with the id, let it be written.
            // The direct writer has to match it for each kind of id.
            const QByteArray expected = mcpReplyBody(mcpRPCResult(mcpToolCallResult(call), id));
            QCOMPARE(mcpToolCallReplyBody(call, id), expected);
        }
    }

    void pingBodyIsTheReplyObjectWritten()
    {
        MCPToolbox toolbox(MCPToolbox::Fixed {});
        for (const std::optional<QJsonValue> &id : replyIDs()) {
            QJsonObject request {{"jsonrpc", "2.0"}, {"method", "ping"}};
            // Without an id the key is left out altogether, which is a different request from one
            // whose id is null.
            if (id)
                request.insert("id", *id);
            const auto reply = test::wait(mcpDispatchRPC(toolbox, request));
            QVERIFY(reply.has_value());
            // The answer to ping is an empty result object with the id of the request.
            QCOMPARE(*reply, mcpReplyBody(mcpRPCResult({}, id)));
        }
    }

    void getAndOtherMethods()
    {
        Endpoint endpoint;
        // The refused client cannot be used again, as a 401 closes the connection, so the second
        // GET gets a client of its own.
        RawClient refused(endpoint.port());
        refused.send("GET /mcp HTTP/1.1\r\n" + hostHeader(endpoint.port()) + "\r\n");
        QCOMPARE(refused.response(), kUnauthorized);
        RawClient client(endpoint.port());
        // With the token, a GET gets 202 even on a path other than /mcp. It carries no
        // Content-Length, so the request ends at the blank line.
        client.send("GET /anything HTTP/1.1\r\n" + hostHeader(endpoint.port())
                    + "Authorization: Bearer " + kToken.toUtf8() + "\r\n\r\n");
        QCOMPARE(client.response(), kAccepted);
    }

    void streamCutting()
    {
        Endpoint endpoint;
        RawClient client(endpoint.port());
        // Two requests in one write are answered in order.
        client.send(post(endpoint.port(), R"({"id":1,"method":"ping"})")
                    + post(endpoint.port(), R"({"id":2,"method":"ping"})"));
        // Both answers may arrive together. response returns the first and keeps the second, so
        // the ids also prove the order.
        QCOMPARE(bodyObject(client.response())["id"].toInt(), 1);
        QCOMPARE(bodyObject(client.response())["id"].toInt(), 2);
        // Head and body a byte at a time.
        client.trickle(post(endpoint.port(), R"({"id":3,"method":"ping"})"));
        QCOMPARE(bodyObject(client.response())["id"].toInt(), 3);
        // A POST without a length has an empty body, not JSON; its next request follows at once.
        client.send("POST /mcp HTTP/1.1\r\n" + hostHeader(endpoint.port()) + "Authorization: Bearer "
                    + kToken.toUtf8() + "\r\n\r\n" + post(endpoint.port(), R"({"id":4,"method":"ping"})"));
        // The empty body gives a parse error but does not upset the framing: the ping behind it is
        // read from its first byte and answered with id 4.
        QCOMPARE(bodyObject(client.response())["error"].toObject()["code"].toInt(), -32700);
        QCOMPARE(bodyObject(client.response())["id"].toInt(), 4);
        // A body shorter than the bytes sent: what follows it begins the next request.
        const QByteArray first = R"({"id":5,"method":"ping"})";
        const QByteArray auth = "Authorization: Bearer " + kToken.toUtf8() + "\r\n";
        // A whole GET with the token, whose bytes directly follow the body of the POST below in
        // the same write.
        const QByteArray rest = "GET / HTTP/1.1\r\n" + hostHeader(endpoint.port()) + auth + "\r\n";
        // The length covers only the first body. A server that took everything it had received as
        // the body would fail to parse it, or would never answer the GET.
        const QByteArray surplus = "POST / HTTP/1.1\r\n" + hostHeader(endpoint.port()) + auth
            + "Content-Length: " + QByteArray::number(first.size()) + "\r\n\r\n" + first + rest;
        client.send(surplus);
        QCOMPARE(bodyObject(client.response())["id"].toInt(), 5);
        QCOMPARE(client.response(), kAccepted);
        QVERIFY(client.isConnected());
    }

    // Requests that break a limit or come from elsewhere: one answer, then the close.
    void hostileRequests_data()
    {
        QTest::addColumn<QByteArray>("request"); // %P is the port, %T the token
        QTest::addColumn<QByteArray>("status");
        // A valid start with the right host and token, so the rows built on it can fail only
        // through what they append. It leaves the head open, and each row has to add the blank
        // line.
        const QByteArray line = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nAuthorization: Bearer %T\r\n";
        // A sign is not a digit, so -5 is malformed and not merely too small. In the list that
        // follows, the bytes d9 a5 are U+0665, a digit to Unicode but not to HTTP, which allows
        // only 0 to 9.
        QTest::newRow("negative length") << line + "Content-Length: -5\r\n\r\n" << QByteArray("400 Bad Request");
        // Only digits are a length: a reader in between could take any other text otherwise.
        for (const char *length : {"12abc", "0x10", "1 2", "+5", "5.0", "\xd9\xa5", ""})
            QTest::newRow(qPrintable(QString("length \"%1\"").arg(QString::fromUtf8(length))))
                << line + "Content-Length: " + length + "\r\n\r\n{}" << QByteArray("400 Bad Request");
        // Two different lengths leave open where the body ends, so the request is refused. The
        // same length twice is accepted, see acceptedOriginsAndRepeatedLength.
        QTest::newRow("two lengths that differ")
            << line + "Content-Length: 2\r\nContent-Length: 20\r\n\r\n{}" << QByteArray("400 Bad Request");
        // A second Host is refused even when it equals the first, so unlike Authorization the
        // later one does not win. The next row writes the name in lower case, so repeats have to
        // be recognised in any case.
        QTest::newRow("two hosts")
            << QByteArray("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nHost: 127.0.0.1:%P\r\nAuthorization: Bearer %T\r\n"
                          "Content-Length: 2\r\n\r\n{}") << QByteArray("400 Bad Request");
        QTest::newRow("a foreign host after ours")
            << QByteArray("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nhost: attacker.example\r\nAuthorization: Bearer %T\r\n"
                          "Content-Length: 2\r\n\r\n{}") << QByteArray("400 Bad Request");
        // The number is well formed but fits no 64-bit integer. It has to count as too large, not
        // wrap round or be taken for malformed.
        QTest::newRow("huge length") << line + "Content-Length: 99999999999999999999999\r\n\r\n"
                                     << QByteArray("413 Payload Too Large");
        // One byte more than 4 MiB, which is 4194304. Only the head is sent, so the answer cannot
        // depend on the body arriving.
        QTest::newRow("over the body limit") << line + "Content-Length: 4194305\r\n\r\n"
                                             << QByteArray("413 Payload Too Large");
        // A chunked body is refused, not decoded. Read as a request without a length, its chunk
        // lines would be taken for the start of the next request.
        QTest::newRow("transfer-encoding") << line + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                                           << QByteArray("400 Bad Request");
        QTest::newRow("17 KiB head") << line + "X-Pad: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n"
                                     << QByteArray("431 Request Header Fields Too Large");
        // Host and Authorization come on top of these, so the head holds 103 headers. It is far
        // shorter than the 17 KiB head above, so the refusal is due to the count and not the size.
        QByteArray many = line;
        for (int i = 0; i < 101; ++i)
            many += "X-" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("101 headers") << many + "\r\n" << QByteArray("431 Request Header Fields Too Large");
        // The bytes ff and fe occur nowhere in valid UTF-8, so the head cannot be read as text.
        QTest::newRow("bad UTF-8") << line + "X-Name: \xff\xfe\r\n\r\n" << QByteArray("400 Bad Request");
        // There is no token here, yet the answer is 400 and not 401: a malformed request line is
        // refused before the token is looked at.
        QTest::newRow("one-word request line") << QByteArray("POST\r\nHost: 127.0.0.1:%P\r\n\r\n")
                                               << QByteArray("400 Bad Request");
        QTest::newRow("one word among blanks") << QByteArray("  POST   \r\nHost: 127.0.0.1:%P\r\n\r\n")
                                               << QByteArray("400 Bad Request");
        // A good token and body, so only the Host line can be the reason for a 403. In the list of
        // hosts further down, the bytes c5 bf are U+017F, a long s that Unicode case folding turns
        // into s. Host names therefore have to be compared by ASCII case only.
        const QByteArray tail = "Authorization: Bearer %T\r\nContent-Length: 2\r\n\r\n{}";
        QTest::newRow("wrong port") << "POST / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + tail
                                    << QByteArray("403 Forbidden");
        QTest::newRow("foreign host") << "POST / HTTP/1.1\r\nHost: attacker.example:%P\r\n" + tail
                                      << QByteArray("403 Forbidden");
        QTest::newRow("no host") << "POST / HTTP/1.1\r\n" + tail << QByteArray("403 Forbidden");
        // Our address and port to the letter, only the letters' case aside.
        for (const char *host : {"127.0.0.1", "127.0.0.1:0%P", "127.0.0.1:%P:%P", "127.0.0.1:%P0",
                                 "x127.0.0.1:%P", "localhost.:%P", "127.0.0.1 :%P", "localho\xc5\xbft:%P"})
            QTest::newRow(qPrintable(QString("host \"%1\"").arg(QString::fromUtf8(host))))
                << "POST / HTTP/1.1\r\nHost: " + QByteArray(host) + "\r\n" + tail
                << QByteArray("403 Forbidden");
        // The host is ours and the token is missing, so a 403 in place of a 401 shows that the
        // origin is checked first.
        QTest::newRow("foreign origin, before the token")
            << QByteArray("POST / HTTP/1.1\r\nHost: localhost:%P\r\nOrigin: http://attacker.example\r\n\r\n")
            << QByteArray("403 Forbidden");
    }
    void hostileRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        Endpoint endpoint;
        RawClient client(endpoint.port());
        // The port is known only once the endpoint runs, so the placeholders are filled in here.
        request.replace("%P", QByteArray::number(endpoint.port())).replace("%T", kToken.toUtf8());
        client.send(request);
        // The whole answer is compared: no body, and a Connection header that announces the close.
        QCOMPARE(client.response(),
                 "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        QVERIFY(client.closedWithin(3000));
        QCOMPARE(endpoint.driver->calls().size(), 0);
    }

    void acceptedOriginsAndRepeatedLength()
    {
        Endpoint endpoint;
        RawClient client(endpoint.port());
        // An origin is accepted when it names this server, port included.
        const QByteArray origin = "Origin: http://localhost:" + QByteArray::number(endpoint.port()) + "\r\n";
        client.send(post(endpoint.port(), rpc("ping"), "Authorization: Bearer " + kToken.toUtf8(), origin));
        QCOMPARE(statusLine(client.response()), "HTTP/1.1 200 OK");
        // Scheme and host names are read in any case.
        const QByteArray port = QByteArray::number(endpoint.port());
        client.send("POST /mcp HTTP/1.1\r\nHost: LocalHost:" + port + "\r\nAuthorization: Bearer "
                    + kToken.toUtf8() + "\r\nOrigin: HTTP://LOCALHOST:" + port
                    + "\r\nContent-Length: " + QByteArray::number(rpc("ping").size()) + "\r\n\r\n"
                    + rpc("ping"));
        QCOMPARE(statusLine(client.response()), "HTTP/1.1 200 OK");
        // Words of the request line may stand apart by several blanks.
        client.send("  POST   /mcp  HTTP/1.1\r\n" + hostHeader(endpoint.port()) + "Authorization: Bearer "
                    + kToken.toUtf8() + "\r\nContent-Length: " + QByteArray::number(rpc("ping").size())
                    + "\r\n\r\n" + rpc("ping"));
        QCOMPARE(statusLine(client.response()), "HTTP/1.1 200 OK");
        // The same length twice leaves no doubt about the framing.
        const QByteArray ping = rpc("ping");
        // post writes its own Content-Length after the extra headers, so the request carries the
        // same value twice.
        client.send(post(endpoint.port(), ping, "Authorization: Bearer " + kToken.toUtf8(),
                         "Content-Length: " + QByteArray::number(ping.size()) + "\r\n"));
        QCOMPARE(statusLine(client.response()), "HTTP/1.1 200 OK");
    }

    void largeBodiesAreNeverHeld()
    {
        Endpoint endpoint;
        {
            // Over the limit: refused from its head, the body never read into memory.
            RawClient client(endpoint.port());
            // Above the 4 MiB limit. The head goes out first, with the body right behind it, so
            // the server has to refuse while megabytes are still arriving.
            const qint64 size = 5 * 1024 * 1024;
            client.send("POST / HTTP/1.1\r\n" + hostHeader(endpoint.port()) + "Authorization: Bearer "
                        + kToken.toUtf8() + "\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n");
            client.send(QByteArray(size, 'x'));
            QCOMPARE(statusLine(client.response()), "HTTP/1.1 413 Payload Too Large");
            QVERIFY(client.closedWithin(5000));
        }
        {
            // A wrong token's body is never read into memory either: the answer, then the close.
            RawClient client(endpoint.port());
            // Below the body limit, so it is the token and not the size that gets this one
            // refused.
            const QByteArray body(3 * 1024 * 1024, ' ');
            client.send(post(endpoint.port(), body, "Authorization: Bearer wrong"));
            QCOMPARE(client.response(), kUnauthorized);
            QVERIFY(client.closedWithin(10000));
        }
        QCOMPARE(endpoint.server->heldBodyBytes(), 0);
        // The high-water mark is read after both clients, so it covers the two of them. Had either
        // body been buffered whole, it would be in the megabytes; 256 KiB leaves room for ordinary
        // socket reads.
        QVERIFY2(endpoint.server->bufferHighWater() < 256 * 1024,
                 qPrintable(QString::number(endpoint.server->bufferHighWater())));
    }

    void slowAndSilentClientsAreDropped()
    {
        // Short times in a rising order, so that the test ends quickly. Each of the three clients
        // is cut off in a different state: nothing sent, one request answered, one request under
        // way.
        MCPServerLimits limits;
        limits.headTimeout = 300ms;
        limits.requestTimeout = 600ms;
        limits.idleTimeout = 900ms;
        Endpoint endpoint(limits);
        RawClient silent(endpoint.port());
        RawClient idle(endpoint.port());
        idle.send(post(endpoint.port(), rpc("ping")));
        QCOMPARE(statusLine(idle.response()), "HTTP/1.1 200 OK");
        RawClient slow(endpoint.port());
        // A byte every 100 ms: the request is not whole within its time.
        const QByteArray request = post(endpoint.port(), rpc("ping"));
        // The request is roughly 140 bytes, so at this pace it would take some 14 seconds, far
        // beyond each of the limits. The loop ends early once the server has closed the
        // connection.
        for (const char byte : request) {
            if (!slow.isConnected())
                break;
            slow.send(QByteArray(1, byte));
            QTest::qWait(100);
        }
        QVERIFY(!slow.isConnected());
        // Needs no wait of its own: this client was opened before the slow one and has sent
        // nothing in all that time.
        QVERIFY(!silent.isConnected());
        QVERIFY(idle.closedWithin(3000));
        // The count may lag a moment behind the close the clients see, so it is polled.
        QTRY_COMPARE(endpoint.server->openConnections(), 0);
    }

    // Slots taken by clients without the token make room for a new one, oldest first; the
    // clients with the token keep theirs, and only when they hold every slot is one refused.
    void connectionsAreCapped()
    {
        MCPServerLimits limits;
        limits.maxConnections = 8;
        // The idle clients stay until made room for, however slow the machine.
        limits.headTimeout = 120s;
        Endpoint endpoint(limits);
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 8; ++i)
            idle.push_back(std::make_unique<RawClient>(endpoint.port()));
        // A client can count as connected before the server has accepted it, so the test waits
        // until all eight slots are taken.
        QTRY_COMPARE(endpoint.server->openConnections(), 8);
        RawClient first(endpoint.port());
        first.send(post(endpoint.port(), rpc("ping")));
        QCOMPARE(statusLine(first.response()), "HTTP/1.1 200 OK");
        // The ninth connection pushed out the one that had waited longest without a token. The
        // other seven have to be left alone, because one free slot was enough.
        QVERIFY(idle.front()->closedWithin(5000));
        for (size_t i = 1; i < idle.size(); ++i)
            QVERIFY(idle[i]->isConnected());

        // Seven more with the token: every idle one makes way.
        std::vector<std::unique_ptr<RawClient>> authorised;
        // Waiting for each answer lets the server see the token before the next client connects.
        // Until then a new connection is one without a token itself and could be chosen to make
        // room.
        for (int i = 0; i < 7; ++i) {
            authorised.push_back(std::make_unique<RawClient>(endpoint.port()));
            authorised.back()->send(post(endpoint.port(), rpc("ping")));
            QCOMPARE(statusLine(authorised.back()->response()), "HTTP/1.1 200 OK");
        }
        for (const auto &client : idle)
            QVERIFY(client->closedWithin(5000));
        // All eight slots now belong to clients with the token: first and the seven others. This
        // one finds nobody to push out and is closed itself.
        RawClient extra(endpoint.port());
        QVERIFY(extra.closedWithin(5000));
        first.send(post(endpoint.port(), rpc("ping")));
        QCOMPARE(statusLine(first.response()), "HTTP/1.1 200 OK");

        // Destroying the seven clients closes their sockets and leaves only first. The wait makes
        // sure the slots are free again before the next client tries.
        authorised.clear();
        QTRY_COMPARE(endpoint.server->openConnections(), 1);
        RawClient later(endpoint.port());
        later.send(post(endpoint.port(), rpc("ping")));
        QCOMPARE(statusLine(later.response()), "HTTP/1.1 200 OK");
    }

    void randomBytesLeaveTheServerServing()
    {
        Endpoint endpoint;
        // A constant seed gives the same draws on each run, so a failure can be repeated.
        QRandomGenerator random(20261219);
        const QByteArray valid = post(endpoint.port(), rpc("ping"));
        for (int round = 0; round < 150; ++round) {
            RawClient client(endpoint.port());
            QByteArray bytes = valid;
            // Mostly mangled requests, so the parser goes deep, and some pure noise.
            if (round % 3 == 0) {
                // One to 4095 bytes, because the upper bound of bounded is exclusive. Every third
                // round sends such noise: 50 of the 150.
                bytes = QByteArray(int(random.bounded(1, 4096)), '\0');
                for (char &byte : bytes)
                    byte = char(random.bounded(256));
            } else {
                // Overwrites one to seven bytes of a good request at random places. The length
                // stays the same, and a draw may hit a byte twice or leave its value unchanged.
                for (int flips = int(random.bounded(1, 8)); flips > 0; --flips)
                    bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            }
            client.send(bytes);
            // Gives the server time to read before the client is destroyed at the end of the
            // round. The answers are not looked at: the only demand is that the server still
            // serves afterwards.
            QTest::qWait(2);
        }
        RawClient client(endpoint.port());
        client.send(valid);
        QCOMPARE(statusLine(client.response()), "HTTP/1.1 200 OK");
    }

    void eightClientsRunAtOnce()
    {
        // Eight runs in place of the default five, to match the eight clients that have to be in
        // the database together.
        Endpoint endpoint({}, 8);
        // Executes now wait until release is called, so the calls pile up and can be counted.
        endpoint.driver->setHoldExecutes(true);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 8; ++i) {
            clients.push_back(std::make_unique<RawClient>(endpoint.port()));
            clients.back()->send(post(endpoint.port(), runSQLCall("select " + QByteArray::number(i))));
        }
        // All eight wait in the database together, none behind another.
        QTRY_COMPARE(endpoint.driver->calls().size(), 8);
        // Comes only after all eight calls have been seen. If the server ran them one after
        // another, the count would stay below eight and the check before this would time out.
        endpoint.driver->release();
        for (auto &client : clients) {
            const QByteArray response = client->response();
            QCOMPARE(statusLine(response), "HTTP/1.1 200 OK");
            QCOMPARE(toolText(response)["status"].toString(), "ok");
        }
        QCOMPARE(endpoint.cards.size(), 8);
    }

    void clientLeavingMidCallStillEndsItsCard()
    {
        Endpoint endpoint;
        endpoint.driver->setHoldExecutes(true);
        {
            RawClient client(endpoint.port());
            client.send(post(endpoint.port(), runSQLCall("select 1")));
            QTRY_COMPARE(endpoint.cards.size(), 1);
        }
        // Checked before the release on purpose: the card has to end because the client left, not
        // because the database answered.
        QTRY_VERIFY(!endpoint.cards.first()->run().isRunning());
        endpoint.driver->release();
        RawClient next(endpoint.port());
        next.send(post(endpoint.port(), rpc("ping")));
        QCOMPARE(statusLine(next.response()), "HTTP/1.1 200 OK");
    }

    void stopMidCall()
    {
        Endpoint endpoint;
        endpoint.driver->setHoldExecutes(true);
        RawClient client(endpoint.port());
        client.send(post(endpoint.port(), runSQLCall("select 1")));
        // The card shows that the call has reached the toolbox, so the stop below really falls in
        // the middle of it.
        QTRY_COMPARE(endpoint.cards.size(), 1);
        const quint16 port = endpoint.port();
        endpoint.server->stop();
        QVERIFY(client.closedWithin(3000));
        endpoint.driver->release();
        // Gives a late result the chance to come through, so that the next check can notice an
        // answer sent after the stop.
        QTest::qWait(50);
        QCOMPARE(client.response(100), QByteArray());
        QTRY_VERIFY(!endpoint.cards.first()->run().isRunning());
        // The port stays readable after a stop, although nothing listens on it any more, as the
        // refused connection below shows.
        QCOMPARE(endpoint.server->port(), port);
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(QTest::qWaitFor([&] { return refused.state() == QAbstractSocket::UnconnectedState; }, 3000));
        QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
        // A second stop has to do no harm.
        endpoint.server->stop();
    }

    void portFallback()
    {
        // A free range of 21 ports, found by binding and releasing them, below Linux's
        // ephemeral range so no other test's outgoing connection takes one meanwhile.
        quint16 base = 0;
        for (int attempt = 0; attempt < 50 && base == 0; ++attempt) {
            // Draws from 20000 to 32699, so the range ends at 32719 at most, below 32768 where
            // Linux's ephemeral ports begin by default. A base of 0 means that none has been found
            // yet.
            const quint16 candidate = quint16(QRandomGenerator::global()->bounded(20000, 32700));
            bool free = true;
            for (int i = 0; i <= 20 && free; ++i) {
                // The probe is destroyed at the end of each pass, which frees the port again for
                // the servers below.
                QTcpServer probe;
                free = probe.listen(QHostAddress::LocalHost, quint16(candidate + i));
            }
            if (free)
                base = candidate;
        }
        QVERIFY(base != 0);
        auto toolbox = std::make_shared<MCPToolbox>(MCPToolbox::Fixed {});
        {
            QTcpServer taken;
            QVERIFY(taken.listen(QHostAddress::LocalHost, base));
            VantorelMCPServer server(toolbox);
            server.start(base);
            // With its first choice taken, the server moves to the next port, and the address it
            // reports has to follow.
            QCOMPARE(server.port(), quint16(base + 1));
            QCOMPARE(server.address(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(base + 1));
            server.stop();
        }
        {
            std::vector<std::unique_ptr<QTcpServer>> taken;
            for (int i = 0; i < 20; ++i) {
                taken.push_back(std::make_unique<QTcpServer>());
                QVERIFY(taken.back()->listen(QHostAddress::LocalHost, quint16(base + i)));
            }
            VantorelMCPServer server(toolbox);
            server.start(base);
            QVERIFY(server.port() != 0);
            // The ports from base to base + 19 are all taken, so the server has to end up on some
            // port outside them and not give up.
            QVERIFY(server.port() < base || server.port() >= base + 20);
            server.stop();
        }
        {
            // Only 127.0.0.1 listens: the same port is free on another local address.
            VantorelMCPServer server(toolbox);
            // Started without a port of its own choosing, so the check below uses whatever port
            // was bound. If the server listened on all addresses, the second listen on that port
            // would fail.
            server.start();
            QTcpServer other;
            if (QHostAddress("127.0.0.2").isLoopback())
                QVERIFY(other.listen(QHostAddress("127.0.0.2"), server.port()));
            server.stop();
        }
    }

    void freshTokensAndAReservedPort()
    {
        auto toolbox = std::make_shared<MCPToolbox>(MCPToolbox::Fixed {});
        VantorelMCPServer first(toolbox);
        VantorelMCPServer second(toolbox);
        // The token is made on construction, before start: a UUID in upper-case hex without
        // braces. Two servers must not share one.
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY(uuid.match(first.bearerToken()).hasMatch());
        QVERIFY(first.bearerToken() != second.bearerToken());
        // Zero until start has bound a port.
        QCOMPARE(first.port(), quint16(0));
        QCOMPARE(VantorelMCPServer::serverName(), QStringLiteral("vantorel"));
        first.stop(); // never started: harmless
        // Root could bind port 1 and the fallback would not be reached, so the remaining check is
        // skipped.
        if (::geteuid() == 0)
            QSKIP("root may bind system ports");
        VantorelMCPServer onlyLow(toolbox);
        // Below 1024 a user cannot bind, so only the last candidate, any port, is left.
        onlyLow.start(quint16(1));
        QVERIFY(onlyLow.port() >= 1024);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file:
// without it the class's meta-object code would be missing at link time.
VANTOREL_TEST_MAIN(MCPEndpointTest)
#include "tst_mcp_endpoint.moc"
