/*
 * Drives the connection launcher in process, from launch through the keychain reads, a scripted
 * preparation and a fake driver to an opened workspace or a failure. Each test builds its own
 * fixture and queues its preparation steps before the launch that takes them; a launch that finds
 * no step queued prepares successfully. A step can be held while preparing or while connecting,
 * which lets a cancel, a deletion or a second launch land at a known point. The tests then let the
 * event loop run and compare the launcher's task, connecting id and failure with what the hub, the
 * session and the store show.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/FakeTunnel.h"
#include "fixtures/RecordingKeychain.h"
#include "fixtures/ScriptedPrepare.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/workspace/ConnectionLauncher.h"
#include "core/workspace/WorkspaceHub.h"

#include <QCoroFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QRegularExpression>
#include <QSignalSpy>
#include <deque>
#include <map>

using namespace vantorel;
using SessionState = DatabaseSession::State;
using test::fakeParameters;
using test::ScriptedPrepare;

namespace {

// The services of the two keychain items an attempt may read. Under either one the account is the
// connection's id as text, so the tests tell the reads apart by service alone.
const QString kPasswordService = QStringLiteral("com.vantorel.connection");
const QString kSSHService = QStringLiteral("com.vantorel.ssh");

WorkspaceOptions emptyCatalogue()
{
    WorkspaceOptions options;
    // The factory ignores the console sink and makes a new provider on every call, so no two calls
    // share one.
    options.makeSchemaProvider = [](ConsoleSink) {
        return std::make_shared<EmptySchemaProvider>();
    };
    return options;
}

using test::RecordingKeychain;

// A launcher over its own session registry, store, hub and keychain.
struct LauncherFixture
{
    // Members are built from top to bottom and destroyed in reverse, so the service stands above
    // the hub and the launcher made from it, and the container above the reference to its context.
    std::shared_ptr<RecordingKeychain> keychain = std::make_shared<RecordingKeychain>();
    DatabaseService service;
    ModelContainer container {makeModelSchema(), ModelConfiguration::inMemory()};
    ModelContext &context = container.mainContext();
    std::unique_ptr<WorkspaceHub> hub = std::make_unique<WorkspaceHub>(service, emptyCatalogue());
    ScriptedPrepare prepare;
    ConnectionLauncherPtr launcher = ConnectionLauncher::create(service, prepare.function());
    std::map<QString, Connection *> connections;

    // The keychain backend is set through a static call and so is shared by the whole process. It
    // is put in place before a test can store a secret and taken away again when the fixture ends.
    LauncherFixture() { KeychainStore::setBackend(keychain); }
    ~LauncherFixture()
    {
        // The launcher is let go before the backend is removed. An attempt still running would
        // keep the launcher alive beyond this line, so tests let their attempts end first.
        launcher.reset();
        KeychainStore::setBackend(nullptr);
    }

    // Makes the connection the first time a name is used and hands back the same object
    // afterwards, so all helpers given "A" work on one id. The slot is a reference into the map:
    // an unknown name adds a null entry, which the assignment then fills. The first use also saves
    // the context, so a test that counts saves or plants an unsaved object has to ask for its
    // connection beforehand.
    Connection &connection(const QString &name)
    {
        Connection *&slot = connections[name];
        if (!slot) {
            slot = new Connection(name, DatabaseEngine::postgres, QStringLiteral("db.example.com"),
                                  5432, QStringLiteral("app"), QStringLiteral("me"),
                                  SSLMode::prefer, false, QString());
            context.insert(slot);
            context.save();
        }
        return *slot;
    }
    // The parameter is the keychain service and hides the fixture's member of the same name.
    // Storing a secret for a new name also creates its connection, since the account comes from
    // the id.
    void store(const QString &service, const QString &name, const QString &secret)
    {
        KeychainStore::saveSecret(secret, service, uuidText(connection(name).id()));
    }
    void launch(const QString &name) { launcher->launch(connection(name), *hub, context); }
    DatabaseSessionPtr session(const QString &name) { return service.session(connection(name)); }
    bool opened(const QString &name) { return hub->hasWorkspace(connection(name).id()); }
    // This also holds before any launch. Waiting for it straight after a launch works because
    // launch sets the task before it returns, unless the attempt has already ended by then.
    bool settled() const { return !launcher->connectTask() && !launcher->connectingID(); }
    QString failureMessage() const
    {
        // An empty string stands for no failure, so the outcome table can compare one text column
        // for both results.
        return launcher->failure() ? launcher->failure()->message : QString();
    }
};

// The rows of a launch of A held "prepare" (its preparation waits) or "connect" (its driver
// does).
void heldAttemptRows()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("while preparing") << QStringLiteral("prepare");
    QTest::newRow("while connecting") << QStringLiteral("connect");
}

// Launches A with the step held where the row says, and waits until it is held there.
void holdAttempt(LauncherFixture &f, const QString &where, ScriptedPrepare::Step &step)
{
    // At most one of the two holds is set. Both are decided before the step is queued, and the
    // caller keeps the step because a held connect is released through its driver.
    step.hold = where == u"prepare";
    step.driver->setHoldConnect(where == u"connect");
    f.prepare.enqueue(step);
    f.launch(QStringLiteral("A"));
    // The helper comes back only once the attempt has reached the stage in the row. A cancel or a
    // deletion made earlier would meet the attempt at some other stage and leave the row's case
    // untested.
    if (where == u"prepare")
        QTRY_COMPARE(f.prepare.calls().size(), 1);
    else
        QTRY_VERIFY(step.driver->isConnecting());
}

} // namespace

class ConnectionLauncherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void attemptOutcomes_data()
    {
        QTest::addColumn<bool>("ssh");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("sshSecret");
        QTest::addColumn<int>("passwordStatus");
        QTest::addColumn<int>("sshStatus");
        QTest::addColumn<QString>("prepareError");
        QTest::addColumn<QString>("connectError");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QString>("failure");

        // The expected reads are compared in order: the password first, then the SSH item, and
        // that one only for a connection with SSH enabled whose password read did not fail.
        const QStringList passwordOnly {kPasswordService};
        const QStringList both {kPasswordService, kSSHService};
        // "-" stores nothing.
        QTest::newRow("stored password") << false << "pw" << "-" << 0 << 0 << "" << ""
                                         << passwordOnly << "";
        // A missing password is no failure. The preparation receives no value, which differs from
        // an empty text, and the workspace still opens.
        QTest::newRow("no stored password")
            << false << "-" << "-" << 0 << 0 << "" << "" << passwordOnly << "";
        QTest::newRow("without SSH its item is not read")
            << false << "pw" << "tunnel" << 0 << 0 << "" << "" << passwordOnly << "";
        QTest::newRow("SSH secret") << true << "pw" << "tunnel" << 0 << 0 << "" << "" << both
                                    << "";
        // The same status that ends the attempt on the password item in the next row is tolerated
        // here: the attempt goes on as if no SSH secret were stored.
        QTest::newRow("SSH read error counts as none")
            << true << "pw" << "tunnel" << 0 << int(KeychainStore::kStatusAuthFailed) << "" << ""
            << both << "";
        // The SSH item is absent from the expected reads because the failed password read ends the
        // attempt before that item is asked for.
        QTest::newRow("Keychain failure") << true << "pw" << "tunnel"
                                          << int(KeychainStore::kStatusAuthFailed) << 0 << ""
                                          << "" << passwordOnly
            << "Keychain error (status -25293)";
        QTest::newRow("preparation error")
            << true << "pw" << "tunnel" << 0 << 0 << "The SSH server refused the login." << ""
            << both << "The SSH server refused the login.";
        QTest::newRow("failed session")
            << false << "pw" << "-" << 0 << 0 << "" << "password authentication failed"
            << passwordOnly << "password authentication failed";
    }

    void attemptOutcomes()
    {
        QFETCH(bool, ssh);
        QFETCH(QString, password);
        QFETCH(QString, sshSecret);
        QFETCH(int, passwordStatus);
        QFETCH(int, sshStatus);
        QFETCH(QString, prepareError);
        QFETCH(QString, connectError);
        QFETCH(QStringList, reads);
        QFETCH(QString, failure);
        // Turns the "-" marker into an absent value, while an empty text would stay a value that
        // is present. The same conversion decides what is stored and what the preparation should
        // receive.
        const auto given = [](const QString &text) {
            return text == u"-" ? std::nullopt : std::optional<QString>(text);
        };

        LauncherFixture f;
        Connection &c = f.connection(QStringLiteral("A"));
        c.setSshEnabled(ssh);
        // The SSH flag is saved now, so that the check for unsaved changes at the end speaks only
        // of what the attempt itself did.
        f.context.save();
        if (given(password))
            f.store(kPasswordService, QStringLiteral("A"), password);
        if (given(sshSecret))
            f.store(kSSHService, QStringLiteral("A"), sshSecret);
        if (passwordStatus)
            f.keychain->failReads(kPasswordService, passwordStatus);
        if (sshStatus)
            f.keychain->failReads(kSSHService, sshStatus);
        ScriptedPrepare::Step step;
        step.error = prepareError;
        if (!connectError.isEmpty())
            step.driver->failConnect(connectError);
        f.prepare.enqueue(step);

        QSignalSpy task(f.launcher.get(), &ConnectionLauncher::connectTaskChanged);
        QSignalSpy failed(f.launcher.get(), &ConnectionLauncher::failureChanged);
        // An attempt may end before launch returns (a keychain read finished before it was
        // awaited), so what it passed through is recorded rather than looked at afterwards.
        QList<std::optional<QUuid>> connectingIDs;
        // The receiver is the test object, which outlives this function, while the lambda refers
        // to local variables. That is why the connection is kept and cut by hand once the attempt
        // is over.
        const QMetaObject::Connection watch
            = connect(f.launcher.get(), &ConnectionLauncher::connectingIDChanged, this,
                      [&] { connectingIDs.append(f.launcher->connectingID()); });
        const QDateTime before = QDateTime::currentDateTime();
        f.launch(QStringLiteral("A"));
        QTRY_VERIFY(f.settled());
        disconnect(watch);
        // One change sets the id and one clears it, and the task changes twice for the same
        // reason. A repeated or missing notification would show up in the list or the count.
        QCOMPARE(connectingIDs, (QList<std::optional<QUuid>> {c.id(), std::nullopt}));
        QCOMPARE(task.count(), 2);

        QCOMPARE(f.keychain->reads(), reads);
        // A password that can't be read has to stop the attempt before any preparation, so no call
        // may have been recorded.
        if (passwordStatus) {
            QVERIFY(f.prepare.calls().isEmpty());
        } else {
            QCOMPARE(f.prepare.calls().size(), 1);
            const ScriptedPrepare::Call call = f.prepare.calls().first();
            QCOMPARE(call.password, given(password));
            // A stored SSH secret reaches the preparation only when SSH is enabled and its read
            // succeeded. In the row without SSH "tunnel" is stored, yet the preparation must get
            // no value.
            QCOMPARE(call.sshSecret, ssh && !sshStatus ? given(sshSecret) : std::nullopt);
        }
        QCOMPARE(f.failureMessage(), failure);
        QCOMPARE(failed.count(), failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty()) {
            QCOMPARE(f.launcher->failure()->connection.data(), &c);
            QVERIFY(!f.opened(QStringLiteral("A")));
            QVERIFY(!c.lastUsedAt());
            return;
        }
        QVERIFY(f.opened(QStringLiteral("A")));
        QCOMPARE(f.hub->activeConnectionID(), std::optional<QUuid>(c.id()));
        QCOMPARE(f.session(QStringLiteral("A"))->state().kind, SessionState::Kind::connected);
        // The stamp may lie up to a second before the time taken ahead of the launch. The next
        // check shows that it was also saved and not merely set on the object.
        QVERIFY(c.lastUsedAt() && *c.lastUsedAt() >= before.addSecs(-1));
        QVERIFY(!f.context.hasChanges());
    }

    // Launching a connection whose session is already connected opens its workspace before launch
    // returns. It reads no secret, stamps no last use and leaves an attempt for another connection
    // where it was.
    void connectedSessionOpensAtOnce()
    {
        LauncherFixture f;
        Connection &a = f.connection(QStringLiteral("A"));
        test::waitFor(f.session(QStringLiteral("A"))
                          ->connect(fakeParameters(std::make_shared<test::FakeDriver>()), nullptr));
        // Another connection's attempt is under way meanwhile.
        ScriptedPrepare::Step held;
        held.hold = true;
        f.prepare.enqueue(held);
        f.launch(QStringLiteral("B"));
        QTRY_COMPARE(f.prepare.calls().size(), 1);
        // The attempt for B has read the keychain by now, so the launch of A is measured against
        // this snapshot and not against an empty list.
        const QStringList readsBefore = f.keychain->reads();

        f.launch(QStringLiteral("A"));
        QVERIFY(f.opened(QStringLiteral("A")));
        QCOMPARE(f.hub->activeConnectionID(), std::optional<QUuid>(a.id()));
        QCOMPARE(f.keychain->reads(), readsBefore);
        QVERIFY(!a.lastUsedAt());
        QCOMPARE(f.launcher->connectingID(), std::optional<QUuid>(f.connection("B").id()));

        f.prepare.release();
        QTRY_VERIFY(f.settled());
        QVERIFY(f.opened(QStringLiteral("B")));
    }

    void secondLaunchWhileConnectingChangesNothing_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("same connection") << QStringLiteral("A");
        QTest::newRow("another connection") << QStringLiteral("B");
    }

    void secondLaunchWhileConnectingChangesNothing()
    {
        QFETCH(QString, second);
        LauncherFixture f;
        ScriptedPrepare::Step held;
        held.hold = true;
        f.prepare.enqueue(held);
        f.launch(QStringLiteral("A"));
        QTRY_COMPARE(f.prepare.calls().size(), 1);
        // Kept to show afterwards that the running attempt still has the very same token, which a
        // replaced attempt would not.
        const std::optional<CancellationToken> task = f.launcher->connectTask();
        QSignalSpy connecting(f.launcher.get(), &ConnectionLauncher::connectingIDChanged);
        QSignalSpy tasks(f.launcher.get(), &ConnectionLauncher::connectTaskChanged);

        f.launch(second);
        // Something that must not happen can't be waited for, so the event loop runs for a moment
        // and gives work queued by the second launch the time to show itself.
        QTest::qWait(50);
        QCOMPARE(connecting.count(), 0);
        QCOMPARE(tasks.count(), 0);
        QCOMPARE(f.launcher->connectTask(), task);
        QCOMPARE(f.prepare.calls().size(), 1);
        QCOMPARE(f.keychain->reads().size(), 1);

        f.prepare.release();
        QTRY_VERIFY(f.settled());
        // The ignored launch isn't queued for later either: when A is done its workspace is the
        // only one, also in the row where B was asked for.
        QCOMPARE(f.hub->workspaces().size(), 1);
        QVERIFY(f.opened(QStringLiteral("A")));
    }

    // The session ends neither connected nor failed: disconnected while connecting (idle), or
    // already connecting elsewhere (connecting).
    void sessionNotConnectedGivesTheGenericText_data()
    {
        QTest::addColumn<bool>("disconnectMeanwhile");
        QTest::newRow("idle") << true;
        QTest::newRow("connecting") << false;
    }

    void sessionNotConnectedGivesTheGenericText()
    {
        QFETCH(bool, disconnectMeanwhile);
        LauncherFixture f;
        Connection &a = f.connection(QStringLiteral("A"));
        const auto tunnel = std::make_shared<test::FakeTunnel>();
        auto elsewhere = std::make_shared<test::FakeDriver>();
        ScriptedPrepare::Step step;
        step.tunnel = tunnel;
        if (disconnectMeanwhile) {
            step.driver->setHoldConnect(true);
        } else {
            // Someone else's connect of the same session is still waiting on its server.
            elsewhere->setHoldConnect(true);
            // This connect isn't awaited, as its driver stays held until the end of the test. The
            // session turns to connecting before the call returns, which the next line relies on.
            f.session(QStringLiteral("A"))->connect(fakeParameters(elsewhere), nullptr);
            QCOMPARE(f.session(QStringLiteral("A"))->state().kind, SessionState::Kind::connecting);
        }
        f.prepare.enqueue(step);
        f.launch(QStringLiteral("A"));
        if (disconnectMeanwhile) {
            QTRY_VERIFY(step.driver->isConnecting());
            // This ends the session but not the attempt. The attempt goes on, finds the session
            // idle and reports a failure, whereas a cancelled attempt reports none.
            f.launcher->disconnectSession(a);
            step.driver->releaseConnect();
        }
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.failureMessage(), QStringLiteral("Couldn't connect to the database."));
        QVERIFY(!f.opened(QStringLiteral("A")));
        // In both rows the tunnel made for this attempt has to be stopped, even where the session
        // was busy with somebody else's connect and never used it.
        QVERIFY(!tunnel->isRunning());
        if (!disconnectMeanwhile) {
            // The attempt that gave up must not have disturbed the connect it ran into: once that
            // server answers, the session becomes connected.
            elsewhere->releaseConnect();
            QTRY_COMPARE(f.session(QStringLiteral("A"))->state().kind,
                         SessionState::Kind::connected);
        }
    }

    void failedSaveStillOpensTheWorkspace()
    {
        LauncherFixture f;
        Connection &a = f.connection(QStringLiteral("A"));
        // An unsaved twin with the same id makes the next save fail.
        f.context.insert(new Connection(QStringLiteral("twin"), DatabaseEngine::postgres,
                                        QString(), 1, QString(), QString(), SSLMode::prefer, false,
                                        QString(), {}, a.id()));
        // Qt Test also fails a test when an announced message never arrives, so this line demands
        // the warning as well as keeping it out of the log.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("couldn't save the connection")));
        f.launch(QStringLiteral("A"));
        QTRY_VERIFY(f.settled());
        QVERIFY(f.opened(QStringLiteral("A")));
        QVERIFY(a.lastUsedAt());
        // The stamp stays on the object as an unsaved change. The failed save is only logged and
        // isn't reported as a failure of the launch.
        QVERIFY(f.context.hasChanges());
        QVERIFY(!f.launcher->failure());
    }

    void cancelling_data() { heldAttemptRows(); }

    void cancelling()
    {
        QFETCH(QString, where);
        LauncherFixture f;
        Connection &a = f.connection(QStringLiteral("A"));
        const auto tunnel = std::make_shared<test::FakeTunnel>();
        ScriptedPrepare::Step step;
        step.tunnel = tunnel;
        holdAttempt(f, where, step);

        // Another connection's cancel is none of this attempt's business.
        f.launcher->cancel(f.connection(QStringLiteral("B")));
        QCOMPARE(f.launcher->connectingID(), std::optional<QUuid>(a.id()));
        QVERIFY(f.launcher->connectTask());

        // Copied first because the cancel clears the launcher's own token. The copy shares its
        // state with the attempt and so shows the cancellation.
        const CancellationToken token = *f.launcher->connectTask();
        f.launcher->cancel(a);
        QVERIFY(token.isCancelled());
        // Id and task are gone as soon as cancel returns, although the session's disconnect may
        // still be running; hence the session's state is waited for below.
        QVERIFY(!f.launcher->connectingID());
        QVERIFY(!f.launcher->connectTask());
        // The server's late answer finds the attempt abandoned.
        step.driver->releaseConnect();
        QTRY_COMPARE(f.session(QStringLiteral("A"))->state(), SessionState::idle());
        // Leaves time for a late continuation of the attempt to open, stamp or report something
        // before the checks that it did none of these.
        QTest::qWait(50);
        QVERIFY(!f.launcher->failure());
        QVERIFY(!f.opened(QStringLiteral("A")));
        QVERIFY(!tunnel->isRunning());
        QVERIFY(!f.session(QStringLiteral("A"))->driver());
        QVERIFY(!a.lastUsedAt());
    }

    // The connection deleted (another window, an agent) while it connects: no workspace opens
    // for it, nothing is stamped or saved on it, the session it left goes, and the launcher
    // says why.
    void aConnectionDeletedWhileItConnectsOpensNothing_data() { heldAttemptRows(); }

    void aConnectionDeletedWhileItConnectsOpensNothing()
    {
        QFETCH(QString, where);
        LauncherFixture f;
        Connection &a = f.connection(QStringLiteral("A"));
        ScriptedPrepare::Step step;
        holdAttempt(f, where, step);
        // Attached after the set-up so that it counts only the save that deletes the connection. A
        // second one would mean that the attempt had saved as well.
        QSignalSpy saves(&f.context, &ModelContext::didSave);
        // The object is still read through the reference further down, so the test depends on it
        // staying allocated after it has been removed and the removal saved.
        f.context.remove(&a);
        f.context.save();
        if (where == u"prepare")
            f.prepare.release();
        else
            step.driver->releaseConnect();
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.failureMessage(), QStringLiteral("The connection no longer exists."));
        QVERIFY(!f.hub->hasWorkspace(a.id()));
        QVERIFY(!f.hub->activeConnectionID());
        QCOMPARE(saves.size(), 1);
        QVERIFY(!a.lastUsedAt());
        QTRY_COMPARE(f.service.session(a)->state(), SessionState::idle());
    }

    // Cancel, then open again at once while the cancelled attempt's disconnect still stops its
    // tunnel: the new attempt waits for that end instead of finding the session connecting.
    void aRetryWaitsForTheCancelledDisconnect()
    {
        LauncherFixture f;
        Connection &a = f.connection(QStringLiteral("A"));
        const auto slowTunnel = std::make_shared<test::FakeTunnel>(40001);
        // A held stop keeps the cancelled attempt's disconnect from finishing. This stretches the
        // short period in which the session still counts as connecting.
        slowTunnel->setHoldStop(true);
        ScriptedPrepare::Step slow;
        slow.tunnel = slowTunnel;
        slow.driver->setHoldConnect(true);
        ScriptedPrepare::Step retry;
        retry.tunnel = std::make_shared<test::FakeTunnel>(40002);
        f.prepare.enqueue(slow);
        f.prepare.enqueue(retry);

        f.launch(QStringLiteral("A"));
        QTRY_VERIFY(slow.driver->isConnecting());
        f.launcher->cancel(a);
        // The stop has been requested but not completed, which is exactly the state a quick retry
        // meets.
        QTRY_COMPARE(slowTunnel->stopCount(), 1);
        QCOMPARE(f.session(QStringLiteral("A"))->state(), SessionState::connecting());
        f.launch(QStringLiteral("A"));
        QVERIFY(f.launcher->connectTask());
        // Nothing of the retry runs while the old session is still on its way down.
        QTest::qWait(100);
        // The one recorded preparation belongs to the cancelled attempt. The retry already has its
        // task but must not prepare until the session is down.
        QCOMPARE(f.prepare.calls().size(), 1);

        slowTunnel->releaseStop();
        // The server's late answer to the cancelled attempt changes nothing.
        slow.driver->releaseConnect();
        QTRY_VERIFY_WITH_TIMEOUT(f.settled(), 10000);
        QVERIFY2(!f.launcher->failure(), qPrintable(f.failureMessage()));
        QVERIFY(f.opened(QStringLiteral("A")));
        QCOMPARE(f.session(QStringLiteral("A"))->state().kind, SessionState::Kind::connected);
        // The cancelled driver answers late as well, so being connected isn't enough: the session
        // has to hold the driver of the retry.
        QCOMPARE(f.session(QStringLiteral("A"))->driver(), DatabaseDriverPtr(retry.driver));
        QVERIFY(retry.tunnel->isRunning());
        QVERIFY(!slowTunnel->isRunning());
    }

    void lateEndOfACancelledAttemptLeavesTheNewerOneAlone()
    {
        LauncherFixture f;
        const auto lateTunnel = std::make_shared<test::FakeTunnel>();
        ScriptedPrepare::Step late;
        late.hold = true;
        // This preparation runs on after its attempt is cancelled, so the old attempt ends only
        // once the one for B has taken its place in the launcher.
        late.ignoresCancel = true;
        late.tunnel = lateTunnel;
        ScriptedPrepare::Step newer;
        newer.hold = true;
        f.prepare.enqueue(late);
        f.prepare.enqueue(newer);

        f.launch(QStringLiteral("A"));
        QTRY_COMPARE(f.prepare.calls().size(), 1);
        f.launcher->cancel(f.connection(QStringLiteral("A")));
        f.launch(QStringLiteral("B"));
        QTRY_COMPARE(f.prepare.calls().size(), 2);
        const std::optional<CancellationToken> newerTask = f.launcher->connectTask();
        QVERIFY(newerTask);

        // Each release frees one held preparation, the oldest first: this one ends the cancelled
        // attempt for A, the one at the end lets B go on.
        f.prepare.release(); // the cancelled attempt ends now
        // The late preparation still delivers a tunnel, which the abandoned attempt must stop.
        // Beyond that it may not clear the id or the task, since they now belong to B.
        QTRY_COMPARE(lateTunnel->stopCount(), 1);
        QTest::qWait(50);
        QCOMPARE(f.launcher->connectingID(), std::optional<QUuid>(f.connection("B").id()));
        QCOMPARE(f.launcher->connectTask(), newerTask);
        QVERIFY(!f.opened(QStringLiteral("A")));
        QCOMPARE(f.session(QStringLiteral("A"))->state(), SessionState::idle());
        QVERIFY(!f.launcher->failure());

        f.prepare.release();
        QTRY_VERIFY(f.settled());
        QVERIFY(f.opened(QStringLiteral("B")));
    }

    void everyFailureIsNewAndLaunchKeepsTheLast()
    {
        LauncherFixture f;
        ScriptedPrepare::Step failing;
        failing.error = QStringLiteral("no route to host");
        f.prepare.enqueue(failing);
        f.prepare.enqueue(failing);
        f.launch(QStringLiteral("A"));
        QTRY_VERIFY(f.settled());
        QVERIFY(f.launcher->failure());
        // Both failures carry the same text, so only the id can tell the second from the first.
        const QUuid first = f.launcher->failure()->id;
        f.launch(QStringLiteral("A"));
        QTRY_VERIFY(f.settled());
        QVERIFY(f.launcher->failure()->id != first);
        QCOMPARE(f.failureMessage(), QStringLiteral("no route to host"));

        // A successful launch leaves the last failure for its view to clear.
        f.launch(QStringLiteral("A"));
        QTRY_VERIFY(f.settled());
        QVERIFY(f.opened(QStringLiteral("A")));
        QCOMPARE(f.failureMessage(), QStringLiteral("no route to host"));
        QSignalSpy failed(f.launcher.get(), &ConnectionLauncher::failureChanged);
        // Setting a failure notifies even when nothing changes: the first call clears it, the
        // second finds it already clear, and both are counted. The connecting id below notifies
        // only on a real change.
        f.launcher->setFailure(std::nullopt);
        f.launcher->setFailure(std::nullopt);
        QCOMPARE(failed.count(), 2);
        QSignalSpy connecting(f.launcher.get(), &ConnectionLauncher::connectingIDChanged);
        f.launcher->setConnectingID(std::nullopt);
        QCOMPARE(connecting.count(), 0);
    }

    // The attempt keeps its launcher; a window gone meanwhile gets nothing opened.
    void attemptOutlivesItsLauncherAndWindow()
    {
        LauncherFixture f;
        ScriptedPrepare::Step held;
        held.hold = true;
        f.prepare.enqueue(held);
        f.launch(QStringLiteral("A"));
        QTRY_COMPARE(f.prepare.calls().size(), 1);
        // Watches the launcher without owning it. After the two resets the running attempt is what
        // keeps it alive, and the reference has to expire once that attempt ends.
        const std::weak_ptr<ConnectionLauncher> weak = f.launcher;
        f.launcher.reset();
        f.hub.reset();
        QVERIFY(!weak.expired());
        f.prepare.release();
        QTRY_VERIFY(weak.expired());
        // Losing the window doesn't abort the attempt: the session still connects and the last use
        // is stamped, there is just no hub left to open a workspace in.
        QCOMPARE(f.session(QStringLiteral("A"))->state().kind, SessionState::Kind::connected);
        QVERIFY(f.connection(QStringLiteral("A")).lastUsedAt());
    }
};

VANTOREL_TEST_MAIN(ConnectionLauncherTest)
#include "tst_connection_launcher.moc"
