/*
 * Tests one board tile's card on its own: its runs, body, footer, menu, rename dialog, grips and
 * saves. The Card fixture stands in for the canvas: it stores one tile, hosts the view in a plain
 * widget and records the spans the grips propose without applying them. A test scripts the driver
 * first and then calls make(), because showing the card starts its first run. The result then
 * travels from the run's phase to the card's body, which may be drawn later, so tests wait for the
 * phase and then for isBodyPending() to clear. Edits are checked in the tile and often again in a
 * reopened store.
 */
#include "fixtures/BoardStore.h"
#include "fixtures/FakeDriver.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/EmptySchemaProvider.h"
#include "core/platform/UserDefaults.h"
#include "core/results/ResultFileWrites.h"
#include "core/results/SQLTabModel.h"
#include "core/store/Board.h"
#include "core/store/BoardTile.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/boards/BoardTileParts.h"
#include "ui/boards/BoardTileView.h"
#include "ui/boards/ChartView.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/tables/SegmentedPicker.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using namespace vantorel;

namespace {

using PhaseKind = BoardTileRun::Phase::Kind;
// Screenshots are saved here; the macro must expand to a string literal.
const QString kGallery = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);
// Plots the two columns that rowsResult() makes, so the spec and that function have to keep the
// same column names. The title is there to show that the card leaves it out.
const QString kChartSpec
    = QStringLiteral(R"({"type":"bar","x":"region","y":["amount"],"title":"Hidden title"})");

// Row i holds "r" plus i % 7 and the number i, so row 8 reads "r1", "8". A count of 0 still gives
// both columns, which is how a query without matches looks. fullRowCount is the same as the number
// of rows stored.
QueryResult rowsResult(qint64 count, qint64 durationMS = 56)
{
    QList<Row> rows;
    rows.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        rows.append(Row {CellText(QStringLiteral("r%1").arg(i % 7)), CellText(QString::number(i))});
    QueryResult result;
    result.columns = {{QStringLiteral("region"), QStringLiteral("text")},
                      {QStringLiteral("amount"), QStringLiteral("int4")}};
    result.rows = RowStore::fromRows(rows);
    result.fullRowCount = count;
    result.durationMS = durationMS;
    result.sql = QStringLiteral("select region, amount from sales");
    return result;
}

// A workspace on a scripted driver, a stored board with one tile, and a card over it inside a
// canvas widget.
struct Card
{
    // The canvas widget is declared after the store and workspace, so it is destroyed before them
    // and takes the card, its child, with it.
    test::BoardStore store;
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    WorkspaceStatePtr workspace;
    QUuid tab = QUuid::createUuid();
    Board *board = nullptr;
    BoardTile *tile = nullptr;
    QWidget canvas;
    // Owned by the canvas widget as its child, and also deleted by make() before it builds a new
    // one. A test that deletes the card itself must set this to null.
    BoardTileView *view = nullptr;
    // Spans proposed by the trailing grip, in order. Nothing applies them to the tile unless a
    // test does so.
    QList<qint64> trailing;
    QList<qint64> leading;
    // True when a grip drag starts and false when it ends, in the order reported.
    QList<bool> dragStates;
    int dragBegins = 0;
    // The card's clock. It stands still until a test moves it, so the time between taps is exact
    // and needs no real waiting.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(14, 5), Qt::UTC);
    // Saves since the constructor finished. setSQL() and a test's own save() calls count too, so
    // tests note the number just before the step they check.
    int saves = 0;

