/*
 * Drives the board widgets with mouse clicks, key presses and direct calls, then checks what they
 * show against what the store holds. Tests of a single popover, button or sheet build it on a
 * BoardStore of their own; tests of the boards sheet go through Workspace, which opens it in a
 * real WorkspaceView by notification. Widgets close and are deleted through the event loop, so a
 * test clicks first and then polls with the QTRY macros until the widget is gone. The tile counter
 * outlives a single test, so tests compare it with a value read just before the action. After
 * every test, cleanup() drains the event queue and fails if a dialog is still on screen.
 */
#include "fixtures/BoardStore.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"

#include "core/app/UsageCounters.h"
#include "core/app/WorkspaceCommands.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseSession.h"
#include "core/store/Connection.h"
#include "ui/boards/AddToBoardPopover.h"
#include "ui/boards/BoardAddTileSheet.h"
#include "ui/boards/BoardRowParts.h"
#include "ui/boards/BoardViews.h"
#include "ui/boards/BoardsSheet.h"
#include "ui/boards/PinToBoardButton.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/tables/SegmentedPicker.h"
#include "ui/workspace/WorkspaceView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace WorkspaceNotification;

namespace {

const QString kGallery = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);
// Boards and queries stored under this id belong to a different connection than the one tested,
// whose id is freshly created. They prove that the lists filter by connection.
const QUuid kOther = QUuid::fromString(QStringLiteral("{99999999-2222-3333-4444-555555555555}"));

// Reads the shared counter, whose value carries over from earlier tests. Only the difference
// between two readings says anything, such as counted + 1 after one successful add.
qint64 tilesCreated()
{
    return UsageCounters::standard().count(UsageMetric::tilesCreated);
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the titles.
QStringList titlesOf(const QList<BoardChoiceRow *> &rows)
{
    QStringList titles;
    for (const BoardChoiceRow *row : rows)
        titles.append(row->title());
    return titles;
}

// Handling one event can post another, hence several passes. The last line is needed because
// processEvents() called outside a running event loop leaves deleteLater() requests waiting;
// without it, closed widgets would live on into the next check.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Looks at visible dialogs only, so one that is already closed but not yet deleted does not count.
bool anyDialogVisible()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget) && widget->isVisible())
            return true;
    }
    return false;
}

// A stored connection with a workspace and its view, the boards sheet's real presenter.
struct Workspace
{
    // Members are destroyed in reverse order of declaration, so the store outlives the defaults,
    // the state and the view, which are all built after it.
    BoardStore store;
    QTemporaryDir home;
    // Initialised after home, whose path it uses. The settings file sits in the temporary
    // directory and goes away with it, so no test sees another's settings.
    UserDefaults defaults {home.filePath(QStringLiteral("d.ini"))};
    Connection *connection = nullptr;
    WorkspaceStatePtr state;
    std::unique_ptr<WorkspaceView> view;

    Workspace()
    {
        // Inserted and saved before the session and state are made, since both are built from its
        // id. The destructor does not delete it.
        connection = new Connection(QStringLiteral("Shop"), DatabaseEngine::postgres,
                                    QStringLiteral("db.example.com"), 5432, QStringLiteral("shop"),
                                    QStringLiteral("alice"), SSLMode::prefer, false, QString());
        store.context().insert(connection);
        store.context().save();
        auto session
            = std::make_shared<DatabaseSession>(connection->id(), DatabaseEngine::postgres);
        WorkspaceOptions options;
        // The factory ignores the console sink and hands out an EmptySchemaProvider, so building
        // the workspace asks no server for its schema.
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        state = WorkspaceState::create(connection->id(), session, false, options);
        // All three durations are zero.
        view = std::make_unique<WorkspaceView>(state, connection, defaults,
                                               WorkspaceViewDurations {0, 0, 0});
        view->resize(1300, 800);
        view->show();
    }
    // The view goes first because it shows the state. Tasks are cancelled next, and settle() then
    // runs what both steps left in the queue while store, defaults and state still exist.
    ~Workspace()
    {
        view.reset();
        state->cancelAllTasks();
        settle();
    }
    QUuid id() const { return connection->id(); }
    // Reads the sheet straight after posting, so it relies on the notification being handled
    // before the post returns. The result is null when the view has no sheet. A closed sheet is
    // deleted, so tests call this again for each opening instead of keeping the pointer.
    BoardsSheet *openSheet()
    {
        postWorkspaceNotification(workspaceShowBoards);
        return qobject_cast<BoardsSheet *>(view->boardsSheet());
    }
};

