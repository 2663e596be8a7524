/*
 * Exercises a board's canvas widget on a scripted driver: what runs, where cards land, how a drag
 * changes the order and when the store is saved. A Canvas fixture stores a board, writes SQL into
 * its tiles and shows the view, and the cards shown then run by themselves. Tests wait in settle()
 * for those runs and the first layout, then act through the store, synthetic events or refresh
 * notifications, and read back frames, SQL and save counts. Changes can reach the view in a later
 * event loop turn, so many checks poll, while checks that a refresh ran nothing first wait a fixed
 * 50 ms.
 */
#include "fixtures/BoardStore.h"
#include "fixtures/FakeDriver.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/app/WorkspaceCommands.h"
#include "core/boards/BoardLayout.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/boards/BoardAddTileSheet.h"
#include "ui/boards/BoardCanvasParts.h"
#include "ui/boards/BoardCanvasView.h"
#include "ui/boards/BoardTileParts.h"
#include "ui/boards/BoardTileView.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/results/DataTableView.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>

using namespace vantorel;

namespace {

// The macro has to expand to a string literal, because QStringLiteral builds its data at compile
// time.
const QString kGallery = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);

// Gives one int4 column with the single cell "1". The row store and fullRowCount are set
// separately, so a change to one has to be made in the other.
QueryResult oneRow(const QString &sql)
{
    QueryResult result;
    result.columns = {{QStringLiteral("n"), QStringLiteral("int4")}};
    result.rows = RowStore::fromRows({Row {CellText(QStringLiteral("1"))}});
    result.fullRowCount = 1;
    result.sql = sql;
    return result;
}

// A workspace on a scripted driver answering every statement, a stored board with tiles
// whose SQL names them ("select 0", "select 1", …), and its canvas shown wide enough for
// stored spans to count.
struct Canvas
{
    // Members are destroyed in reverse order: the view goes before the workspace, session and
    // driver, and the store goes last, so the view does not outlive the context and workspace it
    // was given.
    test::BoardStore store;
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    WorkspaceStatePtr workspace;
    QUuid tab = QUuid::createUuid();
    // Points at what the store handed out; the fixture never deletes it.
    Board *board = nullptr;
    std::unique_ptr<BoardCanvasView> view;
    // Counts saves from the end of the setup on, because the counter is connected after the
    // constructor's own save.
    int saves = 0;

