/*
 * Drives a table tab's model through attaching, paging, sorting, filtering, page sizing,
 * refreshing, exporting and drafting a row, with a fake driver and a fake schema provider behind
 * it. The usual path is a TableTabFixture, then openTab or loadedTab, an action on the model,
 * f.settle(), and checks on the page state, the queries sent and the console messages. The page
 * state belongs to the workspace's map as well as to the model, so a test can destroy one Tab and
 * open a second over the same state. Call counts taken just before an action tell a reload from
 * silence. Tests that need a load frozen midway set a hold first, wait until the load has reached
 * it, and later lift it.
 */
#include "fixtures/TableTabFixture.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/UserDefaults.h"
#include "core/results/GridWidths.h"
#include "core/tables/TableDataTabModel.h"
#include "core/workspace/TableDataTabWorkspace.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

using namespace vantorel;
using test::TableTabFixture;
using LoadingState = TableDataPageState::LoadingState;

// QTest::addColumn and QFETCH pass test data through QVariant, so types used as columns are
// registered here. The macro has to stand at global scope, outside the anonymous namespace, and
// before the first use of the type.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(vantorel::RelationKind)

namespace {

// One call of the export sink, cut down to what the tests compare. The row store reaches the sink
// by reference, so its count is taken during the call and the store itself is not kept.
struct Exported
{
    QStringList columnNames;
    qint64 rows = 0;
    ExportFormat format = ExportFormat::json;
    QString suggestedName;
};

// A table tab's model attached the way its view attaches it, with the exports it hands on.
struct Tab
{
    // Sole owner here of the model: resetting the Tab destroys it, which is how the tests leave a
    // tab.
    std::unique_ptr<TableDataTabModel> model;
    QList<Exported> exports;

    // Borrowed and read afresh on each call, because the model can swap its page state, as a retry
    // after missing columns does. A pointer saved earlier goes on naming the old one.
    TableDataPageState *state() const { return model->pageState().get(); }
};

// Builds the model but does not attach it, so a test can still place holds or spies before any
// load starts. f.tab is read here: a test that wants another table must change f.tab.kind before
// this call.
std::unique_ptr<Tab> openTab(TableTabFixture &f, TableDataTabLimits limits = {})
{
    auto t = std::make_unique<Tab>();
    t->model = std::make_unique<TableDataTabModel>(tableDataTabWorkspace(f.workspace),
                                                   tableDataTab(f.tab), limits);
    // The sink keeps this raw address. It stays right when the unique_ptr is returned, since only
    // the pointer moves and the Tab stays where it is on the heap; a Tab returned by value could
    // move away from under the sink.
    Tab *tab = t.get();
    t->model->setExportSink([tab](const QStringList &names, const RowStore &rows,
                                  ExportFormat format, const QString &suggested) {
        tab->exports.append({names, rows.count(), format, suggested});
    });
    return t;
}

// Attached, with its first page and both counts in.
std::unique_ptr<Tab> loadedTab(TableTabFixture &f)
{
    auto t = openTab(f);
    test::wait(t->model->attach());
    f.settle();
    // On failure QTRY_COMPARE runs a bare return, which would not compile in a function that
    // returns a pointer, hence the void lambda. By default a timeout therefore leaves only the
    // lambda: the test is marked failed, but the caller still gets its tab and runs on.
    [&] {
        QTRY_COMPARE(t->state()->exactTotal(), std::optional<qint64>(f.count));
    }();
    return t;
}

// A filter of one clause, status equals value. It is used both to set filters and to build the
// expected title, so the two agree on column and operator.
CompositeFilter statusIs(const QString &value)
{
    FilterClause c;
    c.column = QStringLiteral("status");
    c.op = FilterOperator::equal;
    c.value = value;
    return CompositeFilter {{c}};
}

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data fills the table for the
// slot it is named after, which then runs once per row. The class has no fields, so nothing passes
// from one test to the next.
class TestTableDataTabFlow : public QObject
{
    Q_OBJECT

private slots:
    // The first load waits for the catalogue's columns, then estimates, counts and loads page
    // 0; a tab switched away and back finds its page state and sends nothing.
    void attachLoadsOnceAndTheWorkspaceKeepsThePage()
    {
        TableTabFixture f;
        // Precondition: with the columns already in the store, the first load would have nothing
        // to wait for and the test would prove less.
        QVERIFY(!f.workspace->schemaStore()->columnsByOID().contains(TableTabFixture::kOrdersOID));
        auto first = loadedTab(f);
        // Used after the first tab is gone. That holds because the workspace's map, checked on the
        // next line, has the same object.
        TableDataPageState *state = first->state();
        QCOMPARE(f.workspace->tableDataModels().value(f.tab.id).get(), state);
        QCOMPARE(state->relationOID(), TableTabFixture::kOrdersOID);
        QCOMPARE(state->columns(), TableTabFixture::ordersColumns());
        QCOMPARE(state->rows(), QList<Row> {TableTabFixture::pageRow(0)});
        QCOMPARE(state->estimatedTotal(), std::optional<qint64>(900));
        QCOMPARE(state->loading(), LoadingState::idle);
        // The whole list is compared, which checks the order, estimate before count, and also that
        // neither ran twice.
        QStringList counting = f.consoleMessages().filter(QRegularExpression("^(Estimate|Count)"));
        QCOMPARE(counting,
                 QStringList({QStringLiteral("Estimate oid=16384"),
                              QStringLiteral("Count public.orders")}));

        // Page 2 and a selected row are set to part what lives in the page state from what lives
        // in the model: on return the page is still 2, while the selection is empty.
        first->model->goToPage(2);
        f.settle();
        first->model->setSelectedOffsets({0});
        first.reset();
        // Taken after the first tab is destroyed, so whatever is added later can only come from
        // attaching the second one.
        const int calls = f.driver->calls().size();

        auto again = openTab(f);
        test::wait(again->model->attach());
        f.settle();
        // Compares addresses: it must be the very same state, not a new one with equal contents.
        QCOMPARE(again->state(), state);
        QCOMPARE(state->pageIndex(), 2);
        QCOMPARE(state->rows(), QList<Row> {TableTabFixture::pageRow(2)});
        QVERIFY(again->model->selectedOffsets().isEmpty());
        QCOMPARE(f.driver->calls().size(), calls);
    }