// A popover on its own, counting what it calls.
struct Popover
{
    int dismissed = 0;
    QList<Board *> added;
    std::unique_ptr<AddToBoardPopover> view;

    // The SQL has a blank at each end so that a test can tell whether it is stored unchanged. The
    // callbacks capture this, so a Popover must stay where it was built; moving it would leave
    // them pointing at the old object.
    Popover(ModelContext &context, const QUuid &connection, std::optional<ChartSpec> spec = {},
            const QString &defaultName = QStringLiteral("Orders by day"))
    {
        view = std::make_unique<AddToBoardPopover>(
            &context, connection, QStringLiteral(" select 1 "), spec, defaultName,
            [this] { ++dismissed; }, [this](Board *board) { added.append(board); });
        view->show();
    }
};

} // namespace

class UiBoardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, before the first test.
    void initTestCase() { BoardViews::install(); }
    // Runs after each test and each data row, when the test's local objects are already destroyed.
    // A dialog still visible here has outlived its test.
    void cleanup()
    {
        settle();
        QVERIFY(!anyDialogVisible());
    }

    // Follows one popover while its boards change underneath it: first with room in Ops, then with
    // Ops full, then with a new board chosen.
    void thePopoverListsTheConnectionsBoardsLive()
    {
        BoardStore store;
        const QUuid connection = QUuid::createUuid();
        // With 14 tiles the board is one short of the limit of 15, so a single fill() later
        // crosses it. The tags in the name must come back as plain characters in the row title.
        Board *ops = store.addBoard(connection, QStringLiteral("<b>Ops</b>"), 0, 14);
        store.addBoard(connection, QStringLiteral("Sales"), 1, 2);
        store.addBoard(kOther, QStringLiteral("Elsewhere"), 0);
        Popover p(store.context(), connection);
        AddToBoardPopover &popover = *p.view;
        QCOMPARE(popover.titleText(), QStringLiteral("Add to board"));
        QCOMPARE(popover.tileNameField()->text(), QStringLiteral("Orders by day"));
        // The two boards come in their sort order, 0 then 1, and the row for a new board comes
        // last. Elsewhere is missing because it belongs to kOther.
        QCOMPARE(titlesOf(popover.rows()),
                 QStringList({"<b>Ops</b>", "Sales", QStringLiteral("New board\u2026")}));
        QList<BoardChoiceRow *> rows = popover.rows();
        QCOMPARE(rows[0]->countText(), QStringLiteral("14/15"));
        // The filled mark shows the chosen row: with boards present, the first one is preselected.
        QCOMPARE(rows[0]->markSymbol(), QStringLiteral("largecircle.fill.circle"));
        QCOMPARE(rows[1]->markSymbol(), QStringLiteral("circle"));
        QVERIFY(rows[2]->countText().isEmpty());
        QVERIFY(!popover.boardNameField()->isVisible());
        QVERIFY(popover.addButton()->isEnabled());

        // A tile stored elsewhere fills Ops: its row turns full and Add goes off.
        store.fill(*ops, 1);
        // The rows are fetched again after every change, so no check depends on row pointers taken
        // before it.
        rows = popover.rows();
        QCOMPARE(rows[0]->countText(), QStringLiteral("15/15"));
        QVERIFY(rows[0]->isFull());
        QVERIFY(!rows[0]->isEnabled());
        QCOMPARE(rows[0]->drawnOpacity(), 0.5);
        // Ops stays the chosen board although it is full, so Add has no valid target until another
        // row is picked.
        QVERIFY(!popover.addButton()->isEnabled());

        // Choosing a new board brings up its name field, and Add stays off while that field is
        // empty. Typing Q3 is enough to turn it on.
        QTest::mouseClick(rows[2], Qt::LeftButton);
        rows = popover.rows();
        QCOMPARE(rows[2]->markSymbol(), QStringLiteral("largecircle.fill.circle"));
        QVERIFY(popover.boardNameField()->isVisible());
        QVERIFY(!popover.addButton()->isEnabled());
        popover.boardNameField()->setText(QStringLiteral("Q3"));
        QVERIFY(popover.addButton()->isEnabled());

        // Return in either field adds nothing.
        for (QLineEdit *field : {popover.tileNameField(), popover.boardNameField()})
            QTest::keyClick(field, Qt::Key_Return);
        // Add was enabled when Return was pressed, so these checks show that the key itself is
        // ignored. The three boards are still the ones set up at the start, counting Elsewhere.
        QCOMPARE(p.dismissed, 0);
        QVERIFY(p.added.isEmpty());
        QCOMPARE(store.storedBoards(), 3);
    }

    // Each row runs the test below once, without and with a chart specification.
    void thePopoverAddsOnceAndTellsWhichBoard_data()
    {
        QTest::addColumn<bool>("chart");
        QTest::newRow("result") << false;
        QTest::newRow("chart") << true;
    }

    void thePopoverAddsOnceAndTellsWhichBoard()
    {
        QFETCH(bool, chart);
        BoardStore store;
        const QUuid connection = QUuid::createUuid();
        const std::optional<ChartSpec> spec = chart
            ? std::optional(ChartSpec {
                ChartSpec::Kind::bar, QStringLiteral("day"), {QStringLiteral("n")}, std::nullopt})
            : std::nullopt;
        // With an empty default name, both name fields are filled in by the test itself.
        Popover p(store.context(), connection, spec, QString());
        AddToBoardPopover &popover = *p.view;
        QCOMPARE(popover.titleText(),
                 chart ? QStringLiteral("Pin chart to board") : QStringLiteral("Add to board"));
        // No boards: a new one is chosen and its name field shown.
        QCOMPARE(popover.selection(), BoardTileCreation::Selection::newBoard());
        QVERIFY(popover.boardNameField()->isVisible());
        QVERIFY(!popover.addButton()->isEnabled());
        // Both names carry outer blanks. The board's name loses them when it is created, as the
        // comparison with Team shows.
        popover.tileNameField()->setText(QStringLiteral(" Daily "));
        popover.boardNameField()->setText(QStringLiteral(" Team "));
        const qint64 counted = tilesCreated();
        popover.addButton()->click();
        // One click creates the board and the tile together, and each callback fires exactly once.
        QCOMPARE(p.added.size(), 1);
        QCOMPARE(p.added.first()->name(), QStringLiteral("Team"));
        QCOMPARE(p.dismissed, 1);
        QCOMPARE(tilesCreated(), counted + 1);
        // Reads through a reopened store, so the checks cover what was really saved and not just
        // the objects in memory.
        auto reopened = store.reopened();
        const QList<BoardTile *> tiles = reopened->mainContext().fetch<BoardTile>();
        QCOMPARE(tiles.size(), 1);
        // The stored kind follows from the specification alone: chart when one was given, table
        // otherwise.
        QCOMPARE(tiles.first()->renderRaw(),
                 chart ? QStringLiteral("chart") : QStringLiteral("table"));
        // The popover keeps the SQL exactly as given, blanks included. The add-tile sheet differs:
        // it trims the query it stores.
        QCOMPARE(tiles.first()->sql(), QStringLiteral(" select 1 "));
    }

    // Covers the failure path of Add: the error shows, the typed name stays, and neither the
    // counter, the callbacks nor the store records a tile.
    void aRefusedPinKeepsThePopoverAsItWas()
    {
        BoardStore store;
        const QUuid connection = QUuid::createUuid();
        store.addBoard(connection, QStringLiteral("Ops"), 0, 1);
        // Has to come after addBoard(), which itself stores one tile. From here on, inserting a
        // tile fails.
        store.refuse("INSERT", "the disk said no", "BoardTile");
        Popover p(store.context(), connection);
        AddToBoardPopover &popover = *p.view;
        popover.tileNameField()->setText(QStringLiteral("Mine"));
        const qint64 counted = tilesCreated();
        popover.addButton()->click();
        QVERIFY(popover.errorLabel()->isVisible());
        QVERIFY(popover.errorLabel()->text().startsWith(QStringLiteral("Couldn't save: ")));
        // Plain text keeps any markup in a database message from being interpreted.
        QCOMPARE(popover.errorLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(popover.tileNameField()->text(), QStringLiteral("Mine"));
        // The count is back at the one stored tile, so the tile that could not be saved has left
        // the board in memory as well.
        QCOMPARE(popover.rows().first()->countText(), QStringLiteral("1/15"));
        QCOMPARE(p.dismissed, 0);
        QVERIFY(p.added.isEmpty());
        QCOMPARE(tilesCreated(), counted);
        // If the failed tile were still pending, the next save of anything in this context would
        // write it after all.
        QVERIFY(!store.context().hasChanges());

        // Cancel only dismisses.
        popover.cancelButton()->click();
        QCOMPARE(p.dismissed, 1);
        QVERIFY(p.added.isEmpty());
        QCOMPARE(store.storedTiles(), 1);
    }

    // Two buttons side by side show that each opens, resets and closes a popover of its own, and
    // that only Add reaches the callback.
    void thePinButtonKeepsItsOwnPopover()
    {
        BoardStore store;
        const QUuid connection = QUuid::createUuid();
        store.addBoard(connection, QStringLiteral("Ops"), 0);
        // The buttons are created with host as their parent, so host deletes them.
        QWidget host;
        host.resize(400, 200);
        QList<Board *> added;
        // Both buttons report to the same list, so one check that it is empty covers them both.
        const auto onAdded = [&added](Board *board) {
            added.append(board);
        };
        auto *result = new PinToBoardButton(
            &store.context(), connection, QStringLiteral("select 1"), std::nullopt,
            QStringLiteral("Result"), ConnectionTheme::defaultTheme(), onAdded, &host);
        auto *chart = new PinToBoardButton(
            &store.context(), connection, QStringLiteral("select 2"),
            ChartSpec {ChartSpec::Kind::pie, QStringLiteral("x"), {QStringLiteral("y")}, {}},
            QStringLiteral("Chart"), ConnectionTheme::defaultTheme(), onAdded, &host);
        chart->move(0, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(result->toolTip(), QStringLiteral("Pin this result to a board"));
        QCOMPARE(chart->toolTip(), QStringLiteral("Pin this chart to a board"));
        // The two buttons carry the same text; the tooltip, and later the popover title, tell a
        // result from a chart.
        QCOMPARE(result->text(), chart->text());

        QTest::mouseClick(result, Qt::LeftButton);
        QVERIFY(result->isShowingPopover());
        QVERIFY(!chart->isShowingPopover());
        QCOMPARE(result->popover()->titleText(), QStringLiteral("Add to board"));

        // Escape closes it and calls nothing; the next opening starts afresh.
        result->popover()->tileNameField()->setText(QStringLiteral("typed"));
        QTest::keyClick(result->popover()->tileNameField(), Qt::Key_Escape);
        QTRY_VERIFY(!result->isShowingPopover());
        QTest::mouseClick(result, Qt::LeftButton);
        QTRY_VERIFY(result->isShowingPopover());
        // The typed text is gone and the default name is back, so closing discards the input.
        QCOMPARE(result->popover()->tileNameField()->text(), QStringLiteral("Result"));

        // A click outside closes it.
        KitPopup *popup = result->popup();
        // The point is relative to the popup, so (-30, -30) lies above and to the left of its
        // corner. The event still goes to the popup itself, which has to recognise the position as
        // outside.
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-30, -30));
        QTRY_VERIFY(!result->isShowingPopover());

        QTest::mouseClick(chart, Qt::LeftButton);
        QTRY_VERIFY(chart->isShowingPopover());
        QVERIFY(!result->isShowingPopover());
        QCOMPARE(chart->popover()->titleText(), QStringLiteral("Pin chart to board"));
        chart->popover()->cancelButton()->click();
        QTRY_VERIFY(!chart->isShowingPopover());
        // By now Escape, an outside click and Cancel have each closed a popover, and none of them
        // has added a tile.
        QVERIFY(added.isEmpty());

        QTest::mouseClick(chart, Qt::LeftButton);
        QTRY_VERIFY(chart->isShowingPopover());
        // Ops is the only board and has room, so it is preselected and Add works without any
        // further choice.
        chart->popover()->addButton()->click();
        QTRY_VERIFY(!chart->isShowingPopover());
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first()->name(), QStringLiteral("Ops"));
        QCOMPARE(store.storedTiles(), 1);
    }

    void thePinButtonFadesUnderThePointer()
    {
        QWidget host;
        // Context, SQL and callback are left empty because this test never opens the popover.
        auto *button = new PinToBoardButton(nullptr, QUuid::createUuid(), QString(), std::nullopt,
                                            QString(), ConnectionTheme::defaultTheme(), {}, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(button->fillOpacity(), PinToBoardButton::kRestOpacity);
        // Enter and leave events are sent by hand, so the result does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(button, &enter);
        QVERIFY(button->isHovering());
        // Polled because the opacity may take a while to reach its target; the hover flag above is
        // set at once.
        QTRY_COMPARE(button->fillOpacity(), PinToBoardButton::kHoverOpacity);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QTRY_COMPARE(button->fillOpacity(), PinToBoardButton::kRestOpacity);
    }

    // Takes one sheet from an empty list through live updates and a search to an add that uses the
    // last free place, then opens a second sheet on the full board.
    void theAddTileSheetListsSearchesAndAdds()
    {
        BoardStore store;
        const QUuid connection = QUuid::createUuid();
        // 14 of 15 places are taken, so exactly one add fits.
        Board *board = store.addBoard(connection, QStringLiteral("<i>Ops</i>"), 0, 14);
        int dismissed = 0;
        // The sheet deletes itself on closing, and QPointer then turns null. That is how the test
        // can wait for the deletion without touching a dead object.
        QPointer<BoardAddTileSheet> sheet
            = new BoardAddTileSheet(store.context(), *board, [&dismissed] { ++dismissed; });
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Add tile to <i>Ops</i>"));
        QCOMPARE(sheet->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(sheet->countLabel()->text(), QStringLiteral("14 / 15"));
        // The sheet starts with the saved queries; the paste form has to be chosen.
        QCOMPARE(sheet->mode(), BoardAddTileSheet::Source::saved);
        QVERIFY(sheet->showsEmptyList());
        QCOMPARE(sheet->emptyState()->title(), QStringLiteral("No saved queries"));
        QCOMPARE(sheet->emptyState()->text(),
                 QStringLiteral("Save a query (Ctrl+S) or paste SQL instead."));

        // A minute in the past, so that both times below are over: Older at t0 and Newer nine
        // seconds later.
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-60);
        store.add(connection, QStringLiteral("Older"), std::nullopt, QStringLiteral("select 1"),
                  t0);
        store.add(connection, QStringLiteral("Newer"), std::nullopt,
                  QStringLiteral("\n select count(*) from orders \n"), t0.addSecs(9));
        store.add(kOther, QStringLiteral("Foreign"), std::nullopt, QStringLiteral("select 3"));
        // The queries were stored while the sheet was open, so the list has followed the store.
        // Two of the three belong to this connection, and the newer one comes first.
        QCOMPARE(sheet->rows().size(), 2);
        QCOMPARE(sheet->rows().first()->name(), QStringLiteral("Newer"));
        // Occurs in neither name nor SQL, which gives the empty list a different title from the
        // one shown when nothing is saved.
        QTest::keyClicks(sheet->searchField(), QStringLiteral("zzz"));
        QVERIFY(sheet->showsEmptyList());
        QCOMPARE(sheet->emptyState()->title(), QStringLiteral("No matches"));
        // Submitting the search does nothing, and does not reach Done.
        QTest::keyClick(sheet->searchField(), Qt::Key_Return);
        QVERIFY(sheet && sheet->isVisible());
        sheet->searchField()->setText(QStringLiteral(" ORDERS "));
        // The search ignores case and outer blanks, and it looks into the SQL: neither name
        // contains orders, but the text of Newer does.
        QCOMPARE(sheet->rows().size(), 1);

        const qint64 counted = tilesCreated();
        // Clicking a row adds its query at once and closes the sheet; no further button is
        // involved.
        QTest::mouseClick(sheet->rows().first(), Qt::LeftButton);
        QCOMPARE(dismissed, 1);
        QTRY_VERIFY(!sheet);
        QCOMPARE(tilesCreated(), counted + 1);
        // The new tile sorts last, behind the 14 that were there.
        const BoardTile *tile = board->sortedTiles().last();
        QCOMPARE(tile->name(), QStringLiteral("Newer"));
        // Stored without the line breaks and blanks that surround the saved query.
        QCOMPARE(tile->sql(), QStringLiteral("select count(*) from orders"));
        QCOMPARE(store.storedTiles(), 15);

        // Opened again on the full board: the full view instead of the forms.
        sheet = new BoardAddTileSheet(store.context(), *board, [&dismissed] { ++dismissed; });
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        // The board now holds 14 + 1 = 15 tiles, which is the limit.
        QVERIFY(sheet->showsFullBoard());
        QCOMPARE(sheet->countLabel()->text(), QStringLiteral("15 / 15"));
        QCOMPARE(sheet->fullState()->title(), QStringLiteral("Board is full"));
        QCOMPARE(sheet->fullState()->text(),
                 QStringLiteral("Remove a tile to add another. Boards hold up to 15 tiles."));
        sheet->doneButton()->click();
        // Done also reports the dismissal, so the count goes from 1 to 2 although nothing was
        // added.
        QCOMPARE(dismissed, 2);
        QTRY_VERIFY(!sheet);
        QCOMPARE(store.storedTiles(), 15);
    }

    // Checks when the paste form allows an add, and that a failed save leaves both the form and
    // the board as they were.
    void thePasteFormAddsOnlyWithSQL()
    {
        BoardStore store;
        const QUuid connection = QUuid::createUuid();
        Board *board = store.addBoard(connection, QStringLiteral("Ops"), 0, 1);
        int dismissed = 0;
        QPointer<BoardAddTileSheet> sheet
            = new BoardAddTileSheet(store.context(), *board, [&dismissed] { ++dismissed; });
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        // Segments count from zero, so button 1 is the second one, the paste form.
        QTest::mouseClick(sheet->modePicker()->button(1), Qt::LeftButton);
        QCOMPARE(sheet->mode(), BoardAddTileSheet::Source::sql);
        QVERIFY(!sheet->addTileButton()->isEnabled());
        // Blanks, line breaks and tabs alone count as no SQL.
        sheet->pastedSQLField()->setPlainText(QStringLiteral(" \n\t"));
        QVERIFY(!sheet->addTileButton()->isEnabled());
        // A dialog can pass Return on to a default button; here the key must neither add a tile
        // nor close the sheet.
        QTest::keyClick(sheet->pastedNameField(), Qt::Key_Return);
        QVERIFY(sheet->isVisible());

        // A refused save stays open with the message and the fields as typed.
        store.refuse("INSERT", "the disk said no", "BoardTile");
        sheet->pastedSQLField()->setPlainText(QStringLiteral("\nselect 42\n\n"));
        QVERIFY(sheet->addTileButton()->isEnabled());
        sheet->addTileButton()->click();
        QVERIFY(sheet->errorLabel()->text().startsWith(QStringLiteral("Couldn't save: ")));
        // The field still shows the text with its outer line breaks, so a retry starts from
        // exactly what was typed.
        QCOMPARE(sheet->pastedSQLField()->toPlainText(), QStringLiteral("\nselect 42\n\n"));
        QCOMPARE(dismissed, 0);
        // The unsaved tile is no longer attached to the board in memory, which keeps the count
        // label at 1 / 15.
        QCOMPARE(board->tiles().size(), 1);
        QCOMPARE(sheet->countLabel()->text(), QStringLiteral("1 / 15"));
        // Closes by the route that QDialog takes for Escape.
        sheet->reject();
        QTRY_VERIFY(!sheet);
        QCOMPARE(store.storedTiles(), 1);
    }

    // Covers creating boards by Return and by button, reopening one from its row, and the two ways
    // to close the sheet without choosing.
    void theBoardsSheetCreatesAndOpens()
    {
        Workspace w;
        BoardsSheet *sheet = w.openSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->totalLabel()->text(), QStringLiteral("0 total"));
        QVERIFY(sheet->showsEmptyState());
        QCOMPARE(sheet->emptyState()->title(), QStringLiteral("No boards yet"));
        QVERIFY(!sheet->createButton()->isEnabled());
        // A name of blanks only is refused without a change: the sheet stays open, the field keeps
        // its text and no board is stored.
        sheet->nameField()->setText(QStringLiteral("  \t"));
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("  \t"));
        QCOMPARE(w.store.storedBoards(), 0);

        // Only the ends are trimmed. The double blank inside the name survives, as the tab title
        // shows.
        sheet->nameField()->setText(QStringLiteral("  Weekly  review \n"));
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        // The view stops showing boards at once, while the sheet object disappears later, so only
        // the second check polls.
        QVERIFY(!w.view->showingBoards());
        QTRY_VERIFY(!w.view->boardsSheet());
        QCOMPARE(w.state->tabs().size(), 1);
        QCOMPARE(w.state->tabs().first().title, QStringLiteral("Weekly  review"));
        QCOMPARE(w.state->selectedTabID(), std::optional(w.state->tabs().first().id));
        QCOMPARE(w.store.storedBoards(), 1);

        // Another board by the button; then a row opens the first one's tab again.
        sheet = w.openSheet();
        QCOMPARE(sheet->rows().size(), 1);
        sheet->nameField()->setText(QStringLiteral("Second"));
        sheet->createButton()->click();
        QTRY_VERIFY(!w.view->boardsSheet());
        QCOMPARE(w.state->tabs().size(), 2);
        sheet = w.openSheet();
        QCOMPARE(sheet->totalLabel()->text(), QStringLiteral("2 total"));
        // The click lands near the left end of the row, where the default would be its centre.
        QTest::mouseClick(sheet->rows().first(), Qt::LeftButton, {}, QPoint(40, 10));
        QTRY_VERIFY(!w.view->boardsSheet());
        // Still two tabs: a board that is already open gets its existing tab selected, not a
        // second one.
        QCOMPARE(w.state->tabs().size(), 2);
        QCOMPARE(w.state->selectedTabID(), std::optional(w.state->tabs().first().id));

        // Done and Escape close it too.
        sheet = w.openSheet();
        sheet->doneButton()->click();
        QVERIFY(!w.view->showingBoards());
        QTRY_VERIFY(!w.view->boardsSheet());
        sheet = w.openSheet();
        // Sent to the sheet itself and not to a field inside it.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!w.view->showingBoards());
        QTRY_VERIFY(!w.view->boardsSheet());
    }

    // Follows the question through Cancel and then through a deletion that the store refuses.
    void theBoardsSheetDeletesAfterAsking()
    {
        Workspace w;
        // One tile here and two in the next board cover the singular and the plural of the count
        // text.
        Board *first = w.store.addBoard(w.id(), QStringLiteral("First"), 0, 1);
        w.store.addBoard(w.id(), QStringLiteral("Second"), 1, 2);
        w.store.addBoard(kOther, QStringLiteral("Elsewhere"), 0, 2);
        // Opens a tab beforehand, so an unchanged count of one shows that the trash button neither
        // opens nor closes any.
        w.state->openBoard(first->id(), first->name());
        BoardsSheet *sheet = w.openSheet();
        QCOMPARE(sheet->totalLabel()->text(), QStringLiteral("2 total"));
        QList<BoardSheetRow *> rows = sheet->rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->countText(), QStringLiteral("1 tile"));
        QCOMPARE(rows[1]->countText(), QStringLiteral("2 tiles"));

        // Trash asks; Cancel keeps the board and nothing opens or closes.
        rows[0]->trashButton()->click();
        // The click has already returned while the question is on screen, so the sheet does not
        // block on it. The pointer turns null once the box is deleted.
        QPointer<QMessageBox> box = sheet->deleteConfirmation();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Delete \"First\"?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("This removes the board and its tiles. This cannot be undone."));
        QVERIFY(sheet->isVisible());
        QCOMPARE(w.state->tabs().size(), 1);
        QVERIFY(buttonNamed(box, QStringLiteral("Cancel")));
        buttonNamed(box, QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!box);
        QCOMPARE(sheet->rows().size(), 2);

        // A refused deletion is rolled back: the board stays listed, the message shows.
        w.store.refuse("DELETE", "the disk said no", "Board");
        // The rows are asked for anew, as the list may have changed since the first question.
        sheet->rows()[0]->trashButton()->click();
        box = sheet->deleteConfirmation();
        buttonNamed(box, QStringLiteral("Delete"))->click();
        QTRY_VERIFY(!box);
        QVERIFY(sheet->errorLabel()->text().startsWith(QStringLiteral("Couldn't save: ")));
        QCOMPARE(sheet->rows().size(), 2);
        // All three boards are still stored: First, Second and the one of the other connection.
        QCOMPARE(w.store.storedBoards(), 3);
        sheet->doneButton()->click();
        QTRY_VERIFY(!w.view->boardsSheet());
    }

    // The successful counterpart: the three tiles go with their board, while the sheet and the
    // open tab stay.
    void deletingTakesTheTilesAndLeavesTheTab()
    {
        Workspace w;
        Board *first = w.store.addBoard(w.id(), QStringLiteral("First"), 0, 3);
        w.state->openBoard(first->id(), first->name());
        BoardsSheet *sheet = w.openSheet();
        sheet->rows()[0]->trashButton()->click();
        QPointer<QMessageBox> box = sheet->deleteConfirmation();
        buttonNamed(box, QStringLiteral("Delete"))->click();
        QTRY_VERIFY(!box);
        QVERIFY(sheet->showsEmptyState());
        QCOMPARE(sheet->totalLabel()->text(), QStringLiteral("0 total"));
        QVERIFY(sheet->isVisible());
        QCOMPARE(w.store.storedTiles(), 0);
        QCOMPARE(w.state->tabs().size(), 1);
        sheet->doneButton()->click();
        QTRY_VERIFY(!w.view->boardsSheet());
    }

    // Supplies the colour scheme rows; applySchemeRow() below applies the current one and tells
    // whether it is dark, which is passed on with every shot.
    void screenshots_data() { addSchemeRows(); }

    void screenshots()
    {
        const bool dark = applySchemeRow();
        Workspace w;
        // One full board and one with free places, so that both states of the popover rows and of
        // the add-tile sheet can be captured.
        Board *full = w.store.addBoard(w.id(), QStringLiteral("Operations"), 0, 15);
        Board *sales = w.store.addBoard(w.id(), QStringLiteral("Sales"), 1, 4);
        w.store.add(w.id(), QStringLiteral("Orders today"), std::nullopt,
                    QStringLiteral("select count(*) from orders where created_at::date = "
                                   "current_date and status <> 'cancelled' and region = 'EU'"));
        w.store.add(
            w.id(), QStringLiteral("Active users"), std::nullopt,
            QStringLiteral("select * from users where last_seen > now() - interval '7 days'"));

        // No context is passed, yet the popover lists the boards of the workspace that the button
        // is placed in, as the check for Operations confirms.
        auto *pin = new PinToBoardButton(nullptr, w.id(), QStringLiteral("select 1"), std::nullopt,
                                         QStringLiteral("Orders by day"),
                                         ConnectionTheme::defaultTheme(), {}, w.view.get());
        pin->move(40, 120);
        // Needed because a child added to a parent that is already visible stays hidden until it
        // is shown.
        pin->show();
        QTest::mouseClick(pin, Qt::LeftButton);
        QTRY_VERIFY(pin->isShowingPopover());
        QVERIFY(titlesOf(pin->popover()->rows()).contains(QStringLiteral("Operations")));
        QVERIFY(saveShot(*pin->popup(), kGallery, QStringLiteral("boards-popover-full"), dark));
        pin->popover()->select(BoardTileCreation::Selection::newBoard());
        pin->popover()->boardNameField()->setText(QStringLiteral("Quarterly"));
        // Lets the popup take its new layout before the picture is taken.
        settle();
        QVERIFY(saveShot(*pin->popup(), kGallery, QStringLiteral("boards-popover-new"), dark));
        pin->popover()->cancelButton()->click();
        QTRY_VERIFY(!pin->isShowingPopover());

        // Sales has 4 tiles and shows the query list, then the paste form. Operations has 15 and
        // shows the full view, which has no forms to fill.
        for (Board *board : {sales, full}) {
            QPointer<BoardAddTileSheet> sheet
                = new BoardAddTileSheet(w.store.context(), *board, {}, w.view.get());
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
            const QString name = board == full ? QStringLiteral("full") : QStringLiteral("list");
            QVERIFY(saveShot(*sheet, kGallery, QStringLiteral("boards-add-tile-") + name, dark));
            if (board == sales) {
                sheet->setMode(BoardAddTileSheet::Source::sql);
                sheet->pastedNameField()->setText(QStringLiteral("Refunds"));
                sheet->pastedSQLField()->setPlainText(
                    QStringLiteral("select date_trunc('day', created_at), sum(amount)\n"
                                   "from refunds group by 1 order by 1"));
                QVERIFY(saveShot(*sheet, kGallery, QStringLiteral("boards-add-tile-paste"), dark));
            }
            sheet->doneButton()->click();
            QTRY_VERIFY(!sheet);
        }

        BoardsSheet *sheet = w.openSheet();
        QVERIFY(saveShot(*sheet, kGallery, QStringLiteral("boards-sheet-list"), dark));
        // Index 1 is Sales, by its sort order.
        sheet->rows()[1]->trashButton()->click();
        QPointer<QMessageBox> box = sheet->deleteConfirmation();
        QVERIFY(saveShot(*box, kGallery, QStringLiteral("boards-sheet-delete"), dark));
        buttonNamed(box, QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!box);
        sheet->doneButton()->click();
        QTRY_VERIFY(!w.view->boardsSheet());

        // A second workspace with a store of its own, without any board, while the first one still
        // exists.
        Workspace empty;
        sheet = empty.openSheet();
        QVERIFY(saveShot(*sheet, kGallery, QStringLiteral("boards-sheet-empty"), dark));
        sheet->doneButton()->click();
        QTRY_VERIFY(!empty.view->boardsSheet());
    }

private:
    // Compares the whole text exactly and returns null when no button matches. The button belongs
    // to the box, so it must be used before the box closes.
    static QAbstractButton *buttonNamed(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }
};

// The test class is defined in a source file, so the moc output has to be included below it for
// its Q_OBJECT code to be compiled.
VANTOREL_WIDGET_TEST_MAIN(UiBoardsTest)
#include "tst_ui_boards.moc"
