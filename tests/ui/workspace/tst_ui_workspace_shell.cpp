/*
 * Tests the real workspace shell inside a root view, from a stored connection to the sidebar, view
 * and status bar. Window provides the store, the defaults and a shown window; its shell() is null
 * while the home is displayed. Tests open connections through the hub or a launcher and then wait
 * for the shell to appear, since the root view swaps its content later. The last test needs a
 * running Postgres service; the others use empty SQLite files or a fake driver. The shell has to
 * be installed before a root view can show it, which initTestCase() does once.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/FakeDriver.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"
#include "core/workspace/ConnectionLauncher.h"
#include "core/workspace/WorkspaceHub.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/app/RootView.h"
#include "ui/kit/KitColors.h"
#include "ui/workspace/WorkspaceShell.h"
#include "ui/workspace/WorkspaceSidebar.h"
#include "ui/workspace/WorkspaceStatusBar.h"
#include "ui/workspace/WorkspaceView.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace vantorel;

namespace {

// Service name under which the end-to-end test saves the password, together with the connection's
// id as text.
const QString kPasswordService = QStringLiteral("com.vantorel.connection");

// A window with a root view over a store and defaults in a temporary folder, with the shell
// installed as its workspace content.
struct Window
{
    // First member, so it exists before the store and defaults open files in it and is removed
    // after they are gone.
    QTemporaryDir dir;
    ModelContainer container {
        makeModelSchema(), ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    QWidget window;
    RootView *root = nullptr;

    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        root = new RootView(&container, defaults, &window);
        layout->addWidget(root);
        window.resize(1300, 760);
        window.show();
    }

    // Hands the connection to the store's context and returns the same pointer for the test to
    // open.
    Connection *stored(Connection *connection)
    {
        container.mainContext().insert(connection);
        container.mainContext().save();
        return connection;
    }

    // A saved connection to a new, empty file: saved connections never create their file.
    Connection *storedSQLite(const QString &name)
    {
        const QString path = dir.filePath(name + QStringLiteral(".db"));
        // The file has to exist before the connection is opened. Returns null if it could not be
        // made.
        if (!test::makeSQLiteFile(path, {}))
            return nullptr;
        return stored(new Connection(name, DatabaseEngine::sqlite, QString(), 0, QString(),
                                     QString(), SSLMode::prefer, false, path));
    }

    // The cast gives null for other content, such as the home placeholder, so waiting for a
    // non-null result is how the tests wait for the workspace to be shown.
    WorkspaceShell *shell() const { return qobject_cast<WorkspaceShell *>(root->content()); }
};

} // namespace

class UiWorkspaceShellTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { WorkspaceShell::install(); }
    // Secrets go to a fresh store in memory for each test, so the tests do not touch the system's
    // keychain or see each other's passwords.
    void init() { KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>()); }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    void minimumWidthFollowsThePaneAndTheTabs()
    {
        Window w;
        // Written explicitly so that the widths below do not depend on the default. Opening the
        // first tab raises the minimum from 832 to 1240, and hiding the pane brings it back.
        w.defaults.setValue(WorkspacePreferences::showRightPaneKey, true);
        Connection *connection = w.storedSQLite(QStringLiteral("local"));
        w.root->hub().open(*connection);
        QTRY_VERIFY(w.shell());
        QCOMPARE(w.shell()->minimumWidth(), 832);
        const WorkspaceStatePtr state = w.root->hub().workspace(connection->id());
        state->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        QCOMPARE(w.shell()->minimumWidth(), 1240);
        w.defaults.setValue(WorkspacePreferences::showRightPaneKey, false);
        QCOMPARE(w.shell()->minimumWidth(), 832);
    }

    void switchingWorkspacesMakesAFreshView()
    {
        Window w;
        Connection *first = w.storedSQLite(QStringLiteral("first"));
        Connection *second = w.storedSQLite(QStringLiteral("second"));
        WorkspaceHub &hub = w.root->hub();
        hub.open(*first);
        hub.workspace(first->id())->openBoard(QUuid::createUuid(), QStringLiteral("One"));
        QTRY_VERIFY(w.shell() && w.shell()->view());
        // A guarded pointer turns null when the view is deleted, which is how the test sees below
        // that the old view is really gone.
        QPointer<WorkspaceView> firstView = w.shell()->view();
        WorkspaceShell *shell = w.shell();
        hub.open(*second);
        // Checked without waiting: the shell replaces its view within the hub call. The old view
        // may live a little longer, so its deletion is waited for separately.
        QVERIFY(shell->view() && shell->view() != firstView);
        QCOMPARE(shell->view()->state(), hub.workspace(second->id()));
        QVERIFY(shell->view()->state()->tabs().isEmpty());
        QCOMPARE(w.shell(), shell); // the root keeps the shell; only the view is replaced
        QCOMPARE(shell->sidebar()->tiles().size(), 2);
        QTRY_VERIFY(!firstView);

        // The view is new again, but the tabs belong to the workspace state that the hub keeps, so
        // the board opened earlier is still there.
        hub.activate(first->id());
        QCOMPARE(shell->view()->state()->tabs().size(), 1);
    }

    // A window closed as a whole, its workspace's status bar watching the session: the
    // session no other window shows is forgotten at once and disconnected once the window's
    // views are gone, which they do not hear.
    void closingTheWindowEndsItsSession()
    {
        // On the heap so that the test can destroy the whole window at a chosen point and check
        // what is left.
        auto w = std::make_unique<Window>();
        Connection *connection = w->storedSQLite(QStringLiteral("closing"));
        // Copied now, because the connection belongs to the window's store and must not be read
        // after the window is gone.
        const QUuid id = connection->id();
        const auto driver = std::make_shared<test::FakeDriver>(DatabaseEngine::sqlite);
        // The session is taken from the shared service and connected through the fake driver
        // before the hub opens the connection, so the window shows this session and its closing
        // can be counted. The local pointer keeps it alive for the checks afterwards.
        const DatabaseSessionPtr session = DatabaseService::shared().session(*connection);
        test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr));
        w->root->hub().open(*connection);
        QTRY_VERIFY(w->shell() && w->shell()->view());
        QVERIFY(w->shell()->view()->findChild<WorkspaceStatusBar *>());

        w.reset();
        // The service drops the session during the window's destruction, so this needs no waiting.
        // The disconnect runs later, and only then has the driver been closed, exactly once.
        QVERIFY(!DatabaseService::shared().existingSession(id));
        QTRY_COMPARE(session->state().kind, DatabaseSession::State::Kind::idle);
        QCOMPARE(driver->closeCount(), 1);
    }

    void launchedConnectionsEndToEnd_data() { test::addSchemeRows(); }

    void launchedConnectionsEndToEnd()
    {
        VANTOREL_REQUIRE_SERVICE(pg, test::engineServiceVariable(DatabaseEngine::postgres));
        const bool dark = test::applySchemeRow();
        Window w;
        Connection *postgres = w.stored(new Connection(
            QStringLiteral("shop database"), DatabaseEngine::postgres, pg.value("host"), pg.port(),
            pg.value("dbname"), pg.value("user"), SSLMode::prefer, false, QString()));
        // Saved before the launch, so the password is in place when the connection is made.
        KeychainStore::saveSecret(pg.value("password"), kPasswordService, uuidText(postgres->id()));
        Connection *local = w.storedSQLite(QStringLiteral("local notes"));
        const ConnectionLauncherPtr launcher = ConnectionLauncher::create(w.root->hub().service());
        // Launching is asynchronous. It is over when no connect task and no connecting id remain,
        // and a failure is then reported with the launcher's own message.
        const auto launch = [&](Connection *connection) {
            launcher->launch(*connection, w.root->hub(), w.container.mainContext());
            QTRY_VERIFY_WITH_TIMEOUT(!launcher->connectTask() && !launcher->connectingID(), 30000);
            QVERIFY2(!launcher->failure(),
                     qPrintable(launcher->failure() ? launcher->failure()->message : QString()));
        };

        launch(postgres);
        QTRY_VERIFY(w.shell() && w.shell()->view());
        QCOMPARE(w.shell()->sidebar()->tiles().size(), 1);
        // The dot's green depends on the colour scheme, so the expected value is taken for the
        // scheme of the current row.
        QCOMPARE(w.shell()->sidebar()->tiles().at(0)->dotColor(), KitColors::systemGreen(dark));
        QCOMPARE(w.shell()->view()->statusBar()->shownTexts().at(1), QStringLiteral("Connected"));
        // Waits for the relations so that the picture shows a loaded schema and not a loading
        // state.
        QTRY_VERIFY_WITH_TIMEOUT(w.shell()->view()->state()->schemaStore()->relations().isLoaded(),
                                 30000);
        QVERIFY(test::saveShot(w.window, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("shell-postgres"), dark));

        launch(local);
        QTRY_VERIFY(w.shell() && w.shell()->sidebar()->tiles().size() == 2);
        QVERIFY(test::saveShot(w.window, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("shell-two"), dark));

        // The SQLite workspace was launched last and is the active one, so closing it has to make
        // the remaining Postgres workspace active.
        w.shell()->sidebar()->closeWorkspace(local->id());
        QTRY_VERIFY(w.shell() && w.shell()->sidebar()->tiles().size() == 1);
        QTRY_COMPARE(w.root->hub().activeConnectionID(), std::optional<QUuid>(postgres->id()));
        // Going home changes what is shown but closes nothing: the hub still holds one workspace
        // afterwards.
        w.shell()->sidebar()->homeButton()->click();
        QTRY_COMPARE(w.root->content()->objectName(), QStringLiteral("HomePlaceholder"));
        QCOMPARE(w.root->hub().workspaces().size(), 1);
        QVERIFY(test::saveShot(w.window, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("shell-home"), dark));
        // Closes the last workspace and waits for it while the window still exists, so the server
        // connection does not end as a side effect of destroying the window.
        test::waitFor(w.root->hub().close(postgres->id()));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiWorkspaceShellTest)
#include "tst_ui_workspace_shell.moc"