    // Three ways to end up without columns. The provider's own message is shown when there is one;
    // a relation that is not found and a wait that runs out share the general text.
    void firstLoadWithoutColumnsSendsNothing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columnFailure");
        QTest::addColumn<bool>("columnsNeverCome");
        QTest::addColumn<QString>("error");

        QTest::newRow("not in the catalogue")
            << "missing" << QString() << false << "Could not load columns.";
        QTest::newRow("column load failed") << "orders"
                                            << "permission denied" << false << "permission denied";
        QTest::newRow("columns never come")
            << "orders" << QString() << true << "Could not load columns.";
    }
    void firstLoadWithoutColumnsSendsNothing()
    {
        QFETCH(QString, table);
        QFETCH(QString, columnFailure);
        QFETCH(bool, columnsNeverCome);
        QFETCH(QString, error);
        TableTabFixture f;
        // Has to come before openTab, which reads f.tab when it builds the model.
        f.tab.kind = WorkspaceTab::Kind::tableData(QStringLiteral("public"), table);
        if (!columnFailure.isEmpty())
            f.provider->failLoad(test::FakeSchemaProvider::Load::columns,
                                 TableTabFixture::kOrdersOID, columnFailure);
        f.provider->setHoldLoads(columnsNeverCome);
        TableDataTabLimits limits;
        // In the row where columns never come, the load ends only by giving up, so a wait of 150
        // ms keeps that row short.
        limits.columnWait = std::chrono::milliseconds(150);
        auto t = openTab(f, limits);

        test::wait(t->model->attach());
        QCOMPARE(t->state()->error(), std::optional<QString>(error));
        QCOMPARE(t->state()->loading(), LoadingState::idle);
        // No estimate, count or page query may leave without columns, whichever way they went
        // missing.
        QVERIFY(f.driver->calls().isEmpty());
        // Frees a load still held in the last row, so that it does not outlive the test.
        f.provider->releaseLoads();
    }

