/*
 * Runs a whole table tab widget over a scripted driver and checks what it shows while loading,
 * failing, filtering, staging work and exporting. TableTabFixture holds the workspace, the tab
 * record and the driver, and a View puts a TableDataTab on top; showing the View starts the first
 * load, so a test sets up answers or holds before making it. Tests on running queries hold them at
 * the driver, act on the tab, then lift the hold, release and settle. The page state stays with
 * the workspace and outlasts a View. The gallery saves pictures of the main states in both colour
 * schemes.
 */
#include "fixtures/TableTabFixture.h"
#include "fixtures/TestSupport.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/results/ExportText.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitPopup.h"
#include "ui/kit/KitStyle.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/ResultExportMenu.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/tables/DataGridFooter.h"
#include "ui/tables/FilterBuilderView.h"
#include "ui/tables/TableDataTab.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;
using test::TableTabFixture;
using LoadingState = TableDataPageState::LoadingState;
using GridContent = TableDataTab::GridContent;

namespace {

QString outputDir()
{
    return test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
}

// A table tab view in a window of its own, over the fixture's workspace.
struct View
{
    // Declared first and so removed last, after the defaults, whose file lies in it, and the tab.
    QTemporaryDir dir;
    // The tab gets a raw pointer to this, so it has to stay declared before tab and be destroyed
    // after it.
    std::unique_ptr<UserDefaults> defaults;
    // Collects each request for a save location, so a test can count the prompts and read the
    // proposed names.
    QList<SaveLocationRequest> prompts;
    // The answer to the save prompt. While it is unset, the prompt returns no path.
    std::optional<QString> savePath;
    std::unique_ptr<TableDataTab> tab;

    // With show set to false the tab is built but its first load does not start, which leaves its
    // waiting state open to checks.
    View(TableTabFixture &f, bool show = true)
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
        TableDataTab::Options options;
        options.defaults = defaults.get();
        // Captures this, so a View has to stay at one address; tests keep it as a local or behind
        // a unique_ptr.
        options.savePrompt = [this](QWidget *, const SaveLocationRequest &request) {
            prompts.append(request);
            return savePath;
        };
        // The filter is read from f.tab here, so a test that wants one changes f.tab.kind before
        // making the View.
        tab = std::make_unique<TableDataTab>(f.workspace, f.tab, QStringLiteral("public"),
                                             QStringLiteral("orders"), f.tab.kind.filter().clauses,
                                             nullptr, options);
        tab->resize(900, 480);
        if (show)
            tab->show();
    }
    TableDataPageState *state() const { return tab->model()->pageState().get(); }
    // Waits for the page first and for the exact count after it, because the two arrive from
    // separate queries. The total is compared with f.count, so a handler has to answer count
    // queries with that number.
    void loaded(TableTabFixture &f) const
    {
        QTRY_VERIFY(state() && state()->loading() == LoadingState::idle);
        f.settle();
        QTRY_COMPARE(state()->exactTotal(), std::optional<qint64>(f.count));
    }
};

// Every page query answers rows; the estimate and count answer the fixture's numbers.
void answerRows(TableTabFixture &f, const QList<Row> &rows)
{
    // The fixture is captured by reference, so a later change to f.count or f.estimate shows in
    // the next answer, while the rows are a copy and stay as given.
    f.driver->setHandler([&f, rows](const QString &sql, const BindValues &) {
        if (TableTabFixture::isEstimate(sql))
            return TableTabFixture::result({{QString::number(f.estimate)}});
        if (TableTabFixture::isCount(sql))
            return TableTabFixture::result({{QString::number(f.count)}});
        return TableTabFixture::result(rows);
    });
}

// Fails page queries alone, by throwing from the handler. Every other statement, the estimate
// included, is answered with f.count, so a test sees a load that fails while its count succeeds.
void failPages(TableTabFixture &f, const QString &message)
{
    f.driver->setHandler([&f, message](const QString &sql, const BindValues &) {
        if (TableTabFixture::isPage(sql))
            throw UserFacingError(message);
        return TableTabFixture::result({{QString::number(f.count)}});
    });
}

