/*
 * Exercises OpenSSHProcessTunnel from its pure helpers up to live tunnels. The early tests compare
 * argument lists, PATH, decoded error text and messages without running a child. The middle ones
 * write small shell scripts into a shared temporary directory, run them in place of ssh, and watch
 * how start, stop, relaunch and cancellation behave. The last drives the real client to a
 * PostgreSQL server. Tests that run a tunnel usually follow one path: build a Spec and Options,
 * wait for start, turn the captured exception into a Failure, then stop and check that the child
 * is gone.
 */
#include "TunnelPeers.h"
#include "core/drivers/ssh/OpenSSHProcessTunnel.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/TestSupport.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <libpq-fe.h>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace vantorel;
using namespace vantorel::test;

using Tunnel = OpenSSHProcessTunnel;
using Failure = OpenSSHProcessTunnel::Failure;
// Lets the enum travel through QVariant, which the data tables need for their kind column and for
// QFETCH. The macro has to stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Failure::Kind)

namespace {

// Yields the local port on success. On failure the result is empty and the reason is left in
// error, which the tests then pass to failureOf or isCancelled.
std::optional<int> awaitStart(Tunnel &tunnel, std::exception_ptr *error,
                              CancellationToken token = {})
{
    return awaitTask(tunnel.start(token), error);
}

// Passes no error slot, unlike awaitStart, so callers learn about the stop only from what the
// tunnel and the process table show afterwards.
void awaitStop(Tunnel &tunnel)
{
    awaitTask(tunnel.stop());
}

// Sorts a captured exception by rethrowing it, the only standard way to see its type. error must
// not be null, because std::rethrow_exception requires a real exception; callers therefore check
// first that start failed. Another exception type gives nullopt, so a cancelled start is not
// mistaken for a Failure.
std::optional<Failure> failureOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Failure &failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

// Counterpart of failureOf for cancelled starts, with the same need for a non-null error. A
// Failure gives false here.
bool isCancelled(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Gone from the process table: exited and reaped, no zombie left.
bool processGone(qint64 pid)
{
    // A pid of 0 or less counts as not gone, so a test that never had a process cannot pass by
    // accident. The check relies on Linux's /proc, where a zombie keeps its entry until its parent
    // reaps it.
    return pid > 0 && !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Twelve strings: two flags and five -o pairs. The index and the size used in
// argumentsReachSshUnchanged depend on that count, so adding an option here shifts both.
const QStringList fixedArguments {
    QStringLiteral("-N"), QStringLiteral("-T"),
    QStringLiteral("-o"), QStringLiteral("ExitOnForwardFailure=yes"),
    QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
    QStringLiteral("-o"), QStringLiteral("ServerAliveInterval=30"),
    QStringLiteral("-o"), QStringLiteral("ConnectTimeout=20"),
    QStringLiteral("-o"), QStringLiteral("BatchMode=yes")};

} // namespace

// The tests share only m_dir, and each builds its own tunnels. Scripts and record files carry a
// name per test, but the rows of one data-driven test reuse the same name, so leftovers from an
// earlier row have to be overwritten or removed.
class SSHProcessTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the script's path, or an empty string if the file can't be opened. Writing to an
    // existing name replaces the old script, which is how fakeSshOutcomes gives each row its own
    // body.
    QString writeScript(const QString &name, const QString &body)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write("#!/bin/sh\n");
        file.write(body.toUtf8());
        // Closing flushes the buffered body to disk before anything tries to run the script.
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                            | QFileDevice::ExeOwner);
        return path;
    }

    // Leaves the ssh port and the user at the Spec's own defaults; tests that care about them set
    // them afterwards.
    static Tunnel::Spec plainSpec()
    {
        Tunnel::Spec spec;
        spec.sshHost = QStringLiteral("bastion");
        spec.dbHost = QStringLiteral("db.internal");
        spec.dbPort = 5432;
        return spec;
    }

    // Short intervals keep the fake-ssh tests quick: the port is probed every 20 ms. The default
    // deadline of 25 s is far longer than a script needs to exit, so a test expecting an exit does
    // not run into the timeout instead.
    static Tunnel::Options fakeOptions(const QString &executable, int deadlineMS = 25000)
    {
        Tunnel::Options options;
        options.executable = executable;
        options.readyDeadline = std::chrono::milliseconds(deadlineMS);
        options.probeInterval = std::chrono::milliseconds(20);
        options.terminateGrace = std::chrono::milliseconds(2000);
        return options;
    }

