/*
 * Drives a root view through its workspace hub and checks that its content, active workspace and
 * minimum window width follow. WindowFixture supplies a shown window over a store and defaults in
 * a temporary folder. The single test is one long sequence in which later steps rely on the tabs
 * and connections made earlier. The active workspace is read directly after a hub call, while
 * content and width are mostly read after settle().
 */
#include "fixtures/TestSupport.h"

#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"
#include "core/workspace/WorkspaceHub.h"
#include "ui/app/RootView.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace vantorel;

namespace {

// Runs several passes because handling one event can queue another, which a later pass then picks
// up. It does not wait for timers or slow work.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A window holding a root view over a store and defaults in a temporary folder.
struct WindowFixture
{
    // The folder comes first because the store and the defaults build their paths from it. Members
    // are destroyed in reverse, so the window and its root view go before the store and the
    // defaults they use, and the folder goes last.
    QTemporaryDir dir;
    ModelContainer container {
        makeModelSchema(), ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    QWidget window;
    RootView *root = nullptr;

    WindowFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        root = new RootView(&container, defaults, &window);
        layout->addWidget(root);
        window.resize(1300, 700);
        window.show();
    }

    // Saved at once, so the connection is in the store before the hub opens it. The pointer stays
    // usable until the connection is removed from the context.
    Connection *storedConnection(const QString &name)
    {
        auto *connection = new Connection(name, DatabaseEngine::postgres,
                                          QStringLiteral("localhost"), 5432, QStringLiteral("app"),
                                          QStringLiteral("me"), SSLMode::prefer, false, QString());
        container.mainContext().insert(connection);
        container.mainContext().save();
        return connection;
    }

    QString contentName() const { return root->content()->objectName(); }
    std::optional<RootView::ActiveWorkspace> expected(const Connection *connection, int tabs) const
    {
        return RootView::ActiveWorkspace {connection->id(), tabs};
    }
};

} // namespace

class UiWorkspaceHubTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rootViewFollowsItsHub()
    {
        WindowFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCOMPARE(f.contentName(), QStringLiteral("HomePlaceholder"));
        Connection *orders = f.storedConnection(QStringLiteral("orders"));
        Connection *billing = f.storedConnection(QStringLiteral("billing"));

        f.root->hub().open(*orders);
        settle();
        QCOMPARE(f.root->activeWorkspace(), f.expected(orders, 0));
        QCOMPARE(f.contentName(), QStringLiteral("WorkspacePlaceholder"));
        // 832 is the width without the right pane: an open workspace with no tabs does not reserve
        // room for it. With a tab and the pane shown the minimum is 1240, which is 408 more.
        QCOMPARE(f.window.minimumWidth(), 832);

        // The first tab makes room for the right pane.
        const WorkspaceStatePtr workspace = f.root->hub().workspace(orders->id());
        workspace->openBoard(QUuid::createUuid(), QStringLiteral("Revenue"));
        settle();
        QCOMPARE(f.root->activeWorkspace(), f.expected(orders, 1));
        QCOMPARE(f.window.minimumWidth(), 1240);
        f.defaults.setValue(QStringLiteral("workspace.showRightPane"), false);
        settle();
        QCOMPARE(f.window.minimumWidth(), 832);
        // Put back so that the hidden pane does not carry over into the remaining steps.
        f.defaults.setValue(QStringLiteral("workspace.showRightPane"), true);

        // Only the shown workspace's tabs count.
        f.root->hub().open(*billing);
        // Read without settle(): the active workspace has to change within the hub call itself.
        QCOMPARE(f.root->activeWorkspace(), f.expected(billing, 0));
        // This adds a second tab to orders while billing is shown. The count stays at billing's 0
        // and becomes 2 when orders is activated again.
        workspace->openBoard(QUuid::createUuid(), QStringLiteral("Churn"));
        QCOMPARE(f.root->activeWorkspace(), f.expected(billing, 0));
        f.root->hub().activate(orders->id());
        QCOMPARE(f.root->activeWorkspace(), f.expected(orders, 2));

        // An active id with no workspace shows the home.
        f.root->hub().activate(QUuid::createUuid());
        QVERIFY(!f.root->activeWorkspace());
        settle();
        QCOMPARE(f.contentName(), QStringLiteral("HomePlaceholder"));
        f.root->hub().activate(orders->id());
        settle();
        QCOMPARE(f.contentName(), QStringLiteral("WorkspacePlaceholder"));

        // A connection deleted from the store leaves its workspace without a window.
        f.container.mainContext().remove(orders);
        f.container.mainContext().save();
        settle();
        QVERIFY(!f.root->showsWorkspace());
        QCOMPARE(f.contentName(), QStringLiteral("HomePlaceholder"));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiWorkspaceHubTest)
#include "tst_ui_workspace_hub.moc"