    // A tab left before its first page arrived loads when it is shown again, rather than
    // keeping its placeholder for good.
    void leftBeforeTheFirstPageLoadsOnReturn_data()
    {
        QTest::addColumn<bool>("duringTheFetch");
        QTest::newRow("waiting for columns") << false;
        QTest::newRow("fetching the first page") << true;
    }
    // Both rows leave during the first load, once before any page query was sent and once while it
    // is under way. Either way the state must stay as if untouched, and the next attach must load
    // it.
    void leftBeforeTheFirstPageLoadsOnReturn()
    {
        QFETCH(bool, duringTheFetch);
        TableTabFixture f;
        if (duringTheFetch)
            f.driver->setHoldWhen(TableTabFixture::isPage);
        else
            f.provider->setHoldLoads(true);
        auto left = openTab(f);
        // Not waited for: with the hold in place the load cannot finish, and waiting would block
        // the test. The polls below make sure it has really reached the hold before the tab is
        // dropped.
        left->model->attach();
        if (duringTheFetch)
            QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        else
            QTRY_COMPARE(f.provider->waitingLoads(), 1);
        TableDataPageState *state = left->state();
        left.reset();
        f.provider->releaseLoads();
        // Clearing the predicate lets later page queries through, and release() lets go of the one
        // already waiting. Without the first step the page query of the returning tab would be
        // held too.
        f.driver->setHoldWhen({});
        f.driver->release();
        f.settle();
        // The late answers must not be written into the state of a tab that was left. It still
        // reads initial with no rows, and from there the returning tab has to load.
        QCOMPARE(state->loading(), LoadingState::initial);
        QVERIFY(state->rows().isEmpty());

        auto back = openTab(f);
        test::wait(back->model->attach());
        QCOMPARE(back->state(), state);
        QCOMPARE(state->rows(), QList<Row> {TableTabFixture::pageRow(0)});
        QCOMPARE(state->loading(), LoadingState::idle);
    }

    // A later load stopped by leaving the tab wrote nothing; on return the tab is idle with its
    // rows, not showing a load that nobody runs.
    void leftDuringALaterLoadIsIdleOnReturn()
    {
        TableTabFixture f;
        auto left = loadedTab(f);
        f.driver->setHoldWhen(TableTabFixture::isPage);
        left->model->goToPage(1);
        QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        TableDataPageState *state = left->state();
        QCOMPARE(state->loading(), LoadingState::pageLoading);
        // Cancelled by hand before the tab is destroyed, so the test can look at the state in
        // between: cancelling alone leaves it at pageLoading, and only the next attach turns it to
        // idle.
        left->model->cancelAll();
        f.driver->setHoldWhen({});
        f.driver->release();
        f.settle();
        QCOMPARE(state->loading(), LoadingState::pageLoading);
        left.reset();
        const int calls = f.driver->calls().size();

        auto back = openTab(f);
        test::wait(back->model->attach());
        QCOMPARE(state->loading(), LoadingState::idle);
        // Page 1 was asked for but never arrived, so index and rows must still agree on page 0.
        // The unchanged call count below shows that idle was reached without another query.
        QCOMPARE(state->pageIndex(), 0);
        QCOMPARE(state->rows(), QList<Row> {TableTabFixture::pageRow(0)});
        QCOMPARE(f.driver->calls().size(), calls);
    }

    // Retry after "Could not load columns." looks the relation up again: a fresh page state
    // with the old filter and page size, loaded as at first.
    void retryWithoutColumnsLooksTheRelationUpAgain()
    {
        // An empty relation list makes the lookup by name find nothing, so the first attach ends
        // in the error that the retry starts from.
        TableTabFixture f(QList<RelationInfo> {});
        auto t = openTab(f);
        test::wait(t->model->attach());
        TableDataPageState *failed = t->state();
        QCOMPARE(failed->error(),
                 std::optional<QString>(QStringLiteral("Could not load columns.")));
        const CompositeFilter paid = statusIs(QStringLiteral("paid"));
        // Set on the failed state itself, since the retry replaces that object and must carry both
        // values over to the new one.
        failed->setFilter(paid);
        failed->setPageSize(50);

        f.setRelations({TableTabFixture::relation(TableTabFixture::kOrdersOID, "orders")});
        // The relation added above is visible to the retry only once the schema store has read it,
        // so the refresh has to finish before the model is asked again.
        f.workspace->schemaStore()->refresh();
        QTRY_VERIFY(!f.workspace->schemaStore()->isRefreshing());
        // Created after the first attach, so it counts only the replacement made by the retry,
        // which must happen exactly once.
        QSignalSpy replaced(t->model.get(), &TableDataTabModel::pageStateChanged);
        t->model->refresh();
        f.settle();
        QTRY_COMPARE(t->state()->loading(), LoadingState::idle);

        QCOMPARE(replaced.size(), 1);
        QVERIFY(t->state() != failed);
        QCOMPARE(f.workspace->tableDataModels().value(f.tab.id).get(), t->state());
        QCOMPARE(t->state()->relationOID(), TableTabFixture::kOrdersOID);
        QCOMPARE(t->state()->filter(), paid);
        QCOMPARE(t->state()->pageSize(), 50);
        QCOMPARE(t->state()->error(), std::nullopt);
        QCOMPARE(t->state()->rows(), QList<Row> {TableTabFixture::pageRow(0)});
        // Polled because the exact count can come in after the page has already turned the state
        // idle.
        QTRY_COMPARE(t->state()->exactTotal(), std::optional<qint64>(f.count));
    }

