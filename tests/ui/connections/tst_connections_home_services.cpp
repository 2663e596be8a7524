/*
 * Clicks a connection card in a launcher window and checks what a real connection attempt leads
 * to: the workspace, the failure screen, or the home again after a cancel. WindowFixture holds the
 * store, the settings and the window, and a test calls add(), show() and clickCard() in that
 * order. The attempts run against a PostgreSQL service, an encrypted SQLite file or a local server
 * that stays silent. Sessions live in the shared DatabaseService and not in the window, so the
 * fixture closes them itself when a test ends.
 */
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/connections/ConnectionsHome.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/workspace/WorkspaceHub.h"
#include "ui/app/LauncherWindow.h"
#include "ui/app/RootView.h"
#include "ui/connections/ConnectingOverlay.h"
#include "ui/connections/ConnectionFailedView.h"
#include "ui/connections/ConnectionGridView.h"
#include "ui/connections/ContentView.h"
#include "ui/kit/StyledButton.h"

#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using SessionState = DatabaseSession::State;

namespace {

// Secrets are filed under this service name and the connection's UUID as text. Both must match
// what the connecting code looks up, or the attempt runs without its password.
const QString kPasswordService = QStringLiteral("com.vantorel.connection");
// This is an upper limit for one attempt, not a delay: the waits that use it end as soon as their
// condition holds.
constexpr int kAttemptLimitMS = 30000;

// A launcher window over a store on disk whose home opens connections for real.
struct WindowFixture
{
    // Members are destroyed in reverse order, so the folder has to stay first: the settings and
    // the store below keep their files in it.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    ModelContainer container {makeModelSchema(),
                              ModelConfiguration::file(dir.filePath(QStringLiteral("T.store")))};
    std::unique_ptr<LauncherWindow> window;
    Connection *connection = nullptr;

    WindowFixture()
    {
        // Onboarding is marked as done before the window exists, so that the launcher goes to the
        // home with its connection cards.
        defaults.setValue(QStringLiteral("onboarding.completed"), true);
        ContentView::installAsHome();
    }
    // The order matters. The hub is reached through the window, so its close comes first, then the
    // window goes, and the shared session is closed last. The checks for null cover a test that
    // ended before add() or show().
    ~WindowFixture()
    {
        if (window && connection)
            test::waitFor(root()->hub().close(connection->id()));
        window.reset();
        if (connection)
            test::waitFor(DatabaseService::shared().closeSession(connection->id()));
        RootView::setHomeFactory({});
    }

