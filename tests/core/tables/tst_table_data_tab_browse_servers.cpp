/*
 * Drives a table tab from its workspace down to a real PostgreSQL server or a SQLite file,
 * covering pages, sorts, filters, counts, cancelling, exports and binary values. A test creates a
 * Browse, which connects a session, sets up its tables with run(), and usually calls open() to
 * build the workspace, wait for its catalogue and attach the tab's model. Actions on the model
 * start loads that finish later, so settle() has to come before rows or totals are read. Tables on
 * the server have random names, and the drop statements a test registers run when its Browse is
 * destroyed.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/results/ExportText.h"
#include "core/tables/CellValueEditorRules.h"
#include "core/tables/RowInspectorModel.h"
#include "core/tables/TableDataTabModel.h"
#include "core/workspace/TableDataTabWorkspace.h"
#include "core/workspace/WorkspaceState.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace vantorel;
using LoadingState = TableDataPageState::LoadingState;

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

// The Id128 form is plain hexadecimal without braces or hyphens, and ten digits of it keep runs on
// a shared server apart. With a lower-case prefix the name also works unquoted in PostgreSQL,
// which folds unquoted names to lower case.
QString uniqueName(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(10);
}

// A table tab attached to a real workspace, as the view attaches it: the workspace's own
// catalogue finds the relation and its columns.
struct Browse
{
    DatabaseEngine engine = DatabaseEngine::postgres;
    // Declared before the workspace and the model, so the directory is removed only after both are
    // gone.
    QTemporaryDir spool;
    DatabaseSessionPtr session;
    WorkspaceStatePtr workspace;
    WorkspaceTab tab;
    std::unique_ptr<TableDataTabModel> model;
    // One entry per finished export, so comparing the whole list also shows that the export
    // arrived exactly once.
    QList<qint64> exportedRows;
    // Run in list order, so a table that refers to another has to come before it.
    QStringList dropStatements;

    // Only connects. The workspace waits for open(), because its catalogue should be read when the
    // test's tables already exist.
    explicit Browse(DatabaseEngine e, const test::EngineConnection &options = {}) : engine(e)
    {
        session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(session->connect(test::engineParameters(engine, options), nullptr));
    }
    // Runs also when a check fails, since the QtTest macros leave a test by returning. The model
    // goes first so that it no longer uses the session, and the disconnect comes last because the
    // drops still need it.
    ~Browse()
    {
        model.reset();
        for (const QString &sql : dropStatements) {
            // An exception leaving a destructor would end the program. Catching it per statement
            // also lets the remaining drops run after one has failed.
            try {
                run(sql);
            } catch (const std::exception &error) {
                qWarning("cleanup failed: %s", error.what());
            }
        }
        test::waitFor(session->disconnect());
    }
    QueryResult run(const QString &sql) const { return test::waitFor(session->run(sql)); }
    // Leaves the quoting to the engine's dialect, so a name that contains a quote or a dot stays a
    // single identifier.
    QString qualified(const QString &schema, const QString &table) const
    {
        return session->dialect()->qualifiedName(schema, table);
    }
    // Opens the workspace once the tables exist, and the tab on schema.table.
    void open(const QString &schema, const QString &table)
    {
        WorkspaceState::Options options;
        options.spool = ResultSpool(spool.path());
        workspace = WorkspaceState::create(session->connectionID(), session, false, options);
        // The tab finds its relation and columns in this catalogue, so the relations have to be
        // loaded before the model attaches.
        QTRY_VERIFY_WITH_TIMEOUT(workspace->schemaStore()->relations().isLoaded(), 15000);
        tab.kind = WorkspaceTab::Kind::tableData(schema, table);
        tab.title = table;
        workspace->setTabs({tab});
        workspace->setSelectedTabID(tab.id);
        model = std::make_unique<TableDataTabModel>(tableDataTabWorkspace(workspace),
                                                    tableDataTab(tab));
        // Replaces writing a file: just the number of exported rows is kept. A test that needs the
        // data sets its own sink after open().
        model->setExportSink([this](const QStringList &, const RowStore &rows, ExportFormat,
                                    const QString &) { exportedRows.append(rows.count()); });
        test::wait(model->attach());
        settle();
    }
    // Borrowed from the model, so it must not be used after the model is reset. It may be null
    // early on, which settle() allows for.
    TableDataPageState *state() const { return model->pageState().get(); }
    // Until the page and the counts are in.
    void settle() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(state() && state()->loading() == LoadingState::idle, 15000);
        // Keeps the event loop running between the two checks, so that work queued by the finished
        // page gets its turn before the total is examined.
        QTest::qWait(50);
        QTRY_VERIFY_WITH_TIMEOUT(state()->exactTotal().has_value(), 15000);
    }
    // Keeps the order of the workspace's entries, so filtering by a prefix and taking the last one
    // gives the latest such message.
    QStringList console() const
    {
        QStringList messages;
        for (const ConsoleEntry &entry : workspace->consoleEntries())
            messages.append(entry.message);
        return messages;
    }
    // An empty page and a NULL in the first cell both give an empty string, so use it where a
    // value is expected.
    QString firstCell() const
    {
        return state()->rows().isEmpty() ? QString()
                                         : state()->rows().first().value(0).value_or(QString());
    }
};

// A macro and not a function, because QFAIL and QSKIP return from the function they are written
// in, which has to be the test itself. Use it before creating a Browse for that engine, whose
// constructor connects. A missing service skips the test unless services are required, in which
// case it fails.
#define NEEDS_SERVICE(engine)                                                                      \
    if (const auto missing = test::missingEngineService(engine)) {                                 \
        if (test::servicesRequired())                                                              \
            QFAIL(qPrintable(*missing));                                                           \
        QSKIP(qPrintable(*missing));                                                               \
    }

// One clause on a column named status, so the browsed table has to have one.
CompositeFilter statusIs(const QString &value)
{
    FilterClause c;
    c.column = QStringLiteral("status");
    c.op = FilterOperator::equal;
    c.value = value;
    return CompositeFilter {{c}};
}

} // namespace

// The table tab against the real PostgreSQL and SQLite, from its workspace's catalogue on.
class TestTableDataTabBrowseServers : public QObject
{
    Q_OBJECT

private slots:
    // 2,500 orders with a key to users: pages, the last page, a jump, a header sort, a filter
    // and a page size, with the estimate and the count logged in that order.
    void postgresOrders()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Browse b(DatabaseEngine::postgres);
        const QString users = uniqueName(QStringLiteral("users_"));
        const QString orders = uniqueName(QStringLiteral("orders_"));
        // Orders goes first: PostgreSQL refuses to drop users while the foreign key of orders
        // refers to it.
        b.dropStatements = {QStringLiteral("DROP TABLE IF EXISTS public.%1").arg(orders),
                            QStringLiteral("DROP TABLE IF EXISTS public.%1").arg(users)};
        b.run(QStringLiteral("CREATE TABLE public.%1 (id int PRIMARY KEY)").arg(users));
        b.run(QStringLiteral("INSERT INTO public.%1 SELECT g FROM generate_series(1, 10) g")
                  .arg(users));
        b.run(QStringLiteral("CREATE TABLE public.%1 (id int PRIMARY KEY, user_id int REFERENCES "
                             "public.%2(id), status text)")
                  .arg(orders, users));
        // The expression 1 + g % 10 stays within 1 to 10, the ids in users, so each reference
        // holds. Every fourth order is paid, which makes 2500 / 4 = 625 of them, the first with id
        // 4.
        b.run(QStringLiteral("INSERT INTO public.%1 SELECT g, 1 + g % 10, CASE WHEN g % 4 = 0 "
                             "THEN 'paid' ELSE 'open' END FROM generate_series(1, 2500) g")
                  .arg(orders));
        // Gives the server its row estimate, which the tab reads as estimatedTotal. A table this
        // small is read completely, so the estimate is exactly 2500.
        b.run(QStringLiteral("ANALYZE public.%1").arg(orders));
        b.open(QStringLiteral("public"), orders);

        TableDataPageState *s = b.state();
        QVERIFY(s->relationOID() > 0);
        QCOMPARE(s->columns().size(), 3);
        // The page size starts at 200, so 2500 rows make 13 pages with indexes 0 to 12, and the
        // last holds 2500 - 12 * 200 = 100 rows.
        QCOMPARE(s->rows().size(), 200);
        QCOMPARE(s->exactTotal(), std::optional<qint64>(2500));
        QCOMPARE(s->estimatedTotal(), std::optional<qint64>(2500));
        // Keeps only the estimate and count messages, so the comparison checks that each was
        // logged once and in this order.
        QStringList counting = b.console().filter(QRegularExpression("^(Estimate|Count) "));
        QCOMPARE(counting,
                 QStringList({QStringLiteral("Estimate oid=%1").arg(s->relationOID()),
                              QStringLiteral("Count public.") + orders}));
        QVERIFY(b.model->showsAddRow());

        // Page indexes start at 0, so index 1 begins after the first 200 rows, at id 201.
        b.model->goToPage(1);
        b.settle();
        // Ordered by the key's values, not by their texts ("1000" before "201").
        QCOMPARE(b.firstCell(), QStringLiteral("201"));
        b.model->goToPage(s->pageCount() - 1);
        b.settle();
        QCOMPARE(s->pageIndex(), 12);
        QCOMPARE(s->rows().size(), 100);
        // An index past the end is brought back to the last page, 12, and does not give an empty
        // one.
        b.model->goToPage(99);
        b.settle();
        QCOMPARE(s->pageIndex(), 12);
        b.model->goToPage(5);
        b.settle();
        // Five pages of 200 rows come before it, so it starts at id 1001.
        QCOMPARE(b.firstCell(), QStringLiteral("1001"));

        // A header sort: page 0 at once, sorted, totals kept.
        b.model->setSort(SortKey {QStringLiteral("id"), SortDirection::desc});
        // Read before settle(): the page index changes within the call and does not wait for the
        // rows.
        QCOMPARE(s->pageIndex(), 0);
        b.settle();
        QCOMPARE(b.firstCell(), QStringLiteral("2500"));
        QCOMPARE(s->exactTotal(), std::optional<qint64>(2500));

        // Changes the state directly and leaves the loading to goToPage() below. Going to page 3
        // first makes the filter's return to page 0 visible.
        s->setSort(std::nullopt);
        b.model->goToPage(3);
        b.settle();
        s->setFilter(statusIs(QStringLiteral("paid")));
        b.model->applyFilter();
        QCOMPARE(s->pageIndex(), 0);
        b.settle();
        QCOMPARE(s->exactTotal(), std::optional<qint64>(625));
        // The log marks a filtered count, and the mark disappears again once the filter is
        // cleared.
        QCOMPARE(b.console().filter("Count ").last(),
                 QStringLiteral("Count public.%1 [filtered]").arg(orders));
        QCOMPARE(b.workspace->tabs().first().title,
                 WorkspaceTab::tableDataTitle(orders, s->filter().clauses));
        QCOMPARE(b.firstCell(), QStringLiteral("4"));

        b.model->clearFilter();
        b.settle();
        QCOMPARE(b.console().filter("Count ").last(), QStringLiteral("Count public.") + orders);
        b.model->goToPage(3);
        b.settle();
        // The text alone changes nothing; applyPageSize() takes it over. It starts from page 3 to
        // show the return to page 0, and 2500 / 500 gives 5 pages.
        b.model->setPageSizeText(QStringLiteral("500"));
        QVERIFY(b.model->applyPageSize());
        b.settle();
        QCOMPARE(s->pageIndex(), 0);
        QCOMPARE(s->rows().size(), 500);
        QCOMPARE(s->pageCount(), 5);

        // The export covers the whole table in a single delivery, not the 500 rows of the page on
        // show.
        b.model->exportAll(ExportFormat::csv);
        QTRY_COMPARE_WITH_TIMEOUT(b.exportedRows, QList<qint64> {2500}, 15000);
    }

    // A quote and a dot in the name reach the server quoted, in pages, counts and exports.
    void postgresQuoteAndDotInTheName()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Browse b(DatabaseEngine::postgres);
        // Has a quote and two dots, with the random part between them. The test's own statements
        // need the dialect's quoting as much as the tab's do.
        const QString table = uniqueName(QStringLiteral("we\"ird.")) + QStringLiteral(".name");
        const QString qualified = b.qualified(QStringLiteral("public"), table);
        b.dropStatements = {QStringLiteral("DROP TABLE IF EXISTS ") + qualified};
        b.run(QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, status text)").arg(qualified));
        b.run(QStringLiteral("INSERT INTO %1 VALUES (1, 'paid'), (2, 'open'), (3, 'paid')")
                  .arg(qualified));
        b.open(QStringLiteral("public"), table);

        QCOMPARE(b.state()->error(), std::nullopt);
        QCOMPARE(b.state()->rows().size(), 3);
        QCOMPARE(b.state()->exactTotal(), std::optional<qint64>(3));
        // The log shows the name as the user knows it, without the quoting used in the statement.
        QVERIFY(b.console().contains(QStringLiteral("Count public.") + table));
        b.state()->setFilter(statusIs(QStringLiteral("paid")));
        b.model->applyFilter();
        b.settle();
        QCOMPARE(b.state()->exactTotal(), std::optional<qint64>(2));
        // The export follows the filter in force, so it delivers the two paid rows and not all
        // three.
        b.model->exportAll(ExportFormat::json);
        QTRY_COMPARE_WITH_TIMEOUT(b.exportedRows, QList<qint64> {2}, 15000);
    }

    // A never-analysed table has no estimate to show before its exact count.
    void postgresNeverAnalysedShowsNoEstimate()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Browse b(DatabaseEngine::postgres);
        const QString table = uniqueName(QStringLiteral("fresh_"));
        b.dropStatements = {QStringLiteral("DROP TABLE IF EXISTS public.") + table};
        // Unlike the orders table above, this one gets no ANALYZE, so the only total to show is
        // the exact one.
        b.run(QStringLiteral("CREATE TABLE public.%1 (id int PRIMARY KEY)").arg(table));
        b.run(QStringLiteral("INSERT INTO public.%1 VALUES (1), (2)").arg(table));
        b.open(QStringLiteral("public"), table);
        QCOMPARE(b.state()->estimatedTotal(), std::nullopt);
        QCOMPARE(b.state()->exactTotal(), std::optional<qint64>(2));
        QCOMPARE(b.state()->pageCount(), 1);
    }

    // Cancelling a load of a slow view stops both its page query and its count on the
    // server, and the tab says the load was cancelled.
    void postgresCancelStopsEveryStatementOfTheLoad()
    {
        NEEDS_SERVICE(DatabaseEngine::postgres);
        Browse b(DatabaseEngine::postgres);
        // The name also serves as a mark: the watcher finds the tab's statements by searching
        // their text for it.
        const QString view = uniqueName(QStringLiteral("slow_"));
        b.dropStatements = {QStringLiteral("DROP VIEW IF EXISTS public.") + view};
        // Any read of the view sleeps for 60 seconds, longer than the waits below. A statement
        // that disappears sooner was stopped and did not finish by itself.
        b.run(
            QStringLiteral("CREATE VIEW public.%1 AS SELECT 1 AS id FROM pg_sleep(60)").arg(view));
        // A session of its own, so that looking at the server's activity does not depend on the
        // one whose statements are asleep.
        const auto watcher
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        test::waitFor(watcher->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
        // The watcher's own query contains the view's name too, so it excludes its own process.
        // The arg() call replaces just %1; the percent signs around it remain as LIKE wildcards.
        const QString running
            = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                             "AND pid <> pg_backend_pid() AND query LIKE '%%%1%%'")
                  .arg(view);
        const auto statementsOfTheTab = [&] {
            const QueryResult result = test::waitFor(watcher->run(running));
            return result.rows.cell(0, 0).value_or(QString());
        };

        // Repeats the steps of open() by hand, because open() also waits for the page and the
        // count, and these would sleep far beyond its 15 seconds.
        WorkspaceState::Options options;
        options.spool = ResultSpool(b.spool.path());
        b.workspace = WorkspaceState::create(b.session->connectionID(), b.session, false, options);
        QTRY_VERIFY_WITH_TIMEOUT(b.workspace->schemaStore()->relations().isLoaded(), 15000);
        b.tab.kind = WorkspaceTab::Kind::tableData(QStringLiteral("public"), view);
        b.tab.title = view;
        b.workspace->setTabs({b.tab});
        b.workspace->setSelectedTabID(b.tab.id);
        b.model = std::make_unique<TableDataTabModel>(tableDataTabWorkspace(b.workspace),
                                                      tableDataTab(b.tab));
        // Deliberately not waited for, since the load has to be still running when it is
        // cancelled.
        b.model->attach();
        // The page query and the count, both sleeping, both with their server process known.
        QTRY_COMPARE_WITH_TIMEOUT(statementsOfTheTab(), QStringLiteral("2"), 15000);
        // Cancelling on the server goes by process, so both process ids have to be known before
        // cancelRunning() can reach both statements.
        QTRY_VERIFY_WITH_TIMEOUT(b.state()->currentBackendPID && b.state()->countBackendPID, 15000);

        b.model->cancelRunning();
        // The tab is idle and shows its message as soon as the call returns; whether the server
        // really stopped is checked separately below.
        QCOMPARE(b.state()->loading(), LoadingState::idle);
        QCOMPARE(b.state()->error(), std::optional(TableDataTabModel::loadCancelledMessage()));
        QTest::qWait(1000);
        QTRY_COMPARE_WITH_TIMEOUT(statementsOfTheTab(), QStringLiteral("0"), 5000);
        // Browse knows nothing of this second session, so the test closes it itself.
        test::waitFor(watcher->disconnect());
    }

    void binaryByteCountsMatchTheServer_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("PostgreSQL bytea") << DatabaseEngine::postgres;
        QTest::newRow("SQLite BLOB") << DatabaseEngine::sqlite;
    }

    // The inspector's byte count of each binary value is the server's own length of it.
    void binaryByteCountsMatchTheServer()
    {
        QFETCH(DatabaseEngine, engine);
        const bool pg = engine == DatabaseEngine::postgres;
        // SQLite works on a local file and needs no service, so only the PostgreSQL case can be
        // skipped.
        if (pg)
            NEEDS_SERVICE(DatabaseEngine::postgres);
        // Declared before the Browse, so the file still exists while that object's destructor
        // drops the table and disconnects.
        QTemporaryDir dir;
        Browse b(engine, {dir.filePath(QStringLiteral("blobs.sqlite"))});
        const QString table = uniqueName(QStringLiteral("blobs_"));
        const QString schema = pg ? QStringLiteral("public") : QStringLiteral("main");
        const QString qualified = b.qualified(schema, table);
        b.dropStatements = {QStringLiteral("DROP TABLE IF EXISTS ") + qualified};
        b.run(QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, b %2)")
                  .arg(qualified, pg ? QStringLiteral("bytea") : QStringLiteral("BLOB")));
        // The two lists match entry by entry, with lengths of 4, 0, 2, 6 and 300 bytes. The third
        // contains a zero byte, which must not end the value early, and in the fourth the é takes
        // two bytes in UTF-8, so five characters make six bytes.
        const QStringList values = pg
            ? QStringList {"'\\x01020304'::bytea", "''::bytea", "'\\x00ff'::bytea",
                           "convert_to('h\u00e9llo', 'UTF8')", "decode(repeat('ab', 300), 'hex')"}
            : QStringList {"x'01020304'", "x''", "x'00ff'", "CAST('h\u00e9llo' AS BLOB)",
                           "zeroblob(300)"};
        for (qsizetype i = 0; i < values.size(); ++i)
            b.run(QStringLiteral("INSERT INTO %1 VALUES (%2, %3)")
                      .arg(qualified)
                      .arg(i)
                      .arg(values.at(i)));
        b.open(schema, table);
        QCOMPARE(b.state()->error(), std::nullopt);
        QCOMPARE(b.state()->rows().size(), values.size());
        const ColumnInfo column = b.state()->columns().at(1);
        // In SQLite length() counts bytes when given a BLOB; PostgreSQL's octet_length does the
        // same for bytea.
        const QString length = pg ? QStringLiteral("octet_length") : QStringLiteral("length");
        for (const Row &row : b.state()->rows()) {
            const QueryResult server
                = b.run(QStringLiteral("SELECT %1(b) FROM %2 WHERE id = %3")
                            .arg(length, qualified, row.at(0).value_or(QString())));
            // The rules get just the column and the text shown in the page, so the byte count has
            // to be worked out from that text without asking the server.
            const CellEditorKind kind
                = CellValueEditorRules::editorKind(column, row.at(1).value_or(QString()), {});
            // Null when the rules choose another kind of editor, so this is checked before
            // byteCount is read.
            const auto *binary = std::get_if<cellkind::Binary>(&kind);
            QVERIFY2(binary, qPrintable(*row.at(1)));
            const qsizetype serverLength = server.rows.cell(0, 0).value_or(QString()).toLongLong();
            const QString shown = QStringLiteral("%1: %2 bytes shown, %3 on the server")
                                      .arg(row.at(1).value_or(QStringLiteral("NULL")).left(40))
                                      .arg(binary->byteCount.value_or(-1))
                                      .arg(serverLength);
            // An editor without a byte count also fails here, because an empty optional is not
            // equal to any number; the message then shows -1.
            QVERIFY2(binary->byteCount == serverLength, qPrintable(shown));
        }
    }

    // A NULL blob is NULL in the page, the inspector and the export, unlike an empty blob.
    void sqliteNullBlobStaysNull()
    {
        QTemporaryDir dir;
        Browse b(DatabaseEngine::sqlite, {dir.filePath(QStringLiteral("nulls.sqlite"))});
        // The database file belongs to this test alone, so a fixed name will do and no drop
        // statement is needed.
        b.run(QStringLiteral("CREATE TABLE blobs (id INTEGER PRIMARY KEY, b BLOB)"));
        b.run(QStringLiteral("INSERT INTO blobs VALUES (1, NULL), (2, x''), (3, x'01020304')"));
        QStringList exportedNames;
        // Empty until the sink is called, which lets the wait below tell an export still under way
        // from one that has arrived.
        std::optional<RowStore> exported;
        b.open(QStringLiteral("main"), QStringLiteral("blobs"));
        // Replaces the sink that open() installed, so exportedRows stays empty in this test.
        b.model->setExportSink(
            [&](const QStringList &names, const RowStore &rows, ExportFormat, const QString &) {
                exportedNames = names;
                exported = rows;
            });
        QCOMPARE(b.state()->error(), std::nullopt);
        const QList<Row> rows = b.state()->rows();
        // The page shows an empty blob as "0x" and NULL as no value. The extra parentheses are
        // needed because the macro would otherwise split its argument at the commas inside the
        // braces.
        QCOMPARE(rows,
                 (QList<Row> {{QStringLiteral("1"), std::nullopt},
                              {QStringLiteral("2"), QStringLiteral("0x")},
                              {QStringLiteral("3"), QStringLiteral("0x01020304")}}));
        for (const Row &row : rows) {
            // Built without an identity, read-only and with empty callbacks: it only loads its
            // fields and never saves.
            RowInspectorModel inspector(QStringLiteral("main"), QStringLiteral("blobs"),
                                        b.state()->columns(), row, std::nullopt, true, b.session,
                                        {}, {});
            inspector.loadEdits();
            QCOMPARE(inspector.isNull(1), !row.at(1).has_value());
        }
        b.model->exportAll(ExportFormat::csv);
        QTRY_VERIFY_WITH_TIMEOUT(exported.has_value(), 15000);
        // In the CSV a NULL leaves nothing after the comma while an empty blob is written as 0x,
        // so the two stay distinct in the file as well. Lines end in CRLF.
        QCOMPARE(renderExportBytes(ExportFormat::csv, exportedNames, *exported),
                 QByteArray("id,b\r\n1,\r\n2,0x\r\n3,0x01020304\r\n"));
    }

    // A table without a key pages by rowid and its rows stay identifiable.
    void sqliteRowidPaging()
    {
        QTemporaryDir dir;
        Browse b(DatabaseEngine::sqlite, {dir.filePath(QStringLiteral("t.sqlite"))});
        b.run(QStringLiteral("CREATE TABLE notes (body TEXT)"));
        // Rows inserted into the empty table get the rowids 1 to 250 in order, so the number in
        // each note equals its rowid.
        b.run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 250) INSERT INTO notes SELECT 'note ' || i FROM n"));
        b.open(QStringLiteral("main"), QStringLiteral("notes"));
        QCOMPARE(b.state()->error(), std::nullopt);
        QCOMPARE(b.state()->rows().size(), 200);
        // For SQLite these values carry the rowid, one per row, and so give an identity to rows of
        // a table without a key.
        QCOMPARE(b.state()->ctidValues().size(), 200);
        QCOMPARE(b.state()->estimatedTotal(), std::nullopt);
        QCOMPARE(b.state()->exactTotal(), std::optional<qint64>(250));
        QVERIFY(b.model->showsAddRow());
        b.model->goToPage(1);
        b.settle();
        // With 200 rows on the first page, 250 - 200 = 50 remain, starting at note 201 with rowid
        // 201.
        QCOMPARE(b.state()->rows().size(), 50);
        QCOMPARE(b.firstCell(), QStringLiteral("note 201"));
        QCOMPARE(b.state()->ctidValues().first(), CellText(QStringLiteral("201")));
    }
};

// Provides the event loop that the waits above depend on, but no GUI application, so the tests run
// without a display.
QTEST_GUILESS_MAIN(TestTableDataTabBrowseServers)
#include "tst_table_data_tab_browse_servers.moc"
