/*
 * Takes boards through the whole application against a real PostgreSQL server: launch a
 * connection, open the boards sheet with Ctrl+B, and work on the board in its tab. Each test
 * builds its own store file, saves the password before launching, and waits for the launcher to
 * finish before it touches the workspace. One test watches how often tiles run, the other reads
 * the saved file through a second container. Both close the connection through the hub while the
 * window and container still exist.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"
#include "core/store/SavedQuery.h"
#include "core/workspace/ConnectionLauncher.h"
#include "core/workspace/EditorTabClosing.h"
#include "core/workspace/WorkspaceHub.h"
#include "ui/app/LauncherWindow.h"
#include "ui/app/RootView.h"
#include "ui/boards/AddToBoardPopover.h"
#include "ui/boards/BoardCanvasView.h"
#include "ui/boards/BoardAddTileSheet.h"
#include "ui/boards/BoardRowParts.h"
#include "ui/boards/BoardViews.h"
#include "ui/boards/BoardsSheet.h"
#include "ui/boards/PinToBoardButton.h"
#include "ui/workspace/WorkspaceShell.h"
#include "ui/workspace/WorkspaceView.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;

namespace {

// The password is saved under this service name, with the text of the connection's id as the
// account.
const QString kPasswordService = QStringLiteral("com.vantorel.connection");

// Only inserts the connection. The caller adds its own objects and then saves them all together.
Connection *storePostgres(ModelContext &context, const test::ServiceInfo &pg)
{
    auto *postgres = new Connection(QStringLiteral("shop database"), DatabaseEngine::postgres,
                                    pg.value("host"), pg.port(), pg.value("dbname"),
                                    pg.value("user"), SSLMode::prefer, false, QString());
    context.insert(postgres);
    return postgres;
}

} // namespace

class UiBoardsWorkspaceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        WorkspaceShell::install();
        BoardViews::install();
    }
    // Every test gets an empty keychain in memory, so the real password never reaches the system's
    // keychain and no test sees the secret of another.
    void init() { KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>()); }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    // A board opened from the boards sheet runs each tile once; coming back to its tab runs
    // nothing, closing and reopening it runs them afresh.
    void boardCanvasRunsTilesOnceOverPostgres()
    {
        VANTOREL_REQUIRE_SERVICE(pg, test::engineServiceVariable(DatabaseEngine::postgres));
        // Declared before the container and the defaults, so the directory is removed only after
        // both are destroyed.
        QTemporaryDir dir;
        ModelContainer container(makeModelSchema(),
                                 ModelConfiguration::file(dir.filePath(QStringLiteral("s.sqlite"))));
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        ModelContext &context = container.mainContext();
        Connection *postgres = storePostgres(context, pg);
        auto *board = new Board(postgres->id(), QStringLiteral("Numbers"), 0);
        context.insert(board);
        // One tile for each outcome: a table, a chart and a query that fails. settled() refers to
        // them by index, so their order matters. The chart's x and y must name columns that its
        // query returns, here region and amount.
        const QList<BoardTile *> tiles {
            new BoardTile(QStringLiteral("One"), QStringLiteral("select 1 as one"),
                          BoardTileRender::table, std::nullopt, 0),
            new BoardTile(QStringLiteral("Regions"),
                          QStringLiteral("select 'north' as region, 3 as amount"),
                          BoardTileRender::chart,
                          QStringLiteral(R"({"type":"bar","x":"region","y":["amount"]})"), 1),
            new BoardTile(QStringLiteral("Broken"), QStringLiteral("select * from no_such_table"),
                          BoardTileRender::table, std::nullopt, 2)};
        for (BoardTile *tile : tiles) {
            tile->setBoard(board);
            context.insert(tile);
        }
        context.save();
        // Has to happen before launch(), which connects with it.
        KeychainStore::saveSecret(pg.value("password"), kPasswordService, uuidText(postgres->id()));

        LauncherWindow window(&container, defaults, nullptr, {});
        window.resize(1300, 900);
        window.show();
        // Ctrl+B is a window shortcut, and those work only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const ConnectionLauncherPtr launcher
            = ConnectionLauncher::create(window.rootView()->hub().service());
        launcher->launch(*postgres, window.rootView()->hub(), context);
        // Connecting is over when neither a task nor a connecting id is left. Only then does an
        // empty failure mean success.
        QTRY_VERIFY_WITH_TIMEOUT(!launcher->connectTask() && !launcher->connectingID(), 30000);
        QVERIFY(!launcher->failure());
        // Asks for the content anew on each call, because it is replaced while the connection
        // opens. Until the shell is there, the cast gives null and the wait goes on.
        auto shell = [&window] {
            return qobject_cast<WorkspaceShell *>(window.rootView()->content());
        };
        QTRY_VERIFY(shell() && shell()->view());
        WorkspaceView *view = shell()->view();
        const WorkspaceStatePtr state = view->state();

        // Every run a tile starts, per tab and tile.
        QHash<QUuid, int> starts;
        QUuid tab;
        auto openFromSheet = [&] {
            // The QTRY macros leave the enclosing function when they fail, and here that is only
            // the lambda. The id is cleared first and set again near the end, so a null tab tells
            // the caller that opening failed.
            tab = QUuid();
            // The window's shortcuts need it active again after the first sheet.
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            view->setFocus();
            QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
            QTRY_VERIFY(view->boardsSheet() && view->boardsSheet()->isVisible());
            qobject_cast<BoardsSheet *>(view->boardsSheet())->open(board);
            QTRY_VERIFY(!view->boardsSheet());
            QTRY_VERIFY(view->findChild<BoardCanvasView *>());
            // A board's cards are made over a few turns; each runs its tile as it is shown.
            QTRY_COMPARE(view->findChild<BoardCanvasView *>()->cards().size(), tiles.size());
            tab = *state->selectedTabID();
            // Listening starts after all cards exist, so the runs that the cards start on being
            // shown come before it. Anything that lands in starts is therefore a further run.
            for (BoardTile *tile : tiles) {
                auto run = state->boardRunModel(tab)->run(tile->id());
                QObject::connect(run.get(), &BoardTileRun::phaseChanged, view, [&starts, run, tile] {
                    if (run->phase().kind == BoardTileRun::Phase::Kind::running)
                        ++starts[tile->id()];
                });
            }
        };
        // True once every tile has reached its expected end. The third one must have failed, since
        // its table does not exist; a tile still running gives false.
        auto settled = [&](const QUuid &tab) {
            using Kind = BoardTileRun::Phase::Kind;
            const auto model = state->boardRunModel(tab);
            return model->run(tiles[0]->id())->phase().kind == Kind::success
                && model->run(tiles[1]->id())->phase().kind == Kind::success
                && model->run(tiles[2]->id())->phase().kind == Kind::failed;
        };
        // The cards start their runs as they are shown; none starts again afterwards.
        openFromSheet();
        QVERIFY(!tab.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(settled(tab), 30000);
        // Leaves time for an unwanted second run to show up before the check that there was none.
        QTest::qWait(300);
        QVERIFY(starts.isEmpty());
        // Keeps the time of each tile's last run. A tile without one is stored as an invalid
        // QDateTime, so the later comparison works for it too.
        QHash<QUuid, QDateTime> lastRuns;
        for (BoardTile *tile : tiles)
            lastRuns.insert(tile->id(),
                            state->boardRunModel(tab)->run(tile->id())->lastRun().value_or(
                                QDateTime()));

        // Opens another tab, which takes the selection away from the board. Selecting the board's
        // tab again then shows whether coming back starts a run.
        state->openSQLTab(QStringLiteral("select 2"), QueryResult {});
        QTRY_VERIFY(state->selectedTabID() != std::optional(tab));
        state->setSelectedTabID(tab);
        QTRY_VERIFY(view->findChild<BoardCanvasView *>()
                    && view->findChild<BoardCanvasView *>()->isVisible());
        QTest::qWait(300);
        QVERIFY(starts.isEmpty());
        // A second proof beside the empty starts: the time of the last run has not moved for any
        // tile.
        for (BoardTile *tile : tiles)
            QCOMPARE(state->boardRunModel(tab)->run(tile->id())->lastRun().value_or(QDateTime()),
                     lastRuns.value(tile->id()));

        // Loops over a copy, because closing a tab changes the list held by the state.
        const QList<WorkspaceTab> open = state->tabs();
        for (const WorkspaceTab &shown : open)
            if (shown.id == tab)
                closeEditorTab(*state, shown);
        const QUuid closed = tab;
        openFromSheet();
        // Reopening gives the board a new tab id, and its runs are looked up by that id.
        QVERIFY(!tab.isNull() && tab != closed);
        // The closed tab's records went with it: only fresh runs settle the new ones.
        QTRY_VERIFY_WITH_TIMEOUT(settled(tab), 30000);
        // Waits for the connection to close while the window that owns the hub is still alive.
        test::waitFor(window.rootView()->hub().close(postgres->id()));
    }

    // The whole road over a real server: Ctrl+B, a new board and its tab, a tile from a saved
    // query and one pinned from inside the workspace, both in the file afterwards.
    void boardsAndTilesEndToEnd()
    {
        VANTOREL_REQUIRE_SERVICE(pg, test::engineServiceVariable(DatabaseEngine::postgres));
        QTemporaryDir dir;
        // Kept in a variable because a second container opens the same file at the end.
        const QString storePath = dir.filePath(QStringLiteral("store.sqlite"));
        ModelContainer container(makeModelSchema(), ModelConfiguration::file(storePath));
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        ModelContext &context = container.mainContext();
        Connection *postgres = storePostgres(context, pg);
        // The line breaks around the SQL are there to be trimmed when the query becomes a tile.
        context.insert(new SavedQuery(postgres->id(), QStringLiteral("Server time"), std::nullopt,
                                      QStringLiteral("\nselect now()\n")));
        context.save();
        KeychainStore::saveSecret(pg.value("password"), kPasswordService, uuidText(postgres->id()));

        LauncherWindow window(&container, defaults, nullptr, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const ConnectionLauncherPtr launcher
            = ConnectionLauncher::create(window.rootView()->hub().service());
        launcher->launch(*postgres, window.rootView()->hub(), context);
        QTRY_VERIFY_WITH_TIMEOUT(!launcher->connectTask() && !launcher->connectingID(), 30000);
        // The message tests for a failure itself, since its text may be built even when the check
        // passes.
        QVERIFY2(!launcher->failure(),
                 qPrintable(launcher->failure() ? launcher->failure()->message : QString()));
        auto shell = [&window] {
            return qobject_cast<WorkspaceShell *>(window.rootView()->content());
        };
        QTRY_VERIFY(shell() && shell()->view());
        WorkspaceView *view = shell()->view();
        const WorkspaceStatePtr state = view->state();

        QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
        QTRY_VERIFY(view->boardsSheet() && view->boardsSheet()->isVisible());
        auto *sheet = qobject_cast<BoardsSheet *>(view->boardsSheet());
        QVERIFY(sheet);
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Live numbers"));
        sheet->createButton()->click();
        QTRY_VERIFY(!view->boardsSheet());
        QCOMPARE(state->tabs().size(), 1);
        QCOMPARE(state->tabs().first().title, QStringLiteral("Live numbers"));
        // The store was empty of boards before, so the first one fetched is the one just created.
        Board *board = context.fetch<Board>().first();

        // The sheet gets no dismissal callback; its end is seen by the pointer turning null.
        QPointer<BoardAddTileSheet> addTile = new BoardAddTileSheet(context, *board, {}, view);
        addTile->setAttribute(Qt::WA_DeleteOnClose);
        addTile->open();
        QCOMPARE(addTile->rows().size(), 1);
        QTest::mouseClick(addTile->rows().first(), Qt::LeftButton);
        QTRY_VERIFY(!addTile);

        QList<Board *> pinnedTo;
        // Made by the factory, which takes no context; the count below shows that the popover
        // finds the workspace's board all the same.
        PinToBoardButton *pin = BoardViews::makePinToBoardButton(
            postgres->id(), QStringLiteral("select 1 as one"), std::nullopt, QStringLiteral("One"),
            ConnectionTheme::defaultTheme(), [&pinnedTo](Board *b) { pinnedTo.append(b); }, view);
        pin->show();
        QTest::mouseClick(pin, Qt::LeftButton);
        QTRY_VERIFY(pin->isShowingPopover());
        // Counts the tile added a moment ago through the sheet.
        QCOMPARE(pin->popover()->rows().first()->countText(), QStringLiteral("1/15"));
        pin->popover()->addButton()->click();
        QTRY_VERIFY(!pin->isShowingPopover());
        // Compares pointers: the callback hands over the same Board object that the context holds.
        QCOMPARE(pinnedTo, QList<Board *>({board}));

        // What a later launch reads.
        ModelContainer reopened(makeModelSchema(), ModelConfiguration::file(storePath));
        // The second container shares nothing with the first except the file, so it sees only what
        // was saved.
        const QList<Board *> boards = reopened.mainContext().fetch<Board>();
        QCOMPARE(boards.size(), 1);
        QCOMPARE(boards.first()->name(), QStringLiteral("Live numbers"));
        const QList<BoardTile *> tiles = boards.first()->sortedTiles();
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0]->name(), QStringLiteral("Server time"));
        // The sheet stored the query without its outer line breaks.
        QCOMPARE(tiles[0]->sql(), QStringLiteral("select now()"));
        QCOMPARE(tiles[1]->name(), QStringLiteral("One"));
        // The pinned tile goes behind the first one, which holds position 0.
        QCOMPARE(tiles[1]->sortOrder(), 1);
        test::waitFor(window.rootView()->hub().close(postgres->id()));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiBoardsWorkspaceTest)
#include "tst_ui_boards_workspace.moc"
