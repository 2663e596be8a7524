#include "fixtures/TestSupport.h"

#include "core/app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace vantorel;

namespace {

// A later launch runs in another process; a thread stands in for it, since the hand-off
// blocks while the running instance answers from its event loop.
bool claimFromAnotherThread(const QString &folder, int timeoutMs = 3000)
{
    bool primary = true;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        SingleInstance later(folder, nullptr, timeoutMs);
        primary = later.claim();
    }));
    thread->start();
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    return primary;
}

// A peer in another thread that connects count times at once, sends each request and waits
// until the instance has closed every connection. Answers how many were served.
int flood(const QString &socketName, int count)
{
    int served = 0;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        std::vector<std::unique_ptr<QLocalSocket>> peers;
        for (int i = 0; i < count; ++i) {
            auto peer = std::make_unique<QLocalSocket>();
            peer->connectToServer(socketName);
            if (!peer->waitForConnected(30000))
                continue;
            peer->write("open-window\n");
            peer->waitForBytesWritten(30000);
            peers.push_back(std::move(peer));
        }
        for (const auto &peer : peers) {
            if (peer->state() == QLocalSocket::UnconnectedState || peer->waitForDisconnected(30000))
                ++served;
        }
    }));
    thread->start();
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    return served;
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void laterLaunchesHandOffToTheRunningOne()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("runtime/Vantorel"));
        SingleInstance first(folder);
        QVERIFY(first.claim());
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);

        QSignalSpy requests(&first, &SingleInstance::openWindowRequested);
        QVERIFY(!claimFromAnotherThread(folder));
        QTRY_COMPARE(requests.count(), 1);
        QVERIFY(!claimFromAnotherThread(folder));
        QTRY_COMPARE(requests.count(), 2);
    }

    void theLockIsFreedWhenTheInstanceGoes()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Vantorel"));
        {
            SingleInstance first(folder);
            QVERIFY(first.claim());
        }
        SingleInstance next(folder);
        QVERIFY(next.claim());
    }

    void anUnansweringHolderIsGivenUpOn()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Vantorel"));
        SingleInstance first(folder);
        QVERIFY(first.claim());
        // The socket is gone but the lock is held: the later launch stops trying and exits.
        QFile::remove(folder + QStringLiteral("/instance.socket"));
        QVERIFY(!claimFromAnotherThread(folder, 300));
    }

    void aRuntimeFolderThatIsNotOursIsPassedOver()
    {
        // Another user made our runtime folder's "Vantorel" first (a link to their own).
        QTemporaryDir runtime;
        QTemporaryDir theirs;
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        QVERIFY(QFile::link(theirs.path(), runtime.filePath(QStringLiteral("Vantorel"))));
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        {
            SingleInstance first;
            QVERIFY(first.claim());
            QSignalSpy requests(&first, &SingleInstance::openWindowRequested);
            QVERIFY(!claimFromAnotherThread(QString()));
            QTRY_COMPARE(requests.count(), 1);
        }
        QVERIFY(QDir(theirs.path()).isEmpty());
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    // 200 launches at once, while each window takes a while to open: requests that come in
    // while one is served are answered by one more window, and no more than one window opens
    // per gap.
    void aFloodOfRequestsOpensOneOrAFewWindows()
    {
        constexpr int gapMs = 1000;
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Vantorel"));
        SingleInstance first(folder, nullptr, 3000, 30000, gapMs);
        QVERIFY(first.claim());
        int windows = 0;
        connect(&first, &SingleInstance::openWindowRequested, this, [&windows] {
            ++windows;
            QThread::msleep(200); // a window being built holds the main thread
        });

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(flood(folder + QStringLiteral("/instance.socket"), 200), 200);
        const qint64 floodMs = clock.elapsed();
        // The requests still waiting when the flood ended get their one window.
        QTRY_VERIFY_WITH_TIMEOUT(windows >= 1, 10000);
        QTest::qWait(3 * gapMs);
        QVERIFY(windows >= 1);
        // One at once, then at most one a gap while requests kept coming, and the last one.
        const qint64 allowed = 2 + floodMs / gapMs;
        QVERIFY2(windows <= allowed,
                 qPrintable(
                     QStringLiteral("%1 windows for a flood of %2 ms").arg(windows).arg(floodMs)));
    }

    void peersThatSayTooMuchOrNothingAreDropped_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("no line end") << QByteArray(4096, 'x');
        QTest::newRow("half a line") << QByteArray("open-win");
    }

    void peersThatSayTooMuchOrNothingAreDropped()
    {
        QFETCH(QByteArray, sent);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Vantorel"));
        SingleInstance first(folder, nullptr, 3000, 300);
        QVERIFY(first.claim());
        QSignalSpy requests(&first, &SingleInstance::openWindowRequested);
        QLocalSocket peer;
        peer.connectToServer(folder + QStringLiteral("/instance.socket"));
        QVERIFY(peer.waitForConnected(2000));
        peer.write(sent);
        peer.flush();
        QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 3000);
        QCOMPARE(requests.count(), 0);
        // The instance still serves the next launch.
        QVERIFY(!claimFromAnotherThread(folder));
        QTRY_COMPARE(requests.count(), 1);
    }
};

VANTOREL_TEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
