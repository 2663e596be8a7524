/*
 * Drives a real sidebar over a temporary store and checks that its tiles mirror the hub's open
 * workspaces. Each test builds its own fixture, opens stored connections through the hub, then
 * reads the tiles back for their initials, active state, dot colour or geometry. Store changes
 * count only once the main context is saved, and what the sidebar or hub may do later is awaited
 * with the QTRY macros. The session test holds a fake driver's connect open to see the state in
 * between.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"
#include "core/workspace/WorkspaceHub.h"
#include "core/workspace/WorkspaceMonogram.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/ThinScroller.h"
#include "ui/workspace/WorkspaceSidebar.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace vantorel;

namespace {

// A window's hub over a temporary store, its sidebar, and connections to open.
struct SidebarFixture
{
    // The members are destroyed in reverse order: the sidebar first, then the hub and service,
    // then the container, and the folder holding the store file last. Keep this order, since each
    // one is built on those above it.
    QTemporaryDir dir;
    ModelContainer container {
        makeModelSchema(), ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    DatabaseService service;
    WorkspaceHub hub {service};
    std::unique_ptr<WorkspaceSidebar> sidebar;

    SidebarFixture()
    {
        // The sidebar is handed the address of the hub and of the main context, so it is built
        // here, once both exist.
        sidebar = std::make_unique<WorkspaceSidebar>(&hub, &container.mainContext());
        sidebar->resize(WorkspaceSidebar::kWidth, 500);
    }

    // Saves a Postgres connection without opening it. Only the name differs between calls, as the
    // monograms and tooltips come from it.
    Connection *stored(const QString &name)
    {
        auto *connection = new Connection(name, DatabaseEngine::postgres,
                                          QStringLiteral("localhost"), 5432, QStringLiteral("app"),
                                          QStringLiteral("me"), SSLMode::prefer, false, QString());
        container.mainContext().insert(connection);
        container.mainContext().save();
        return connection;
    }

    // Opening also makes the connection the active one, so after several calls the last one opened
    // is active.
    Connection *opened(const QString &name)
    {
        Connection *connection = stored(name);
        hub.open(*connection);
        return connection;
    }

    // Reads the initials in tile order, so one comparison checks the number of tiles, their order
    // and their text.
    QStringList monograms() const
    {
        QStringList shown;
        for (WorkspaceTile *tile : sidebar->tiles())
            shown.append(tile->monogram());
        return shown;
    }
};

} // namespace

class UiWorkspaceSidebarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only the first two words count, so "my analytics db" gives MA and "db" is dropped. A name
    // without a word gives a question mark.
    void monogram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("three words") << "my analytics db"
                                     << "MA";
        QTest::newRow("one word") << "orders"
                                  << "O";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("spaces") << "   "
                                << "?";
        // Only a space splits words: "a\tb-c" is one word and "d" the next, which gives AD and not
        // AB.
        QTest::newRow("tabs and dashes don't split") << "a\tb-c d"
                                                     << "AD";
        QTest::newRow("accented") << "élan vital"
                                  << "ÉV";
        // The e and the combining accent are two code units but one visible character. Taking just
        // the first unit would give EX and lose the accent.
        QTest::newRow("combining accent stays whole") << "e\u0301cole x"
                                                      << "E\u0301X";
    }

    void monogram()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(workspaceMonogram(name), initials);
    }

    // A rename and a removal are made in the store alone, without a call to the hub or the
    // sidebar, and the tiles must still catch up.
    void tilesFollowTheHubAndTheStore()
    {
        SidebarFixture f;
        Connection *first = f.opened(QStringLiteral("my analytics db"));
        Connection *second = f.opened(QStringLiteral("orders"));
        f.opened(QStringLiteral("billing prod"));
        QCOMPARE(f.monograms(), (QStringList {"MA", "O", "BP"}));
        QCOMPARE(f.sidebar->tiles().at(0)->toolTip(), QStringLiteral("my analytics db"));

        second->setName(QStringLiteral("web shop"));
        f.container.mainContext().save();
        // The renamed tile keeps its middle place. Waiting for the new initials first lets the
        // tooltip below be compared directly.
        QTRY_COMPARE(f.monograms(), (QStringList {"MA", "WS", "BP"}));
        QCOMPARE(f.sidebar->tiles().at(1)->toolTip(), QStringLiteral("web shop"));

        // Deleting the stored connection is enough to drop its tile; nothing here closes the
        // workspace.
        f.container.mainContext().remove(first);
        f.container.mainContext().save();
        QTRY_COMPARE(f.monograms(), (QStringList {"WS", "BP"}));
    }

    // Home is the state with no active connection. Going there deactivates the tile but keeps both
    // workspaces open.
    void theActiveTileAndHome()
    {
        SidebarFixture f;
        Connection *first = f.opened(QStringLiteral("alpha"));
        f.opened(QStringLiteral("beta"));
        QVERIFY(!f.sidebar->tiles().at(0)->isActive());
        QVERIFY(f.sidebar->tiles().at(1)->isActive());
        f.sidebar->tiles().at(0)->click();
        QCOMPARE(f.hub.activeConnectionID(), std::optional<QUuid>(first->id()));
        QVERIFY(f.sidebar->tiles().at(0)->isActive());

        f.sidebar->homeButton()->click();
        QCOMPARE(f.hub.activeConnectionID(), std::nullopt);
        QCOMPARE(f.hub.workspaces().size(), 2);
        QVERIFY(!f.sidebar->tiles().at(0)->isActive());
        QCOMPARE(f.sidebar->homeButton()->toolTip(), QStringLiteral("Connections (Home)"));
    }

    // More workspaces than fit: the tiles keep their own places, the column scrolls with a thin
    // scroller, and whichever tile is active is scrolled into view.
    void manyWorkspacesScroll()
    {
        SidebarFixture f;
        f.sidebar->resize(WorkspaceSidebar::kWidth, 700);
        // The sidebar has to be on screen here, because the scroll range and the visibility checks
        // depend on a finished layout.
        f.sidebar->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.sidebar.get()));
        QList<Connection *> opened;
        // The number is padded to two digits, so the names run from "db 00" to "db 29".
        for (int i = 0; i < 30; ++i)
            opened.append(f.opened(QStringLiteral("db %1").arg(i, 2, 10, QLatin1Char('0'))));
        QTRY_COMPARE(f.sidebar->tiles().size(), 30);
        QScrollArea *area = f.sidebar->tileArea();
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        QVERIFY(f.sidebar->scroller()->isVisible());
        QVERIFY(f.sidebar->scroller()->geometry().right() <= f.sidebar->width());

        const QList<WorkspaceTile *> tiles = f.sidebar->tiles();
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            // Equal sizes show that the tiles aren't squeezed to make all thirty fit.
            QCOMPARE(tiles[i]->size(), tiles[0]->size());
            if (i > 0)
                QVERIFY2(tiles[i]->y() >= tiles[i - 1]->geometry().bottom() + 1,
                         qPrintable(QStringLiteral("tile %1 overlaps the one above").arg(i)));
        }
        // Below the home button, never over it.
        const QRect home = f.sidebar->homeButton()->geometry();
        QVERIFY(area->geometry().top() > home.bottom());

        // Maps the tile into the viewport's coordinates, where the scroll position is already
        // included. A tile cut off by even one pixel counts as not shown.
        const auto shownInFull = [&](const WorkspaceTile *tile) {
            const QRect inViewport(tile->mapTo(area->viewport(), QPoint(0, 0)), tile->size());
            return area->viewport()->rect().contains(inViewport);
        };
        // The last one opened is active, at the bottom: in view.
        QVERIFY(tiles.last()->isActive());
        QTRY_VERIFY(shownInFull(tiles.last()));
        QVERIFY(!shownInFull(tiles.first()));
        // The first tile is out of view at this point, so activating it must scroll the column
        // back up. The tiles are read afresh in case the sidebar has replaced them.
        f.hub.activate(opened.first()->id());
        QTRY_VERIFY(f.sidebar->tiles().first()->isActive());
        QTRY_VERIFY(shownInFull(f.sidebar->tiles().first()));
        // The thin scroller and the area's own bar are tied both ways: it has followed the area so
        // far, and now moving it must move the area.
        QCOMPARE(f.sidebar->scroller()->value(), area->verticalScrollBar()->value());
        f.sidebar->scroller()->setValue(f.sidebar->scroller()->maximum());
        QCOMPARE(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
    }

    void theDotFollowsTheSession()
    {
        SidebarFixture f;
        f.opened(QStringLiteral("alpha"));
        WorkspaceTile *tile = f.sidebar->tiles().at(0);
        const DatabaseSessionPtr session = tile->workspace()->session();
        QCOMPARE(tile->dotColor(), KitColors::secondary(false));
        auto driver = std::make_shared<test::FakeDriver>();
        // Holding the connect keeps the session between its states long enough to see the yellow
        // dot. The coroutine starts running when called, so the colour can be checked before
        // anything waits for it.
        driver->setHoldConnect(true);
        QCoro::Task<> connecting
            = session->connect(test::fakeConnectionParameters(driver), nullptr);
        QCOMPARE(tile->dotColor(), KitColors::systemYellow(false));
        driver->releaseConnect();
        test::waitFor(std::move(connecting));
        QCOMPARE(tile->dotColor(), KitColors::systemGreen(false));
        test::waitFor(session->disconnect());
        QCOMPARE(tile->dotColor(), KitColors::secondary(false));
        // After the disconnect the same session is tried with a driver that refuses, so red
        // replaces the idle colour on the same tile.
        auto failing = std::make_shared<test::FakeDriver>();
        failing->failConnect(QStringLiteral("refused"));
        test::waitFor(session->connect(test::fakeConnectionParameters(failing), nullptr));
        QCOMPARE(tile->dotColor(), KitColors::systemRed(false));
    }

    void closingFromTheTileMenu()
    {
        SidebarFixture f;
        Connection *first = f.opened(QStringLiteral("alpha"));
        Connection *second = f.opened(QStringLiteral("beta"));
        Connection *third = f.opened(QStringLiteral("gamma"));
        // With the third closed, the expected active workspace is the first one, not its neighbour
        // "beta".
        f.sidebar->closeWorkspace(third->id()); // the active one
        QTRY_COMPARE(f.monograms(), (QStringList {"A", "B"}));
        QTRY_COMPARE(f.hub.activeConnectionID(), std::optional<QUuid>(first->id()));

        // A click on a tile whose workspace has just closed does nothing.
        WorkspaceTile *stale = f.sidebar->tiles().at(1);
        f.hub.activate(first->id());
        // The close has started but isn't awaited yet, so the old tile can still be clicked. Its
        // click must not make the closing workspace active.
        QCoro::Task<> closing = f.hub.close(second->id());
        stale->click();
        QCOMPARE(f.hub.activeConnectionID(), std::optional<QUuid>(first->id()));
        test::waitFor(std::move(closing));

        // Closing the last workspace leaves no active connection, the same state as Home.
        f.sidebar->closeWorkspace(first->id());
        QTRY_VERIFY(f.hub.workspaces().isEmpty());
        QTRY_COMPARE(f.hub.activeConnectionID(), std::nullopt);
        QVERIFY(f.sidebar->tiles().isEmpty());
    }

    void gallery_data() { test::addSchemeRows(); }

    void gallery()
    {
        // The scheme is applied before the sidebar exists, so it is built in the colours it is
        // shot in.
        const bool dark = test::applySchemeRow();
        SidebarFixture f;
        f.opened(QStringLiteral("my analytics db"));
        Connection *active = f.opened(QStringLiteral("orders"));
        f.opened(QStringLiteral("billing"));
        // Activating the middle one puts an active tile between two inactive ones in the shot.
        f.hub.activate(active->id());
        QVERIFY(test::saveShot(*f.sidebar, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("workspace-sidebar"), dark));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiWorkspaceSidebarTest)
#include "tst_ui_workspace_sidebar.moc"
