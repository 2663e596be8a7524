/*
 * Runs the explorer drawer end to end against a live PostgreSQL server. A session connects with
 * the catalogue fixture's configuration, a workspace state is created over that session, and the
 * drawer is placed in a real window. Typing a table name and pressing Return must then leave one
 * selected data tab and a hidden drawer. The catalogue is created once before the test and dropped
 * after it, so shop.orders has to come from there.
 */
#include "fixtures/PgCatalogueFixture.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/explorer/ExplorerDrawer.h"
#include "ui/workspace/WorkspaceContentViews.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace vantorel;

// The drawer over a workspace connected to the real PostgreSQL, reading the shared catalogue
// fixture through the workspace's own catalogue reader.
class UiExplorerDrawerPgTest : public QObject
{
    Q_OBJECT

    test::PgCatalogueFixture m_catalogue;

private Q_SLOTS:
    void initTestCase() { m_catalogue.create(); }
    void cleanupTestCase() { m_catalogue.drop(); }

    void typingANameAndReturnOpensItsTable()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        Q_UNUSED(pg);
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        test::waitFor(session->connect(ConnectionParameters::make<PgConfiguration>(
                                           DatabaseEngine::postgres, m_catalogue.configuration(),
                                           [](const PgConfiguration &config) -> DatabaseDriverPtr {
                                               return std::make_shared<PostgresDriver>(config);
                                           }),
                                       nullptr));
        // A failed connection shows up here as a null driver, before a workspace is built over the
        // session.
        QVERIFY(session->driver());
        const WorkspaceStatePtr workspace
            = WorkspaceState::create(session->connectionID(), session, false);
        ModelContainer container(makeModelSchema(), ModelConfiguration::inMemory());

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *drawer = qobject_cast<ExplorerDrawer *>(WorkspaceContentViews::makeExplorerDrawer(
            workspace, &container.mainContext(), &window));
        QVERIFY(drawer);
        layout->addWidget(drawer);
        window.resize(1100, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Relations arrive asynchronously. Typing before they are loaded would leave nothing to
        // match "orders" against, so the test waits up to 20 seconds first.
        QTRY_VERIFY_WITH_TIMEOUT(workspace->schemaStore()->relations().isLoaded(), 20000);

        workspace->setQuickOpenActive(true);
        QTRY_VERIFY(drawer->field()->hasFocus());
        QTest::keyClicks(drawer->field(), QStringLiteral("orders"));
        QTest::keyClick(drawer->field(), Qt::Key_Return);

        QVERIFY(!workspace->quickOpenActive());
        // The tab must exist as soon as Return has been handled, so nothing is awaited here; only
        // the hiding of the drawer below is polled.
        QCOMPARE(workspace->tabs().size(), 1);
        const WorkspaceTab &tab = workspace->tabs().first();
        QCOMPARE(workspace->selectedTabID(), tab.id);
        QCOMPARE(tab.kind,
                 WorkspaceTab::Kind::tableData(QStringLiteral("shop"), QStringLiteral("orders")));
        QTRY_VERIFY(drawer->isHidden());
        test::waitFor(session->disconnect());
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiExplorerDrawerPgTest)
#include "tst_ui_explorer_drawer_pg.moc"
