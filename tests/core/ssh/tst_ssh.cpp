/*
 * Tests the SSH tunnel from key parsing and host-key trust up to real database sessions sent
 * through it. The early tests work on key text, stored fingerprints and a bastion that stays
 * silent, while the later ones log in to an sshd, and the final two also need a PostgreSQL or a
 * MariaDB server behind it. A typical test builds an SSHTunnelSpec, awaits start() for the local
 * port, talks to that port as a plain TCP or database client, then awaits stop(). Tunnels keep
 * trusted host keys in the standard UserDefaults, state that the tests share and that is cleared
 * before each one.
 */
#include "TunnelPeers.h"
#include "core/drivers/ssh/HexDigest.h"
#include "core/drivers/ssh/SSHAuthMethod.h"
#include "core/drivers/ssh/SSHKnownHosts.h"
#include "core/drivers/ssh/SSHTunnel.h"
#include "core/drivers/ssh/SSHTunnelError.h"
#include "core/drivers/ssh/TOFUHostKeyValidator.h"
#include "core/platform/UserDefaults.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/TestSupport.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <mysql.h>

#include <functional>
#include <memory>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Gives an empty string when the file can't be opened, so a missing key shows up in the caller's
// check of the text and not here.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Success means that the program ended by itself within the limit with exit code 0. A caller's out
// is filled once the program has finished, even when the exit code then makes the result false.
bool runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess process;
    process.start(program, args);
    // Also false when the program could not be started at all, so a machine without the tool ends
    // up here without waiting out the 30 seconds.
    if (!process.waitForFinished(30000))
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    // The exit code has a meaning only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Callers read an empty optional as a failed task and then look into error for the reason. The
// task is moved in, so it can be awaited once.
template<typename T>
std::optional<T> await(QCoro::Task<T> task, std::exception_ptr *error)
{
    return awaitTask(std::move(task), error);
}

// Takes the base class, so the stop goes through the same interface the application's database
// code sees. Waiting for it here matters: the checks that follow expect the port and the session
// to be gone.
void awaitStop(DatabaseTunnel &tunnel)
{
    awaitTask(tunnel.stop());
}

// An exception_ptr can't be inspected directly, so it is thrown again and sorted by the catch
// clauses; a class derived from E matches too. The pointer must not be null, since rethrowing a
// null one is undefined.
template<typename E>
bool holds(const std::exception_ptr &error, std::function<bool(const E &)> check = {})
{
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        // With no check given the std::function is empty and tests false, so the type alone
        // decides.
        return !check || check(e);
    } catch (...) {
        return false;
    }
}

// The fallback text makes an error of the wrong sort visible in a failed comparison, where an
// empty message could be overlooked.
QString messageOf(const std::exception_ptr &error)
{
    return userFacingMessage(error, QStringLiteral("<not a user-facing error>"));
}

// The host key's SHA-256 as ssh-keygen prints it ("SHA256:<base64 without padding>"),
// turned into our lower-case hex.
QString sshKeygenFingerprint(const QString &publicKeyPath)
{
    // This goes through ssh-keygen on purpose instead of our own fingerprint code: comparing that
    // code with itself would prove nothing about the digest being the usual one.
    QByteArray out;
    if (!runTool(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                  QStringLiteral("-f"), publicKeyPath},
                 &out))
        return {};
    // The tool prints one line such as "256 SHA256:abc... comment (ED25519)", so the fingerprint
    // is the second field, after the key's length in bits.
    const QList<QByteArray> fields = out.split(' ');
    if (fields.size() < 2 || !fields[1].startsWith("SHA256:"))
        return {};
    // "SHA256:" is 7 characters long, and what follows is base64. The missing padding does no
    // harm, as fromBase64 doesn't ask for it.
    const QByteArray digest = QByteArray::fromBase64(fields[1].mid(7));
    return hexDigest(digest).join(QString());
}

} // namespace