// The shot of a window with a popup window drawn where it opens.
QPixmap withPopup(QWidget *window, QWidget *popup)
{
    // A popup is a top-level window of its own, so grabbing the window does not include it and it
    // has to be painted on.
    const QPixmap shot = window->grab();
    if (!popup)
        return shot;
    const QPixmap over = popup->grab();
    const QPoint at = window->mapFromGlobal(popup->pos());
    // The canvas grows downwards when the popup reaches below the window. At a pixel ratio of 1, a
    // window 480 high with a popup 150 high opening at 400 gives 550.
    QPixmap canvas(QSize(shot.width(), qMax(shot.height(), at.y() + over.height()))
                   * shot.devicePixelRatio());
    canvas.setDevicePixelRatio(shot.devicePixelRatio());
    canvas.fill(Qt::gray);
    QPainter painter(&canvas);
    painter.drawPixmap(0, 0, shot);
    // Sideways the canvas does not grow; the popup is pushed back inside instead. With a window
    // 900 wide, a popup 300 wide that opens at 700 is drawn at 600.
    painter.drawPixmap(qBound(0, at.x(), shot.width() - over.width()), at.y(), over);
    return canvas;
}

} // namespace

class TestUiTableDataTab : public QObject
{
    Q_OBJECT

private slots:
    void toolbarBeforeAndAfterTheFirstLoad()
    {
        TableTabFixture f;
        View v(f, false);
        // Showing the tab is what starts the load, and this one has not been shown yet.
        QCOMPARE(v.tab->gridContent(), GridContent::waiting);
        QVERIFY(!v.tab->refreshButton()->isEnabled());
        // isHidden is asked and not isVisible, which would be false for every child as long as the
        // tab itself is not shown.
        QVERIFY(v.tab->exportMenu()->isHidden());
        QVERIFY(v.tab->addRowButton()->isHidden());
        QVERIFY(v.tab->durationLabel()->isHidden());
        QCOMPARE(v.tab->relationSymbol(), QStringLiteral("tablecells"));
        QVERIFY(!v.tab->footer());

        v.tab->show();
        v.loaded(f);
        QCOMPARE(v.tab->gridContent(), GridContent::grid);
        QCOMPARE(v.tab->nameLabel()->text(), QStringLiteral("orders"));
        QCOMPARE(v.tab->qualifiedNameLabel()->text(), QStringLiteral("public.orders"));
        QVERIFY(v.tab->refreshButton()->isEnabled());
        QVERIFY(!v.tab->addRowButton()->isHidden());
        QVERIFY(v.tab->toolbarProgress()->isHidden());
        QVERIFY(v.tab->toolbarCancelButton()->isHidden());
        QVERIFY(!v.tab->durationLabel()->isHidden());
        // The time is measured during the load, so the expected text is built from the state and
        // not from a fixed number.
        QCOMPARE(v.tab->durationLabel()->text(),
                 QString::number(*v.state()->lastDurationMS()) + QStringLiteral(" ms"));
        QCOMPARE(v.tab->exportMenu()->columnNames(), QStringList({"id", "status"}));
        QCOMPARE(v.tab->exportMenu()->allRows().count(), 1);
        QCOMPARE(v.tab->exportMenu()->suggestedName(), QStringLiteral("orders"));
        QCOMPARE(v.tab->grid()->model()->rowCount(), 1);
        QVERIFY(v.tab->footer());
        QVERIFY(v.tab->filterBuilder());
        QVERIFY(v.tab->errorBanner()->isHidden());

        // Staged work shows its bar; a fetch empties it.
        QVERIFY(!v.tab->pendingDeletesBar()->isVisibleTo(v.tab.get()));
        QVERIFY(!v.tab->pendingEditsBar()->isVisibleTo(v.tab.get()));
        // Staged straight in the page state, past the model, to show that the bars follow the
        // state by themselves.
        v.state()->setPendingDeleteOffsets({0});
        QVERIFY(v.tab->pendingDeletesBar()->isVisibleTo(v.tab.get()));
        QVERIFY(!v.tab->pendingEditsBar()->isVisibleTo(v.tab.get()));
        // Row 0, column 1, which is the status cell. The deletes are still staged here, so both
        // kinds of work are present when Refresh is clicked.
        v.state()->setPendingEdits({{CellKey {0, 1}, QStringLiteral("paid")}});
        QVERIFY(v.tab->pendingEditsBar()->isVisibleTo(v.tab.get()));
        v.tab->refreshButton()->click();
        f.settle();
        QVERIFY(!v.tab->pendingDeletesBar()->isVisibleTo(v.tab.get()));
        QVERIFY(!v.tab->pendingEditsBar()->isVisibleTo(v.tab.get()));

        // A read-only workspace never offers a new row.
        f.workspace->setReadOnly(true);
        QVERIFY(v.tab->addRowButton()->isHidden());
    }

