/*
 * Drives the panel that shows the outcome of an SQL run and checks its header, its content and its
 * choice between an editable and a read-only grid. Most tests build a Fixture with a starting
 * state, change it through setState(), setBatchInfo() or the workspace, and then read the panel's
 * widgets. Without a loaded catalogue rows appear in a read-only grid; loadsEditable() loads it
 * and waits for the editable one. The save test goes one level up and works on a whole SQL tab
 * with its sheet.
 */
#include "fixtures/ExplorerWorkspace.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"

#include "core/platform/UserDefaults.h"
#include "core/store/SavedQuery.h"
#include "ui/editor/SaveQuerySheet.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/EditableSQLResult.h"
#include "ui/results/ReadOnlyResultGrid.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/results/SQLResultPanel.h"
#include "ui/results/SQLTabView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;

// The states are kept as values in the test data tables, which needs them registered as a meta
// type.
Q_DECLARE_METATYPE(vantorel::SQLResultPanelState)

namespace {

// Only id 1 is a primary key. Together with rowsResult(), which includes that column, this is what
// lets the panel offer editing.
ColumnInfo tableColumn(qint32 id, const char *name)
{
    ColumnInfo info;
    info.id = id;
    info.name = QString::fromUtf8(name);
    info.dataType = info.typeName = QStringLiteral("int4");
    info.isPrimaryKey = id == 1;
    return info;
}

// Builds a result whose column names and types agree with the table columns set up in Fixture. Ids
// count from 1, and each row has 7 and 3 in the other columns, so a test that changes one cell can
// tell it apart. With 0 rows the columns are still there.
QueryResult rowsResult(qsizetype rows, qint64 durationMS = 12,
                       const QString &sql = QStringLiteral("select * from orders"))
{
    QueryResult result;
    result.sql = sql;
    result.durationMS = durationMS;
    result.columns = {{QStringLiteral("id"), QStringLiteral("int4")},
                      {QStringLiteral("customer_id"), QStringLiteral("int4")},
                      {QStringLiteral("note"), QStringLiteral("int4")}};
    QList<Row> list;
    for (qsizetype i = 0; i < rows; ++i)
        list.append({QString::number(i + 1), QStringLiteral("7"), QStringLiteral("3")});
    result.rows = RowStore::fromRows(list);
    result.fullRowCount = rows;
    return result;
}

// Yields more lines than the 320 pixel high panel can show, so the failure text has to scroll.
QString fortyLines()
{
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines.append(QStringLiteral("ERROR line %1").arg(i));
    return lines.join(QLatin1Char('\n'));
}

// A panel over an explorer workspace whose catalogue can give public.orders(id, customer_id,
// note) keyed by id; re-runs are counted.
struct Fixture
{
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    test::ExplorerWorkspace ws;
    // Raised by the callback handed to the panel. That callback captures this, so the Fixture must
    // not move once it is built.
    int reruns = 0;
    // Declared last, so the panel goes before the workspace and the defaults it was constructed
    // with.
    std::unique_ptr<SQLResultPanel> panel;

    explicit Fixture(SQLResultPanelState state = SQLResultPanelState::idle(),
                     std::optional<SQLTabBatchInfo> batch = std::nullopt)
    {
        // The columns are stored before the panel exists, but they reach it only after a test has
        // loaded the catalogue; until then the result can't be matched to a table.
        ws.provider->setColumns(
            11, {tableColumn(1, "id"), tableColumn(2, "customer_id"), tableColumn(3, "note")});
        panel = std::make_unique<SQLResultPanel>(
            std::move(state), ws.connectionID(), ws.workspace, batch, [this] { ++reruns; },
            defaults);
        panel->resize(640, 320);
        panel->show();
    }