private Q_SLOTS:
    // Stopped tunnels finish tearing their children down from the event loop; let that
    // happen before the process ends, whatever the last test did.
    void cleanupTestCase() { QTest::qWait(300); }

    // When this fails, Qt Test skips the remaining test functions, so they can count on a usable
    // directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // ---- what ssh is given -----------------------------------------------------------------

    void argumentsFollowTheSpec_data()
    {
        QTest::addColumn<int>("sshPort");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("dbHost");
        QTest::addColumn<QStringList>("between"); // after the fixed options, before -L
        QTest::newRow("port 22, no user")
            << 22 << QString() << QStringLiteral("db.internal") << QStringList();
        // Trimming leaves nothing of this name, so no -l may appear, just as with no user at all.
        QTest::newRow("blank user")
            << 22 << QStringLiteral(" \t ") << QStringLiteral("db.internal") << QStringList();
        QTest::newRow("port 2222") << 2222 << QString() << QStringLiteral("db.internal")
                                   << QStringList {QStringLiteral("-p"), QStringLiteral("2222")};
        QTest::newRow("user with blanks around")
            << 2222 << QStringLiteral("  deploy\t") << QStringLiteral("10.0.0.5")
            << QStringList {QStringLiteral("-p"), QStringLiteral("2222"), QStringLiteral("-l"),
                            QStringLiteral("deploy")};
        // Guards against building the forward with chained arg() calls. There, a host inserted
        // first would have its own %3 replaced by the next value, turning db%3 into db5432.
        QTest::newRow("percent sign in the database host")
            << 22 << QString() << QStringLiteral("db%3") << QStringList();
        QTest::newRow("bracketed IPv6 database host")
            << 22 << QStringLiteral("u") << QStringLiteral("[fd00::5]")
            << QStringList {QStringLiteral("-l"), QStringLiteral("u")};
    }

    void argumentsFollowTheSpec()
    {
        QFETCH(int, sshPort);
        QFETCH(QString, user);
        QFETCH(QString, dbHost);
        QFETCH(QStringList, between);
        Tunnel::Spec spec = plainSpec();
        spec.sshPort = sshPort;
        spec.sshUsername = user;
        spec.dbHost = dbHost;
        const QStringList expected = fixedArguments + between
            + QStringList {QStringLiteral("-L"),
                           QStringLiteral("127.0.0.1:40001:%1:5432").arg(dbHost),
                           QStringLiteral("--"), QStringLiteral("bastion")};
        QCOMPARE(Tunnel::arguments(spec, 40001), expected);
    }

    void hostileValuesAreRefused_data()
    {
        QTest::addColumn<QString>("field");
        // The field column picks which member of the Spec gets the value: host, user, and anything
        // else the database host. Each row spoils one member and leaves the others plain.
        QTest::addColumn<QString>("value");
        QTest::newRow("host as an option") << "host"
                                           << "-oProxyCommand=touch /tmp/x";
        QTest::newRow("host with a space") << "host"
                                           << "bastion -v";
        QTest::newRow("host with a line break") << "host"
                                                << "bastion\n";
        QTest::newRow("host with a control character")
            << "host" << QString::fromUtf8("bas\x01tion");
        QTest::newRow("empty host") << "host"
                                    << "";
        QTest::newRow("user as an option") << "user"
                                           << "-oProxyCommand=x";
        QTest::newRow("user with an inner space") << "user"
                                                  << "a b";
        QTest::newRow("database host as an option") << "db"
                                                    << "-R";
        // Colons separate the parts of the -L value, so extra ones would change where the forward
        // leads. The bare IPv6 row below fails for the same reason; an address has to come in
        // brackets, and brackets are accepted only around an address.
        QTest::newRow("database host with a colon") << "db"
                                                    << "db:1234:evil";
        QTest::newRow("bare IPv6 database host") << "db"
                                                 << "::1";
        QTest::newRow("brackets around a name") << "db"
                                                << "[db.internal]";
        QTest::newRow("database host with a tab") << "db"
                                                  << "db\tx";
    }

    // Checks the refusal twice: in arguments(), which must throw, and in start(), which must fail
    // without creating a process.
    void hostileValuesAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        Tunnel::Spec spec = plainSpec();
        if (field == QLatin1String("host"))
            spec.sshHost = value;
        else if (field == QLatin1String("user"))
            spec.sshUsername = value;
        else
            spec.dbHost = value;
        try {
            Tunnel::arguments(spec, 40001);
            QFAIL("a hostile value reached ssh's arguments");
        } catch (const Failure &failure) {
            QCOMPARE(failure.kind(), Failure::Kind::launchFailed);
            QVERIFY(failure.message().startsWith(QLatin1String("Couldn't start ssh: ")));
        }

        // And start refuses it before anything runs.
        const QString marker = m_dir.filePath(QStringLiteral("ran"));
        // The rows share this marker path. A file left by an earlier row would make the check
        // below fail although nothing ran this time.
        QFile::remove(marker);
        // The fake's only effect is to create the marker, so a missing marker shows that it never
        // ran.
        const QString fake = writeScript(QStringLiteral("touching-ssh"),
                                         QStringLiteral("touch '%1'\n").arg(marker));
        Tunnel tunnel(spec, fakeOptions(fake));
        std::exception_ptr error;
        QVERIFY(!awaitStart(tunnel, &error));
        QVERIFY(failureOf(error));
        QVERIFY(!tunnel.hasProcess());
        QVERIFY(!QFile::exists(marker));
        awaitStop(tunnel);
    }

    void childEnvironmentCompletesPath_data()
    {
        QTest::addColumn<QVariant>("path"); // invalid: no PATH at all
        QTest::addColumn<QString>("expected");
        // The directories that must be present, in the order in which missing ones are appended.
        const QString all = QStringLiteral(
            "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
        QTest::newRow("usr/bin and one other")
            << QVariant(QStringLiteral("/usr/bin:/home/u/bin"))
            << QStringLiteral("/usr/bin:/home/u/bin:/opt/homebrew/bin:/opt/homebrew/sbin:"
                              "/usr/local/bin:/bin:/usr/sbin:/sbin");
        // A QVariant holding a null string is still valid, so PATH is set but empty here. The next
        // row's QVariant() is invalid and leaves PATH out altogether; both must give the full
        // list.
        QTest::newRow("empty") << QVariant(QString()) << all;
        QTest::newRow("missing") << QVariant() << all;
        // Splitting at the colons leaves /a and /sbin. They stay in front in their own order, and
        // /sbin is not repeated when the missing directories are added.
        QTest::newRow("empty pieces dropped")
            << QVariant(QStringLiteral("::/a::/sbin:"))
            << QStringLiteral("/a:/sbin:/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:"
                              "/usr/bin:/bin:/usr/sbin");
    }

    // Existing entries keep their place and missing ones go to the end, so the user's own choice
    // of programs still wins. HOME is there to show that other variables pass through untouched.
    void childEnvironmentCompletesPath()
    {
        QFETCH(QVariant, path);
        QFETCH(QString, expected);
        QProcessEnvironment base;
        base.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
        if (path.isValid())
            base.insert(QStringLiteral("PATH"), path.toString());
        const QProcessEnvironment child = Tunnel::childEnvironment(base);
        QCOMPARE(child.value(QStringLiteral("PATH")), expected);
        QCOMPARE(child.value(QStringLiteral("HOME")), QStringLiteral("/home/u"));
    }

    void errorOutputIsDecodedAndTrimmed()
    {
        // The byte 0xff can't occur in UTF-8 and becomes U+FFFD instead of cutting the text short.
        // Only the outer whitespace goes; the spaces inside the line stay.
        QCOMPARE(Tunnel::readStandardError(QByteArray("\n  ssh: bad \xff host \r\n\t")),
                 QStringLiteral("ssh: bad \uFFFD host"));
        QCOMPARE(Tunnel::readStandardError(QByteArray()), QString());
    }

    void failureMessages_data()
    {
        QTest::addColumn<Failure::Kind>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("launch") << Failure::Kind::launchFailed << "socket() failed"
                                << "Couldn't start ssh: socket() failed";
        QTest::newRow("exited") << Failure::Kind::exited << "Permission denied (publickey)."
                                << "SSH tunnel failed:\nPermission denied (publickey).";
        QTest::newRow("exited silently")
            << Failure::Kind::exited << ""
            << "The SSH tunnel exited before it was ready. Check the host and your ~/.ssh/config.";
        QTest::newRow("timed out") << Failure::Kind::timedOut << "slow"
                                   << "Timed out waiting for the SSH tunnel:\nslow";
        QTest::newRow("timed out silently") << Failure::Kind::timedOut << ""
                                            << "Timed out waiting for the SSH tunnel to come up.";
        QTest::newRow("missing") << Failure::Kind::sshMissing << ""
                                 << "The system ssh client wasn't found at /usr/bin/ssh.";
    }

    // The kind picks the sentence. For an exit or a timeout, ssh's own text follows on a new line,
    // or a different sentence is used when there is none. The portTaken message is checked in its
    // own test, since it contains a port chosen at run time.
    void failureMessages()
    {
        QFETCH(Failure::Kind, kind);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(Failure(kind, text).message(), message);
    }

    // Reserving must not leave a listener behind, because ssh has to bind the same port
    // afterwards. The refused connection shows that nothing is listening.
    void reservedPortIsFree()
    {
        const int port = Tunnel::reserveLocalPort();
        QVERIFY(port > 0 && port < 65536);
        Client client;
        QVERIFY(!client.connectTo(port));
    }

    // ---- fake ssh programs ------------------------------------------------------------------

    void missingExecutable()
    {
        // The directory exists but no script was written under this name. The tunnel has to report
        // that as sshMissing, distinct from a general launch failure.
        Tunnel tunnel(plainSpec(), fakeOptions(m_dir.filePath(QStringLiteral("no-such-ssh"))));
        std::exception_ptr error;
        QVERIFY(!awaitStart(tunnel, &error));
        const auto failure = failureOf(error);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Failure::Kind::sshMissing);
        awaitStop(tunnel);
    }

    // Compares what a child really receives with what arguments() promises. The script writes one
    // argument per line and then exits with 3, so the start is bound to fail; only the record
    // matters here.
    void argumentsReachSshUnchanged()
    {
        const QString record = m_dir.filePath(QStringLiteral("argv"));
        const QString fake
            = writeScript(QStringLiteral("recording-ssh"),
                          QStringLiteral("printf '%s\\n' \"$@\" > '%1'\nexit 3\n").arg(record));
        Tunnel::Spec spec = plainSpec();
        spec.sshPort = 2200;
        spec.sshUsername = QStringLiteral("ops");
        Tunnel tunnel(spec, fakeOptions(fake));
        std::exception_ptr error;
        QVERIFY(!awaitStart(tunnel, &error));
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList seen = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // printf ends every argument with a line break, so the split leaves one empty string after
        // the last one.
        seen.removeLast();
        // Twelve fixed strings, four for -p 2200 -l ops, and four for -L, the forward, -- and the
        // host.
        QCOMPARE(seen.size(), 20);
        const QString forward = seen.at(17);
        const int port = forward.section(QLatin1Char(':'), 1, 1).toInt();
        QCOMPARE(seen, Tunnel::arguments(spec, port));
        awaitStop(tunnel);
    }

    void fakeSshOutcomes_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("deadlineMS");
        QTest::addColumn<Failure::Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("exits with text")
            << "echo 'ssh: Could not resolve hostname bastion: Name or service not known' >&2\n"
               "exit 255\n"
            << 25000 << Failure::Kind::exited
            << "SSH tunnel failed:\nssh: Could not resolve hostname bastion: Name or service not "
               "known";
        QTest::newRow("exits silently")
            << "exit 255\n"
            << 25000 << Failure::Kind::exited
            << "The SSH tunnel exited before it was ready. Check the host and your ~/.ssh/config.";
        // exec replaces the shell with sleep, so the pid the tunnel knows is the sleeping process
        // itself and ending it leaves no orphan. The 600 ms deadline passes long before the sleep
        // ends.
        QTest::newRow("never forwards")
            << "echo 'still connecting' >&2\nexec sleep 60\n"
            << 600 << Failure::Kind::timedOut
            << "Timed out waiting for the SSH tunnel:\nstill connecting";
        QTest::newRow("never forwards, says nothing")
            << "exec sleep 60\n"
            << 600 << Failure::Kind::timedOut << "Timed out waiting for the SSH tunnel to come up.";
    }

    void fakeSshOutcomes()
    {
        QFETCH(QString, body);
        QFETCH(int, deadlineMS);
        QFETCH(Failure::Kind, kind);
        QFETCH(QString, message);
        const QString fake = writeScript(QStringLiteral("fake-ssh"), body);
        Tunnel tunnel(plainSpec(), fakeOptions(fake, deadlineMS));
        std::exception_ptr error;
        QVERIFY(!awaitStart(tunnel, &error));
        const auto failure = failureOf(error);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), kind);
        QCOMPARE(failure->message(), message);
        QVERIFY(!tunnel.localPort());
        // The failed start keeps its process until stop; stop then leaves no zombie.
        QVERIFY(tunnel.hasProcess());
        // Read before stop, since the tunnel has no process to ask about afterwards.
        const qint64 pid = tunnel.processId();
        awaitStop(tunnel);
        QVERIFY(!tunnel.hasProcess());
        // The pid can already be unset when the script has exited by itself. processGone is false
        // for such a value, so without this condition the wait would run out and fail.
        if (pid > 0)
            QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
        // A second stop on a tunnel that is already stopped must also finish.
        awaitStop(tunnel);
    }

    void aPortTakenByAnotherProcessStopsTheTunnel()
    {
        // The squatter binds the forwarded port before ssh, under another user when we can.
        const QString pidFile = m_dir.filePath(QStringLiteral("squatter.pid"));
        // runuser needs root; without it the squatter runs as the same user as the tunnel.
        const QString asNobody
            = ::geteuid() == 0 ? QStringLiteral("runuser -u nobody -- ") : QString();
        const QString fake = writeScript(
            QStringLiteral("squatted-ssh"),
            QStringLiteral("for a; do case \"$a\" in 127.0.0.1:*) port=${a#127.0.0.1:}; "
                           "port=${port%%:*};; esac; done\n"
                           "%1python3 -c 'import socket,time\n"
                           "s=socket.socket(); s.bind((\"127.0.0.1\", '$port')); s.listen()\n"
                           "time.sleep(30)' &\n"
                           "echo $! > '%2'\n"
                           "exec sleep 60\n")
                .arg(asNobody, pidFile));
        Tunnel tunnel(plainSpec(), fakeOptions(fake, 20000));
        std::exception_ptr error;
        QVERIFY(!awaitStart(tunnel, &error));
        const auto failure = failureOf(error);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Failure::Kind::portTaken);
        // The port differs on each run, so only the beginning of the message is fixed.
        QVERIFY(failure->message().startsWith(
            QStringLiteral("Another program took the tunnel's local port 127.0.0.1:")));
        QVERIFY(!tunnel.localPort());
        awaitStop(tunnel);
        QFile squatter(pidFile);
        if (squatter.open(QIODevice::ReadOnly))
            ::kill(squatter.readAll().trimmed().toInt(), SIGKILL);
    }

    // ssh that leaves a working tunnel is started again on the same port; once stopped, the
    // tunnel starts nothing more.
    void sshThatLeavesIsStartedAgainOnTheSamePort()
    {
        // Each run adds a line here and takes the line count as its number, so the count carries
        // over from one process to the next. SO_REUSEADDR in the script lets the second run bind
        // the port although connections closed by the first may still linger on it.
        const QString runs = m_dir.filePath(QStringLiteral("relaunch.runs"));
        // With an old file the first run would not be number 1 and would stay for 60 s instead of
        // leaving after 1.5 s.
        QFile::remove(runs);
        // Each run answers a connection with its number; the first leaves after a moment.
        const QString fake = writeScript(
            QStringLiteral("leaving-ssh"),
            QStringLiteral("for a; do case \"$a\" in 127.0.0.1:*) port=${a#127.0.0.1:}; "
                           "port=${port%%:*};; esac; done\n"
                           "echo run >> '%1'\n"
                           "n=$(wc -l < '%1')\n"
                           "exec python3 -c 'import socket,sys,time\n"
                           "n=int(sys.argv[2]); s=socket.socket()\n"
                           "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                           "s.bind((\"127.0.0.1\", int(sys.argv[1]))); s.listen()\n"
                           "end = time.time() + (1.5 if n == 1 else 60); s.settimeout(0.1)\n"
                           "while time.time() < end:\n"
                           "    try:\n"
                           "        c, _ = s.accept(); c.sendall(str(n).encode()); c.close()\n"
                           "    except socket.timeout:\n"
                           "        pass' \"$port\" \"$n\"\n")
                .arg(runs));
        Tunnel::Options options = fakeOptions(fake);
        options.relaunchDelay = std::chrono::milliseconds(100);
        Tunnel tunnel(plainSpec(), options);
        std::exception_ptr error;
        const auto port = awaitStart(tunnel, &error);
        QVERIFY2(port, qPrintable(userFacingMessage(error, QStringLiteral("?"))));
        // Opens a new connection for each question. The result is empty while nobody listens,
        // which the polling below tolerates during the gap between two runs. One byte is enough,
        // as the run numbers expected here have a single digit.
        const auto answer = [&] {
            Client client;
            return client.connectTo(*port) ? client.readExactly(1, std::chrono::seconds(2))
                                           : QByteArray();
        };
        QCOMPARE(answer(), QByteArray("1"));
        QTRY_COMPARE_WITH_TIMEOUT(answer(), QByteArray("2"), 20000);
        // Clients hold on to the port from the first start, so a relaunch must not change it.
        QCOMPARE(tunnel.localPort(), port);

        const qint64 pid = tunnel.processId();
        awaitStop(tunnel);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
        // Five times the relaunch delay of 100 ms: a relaunch wrongly left pending by stop would
        // have added a third line by now.
        QTest::qWait(500);
        QFile file(runs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().count('\n'), 2);
    }

    void floodedErrorOutputDoesNotStallSsh()
    {
        // Far more than a pipe holds: unless it is read as it comes, the child blocks forever
        // and the start would time out instead of seeing the exit.
        const QString fake
            = writeScript(QStringLiteral("chatty-ssh"),
                          QStringLiteral("head -c 2000000 /dev/zero | tr '\\000' 'e' >&2\n"
                                         "echo >&2\necho 'the real reason' >&2\nexit 255\n"));
        Tunnel::Options options = fakeOptions(fake);
        // Far below the 2,000,000 bytes the script writes first, so something must be dropped. The
        // checks below require the end to be kept, because ssh's last line holds the reason for
        // the exit.
        options.standardErrorLimit = 4096;
        Tunnel tunnel(plainSpec(), options);
        std::exception_ptr error;
        QVERIFY(!awaitStart(tunnel, &error));
        const auto failure = failureOf(error);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Failure::Kind::exited);
        QVERIFY(failure->text().endsWith(QLatin1String("the real reason")));
        QVERIFY(failure->text().size() <= 4096);
        awaitStop(tunnel);
    }

    void cancellingTheWaitTerminatesSsh()
    {
        const QString fake
            = writeScript(QStringLiteral("slow-ssh"), QStringLiteral("exec sleep 60\n"));
        {
            Tunnel tunnel(plainSpec(), fakeOptions(fake));
            CancellationToken token;
            // Fires while awaitStart is waiting. The lambda holds a copy of the token, so the
            // cancellation reaches start only because copies share their state.
            QTimer::singleShot(300, [token] { token.cancel(); });
            std::exception_ptr error;
            QVERIFY(!awaitStart(tunnel, &error, token));
            QVERIFY(isCancelled(error));
            // The cancelled start must still report a positive pid here, since processGone is
            // false for 0. Stop is what ends the process for good.
            const qint64 pid = tunnel.processId();
            awaitStop(tunnel);
            QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
        }
        {
            // A stop while start waits ends the start too.
            Tunnel tunnel(plainSpec(), fakeOptions(fake));
            // Here the token is left at its default and stop alone interrupts the wait; start must
            // report this as a cancellation, not as an exited ssh.
            QTimer::singleShot(300, [&tunnel] { tunnel.stop(); });
            std::exception_ptr error;
            QVERIFY(!awaitStart(tunnel, &error));
            QVERIFY(isCancelled(error));
        }
    }

    // ---- the real ssh against the test sshd ------------------------------------------------

    void realTunnelReachesPostgres()
    {
        VANTOREL_REQUIRE_SERVICE(ssh, "VANTOREL_TEST_SSH");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        // The real client, with a configuration and known-hosts file of this test's own.
        const QString config = m_dir.filePath(QStringLiteral("ssh_config"));
        const QString knownHosts = m_dir.filePath(QStringLiteral("known_hosts"));
        // Starting without known hosts makes the client meet the server for the first time, so the
        // later check proves that accept-new stored the key in this run.
        QFile::remove(knownHosts);
        {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Only the given key may be used to log in, and neither the user's nor the machine's
            // known hosts play a part, so the result doesn't depend on the account running the
            // test.
            file.write(QStringLiteral("Host *\n"
                                      "  IdentityFile %1\n"
                                      "  IdentitiesOnly yes\n"
                                      "  PasswordAuthentication no\n"
                                      "  UserKnownHostsFile %2\n"
                                      "  GlobalKnownHostsFile /dev/null\n"
                                      "  LogLevel ERROR\n")
                           .arg(ssh.value("key"), knownHosts)
                           .toUtf8());
        }
        // exec makes ssh take over the wrapper's pid. processId() then names ssh itself, and the
        // SIGKILL further down hits the client rather than a shell in front of it.
        const QString wrapper
            = writeScript(QStringLiteral("ssh-wrapper"),
                          QStringLiteral("exec /usr/bin/ssh -F '%1' \"$@\"\n").arg(config));

        Tunnel::Spec spec;
        spec.sshHost = ssh.value("host");
        spec.sshPort = ssh.port();
        // The blanks around the name must be trimmed before it reaches ssh, or the login would
        // fail.
        spec.sshUsername = QStringLiteral(" %1 ").arg(ssh.value("user"));
        // Resolved on the server's side of the tunnel, so this is the ssh server's own loopback
        // address, not the test machine's.
        spec.dbHost = QStringLiteral("127.0.0.1");
        spec.dbPort = pg.port();
        Tunnel::Options options;
        options.executable = wrapper;
        Tunnel tunnel(spec, options);
        std::exception_ptr error;
        const auto port = awaitStart(tunnel, &error);
        QVERIFY2(port, qPrintable(userFacingMessage(error, QStringLiteral("?"))));
        QCOMPARE(tunnel.localPort(), port);
        QFile known(knownHosts);
        QVERIFY(known.open(QIODevice::ReadOnly));
        QVERIFY(known.readAll().contains("ssh-ed25519"));

        const QString conninfo = QStringLiteral("host=127.0.0.1 port=%1 user=%2 password=%3 "
                                                "dbname=%4 sslmode=verify-full sslrootcert=%5 "
                                                "connect_timeout=20")
                                     .arg(*port)
                                     .arg(pg.value("user"), pg.value("password"),
                                          pg.value("dbname"), pg.value("sslrootcert"));
        {
            // The smart pointers release the connection and the result even when a QVERIFY returns
            // early. libpq wants PQfinish for a failed connection as well.
            std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.toUtf8()),
                                                              PQfinish);
            QVERIFY2(PQstatus(conn.get()) == CONNECTION_OK, PQerrorMessage(conn.get()));
            // The sum of 1 to 1000 is 1000 * 1001 / 2 = 500500, computed by the server, so a right
            // answer shows data flowing both ways.
            std::unique_ptr<PGresult, decltype(&PQclear)> res(
                PQexec(conn.get(), "select sum(g) from generate_series(1, 1000) g"), PQclear);
            QCOMPARE(QByteArray(PQgetvalue(res.get(), 0, 0)), QByteArray("500500"));
        }
        // ssh gone (killed, as a dropped network ends it): a new ssh serves the same port.
        const qint64 first = tunnel.processId();
        QVERIFY(first > 0);
        ::kill(pid_t(first), SIGKILL);
        // Between two clients there may be no pid at all, hence the check for a positive one
        // besides a different one.
        QTRY_VERIFY_WITH_TIMEOUT(tunnel.processId() != first && tunnel.processId() > 0, 20000);
        // A new pid only means that ssh was started, not that it forwards yet, so connections are
        // retried until one succeeds. The unchanged conninfo shows that the old port serves again.
        const auto queryAnswers = [&] {
            std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.toUtf8()),
                                                              PQfinish);
            return PQstatus(conn.get()) == CONNECTION_OK;
        };
        QTRY_VERIFY_WITH_TIMEOUT(queryAnswers(), 30000);
        QCOMPARE(tunnel.localPort(), port);
        // Taken anew, because the pid from before the kill belongs to the first client.
        const qint64 pid = tunnel.processId();
        QVERIFY(pid > 0);
        awaitStop(tunnel);
        QVERIFY(!tunnel.localPort());
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
        awaitStop(tunnel);
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
VANTOREL_TEST_MAIN(SSHProcessTest)
#include "tst_ssh_process.moc"