    // All tiles get the same span. A row has six columns, so the default 3 puts two tiles in a row
    // and a span of 2 puts three.
    explicit Canvas(int tiles, qint64 span = 3, int width = 1044)
    {
        // The handler is in place before anything can send a statement: showing the view at the
        // end of this constructor starts the runs.
        driver->setHandler([](const QString &sql, const BindValues &) { return oneRow(sql); });
        test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr));
        WorkspaceOptions options;
        // Tests compare the number of driver calls exactly, so the workspace gets a provider with
        // an empty schema.
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        workspace = WorkspaceState::create(session->connectionID(), session, false, options);
        board = store.addBoard(session->connectionID(), QStringLiteral("Sales <b>board</b>"), 0,
                               tiles);
        // The number in the SQL is the tile's sort order, so the statements recorded by the driver
        // tell which tile ran and in what order.
        for (BoardTile *tile : board->sortedTiles()) {
            tile->setSql(QStringLiteral("select %1").arg(tile->sortOrder()));
            tile->setColumnSpan(span);
        }
        store.context().save();
        // The lambda holds this and has no context object, so a Canvas has to stay where it was
        // built.
        QObject::connect(&store.context(), &ModelContext::didSave, [this] { ++saves; });
        view = std::make_unique<BoardCanvasView>(workspace, tab, board->id(), store.context(),
                                                 UserDefaults::standard());
        // The size is set before the view is shown, so the first layout already uses the width
        // asked for.
        view->resize(width, 760);
        view->show();
    }

    // Every card shown ran once by itself; waits for those runs.
    void settle(qsizetype runs)
    {
        // runs is the total since the fixture was built, not the number still to come.
        QTRY_COMPARE_WITH_TIMEOUT(driver->calls().size(), runs, 20000);
        // A statement can be recorded before its card has been laid out, and frame() would then
        // give an empty rectangle.
        QTRY_VERIFY_WITH_TIMEOUT(framesKnown(), 20000);
    }
    // True at once for a board without tiles.
    bool framesKnown() const
    {
        for (const BoardTile *tile : view->tiles())
            if (!view->tileFrames().contains(tile->id()))
                return false;
        return true;
    }
    QList<BoardTile *> tiles() const { return view->tiles(); }
    // Takes a position in tile order, which changes after a reorder: the same position can then
    // mean another tile. It must be below the number of tiles; an id with no frame yet gives an
    // empty rectangle.
    QRectF frame(qsizetype position) const
    {
        return view->tileFrames().value(tiles().at(position)->id());
    }
    // Gives the statements from call number from onwards, in the order the driver got them; the
    // list is empty when from is at or past the end.
    QStringList sqlSince(qsizetype from) const
    {
        QStringList sql;
        const auto calls = driver->calls();
        for (qsizetype i = from; i < calls.size(); ++i)
            sql.append(calls.at(i).sql);
        return sql;
    }

    // Drag events as the platform delivers them to the canvas content.
    bool dragTo(QPointF point, const QString &text = QStringLiteral("tile"))
    {
        // The events keep a pointer to this local object, which is enough because sendEvent
        // delivers them before it returns.
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(point.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(view->content(), &enter);
        // The answer comes from the move, not the enter. The point is rounded to whole pixels
        // here, while dropAt() passes it on unrounded.
        QDragMoveEvent move(point.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->content(), &move);
        return move.isAccepted();
    }
    // Sends a drop with no enter or move before it. The default text names no tile: the canvas
    // knows what is dragged from an earlier beginReorder(), and without one it refuses the drop.
    bool dropAt(QPointF point, const QString &text = QStringLiteral("tile"))
    {
        QMimeData mime;
        mime.setText(text);
        QDropEvent drop(point, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->content(), &drop);
        return drop.isAccepted();
    }
    // A hover move means the pointer travels with no drag going on, which is how the canvas learns
    // that a drag ended elsewhere.
    void hover()
    {
        QHoverEvent event(QEvent::HoverMove, QPointF(5, 5), QPointF(5, 5), QPointF(4, 4));
        QApplication::sendEvent(view->content(), &event);
    }
};

// With a workspace the refresh is addressed to that one; with null it goes out to all, and a
// canvas answers if its tab is the selected one.
void postRefresh(QObject *workspace = nullptr)
{
    if (workspace)
        postWorkspaceRefresh(workspace);
    else
        postWorkspaceNotification(WorkspaceNotification::workspaceRefresh);
}

} // namespace

