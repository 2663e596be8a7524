/*
 * Checks that launcher windows share one agent server and that the bridge and the server follow
 * the right window. The Windows fixture joins a recording keychain, defaults with the server
 * switched on, a store in memory and a server on a free local port, then installs the wiring
 * before a window opens. The tests open windows and connections and read the outcome from
 * AgentControlBridge::shared() and the server. The bridge, the hook and the keychain backend are
 * process-wide, so the fixture resets them when it ends.
 */
#include "fixtures/RecordingKeychain.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/mcp/AgentControlBridge.h"
#include "core/mcp/SharedMCPServer.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/store/ModelContainer.h"
#include "core/workspace/WorkspaceHub.h"
#include "ui/app/AgentWiring.h"
#include "ui/app/LauncherWindow.h"
#include "ui/app/RootView.h"

#include <QTcpServer>
#include <QTemporaryDir>

using namespace vantorel;

namespace {

// Port 0 lets the system pick an unused port. The probe closes when it goes out of scope, which
// frees the port for the server to listen on.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Launcher windows over one store in memory, wired to the shared bridge and a shared server of
// the test's own with the switch on.
struct Windows
{
    QTemporaryDir dir;
    std::shared_ptr<test::RecordingKeychain> keychain = std::make_shared<test::RecordingKeychain>();
    UserDefaults defaults {dir.filePath("defaults.ini")};
    ModelContainer container {makeModelSchema(), ModelConfiguration::inMemory()};
    std::unique_ptr<SharedMCPServer> server;
    // A QPointer turns null when its window is deleted elsewhere, so the destructor can skip that
    // entry.
    QList<QPointer<LauncherWindow>> windows;

    Windows()
    {
        // The backend and the switch are set before the server is built and wired, so it starts
        // out over the test's own state.
        KeychainStore::setBackend(keychain);
        defaults.setValue(SharedMCPServer::kEnabledKey, true);
        server = std::make_unique<SharedMCPServer>(defaults, freePort());
        installAgentWiring(AgentControlBridge::shared(), *server);
    }
    ~Windows()
    {
        for (const QPointer<LauncherWindow> &window : windows) {
            if (!window)
                continue;
            WorkspaceHub &hub = window->rootView()->hub();
            // The loop runs over a copy, because closing a workspace can change the hub's own
            // list.
            for (const WorkspaceStatePtr &workspace : QList(hub.workspaces()))
                test::waitFor(hub.close(workspace->connectionID()));
            delete window.data();
        }
        // The windows and their hubs are gone by now and the container goes after this body, so
        // the process-wide pointers to them are emptied first.
        RootView::setAgentHook({});
        AgentControlBridge::shared().setHub(nullptr);
        AgentControlBridge::shared().setContainer(nullptr);
        server.reset();
        KeychainStore::setBackend(nullptr);
    }
    LauncherWindow *open()
    {
        auto *window = new LauncherWindow(&container, defaults, nullptr, {});
        windows.append(window);
        window->show();
        return window;
    }
    Connection &add(const QString &name)
    {
        auto *connection = new Connection(name, DatabaseEngine::postgres, "db.example", 5432, "app",
                                          "me", SSLMode::require, false, QString());
        container.mainContext().insert(connection);
        container.mainContext().save();
        return *connection;
    }
    int servers() const { return int(server->findChildren<VantorelMCPServer *>().size()); }
};

} // namespace

class UiAgentWiringTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsShareOneServer()
    {
        Windows w;
        LauncherWindow *first = w.open();
        QCOMPARE(AgentControlBridge::shared().hub(), &first->rootView()->hub());
        QCOMPARE(AgentControlBridge::shared().container(), &w.container);
        LauncherWindow *second = w.open();
        // The server starts asynchronously. The end of the start does not say that it worked, so
        // listening is checked on its own.
        QVERIFY(QTest::qWaitFor([&] { return !w.server->isStarting(); }, 5000));
        QVERIFY(w.server->isListening());
        QCOMPARE(w.servers(), 1);
        // The bridge follows the window shown last, not the one whose connection changes.
        QCOMPARE(AgentControlBridge::shared().hub(), &second->rootView()->hub());
        QCOMPARE(w.server->activeWorkspace(), nullptr);

        Connection &sales = w.add("Sales");
        Connection &stock = w.add("Stock");
        WorkspaceHub &firstHub = first->rootView()->hub();
        firstHub.open(sales);
        QCOMPARE(w.server->activeWorkspace(), firstHub.workspace(sales.id()));
        second->rootView()->hub().open(stock);
        QCOMPARE(w.server->activeWorkspace(), second->rootView()->hub().workspace(stock.id()));
        // Stock is now open in both windows. The expected workspace is the first window's, so the
        // last report decides, not the connection's id.
        firstHub.open(stock);
        QCOMPARE(w.server->activeWorkspace(), firstHub.workspace(stock.id()));
        QCOMPARE(AgentControlBridge::shared().hub(), &second->rootView()->hub());

        // Closing the active workspace of the window that reported last leaves none.
        test::waitFor(firstHub.close(stock.id()));
        // The second window still has its stock workspace open, yet the server does not fall back
        // to it.
        test::waitFor(firstHub.close(sales.id()));
        QCOMPARE(w.server->activeWorkspace(), nullptr);
        QVERIFY(w.server->isListening());
        QCOMPARE(w.servers(), 1);

        // A third window while listening starts nothing new.
        w.open();
        QCOMPARE(w.servers(), 1);
        QVERIFY(!w.server->isStarting());
    }

    void switchedOffStartsNothing()
    {
        Windows w;
        // Switched off after the wiring is installed but before a window opens, so opening the
        // window is the step that must not start the server.
        w.server->setEnabled(false);
        w.open();
        QVERIFY(!w.server->isStarting());
        QVERIFY(!w.server->isListening());
        QCOMPARE(w.servers(), 0);
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiAgentWiringTest)
#include "tst_ui_agent_wiring.moc"