    // Later loads show the toolbar's spinner and Cancel; Cancel stops the page and its count
    // on the server and says so over the old rows, with Retry.
    void toolbarCancelDuringALaterLoad()
    {
        TableTabFixture f;
        View v(f);
        v.loaded(f);
        f.driver->setBackendIDReport(test::FakeDriver::BackendIDReport::fromWorker);
        // Set after the first load has finished, so this holds the queries of the refresh and not
        // those that filled the grid.
        f.driver->setHoldWhen([](const QString &sql) {
            return TableTabFixture::isPage(sql) || TableTabFixture::isCount(sql);
        });
        v.tab->refreshButton()->click();
        // Cancel is clicked once both backend ids are known, because those ids are what the server
        // is asked to stop.
        QTRY_COMPARE(v.state()->currentBackendPID, std::optional<qint32>(42));
        QTRY_COMPARE(v.state()->countBackendPID, std::optional<qint32>(42));
        QVERIFY(!v.tab->toolbarProgress()->isHidden());
        QVERIFY(!v.tab->toolbarCancelButton()->isHidden());
        QCOMPARE(v.tab->gridContent(), GridContent::grid);

        v.tab->toolbarCancelButton()->click();
        // The state is idle as soon as the click returns, with no waiting. The requests to the
        // server run on their own, hence the QTRY on the cancelled ids.
        QCOMPARE(v.state()->loading(), LoadingState::idle);
        QVERIFY(v.tab->toolbarCancelButton()->isHidden());
        // The fake driver reports 42 for both queries, so two entries mean one cancel for the page
        // and one for the count.
        QTRY_COMPARE(f.driver->cancelledBackendIDs(), QList<qint32>({42, 42}));
        QVERIFY(!v.tab->errorBanner()->isHidden());
        QCOMPARE(v.tab->errorBannerMessage()->text(), TableDataTabModel::loadCancelledMessage());
        // The hold is lifted before the release, so the Retry below is not held as well. The
        // answers let go here belong to the cancelled load and must leave the rows and the page
        // index alone.
        f.driver->setHoldWhen({});
        f.driver->release();
        f.settle();
        QCOMPARE(v.state()->rows(), QList<Row> {TableTabFixture::pageRow(0)});
        QCOMPARE(v.state()->pageIndex(), 0);

        v.tab->errorBannerRetry()->click();
        v.loaded(f);
        QVERIFY(v.tab->errorBanner()->isHidden());
    }

    // The first load shows the placeholder with its own Cancel, which stops the page and the
    // count and leaves the error panel saying so; its Retry loads.
    void firstLoadPlaceholderCancels()
    {
        TableTabFixture f;
        f.driver->setBackendIDReport(test::FakeDriver::BackendIDReport::fromWorker);
        // Has to be in place before the View is made, because its constructor shows the tab and so
        // starts the load.
        f.driver->setHoldWhen([](const QString &sql) {
            return TableTabFixture::isPage(sql) || TableTabFixture::isCount(sql);
        });
        View v(f);
        QTRY_COMPARE(v.tab->gridContent(), GridContent::loading);
        QTRY_COMPARE(v.state()->countBackendPID, std::optional<qint32>(42));
        QTRY_COMPARE(v.state()->currentBackendPID, std::optional<qint32>(42));
        // During a first load the placeholder carries the Cancel button, so the toolbar keeps its
        // own hidden.
        QVERIFY(v.tab->toolbarCancelButton()->isHidden());
        v.tab->loadingCancelButton()->click();
        QCOMPARE(v.tab->gridContent(), GridContent::errorPanel);
        QCOMPARE(v.tab->errorPanelTitle()->text(), QStringLiteral("Load cancelled"));
        QCOMPARE(v.tab->errorPanelMessage()->text(), TableDataTabModel::loadCancelledMessage());
        QTRY_COMPARE(f.driver->cancelledBackendIDs(), QList<qint32>({42, 42}));
        f.driver->setHoldWhen({});
        f.driver->release();
        f.settle();
        // The released answers come after the cancel and must not swap the panel for a grid.
        QCOMPARE(v.tab->gridContent(), GridContent::errorPanel);

        v.tab->errorPanelRetry()->click();
        v.loaded(f);
        QCOMPARE(v.tab->gridContent(), GridContent::grid);
        QCOMPARE(v.tab->grid()->model()->rowCount(), 1);
    }