// Test slots build their own Canvas, so they share no board or driver, but the views all read the
// same UserDefaults::standard().
class UiBoardCanvasTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The tiles are changed through the store and not through the view, so the header and cards
    // can follow only by watching the store.
    void headerCountFollowsTilesAddedAndRemovedElsewhere()
    {
        Canvas canvas(3);
        canvas.settle(3);
        QCOMPARE(canvas.view->nameLabel()->text(), QStringLiteral("Sales <b>board</b>"));
        // The board's name contains markup; plain text format makes the label show the tags as
        // typed.
        QCOMPARE(canvas.view->nameLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(canvas.view->countLabel()->text(), QStringLiteral("3 / 15"));
        QVERIFY(canvas.view->refreshAllButton()->isEnabled());
        QVERIFY(!canvas.view->showsEmptyState());

        canvas.store.fill(*canvas.board, 1);
        QTRY_COMPARE(canvas.view->countLabel()->text(), QStringLiteral("4 / 15"));
        QTRY_COMPARE(canvas.view->cards().size(), 4);

        for (BoardTile *tile : canvas.board->tiles())
            canvas.store.context().remove(tile);
        // The removals are saved together, so the count is expected to go from 4 to 0.
        canvas.store.context().save();
        QTRY_COMPARE(canvas.view->countLabel()->text(), QStringLiteral("0 / 15"));
        QVERIFY(!canvas.view->refreshAllButton()->isEnabled());
        QVERIFY(canvas.view->showsEmptyState());
        // The empty state is up already, but the old cards may leave the content in a later turn,
        // hence the polling.
        QTRY_VERIFY(canvas.view->content()->findChildren<BoardTileView *>().isEmpty());
    }

    // Shown again over finished runs (its tab chosen again), a board paints before its cards
    // and their grids are all made; in later turns every card shows its result, and nothing
    // runs again.
    void aBoardOverFinishedRunsFillsInAfterItsFirstFrame()
    {
        // The 15 in the header does not limit what is drawn: 40 stored tiles give 40 cards.
        Canvas canvas(40);
        canvas.settle(40);
        // The runs belong to the workspace's model for this tab and not to the view, so a second
        // view with the same workspace, tab and board finds them finished.
        canvas.view.reset();
        const qsizetype runs = canvas.driver->calls().size();
        BoardCanvasView again(canvas.workspace, canvas.tab, canvas.board->id(),
                              canvas.store.context(), UserDefaults::standard());
        again.resize(1044, 760);
        again.show();
        // Filled means that there is a card for each tile, no body is still pending and each body
        // holds a grid. Counting cards alone would pass while the grids are still being made.
        const auto filled = [&again] {
            if (again.cards().size() != again.tiles().size())
                return false;
            for (const BoardTileView *card : again.cards())
                if (card->isBodyPending() || !card->body()->findChild<DataTableView *>())
                    return false;
            return true;
        };
        // No event loop turn has passed since show(), so this fails if show() makes everything at
        // once.
        QVERIFY(!filled());
        QTRY_VERIFY_WITH_TIMEOUT(filled(), 30000);
        QCOMPARE(canvas.driver->calls().size(), runs);
        // The cards are in tile order and packed as before.
        QList<QUuid> shown;
        for (const BoardTileView *card : again.cards())
            shown.append(card->tile()->id());
        QList<QUuid> stored;
        for (const BoardTile *tile : again.tiles())
            stored.append(tile->id());
        QCOMPARE(shown, stored);
        QTRY_COMPARE(again.tileFrames().size(), qsizetype(40));
        // With a span of 3 the first two tiles share a row. QRectF::right() is left plus width, so
        // adding the gutter gives the neighbour's left edge exactly.
        const QRectF first = again.tileFrames().value(stored.at(0));
        const QRectF second = again.tileFrames().value(stored.at(1));
        QCOMPARE(second.top(), first.top());
        QCOMPARE(second.left(), first.right() + BoardLayout::gutter);
    }

    // Runs ending in one turn, as one session's answers often do, are drawn in the turns after
    // it (the window painting between), each card with its own result; a run ending alone is
    // drawn at once.
    void runsEndingTogetherAreDrawnOverTheNextTurns()
    {
        Canvas canvas(12);
        canvas.settle(12);
        // The test keeps these pointers and relies on the index: card i belongs to tile i
        // throughout.
        const QList<BoardTileView *> cards = canvas.view->cards();
        QCOMPARE(cards.size(), qsizetype(12));
        // What a card's grid shows, or nothing while it waits.
        const auto shown = [](const BoardTileView *card) -> QString {
            auto *grid = card->body()->findChild<DataTableView *>();
            if (card->isBodyPending() || !grid || grid->inputs().rows.count() == 0)
                return {};
            // Takes the first cell of the first row; a null cell reads as an empty string.
            return grid->inputs().rows.rowsInRange(0, 1).first().first().value_or(QString());
        };
        const auto allShown = [&](const QString &prefix) {
            for (qsizetype i = 0; i < cards.size(); ++i)
                if (shown(cards.at(i)) != prefix + QString::number(i))
                    return false;
            return true;
        };
        // Looks the run up in the workspace, so the test can set its phase without going through
        // the driver.
        const auto runOf = [&](qsizetype i) {
            return canvas.workspace->boardRunModel(canvas.tab)->run(cards.at(i)->tile()->id());
        };
        // Every first run has ended and been drawn: none can land over the answers below.
        QTRY_VERIFY([&] {
            for (qsizetype i = 0; i < cards.size(); ++i)
                if (runOf(i)->phase().kind != BoardTileRun::Phase::Kind::success
                    || cards.at(i)->isBodyPending())
                    return false;
            return true;
        }());
        // Reuses oneRow() for the columns and replaces its row, so a card can be recognised by its
        // text.
        const auto answer = [](const QString &text) {
            QueryResult result = oneRow(QStringLiteral("select"));
            result.rows = RowStore::fromRows({Row {CellText(text)}});
            return BoardTileRun::Phase::success(result);
        };
        // The turns that drew them are over.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();

        // All twelve phases are set with no event loop turn between them. The first card is drawn
        // inside its setPhase() call and reads "new 0" at once, while the last is still pending
        // until later turns.
        for (qsizetype i = 0; i < cards.size(); ++i)
            runOf(i)->setPhase(answer(QStringLiteral("new ") + QString::number(i)));
        QCOMPARE(shown(cards.first()), QStringLiteral("new 0"));
        QVERIFY(cards.last()->isBodyPending());
        QTRY_VERIFY(allShown(QStringLiteral("new ")));

        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        // The turns above have passed, so this run is the first to end in its turn and is drawn
        // before setPhase() returns; the check below does not poll.
        runOf(5)->setPhase(answer(QStringLiteral("alone")));
        QCOMPARE(shown(cards.at(5)), QStringLiteral("alone"));
    }

    // No settle() here: without tiles nothing runs and there are no frames to wait for.
    void emptyBoardInvitesATile()
    {
        Canvas canvas(0);
        QCOMPARE(canvas.view->countLabel()->text(), QStringLiteral("0 / 15"));
        QVERIFY(!canvas.view->refreshAllButton()->isEnabled());
        QVERIFY(canvas.view->showsEmptyState());
        QCOMPARE(canvas.view->emptyState()->title(), QStringLiteral("This board is empty"));
        QTest::mouseClick(canvas.view->addTileButton(), Qt::LeftButton);
        QTRY_VERIFY(canvas.view->addTileSheet() && canvas.view->addTileSheet()->isVisible());
        // The sheet adds the first tile: the grid replaces the empty state.
        canvas.view->addTileSheet()->add(QStringLiteral("Count"), QStringLiteral("select 9"));
        QTRY_VERIFY(!canvas.view->addTileSheet());
        QTRY_COMPARE(canvas.view->countLabel()->text(), QStringLiteral("1 / 15"));
        QVERIFY(!canvas.view->showsEmptyState());
        // The new tile's card runs once when it appears, as stored tiles do, and that is the only
        // statement sent.
        QTRY_COMPARE(canvas.driver->calls().size(), 1);
    }

    // Counts calls in steps of three: 3 after the first show, 6 after the held refresh and 9 after
    // the one that replaces it.
    void refreshAllRunsEveryTileOfTheSelectedTab()
    {
        Canvas canvas(3);
        canvas.settle(3);
        // The canvas's tab is no longer the selected one, so the refresh to all workspaces must
        // not reach its tiles.
        canvas.workspace->setSelectedTabID(QUuid::createUuid());
        postRefresh();
        // Nothing can be polled for when nothing should happen, so time is given for a wrong run
        // to show up.
        QTest::qWait(50);
        QCOMPARE(canvas.driver->calls().size(), 3);

        canvas.workspace->setSelectedTabID(canvas.tab);
        // Another workspace's refresh is not this one's.
        QObject other;
        postRefresh(&other);
        QTest::qWait(50);
        QCOMPARE(canvas.driver->calls().size(), 3);

        // Running tiles too: a new run replaces the one going.
        canvas.driver->setHoldExecutes(true);
        postRefresh(canvas.workspace.get());
        QTRY_COMPARE(canvas.driver->calls().size(), 6);
        canvas.driver->setHoldExecutes(false);
        canvas.driver->release();
        postRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(canvas.driver->calls().size(), 9, 20000);
        QCOMPARE(canvas.sqlSince(6),
                 (QStringList {QStringLiteral("select 0"), QStringLiteral("select 1"),
                               QStringLiteral("select 2")}));
        // Calls 3 to 8 are those a refresh started; they go out read-only even though the
        // workspace is writable.
        for (qsizetype i = 3; i < 9; ++i)
            QVERIFY(canvas.driver->calls().at(i).readOnly);
    }

    void deletingTheBoardShowsTheNotice()
    {
        Canvas canvas(2);
        canvas.settle(2);
        // The view is not told directly; it finds out when the removal is saved.
        canvas.store.context().remove(canvas.board);
        canvas.store.context().save();
        QTRY_VERIFY(canvas.view->showsNotFound());
        QCOMPARE(canvas.view->notFoundState()->title(), QStringLiteral("Board not found"));
        QCOMPARE(canvas.view->notFoundState()->text(), QStringLiteral("It may have been deleted."));
        // Selecting the tab rules out the other reason for a refresh to be ignored, so the count
        // stays at 2 because the board is gone.
        canvas.workspace->setSelectedTabID(canvas.tab);
        postRefresh();
        QTest::qWait(50);
        QCOMPARE(canvas.driver->calls().size(), 2);
    }

    void cardsArePlacedFromPackedRows()
    {
        Canvas canvas(5);
        // With six columns these pack as 3 + 3, 4 + 2 and 6: three full rows.
        const QList<qint64> spans {3, 3, 4, 2, 6};
        for (qsizetype i = 0; i < spans.size(); ++i)
            canvas.tiles().at(i)->setColumnSpan(spans.at(i));
        canvas.settle(5);
        const double available = canvas.view->availableWidth();
        const double unit = BoardLayout::unitWidth(available);
        // The last tile is waited for because a width of six columns shows that the new spans are
        // laid out. Frames sit on whole pixels, hence qRound, and the factor 1.0 makes both sides
        // doubles for QCOMPARE.
        QTRY_COMPARE(canvas.frame(4).width(), qRound(BoardLayout::tileWidth(unit, 6)) * 1.0);
        QCOMPARE(canvas.frame(0).topLeft(), QPointF(16, 16));
        QCOMPARE(canvas.frame(1).top(), canvas.frame(0).top());
        QCOMPARE(canvas.frame(2).top(), canvas.frame(0).bottom() + 16);
        QCOMPARE(canvas.frame(3).top(), canvas.frame(2).top());
        QVERIFY(canvas.frame(4).top() > canvas.frame(3).top());
        // A leading grip needs a neighbour on its left in the same row: tile 1 has one, tile 0
        // does not.
        QVERIFY(canvas.view->cards().at(1)->leadingGrip()->isVisibleTo(canvas.view.get()));
        QVERIFY(!canvas.view->cards().at(0)->leadingGrip()->isVisibleTo(canvas.view.get()));

        // Narrow: every tile full width in a row of its own; the stored spans stay.
        canvas.view->resize(600, 760);
        // Tile 1 was on the right of the first row, so a left edge at the margin shows that it
        // moved to its own row.
        QTRY_COMPARE(canvas.frame(1).left(), 16.0);
        QVERIFY(canvas.frame(1).top() > canvas.frame(0).top());
        QCOMPARE(canvas.tiles().at(0)->columnSpan(), qint64(3));
        QVERIFY(!canvas.view->cards().at(0)->trailingGrip()->isVisibleTo(canvas.view.get()));
    }

    void dropMovesATileAndRewritesEveryOrder()
    {
        Canvas canvas(3, 2);
        canvas.settle(3);
        const QList<BoardTile *> before = canvas.tiles();
        const QDateTime touched = canvas.board->updatedAt();
        // One pixel right of the third tile's middle counts as after it, so the target is the end
        // of the row.
        const QPointF pastThirdMiddle(canvas.frame(2).center().x() + 1, canvas.frame(2).center().y());

        // Text from another application: accepted as a drag, no caret, refused as a drop.
        QVERIFY(canvas.dragTo(pastThirdMiddle, QStringLiteral("hello")));
        QVERIFY(!canvas.view->caretRect());
        QVERIFY(!canvas.dropAt(pastThirdMiddle, QStringLiteral("hello")));

        // Stands in for the start of a drag on the tile's handle; from here on the canvas knows
        // which tile moves.
        canvas.view->beginReorder(before.at(0)->id());
        canvas.dragTo(pastThirdMiddle);
        const QRectF third = canvas.frame(2);
        // The caret is 3 wide and centred in the 16 px gutter: (16 - 3) / 2 = 6.5 past the tile's
        // right edge.
        QCOMPARE(canvas.view->caretRect(),
                 std::optional(QRectF(third.right() + 6.5, third.top(), 3, third.height())));
        // A widget needs whole pixels, and toAlignedRect() rounds outwards: 6.5 to 9.5 past the
        // edge becomes 6 to 10, so the widget is 4 wide.
        QTRY_COMPARE(canvas.view->caret()->geometry(), canvas.view->caretRect()->toAlignedRect());
        QVERIFY(canvas.view->caret()->isVisible());

        // Over its own slots: no caret.
        canvas.dragTo(canvas.frame(0).center());
        QVERIFY(!canvas.view->caretRect());
        QVERIFY(!canvas.view->caret()->isVisible());

        const int savesBefore = canvas.saves;
        QVERIFY(canvas.dropAt(pastThirdMiddle));
        // Three tiles get a new order, but the drop saves once.
        QCOMPARE(canvas.saves, savesBefore + 1);
        QVERIFY(!canvas.view->reorderingTileID());
        QVERIFY(!canvas.view->caretRect());
        QCOMPARE(canvas.tiles(), (QList<BoardTile *> {before.at(1), before.at(2), before.at(0)}));
        for (qsizetype i = 0; i < 3; ++i)
            QCOMPARE(canvas.tiles().at(i)->sortOrder(), i);
        // A board that had no valid time before the drop passes as well.
        QVERIFY(canvas.board->updatedAt() > touched || !touched.isValid());
        QTRY_VERIFY(canvas.frame(0).left() < canvas.frame(1).left());
        // Three equal tiles in a row: the third starts after the margin and two widths with their
        // gutters.
        QTRY_COMPARE(canvas.frame(2).left(), 16 + 2 * (canvas.frame(0).width() + 16));
    }

    void noOpDropAndStaleDragsChangeNothing()
    {
        Canvas canvas(3, 2);
        canvas.settle(3);
        const QList<BoardTile *> before = canvas.tiles();
        const int savesBefore = canvas.saves;
        canvas.view->beginReorder(before.at(1)->id());
        // A drop on the tile's own place is refused, which leaves the order alone and saves
        // nothing.
        QVERIFY(!canvas.dropAt(canvas.frame(1).center()));
        QCOMPARE(canvas.saves, savesBefore);
        QCOMPARE(canvas.tiles(), before);

        // A drag cancelled elsewhere: the next hover forgets it, so foreign text is refused.
        canvas.view->beginReorder(before.at(0)->id());
        canvas.hover();
        QVERIFY(!canvas.view->reorderingTileID());
        // The point lies beyond the third tile's middle, where a tile in motion would be accepted,
        // so the refusal comes from the forgotten reorder.
        QVERIFY(!canvas.dropAt(canvas.frame(2).center() + QPointF(200, 0)));
        QCOMPARE(canvas.saves, savesBefore);

        // Another canvas's tile: this canvas never began a reorder.
        Canvas other(2, 2);
        // The tile in motion is kept by each canvas for itself, so a reorder begun in the other
        // one means nothing here.
        other.view->beginReorder(other.board->tiles().first()->id());
        QVERIFY(!canvas.dropAt(canvas.frame(2).center() + QPointF(200, 0)));
        QCOMPARE(canvas.tiles(), before);

        // Leaving keeps the dragged tile, so a drag coming back shows the caret again.
        canvas.view->beginReorder(before.at(0)->id());
        QDragLeaveEvent leave;
        QApplication::sendEvent(canvas.view->content(), &leave);
        QVERIFY(canvas.view->reorderingTileID());
        canvas.dragTo(canvas.frame(2).center() + QPointF(1, 0));
        QVERIFY(canvas.view->caretRect());
    }

    // Drives the resize through the card's own methods, as its grip would, and checks that the
    // canvas applies each proposal to both neighbours but leaves saving to the end.
    void gripDragReLaysLiveAndSavesOnce()
    {
        Canvas canvas(2);
        canvas.settle(2);
        BoardTileView *first = canvas.view->cards().at(0);
        const double unit = BoardLayout::unitWidth(canvas.view->availableWidth());
        const int savesBefore = canvas.saves;
        QVERIFY(!canvas.view->guides()->isVisible());
        // The trailing grip dragged to five columns: the neighbour stops at 2.
        first->trailingResizeChanged(16 + BoardLayout::tileWidth(unit, 5));
        QCOMPARE(canvas.view->draggingTileID(), std::optional(canvas.tiles().at(0)->id()));
        QVERIFY(canvas.view->guides()->isVisible());
        // Five columns would leave the neighbour one, below its minimum of 2, so the dragged tile
        // stops at 6 - 2 = 4.
        QCOMPARE(canvas.tiles().at(0)->columnSpan(), qint64(4));
        QCOMPARE(canvas.tiles().at(1)->columnSpan(), qint64(2));
        QTRY_COMPARE(canvas.frame(0).width(), qRound(BoardLayout::tileWidth(unit, 4)) * 1.0);
        QCOMPARE(canvas.saves, savesBefore);

        const QList<QRectF> guides = canvas.view->guides()->guideRects();
        // One guide for each of the six columns, a column wide and as high as the row, with the
        // gutter left free between them.
        QCOMPARE(guides.size(), 6);
        for (qsizetype i = 0; i < guides.size(); ++i) {
            QCOMPARE(guides.at(i).width(), unit);
            QCOMPARE(guides.at(i).height(), canvas.frame(0).height());
            if (i > 0)
                QCOMPARE(guides.at(i).left() - guides.at(i - 1).right(), 16.0);
        }
        QCOMPARE(canvas.view->guides()->geometry().topLeft(), QPoint(16, 16));

        // The end of the drag writes both new spans in one save.
        first->resizeEnded();
        QCOMPARE(canvas.saves, savesBefore + 1);
        QVERIFY(!canvas.view->draggingTileID());
        QTRY_VERIFY(!canvas.view->guides()->isVisible());
    }

    void screenshots_data() { test::addSchemeRows(); }
    void screenshots()
    {
        // The scheme is applied before a fixture is built, so the widgets are made with its
        // colours.
        const bool dark = test::applySchemeRow();
        Canvas wide(4, 3);
        wide.settle(4);
        QVERIFY(test::saveShot(*wide.view, kGallery, QStringLiteral("board_canvas_wide"), dark));
        // Mid-drag: the first tile over the second row's end.
        wide.view->beginReorder(wide.tiles().at(0)->id());
        // Four tiles of span 3 make two rows, so tile 2 gives the second row's height and x = 1030
        // is near the right end of the 1044 px view.
        wide.dragTo(QPointF(1030, wide.frame(2).center().y()));
        QTRY_COMPARE(wide.view->caret()->geometry(), wide.view->caretRect()->toAlignedRect());
        QVERIFY(test::saveShot(*wide.view, kGallery, QStringLiteral("board_canvas_caret"), dark));
        // Dropped on its own place, so the order is unchanged for the next picture.
        wide.dropAt(QPointF(wide.frame(0).center()));
        // Mid-resize: the guides over the grid.
        wide.view->setResizing(wide.tiles().at(0)->id(), true);
        QTest::qWait(250);
        QVERIFY(test::saveShot(*wide.view, kGallery, QStringLiteral("board_canvas_guides"), dark));
        wide.view->setResizing(wide.tiles().at(0)->id(), false);

        Canvas narrow(2, 3, 640);
        narrow.settle(2);
        QVERIFY(test::saveShot(*narrow.view, kGallery, QStringLiteral("board_canvas_narrow"), dark));
        // No settle(): an empty board is complete as soon as it is shown.
        Canvas empty(0);
        QVERIFY(test::saveShot(*empty.view, kGallery, QStringLiteral("board_canvas_empty"), dark));
        Canvas gone(1);
        gone.settle(1);
        gone.store.context().remove(gone.board);
        gone.store.context().save();
        QTRY_VERIFY(gone.view->showsNotFound());
        QVERIFY(test::saveShot(*gone.view, kGallery, QStringLiteral("board_canvas_not_found"), dark));
    }
};

// The class is defined in a source file with Q_OBJECT, so its generated .moc has to be included
// after it.
VANTOREL_WIDGET_TEST_MAIN(UiBoardCanvasTest)
#include "tst_ui_board_canvas.moc"
