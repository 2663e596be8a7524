/*
 * Exercises the shared MCP server through its whole life: switching on and off, choosing port and
 * token, showing set-up texts, replacing the token and carrying out approved changes. Helpers
 * build a server over a temporary settings file and a keychain that can be delayed, held or made
 * to fail, then talk to it in plain HTTP over a socket. A start finishes asynchronously, so a test
 * switches the server on, waits until it has stopped starting, and then looks at port, token and
 * answers. The keychain backend is set through a static call, so a test's backend stays in force
 * until it is taken out again.
 */
#include "fixtures/RecordingKeychain.h"
#include "fixtures/TestSupport.h"

#include "core/mcp/AgentControlBridge.h"
#include "core/mcp/CodingAgentsNotice.h"
#include "core/mcp/MCPApprovalCenter.h"
#include "core/mcp/MCPBindError.h"
#include "core/mcp/SharedMCPServer.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/UserDefaults.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <sys/resource.h>

using namespace vantorel;
using Client = SharedMCPServer::Client;

namespace {

// Service and account under which the tests seed and inspect the token. They must be the pair the
// server itself uses, or a seeded token would not be found.
const QString kService = QStringLiteral("com.vantorel.mcp");
const QString kAccount = QStringLiteral("sharedToken");
// Seeded by snippets(), so that the golden set-up texts can be compared after replacing nothing
// but the port. It has the form tokenForm() asks for.
const QString kGoldenToken = QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");

// The recording keychain that also counts its writes, can refuse them, and can hold each
// write until the test lets it go (a keyring waiting on its unlock prompt).
class CountingKeychain : public test::RecordingKeychain
{
public:
    // The hold comes before the item lock, so a held write blocks its own thread while stored()
    // can still look at the item. A refused write is counted too: writes is the number of attempts
    // that got past the hold, not of tokens saved.
    qint32 write(const QString &service, const QString &account, const QByteArray &data) override
    {
        if (holdWrites) {
            // Raised before the wait, so a test that sees the count go up knows a write has
            // arrived and is about to stop at the gate.
            ++heldWrites;
            m_gate.acquire();
        }
        QMutexLocker lock(&m_items);
        ++writes;
        if (refuseWrites)
            return KeychainStore::kStatusNotAvailable;
        return RecordingKeychain::write(service, account, data);
    }
    // The item as it is, without counting as a read or failing like one.
    std::optional<QString> stored()
    {
        // The lock write() takes around its update, so the item is seen either before or after a
        // write and not halfway.
        QMutexLocker lock(&m_items);
        QByteArray data;
        // Naming the class in the call passes by the override that records reads and applies the
        // failures set with failReads().
        if (InMemoryKeychainBackend::read(kService, kAccount, &data)
            != KeychainStore::kStatusSuccess)
            return std::nullopt;
        return QString::fromUtf8(data);
    }
    // Lowers the flag first, so later writes go straight through, and then hands out one permit
    // for each write counted as held. The count is not reset, so it serves one hold and one
    // release per keychain object.
    void releaseWrites()
    {
        holdWrites = false;
        m_gate.release(heldWrites);
    }
    // Atomic, like the flags below, because a write may run on a keychain thread while the test
    // reads or sets these on its own.
    std::atomic<int> writes {0};
    std::atomic<bool> refuseWrites {false};
    std::atomic<bool> holdWrites {false};
    std::atomic<int> heldWrites {0};

private:
    QMutex m_items;
    // Starts without permits, so a held write waits here until releaseWrites() supplies one.
    QSemaphore m_gate;
};

// Twenty loopback ports in a row that were free a moment ago, below Linux's ephemeral range
// (32768 and up): there no other test's outgoing connection takes one before the server does.
quint16 freeRange()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        // The upper bound is exclusive: the highest base is 32699, and the last port of its twenty
        // is 32718, still below 32768.
        const quint16 base = quint16(QRandomGenerator::global()->bounded(20000, 32700));
        bool free = true;
        for (int i = 0; i < 20 && free; ++i) {
            QTcpServer probe;
            // The probe is destroyed at the end of each round, which closes the port again. The
            // first port that is taken ends the loop, and another base is drawn.
            free = probe.listen(QHostAddress::LocalHost, quint16(base + i));
        }
        if (free)
            return base;
    }
    // Zero says that fifty ranges were tried without success. Tests that depend on a known port
    // check for it first.
    return 0;
}