    // Call this before show(), and after init() has installed the keychain backend that receives
    // the secret. Passing no secret stores nothing, which is different from storing an empty one.
    void add(Connection *made, const std::optional<QString> &secret)
    {
        connection = made;
        container.mainContext().insert(made);
        container.mainContext().save();
        if (secret)
            KeychainStore::saveSecret(*secret, kPasswordService, uuidText(made->id()));
    }
    void show()
    {
        window = std::make_unique<LauncherWindow>(&container, defaults, nullptr,
                                                  LauncherWindow::Actions {});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    RootView *root() const { return window->rootView(); }
    // Gives null when the root shows something other than the home, as it does once the workspace
    // has opened. Callers check for that or use it only while the home is known to be up.
    ContentView *home() const { return qobject_cast<ContentView *>(root()->content()); }
    void clickCard()
    {
        ConnectionGridView *grid = home()->grid();
        // The card has no valid rectangle until the grid has been laid out, so the click waits for
        // one. The rectangle is in viewport coordinates, and the click is sent to the viewport to
        // match.
        QTRY_VERIFY(grid->itemRect(connection->id()).isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->itemRect(connection->id()).center());
    }
    // Waits for the attempt to end in the workspace or on the failure screen.
    void waitForOutcome()
    {
        QTRY_VERIFY_WITH_TIMEOUT(root()->showsWorkspace() || (home() && home()->failureView()),
                                 kAttemptLimitMS);
    }
    // Takes a time noted before the click and checks the screen, the connection's last use and the
    // session together. If the workspace is not up, the failure screen's own message becomes the
    // test's message.
    void verifyOpened(const QDateTime &before)
    {
        QVERIFY2(root()->showsWorkspace(),
                 qPrintable(home() && home()->failureView() ? home()->failureView()->message()
                                                            : QString()));
        QCOMPARE(root()->content()->objectName(), QStringLiteral("WorkspacePlaceholder"));
        // The second of slack allows for a stored time without fractions. With a click at
        // 12:00:00.7 and a stamp of 12:00:00, the limit is 11:59:59.7 and the check passes.
        QVERIFY(connection->lastUsedAt() && *connection->lastUsedAt() >= before.addSecs(-1));
        QCOMPARE(DatabaseService::shared().session(*connection)->state().kind,
                 SessionState::Kind::connected);
    }
};

// Port 0 stands for the service's own port; any other value replaces it, and pg.port() is then not
// called at all.
Connection *postgresConnection(const test::ServiceInfo &pg, int port = 0)
{
    return new Connection(QStringLiteral("real"), DatabaseEngine::postgres, pg.value("host"),
                          port ? port : pg.port(), pg.value("dbname"), pg.value("user"),
                          SSLMode::prefer, false, QString());
}

int closedPort()
{
    // Listening without a port number makes the system pick a free one. The probe is destroyed on
    // return, so nothing listens on that port by the time the caller uses it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class ConnectionsHomeServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test and each data row starts with an empty keychain, so a password saved by one can't
    // help the next to connect.
    void init() { KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>()); }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    void postgresOpensThroughTheOverlay()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        WindowFixture f;
        f.add(postgresConnection(pg), pg.value("password"));
        f.show();
        const QDateTime before = QDateTime::currentDateTime();
        f.clickCard();
        // Keychain and connect take a moment; the overlay shows meanwhile unless it is done.
        QVERIFY(f.root()->showsWorkspace() || f.home()->connectingOverlay());
        f.waitForOutcome();
        f.verifyOpened(before);
    }

    void failuresShowTheServersTextAndRetryWorks_data()
    {
        QTest::addColumn<bool>("closedPort");
        QTest::newRow("wrong password") << false;
        QTest::newRow("closed port") << true;
    }

    void failuresShowTheServersTextAndRetryWorks()
    {
        QFETCH(bool, closedPort);
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        WindowFixture f;
        // The fetched bool hides the function of the same name, hence the leading colons. Each row
        // breaks one thing only: a port that refuses with the right password, or the right port
        // with a wrong password.
        f.add(postgresConnection(pg, closedPort ? ::closedPort() : 0),
              closedPort ? pg.value("password") : QStringLiteral("not it"));
        f.show();
        f.clickCard();
        f.waitForOutcome();
        ConnectionFailedView *failed = f.home()->failureView();
        QVERIFY(failed);
        const QString expected = closedPort ? QStringLiteral("refused")
                                            : QStringLiteral("password authentication failed");
        QVERIFY2(failed->message().contains(expected), qPrintable(failed->message()));
        // A failed attempt must not count as a use of the connection.
        QVERIFY(!f.connection->lastUsedAt());

        // Mend the cause, then Retry opens it.
        if (closedPort) {
            // The correction is made to the stored port or secret, not to the failed attempt, so
            // Retry has to read them afresh to succeed.
            f.connection->setPort(pg.port());
            f.container.mainContext().save();
        } else {
            KeychainStore::saveSecret(pg.value("password"), kPasswordService,
                                      uuidText(f.connection->id()));
        }
        const QDateTime before = QDateTime::currentDateTime();
        QTest::mouseClick(failed->retryButton(), Qt::LeftButton);
        // This waits for the workspace alone. waitForOutcome() would also accept the failure
        // screen, which may still be up from the first attempt.
        QTRY_VERIFY_WITH_TIMEOUT(f.root()->showsWorkspace(), kAttemptLimitMS);
        f.verifyOpened(before);
    }

    void encryptedSQLiteOpens()
    {
        WindowFixture f;
        const QString path = f.dir.filePath(QStringLiteral("secret.db"));
        QVERIFY(test::makeEncryptedSQLiteFile(path, QStringLiteral("correct horse")));
        auto *c = new Connection(QStringLiteral("file"), DatabaseEngine::sqlite, QString(), 0,
                                 QString(), QString(), SSLMode::prefer, false, path);
        // The cipher, the key mode and the secret have to agree with how the file was encrypted,
        // or it can't be opened.
        c->setSqliteEncrypted(true);
        c->setSqliteCipherRaw(QStringLiteral("chacha20"));
        c->setSqliteKeyModeRaw(QStringLiteral("passphrase"));
        f.add(c, QStringLiteral("correct horse"));
        f.show();
        const QDateTime before = QDateTime::currentDateTime();
        f.clickCard();
        f.waitForOutcome();
        f.verifyOpened(before);
    }

    // The server accepts and never answers; the user cancels while the connect waits.
    void cancelWhileASilentServerHolds()
    {
        // The server is declared before the fixture, so it is still listening while the fixture's
        // destructor closes the session.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        test::ServiceInfo fake;
        fake.fields = {{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                       {QStringLiteral("dbname"), QStringLiteral("app")},
                       {QStringLiteral("user"), QStringLiteral("me")}};
        WindowFixture f;
        f.add(postgresConnection(fake, silent.serverPort()), QStringLiteral("pw"));
        f.show();
        f.clickCard();
        QVERIFY(f.home()->connectingOverlay());
        // The connect has reached the server and waits for its answer.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), kAttemptLimitMS);
        QVERIFY(f.home()->connectingOverlay());
        QTest::mouseClick(f.home()->connectingOverlay()->cancelButton(), Qt::LeftButton);
        // The overlay has to be gone straight after the click, without waiting for the connect
        // itself to wind down; that is waited for next.
        QVERIFY(!f.home()->connectingOverlay());
        ContentView *home = f.home();
        QTRY_VERIFY_WITH_TIMEOUT(!home->home().launcher().connectTask(), kAttemptLimitMS);
        QTRY_COMPARE_WITH_TIMEOUT(DatabaseService::shared().session(*f.connection)->state().kind,
                                  SessionState::Kind::idle, kAttemptLimitMS);
        // A late result of the cancelled attempt gets 100 ms to arrive. Without this pause the
        // three checks below could pass before a stray failure or workspace showed up.
        QTest::qWait(100);
        QVERIFY(!home->failureView());
        QVERIFY(!home->home().launcher().failure());
        QVERIFY(!f.root()->showsWorkspace());
    }
};

VANTOREL_WIDGET_TEST_MAIN(ConnectionsHomeServicesTest)
#include "tst_connections_home_services.moc"