    // With connected false the session never gets a driver, and a run then fails with "Not
    // connected.".
    explicit Card(bool readOnly = false, bool connected = true)
    {
        if (connected)
            test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr));
        WorkspaceOptions options;
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        workspace = WorkspaceState::create(session->connectionID(), session, readOnly, options);
        board = store.addBoard(session->connectionID(), QStringLiteral("Sales"), 0, 1);
        tile = board->tiles().first();
        tile->setName(QStringLiteral("Revenue"));
        store.context().save();
        // The canvas widget is the context object, so the counting stops when it is destroyed.
        QObject::connect(&store.context(), &ModelContext::didSave, &canvas, [this] { ++saves; });
        canvas.resize(900, 400);
    }

    // Call it before make(): the first show runs whatever SQL the tile holds at that moment.
    void setSQL(const QString &sql)
    {
        tile->setSql(sql);
        store.context().save();
    }

    // Builds the card, replacing an earlier one over the same tile. The run's record stays in the
    // workspace, so a card built again finds the last result. With show false nothing runs until
    // the test shows both widgets.
    BoardTileView *make(bool show = true, double unitWidth = 100)
    {
        BoardTileViewInputs inputs;
        inputs.state = workspace;
        inputs.tabID = tab;
        inputs.tile = tile;
        inputs.unitWidth = unitWidth;
        inputs.spacing = 16;
        inputs.resizable = true;
        inputs.canResizeLeading = true;
        // These callbacks are the card's only way to ask for a resize: it proposes a span and the
        // canvas decides.
        inputs.onDragStateChange = [this](bool on) { dragStates.append(on); };
        inputs.onDragBegin = [this] { ++dragBegins; };
        inputs.onResizeTrailing = [this](qint64 span) { trailing.append(span); };
        inputs.onResizeLeading = [this](qint64 span) { leading.append(span); };
        BoardTileViewOptions options;
        // Reads now at each call, so moving it affects a card that is already built.
        options.clock = [this] { return now; };
        // Harmless the first time, when view is still null.
        delete view;
        view = new BoardTileView(inputs, store.context(), UserDefaults::standard(), &canvas,
                                 options);
        // Three columns of 100 and two gaps of 16 make 332. The size stays the same when another
        // unitWidth is passed in.
        view->setGeometry(40, 20, 3 * 100 + 2 * 16, 300);
        if (show) {
            // A child is visible only when its parent is, so the canvas has to be shown too.
            canvas.show();
            view->show();
        }
        return view;
    }

    QString status() const { return view->statusLabel()->text(); }
    // Gives an empty string when the body has no state text, so a comparison fails with a readable
    // message.
    QString stateText() const
    {
        auto *label = view->body()->findChild<QLabel *>(QStringLiteral("tileStateText"));
        return label ? label->text() : QString();
    }
    // Null when the body offers no action, as with a tile without statements. Callers that click
    // it rely on the state having a button.
    QToolButton *stateButton() const
    {
        return view->body()->findChild<QToolButton *>(QStringLiteral("tileStateButton"));
    }
    // The entries depend on the run's state, so the signal a real opening would send is sent first
    // and the menu is read as the user would see it. Separators come out as a dash.
    QStringList menuEntries() const
    {
        Q_EMIT view->optionsMenu()->aboutToShow();
        QStringList texts;
        for (QAction *action : view->optionsMenu()->actions())
            texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        return texts;
    }
    // Null when the state offers no such entry; callers that trigger it at once count on its being
    // there.
    QAction *menuEntry(const QString &text) const
    {
        Q_EMIT view->optionsMenu()->aboutToShow();
        for (QAction *action : view->optionsMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // Looks the run up in the workspace each time, so it works with any card built over the tile.
    // It goes through the tile's id and therefore cannot be used once the tile is removed.
    const BoardTileRun &run() const { return *workspace->boardRunModel(tab)->run(tile->id()); }
};

} // namespace