    // Without rows a failed load fills the area with the error panel, with rows it is a banner
    // over them; both Retry.
    void errorPanelAndBannerRetry()
    {
        TableTabFixture f;
        failPages(f, QStringLiteral("relation \"orders\" does not exist"));
        View v(f);
        QTRY_COMPARE(v.tab->gridContent(), GridContent::errorPanel);
        QCOMPARE(v.tab->errorPanelMessage()->text(),
                 QStringLiteral("relation \"orders\" does not exist"));
        // Replaces the failing handler before Retry is clicked; page queries now give one row,
        // which is what the later banner lies over.
        f.driver->setHandler([&f](const QString &sql, const BindValues &) {
            if (TableTabFixture::isPage(sql))
                return TableTabFixture::result({TableTabFixture::pageRow(0)});
            return TableTabFixture::result({{QString::number(f.count)}});
        });
        v.tab->errorPanelRetry()->click();
        QTRY_COMPARE(v.tab->gridContent(), GridContent::grid);
        QVERIFY(v.tab->errorBanner()->isHidden());

        failPages(f, QStringLiteral("canceling statement due to statement timeout"));
        v.tab->refreshButton()->click();
        QTRY_VERIFY(!v.tab->errorBanner()->isHidden());
        QCOMPARE(v.tab->gridContent(), GridContent::grid);
        QCOMPARE(v.tab->errorBannerMessage()->text(),
                 QStringLiteral("canceling statement due to statement timeout"));
        QCOMPARE(v.tab->grid()->model()->rowCount(), 1);
        // The driver still fails pages, so the banner would return after Retry anyway. The growing
        // number of calls is what proves that the button sent something.
        const int calls = f.driver->calls().size();
        v.tab->errorBannerRetry()->click();
        f.settle();
        QVERIFY(f.driver->calls().size() > calls);
    }

    // A failed filter shows no rows of the old one under its new title; an error of staged
    // work that was then cancelled leaves no banner behind.
    void errorsLeaveNoStaleContent()
    {
        TableTabFixture f;
        answerRows(f, {{"1", "paid"}, {"2", "open"}});
        View v(f);
        v.loaded(f);
        failPages(f, QStringLiteral("operator does not exist: integer ~~ unknown"));
        FilterClause clause;
        clause.column = QStringLiteral("status");
        clause.op = FilterOperator::equal;
        clause.value = QStringLiteral("sent");
        v.state()->setFilter(CompositeFilter {{clause}});
        // setFilter puts the clause into the state, and applyFilter then loads with it.
        v.tab->model()->applyFilter();
        QTRY_COMPARE(v.tab->gridContent(), GridContent::errorPanel);
        // The title follows the new clause even though its load failed, which is why the old rows
        // must be gone from both the state and the grid.
        QCOMPARE(f.workspace->tabs().first().title,
                 WorkspaceTab::tableDataTitle(QStringLiteral("orders"), {clause}));
        QVERIFY(v.state()->rows().isEmpty());
        QCOMPARE(v.tab->grid()->model()->rowCount(), 0);

        v.tab->model()->clearFilter();
        answerRows(f, {{"1", "paid"}, {"2", "open"}});
        v.tab->errorPanelRetry()->click();
        v.loaded(f);
        QCOMPARE(v.tab->gridContent(), GridContent::grid);
        // Only statements that begin with DELETE fail from here on, so the error shown next comes
        // from committing the staged row and not from a load.
        f.driver->setHandler([&f](const QString &sql, const BindValues &) {
            if (sql.startsWith(QStringLiteral("DELETE")))
                throw UserFacingError(QStringLiteral(
                    "update or delete on table \"orders\" violates foreign key constraint"));
            return TableTabFixture::result({{QString::number(f.count)}});
        });
        v.tab->model()->setSelectedOffsets({1});
        // Calls what the grid runs for its Delete key. This only stages the selected row; the
        // DELETE is sent by the bar's confirm button.
        v.tab->grid()->inputs().onDeleteKey();
        QTRY_VERIFY(v.tab->pendingDeletesBar()->isVisible());
        v.tab->pendingDeletesContent()->confirmButton()->click();
        QTRY_VERIFY(!v.tab->errorBanner()->isHidden());
        // A failed commit ends but keeps the row staged, so the user can try again or cancel.
        QVERIFY(!v.tab->model()->isCommittingDeletes());
        QVERIFY(v.tab->pendingDeletesBar()->isVisible());

        v.tab->pendingDeletesContent()->cancelButton()->click();
        QTRY_VERIFY(!v.tab->pendingDeletesBar()->isVisible());
        // Cancelling drops the error along with the staged work, as the error spoke of nothing
        // else; both rows are still in the grid.
        QVERIFY(v.tab->errorBanner()->isHidden());
        QCOMPARE(v.state()->error(), std::nullopt);
        QCOMPARE(v.tab->grid()->model()->rowCount(), 2);
    }