    // The rule the rows pin down: ask when the total is above 50000, so 50001 asks and 50000 does
    // not. An exact total wins over the estimate, which is why 50000 with an estimate of 70000
    // goes straight through. With neither known there is no question. Under a filter the estimate
    // of 90000 is ignored, as it is made by oid and knows nothing of the filter.
    void exportAsksAboveTheThreshold_data()
    {
        QTest::addColumn<std::optional<qint64>>("exact");
        QTest::addColumn<std::optional<qint64>>("estimate");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("asks");

        QTest::newRow("50001") << std::optional<qint64>(50001) << std::optional<qint64>() << false
                               << true;
        QTest::newRow("estimate 60000")
            << std::optional<qint64>() << std::optional<qint64>(60000) << false << true;
        QTest::newRow("50000") << std::optional<qint64>(50000) << std::optional<qint64>(70000)
                               << false << false;
        QTest::newRow("unknown") << std::optional<qint64>() << std::optional<qint64>() << false
                                 << false;
        QTest::newRow("filtered, not counted yet")
            << std::optional<qint64>() << std::optional<qint64>(90000) << true << false;
    }
    void exportAsksAboveTheThreshold()
    {
        QFETCH(std::optional<qint64>, exact);
        QFETCH(std::optional<qint64>, estimate);
        QFETCH(bool, filtered);
        QFETCH(bool, asks);
        TableTabFixture f;
        auto t = loadedTab(f);
        // Replaces the totals that loadedTab brought in, including with nothing where the row
        // leaves them empty; otherwise the fixture's own numbers would decide.
        t->state()->setExactTotal(exact);
        t->state()->setEstimatedTotal(estimate);
        // Only the state's filter is set, without applyFilter, so no new count is sent that could
        // fill in the exact total this row needs missing.
        if (filtered)
            t->state()->setFilter(statusIs(QStringLiteral("paid")));

        t->model->requestExport(ExportFormat::csv);
        f.settle();
        if (asks) {
            QCOMPARE(t->model->pendingExportFormat(), std::optional(ExportFormat::csv));
            // The number follows the same order of choice as the question: 50001 from the exact
            // total, or 60000 from the estimate when there is none. It is formatted with the
            // default locale here too, so the test passes whatever digit grouping the machine
            // uses.
            QCOMPARE(t->model->exportConfirmationMessage(),
                     QStringLiteral("This fetches all %1 rows from the database.")
                         .arg(QLocale().toString(exact.value_or(estimate.value_or(0)))));
            QVERIFY(t->exports.isEmpty());
            t->model->confirmPendingExport();
            f.settle();
        }
        // Both paths meet here: asked and confirmed, or never asked, the result is one export and
        // nothing pending.
        QCOMPARE(t->model->pendingExportFormat(), std::nullopt);
        QTRY_COMPARE(t->exports.size(), 1);
        const Exported &exported = t->exports.first();
        QCOMPARE(exported.columnNames, QStringList({"id", "status"}));
        // The totals set above only steer the question. The file gets the rows the export query
        // returned, however many the total promised.
        QCOMPARE(exported.rows, f.exportRows.size());
        QCOMPARE(exported.format, ExportFormat::csv);
        QCOMPARE(exported.suggestedName, QStringLiteral("orders"));
        QVERIFY(f.consoleMessages().contains(filtered ? "Export public.orders [filtered]"
                                                      : "Export public.orders"));
    }

    // Cancelling the confirmation leaves nothing pending, and the next export asks again.
    void dismissedExportAsksAgain()
    {
        TableTabFixture f;
        auto t = loadedTab(f);
        t->state()->setExactTotal(50001);
        QSignalSpy pending(t->model.get(), &TableDataTabModel::pendingExportFormatChanged);
        t->model->requestExport(ExportFormat::json);
        t->model->dismissPendingExport();
        // With nothing pending, confirming must do nothing: no export, and no further signal.
        t->model->confirmPendingExport();
        f.settle();
        QCOMPARE(t->model->pendingExportFormat(), std::nullopt);
        QVERIFY(t->exports.isEmpty());
        // One signal when the format became pending and one when it was dismissed. A third would
        // mean that the confirm above had changed something.
        QCOMPARE(pending.size(), 2);
        // A different format from the first, so a leftover json request could not pass for the new
        // one.
        t->model->requestExport(ExportFormat::markdown);
        QCOMPARE(t->model->pendingExportFormat(), std::optional(ExportFormat::markdown));
    }