    // Finds a label by object name inside the content area only, not in the header. A missing
    // label gives an empty string, the same as a blank one.
    QString contentText(const char *name) const
    {
        const auto *label = panel->contentWidget()->findChild<QLabel *>(QString::fromUtf8(name));
        return label ? label->text() : QString();
    }
    // The empty state's title, or else the centred message.
    QString contentTitle() const
    {
        if (const auto *empty = dynamic_cast<KitEmptyState *>(panel->contentWidget()))
            return empty->title();
        // Takes the first label in the failed content as its title, so it relies on the title
        // being created before the message. There must be at least one label, because the pointer
        // isn't checked.
        if (panel->content() == SQLResultPanelContent::failed)
            return panel->contentWidget()->findChildren<QLabel *>().value(0)->text();
        return contentText("ResultPanelMessage");
    }
    // Loads the catalogue, then waits for the panel to swap its grid, which may need the event
    // loop. False means that the load failed or that no editable grid came in time.
    bool loadsEditable()
    {
        if (!ws.load(test::ExplorerWorkspace::catalogue()))
            return false;
        return QTest::qWaitFor(
            [this] { return qobject_cast<EditableSQLResult *>(panel->grid()) != nullptr; });
    }
};

} // namespace

class ResultPanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixes the number format: 1,234 ms in the content of okNoRows has a US English group
    // separator and would differ under another system locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void drawsEachState_data()
    {
        // An empty string in symbol, duration or rerun means that the widget must be missing. An
        // empty content means that a grid is expected instead of a message.
        QTest::addColumn<SQLResultPanelState>("state");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("rerun"); // "text", "icon" or empty
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("detail");

        const QString check = QStringLiteral("checkmark.circle.fill");
        QTest::newRow("success, 0 rows")
            << SQLResultPanelState::success(rowsResult(0)) << false << check
            << QStringLiteral("0 rows") << QStringLiteral("12 ms") << QStringLiteral("icon")
            << QStringLiteral("Empty result") << QStringLiteral("Query returned no rows.");
        QTest::newRow("success, 1 row")
            << SQLResultPanelState::success(rowsResult(1)) << false << check
            << QStringLiteral("1 row") << QStringLiteral("12 ms") << QStringLiteral("icon")
            << QString() << QString();
        QTest::newRow("success, 2 rows, batch")
            << SQLResultPanelState::success(rowsResult(2, 1234)) << true << check
            << QStringLiteral("2 rows") << QStringLiteral("1234 ms") << QStringLiteral("icon")
            << QString() << QString();
        // The same 1234 ms appears in two forms: plain in the header and with a separator in the
        // content.
        QTest::newRow("okNoRows") << SQLResultPanelState::okNoRows(rowsResult(0, 1234)) << false
                                  << check << QStringLiteral("OK") << QStringLiteral("1234 ms")
                                  << QString() << QStringLiteral("Statement executed")
                                  << QStringLiteral("1,234 ms");
        QTest::newRow("failed, forty lines")
            << SQLResultPanelState::failed(fortyLines()) << true
            << QStringLiteral("exclamationmark.triangle.fill") << QStringLiteral("Failed")
            << QString() << QStringLiteral("text") << QStringLiteral("Query failed")
            << fortyLines();
        // A spilled state has no rows at hand, yet the header can already show 1 row and 40 ms
        // from the figures kept in it, while the content says that the rows are being restored.
        QTest::newRow("spilled") << SQLResultPanelState::spilled(
            {3, 1, 40, QStringLiteral("select 1")})
                                 << false << check << QStringLiteral("1 row")
                                 << QStringLiteral("40 ms") << QString()
                                 << QStringLiteral("Restoring cached results\u2026") << QString();
        QTest::newRow("idle") << SQLResultPanelState::idle() << false << QString()
                              << QStringLiteral("No results yet") << QString() << QString()
                              << QStringLiteral("No results")
                              << QStringLiteral("Run a statement to see results.");
        QTest::newRow("running, batch") << SQLResultPanelState::running() << true << QString()
                                        << QStringLiteral("Running\u2026") << QString() << QString()
                                        << QStringLiteral("Loading results\u2026") << QString();
    }
    void drawsEachState()
    {
        QFETCH(SQLResultPanelState, state);
        QFETCH(bool, batch);
        QFETCH(QString, symbol);
        QFETCH(QString, status);
        QFETCH(QString, duration);
        QFETCH(QString, rerun);
        QFETCH(QString, content);
        QFETCH(QString, detail);

        // The kind is read first because the state is moved into the Fixture on the next line.
        const SQLResultPanelState::Kind kind = state.kind;
        Fixture f(std::move(state),
                  batch ? std::optional(SQLTabBatchInfo {5, 5, 140}) : std::nullopt);
        SQLResultPanel &panel = *f.panel;
        QCOMPARE(panel.statusSymbol() ? panel.statusSymbol()->symbol() : QString(), symbol);
        QCOMPARE(panel.statusSpinner() != nullptr, kind == SQLResultPanelState::Kind::running);
        QCOMPARE(panel.statusTitle()->text(), status);
        QCOMPARE(panel.statusDuration() ? panel.statusDuration()->text() : QString(), duration);
        // The batch {5, 5, 140} reads as 5 of 5 done in 140 ms; without a batch there must be no
        // summary label.
        QCOMPARE(panel.batchSummary() ? panel.batchSummary()->text() : QString(),
                 batch ? QStringLiteral("5/5 \u2713 \u00b7 140 ms total") : QString());
        QCOMPARE(panel.rerunTextButton() != nullptr, rerun == QStringLiteral("text"));
        QCOMPARE(panel.rerunIconButton() != nullptr, rerun == QStringLiteral("icon"));
        if (panel.rerunIconButton())
            QCOMPARE(panel.rerunIconButton()->toolTip(), QStringLiteral("Re-run last statement"));
        // Clicks whichever form of the button is present. The data rows ask for one form at most,
        // and one click must run the callback exactly once.
        if (QToolButton *button
            = panel.rerunTextButton() ? panel.rerunTextButton() : panel.rerunIconButton()) {
            button->click();
            QCOMPARE(f.reruns, 1);
        }

        // No title expected means that rows are shown. The catalogue isn't loaded in this test, so
        // the grid has to be the read-only one.
        if (content.isEmpty()) {
            QVERIFY(qobject_cast<ReadOnlyResultGrid *>(panel.grid()));
            return;
        }
        QVERIFY(!panel.grid());
        QCOMPARE(f.contentTitle(), content);
        // The detail sits in a different place for each kind of content. Running and spilled
        // states show a message alone and pass through without a further check.
        if (const auto *empty = dynamic_cast<KitEmptyState *>(panel.contentWidget()))
            QCOMPARE(empty->text(), detail);
        else if (kind == SQLResultPanelState::Kind::okNoRows)
            QCOMPARE(f.contentText("ResultPanelExecutedDuration"), detail);
        else if (kind == SQLResultPanelState::Kind::failed) {
            QCOMPARE(f.contentText("ResultPanelFailureMessage"), detail);
            const auto *message
                = panel.findChild<QLabel *>(QStringLiteral("ResultPanelFailureMessage"));
            QVERIFY(message->textInteractionFlags() & Qt::TextSelectableByMouse);
            // Forty lines scroll inside the area; the header keeps its place.
            const auto *scroll
                = panel.findChild<QScrollArea *>(QStringLiteral("ResultPanelFailureScroll"));
            // The scroll range is known only after layout, hence the retry. A maximum above 0
            // means that the text is taller than the area.
            QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
            QVERIFY(panel.headerBar()->isVisible());
            QCOMPARE(panel.headerBar()->y(), 0);
        }
    }

    void batchSummaryFollowsTheRun()
    {
        Fixture f(SQLResultPanelState::running(), SQLTabBatchInfo {2, 5, 60});
        // The batch {2, 5, 60} reads as 2 of 5 done in 60 ms so far.
        QCOMPARE(f.panel->batchSummary()->text(), QStringLiteral("2/5 \u2713 \u00b7 60 ms total"));
        f.panel->setBatchInfo(SQLTabBatchInfo {5, 5, 140});
        f.panel->setState(SQLResultPanelState::success(rowsResult(2)));
        QCOMPARE(f.panel->batchSummary()->text(), QStringLiteral("5/5 \u2713 \u00b7 140 ms total"));
        // Taking the batch away must remove the label itself, not just empty its text.
        f.panel->setBatchInfo(std::nullopt);
        QVERIFY(!f.panel->batchSummary());
    }

    void becomesEditableWhenTheColumnsLoadAndReadOnlyWhenTheWorkspaceIs()
    {
        Fixture f(SQLResultPanelState::success(rowsResult(2)));
        // Before the columns are loaded the panel can't know the primary key, so it starts
        // read-only with the reason about the query.
        auto *readOnly = qobject_cast<ReadOnlyResultGrid *>(f.panel->grid());
        QVERIFY(readOnly);
        QCOMPARE(readOnly->readOnlyReason(),
                 QStringLiteral("Result isn't editable \u2014 needs a single-table query that "
                                "includes its primary key"));
        QVERIFY(f.loadsEditable());
        auto *editable = qobject_cast<EditableSQLResult *>(f.panel->grid());
        QCOMPARE(editable->state()->result().rows.count(), 2);

        // Staged work survives a schema load that keeps the decision.
        editable->state()->setSelection({0});
        editable->state()->stageDeletes();
        QCOMPARE(editable->state()->pendingDeleteOffsets(), QSet<qint64>({0}));
        QVERIFY(f.ws.load(test::ExplorerWorkspace::catalogue()));
        // Lets queued updates run before the check. Nothing is expected to change, so there is no
        // condition to wait for, and without this a late rebuild would go unnoticed.
        QCoreApplication::processEvents();
        // The same pointer proves that the grid was kept and not rebuilt, which is what preserves
        // the staged delete.
        QCOMPARE(f.panel->grid(), editable);
        QCOMPARE(editable->state()->pendingDeleteOffsets(), QSet<qint64>({0}));

        // The flag swaps the grid at once, as no wait follows. Pointers to the earlier grid
        // shouldn't be used from here on; each later check asks the panel again.
        f.ws.workspace->setReadOnly(true);
        auto *locked = qobject_cast<ReadOnlyResultGrid *>(f.panel->grid());
        QVERIFY(locked);
        QCOMPARE(locked->readOnlyReason(), QStringLiteral("Connection is read-only"));
        f.ws.workspace->setReadOnly(false);
        QVERIFY(qobject_cast<EditableSQLResult *>(f.panel->grid()));
        // Going back to writable builds a new editing state, so the delete staged before the lock
        // is gone.
        QVERIFY(qobject_cast<EditableSQLResult *>(f.panel->grid())
                    ->state()
                    ->pendingDeleteOffsets()
                    .isEmpty());
    }

    // A new result reaches the grid even with the SQL, row count and duration of the one shown
    // (a refresh after a commit), and anything in between drops the grid.
    void everyNewResultReachesTheGrid()
    {
        Fixture f(SQLResultPanelState::success(rowsResult(2, 10)));
        QVERIFY(f.loadsEditable());
        // Reads the note of the first row from the table's model, so it tests what is displayed
        // and not what was passed in. It gives an empty string while the grid holds no table.
        const auto shownNote = [&f] {
            const auto *grid = f.panel->grid()->findChild<DataTableView *>();
            return grid ? grid->model()->index(0, 2).data().toString() : QString();
        };
        QWidget *first = f.panel->grid();
        QCOMPARE(shownNote(), QStringLiteral("3"));
        QueryResult changed = rowsResult(2, 10);
        // Only the first note changes, from 3 to 99. Text, row count and duration stay equal, so a
        // panel that compared just those would keep the old rows.
        changed.rows = RowStore::fromRows({{"1", "7", "99"}, {"2", "7", "3"}});
        f.panel->setState(SQLResultPanelState::success(changed));
        QVERIFY(f.panel->grid() && f.panel->grid() != first);
        // Retried because the new rows may reach the table's model a little after the grid has
        // been replaced.
        QTRY_COMPARE(shownNote(), QStringLiteral("99"));
        QWidget *second = f.panel->grid();
        // The running state comes and goes without a return to the event loop, and even so the
        // next success must arrive with a new grid.
        f.panel->setState(SQLResultPanelState::running());
        f.panel->setState(SQLResultPanelState::success(rowsResult(2, 11)));
        QVERIFY(f.panel->grid() && f.panel->grid() != second);
        QCOMPARE(shownNote(), QStringLiteral("3"));
    }

    void theSaveSheetStoresTheTabsSQL()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        test::ExplorerWorkspace ws;
        WorkspaceTab tab;
        tab.kind = WorkspaceTab::Kind::sql();
        tab.initialSQL = QStringLiteral("select * from orders");
        // Owns the view created below. It is declared after the workspace and the defaults, so the
        // view is destroyed before them.
        QWidget window;
        auto *view = new SQLTabView(ws.workspace, tab, &ws.context(), defaults, &window);
        window.resize(640, 320);
        window.show();
        QVERIFY(view->saveButton());
        QCOMPARE(view->saveButton()->text(), QStringLiteral("Save Query\u2026"));

        view->saveButton()->click();
        QVERIFY(view->saveSheet());
        // Both the pending request and the sheet's preview must carry the text the tab was opened
        // with.
        QCOMPARE(view->sqlTab()->pendingSave()->sql, QStringLiteral("select * from orders"));
        QCOMPARE(view->saveSheet()->preview()->toPlainText(),
                 QStringLiteral("select * from orders"));
        view->saveSheet()->nameField()->setText(QStringLiteral("All orders"));
        // Saving has to close the sheet, clear the request, write a notice and store one query,
        // all before save() returns, since none of the checks wait.
        view->saveSheet()->save();
        QVERIFY(!view->saveSheet());
        QVERIFY(!view->sqlTab()->pendingSave());
        const ConsoleEntry &last = ws.workspace->consoleEntries().constLast();
        QCOMPARE(last.kind, ConsoleEntry::Kind::notice);
        QCOMPARE(last.message, QStringLiteral("Saved query \"All orders\""));
        // A notice isn't a statement that ran, so it has neither a duration nor a row count.
        QVERIFY(!last.durationMS && !last.rowCount);
        QCOMPARE(ws.context().fetch<SavedQuery>().size(), 1);

        // Dismissing clears the request; a blank text asks for nothing.
        view->requestSave();
        QVERIFY(view->saveSheet());
        view->saveSheet()->cancelButton()->click();
        QVERIFY(!view->saveSheet());
        QVERIFY(!view->sqlTab()->pendingSave());
        // Spaces and a line break count as blank, so testing for an empty string alone wouldn't be
        // enough to stop the request.
        view->sqlTab()->model()->setSQLText(QStringLiteral("  \n"));
        view->requestSave();
        QVERIFY(!view->saveSheet());
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QString>("name");
        QTest::addColumn<SQLResultPanelState>("state");
        // Five states in two schemes make ten rows. The name has no scheme suffix, since the test
        // passes the dark flag to saveShot() separately.
        for (const auto &[name, state] : QList<QPair<QString, SQLResultPanelState>> {
                 {QStringLiteral("idle"), SQLResultPanelState::idle()},
                 {QStringLiteral("running"), SQLResultPanelState::running()},
                 {QStringLiteral("failed"), SQLResultPanelState::failed(fortyLines())},
                 {QStringLiteral("ok"), SQLResultPanelState::okNoRows(rowsResult(0, 1234))},
                 {QStringLiteral("success"), SQLResultPanelState::success(rowsResult(3, 8))}}) {
            QTest::newRow(qPrintable(name + QStringLiteral("-light")))
                << int(KitStyle::Scheme::Light) << name << state;
            QTest::newRow(qPrintable(name + QStringLiteral("-dark")))
                << int(KitStyle::Scheme::Dark) << name << state;
        }
    }
    void screenshots()
    {
        QFETCH(QString, name);
        QFETCH(SQLResultPanelState, state);
        // The scheme has to be set before the panel is built, so the panel starts out in the right
        // colours.
        const bool dark = test::applySchemeRow();
        // The batch is given for each state, so its summary appears in all the pictures.
        Fixture f(state, SQLTabBatchInfo {5, 5, 140});
        // Gives layout and painting a moment to settle before the picture is taken.
        QTest::qWait(50);
        QVERIFY(test::saveShot(*f.panel, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("result-panel-") + name, dark));
    }
};

QTEST_MAIN(ResultPanelTest)
#include "tst_result_panel.moc"