// The key texts below are filled once by initTestCase, which Qt Test runs before the data
// functions that put them into rows. The files live in a temporary directory that is removed
// together with the test object.
class SSHTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_keys;
    // These four hold the text of the private key files, not their paths, because
    // SSHTunnelSpec::PrivateKey takes text.
    QString m_ed25519;
    QString m_rsaEncrypted; // passphrase "correct horse"
    QString m_ecdsa;
    QString m_rsaPem;

    // Returns the private key's text, or an empty string when ssh-keygen fails. Each name must be
    // used once, since ssh-keygen asks before it overwrites a file, and extra has to carry -N, or
    // it asks for a passphrase; nobody is there to answer either question.
    QString makeKey(const QString &name, const QStringList &extra)
    {
        const QString path = m_keys.filePath(name);
        QStringList args {QStringLiteral("-q"), QStringLiteral("-f"), path, QStringLiteral("-C"),
                          name};
        args += extra;
        if (!runTool(QStringLiteral("ssh-keygen"), args))
            return {};
        return readText(path);
    }

    // Each step gives an empty value when something is missing, so an unknown host, or no stored
    // dictionary at all, reads as an empty string.
    QString knownHostsEntry(const QString &hostID) const
    {
        return UserDefaults::standard()
            .value(QStringLiteral("ssh.knownHosts"))
            .toMap()
            .value(hostID)
            .toString();
    }

    // Builds the usual working login with the service's own key, which has no passphrase; tests
    // then replace the one part they are about. The service's "key" is a file path, so the text is
    // read here.
    SSHTunnelSpec specFor(const ServiceInfo &ssh, int dbPort) const
    {
        SSHTunnelSpec spec;
        spec.bastionHost = ssh.value("host");
        spec.bastionPort = ssh.port();
        spec.username = ssh.value("user");
        spec.auth = SSHTunnelSpec::PrivateKey {readText(ssh.value("key")), std::nullopt};
        // The bastion resolves this address, not the test, so the sshd must share this machine's
        // loopback for the forward to reach servers that the tests start themselves.
        spec.dbHost = QStringLiteral("127.0.0.1");
        spec.dbPort = dbPort;
        return spec;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keys.isValid());
        const QStringList none {QStringLiteral("-N"), QString()};
        m_ed25519 = makeKey(QStringLiteral("ed"),
                            QStringList {QStringLiteral("-t"), QStringLiteral("ed25519")} + none);
        // The one encrypted key. Its passphrase is repeated in the rows of the key-reading test,
        // so the two must change together.
        m_rsaEncrypted = makeKey(QStringLiteral("rsa"),
                                 {QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
                                  QStringLiteral("2048"), QStringLiteral("-N"),
                                  QStringLiteral("correct horse")});
        m_ecdsa = makeKey(QStringLiteral("ecdsa"),
                          QStringList {QStringLiteral("-t"), QStringLiteral("ecdsa")} + none);
        // An RSA key again, but in the older PEM container: the kind of key is supported and the
        // file format is not, which separates the two reasons for a refusal.
        m_rsaPem = makeKey(QStringLiteral("pem"),
                           QStringList {QStringLiteral("-t"), QStringLiteral("rsa"),
                                        QStringLiteral("-b"), QStringLiteral("2048"),
                                        QStringLiteral("-m"), QStringLiteral("PEM")}
                               + none);
        // Confirms that ssh-keygen wrote the containers the tests rely on. If the PEM key came out
        // in OpenSSH format, or a key came out empty, the refusal rows would be testing something
        // else.
        QVERIFY(m_ed25519.contains(QLatin1String("OPENSSH PRIVATE KEY")));
        QVERIFY(m_rsaEncrypted.contains(QLatin1String("OPENSSH PRIVATE KEY")));
        QVERIFY(m_ecdsa.contains(QLatin1String("OPENSSH PRIVATE KEY")));
        QVERIFY(m_rsaPem.contains(QLatin1String("BEGIN RSA PRIVATE KEY")));
    }

    // Qt Test calls this before each test function and each data row, so no login finds a host key
    // that an earlier one stored. Without it the check for exactly one stored host would depend on
    // the order of the tests.
    void init() { UserDefaults::standard().remove(QStringLiteral("ssh.knownHosts")); }

    // ---- host-key trust -------------------------------------------------------------------

    void hexDigestFormatsEveryByte()
    {
        // A value below 16 must keep its leading zero: "0a", not "a".
        QCOMPARE(hexDigest(QByteArray("\x0a", 1)), QStringList {QStringLiteral("0a")});
        QByteArray digest;
        // The bytes run from 7 (i = 0) to 255 (i = 31) in steps of 8. That covers values that need
        // a leading zero, such as 07 and 0f, and from i = 16 (135) on values that are negative in
        // a signed char, which would print wrongly if the sign were extended.
        for (int i = 0; i < 32; ++i)
            digest.append(char(i * 8 + 7));
        const QStringList parts = hexDigest(digest);
        QCOMPARE(parts.size(), 32);
        const QString joined = parts.join(QString());
        QCOMPARE(joined, QString::fromLatin1(digest.toHex()));
        QCOMPARE(joined.size(), 64);
        QCOMPARE(joined, joined.toLower());
    }

    // Works on a store of its own in a temporary file, so the number of entries is exact and the
    // standard defaults stay untouched.
    void firstKeyIsRememberedPerHostAndPort()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        SSHKnownHosts store(defaults);
        // The length is given because the data starts with zero bytes, at which a plain C string
        // would end. The prefix 0x0b is 11, the length of "ssh-ed25519", as in an SSH public key
        // blob; 4 + 11 + 8 bytes and the literal's terminator make 24.
        const QByteArray key("\x00\x00\x00\x0bssh-ed25519 key one", 24);
        const QByteArray other("\x00\x00\x00\x0bssh-ed25519 key two", 24);

        // No exception here means the key was accepted: validateHostKey reports a refusal by
        // throwing.
        TOFUHostKeyValidator(QStringLiteral("b:22"), store).validateHostKey(key);
        QVariantMap stored = defaults.value(QStringLiteral("ssh.knownHosts")).toMap();
        QCOMPARE(stored.size(), 1);
        const QString print = stored.value(QStringLiteral("b:22")).toString();
        QCOMPARE(print, TOFUHostKeyValidator::fingerprint(key));
        QCOMPARE(print.size(), 64);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(print).hasMatch());

        // The same key a second time must pass and leave the stored dictionary exactly as it was.
        TOFUHostKeyValidator(QStringLiteral("b:22"), store).validateHostKey(key);
        QCOMPARE(defaults.value(QStringLiteral("ssh.knownHosts")).toMap(), stored);

        // Port and letter case make separate host ids, each trusting its own first key.
        TOFUHostKeyValidator(QStringLiteral("b:2222"), store).validateHostKey(other);
        // The host id differs from "b:22" only in case, and the other key is accepted for it. Were
        // ids folded to one case, this call would throw as a changed key.
        TOFUHostKeyValidator(QStringLiteral("B:22"), store).validateHostKey(other);
        stored = defaults.value(QStringLiteral("ssh.knownHosts")).toMap();
        QCOMPARE(stored.size(), 3);
        // The same fingerprint gets three answers: it is what b:22 stored, B:22 stored the other
        // key's, and c:22 has no entry.
        QCOMPARE(store.check(QStringLiteral("b:22"), print), SSHKnownHosts::Verdict::match);
        QCOMPARE(store.check(QStringLiteral("B:22"), print), SSHKnownHosts::Verdict::mismatch);
        QCOMPARE(store.check(QStringLiteral("c:22"), print), SSHKnownHosts::Verdict::absent);
    }

    // The second call on the same validator must throw. QFAIL stands right behind it, so a
    // validator that quietly accepts the new key fails the test instead of passing it.
    void changedKeyIsRefusedAndTheEntryKept()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        SSHKnownHosts store(defaults);
        const QByteArray key("first key", 9);
        TOFUHostKeyValidator validator(QStringLiteral("db.example:22"), store);
        validator.validateHostKey(key);
        try {
            validator.validateHostKey(QByteArray("second key"));
            QFAIL("a changed key was accepted");
        } catch (const SSHHostKeyError &error) {
            QCOMPARE(error.hostID(), QStringLiteral("db.example:22"));
            QCOMPARE(error.message(),
                     QStringLiteral("The SSH host key for db.example:22 has changed since you "
                                    "last connected. This may be a legitimate server change — or "
                                    "a man-in-the-middle attack. Connection blocked for safety."));
        }
        // The refused key must not replace the trusted one. If it did, the warning would appear
        // once and the next connection would go through.
        QCOMPARE(
            store.check(QStringLiteral("db.example:22"), TOFUHostKeyValidator::fingerprint(key)),
            SSHKnownHosts::Verdict::match);
    }

    void unusableStoredValueCountsAsEmpty_data()
    {
        QTest::addColumn<QVariant>("stored");
        QVariantMap mixed;
        // This entry is sound by itself and is the one looked up later, so the row shows that a
        // single non-text neighbour makes the whole dictionary count as empty.
        mixed.insert(QStringLiteral("a:22"), QStringLiteral("00"));
        mixed.insert(QStringLiteral("b:22"), 5);
        QTest::newRow("a dictionary with a non-text value") << QVariant(mixed);
        QTest::newRow("not a dictionary") << QVariant(QStringLiteral("a:22"));
    }

    void unusableStoredValueCountsAsEmpty()
    {
        QFETCH(QVariant, stored);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        defaults.setValue(QStringLiteral("ssh.knownHosts"), stored);
        SSHKnownHosts store(defaults);
        QCOMPARE(store.check(QStringLiteral("a:22"), QStringLiteral("00")),
                 SSHKnownHosts::Verdict::absent);
        // Remembering starts from an empty dictionary here, so the unusable value is replaced, not
        // merged: one entry is left, and "a:22" from the mixed row is gone with it.
        store.remember(QStringLiteral("c:22"), QStringLiteral("11"));
        const QVariantMap now = defaults.value(QStringLiteral("ssh.knownHosts")).toMap();
        QCOMPARE(now.size(), 1);
        QCOMPARE(now.value(QStringLiteral("c:22")).toString(), QStringLiteral("11"));
    }

    // ---- reading keys ---------------------------------------------------------------------

    void authenticationMethodReadsOnlyOpenSSHEd25519AndRsa_data()
    {
        QTest::addColumn<QString>("keyText");
        // An invalid QVariant stands for "no passphrase", which a QString column could not tell
        // apart from an empty one.
        QTest::addColumn<QVariant>("passphrase"); // invalid: none
        QTest::addColumn<int>("kind"); // -1: unsupportedKey
        QTest::newRow("ed25519") << m_ed25519 << QVariant() << int(SSHAuthMethod::Kind::ed25519);
        QTest::newRow("ed25519, a passphrase it doesn't need")
            << m_ed25519 << QVariant(QStringLiteral("x")) << int(SSHAuthMethod::Kind::ed25519);
        QTest::newRow("encrypted rsa, right passphrase")
            << m_rsaEncrypted << QVariant(QStringLiteral("correct horse"))
            << int(SSHAuthMethod::Kind::rsa);
        QTest::newRow("encrypted rsa, wrong passphrase")
            << m_rsaEncrypted << QVariant(QStringLiteral("wrong")) << -1;
        QTest::newRow("encrypted rsa, empty passphrase")
            << m_rsaEncrypted << QVariant(QString()) << -1;
        QTest::newRow("encrypted rsa, no passphrase") << m_rsaEncrypted << QVariant() << -1;
        QTest::newRow("ecdsa") << m_ecdsa << QVariant() << -1;
        QTest::newRow("rsa in PEM") << m_rsaPem << QVariant() << -1;
        QTest::newRow("not a key") << QStringLiteral("hello") << QVariant() << -1;
        // Half of a good key still begins with the right header line, so this row gets past a
        // check of the header and has to fail in the parsing.
        QTest::newRow("truncated") << m_ed25519.left(m_ed25519.size() / 2) << QVariant() << -1;
    }

    void authenticationMethodReadsOnlyOpenSSHEd25519AndRsa()
    {
        QFETCH(QString, keyText);
        QFETCH(QVariant, passphrase);
        QFETCH(int, kind);
        SSHTunnelSpec spec;
        spec.username = QStringLiteral("u");
        spec.auth = SSHTunnelSpec::PrivateKey {
            keyText,
            passphrase.isValid() ? std::optional<QString>(passphrase.toString()) : std::nullopt};
        // Both outcomes are checked against the same column: a key that is read must have the
        // row's kind, and a refusal is right only in the rows with -1. All refusals share one kind
        // and one message, so a wrong passphrase is reported like an unsupported format.
        try {
            const SSHAuthMethod method = SSHTunnel::authenticationMethod(spec);
            QCOMPARE(int(method.kind()), kind);
            QVERIFY(method.key());
        } catch (const SSHTunnelError &error) {
            QCOMPARE(kind, -1);
            QCOMPARE(error.kind(), SSHTunnelError::Kind::unsupportedKey);
            QCOMPARE(error.message(),
                     QStringLiteral("Unsupported SSH private key. Use an "
                                    "OpenSSH ed25519 or RSA key."));
        }
    }

    // The bastion listens but doesn't accept, so a connection made by the tunnel would stay in its
    // queue, where the test can see it.
    void unsupportedKeyFailsBeforeAnyNetworkWork()
    {
        SilentServer bastion;
        SSHTunnelSpec spec;
        spec.bastionHost = QStringLiteral("127.0.0.1");
        spec.bastionPort = bastion.port();
        spec.username = QStringLiteral("u");
        spec.auth = SSHTunnelSpec::PrivateKey {m_ecdsa, std::nullopt};
        spec.dbHost = QStringLiteral("127.0.0.1");
        spec.dbPort = 5432;
        SSHTunnel tunnel(spec);
        std::exception_ptr error;
        QVERIFY(!await(tunnel.start(), &error));
        QVERIFY(holds<SSHTunnelError>(error, [](const SSHTunnelError &e) {
            return e.kind() == SSHTunnelError::Kind::unsupportedKey;
        }));
        // This is the point of the test: the key is read before a socket is opened, so a bad key
        // costs no wait for the network.
        QVERIFY(!bastion.hasPendingConnection());
        QVERIFY(!tunnel.isConnected());
        QVERIFY(!tunnel.localPort());
        // Stopping must work on a tunnel whose start failed, and again on one already stopped, as
        // callers may clean up without tracking how far it got.
        awaitStop(tunnel);
        awaitStop(tunnel);
    }

    // The TCP connection succeeds, because the system completes it for a listening socket, but the
    // SSH greeting never comes. The wait is therefore inside the login, not in the connect call.
    void hangingBastionTimesOutOrIsStopped()
    {
        SilentServer bastion;
        SSHTunnelSpec spec;
        spec.bastionHost = QStringLiteral("127.0.0.1");
        spec.bastionPort = bastion.port();
        spec.username = QStringLiteral("u");
        spec.auth = SSHTunnelSpec::Password {QStringLiteral("p")};
        spec.dbHost = QStringLiteral("127.0.0.1");
        spec.dbPort = 5432;
        {
            SSHTunnel::Limits limits;
            // Short, so that the test doesn't sit through the default limit. The failure must be
            // an ordinary SSHConnectionError, unlike the cancelled start in the next block.
            limits.connectTimeout = std::chrono::milliseconds(300);
            SSHTunnel tunnel(spec, limits);
            std::exception_ptr error;
            QVERIFY(!await(tunnel.start(), &error));
            QVERIFY2(holds<SSHConnectionError>(error), qPrintable(messageOf(error)));
            QVERIFY(!tunnel.isConnected());
            awaitStop(tunnel);
        }
        {
            // A stop while the login hangs ends the start as cancelled, long before the
            // (default, 30-second) connect time-out.
            SSHTunnel tunnel(spec);
            CancellationToken token;
            std::exception_ptr error;
            bool finished = false;
            std::optional<int> port;
            QEventLoop loop;
            // The start is set going without blocking here, since the test has to cancel the token
            // while it is still running. The results are handed over by address and are read once
            // finished turns true.
            detail::settleTask(tunnel.start(token), &port, &error, &finished, &loop);
            QTRY_VERIFY(bastion.hasPendingConnection());
            QVERIFY(!finished);
            token.cancel();
            // Ten seconds is well below the 30-second connect limit, so finishing in time can't be
            // the time-out at work; the CancelledError then confirms the cause.
            QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
            QVERIFY(holds<CancelledError>(error));
            awaitStop(tunnel);
            QVERIFY(!tunnel.isConnected());
        }
    }

    // ---- against the real sshd -------------------------------------------------------------

    void logsInTrustsTheHostKeyAndRelays_data()
    {
        QTest::addColumn<QString>("login");
        QTest::newRow("password") << QStringLiteral("password");
        QTest::newRow("ed25519") << QStringLiteral("ed25519");
        QTest::newRow("rsa with passphrase") << QStringLiteral("rsa");
    }

    // The ed25519 row matches neither branch below and keeps the key from specFor. Each row goes
    // through a full life of a tunnel: login, host key stored, bytes in both directions, stop.
    void logsInTrustsTheHostKeyAndRelays()
    {
        QFETCH(QString, login);
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        SpeaksFirstServer server(100000);
        SSHTunnelSpec spec = specFor(ssh, server.port());
        if (login == QLatin1String("password")) {
            spec.auth = SSHTunnelSpec::Password {ssh.value("password")};
        } else if (login == QLatin1String("rsa")) {
            // The test service's RSA key, given a passphrase in a copy of our own.
            const QString copy = m_keys.filePath(QStringLiteral("service_rsa"));
            // QFile::copy doesn't overwrite, so a leftover copy would make it fail.
            QFile::remove(copy);
            QVERIFY(QFile::copy(ssh.value("rsakey"), copy));
            // The copy takes over the source's permissions, and ssh-keygen refuses a private key
            // that other users can read.
            QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY(runTool(QStringLiteral("ssh-keygen"),
                            {QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-P"),
                             QString(), QStringLiteral("-N"), QStringLiteral("open sesame"),
                             QStringLiteral("-f"), copy}));
            spec.auth = SSHTunnelSpec::PrivateKey {readText(copy), QStringLiteral("open sesame")};
        }
        SSHTunnel tunnel(spec);
        std::exception_ptr error;
        const auto port = await(tunnel.start(), &error);
        QVERIFY2(port, qPrintable(messageOf(error)));
        QVERIFY(*port > 0);
        // start() returns the same port that localPort() reports while the tunnel runs.
        QCOMPARE(tunnel.localPort(), port);
        QVERIFY(tunnel.isConnected());

        const QString hostID = QStringLiteral("%1:%2").arg(ssh.value("host")).arg(ssh.port());
        const QVariantMap stored
            = UserDefaults::standard().value(QStringLiteral("ssh.knownHosts")).toMap();
        // Exactly one host is stored, under "host:port", and its fingerprint has to agree with
        // what ssh-keygen computes from the server's public key file.
        QCOMPARE(stored.keys(), QStringList {hostID});
        QCOMPARE(stored.value(hostID).toString(), sshKeygenFingerprint(ssh.value("hostkey")));

        // Bound to 127.0.0.1 alone: another address of the loopback range isn't served.
        Client elsewhere;
        QVERIFY(!elsewhere.connectTo(*port, "127.0.0.2"));

        Client client;
        QVERIFY(client.connectTo(*port));
        // Greeting 0 belongs to the first connection the server accepted, so this also shows that
        // nothing reached the server before this client.
        QCOMPARE(client.readExactly(100000), SpeaksFirstServer::greeting(0, 100000));
        QVERIFY(client.sendAll("ping"));
        QCOMPARE(client.readExactly(4), QByteArray("ping"));

        awaitStop(tunnel);
        QVERIFY(!tunnel.localPort());
        QVERIFY(!tunnel.isConnected());
        // Ending the session ends its relayed connections.
        QVERIFY(client.waitForClose());
        awaitStop(tunnel);
    }

    // Seeds a fingerprint under the server's host id before the first login, so the tunnel meets
    // the server as one whose key has changed.
    void changedHostKeyBlocksTheConnection()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        const QString hostID = QStringLiteral("%1:%2").arg(ssh.value("host")).arg(ssh.port());
        // 64 characters, the length of a stored fingerprint, so the entry is refused for its
        // content and not for its shape.
        const QString wrong = QString(64, QLatin1Char('0'));
        QVariantMap seeded;
        seeded.insert(hostID, wrong);
        UserDefaults::standard().setValue(QStringLiteral("ssh.knownHosts"), seeded);

        // The database port needs no listener, because the start ends at the host key, before a
        // forward is asked for.
        SSHTunnel tunnel(specFor(ssh, 5432));
        std::exception_ptr error;
        QVERIFY(!await(tunnel.start(), &error));
        QCOMPARE(messageOf(error),
                 QStringLiteral("The SSH host key for %1 has changed since you last connected. "
                                "This may be a legitimate server change — or a man-in-the-middle "
                                "attack. Connection blocked for safety.")
                     .arg(hostID));
        QVERIFY(holds<SSHHostKeyError>(error));
        // The blocked login leaves the stored entry alone, so the next attempt is blocked as well.
        QCOMPARE(knownHostsEntry(hostID), wrong);
        QVERIFY(!tunnel.isConnected());
        QVERIFY(!tunnel.localPort());
        awaitStop(tunnel);
    }

    void refusedLoginFails()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        SSHTunnelSpec spec = specFor(ssh, 5432);
        // Replaces the working key from specFor, so the host key is accepted and the login itself
        // is what fails.
        spec.auth = SSHTunnelSpec::Password {QStringLiteral("not the password")};
        SSHTunnel tunnel(spec);
        std::exception_ptr error;
        QVERIFY(!await(tunnel.start(), &error));
        QVERIFY2(holds<SSHConnectionError>(error), qPrintable(messageOf(error)));
        QVERIFY(messageOf(error).contains(QLatin1String("refused the login")));
        QVERIFY(!tunnel.isConnected());
        awaitStop(tunnel);
        awaitStop(tunnel);
    }

    void simultaneousConnectionsToAServerThatSpeaksFirstLoseNoByte()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        // Several times the relay's buffers and the SSH window, so that reading must pause.
        const qsizetype greeting = 6 * 1024 * 1024;
        SpeaksFirstServer server(greeting);
        SSHTunnel tunnel(specFor(ssh, server.port()));
        std::exception_ptr error;
        const auto port = await(tunnel.start(), &error);
        QVERIFY2(port, qPrintable(messageOf(error)));

        Client first;
        Client second;
        QVERIFY(first.connectTo(*port));
        QVERIFY(second.connectTo(*port));
        // Both greetings are under way before either client reads a byte.
        QTRY_COMPARE(server.accepted(), 2);
        QCOMPARE(tunnel.connectionCount(), 2);
        // The second connection is read to its end while the first one's data lies unread. If one
        // full connection held up the whole SSH session, this read would run into its time limit
        // and come back short.
        const QByteArray a = second.readExactly(greeting);
        const QByteArray b = first.readExactly(greeting);
        QCOMPARE(a.size(), greeting);
        QCOMPARE(b.size(), greeting);
        // Which server connection each client got is up to the accept order.
        const QByteArray expected0 = SpeaksFirstServer::greeting(0, greeting);
        const QByteArray expected1 = SpeaksFirstServer::greeting(1, greeting);
        // Comparing whole greetings finds lost, repeated or reordered bytes, and also bytes that
        // slipped from one connection into the other, since the patterns differ.
        QVERIFY((a == expected0 && b == expected1) || (a == expected1 && b == expected0));

        // The pattern generator serves as upload data here; 7 gives a pattern that neither
        // greeting uses. The server echoes it, so 3 MiB cross the tunnel in each direction.
        const QByteArray payload = SpeaksFirstServer::greeting(7, 3 * 1024 * 1024);
        QVERIFY(first.sendAll(payload));
        QCOMPARE(first.readExactly(payload.size()), payload);
        QVERIFY(second.sendAll("tail"));
        QCOMPARE(second.readExactly(4), QByteArray("tail"));
        awaitStop(tunnel);
    }

    void closingEitherSideClosesTheOther()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        {
            SpeaksFirstServer server(16);
            SSHTunnel tunnel(specFor(ssh, server.port()));
            std::exception_ptr error;
            const auto port = await(tunnel.start(), &error);
            QVERIFY2(port, qPrintable(messageOf(error)));
            Client client;
            QVERIFY(client.connectTo(*port));
            // Reading the greeting first makes sure the whole path to the server is open before
            // the client hangs up.
            QCOMPARE(client.readExactly(16).size(), 16);
            // The last bytes before the client hangs up still arrive.
            QVERIFY(client.sendAll("bye"));
            client.close();
            // The close travels through the relay and the bastion on its own time, so both counts
            // are polled instead of read once.
            QTRY_COMPARE(server.closedByClient(), 1);
            QTRY_COMPARE(tunnel.connectionCount(), 0);
            awaitStop(tunnel);
        }
        {
            // With true the server hangs up right behind its greeting, so the close follows
            // closely on 200,000 bytes still under way. A relay that closed at once would cut the
            // end off.
            SpeaksFirstServer server(200000, true);
            SSHTunnel tunnel(specFor(ssh, server.port()));
            std::exception_ptr error;
            const auto port = await(tunnel.start(), &error);
            QVERIFY2(port, qPrintable(messageOf(error)));
            Client client;
            QVERIFY(client.connectTo(*port));
            // Everything the server sent before it hung up arrives, then the close.
            QCOMPARE(client.readExactly(200000), SpeaksFirstServer::greeting(0, 200000));
            QVERIFY(client.waitForClose());
            awaitStop(tunnel);
        }
    }

    // A bastion that drops the session (restarted, the network gone) leaves the tunnel's port
    // serving: the next connection logs in again, and a login that fails closes only the
    // connections waiting for it.
    void aDroppedSessionLogsInAgainForTheNextConnection()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        SpeaksFirstServer server(1000);
        CuttableProxy network(ssh.port());
        SSHTunnelSpec spec = specFor(ssh, server.port());
        // Only the port is changed, so the service's host must lead to this machine for the tunnel
        // to reach the proxy.
        spec.bastionPort = network.port();
        SSHTunnel tunnel(spec);
        std::exception_ptr error;
        const auto port = await(tunnel.start(), &error);
        QVERIFY2(port, qPrintable(messageOf(error)));

        Client before;
        QVERIFY(before.connectTo(*port));
        QCOMPARE(before.readExactly(1000), SpeaksFirstServer::greeting(0, 1000));
        network.cutAll();
        QVERIFY(before.waitForClose());

        // From here a new login gets a connection that is closed at once, so it fails quickly.
        network.setForwarding(false);
        Client whileDown;
        // Connecting still works with the bastion away, because the tunnel's own listener accepts;
        // the failed login then shows as a close.
        QVERIFY(whileDown.connectTo(*port));
        QVERIFY(whileDown.waitForClose());
        // Still the one connection from before the cut: the client that came while the bastion was
        // away never got through to the server.
        QCOMPARE(server.accepted(), 1);

        network.setForwarding(true);
        Client after;
        QVERIFY(after.connectTo(*port));
        // Greeting 1, as this is the second connection the server accepted.
        QCOMPARE(after.readExactly(1000), SpeaksFirstServer::greeting(1, 1000));
        QVERIFY(after.sendAll("ping"));
        QCOMPARE(after.readExactly(4), QByteArray("ping"));
        // The three are the first login, the attempt while forwarding was off, and the login that
        // succeeded afterwards. A higher count would mean that the tunnel also tries again without
        // a client asking.
        QCOMPARE(network.accepted(), 3);
        // The port survives the new login, so a database client can reconnect to the address it
        // already has.
        QCOMPARE(tunnel.localPort(), port);

        awaitStop(tunnel);
        QVERIFY(after.waitForClose());
        QVERIFY(!tunnel.isConnected());
    }

    // The tunnel accepts the client before it knows whether the bastion can reach the database, so
    // a refused forward appears as a connection that opens and then closes.
    void refusedForwardClosesOnlyThatConnection()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        SpeaksFirstServer server(8);
        SSHTunnelSpec spec = specFor(ssh, unusedPort());
        SSHTunnel tunnel(spec);
        std::exception_ptr error;
        const auto port = await(tunnel.start(), &error);
        QVERIFY2(port, qPrintable(messageOf(error)));
        // The second round shows that the tunnel goes on accepting after the first refusal.
        for (int i = 0; i < 2; ++i) {
            Client client;
            QVERIFY(client.connectTo(*port));
            QVERIFY(client.waitForClose());
        }
        QVERIFY(tunnel.isConnected());
        awaitStop(tunnel);
    }

    void reachesPostgresThroughTheTunnel()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        SSHTunnel tunnel(specFor(ssh, pg.port()));
        std::exception_ptr error;
        const auto port = await(tunnel.start(), &error);
        QVERIFY2(port, qPrintable(messageOf(error)));
        // The server certificate names 127.0.0.1, which is also the tunnel's end.
        const QString conninfo = QStringLiteral("host=127.0.0.1 port=%1 user=%2 password=%3 "
                                                "dbname=%4 sslmode=verify-full sslrootcert=%5 "
                                                "connect_timeout=20")
                                     .arg(*port)
                                     .arg(pg.value("user"), pg.value("password"),
                                          pg.value("dbname"), pg.value("sslrootcert"));
        // PQconnectdb returns a connection object even when connecting fails, and it needs
        // PQfinish either way; the reason for a failure is read from that object.
        std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.toUtf8()), PQfinish);
        QVERIFY2(PQstatus(conn.get()) == CONNECTION_OK, PQerrorMessage(conn.get()));
        std::unique_ptr<PGresult, decltype(&PQclear)> res(
            PQexec(conn.get(),
                   "select count(*) from generate_series(1, 200000) g, "
                   "lateral (select repeat('x', 50)) r"),
            PQclear);
        QCOMPARE(PQresultStatus(res.get()), PGRES_TUPLES_OK);
        QCOMPARE(QByteArray(PQgetvalue(res.get(), 0, 0)), QByteArray("200000"));
        // PQexec collects the complete result before it returns, so 50,000 rows of 100 characters,
        // about 5 MB, have come through the tunnel when the rows are counted.
        std::unique_ptr<PGresult, decltype(&PQclear)> rows(
            PQexec(conn.get(), "select repeat('y', 100) from generate_series(1, 50000)"), PQclear);
        QCOMPARE(PQntuples(rows.get()), 50000);
        // Closes the session while the tunnel still runs, so the goodbye reaches the server. The
        // results don't depend on the connection and may be freed after it.
        conn.reset();
        awaitStop(tunnel);
    }

    void reachesMariaDBThroughTheTunnel()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(my, "VANTOREL_TEST_MYSQL");
        SSHTunnel tunnel(specFor(ssh, my.port()));
        std::exception_ptr error;
        const auto port = await(tunnel.start(), &error);
        QVERIFY2(port, qPrintable(messageOf(error)));
        std::unique_ptr<MYSQL, decltype(&mysql_close)> conn(mysql_init(nullptr), mysql_close);
        // Kept in a variable so that the bytes stay valid for the option call.
        const QByteArray ca = my.value("sslca").toUtf8();
        mysql_optionsv(conn.get(), MYSQL_OPT_SSL_CA, ca.constData());
        // Makes the connection fail if the server offers no TLS, instead of going on in plain
        // text. The options have to be set before mysql_real_connect to take effect.
        my_bool enforce = 1;
        mysql_optionsv(conn.get(), MYSQL_OPT_SSL_ENFORCE, &enforce);
        unsigned int timeout = 20;
        mysql_optionsv(conn.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        // The address is given as a number because the client library takes "localhost" as a
        // request for the local Unix socket, which would bypass the tunnel.
        QVERIFY2(mysql_real_connect(conn.get(), "127.0.0.1", qPrintable(my.value("user")),
                                    qPrintable(my.value("password")),
                                    qPrintable(my.value("dbname")), uint(*port), nullptr, 0),
                 mysql_error(conn.get()));
        // One row with a single value of 1,000,000 characters, as opposed to the many small rows
        // of the PostgreSQL test.
        QCOMPARE(mysql_query(conn.get(), "select repeat('z', 1000000)"), 0);
        MYSQL_RES *res = mysql_store_result(conn.get());
        QVERIFY(res);
        MYSQL_ROW row = mysql_fetch_row(res);
        // The value holds no zero byte, so counting up to the terminator gives its full length.
        // This has to come before the result is freed, since row points into it.
        QCOMPARE(qstrlen(row[0]), size_t(1000000));
        mysql_free_result(res);
        conn.reset();
        awaitStop(tunnel);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code is included at the
// end, where the class is complete.
VANTOREL_TEST_MAIN(SSHTest)
#include "tst_ssh.moc"