    // An export still waiting at the workspace's writer when its tab is parked (its view
    // gone) is written in full, and the console says so.
    void exportOutlivesItsView()
    {
        // Declared first, so the writer's pool has let go of it before it goes.
        QSemaphore gate;
        TableTabFixture f;
        bool opened = false;
        // Opens the gate when a failed check returns early. Declared after the fixture, it runs
        // before the fixture is destroyed, so the writer's pool is not left waiting on a closed
        // gate.
        const auto reopen = qScopeGuard([&] {
            if (!opened)
                gate.release();
        });
        auto v = std::make_unique<View>(f);
        v->loaded(f);
        const QString path = v->dir.filePath(QStringLiteral("orders.csv"));
        v->savePath = path;
        // The writer belongs to the workspace and not to the view, which is why a queued export
        // can outlive the tab.
        ResultFileWrites *writes = f.workspace->fileWrites();
        // Occupies the writer's pool until the gate opens, so the export's write has to queue
        // behind it.
        writes->pool().start([&gate] { gate.acquire(); });
        v->tab->model()->exportAll(ExportFormat::csv);
        // Fetched and asked for while the view lasts; the write waits at the writer.
        QTRY_COMPARE(v->prompts.size(), 1);
        QVERIFY(writes->isWriting());
        const QString dir = v->dir.path();
        // Without this, destroying the View would delete the folder the export is still to be
        // written into. The test removes the folder itself at the end, by the path copied above.
        v->dir.setAutoRemove(false);
        v.reset();
        // Objects passed to deleteLater go when their DeferredDelete event is handled, so those
        // events are sent now to have the view fully gone before the write starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Set before the release, so the guard does not release the gate a second time.
        opened = true;
        gate.release();
        QTRY_VERIFY(!writes->isWriting());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 renderExport(ExportFormat::csv, {QStringLiteral("id"), QStringLiteral("status")},
                              f.exportRows));
        QVERIFY(f.consoleMessages().contains(ResultFileWrites::writtenMessage(path)));
        QDir(dir).removeRecursively();
    }

    void settingsPopover()
    {
        TableTabFixture f;
        View v(f);
        v.loaded(f);
        v.tab->settingsButton()->click();
        QVERIFY(v.tab->settingsPopover());
        QVERIFY(QTest::qWaitForWindowExposed(v.tab->settingsPopover()));
        QCOMPARE(v.tab->pageSizeField()->text(), QStringLiteral("200"));
        QCOMPARE(v.tab->pageSizeField()->placeholderText(), QStringLiteral("Rows per page"));

        v.tab->pageSizeField()->selectAll();
        // "5a" is not a number, so Apply changes nothing: the popover stays open and the page size
        // stays at 200.
        QTest::keyClicks(v.tab->pageSizeField(), QStringLiteral("5a"));
        v.tab->applyPageSizeButton()->click();
        QVERIFY(v.tab->settingsPopover());
        QVERIFY(v.tab->model()->showingSettings());
        QCOMPARE(v.state()->pageSize(), 200);

        v.tab->pageSizeField()->selectAll();
        // The spaces are ignored when the number is read, so " 500 " gives 500, and Return applies
        // it just as the button does.
        QTest::keyClicks(v.tab->pageSizeField(), QStringLiteral(" 500 "));
        QTest::keyClick(v.tab->pageSizeField(), Qt::Key_Return);
        QCOMPARE(v.state()->pageSize(), 500);
        // The model's flag drops at once, while the popover closes a little later and has to be
        // waited for.
        QVERIFY(!v.tab->model()->showingSettings());
        QTRY_VERIFY(!v.tab->settingsPopover());

        // Reopened, the field keeps what was typed; a reset closes it.
        v.tab->settingsButton()->click();
        QVERIFY(v.tab->settingsPopover());
        QCOMPARE(v.tab->pageSizeField()->text(), QStringLiteral(" 500 "));
        v.tab->resetColumnWidthsButton()->click();
        QTRY_VERIFY(!v.tab->settingsPopover());
        f.settle();
    }

    void exportConfirmation_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Export") << true;
        QTest::newRow("Cancel") << false;
    }
    void exportConfirmation()
    {
        QFETCH(bool, confirm);
        TableTabFixture f;
        View v(f);
        v.loaded(f);
        // Written straight into the state, so the question comes up without 50,001 rows behind it.
        v.state()->setExactTotal(50001);
        // The count grouped as the user's locale writes numbers.
        const QLocale before;
        // US English groups by commas, which turns 50001 into 50,001. The default is changed just
        // around the call that builds the text, then put back so later tests keep their locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        v.tab->exportMenu()->exportAllRows(ExportFormat::csv);
        QLocale::setDefault(before);
        QMessageBox *box = v.tab->exportConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Export all rows?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("This fetches all 50,001 rows from the database."));
        const QString choice = confirm ? QStringLiteral("Export") : QStringLiteral("Cancel");
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == choice)
                button->click();
        }
        // Either answer clears the pending format, so a finished question leaves no export
        // waiting.
        QCOMPARE(v.tab->model()->pendingExportFormat(), std::nullopt);
        f.settle();
        if (confirm) {
            // savePath is unset, so the prompt is recorded but answered without a path.
            QTRY_COMPARE(v.prompts.size(), 1);
            QCOMPARE(v.prompts.first().proposedFileName, QStringLiteral("orders.csv"));
        } else {
            // Nothing is expected to happen, so there is no condition to wait for; the short wait
            // gives a wrongly sent prompt time to appear.
            QTest::qWait(20);
            QVERIFY(v.prompts.isEmpty());
        }
        QTRY_VERIFY(!v.tab->exportConfirmation());
    }

    // The refresh command reaches the shown tab; hiding the tab stops its running load.
    void refreshNotificationAndHiding()
    {
        TableTabFixture f;
        View v(f);
        v.loaded(f);
        // Counts page queries and not all calls, as other queries may go along with a refresh.
        const int pages = f.pagesAsked().size();
        AppNotifications::instance().post(WorkspaceNotification::workspaceRefresh);
        f.settle();
        QCOMPARE(f.pagesAsked().size(), pages + 1);

        f.driver->setHoldWhen(TableTabFixture::isPage);
        v.tab->model()->goToPage(1);
        // Waits until the page query is held at the driver, so that hiding the tab meets a load
        // that is really running.
        QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        v.tab->hide();
        f.driver->setHoldWhen({});
        f.driver->release();
        f.settle();
        // goToPage(1) asked for the second page. Its answer is released after the tab was hidden,
        // and the state still has the first page and its row.
        QCOMPARE(v.state()->pageIndex(), 0);
        QCOMPARE(v.state()->rows(), QList<Row> {TableTabFixture::pageRow(0)});
    }

    // Each visit gets a fresh view; the page state stays with the workspace and is shown
    // again without a query, with nothing selected.
    void aTabSwitchAndBackSendsNothing()
    {
        TableTabFixture f;
        // Held by a unique_ptr so the first view can be destroyed in mid-test while the fixture
        // and its workspace live on.
        auto first = std::make_unique<View>(f);
        first->loaded(f);
        first->tab->footer()->nextButton()->click();
        f.settle();
        QAbstractItemView *table = first->tab->grid()->tableView();
        // Selects through the table's own selection model, as a click would, to have a selection
        // that the next view must not take over.
        table->selectionModel()->select(table->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(!first->tab->model()->selectedOffsets().isEmpty());
        first.reset();
        const int calls = f.driver->calls().size();

        View again(f);
        // Gives a query time to be sent, should the new view start one.
        QTest::qWait(20);
        QCOMPARE(f.driver->calls().size(), calls);
        QCOMPARE(again.tab->gridContent(), GridContent::grid);
        QCOMPARE(again.state()->pageIndex(), 1);
        QCOMPARE(again.tab->grid()->model()->rowCount(), 1);
        QVERIFY(again.tab->model()->selectedOffsets().isEmpty());
        // The state counts pages from 0 and the button from 1, so page index 1 reads as page 2.
        QCOMPARE(again.tab->footer()->pageButton()->text(), QStringLiteral("Page 2 of 5"));
    }

    // The bars show while work is staged; their buttons cancel or commit it, and the grid
    // stops offering edits while rows are staged.
    void stagedWorkBars()
    {
        TableTabFixture f;
        answerRows(f, {{"1", "paid"}, {"2", "open"}, {"3", "paid"}});
        View v(f);
        v.loaded(f);
        TableDataTabModel *model = v.tab->model();
        QVERIFY(v.tab->grid()->inputs().isEditable);
        QCOMPARE(v.tab->grid()->inputs().readOnlyReason, std::nullopt);

        model->setSelectedOffsets({0, 2});
        // Offsets 0 and 2 are selected, so two of the three rows are staged, and that number
        // appears in both the summary and the button.
        v.tab->grid()->inputs().onDeleteKey();
        QTRY_VERIFY(v.tab->pendingDeletesBar()->isVisible());
        QCOMPARE(v.tab->pendingDeletesContent()->summary()->text(),
                 QStringLiteral("2 rows staged for delete"));
        // Compares the end of the text, so whatever the button puts before its label does not
        // matter.
        QVERIFY(v.tab->pendingDeletesContent()->confirmButton()->text().endsWith("Delete 2"));
        QVERIFY(!v.tab->grid()->inputs().isEditable);
        v.tab->pendingDeletesContent()->cancelButton()->click();
        // Cancel clears the selection together with the staged offsets.
        QVERIFY(v.state()->pendingDeleteOffsets().isEmpty());
        QVERIFY(model->selectedOffsets().isEmpty());
        QTRY_VERIFY(!v.tab->pendingDeletesBar()->isVisible());

        // Takes the row and then the column, so this changes the status of the first row from paid
        // to sent.
        v.tab->grid()->inputs().onCellEdited(0, 1, QStringLiteral("sent"));
        QTRY_VERIFY(v.tab->pendingEditsBar()->isVisible());
        QCOMPARE(v.tab->pendingEditsContent()->summary()->text(), QStringLiteral("1 cell edited"));
        QVERIFY(v.tab->pendingEditsContent()->confirmButton()->text().endsWith("Save 1"));
        v.tab->pendingEditsContent()->cancelButton()->click();
        QVERIFY(v.state()->pendingEdits().isEmpty());
        QTRY_VERIFY(!v.tab->pendingEditsBar()->isVisible());

        v.tab->grid()->inputs().onCellEdited(1, 1, QStringLiteral("sent"));
        v.tab->pendingEditsContent()->confirmButton()->click();
        QTRY_VERIFY(!model->isCommittingEdits());
        f.settle();
        QVERIFY(v.state()->pendingEdits().isEmpty());
        // The edit cancelled earlier must have sent nothing, so the one UPDATE among all
        // statements belongs to the edit that was confirmed.
        QStringList sent;
        for (const auto &call : f.driver->calls())
            sent.append(call.sql);
        QCOMPARE(sent.filter(QStringLiteral("UPDATE")).size(), 1);

        // Making the workspace read-only also changes the inputs of a grid already on show, and
        // gives the reason with it.
        f.workspace->setReadOnly(true);
        QVERIFY(!v.tab->grid()->inputs().isEditable);
        QCOMPARE(v.tab->grid()->inputs().readOnlyReason,
                 std::optional<QString>(QStringLiteral("Connection is read-only")));
    }

    void gallery_data()
    {
        // The scheme travels as a plain int and is cast back in gallery, so the enum needs no
        // metatype declaration.
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(KitStyle::Scheme::Light);
        QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
    }
    // The loaded tab with a filter, the settings popover, the loading placeholder and the
    // error panel.
    void gallery()
    {
        QFETCH(int, scheme);
        const auto s = KitStyle::Scheme(scheme);
        // Applied to the whole application before any widget of this run is made.
        KitStyle::apply(*qApp, s);
        const QString name = s == KitStyle::Scheme::Dark ? "dark" : "light";

        TableTabFixture f;
        QList<Row> rows;
        // Every third row is open, from 3 up to 39, which makes 13 open and 27 paid rows.
        for (int i = 1; i <= 40; ++i)
            rows.append(
                {QString::number(i), i % 3 ? QStringLiteral("paid") : QStringLiteral("open")});
        f.count = 2500;
        f.estimate = 2480;
        f.driver->setHandler([&f, rows](const QString &sql, const BindValues &) {
            if (TableTabFixture::isEstimate(sql))
                return TableTabFixture::result({{QString::number(f.estimate)}});
            if (TableTabFixture::isCount(sql))
                return TableTabFixture::result({{QString::number(f.count)}});
            return TableTabFixture::result(rows);
        });
        FilterClause paid;
        paid.column = QStringLiteral("status");
        paid.value = QStringLiteral("paid");
        f.tab.kind = WorkspaceTab::Kind::tableData("public", "orders", CompositeFilter {{paid}});
        // Of 2500 rows, the 833 whose number divides by three would be open, which leaves 1667
        // paid. It is set before the View because loaded() waits for this total, and the handler
        // reads it by reference.
        f.count = 1667;
        View loaded(f);
        loaded.loaded(f);
        QTest::qWait(80);
        QVERIFY(loaded.tab->grab().save(outputDir() + "/table-tab-loaded-" + name + ".png"));

        loaded.tab->model()->setSelectedOffsets({1, 2, 4});
        loaded.tab->model()->stageDeletes();
        QTest::qWait(30);
        QVERIFY(
            loaded.tab->grab().save(outputDir() + "/table-tab-staged-deletes-" + name + ".png"));
        // Each staged state is undone before the next is set up, so one picture does not show the
        // work of another.
        loaded.tab->model()->discardStagedDeletes();
        loaded.tab->model()->cellEdited(0, 1, QStringLiteral("refunded"));
        // A nullopt value sets the cell to NULL, so the picture has both an edited text and a
        // NULL.
        loaded.tab->model()->cellEdited(3, 1, std::nullopt);
        QTest::qWait(30);
        QVERIFY(loaded.tab->grab().save(outputDir() + "/table-tab-pending-edits-" + name + ".png"));
        loaded.tab->model()->discardPendingEdits();

        loaded.tab->settingsButton()->click();
        QVERIFY(QTest::qWaitForWindowExposed(loaded.tab->settingsPopover()));
        QTest::qWait(30);
        QVERIFY(withPopup(loaded.tab.get(), loaded.tab->settingsPopover())
                    .save(outputDir() + "/table-tab-settings-" + name + ".png"));
        loaded.tab->model()->setShowingSettings(false);

        // The loading and error pictures need a first load without rows, so each gets a fixture of
        // its own.
        TableTabFixture waiting;
        waiting.driver->setHoldWhen(TableTabFixture::isPage);
        View placeholder(waiting);
        QTRY_COMPARE(placeholder.tab->gridContent(), GridContent::loading);
        QTest::qWait(30);
        QVERIFY(placeholder.tab->grab().save(outputDir() + "/table-tab-loading-" + name + ".png"));
        // Lets the held page query finish before the fixture that owns the driver is destroyed.
        waiting.driver->setHoldWhen({});
        waiting.driver->release();
        waiting.settle();

        TableTabFixture failing;
        failPages(failing, QStringLiteral("permission denied for table orders"));
        View failed(failing);
        QTRY_COMPARE(failed.tab->gridContent(), GridContent::errorPanel);
        QTest::qWait(30);
        QVERIFY(failed.tab->grab().save(outputDir() + "/table-tab-error-" + name + ".png"));
    }
};

VANTOREL_WIDGET_TEST_MAIN(TestUiTableDataTab)
#include "tst_ui_table_data_tab.moc"