    void exportFailureSavesNothing()
    {
        TableTabFixture f;
        auto t = loadedTab(f);
        // Installed after the tab has loaded, so only the export meets the error. The return type
        // is spelled out because the body only throws, and it would otherwise be deduced as void.
        f.driver->setHandler([](const QString &, const BindValues &) -> QueryResult {
            throw UserFacingError(QStringLiteral("relation vanished"));
        });
        t->model->exportAll(ExportFormat::csv);
        f.settle();
        // Runs the event loop a little longer, so that a sink call arriving late would still be
        // caught by the check below.
        QTest::qWait(20);
        QVERIFY(t->exports.isEmpty());
        // The message carries the elapsed time, so it is matched by pattern. Anchored at both ends
        // and counted, it must appear once, with nothing after the error text.
        QVERIFY(f.consoleMessages()
                    .filter(QRegularExpression("^Export public.orders \\(\\d+ms\\): "
                                               "relation vanished$"))
                    .size()
                == 1);
    }

    // Rows cut at the row cap would make a file that looks complete: none is written, and the
    // console says why, naming the cap.
    void exportCutAtTheRowCapSavesNothing()
    {
        TableTabFixture f;
        auto t = loadedTab(f);
        f.driver->setHandler([](const QString &, const BindValues &) {
            QueryResult cut = TableTabFixture::result({{"1", "paid"}, {"2", "open"}});
            // This flag alone marks the result as cut; the two rows look like any complete answer.
            cut.truncated = true;
            return cut;
        });
        t->model->exportAll(ExportFormat::csv);
        // The cap named is 2 because that is how many rows came back. The expected text comes from
        // the model's own function, so comparing it with the console proves only that it was
        // logged; its wording is checked separately below.
        const QString reason = TableDataTabModel::exportCutMessage(QStringLiteral("public"),
                                                                   QStringLiteral("orders"), 2);
        QTRY_VERIFY(f.consoleMessages().contains(reason));
        QVERIFY(reason.contains(QStringLiteral("row cap of 2 rows")));
        QVERIFY(t->exports.isEmpty());
    }

    // Accepted are whole numbers from 1 to 100000, with an optional plus sign and with spaces,
    // tabs or no-break spaces around them. A line break is refused even at the end, and so are
    // digits outside ASCII, although the last row would read as 500. The 20-digit row does not fit
    // in a qint64 and must be refused rather than wrap into some valid size.
    void pageSizeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("accepted");