// Phase and body are waited for separately: a run can have ended with success while the card has
// yet to draw its grid or chart.
class BoardTileViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstShowRunsOnceAndANewCardRunsNothing()
    {
        Card card;
        card.setSQL(QStringLiteral("select region, amount from sales"));
        card.driver->enqueueResult(rowsResult(3));
        card.make(false);
        // Building the card is not enough to start a run; it takes the first show.
        QVERIFY(card.driver->calls().isEmpty());
        card.canvas.show();
        card.view->show();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
        QTRY_VERIFY(!card.view->isBodyPending());
        QCOMPARE(card.driver->calls().size(), 1);
        // The board ran it by itself: the read-only road.
        QVERIFY(card.driver->calls().first().readOnly);
        // Hiding and showing must not count as a first show again; the call count below covers
        // this and the rebuilt card.
        card.view->hide();
        card.view->show();
        // A card built again over the same record shows the result and runs nothing.
        card.make();
        QTest::qWait(50);
        QCOMPARE(card.driver->calls().size(), 1);
        // The new card fills its footer from the stored run: 3 rows and the 56 ms that
        // rowsResult() sets by default.
        QCOMPARE(card.status(), QStringLiteral("3 rows \u00B7 56 ms"));
        QVERIFY(card.view->body()->findChild<DataTableView *>());
    }

    void footerAndBodyByRowCount_data()
    {
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("gridRows"); // -1: "No rows."
        // The footer counts the full result while the grid is cut to 200 rows; a result below that
        // is shown whole.
        QTest::newRow("12,000 rows") << qint64(12000) << "12,000 rows \u00B7 56 ms" << qint64(200);
        QTest::newRow("one row") << qint64(1) << "1 row \u00B7 56 ms" << qint64(1);
        QTest::newRow("no rows") << qint64(0) << "0 rows \u00B7 56 ms" << qint64(-1);
    }

    void footerAndBodyByRowCount()
    {
        QFETCH(qint64, rows);
        QFETCH(QString, status);
        QFETCH(qint64, gridRows);
        // The footer groups digits by the default locale, so "12,000" needs this set before the
        // card is made. It holds for the process, not just this test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Card card;
        card.driver->enqueueResult(rowsResult(rows));
        card.make();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
        QTRY_VERIFY(!card.view->isBodyPending());
        QCOMPARE(card.status(), status);
        // The expected text is built from the run's own time with the same locale, so it does not
        // depend on the hour or the time zone.
        QCOMPARE(card.view->timeLabel()->text(),
                 QLocale().toString(card.run().lastRun()->toLocalTime().time(),
                                    QLocale::ShortFormat));
        auto *grid = card.view->body()->findChild<DataTableView *>();
        // Without rows the label is the body itself and not a child of it, so it is found by a
        // cast.
        auto *noRows = qobject_cast<QLabel *>(card.view->body());
        if (gridRows < 0) {
            QVERIFY(!grid);
            QVERIFY(noRows && noRows->isVisible());
            QCOMPARE(noRows->objectName(), QStringLiteral("tileNoRows"));
            QCOMPARE(noRows->text(), QStringLiteral("No rows."));
            return;
        }
        QVERIFY(grid);
        QCOMPARE(grid->inputs().rows.count(), gridRows);
        // The key contains the tile's id, so column widths are kept per tile and two tiles with
        // the same columns do not share them.
        QCOMPARE(grid->inputs().widthStoreKey,
                 QStringLiteral("DataGrid.widths.board.")
                     + card.tile->id().toString(QUuid::WithoutBraces));
        // The grid on a card is for reading: no editing and no sort order.
        QVERIFY(!grid->inputs().isEditable);
        QVERIFY(!grid->inputs().sort);
    }

    // Takes one card through running, cancelled, failed and success, and checks at each stage that
    // body, footer, run button and menu agree.
    void runStatesShowInBodyHeaderFooterAndMenu()
    {
        Card card;
        // The backend id is what a cancel on the server names; the driver must have it before the
        // run starts.
        card.driver->setBackendID(42);
        card.driver->setHoldExecutes(true);
        card.make();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::running);
        QCOMPARE(card.status(), QStringLiteral("Running\u2026"));
        QCOMPARE(card.stateText(), QStringLiteral("Running\u2026"));
        QCOMPARE(card.view->runButton()->toolTip(), QStringLiteral("Cancel this query"));
        // While a run is going there is no result to open, so the menu lacks "Open as query tab".
        QCOMPARE(card.menuEntries(),
                 QStringList({QStringLiteral("Rename\u2026"), QStringLiteral("—"),
                              QStringLiteral("Remove")}));
        // The body's Cancel stops the statement on the server.
        QTRY_VERIFY(card.run().backendPID());
        // The phase changes inside the click, so the card reacts at once; the cancel reaches the
        // driver later and is polled for.
        card.stateButton()->click();
        QCOMPARE(card.run().phase().kind, PhaseKind::cancelled);
        QTRY_COMPARE(card.driver->cancelledBackendIDs(), QList<qint32> {42});
        QCOMPARE(card.status(), QStringLiteral("Cancelled"));
        QCOMPARE(card.stateText(), QStringLiteral("Cancelled"));
        QCOMPARE(card.stateButton()->text(), QStringLiteral("Run again"));
        QCOMPARE(card.view->runButton()->toolTip(), QStringLiteral("Refresh this tile"));
        QVERIFY(!card.menuEntries().contains(QStringLiteral("Open as query tab")));

        // Run again is the user's: not the read-only road.
        card.driver->setHoldExecutes(false);
        card.driver->release();
        card.driver->enqueueError(QStringLiteral("relation \"<b>sales</b>\" does not exist"));
        card.stateButton()->click();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::failed);
        // A run started by a click keeps the workspace's own write access, unlike the run the card
        // starts by itself.
        QVERIFY(!card.driver->calls().last().readOnly);
        QCOMPARE(card.status(), QStringLiteral("Failed"));
        QCOMPARE(card.stateText(), QStringLiteral("relation \"<b>sales</b>\" does not exist"));
        auto *message = card.view->body()->findChild<QLabel *>(QStringLiteral("tileStateText"));
        // Server messages can contain markup; plain text format shows it as sent.
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QCOMPARE(card.stateButton()->text(), QStringLiteral("Retry"));
        QVERIFY(!card.menuEntries().contains(QStringLiteral("Open as query tab")));

        card.driver->enqueueResult(rowsResult(2));
        card.view->runButton()->click();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
        QTRY_VERIFY(!card.view->isBodyPending());
        // The entry is offered once there is a result, and then comes first.
        QCOMPARE(card.menuEntries().first(), QStringLiteral("Open as query tab"));
    }

    // The SQL is nothing but separators, so it splits into no statement at all and the driver is
    // never asked.
    void aTileWithoutStatementsSaysSo()
    {
        Card card;
        card.setSQL(QStringLiteral(" ;; ;"));
        card.make();
        // The phase stays idle before and after such a run, so the time of the last run is the one
        // sign that it took place.
        QTRY_VERIFY(card.run().lastRun());
        QCOMPARE(card.run().phase().kind, PhaseKind::idle);
        QVERIFY(card.driver->calls().isEmpty());
        // As with "No rows.", the body itself is the label.
        auto *label = qobject_cast<QLabel *>(card.view->body());
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->objectName(), QStringLiteral("tileNoStatement"));
        QCOMPARE(label->text(), QStringLiteral("No statement to run."));
        QVERIFY(!card.stateButton());
        // The footer holds a single space, not an empty string, while the time of the attempt is
        // still shown.
        QCOMPARE(card.status(), QStringLiteral(" "));
        QVERIFY(!card.view->timeLabel()->text().isEmpty());
    }

    void withoutADriverTheCardFails()
    {
        // A writable workspace on a session that was never connected.
        Card card(false, false);
        card.make();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::failed);
        QCOMPARE(card.stateText(), QStringLiteral("Not connected."));
    }

    void writesAskBeforeAClickRunsThem_data()
    {
        QTest::addColumn<bool>("runAnyway");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Run anyway") << true;
    }

    // Runs the same steps for both answers. The first show is refused without a question, since
    // nobody asked for it; a click then brings up the question.
    void writesAskBeforeAClickRunsThem()
    {
        QFETCH(bool, runAnyway);
        Card card;
        card.setSQL(QStringLiteral("update counter set n = n + 1"));
        card.make();
        // Shown, it sends nothing: it may write.
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::failed);
        QVERIFY(card.stateText().startsWith(QStringLiteral("This tile may change data")));
        QVERIFY(card.driver->calls().isEmpty());
        card.stateButton()->click();
        // The box is there as soon as the click returns, so it does not block the caller and the
        // test can answer it.
        QMessageBox *box = card.view->writeConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Run a write statement?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("This statement may modify data on a writable connection."));
        QAbstractButton *answer = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == (runAnyway ? QStringLiteral("Run anyway") : QStringLiteral("Cancel")))
                answer = button;
        }
        QVERIFY(answer);
        answer->click();
        // The pointer reads null once the question is closed, whichever button was used.
        QTRY_VERIFY(!card.view->writeConfirmation());
        if (!runAnyway) {
            // After Cancel nothing may happen, so time is given for a stray run before the calls
            // are counted.
            QTest::qWait(50);
            QVERIFY(card.driver->calls().isEmpty());
            QCOMPARE(card.run().phase().kind, PhaseKind::failed);
            return;
        }
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
        QTRY_VERIFY(!card.view->isBodyPending());
        QCOMPARE(card.driver->calls().size(), 1);
        // Once confirmed, the statement goes out writable; sent read-only it could not do what the
        // user agreed to.
        QVERIFY(!card.driver->calls().first().readOnly);
    }

    // Closing the question with Escape has to mean the same as Cancel, never a run.
    void escapeOnTheWriteQuestionRunsNothing()
    {
        Card card;
        card.setSQL(QStringLiteral("delete from t"));
        card.make();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::failed);
        // The same question guards a refresh called directly, not just the button in the body.
        card.view->refresh();
        QMessageBox *box = card.view->writeConfirmation();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(!card.view->writeConfirmation());
        QTest::qWait(50);
        QVERIFY(card.driver->calls().isEmpty());
    }

    // A question would be pointless where no answer could allow the write, so the card refuses
    // straight away.
    void readOnlyWorkspaceAsksNothing()
    {
        Card card(true);
        card.setSQL(QStringLiteral("delete from t"));
        card.make();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::failed);
        card.view->refresh();
        QVERIFY(!card.view->writeConfirmation());
        // The phase was failed before the refresh too, so the test waits for the new text; the
        // phase would not show the difference.
        QTRY_COMPARE(card.stateText(),
                     QStringLiteral("This connection is read-only; the statement was not run."));
        QVERIFY(card.driver->calls().isEmpty());
    }

    void chartModeAndTheSwitch()
    {
        Card card;
        // A chart needs both a usable spec and the stored choice "chart"; neither is enough by
        // itself.
        card.tile->setChartSpecJSON(kChartSpec);
        card.tile->setRenderRaw(QStringLiteral("chart"));
        card.store.context().save();
        card.driver->enqueueResult(rowsResult(5));
        card.make();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
        QTRY_VERIFY(!card.view->isBodyPending());
        auto *chart = card.view->body()->findChild<ChartView *>();
        QVERIFY(chart);
        QVERIFY(chart->isEmbedded());
        // The spec has a title, but the embedded chart drops it.
        QVERIFY(!chart->spec().title);
        SegmentedPicker *picker = card.view->renderSwitch();
        QVERIFY(picker->isVisible());
        // Index 0 is the table and index 1 the chart.
        QCOMPARE(picker->currentIndex(), 1);
        QCOMPARE(picker->button(0)->toolTip(), QStringLiteral("Show as table"));

        const int saves = card.saves;
        picker->button(1)->click(); // already chosen
        QCOMPARE(card.saves, saves);
        picker->button(0)->click();
        QCOMPARE(card.tile->renderRaw(), QStringLiteral("table"));
        QCOMPARE(card.saves, saves + 1);
        // Switching to the table keeps the spec, so the chart can be chosen again.
        QCOMPARE(card.tile->chartSpecJSON(), std::optional<QString>(kChartSpec));
        // The body is exchanged inside the click, so these checks do not poll.
        QVERIFY(card.view->body()->findChild<DataTableView *>());
        QVERIFY(!card.view->body()->findChild<ChartView *>());
        // Read from a reopened store, which shows that the choice was written and not just set in
        // memory.
        QCOMPARE(card.store.reopened()->mainContext().fetch<BoardTile>().first()->renderRaw(),
                 QStringLiteral("table"));
    }

    void unusableSpecShowsATableAndNoSwitch_data()
    {
        QTest::addColumn<std::optional<QString>>("spec");
        QTest::newRow("absent") << std::optional<QString>();
        // The JSON stops after the key, so it does not parse. The card must treat it like an
        // absent spec.
        QTest::newRow("malformed") << std::optional<QString>(QStringLiteral("{\"type\":"));
    }

    // The stored choice says chart, yet the card falls back to the table, and the switch is hidden
    // because there is nothing to switch to.
    void unusableSpecShowsATableAndNoSwitch()
    {
        QFETCH(std::optional<QString>, spec);
        Card card;
        card.tile->setChartSpecJSON(spec);
        card.tile->setRenderRaw(QStringLiteral("chart"));
        card.store.context().save();
        card.driver->enqueueResult(rowsResult(5));
        card.make();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
        QTRY_VERIFY(!card.view->isBodyPending());
        QVERIFY(card.view->body()->findChild<DataTableView *>());
        QVERIFY(!card.view->renderSwitch()->isVisible());
    }

    // The tab is given the card's finished result along with its SQL, so opening it costs no
    // second run.
    void openAsQueryTabShowsTheResultWithoutARun()
    {
        Card card;
        card.setSQL(QStringLiteral("select region, amount from sales"));
        card.driver->enqueueResult(rowsResult(4));
        card.make();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
        QTRY_VERIFY(!card.view->isBodyPending());
        QAction *open = card.menuEntry(QStringLiteral("Open as query tab"));
        QVERIFY(open);
        open->trigger();
        QCOMPARE(card.workspace->tabs().size(), 1);
        const WorkspaceTab &tab = card.workspace->tabs().first();
        QVERIFY(tab.kind.isSQL());
        QCOMPARE(tab.initialSQL, std::optional<QString>(card.tile->sql()));
        const std::shared_ptr<SQLTabModel> model = card.workspace->sqlTabModel(tab);
        // The tab's model gets the four rows without the driver being asked; the count of one call
        // below confirms it.
        QTRY_COMPARE(model->resultState().result.rows.count(), 4);
        QTest::qWait(50);
        QCOMPARE(card.driver->calls().size(), 1);
    }

    // An export of the grid's selection is the workspace's: it is written, and logged, even
    // when the card goes at once.
    void anExportOfTheSelectionOutlivesTheCard()
    {
        Card card;
        card.driver->enqueueResult(rowsResult(3));
        card.make();
        QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
        QTRY_VERIFY(!card.view->isBodyPending());
        auto *grid = card.view->body()->findChild<DataTableView *>();
        QVERIFY(grid);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("selection.csv"));
        // Answers in place of the file dialog, which would block the test. The lambda refers to
        // the local path, which outlives the grid.
        grid->setSaveLocationPrompt(
            [&](QWidget *, const SaveLocationRequest &) { return std::optional(path); });
        // The spy listens to the workspace's writes, not the card's, so it still hears of the
        // export after the card is deleted.
        QSignalSpy written(card.workspace->fileWrites(), &ResultFileWrites::written);
        for (const int row : {0, 1})
            grid->tableView()->selectionModel()->select(
                grid->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        grid->exportSelection(ExportFormat::csv);
        // Deleted right after the export starts, with no event loop turn between, so the write has
        // to finish without its grid.
        delete card.view;
        // Cleared because make() would otherwise delete the card a second time.
        card.view = nullptr;
        QTRY_COMPARE(written.size(), 1);
        QCOMPARE(written.first().first().toString(), path);
        QVERIFY(QFileInfo(path).size() > 0);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("name");
        QTest::newRow("trimmed") << "  Monthly revenue \n" << true << "Monthly revenue";
        QTest::newRow("blank keeps") << "   " << true << "Revenue";
        // A no-break space and an ideographic space count as blank too, so the old name stays.
        QTest::newRow("no-break spaces keep") << "\u00A0 \u3000" << true << "Revenue";
        QTest::newRow("markup is a name") << "<b>Top</b>" << true << "<b>Top</b>";
        QTest::newRow("cancel") << "Other" << false << "Revenue";
    }

    // Types a name and closes the dialog with Return or Escape. The result is compared in the
    // tile, in the card's handle and in a reopened store, because each could lag behind the
    // others.
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(bool, save);
        QFETCH(QString, name);
        Card card;
        card.make();
        card.menuEntry(QStringLiteral("Rename\u2026"))->trigger();
        QDialog *dialog = card.view->renameDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Rename tile"));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("renameField"));
        // The field starts with the current name, so saving without typing changes nothing.
        QCOMPARE(field->text(), QStringLiteral("Revenue"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Name"));
        field->setText(typed);
        if (save)
            QTest::keyClick(field, Qt::Key_Return); // Save is the default button
        else
            QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!card.view->renameDialog());
        QCOMPARE(card.tile->name(), name);
        QCOMPARE(card.view->handle()->name(), name);
        QCOMPARE(card.store.reopened()->mainContext().fetch<BoardTile>().first()->name(), name);
    }

    // An edit of the card the store refuses is shown where it was made: the card keeps what
    // is stored and says why in its footer; the board's other unsaved change is not undone.
    void aRefusedEditShowsWhyAndWhatIsStored_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("rename") << "rename";
        QTest::newRow("render") << "render";
        QTest::newRow("remove") << "remove";
    }

    void aRefusedEditShowsWhyAndWhatIsStored()
    {
        QFETCH(QString, edit);
        Card card;
        card.make();
        // This board's new name is left unsaved on purpose: undoing the tile's refused edit by
        // rolling back the whole context would lose it.
        Board *other = card.store.addBoard(card.session->connectionID(), QStringLiteral("Ops"), 1);
        other->setName(QStringLiteral("Ops, renamed"));
        // Refuses one kind of statement on the BoardTile table: removing a tile is a DELETE, the
        // other two edits are an UPDATE. It is set up after the fixture's own saves, which have to
        // succeed.
        card.store.refuse(edit == u"remove" ? "DELETE" : "UPDATE", "the disk said no",
                          "BoardTile");
        if (edit == u"rename") {
            card.view->beginRename();
            card.view->renameDialog()->findChild<QLineEdit *>()->setText(QStringLiteral("New"));
            QTest::keyClick(card.view->renameDialog()->findChild<QLineEdit *>(), Qt::Key_Return);
            QTRY_VERIFY(!card.view->renameDialog());
        } else if (edit == u"render") {
            card.view->setRender(BoardTileRender::chart);
        } else {
            card.menuEntry(QStringLiteral("Remove"))->trigger();
        }
        QVERIFY(card.view->saveFailure());
        // The footer has the short form; the store's full reason is in the tooltip.
        QVERIFY2(card.view->statusLabel()->text().startsWith(QStringLiteral("Couldn't save: ")),
                 qPrintable(card.view->statusLabel()->text()));
        QVERIFY(card.view->statusLabel()->toolTip().contains(QStringLiteral("the disk said no")));
        QVERIFY(!card.tile->isDeleted());
        QCOMPARE(card.tile->name(), QStringLiteral("Revenue"));
        QCOMPARE(card.view->handle()->name(), QStringLiteral("Revenue"));
        QCOMPARE(card.tile->render(), BoardTileRender::table);
        // For the remove case this shows that the tile is back in its board, not merely still in
        // the store.
        QCOMPARE(card.board->tiles(), QList<BoardTile *> {card.tile});
        QCOMPARE(other->name(), QStringLiteral("Ops, renamed"));
        // Kept in a variable because the tiles fetched from it are used in the statements that
        // follow.
        const auto reopened = card.store.reopened();
        const QList<BoardTile *> stored = reopened->mainContext().fetch<BoardTile>();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->name(), QStringLiteral("Revenue"));
    }

    // The rename test closes the dialog with keys; this one clicks the buttons, with a new card
    // for each.
    void renameButtonsClose()
    {
        for (const QString &label : {QStringLiteral("Save"), QStringLiteral("Cancel")}) {
            Card card;
            card.make();
            card.view->beginRename();
            QDialog *dialog = card.view->renameDialog();
            dialog->findChild<QLineEdit *>()->setText(QStringLiteral("New"));
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (button->text() == label)
                    button->click();
            }
            QTRY_VERIFY(!card.view->renameDialog());
            QCOMPARE(card.tile->name(),
                     label == QStringLiteral("Save") ? QStringLiteral("New")
                                                     : QStringLiteral("Revenue"));
        }
    }

    void trailingGripProposesSpans_data()
    {
        QTest::addColumn<double>("offset"); // pointer x from the tile's left edge
        QTest::addColumn<qint64>("span");
        // A span of n is 100n + 16(n - 1) wide: 332 for 3 and 448 for 4. 390 is exactly halfway
        // and goes to the larger one, while 340 is nearer to 332.
        QTest::newRow("390 → 4") << 390.0 << qint64(4);
        QTest::newRow("340 → 3") << 340.0 << qint64(3);
        QTest::newRow("own width → 3") << 332.0 << qint64(3);
        // Out of range pointers are held to the limits, 2 at the least and 6 at the most.
        QTest::newRow("far left → 2") << -500.0 << qint64(2);
        QTest::newRow("far right → 6") << 5000.0 << qint64(6);
    }

    void trailingGripProposesSpans()
    {
        QFETCH(double, offset);
        QFETCH(qint64, span);
        Card card;
        card.make();
        const int left = card.view->tileFrame().left();
        QCOMPARE(left, 40);
        // The method takes x in the canvas's coordinates, so the tile's left edge, 40 here, is
        // added to the offset.
        card.view->trailingResizeChanged(left + offset);
        QCOMPARE(card.trailing, QList<qint64> {span});
        // The first move of a drag also reports its start, and the span at that moment is kept
        // until the drag ends.
        QCOMPARE(card.dragStates, QList<bool> {true});
        QCOMPARE(card.view->dragStartSpan(), std::optional<qint64>(3));
    }

    // Sends real mouse events through the grip, from press to release, where the test before calls
    // the card's method directly.
    void aGripDragProposesEachMoveAndSavesOnceAtRelease()
    {
        Card card;
        card.make();
        BoardTileGrip *grip = card.view->trailingGrip();
        QVERIFY(grip->isVisible());
        const int saves = card.saves;
        const QPoint start(grip->width() / 2, grip->height() / 2);
        QTest::mousePress(grip, Qt::LeftButton, {}, start);
        // Under 2 px is no drag yet.
        QMouseEvent small(QEvent::MouseMove, QPointF(start + QPoint(1, 0)),
                          QPointF(grip->mapToGlobal(start + QPoint(1, 0))), Qt::NoButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(grip, &small);
        QVERIFY(card.trailing.isEmpty());
        // From a right edge at 332, 100 px further is about 432, nearer to four columns (448) than
        // to three.
        for (int dx : {60, 80, 100}) {
            const QPoint at = start + QPoint(dx, 0);
            QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(grip->mapToGlobal(at)),
                             Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(grip, &move);
            card.tile->setColumnSpan(card.trailing.last()); // the canvas applies it
        }
        // Three moves past the threshold give three proposals, and none of them saves.
        QCOMPARE(card.trailing.size(), 3);
        QCOMPARE(card.trailing.last(), 4);
        QCOMPARE(card.saves, saves);
        QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(100, 0));
        // The release reports the end once and saves the span the loop has applied.
        QCOMPARE(card.dragStates, QList<bool>({true, false}));
        QVERIFY(!card.view->dragStartSpan());
        QCOMPARE(card.saves, saves + 1);
        QCOMPARE(card.store.reopened()->mainContext().fetch<BoardTile>().first()->columnSpan(), 4);
    }

    void leadingGripMeasuresFromTheRightEdge()
    {
        Card card;
        card.make();
        const QRect frame = card.view->tileFrame();
        // The right edge is taken as left plus width, because QRect::right() is one less. The
        // pointer 390 px to its left asks for the same halfway width as the trailing grip's test,
        // so the span is 4 again.
        card.view->leadingResizeChanged(frame.left() + frame.width() - 390);
        QCOMPARE(card.leading, QList<qint64> {4});
        QVERIFY(card.trailing.isEmpty());
    }

    // Steps through the four levels of a grip's indicator: 0 at rest, 0.5 with the pointer on the
    // card, 0.8 on the grip itself and 1 during a resize.
    void gripIndicatorsFollowHoverAndResize()
    {
        Card card;
        card.make();
        BoardTileGrip *grip = card.view->trailingGrip();
        BoardTileGrip *leading = card.view->leadingGrip();
        QCOMPARE(grip->indicatorOpacity(), 0.0);
        QEnterEvent enterCard(QPointF(100, 100), QPointF(100, 100), QPointF(100, 100));
        QApplication::sendEvent(card.view, &enterCard);
        QCOMPARE(grip->indicatorOpacity(), 0.5);
        QVERIFY(card.view->handle()->isTileHovered());
        QEnterEvent enterGrip(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(grip, &enterGrip);
        QCOMPARE(grip->indicatorOpacity(), 0.8);
        QCOMPARE(grip->cursor().shape(), Qt::SizeHorCursor);
        card.view->trailingResizeChanged(400);
        QCOMPARE(grip->indicatorOpacity(), 1.0);
        // A resize lights both grips, not just the one being dragged.
        QCOMPARE(leading->indicatorOpacity(), 1.0);
        // Leaving mid-resize keeps the resize cursor.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(grip, &leave);
        QCOMPARE(grip->cursor().shape(), Qt::SizeHorCursor);
        card.view->resizeEnded();
        // The pointer has left the grip but not the card, so the level falls back to 0.5 and not
        // to 0.
        QCOMPARE(grip->indicatorOpacity(), 0.5);
        QCOMPARE(card.view->cursor().shape(), Qt::ArrowCursor);
        QApplication::sendEvent(card.view, &leave);
        QCOMPARE(grip->indicatorOpacity(), 0.0);
        QVERIFY(!card.view->handle()->isTileHovered());
    }

    void gripsFollowTheInputs()
    {
        Card card;
        // The inputs still allow resizing, but with a column width of 0 no span could be worked
        // out from a pointer position, so both grips stay hidden.
        card.make(true, 0);
        QVERIFY(!card.view->trailingGrip()->isVisible());
        QVERIFY(!card.view->leadingGrip()->isVisible());
    }

    void doubleTaps_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("gapMS");
        QTest::addColumn<QList<qint64>>("proposed");
        // A double tap moves to the next wider size: 4 skips 5 and goes to 6, and 6 wraps round to
        // 2.
        QTest::newRow("4 → 6") << qint64(4) << 300 << QList<qint64> {6};
        QTest::newRow("6 → 2") << qint64(6) << 300 << QList<qint64> {2};
        // A stored span above six is treated like 6, so the next one is 2.
        QTest::newRow("stored 9 → 2") << qint64(9) << 300 << QList<qint64> {2};
        QTest::newRow("5 → 6") << qint64(5) << 300 << QList<qint64> {6};
        QTest::newRow("0.4 s apart") << qint64(4) << 400 << QList<qint64> {};
        // The limit is exclusive: a gap of exactly 350 ms is already two single taps.
        QTest::newRow("0.35 s is too slow") << qint64(4) << 350 << QList<qint64> {};
    }

    // Taps the grip twice with the card's clock moved between the clicks. A pair proposes one span
    // and saves once; two single taps do neither.
    void doubleTaps()
    {
        QFETCH(qint64, stored);
        QFETCH(int, gapMS);
        QFETCH(QList<qint64>, proposed);
        Card card;
        card.tile->setColumnSpan(stored);
        card.store.context().save();
        card.make();
        const int saves = card.saves;
        BoardTileGrip *grip = card.view->trailingGrip();
        QTest::mouseClick(grip, Qt::LeftButton);
        card.now = card.now.addMSecs(gapMS);
        QTest::mouseClick(grip, Qt::LeftButton);
        QCOMPARE(card.trailing, proposed);
        QCOMPARE(card.saves, saves + int(proposed.size()));
    }

    // The taps come at 0, 100 and 200 ms. The second completes a pair and proposes 3; the third
    // must not pair with the second, so nothing more is proposed.
    void aThirdQuickTapStartsANewPair()
    {
        Card card;
        card.tile->setColumnSpan(2);
        card.store.context().save();
        card.make();
        for (int i = 0; i < 3; ++i) {
            card.view->handleGripTap();
            card.now = card.now.addMSecs(100);
        }
        QCOMPARE(card.trailing, QList<qint64> {3});
        // The fourth tap pairs with the third. The fixture never applied the first proposal, so
        // the tile still has span 2 and 3 is proposed again.
        card.view->handleGripTap();
        QCOMPARE(card.trailing, QList<qint64>({3, 3}));
    }

    // Removes a tile while its statement is running, which would go on at the server if the card
    // simply disappeared.
    void removeCancelsOnTheServerBeforeTheDelete()
    {
        Card card;
        card.driver->setBackendID(77);
        card.driver->setHoldExecutes(true);
        card.make();
        QTRY_VERIFY(card.run().backendPID());
        // Copied first, because the tile must not be read after its removal; the run is then
        // looked up by this id.
        const QUuid id = card.tile->id();
        card.menuEntry(QStringLiteral("Remove"))->trigger();
        QCOMPARE(card.workspace->boardRunModel(card.tab)->run(id)->phase().kind,
                 PhaseKind::cancelled);
        QTRY_COMPARE(card.driver->cancelledBackendIDs(), QList<qint32> {77});
        QCOMPARE(card.store.reopened()->mainContext().fetch<BoardTile>().size(), 0);
        // Lets the held statement finish before the fixture is torn down.
        card.driver->release();
    }

    void dragHandleOffersTheTileID()
    {
        Card card;
        card.make();
        BoardTileHandle *handle = card.view->handle();
        QCOMPARE(handle->toolTip(), QStringLiteral("Drag to reorder this tile"));
        // The text is the tile's id in upper case without braces, unlike the lower case form in
        // the grid's width key.
        QCOMPARE(handle->dragText(), card.tile->id().toString(QUuid::WithoutBraces).toUpper());
    }

    void frameIsReportedInTheCanvas()
    {
        Card card;
        QList<QRect> frames;
        // Not shown yet, so the connection is in place before the card can report its first frame.
        card.make(false);
        QObject::connect(card.view, &BoardTileView::tileFrameChanged, &card.canvas,
                         [&](const QUuid &id, const QRect &frame) {
                             QCOMPARE(id, card.tile->id());
                             frames.append(frame);
                         });
        card.canvas.show();
        card.view->show();
        card.view->move(60, 30);
        QTRY_VERIFY(!frames.isEmpty());
        // The last report has to be the moved position in the canvas's coordinates, with the 332
        // by 300 size from make().
        QCOMPARE(frames.last(), QRect(60, 30, 332, 300));
    }

    void gallery_data() { test::addSchemeRows(); }

    // Takes a picture of each state. The blocks give each picture its own Card, destroyed before
    // the next is built.
    void gallery()
    {
        const bool dark = test::applySchemeRow();
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const auto shoot = [&](Card &card, const QString &name) {
            // The height comes from the card's size hint, as a canvas would use it, and replaces
            // the fixture's 300.
            card.view->resize(332, card.view->sizeHint().height());
            QVERIFY(test::saveShot(*card.view, kGallery, QStringLiteral("tile-") + name, dark));
        };
        {
            Card card;
            card.driver->setHoldExecutes(true);
            card.make();
            QTRY_COMPARE(card.run().phase().kind, PhaseKind::running);
            shoot(card, QStringLiteral("running"));
            // Cancelling changes the card at once, so the next picture needs no wait.
            card.view->cancelRun();
            shoot(card, QStringLiteral("cancelled"));
            card.driver->release();
        }
        {
            Card card;
            card.driver->enqueueResult(rowsResult(12000));
            card.make();
            QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
            QTRY_VERIFY(!card.view->isBodyPending());
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QApplication::sendEvent(card.view, &enter);
            // The hover fades in, so the picture waits for the end of the fade. paintedOpacity()
            // is the level drawn now, whereas indicatorOpacity() jumps straight to its target.
            QTRY_COMPARE(card.view->handle()->hoverLevel(), 1.0);
            QTRY_COMPARE(card.view->trailingGrip()->paintedOpacity(), 0.5);
            shoot(card, QStringLiteral("table-hovered"));
        }
        {
            Card card;
            card.tile->setChartSpecJSON(kChartSpec);
            card.tile->setRenderRaw(QStringLiteral("chart"));
            card.driver->enqueueResult(rowsResult(5));
            card.make();
            QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
            QTRY_VERIFY(!card.view->isBodyPending());
            shoot(card, QStringLiteral("chart"));
        }
        {
            Card card;
            card.driver->enqueueResult(rowsResult(0));
            card.make();
            QTRY_COMPARE(card.run().phase().kind, PhaseKind::success);
            QTRY_VERIFY(!card.view->isBodyPending());
            shoot(card, QStringLiteral("no-rows"));
        }
        {
            Card card;
            card.setSQL(QStringLiteral("update counter set n = n + 1"));
            card.make();
            // The statement may write, so the card refuses it by itself and the failed state needs
            // no scripted error.
            QTRY_COMPARE(card.run().phase().kind, PhaseKind::failed);
            shoot(card, QStringLiteral("failed"));
        }
        {
            Card card;
            card.tile->setName(QStringLiteral("A rather long tile name that cannot fit in one card"));
            card.setSQL(QStringLiteral(";"));
            card.make();
            // The phase stays idle here, so the time of the last run is what is waited for.
            QTRY_VERIFY(card.run().lastRun());
            shoot(card, QStringLiteral("no-statement"));
        }
        Q_UNUSED(scheme);
    }
};

// The generated .moc has to follow the class, because Q_OBJECT is used in a source file.
VANTOREL_WIDGET_TEST_MAIN(BoardTileViewTest)
#include "tst_ui_board_tile_view.moc"
