#include "fixtures/TestSupport.h"

#include "core/app/SingleInstance.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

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
};

VANTOREL_TEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