        QTest::newRow("spaces around") << " 500 " << std::optional<qint64>(500);
        QTest::newRow("tab and no-break space") << "\t500\u00A0" << std::optional<qint64>(500);
        QTest::newRow("plus sign") << "+500" << std::optional<qint64>(500);
        QTest::newRow("largest") << "100000" << std::optional<qint64>(100000);
        QTest::newRow("smallest") << "1" << std::optional<qint64>(1);
        // Entering the current size counts as accepted, so it too goes back to page 0, recounts
        // and reloads.
        QTest::newRow("the size already set") << "200" << std::optional<qint64>(200);
        QTest::newRow("inner space") << "5 0" << std::optional<qint64>();
        QTest::newRow("letter") << "5a" << std::optional<qint64>();
        QTest::newRow("negative") << "-1" << std::optional<qint64>();
        QTest::newRow("zero") << "0" << std::optional<qint64>();
        QTest::newRow("too large") << "100001" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
        QTest::newRow("sign alone") << "+" << std::optional<qint64>();
        QTest::newRow("line break") << "500\n" << std::optional<qint64>();
        QTest::newRow("overflow") << "99999999999999999999" << std::optional<qint64>();
        QTest::newRow("other digits") << "\u0665\u0660\u0660" << std::optional<qint64>();
    }
    // From page 3: an accepted size goes back to page 0, closes the popover, recounts and
    // reloads; a refused one changes nothing and keeps the popover open.
    void pageSizeText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, accepted);
        TableTabFixture f;
        auto t = loadedTab(f);
        t->model->goToPage(3);
        f.settle();
        QCOMPARE(t->state()->pageIndex(), 3);
        t->model->setShowingSettings(true);
        t->model->setPageSizeText(text);
        // Baselines taken after the move to page 3, so the checks below see only what applying the
        // size sends.
        const int counts = f.callsWhere(TableTabFixture::isCount);
        const int calls = f.driver->calls().size();

        QCOMPARE(t->model->applyPageSize(), accepted.has_value());
        f.settle();
        // The field keeps what was typed in both cases: " 500 " sets a size of 500 but is not
        // rewritten as "500".
        QCOMPARE(t->model->pageSizeText(), text);
        if (!accepted) {
            QVERIFY(t->model->showingSettings());
            QCOMPARE(t->state()->pageSize(), 200);
            QCOMPARE(t->state()->pageIndex(), 3);
            QCOMPARE(f.driver->calls().size(), calls);
            return;
        }
        QVERIFY(!t->model->showingSettings());
        QCOMPARE(t->state()->pageSize(), *accepted);
        QCOMPARE(t->state()->pageIndex(), 0);
        QCOMPARE(f.callsWhere(TableTabFixture::isCount), counts + 1);
        QCOMPARE(f.pagesAsked().last(), 0);
        bool sizedPage = false;
        const QList<test::FakeDriver::Call> sent = f.driver->calls();
        // Looks through all queries sent since the baseline instead of only the last, because a
        // count goes out as well and either may be the later one.
        for (qsizetype i = calls; i < sent.size(); ++i)
            sizedPage = sizedPage
                || (TableTabFixture::isPage(sent[i].sql)
                    && TableTabFixture::pageSize(sent[i].sql) == *accepted);
        QVERIFY(sizedPage);
    }

    // Only this table's key goes ("orders/b" is not a group under "orders"), and the grid's
    // columns are rebuilt.
    void resetColumnWidthsForgetsOnlyThisTable()
    {
        // Keeps the widths in a file of the test's own, away from the user's settings. Declared
        // before the defaults, so the directory is removed only after they are closed.
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        TableTabFixture f;
        auto t = loadedTab(f);
        const QUuid connection = f.workspace->connectionID();
        const QString mine = gridWidthsKey(connection, "public", "orders");
        const QString nested = gridWidthsKey(connection, "public", "orders/b");
        // Schema "public.orders" with table "x" guards against a key made by simply joining names
        // with dots, where it could be taken for something under public.orders.
        const QString dotted = gridWidthsKey(connection, "public.orders", "x");
        for (const QString &key : {mine, nested, dotted})
            saveGridColumnWidth(defaults, QStringLiteral("id"), key, 80);
        QCOMPARE(t->model->gridWidthsKey(), mine);
        t->model->setShowingSettings(true);
        QSignalSpy columns(t->state(), &TableDataPageState::columnsChanged);

        t->model->resetColumnWidths(defaults);
        QVERIFY(persistedGridWidths(defaults, mine).isEmpty());
        QCOMPARE(persistedGridWidths(defaults, nested).value("id"), 80.0);
        QCOMPARE(persistedGridWidths(defaults, dotted).value("id"), 80.0);
        // Two signals, though the columns end as they began: the change has to be announced for
        // the grid to rebuild at its default widths.
        QCOMPARE(columns.size(), 2);
        QCOMPARE(t->state()->columns(), TableTabFixture::ordersColumns());
        QVERIFY(!t->model->showingSettings());
    }

    // A header click on page 5 shows page 0 at once and reloads it sorted; the totals stay and
    // nothing is counted again. The same sort again still reloads.
    void sortReloadsPageZeroKeepingTheTotals()
    {
        TableTabFixture f;
        auto t = loadedTab(f);
        t->model->goToPage(5);
        f.settle();
        // Counts and estimates are added together, so a repeat of either one would show up in the
        // comparison after the loop.
        const int counts
            = f.callsWhere(TableTabFixture::isCount) + f.callsWhere(TableTabFixture::isEstimate);
        const SortKey byStatus {QStringLiteral("status"), SortDirection::desc};

        // The second round sends the same key from page 0, where neither sort nor page differs,
        // and must still send exactly one page query.
        for (int round = 0; round < 2; ++round) {
            const int pages = f.pagesAsked().size();
            t->model->setSort(byStatus);
            // Checked before settling: the index moves within the call, without waiting for the
            // sorted rows.
            QCOMPARE(t->state()->pageIndex(), 0);
            f.settle();
            QCOMPARE(f.pagesAsked().size(), pages + 1);
            QVERIFY(f.driver->calls().last().sql.contains("ORDER BY \"orders\".\"status\" DESC"));
        }
        QCOMPARE(f.callsWhere(TableTabFixture::isCount) + f.callsWhere(TableTabFixture::isEstimate),
                 counts);
        QCOMPARE(t->state()->exactTotal(), std::optional<qint64>(f.count));
        QCOMPARE(t->state()->estimatedTotal(), std::optional<qint64>(900));
    }

    // Apply: page 0 and no exact total at once, a filtered count, the tab named after the
    // filter. Clear: an unfiltered count and the plain title.
    void filterApplyAndClear()
    {
        TableTabFixture f;
        auto t = loadedTab(f);
        t->model->goToPage(3);
        f.settle();
        // Holding the count keeps open the gap between applying the filter and its answer, so the
        // missing exact total can be seen before a new one arrives.
        f.driver->setHoldWhen(TableTabFixture::isCount);
        // Setting the filter on the state only edits it; the title, page and totals follow when
        // applyFilter is called.
        t->state()->setFilter(statusIs(QStringLiteral("paid")));

        t->model->applyFilter();
        QCOMPARE(t->state()->pageIndex(), 0);
        QCOMPARE(t->state()->exactTotal(), std::nullopt);
        QCOMPARE(f.workspace->tabs().first().title,
                 WorkspaceTab::tableDataTitle("orders", statusIs("paid").clauses));
        // Without this, a title function that ignored the clauses would pass the comparison above.
        QVERIFY(f.workspace->tabs().first().title != QStringLiteral("orders"));
        f.driver->setHoldWhen({});
        f.driver->release();
        f.settle();
        QTRY_COMPARE(t->state()->exactTotal(), std::optional<qint64>(f.count));
        QVERIFY(f.driver->calls().last().sql.contains("WHERE"));
        QCOMPARE(f.consoleMessages().filter("Count ").last(),
                 QStringLiteral("Count public.orders [filtered]"));

        t->model->clearFilter();
        f.settle();
        // Three counts by now: the first load, the applied filter and the cleared one. Polled,
        // since the message may come after the page has settled.
        QTRY_COMPARE(f.consoleMessages().filter("Count ").size(), 3);
        QCOMPARE(f.consoleMessages().filter("Count ").last(),
                 QStringLiteral("Count public.orders"));
        QCOMPARE(f.workspace->tabs().first().title, QStringLiteral("orders"));
        QVERIFY(t->state()->filter().clauses.isEmpty());
    }

    // A refresh reaches a tab only if it is the selected one and the payload names either no
    // object or this tab's workspace.
    void workspaceRefresh_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("names"); // 0 none, 1 this workspace, 2 another object
        QTest::addColumn<bool>("reloads");

        QTest::newRow("selected, menu") << true << 0 << true;
        QTest::newRow("selected, this workspace") << true << 1 << true;
        QTest::newRow("selected, another workspace") << true << 2 << false;
        QTest::newRow("another tab selected") << false << 0 << false;
    }
    void workspaceRefresh()
    {
        QFETCH(bool, selected);
        QFETCH(int, names);
        QFETCH(bool, reloads);
        TableTabFixture f;
        auto t = loadedTab(f);
        t->model->goToPage(2);
        f.settle();
        // A fresh id matches no tab, so this one is no longer the selected tab.
        if (!selected)
            f.workspace->setSelectedTabID(QUuid::createUuid());
        QObject other;
        QVariantMap payload;
        // The pointer is stored as a plain QObject pointer, the same type as in the other case,
        // because a QVariant remembers the exact type it was given.
        if (names == 1)
            payload.insert(WorkspaceNotification::objectKey,
                           QVariant::fromValue<QObject *>(f.workspace.get()));
        if (names == 2)
            payload.insert(WorkspaceNotification::objectKey, QVariant::fromValue(&other));
        const int calls = f.driver->calls().size();

        t->model->onWorkspaceRefresh(payload);
        f.settle();
        if (!reloads) {
            QCOMPARE(f.driver->calls().size(), calls);
            return;
        }
        // The two calls are the page and the count; the estimate is not asked for again. The total
        // of two counts below is one from the first load and one from this refresh, and the page
        // stays at 2.
        QCOMPARE(f.driver->calls().size(), calls + 2);
        QCOMPARE(f.pagesAsked().last(), 2);
        QCOMPARE(f.callsWhere(TableTabFixture::isCount), 2);
    }

    // The button needs three things at once: a plain or partitioned table, a way to identify rows
    // by primary key or row ids, and a workspace that can be written to. The read-only and view
    // rows have both key and ids, so only the missing condition can hide the button.
    void addRowButton_data()
    {
        QTest::addColumn<RelationKind>("kind");
        QTest::addColumn<bool>("primaryKey");
        QTest::addColumn<bool>("rowIDs");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("shown");

        QTest::newRow("table with key") << RelationKind::table << true << false << false << true;
        QTest::newRow("partitioned, row ids")
            << RelationKind::partitionedTable << false << true << false << true;
        QTest::newRow("no key, no row ids")
            << RelationKind::table << false << false << false << false;
        QTest::newRow("read-only") << RelationKind::table << true << true << true << false;
        QTest::newRow("view") << RelationKind::view << true << true << false << false;
        QTest::newRow("materialized view")
            << RelationKind::materializedView << true << false << false << false;
        QTest::newRow("sequence") << RelationKind::sequence << true << false << false << false;
        QTest::newRow("foreign table")
            << RelationKind::foreignTable << true << false << false << false;
    }
    void addRowButton()
    {
        QFETCH(RelationKind, kind);
        QFETCH(bool, primaryKey);
        QFETCH(bool, rowIDs);
        QFETCH(bool, readOnly);
        QFETCH(bool, shown);
        TableTabFixture f;
        f.workspace->setReadOnly(readOnly);
        TableDataTabModel model(tableDataTabWorkspace(f.workspace), tableDataTab(f.tab));
        // Before a page state is set the kind and columns are unknown, so the button must stay
        // hidden.
        QVERIFY(!model.showsAddRow());
        // The state is built by hand and handed over without attaching, so kind, key and row ids
        // can be combined freely and no load overwrites them.
        auto state = std::make_shared<TableDataPageState>("public", "orders", 1, kind);
        state->setColumns({TableTabFixture::column("id", primaryKey)});
        state->setRows({{QStringLiteral("1")}});
        // One row id for the one row set above. Where the data row has none, only a primary key
        // can identify the row.
        if (rowIDs)
            state->setCtidValues({QStringLiteral("(0,1)")});
        model.setPageState(state);
        QCOMPARE(model.showsAddRow(), shown);
        // Being able to identify rows does not depend on read-only: in that row this is true while
        // the button is hidden. A view gives false even with a key and row ids.
        QCOMPARE(model.canIdentifyRows(),
                 (kind == RelationKind::table || kind == RelationKind::partitionedTable)
                     && (primaryKey || rowIDs));
    }

    void addRowDraftsTheRelation()
    {
        TableTabFixture f;
        auto t = loadedTab(f);
        // An inspected row is set first so that its removal can be seen: starting a draft has to
        // clear it.
        InspectedRowSnapshot inspected;
        inspected.table = QStringLiteral("orders");
        f.workspace->setInspectedRow(inspected);
        t->model->addRow();
        QCOMPARE(f.workspace->inspectedRow(), std::nullopt);
        // The draft's columns are those of the loaded page state, which is why the tab is loaded
        // before the row is added.
        QCOMPARE(f.workspace->newRowDraft(),
                 std::optional(NewRowDraft {"public", "orders", TableTabFixture::ordersColumns()}));
    }

    // A kind not known yet gets the same symbol as a table, so a tab has one to show before its
    // relation has been looked up.
    void relationSymbols()
    {
        QCOMPARE(TableDataTabModel::relationSymbol(std::nullopt), QStringLiteral("tablecells"));
        QCOMPARE(TableDataTabModel::relationSymbol(RelationKind::partitionedTable),
                 QStringLiteral("tablecells"));
        QCOMPARE(TableDataTabModel::relationSymbol(RelationKind::view),
                 QStringLiteral("rectangle.stack"));
        QCOMPARE(TableDataTabModel::relationSymbol(RelationKind::materializedView),
                 QStringLiteral("square.stack.3d.up"));
        QCOMPARE(TableDataTabModel::relationSymbol(RelationKind::sequence),
                 QStringLiteral("number"));
        QCOMPARE(TableDataTabModel::relationSymbol(RelationKind::foreignTable),
                 QStringLiteral("link.circle"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output included below has to be
// compiled in this same unit, after the class; without it the meta-object would be missing at link
// time.
VANTOREL_TEST_MAIN(TestTableDataTabFlow)
#include "tst_table_data_tab_flow.moc"