// A shared server of the test's own over temporary settings and the counting keychain.
struct Shared
{
    // The order of the members counts: they are destroyed from the last to the first, so the
    // settings object goes before the directory that holds its file, and the server before the
    // settings it was given.
    QTemporaryDir dir;
    std::shared_ptr<CountingKeychain> keychain = std::make_shared<CountingKeychain>();
    std::unique_ptr<UserDefaults> defaults;
    quint16 base = freeRange();
    std::unique_ptr<SharedMCPServer> server;

    Shared()
    {
        // Installed before make() can create a server, so no start reaches the desktop's keyring.
        KeychainStore::setBackend(keychain);
        defaults = std::make_unique<UserDefaults>(dir.filePath("settings.ini"));
    }
    ~Shared()
    {
        // The server goes while its keychain backend is still installed; the other way round, work
        // it still had under way could meet a different backend.
        server.reset();
        KeychainStore::setBackend(nullptr);
    }
    SharedMCPServer &make()
    {
        // The new server is constructed before the old one is destroyed, and a reference from an
        // earlier call is dead afterwards. Both get the same settings object, so the new server
        // finds what the old one left there.
        server = std::make_unique<SharedMCPServer>(*defaults, base);
        return *server;
    }
    // Waits by running the event loop, which the start needs in order to finish. True means that
    // the start has ended, not that the server listens: a start that failed settles too.
    bool settle() const
    {
        return QTest::qWaitFor([this] { return !server->isStarting(); }, 5000);
    }
    void enable(bool on)
    {
        server->setEnabled(on);
        // A failed check returns from enable() and not from the calling test, so callers look at
        // isListening() themselves where it matters.
        QVERIFY(settle());
    }
    // The running servers are children of the shared server, so counting them also shows a second
    // or leftover one that server() would not reveal.
    int servers() const { return int(server->findChildren<VantorelMCPServer *>().size()); }
};

// One request on a socket, and the status line and body of its answer.
struct Answer
{
    // Both fields stay empty when no answer came, which is how the tests recognise a port that
    // nobody serves.
    QByteArray status;
    QJsonObject body;
};

// Sends one tools/list request and leaves the socket open, so a caller can ask again on the same
// connection. A closed connection ends the wait as well, and whatever had arrived by then is
// parsed; without either, five seconds pass and the Answer is empty.
Answer ask(QTcpSocket &socket, const QString &token)
{
    const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    socket.write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(socket.peerPort())
                 + "\r\nAuthorization: Bearer " + token.toUtf8()
                 + "\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray in;
    // Collects what has arrived and tells whether it makes a complete answer. An answer may come
    // in pieces, so the bytes add up in the variable outside.
    const auto whole = [&] {
        in += socket.readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        static const QRegularExpression length(QStringLiteral("Content-Length: (\\d+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        const auto match = length.match(QString::fromLatin1(in.left(end)));
        // With the blank line found at byte 100 and a Content-Length of 40, the answer is whole at
        // 100 + 4 + 40 = 144 bytes. Without that header it counts as whole once the headers are
        // in.
        return in.size() >= end + 4 + (match.hasMatch() ? match.captured(1).toLongLong() : 0);
    };
    // whole() is evaluated first, so bytes that came in together with a disconnect are still read
    // before the state ends the wait.
    if (!QTest::qWaitFor(
            [&] { return whole() || socket.state() != QAbstractSocket::ConnectedState; }, 5000))
        return {};
    const qsizetype end = in.indexOf("\r\n\r\n");
    return {in.left(in.indexOf("\r\n")), QJsonDocument::fromJson(in.mid(end + 4)).object()};
}

// The server under test lives in this process, so the wait runs the event loop instead of blocking
// on the socket.
bool connectTo(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000);
}

// Uses a new connection for its one request. A port that refuses gives the empty Answer, not an
// error.
Answer askOnce(quint16 port, const QString &token)
{
    QTcpSocket socket;
    if (!connectTo(socket, port))
        return {};
    return ask(socket, token);
}

QString golden(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("golden/snippets/") + name + QStringLiteral(".txt")));
    // The replacement text names the file, so a missing golden file shows up as a failed
    // comparison that says which one it was.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing golden file %1>").arg(name);
    return QString::fromUtf8(file.readAll());
}

// Upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12. The anchors refuse anything before
// or after the token.
const QRegularExpression &tokenForm()
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form;
}

// Lowers the limit of open files below every free descriptor number, so no socket can be made.
class NoFreeDescriptors
{
public:
    NoFreeDescriptors()
    {
        // The sanitizer checks a thrown error's type through a pipe; it learns this one now.
        {
            const MCPBindError known;
            (void)known.message();
        }
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        // Lowers the soft limit alone. The hard limit stays, so the destructor may raise the soft
        // one again without privileges, and descriptors that are already open go on working.
        lowered.rlim_cur = 0;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    // The restoring has to happen before the test needs another socket, which is why
    // noBindablePort() keeps this object in a block of its own.
    ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved {};
};

} // namespace

// Tests that need a server build their own, with its own port range, settings and keychain, so no
// token or switch carries over from one test to the next.
class MCPSharedServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pin down two conditions. The text about not listening needs the switch on with
    // neither a listening nor a starting server; the workspace text needs the switch on and no
    // workspace. When both hold, the listening text comes first.
    void settingsNoticesFollowTheState_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("starting");
        QTest::addColumn<bool>("workspace");
        QTest::addColumn<QStringList>("notices");
        const QString deaf = QStringLiteral(
            "The server is on but not listening. Turn it off and on to try again.");
        const QString idle = QStringLiteral("No workspace is active: open a connection.");
        QTest::newRow("off, nothing else") << false << false << false << false << QStringList();
        QTest::newRow("off while still listening") << false << true << false << false
                                                   << QStringList();
        QTest::newRow("on and serving") << true << true << false << true << QStringList();
        QTest::newRow("on, no workspace") << true << true << false << false << QStringList {idle};
        QTest::newRow("on, starting") << true << false << true << true << QStringList();
        QTest::newRow("on, deaf") << true << false << false << true << QStringList {deaf};
        QTest::newRow("on, deaf, no workspace")
            << true << false << false << false << QStringList {deaf, idle};
    }

    void settingsNoticesFollowTheState()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, listening);
        QFETCH(bool, starting);
        QFETCH(bool, workspace);
        QFETCH(QStringList, notices);
        // The braces fill the state by position, so the four flags have to stay in the order of
        // its fields.
        QCOMPARE(codingAgentsNotices({enabled, listening, starting, workspace}), notices);
    }

    void clients()
    {
        QCOMPARE(SharedMCPServer::clients(),
                 (QList<Client> {Client::claudeCode, Client::codex, Client::gemini, Client::json}));
        // In the order of clients(), because the loop pairs the two lists by index. Each text has
        // to lead back to its client through clientNamed().
        const QStringList raw {"Claude Code", "ChatGPT Codex", "Gemini CLI",
                               "MCP config (JSON) \u2014 Cursor, Windsurf, \u2026"};
        for (qsizetype i = 0; i < raw.size(); ++i) {
            QCOMPARE(SharedMCPServer::rawText(SharedMCPServer::clients()[i]), raw[i]);
            QCOMPARE(SharedMCPServer::clientNamed(raw[i]),
                     std::optional(SharedMCPServer::clients()[i]));
        }
        // The lookup is exact: other capitals find no client, and neither does an empty name.
        QCOMPARE(SharedMCPServer::clientNamed("claude code"), std::nullopt);
        QCOMPARE(SharedMCPServer::clientNamed(""), std::nullopt);
    }

    void switchOnAndOff()
    {
        Shared s;
        QVERIFY(s.base != 0);
        SharedMCPServer &server = s.make();
        QVERIFY(!server.enabled());
        QVERIFY(!server.isListening());
        QCOMPARE(s.servers(), 0);

        s.enable(true);
        QCOMPARE(s.defaults->boolValue(SharedMCPServer::kEnabledKey), std::optional(true));
        QVERIFY(server.isListening());
        QCOMPARE(server.port(), s.base);
        QCOMPARE(server.url(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(s.base));
        const QString token = server.token().value_or(QString());
        QVERIFY2(tokenForm().match(token).hasMatch(), qPrintable(token));
        QCOMPARE(s.keychain->stored(), std::optional(token));
        // One write for the token the first start made. The count stays at 1 further down, which
        // shows that switching on again saves nothing.
        QCOMPARE(s.keychain->writes.load(), 1);
        QVERIFY(!s.defaults->contains(SharedMCPServer::kLegacyTokenKey));
        const Answer listed = askOnce(server.port(), token);
        QCOMPARE(listed.status, "HTTP/1.1 200 OK");
        QStringList names;
        for (const QJsonValue &tool : listed.body["result"]["tools"].toArray())
            names.append(tool["name"].toString());
        // Compares the tools in the order the server lists them, so a reordering fails here as
        // well as a missing tool.
        QCOMPARE(names,
                 (QStringList {"list_connections", "open_connection", "propose_query",
                               "list_tables", "describe_table", "list_foreign_keys",
                               "create_connections", "update_connections", "delete_connections"}));
        QCOMPARE(askOnce(server.port(), "wrong").status, "HTTP/1.1 401 Unauthorized");

        // On again: the default written again, no second server, the token kept.
        VantorelMCPServer *running = server.server();
        // With the key removed, the check after the next enable() can pass only if the assignment
        // wrote it again; otherwise the old value would satisfy it.
        s.defaults->remove(SharedMCPServer::kEnabledKey);
        s.enable(true);
        QCOMPARE(s.defaults->boolValue(SharedMCPServer::kEnabledKey), std::optional(true));
        QCOMPARE(server.server(), running);
        QCOMPARE(s.servers(), 1);
        QCOMPARE(server.token(), std::optional(token));
        QCOMPARE(s.keychain->writes.load(), 1);

        s.enable(false);
        QCOMPARE(s.defaults->boolValue(SharedMCPServer::kEnabledKey), std::optional(false));
        QVERIFY(!server.isListening());
        QCOMPARE(server.port(), quint16(0));
        QVERIFY(!server.server());
        QCOMPARE(server.url(), std::nullopt);
        for (const Client client : SharedMCPServer::clients())
            QCOMPARE(server.setupSnippet(client), std::nullopt);
        // Asks the old port with the valid token. An empty status shows that the socket is really
        // closed, beyond what the server reports about itself.
        QVERIFY(askOnce(s.base, token).status.isEmpty());

        // The switch is remembered: a new instance reads it and starts nothing by itself.
        s.defaults->setValue(SharedMCPServer::kEnabledKey, true);
        SharedMCPServer &again = s.make();
        QVERIFY(again.enabled());
        QVERIFY(!again.isListening());
        QVERIFY(!again.isStarting());
    }

    void snippets()
    {
        Shared s;
        QVERIFY(s.base != 0);
        // A token stored beforehand makes the set-up texts predictable, since the start then takes
        // it instead of making one.
        s.keychain->write(kService, kAccount, kGoldenToken.toUtf8());
        SharedMCPServer &server = s.make();
        s.enable(true);
        QVERIFY(server.isListening());
        QCOMPARE(server.port(), s.base);
        const QString port = QString::number(server.port());
        QCOMPARE(server.url(), "http://127.0.0.1:" + port + "/mcp");
        const QStringList names {"claudeCode", "codex", "gemini", "json"};
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The golden texts carry port 47600; the port of this run is put in its place.
            const QString expected = golden(names[i]).replace("47600", port);
            QCOMPARE(server.setupSnippet(SharedMCPServer::clients()[i]), std::optional(expected));
        }
        QCOMPARE(askOnce(server.port(), kGoldenToken).status, "HTTP/1.1 200 OK");
        // The one write is the seed above: a start that finds a stored token does not save it
        // again.
        QCOMPARE(s.keychain->writes.load(), 1);
    }

    // Clients set up with the port send their token to whatever listens there: with another
    // program on it, the server listens nowhere and says why.
    void preferredPortHeldElsewhere()
    {
        Shared s;
        QVERIFY(s.base != 0);
        // Another program on the port: it counts the connections it is given until told to stop.
        QProcess holder;
        // The script prints its first line after listen(), flushed at once, so the test goes on
        // only when the port is really taken. It then watches the port and its standard input
        // together and, once told to stop, prints how many connections it was given.
        holder.start("python3", {"-c", "import socket, sys, select\n"
                                       "s = socket.socket()\n"
                                       "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
                                       "s.listen()\n"
                                       "print('listening', flush=True)\n"
                                       "seen = 0\n"
                                       "while True:\n"
                                       "    ready = select.select([s, sys.stdin], [], [])[0]\n"
                                       "    if sys.stdin in ready:\n"
                                       "        break\n"
                                       "    s.accept()[0].close()\n"
                                       "    seen += 1\n"
                                       "print(seen, flush=True)\n",
                                 QString::number(s.base)});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), "listening");
        SharedMCPServer &server = s.make();
        // Set up before the start, so the one change from no reason to a reason is caught.
        QSignalSpy failures(&server, &SharedMCPServer::startFailureChanged);
        s.enable(true);
        QVERIFY(server.enabled());
        QVERIFY(!server.isListening());
        QVERIFY(!server.server());
        QCOMPARE(s.servers(), 0);
        QCOMPARE(server.port(), quint16(0));
        QCOMPARE(server.url(), std::nullopt);
        for (const Client client : SharedMCPServer::clients())
            QCOMPARE(server.setupSnippet(client), std::nullopt);
        QCOMPARE(server.startFailure(),
                 std::optional(QStringLiteral("Port %1 is taken by another program.").arg(s.base)));
        QCOMPARE(server.property("startFailure").toString(), *server.startFailure());
        QCOMPARE(failures.count(), 1);
        // The port after it is free: nothing of ours listens elsewhere instead.
        QTcpServer next;
        // Had the server moved on to the next port, this listen would fail.
        QVERIFY(next.listen(QHostAddress::LocalHost, quint16(s.base + 1)));
        next.close();
        // Nothing of ours went to the holder.
        holder.write("stop\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.readAll().trimmed(), "0");

        // Once the port is free, the next start takes it and the reason goes.
        s.enable(true);
        // The switch was on all along: assigning true again is what tries the start once more.
        QVERIFY(server.isListening());
        QCOMPARE(server.port(), s.base);
        QCOMPARE(server.startFailure(), std::nullopt);
        QCOMPARE(askOnce(server.port(), *server.token()).status, "HTTP/1.1 200 OK");
    }

    // The first start waits for the keychain to store its new token while the user makes
    // another: the server checks the token the set-up texts show.
    void regenerateDuringAHeldSave()
    {
        Shared s;
        s.keychain->holdWrites = true;
        SharedMCPServer &server = s.make();
        server.setEnabled(true);
        // One held write means that the start has made its token and is now waiting for the
        // keychain to take it.
        QVERIFY(QTest::qWaitFor([&] { return s.keychain->heldWrites.load() == 1; }, 10000));
        const QString first = server.token().value_or(QString());
        QVERIFY(tokenForm().match(first).hasMatch());
        // Takes effect at once for token(), while the start that began with the first token is
        // still waiting.
        server.regenerateToken();
        const QString fresh = server.token().value_or(QString());
        QVERIFY(fresh != first);
        QVERIFY(server.isStarting());
        QVERIFY(!server.isListening());
        s.keychain->releaseWrites();
        QVERIFY(s.settle());
        QVERIFY(server.isListening());
        QCOMPARE(server.token(), std::optional(fresh));
        QVERIFY(server.setupSnippet(Client::json)->contains(fresh));
        QCOMPARE(askOnce(server.port(), fresh).status, "HTTP/1.1 200 OK");
        // The start began with this token, so its refusal shows that the server checks the one
        // current when it began to listen.
        QCOMPARE(askOnce(server.port(), first).status, "HTTP/1.1 401 Unauthorized");
        // The older token's write was let go a moment earlier; the item must still end up with the
        // newer one.
        QVERIFY(QTest::qWaitFor([&] { return s.keychain->stored() == fresh; }, 5000));
    }

    void noBindablePort()
    {
        Shared s;
        SharedMCPServer &server = s.make();
        server.regenerateToken(); // taken beforehand, so the start needs no keychain thread
        // Waits for the save to be done, so that no keychain work is left to run under the lowered
        // limit.
        QVERIFY(QTest::qWaitFor([&] { return s.keychain->writes.load() == 1; }, 3000));
        {
            NoFreeDescriptors limit;
            server.setEnabled(true);
            // Still inside the block, because the attempt to listen may come only while the event
            // loop runs.
            QVERIFY(s.settle());
        }
        QVERIFY(server.enabled());
        QVERIFY(!server.isListening());
        QCOMPARE(server.port(), quint16(0));
        QVERIFY(!server.server());
        QCOMPARE(server.url(), std::nullopt);
        // Only the beginning of the text is compared, up to the part that names the port.
        QVERIFY(server.startFailure().value_or(QString()).startsWith(
            QStringLiteral("Port %1 couldn\u2019t be opened").arg(s.base)));
        // Failed stays failed until the next assignment of true.
        QTest::qWait(50);
        QVERIFY(!server.isListening());
        s.enable(true);
        QVERIFY(server.isListening());
        QCOMPARE(server.port(), s.base);
    }

    void storedTokens_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("writesRefused");
        // The token in use: "stored", "legacy" or "new".
        QTest::addColumn<QString>("used");
        // The keychain item afterwards: a text, "token" for the one in use, empty for none.
        QTest::addColumn<QString>("itemAfter");
        QTest::addColumn<bool>("legacyKept");

        QTest::newRow("stored item") << "STORED-1"
                                     << "" << false << false << "stored"
                                     << "STORED-1" << false;
        QTest::newRow("stored item wins over the legacy key")
            << "STORED-1"
            << "LEGACY-1" << false << false << "stored"
            << "STORED-1" << true;
        // Moving means that the token is saved in the keychain and its old key then removed from
        // the settings.
        QTest::newRow("legacy token moves") << ""
                                            << "LEGACY-1" << false << false << "legacy"
                                            << "LEGACY-1" << false;
        // The keychain did not take the token, so the settings key stays as its one stored copy.
        QTest::newRow("legacy token whose save fails keeps its key")
            << ""
            << "LEGACY-1" << false << true << "legacy"
            << "" << true;
        QTest::newRow("new token") << ""
                                   << "" << false << false << "new"
                                   << "token" << false;
        QTest::newRow("new token whose save fails is used") << ""
                                                            << "" << false << true << "new"
                                                            << "" << false;
        // A read that fails is not taken for an empty keychain: the server runs with a new token
        // but saves nothing, so the item it could not read survives.
        QTest::newRow("read error leaves the item") << "STORED-1"
                                                    << "" << true << false << "new"
                                                    << "STORED-1" << false;
        QTest::newRow("read error keeps the legacy key") << ""
                                                         << "LEGACY-1" << true << false << "new"
                                                         << "" << true;
    }

    void storedTokens()
    {
        QFETCH(QString, stored);
        QFETCH(QString, legacy);
        QFETCH(bool, readFails);
        QFETCH(bool, writesRefused);
        QFETCH(QString, used);
        QFETCH(QString, itemAfter);
        QFETCH(bool, legacyKept);
        Shared s;
        if (!stored.isEmpty())
            s.keychain->write(kService, kAccount, stored.toUtf8());
        // Seeding the item went through write() as well; after the reset the count covers just
        // what the server does.
        s.keychain->writes = 0;
        if (!legacy.isEmpty())
            s.defaults->setValue(SharedMCPServer::kLegacyTokenKey, legacy);
        if (readFails)
            s.keychain->failReads(kService, KeychainStore::kStatusAuthFailed);
        // Set after the seed, which would otherwise be refused too.
        s.keychain->refuseWrites = writesRefused;

        SharedMCPServer &server = s.make();
        s.enable(true);
        QVERIFY(server.isListening());
        const QString token = server.token().value_or(QString());
        if (used == "stored")
            QCOMPARE(token, stored);
        else if (used == "legacy")
            QCOMPARE(token, legacy);
        else
            QVERIFY2(tokenForm().match(token).hasMatch(), qPrintable("[" + token + "]"));
        // The server checks the token it was given, whatever the keychain kept.
        QCOMPARE(askOnce(server.port(), token).status, "HTTP/1.1 200 OK");
        const std::optional<QString> item = s.keychain->stored();
        // A missing item compares as an empty text, which is how the rows write it.
        QCOMPARE(item.value_or(QString()), itemAfter == "token" ? token : itemAfter);
        // Neither a token that was found nor a failed read may lead to a write.
        if (readFails || used == "stored")
            QCOMPARE(s.keychain->writes.load(), 0);
        QCOMPARE(s.defaults->contains(SharedMCPServer::kLegacyTokenKey), legacyKept);
        if (legacyKept)
            QCOMPARE(s.defaults->stringValue(SharedMCPServer::kLegacyTokenKey),
                     std::optional(legacy));
    }

    void oneStartAtATime()
    {
        Shared s;
        // The slow answer keeps the start under way long enough for the calls below to fall into
        // it.
        s.keychain->setReadDelay(std::chrono::milliseconds(300));
        SharedMCPServer &server = s.make();
        server.setEnabled(true);
        QVERIFY(server.isStarting());
        QVERIFY(!server.isListening());
        server.start();
        server.setEnabled(true);
        QVERIFY(s.settle());
        QVERIFY(server.isListening());
        QCOMPARE(s.servers(), 1);
        // A single read of the item shows that the two further requests joined the running start
        // and did not begin their own.
        QCOMPARE(s.keychain->reads().count(kService), 1);

        // Switched off while the keychain is still answering: nothing starts afterwards.
        Shared t;
        t.keychain->setReadDelay(std::chrono::milliseconds(300));
        SharedMCPServer &other = t.make();
        other.setEnabled(true);
        other.setEnabled(false);
        QVERIFY(!other.isStarting());
        // Longer than the delay of 300 ms, so the keychain's late answer has come by the time of
        // the checks.
        QTest::qWait(500);
        QVERIFY(!other.isListening());
        QCOMPARE(t.servers(), 0);
    }

    void regenerateWhileListening()
    {
        Shared s;
        SharedMCPServer &server = s.make();
        s.enable(true);
        const QString old = *server.token();
        QTcpSocket kept;
        QVERIFY(connectTo(kept, server.port()));
        // Opened and accepted under the old token, to show further down that such a connection
        // does not survive the change.
        QCOMPARE(ask(kept, old).status, "HTTP/1.1 200 OK");

        QSignalSpy listening(&server, &SharedMCPServer::isListeningChanged);
        server.regenerateToken();
        QVERIFY(!server.isStarting());
        QVERIFY(server.isListening());
        QCOMPARE(listening.count(), 2); // off, then on again within the call
        const QString fresh = *server.token();
        QVERIFY(fresh != old);
        QVERIFY(tokenForm().match(fresh).hasMatch());
        QVERIFY(QTest::qWaitFor([&] { return s.keychain->stored() == fresh; }, 3000));
        QVERIFY(server.setupSnippet(Client::json)->contains(fresh));

        // The old server's connections went with it.
        QVERIFY(
            QTest::qWaitFor([&] { return kept.state() != QAbstractSocket::ConnectedState; }, 3000));
        QCOMPARE(askOnce(server.port(), old).status, "HTTP/1.1 401 Unauthorized");
        QTcpSocket again;
        QVERIFY(connectTo(again, server.port()));
        QCOMPARE(ask(again, fresh).status, "HTTP/1.1 200 OK");
        const Answer refused = ask(again, old);
        // The server may answer with a refusal or just drop the connection. Either will do, as
        // long as the old token gets no result on a connection the new one opened.
        QVERIFY(refused.status.isEmpty() || refused.status == "HTTP/1.1 401 Unauthorized");
        QCOMPARE(askOnce(server.port(), fresh).status, "HTTP/1.1 200 OK");
        QCOMPARE(s.servers(), 1);
    }

    void regenerateWhileOff()
    {
        Shared s;
        // Old tokens lie in both places, the keychain and the settings key; the new one must
        // replace the first and clear the second.
        s.keychain->write(kService, kAccount, QByteArray("OLD"));
        s.defaults->setValue(SharedMCPServer::kLegacyTokenKey, "LEGACY");
        SharedMCPServer &server = s.make();
        server.regenerateToken();
        QVERIFY(!server.isStarting());
        QVERIFY(!server.isListening());
        QCOMPARE(server.url(), std::nullopt);
        QCOMPARE(server.setupSnippet(Client::codex), std::nullopt);
        const QString fresh = server.token().value_or(QString());
        QVERIFY(tokenForm().match(fresh).hasMatch());
        QVERIFY(QTest::qWaitFor([&] { return s.keychain->stored() == fresh; }, 3000));
        QVERIFY(!s.defaults->contains(SharedMCPServer::kLegacyTokenKey));
        // The next start takes the new token without asking the keychain again.
        s.enable(true);
        QCOMPARE(server.token(), std::optional(fresh));
        // The token made while off was kept in memory. stored() goes past the recording, so its
        // reads do not disturb this count.
        QCOMPARE(s.keychain->reads().count(kService), 0);
    }

    // The client gives up waiting for the user: the approved change is made all the same.
    void aChangeOutlivesTheClientThatAskedForIt()
    {
        Shared s;
        SharedMCPServer &server = s.make();
        s.enable(true);
        QVERIFY(server.isListening());
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());
        // The bridge is shared by the whole process and now points at a local object, so it has to
        // be cleared before the container goes out of scope.
        AgentControlBridge::shared().setContainer(&container);
        MCPApprovalCenter &center = MCPApprovalCenter::shared();
        QTcpSocket socket;
        QVERIFY(connectTo(socket, server.port()));
        const QByteArray body = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":)"
                                R"({"name":"create_connections","arguments":{"connections":)"
                                R"([{"name":"Late","engine":"sqlite","file_path":"/late.db"}]}}})";
        socket.write("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                     + "\r\nAuthorization: Bearer "
                     + server.token().value_or(QString()).toUtf8()
                     + "\r\nContent-Type: application/json\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The request has no answer yet: it waits for the user's approval, and nothing has been
        // added to the container so far.
        QTRY_VERIFY(center.pending());
        QCOMPARE(container.mainContext().count<Connection>(), 0);
        // Drops the connection at once. The pause after it lets the server notice before the test
        // checks that the request is still pending.
        socket.abort();
        QTest::qWait(100);
        QVERIFY(center.pending());
        center.resolve(true);
        QTRY_COMPARE(container.mainContext().count<Connection>(), 1);
        AgentControlBridge::shared().setContainer(nullptr);
    }

    void realSecretService()
    {
        VANTOREL_REQUIRE_SERVICE(keyring, "VANTOREL_TEST_KEYRING");
        Q_UNUSED(keyring);
        // Takes out any test backend, so the calls below go to the real secret service.
        KeychainStore::setBackend(nullptr);
        // An item left by an earlier run would be taken over by the first start, which is meant to
        // make a token.
        KeychainStore::deleteSecret(kService, kAccount);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("settings.ini"));
        const auto listen = [&](SharedMCPServer &server) {
            server.setEnabled(true);
            return QTest::qWaitFor([&] { return !server.isStarting(); }, 10000)
                && server.isListening();
        };
        QString created;
        {
            // Lives in a block of its own: it is gone before the second server starts, so the
            // second can know the token only from what was stored.
            SharedMCPServer first(defaults, freeRange());
            QVERIFY(listen(first));
            created = first.token().value_or(QString());
            QVERIFY(tokenForm().match(created).hasMatch());
            QCOMPARE(KeychainStore::readSecret(kService, kAccount), std::optional(created));
        }
        SharedMCPServer second(defaults, freeRange());
        QVERIFY(listen(second));
        QCOMPARE(second.token(), std::optional(created));
        QCOMPARE(askOnce(second.port(), created).status, "HTTP/1.1 200 OK");
        second.regenerateToken();
        const QString fresh = second.token().value_or(QString());
        QVERIFY(fresh != created);
        // Saving goes on after regenerateToken() has returned, so the item is polled until the new
        // token shows.
        QVERIFY(QTest::qWaitFor(
            [&] { return KeychainStore::readSecret(kService, kAccount) == std::optional(fresh); },
            10000));
        QCOMPARE(askOnce(second.port(), fresh).status, "HTTP/1.1 200 OK");
        second.setEnabled(false);
        // Leaves no test item behind in the keyring.
        KeychainStore::deleteSecret(kService, kAccount);
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included after it.
VANTOREL_TEST_MAIN(MCPSharedServerTest)
#include "tst_mcp_shared_server.moc"
