/*
 * Drives a TableDataTabModel against a scripted driver and checks what first loads, refreshes,
 * page moves and cancels leave in the shared TableDataPageState. openTab connects a session over
 * that driver, gives the model the state and a loader, and returns them as a Tab. The driver's
 * handler answers from the numbers in the Tab, so a test changes the server's answers by assigning
 * to them. To fix the order of events, a test holds chosen statements with setHoldWhen, acts on
 * the model, releases them and calls settle before its last checks. What was sent is read back
 * from the driver's call log, and what was logged from the console.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/tables/TableDataTabModel.h"
#include "core/workspace/TableDataTabWorkspace.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using LoadingState = TableDataPageState::LoadingState;

// The data-driven tests keep these types in QVariant through addColumn and QFETCH, which needs
// them declared as metatypes. The macro has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Carries the driver through ConnectionParameters, so that the factory in openTab hands the
// session the same driver object the test scripts and inspects.
struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

// The first-load test spells this number out in its expected console label, so the two have to
// change together.
constexpr qint64 kRelationOID = 16384;

ColumnInfo column(const QString &name, bool key = false)
{
    ColumnInfo c;
    c.name = name;
    c.typeName = QStringLiteral("text");
    c.isPrimaryKey = key;
    return c;
}

QueryResult result(const QList<Row> &rows)
{
    QueryResult r;
    r.rows = RowStore::fromRows(rows);
    return r;
}

// Matches the start of the statement only. The driver's handler, the holds and callsWhere all tell
// counts from pages by this prefix.
bool isCount(const QString &sql)
{
    return sql.startsWith(QStringLiteral("SELECT count(*)"));
}

bool isEstimate(const QString &sql)
{
    return sql.contains(QStringLiteral("pg_class"));
}

// The page a page query asks for; -1 for another statement.
qint64 pageOf(const QString &sql, qint64 pageSize)
{
    // Built once and reused, since this runs for each logged call. The first page must also carry
    // an OFFSET, of 0, or it would not be recognised as a page.
    static const QRegularExpression offset(QStringLiteral("OFFSET (\\d+)"));
    const QRegularExpressionMatch match = offset.match(sql);
    // With a page size of 200, OFFSET 400 gives 400 / 200 = page 2. The size passed in must be the
    // one the statement was built with.
    return match.hasMatch() ? match.captured(1).toLongLong() / pageSize : -1;
}

// The one row of page n.
Row pageRow(qint64 n)
{
    // The number appears in both cells, so comparing rows shows which page's answer was stored.
    return {QString::number(n), QStringLiteral("page %1").arg(n)};
}

// A table tab's model on a connected session over a scripted driver that answers page n with
// the row pageRow(n) and the estimate and count with the numbers below.
struct Tab
{
    std::shared_ptr<test::FakeDriver> driver;
    DatabaseSessionPtr session;
    // Filled by the loader's sink in the order the entries arrive; labels() keeps that order.
    QList<ConsoleEntry> console;
    // Counts the calls to the second callback of the model's workspace, the one that clears the
    // inspected row.
    int inspectorCleared = 0;
    // Differs from the count below, so a total stored in the wrong field shows up in the checks.
    qint64 estimate = 900;
    qint64 count = 1000;
    // Shared with the model, so a test can destroy the model and still read what the state holds.
    std::shared_ptr<TableDataPageState> state;
    // Declared last and so destroyed first, while the console and the counter that its callbacks
    // write through a raw Tab pointer still exist.
    std::unique_ptr<TableDataTabModel> model;

    QStringList labels() const
    {
        QStringList list;
        for (const ConsoleEntry &entry : console)
            list.append(entry.message);
        return list;
    }
    // Takes a plain function pointer, so only free functions such as isCount or lambdas without
    // captures fit.
    QList<test::FakeDriver::Call> callsWhere(bool (*picks)(const QString &)) const
    {
        QList<test::FakeDriver::Call> picked;
        for (const auto &call : driver->calls()) {
            if (picks(call.sql))
                picked.append(call);
        }
        return picked;
    }
    // The pages asked for, in call order.
    QList<qint64> pagesAsked() const
    {
        QList<qint64> pages;
        for (const auto &call : driver->calls()) {
            // Estimates and counts have no OFFSET, give -1 and are left out. The division uses the
            // state's present page size, so a test should set the size before its first query.
            if (const qint64 page = pageOf(call.sql, state->pageSize()); page >= 0)
                pages.append(page);
        }
        return pages;
    }
    // Until nothing is held and every queued hop ran.
    void settle() const
    {
        // Held statements count as waiting, so a test that set a hold has to release it before
        // calling this, or the wait runs into its five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(driver->waitingExecutes(), 0, 5000);
        // The second pass runs work that was queued during the first.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void firstLoad()
    {
        // The task of startInitialLoad ends without waiting for the exact count, so the total has
        // to be awaited separately.
        test::wait(model->startInitialLoad());
        QTRY_COMPARE(state->exactTotal(), std::optional<qint64>(count));
    }
};

std::unique_ptr<Tab> openTab(DatabaseEngine engine = DatabaseEngine::postgres)
{
    // Allocated on the heap because the handler and callbacks below capture its address; the Tab
    // must not move once they are set.
    auto t = std::make_unique<Tab>();
    t->driver = std::make_shared<test::FakeDriver>(engine);
    t->session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    const auto parameters = ConnectionParameters::make<FakeConfig>(
        engine, FakeConfig {t->driver},
        [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
    test::waitFor(t->session->connect(parameters, nullptr));

    Tab *tab = t.get();
    // Whatever is neither an estimate nor a count is answered as a page. The numbers are read when
    // the handler runs, so assigning to them after openTab still takes effect.
    t->driver->setHandler([tab](const QString &sql, const BindValues &) {
        if (isEstimate(sql))
            return result({{QString::number(tab->estimate)}});
        if (isCount(sql))
            return result({{QString::number(tab->count)}});
        return result({pageRow(pageOf(sql, tab->state->pageSize()))});
    });
    t->state = std::make_shared<TableDataPageState>(QStringLiteral("public"),
                                                    QStringLiteral("users"), kRelationOID);
    t->state->setColumns({column(QStringLiteral("id"), true), column(QStringLiteral("name"))});
    // Captured by value, so the workspace callback holds its own reference to the session.
    const DatabaseSessionPtr session = t->session;
    t->model = std::make_unique<TableDataTabModel>(
        TableDataTabModel::Workspace {[session] { return session; },
                                      [tab] {
                                          ++tab->inspectorCleared;
                                      }});
    t->model->setPageState(t->state);
    t->model->setLoader(
        TableDataLoader(t->session, [tab](const ConsoleEntry &e) { tab->console.append(e); }));
    return t;
}

CompositeFilter nameIs(const QString &value)
{
    FilterClause c;
    c.column = QStringLiteral("name");
    c.op = FilterOperator::equal;
    c.value = value;
    return CompositeFilter {{c}};
}

// The fields a fetch may write.
struct Snapshot
{
    // These are copies, so later writes to the state cannot change a snapshot already taken.
    QList<Row> rows;
    qint64 pageIndex = 0;
    LoadingState loading = LoadingState::idle;
    std::optional<QString> error;
    std::optional<qint32> pid;
    std::optional<qint64> lastDurationMS;

    static Snapshot of(const TableDataPageState &s)
    {
        return {s.rows(),  s.pageIndex(),       s.loading(),
                s.error(), s.currentBackendPID, s.lastDurationMS()};
    }
    // Compares member by member. A further field is covered once it is added to the struct and
    // filled in of().
    bool operator==(const Snapshot &) const = default;
};

} // namespace

// Qt Test runs each private slot as a test, and once per row where a slot of the same name ending
// in _data supplies rows. Each run opens its own Tab, so no state carries over.
class TestTableDataTabModel : public QObject
{
    Q_OBJECT

private slots:
    // The estimate is stored before the exact count is sent; the first load keeps the row the
    // inspector shows.
    void firstLoadStoresTheEstimateBeforeCounting()
    {
        auto t = openTab();
        // Holding the count stops the load at the moment between the stored estimate and the exact
        // total.
        t->driver->setHoldWhen(isCount);
        test::wait(t->model->startInitialLoad());

        // The initial load has already ended here although the count is still held, which is why
        // the page can be shown and idle before the total is known.
        QCOMPARE(t->driver->waitingExecutes(), 1);
        QCOMPARE(t->state->estimatedTotal(), std::optional<qint64>(900));
        QCOMPARE(t->state->exactTotal(), std::nullopt);
        QCOMPARE(t->driver->calls().first().sql, TableDataLoader::estimateSQL(kRelationOID));
        QCOMPARE(t->state->rows(), QList<Row> {pageRow(0)});
        QCOMPARE(t->state->loading(), LoadingState::idle);

        t->driver->release();
        QTRY_COMPARE(t->state->exactTotal(), std::optional<qint64>(1000));
        // The order matters: estimate, page, count. Page 0 with 200 rows covers offsets 0 up to
        // but not including 200, hence the half-open range.
        QCOMPARE(t->labels(),
                 QStringList(
                     {"Estimate oid=16384", "Page public.users [0..200)", "Count public.users"}));
        QCOMPARE(t->inspectorCleared, 0);
        QVERIFY(t->state->lastDurationMS().has_value());
    }

    void countStatementPerDialect_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QString>("qualified");

        const QList<std::pair<const char *, DatabaseEngine>> engines
            = {{"postgres", DatabaseEngine::postgres},
               {"mysql", DatabaseEngine::mysql},
               {"sqlite", DatabaseEngine::sqlite},
               {"sqlserver", DatabaseEngine::sqlserver}};
        // Paired with the engines by index, so both lists must keep the same order. The SQLite
        // name carries no schema.
        const QStringList names
            = {"\"public\".\"users\"", "`public`.`users`", "\"users\"", "[public].[users]"};
        // Four engines, each unfiltered and filtered, give eight rows.
        for (int i = 0; i < engines.size(); ++i) {
            for (const bool filtered : {false, true}) {
                QTest::addRow("%s%s", engines[i].first, filtered ? " filtered" : "")
                    << engines[i].second << filtered << names[i];
            }
        }
    }
    // Only unfiltered PostgreSQL asks for an estimate; other engines leave it absent rather
    // than 0, which would stop paging at the first page.
    void countStatementPerDialect()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(bool, filtered);
        QFETCH(QString, qualified);

        auto t = openTab(engine);
        // The quote in the value would break the SQL if it were pasted into the text; the check on
        // the binds below shows that it travels as a parameter.
        if (filtered)
            t->state->setFilter(nameIs(QStringLiteral("O'Brien")));
        t->firstLoad();

        // The expected clause comes from the loader itself, so this test checks how the count
        // statement is put together and which binds it gets, not the wording of the clause for
        // each engine.
        const QString where = filtered
            ? t->model->loader()->whereClause(t->state->filter(), t->state->columns()).text
            : QString();
        QVERIFY(!filtered || where.startsWith(QStringLiteral("WHERE ")));
        const auto counts = t->callsWhere(isCount);
        QCOMPARE(counts.size(), 1);
        // The space after the table name is there even without a filter, so an unfiltered count
        // ends in a space.
        QCOMPARE(counts.first().sql,
                 QStringLiteral("SELECT count(*) FROM ") + qualified + QLatin1Char(' ') + where);
        QCOMPARE(counts.first().binds,
                 filtered ? BindValues {QStringLiteral("O'Brien")} : BindValues {});
        const QString label
            = QStringLiteral("Count public.users") + (filtered ? " [filtered]" : "");
        QVERIFY2(t->labels().contains(label), qPrintable(t->labels().join(", ")));

        const bool estimates = engine == DatabaseEngine::postgres && !filtered;
        QCOMPARE(t->callsWhere(isEstimate).size(), estimates ? 1 : 0);
        QCOMPARE(t->state->estimatedTotal(),
                 estimates ? std::optional<qint64>(900) : std::optional<qint64>());
    }

    void noColumnsSendsNothing()
    {
        auto t = openTab();
        // With no columns the load stops before the estimate too: the call log stays empty, and
        // the tab ends idle with an error instead of loading on.
        t->state->setColumns({});
        test::wait(t->model->startInitialLoad());
        QCOMPARE(t->state->error(), QStringLiteral("Could not load columns."));
        QCOMPARE(t->state->loading(), LoadingState::idle);
        QVERIFY(t->driver->calls().isEmpty());
    }

    // An estimate that failed leaves the estimate alone and the exact count still runs.
    void failedEstimateStillCounts()
    {
        auto t = openTab();
        // A queued error goes to the next statement, and the first one an unfiltered PostgreSQL
        // load sends is the estimate.
        t->driver->enqueueError(QStringLiteral("permission denied for pg_class"));
        t->firstLoad();
        QCOMPARE(t->state->estimatedTotal(), std::nullopt);
        QCOMPARE(t->console.first().kind, ConsoleEntry::Kind::error);
    }

    void refreshRecountsOnly()
    {
        auto t = openTab();
        t->firstLoad();
        // Must differ from the first total, or the wait after the refresh would succeed at once on
        // the old value.
        t->count = 1200;
        // Attached after the first load, so it sees only what the refresh emits.
        QSignalSpy estimates(t->state.get(), &TableDataPageState::estimatedTotalChanged);

        t->model->refresh();
        QTRY_COMPARE(t->state->exactTotal(), std::optional<qint64>(1200));
        t->settle();
        QCOMPARE(t->state->estimatedTotal(), std::optional<qint64>(900));
        QCOMPARE(estimates.count(), 0);
        QCOMPARE(t->callsWhere(isEstimate).size(), 1);
        // One fetch of page 0 from the first load and one from the refresh.
        QCOMPARE(t->pagesAsked(), QList<qint64>({0, 0}));
    }

    // A count replaced by a newer one writes nothing, even when it finishes last.
    void replacedCountWritesNothing()
    {
        auto t = openTab();
        t->firstLoad();
        int counts = 0;
        // Holds only the first count after the initial load. The counter moves on counts alone
        // because isCount is tested first, so page queries do not use up the hold.
        t->driver->setHoldWhen(
            [&counts](const QString &sql) { return isCount(sql) && counts++ == 0; });

        t->model->refresh();
        // No event loop runs after refresh, so the count must have been sent by the time refresh
        // returns.
        QCOMPARE(t->driver->waitingExecutes(), 1);
        t->count = 1500;
        t->model->refresh();
        QTRY_COMPARE(t->state->exactTotal(), std::optional<qint64>(1500));
        // Whether the held count answers with the old 1000 or with 7, storing it would show as
        // something other than 1500.
        t->count = 7;
        t->driver->release();
        t->settle();
        QCOMPARE(t->state->exactTotal(), std::optional<qint64>(1500));
    }

    // Moving again while a page is held: only the newest page arrives, and the tab ends idle.
    void newestPageWins()
    {
        auto t = openTab();
        t->firstLoad();
        // Page 1 is held while page 2 passes, so the older answer arrives after the newer one. The
        // 200 is the state's page size when a test does not set one.
        t->driver->setHoldWhen([](const QString &sql) { return pageOf(sql, 200) == 1; });

        t->model->goToPage(1);
        QCOMPARE(t->state->loading(), LoadingState::pageLoading);
        t->model->goToPage(2);
        QTRY_COMPARE(t->state->loading(), LoadingState::idle);
        t->driver->release();
        t->settle();

        QCOMPARE(t->state->rows(), QList<Row> {pageRow(2)});
        QCOMPARE(t->state->pageIndex(), 2);
        QCOMPARE(t->state->loading(), LoadingState::idle);
        // Both moves did send their query; the replaced one is dropped when its answer comes back.
        QCOMPARE(t->pagesAsked(), QList<qint64>({0, 1, 2}));
    }

    void cancelledFetchChangesNothing_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("destroyTab");
        QTest::newRow("cancelled, succeeds") << false << false;
        QTest::newRow("cancelled, fails") << true << false;
        QTest::newRow("tab destroyed, succeeds") << false << true;
        QTest::newRow("tab destroyed, fails") << true << true;
    }
    // The backend id comes from the driver's thread; after the cancel neither the answer nor
    // the id changes a field.
    void cancelledFetchChangesNothing()
    {
        QFETCH(bool, fails);
        QFETCH(bool, destroyTab);

        auto t = openTab();
        t->firstLoad();
        t->driver->setBackendIDReport(test::FakeDriver::BackendIDReport::fromWorker);
        t->driver->setHoldWhen([](const QString &sql) { return pageOf(sql, 200) == 1; });
        t->model->goToPage(1);
        // The id has to be in before the snapshot is taken, or its normal arrival would look like
        // a change made after the cancel.
        QTRY_COMPARE(t->state->currentBackendPID, std::optional<qint32>(42));
        const Snapshot before = Snapshot::of(*t->state);
        QCOMPARE(before.loading, LoadingState::pageLoading);

        // Both ways of stopping must act alike. The Tab keeps the state alive when the model goes,
        // so a late write would still be visible.
        if (destroyTab)
            t->model.reset();
        else
            t->model->cancelAll();
        if (fails)
            t->driver->enqueueError(QStringLiteral("relation \"users\" does not exist"));
        t->driver->release();
        t->settle();

        // The state still says pageLoading, since cancelAll stops further writes without resetting
        // any field, unlike cancelRunning, which sets the tab idle.
        QVERIFY(Snapshot::of(*t->state) == before);
        QCOMPARE(t->inspectorCleared, 0);
        // Nor is a cancel sent to the server, even though the backend id was known.
        QVERIFY(t->driver->cancelledBackendIDs().isEmpty());
    }

    void fetchEmptiesStagedWork_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("succeeds") << false;
        QTest::newRow("fails") << true;
    }
    // Staged work is gone once a fetch starts; a failure keeps the rows and shows the error
    // until the next success.
    void fetchEmptiesStagedWork()
    {
        QFETCH(bool, fails);

        auto t = openTab();
        t->firstLoad();
        t->state->setPendingEdits({{CellKey {0, 1}, QStringLiteral("edited")}});
        t->state->setPendingDeleteOffsets({0});
        t->model->setSelectedOffsets({0});
        t->driver->setHoldWhen([](const QString &sql) { return pageOf(sql, 200) == 1; });

        t->model->goToPage(1);
        // Checked with the page still held and no event loop in between, so the edits, deletes and
        // selection are dropped inside goToPage and not when the answer comes. They refer to rows
        // by offset, which would mean other rows on the next page.
        QVERIFY(t->state->pendingEdits().isEmpty());
        QVERIFY(t->state->pendingDeleteOffsets().isEmpty());
        QVERIFY(t->model->selectedOffsets().isEmpty());

        // Queued while the page is held, so the error becomes the answer to that page.
        if (fails)
            t->driver->enqueueError(QStringLiteral("relation \"users\" does not exist"));
        t->driver->release();
        QTRY_COMPARE(t->state->loading(), LoadingState::idle);
        QVERIFY(t->state->pendingEdits().isEmpty());
        QVERIFY(t->state->pendingDeleteOffsets().isEmpty());
        if (!fails) {
            QCOMPARE(t->state->rows(), QList<Row> {pageRow(1)});
            QCOMPARE(t->state->error(), std::nullopt);
            return;
        }
        QCOMPARE(t->state->error(), QStringLiteral("relation \"users\" does not exist"));
        QCOMPARE(t->state->rows(), QList<Row> {pageRow(0)});
        // The index moves only with a page that arrived, so it still matches the rows on show.
        QCOMPARE(t->state->pageIndex(), 0);
        QCOMPARE(t->state->currentBackendPID, std::nullopt);

        // An empty predicate lifts the hold, so the second try runs straight through.
        t->driver->setHoldWhen({});
        t->model->goToPage(1);
        QTRY_COMPARE(t->state->rows(), QList<Row> {pageRow(1)});
        QCOMPARE(t->state->error(), std::nullopt);
    }

    void laterLoadsClearTheInspectedRow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("cleared");
        QTest::newRow("refresh") << "refresh" << false << 1;
        QTest::newRow("page move") << "page" << false << 1;
        // A failed move keeps the old rows, so the inspected row still belongs to the page on show
        // and is not cleared.
        QTest::newRow("failed page move") << "page" << true << 0;
    }
    void laterLoadsClearTheInspectedRow()
    {
        QFETCH(QString, action);
        QFETCH(bool, fails);
        QFETCH(int, cleared);

        auto t = openTab();
        t->firstLoad();
        QCOMPARE(t->inspectorCleared, 0);
        // The first load is over, so the next statement, the page query of the move, takes this
        // error.
        if (fails)
            t->driver->enqueueError(QStringLiteral("connection lost"));
        if (action == QLatin1String("refresh"))
            t->model->refresh();
        else
            t->model->goToPage(1);
        t->settle();
        QCOMPARE(t->state->loading(), LoadingState::idle);
        QCOMPARE(t->inspectorCleared, cleared);
    }

    // The same through a real workspace: its inspected row and its console; once the workspace
    // is gone the tasks still end quietly.
    void throughTheWorkspace()
    {
        auto t = openTab();
        QTemporaryDir spool;
        WorkspaceState::Options options;
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<test::FakeSchemaProvider>();
        };
        options.spool = ResultSpool(spool.path());
        WorkspaceStatePtr workspace
            = WorkspaceState::create(t->session->connectionID(), t->session, false, options);
        // Replaces the model from openTab but keeps its state. The loader now logs to the
        // workspace, so the Tab's own console and counter no longer take part.
        t->model = std::make_unique<TableDataTabModel>(tableDataTabWorkspace(workspace));
        t->model->setPageState(t->state);
        t->model->setLoader(tableDataLoader(workspace));
        InspectedRowSnapshot inspected;
        inspected.schema = QStringLiteral("public");
        inspected.table = QStringLiteral("users");
        inspected.values = pageRow(0);
        workspace->setInspectedRow(inspected);

        test::wait(t->model->startInitialLoad());
        t->settle();
        // The first load leaves the inspected row in place; the refresh further down clears it.
        QCOMPARE(workspace->inspectedRow(), std::optional<InspectedRowSnapshot>(inspected));
        QStringList logged;
        for (const ConsoleEntry &entry : workspace->consoleEntries())
            logged.append(entry.message);
        QVERIFY2(logged.contains("Count public.users")
                     && logged.contains("Page public.users [0..200)"),
                 qPrintable(logged.join(", ")));

        t->model->refresh();
        t->settle();
        QCOMPARE(workspace->inspectedRow(), std::nullopt);

        // From here on the model's callbacks and the loader's sink have no workspace to reach, yet
        // pages must still be fetched and stored.
        workspace.reset();
        t->driver->setBackendIDReport(test::FakeDriver::BackendIDReport::fromWorker);
        t->model->goToPage(1);
        QTRY_COMPARE(t->state->rows(), QList<Row> {pageRow(1)});
        t->model->refresh();
        t->model->cancelRunning();
        t->settle();
        QVERIFY(t->driver->cancelledBackendIDs().isEmpty());
    }

    void cancelRunning_data()
    {
        QTest::addColumn<bool>("pidKnown");
        QTest::newRow("no backend id yet") << false;
        QTest::newRow("backend id known") << true;
    }
    // One cancel reaches the server, and only for a known backend; the tab is idle at once with
    // its old rows and says the load was cancelled, and the stopped fetch writes nothing when
    // it ends.
    void cancelRunning()
    {
        QFETCH(bool, pidKnown);

        auto t = openTab();
        t->firstLoad();
        // Deferred ids stay in the driver until reportDeferredBackendIDs, which leaves the model
        // without an id when the cancel comes.
        t->driver->setBackendIDReport(pidKnown ? test::FakeDriver::BackendIDReport::fromWorker
                                               : test::FakeDriver::BackendIDReport::deferred);
        t->driver->setHoldWhen([](const QString &sql) { return pageOf(sql, 200) == 1; });
        t->model->goToPage(1);
        if (pidKnown)
            QTRY_COMPARE(t->state->currentBackendPID, std::optional<qint32>(42));
        // Delivers whatever is already queued, so the cancel meets a fetch that is fully under
        // way.
        QCoreApplication::processEvents();

        t->model->cancelRunning();
        // Idle straight after the call, with the statement still held: the tab does not wait for
        // the server to confirm.
        QCOMPARE(t->state->loading(), LoadingState::idle);
        QCOMPARE(t->state->currentBackendPID, std::nullopt);
        // The cancel request reaches the driver asynchronously, so it is awaited; without a known
        // id there is nothing to wait for.
        if (pidKnown)
            QTRY_COMPARE(t->driver->cancelledBackendIDs(), QList<qint32> {42});
        // The server stops the statement, or it ends by itself.
        t->driver->release();
        // In the deferred case the id arrives only now, after the cancel. It must neither be
        // stored nor set off a late cancel.
        t->driver->reportDeferredBackendIDs();
        t->settle();

        // Compared again after everything settled, so a second cancel for the same fetch would
        // show up here.
        QCOMPARE(t->driver->cancelledBackendIDs(),
                 pidKnown ? QList<qint32> {42} : QList<qint32> {});
        QCOMPARE(t->state->rows(), QList<Row> {pageRow(0)});
        QCOMPARE(t->state->error(), std::optional(TableDataTabModel::loadCancelledMessage()));
        QCOMPARE(t->state->loading(), LoadingState::idle);
        QCOMPARE(t->state->currentBackendPID, std::nullopt);
    }

    // An id reported after its fetch ended would let a later cancel stop another statement on
    // the same pooled backend.
    void backendIDAfterItsFetchIsDropped()
    {
        auto t = openTab();
        t->firstLoad();
        t->driver->setBackendIDReport(test::FakeDriver::BackendIDReport::deferred);
        t->model->goToPage(1);
        // The fetch ends first and its id is reported afterwards, the reverse of the usual order.
        QTRY_COMPARE(t->state->loading(), LoadingState::idle);
        t->driver->reportDeferredBackendIDs();
        t->settle();
        QCOMPARE(t->state->currentBackendPID, std::nullopt);

        // With no id stored, this cancel has no backend to name and must send nothing.
        t->model->cancelRunning();
        t->settle();
        QVERIFY(t->driver->cancelledBackendIDs().isEmpty());
    }

    void discardingEditsKeepsDeletes()
    {
        auto t = openTab();
        t->firstLoad();
        // An edit without a value counts as staged work too and is discarded like any other.
        t->state->setPendingEdits({{CellKey {0, 1}, std::nullopt}});
        t->state->setPendingDeleteOffsets({0});
        t->model->setSelectedOffsets({0});

        t->model->discardPendingEdits();
        QVERIFY(t->state->pendingEdits().isEmpty());
        QCOMPARE(t->state->pendingDeleteOffsets(), QSet<qint64> {0});
        // The selection survives as well, whereas starting a fetch empties edits, deletes and
        // selection together.
        QCOMPARE(t->model->selectedOffsets(), QSet<qint64> {0});
        QCOMPARE(t->state->rows(), QList<Row> {pageRow(0)});
    }

    void goToPageClamps_data()
    {
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<int>("rowsShown");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("loaded"); // -1: no query

        const auto ten = std::optional<qint64>(10); // five pages of two
        const auto none = std::optional<qint64>();
        // Ten rows at two per page make pages 0 to 4, so 99 is brought down to 4 and -1 up to 0.
        QTest::newRow("past the last page") << ten << 2 << qint64(99) << qint64(4);
        QTest::newRow("before the first") << ten << 2 << qint64(-1) << qint64(0);
        // The tab stands on page 2, so asking for it again sends nothing, unless it holds no rows,
        // as in the next case, where it is loaded again.
        QTest::newRow("the page shown") << ten << 2 << qint64(2) << qint64(-1);
        QTest::newRow("the page shown, empty") << ten << 0 << qint64(2) << qint64(2);
        QTest::newRow("next") << ten << 2 << qint64(3) << qint64(3);
        // Without a total a full page suggests one more, and earlier pages stay reachable.
        QTest::newRow("no total, next after a full page") << none << 2 << qint64(3) << qint64(3);
        // Two rows fill page 2, so page 3 may exist but nothing beyond it is assumed, and 9
        // becomes 3.
        QTest::newRow("no total, far after a full page") << none << 2 << qint64(9) << qint64(3);
        // One row on a page of two means the data ends here. Page 3 is brought back to 2, which is
        // already shown, so no query goes out.
        QTest::newRow("no total, next after a short page") << none << 1 << qint64(3) << qint64(-1);
        QTest::newRow("no total, previous") << none << 1 << qint64(1) << qint64(1);
    }
    void goToPageClamps()
    {
        QFETCH(std::optional<qint64>, total);
        QFETCH(int, rowsShown);
        QFETCH(qint64, target);
        QFETCH(qint64, loaded);

        auto t = openTab();
        // The position is set directly on the state without a first load, so the call log holds
        // only what goToPage sends.
        t->state->setPageSize(2);
        t->state->setPageIndex(2);
        t->state->setExactTotal(total);
        // Only the number of rows matters here: it tells a full page from a short or empty one.
        t->state->setRows(QList<Row>(rowsShown, pageRow(2)));
        t->state->setLoading(LoadingState::idle);

        t->model->goToPage(target);
        t->settle();
        // Read with the page size of 2, so a query for page 4 carries OFFSET 8.
        QCOMPARE(t->pagesAsked(), loaded < 0 ? QList<qint64> {} : QList<qint64> {loaded});
        QCOMPARE(t->state->pageIndex(), loaded < 0 ? 2 : loaded);
    }
};

// Runs the tests with an event loop but without a GUI. The include below brings in the meta-object
// code that Q_OBJECT needs when the class is defined in a source file.
QTEST_GUILESS_MAIN(TestTableDataTabModel)
#include "tst_table_data_tab_model.moc"
