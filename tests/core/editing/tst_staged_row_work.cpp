/*
 * Plays timelines of user steps and server answers against two grids that stage cell edits and row
 * deletes, then checks which statements reached the driver, what is still staged and what the
 * console says. An abstract host gives both grids the same steps, over a fake driver whose handler
 * keeps a small table in memory. run() turns step strings into calls on the host. Holding
 * statements back lets a timeline change edits, rows or the view while a commit is under way.
 * Steps and checks name rows by id, because positions shift when the rows are replaced.
 */
#include "fixtures/TableTabFixture.h"

#include "core/results/EditableResultState.h"
#include "core/workspace/TableDataTabWorkspace.h"

#include <QtTest>

using namespace vantorel;

namespace {

constexpr qint64 kOID = test::TableTabFixture::kOrdersOID;

// Looks each status up by id, so changing the order of ids moves whole rows and never pairs an id
// with another row's status.
QList<Row> rowsInOrder(const QList<int> &ids, const QHash<int, CellText> &statuses)
{
    QList<Row> rows;
    for (const int id : ids)
        rows.append({QString::number(id), statuses.value(id)});
    return rows;
}

// Both hosts of staged work over one scripted PostgreSQL session on public.orders (id key,
// status): the grid shows ids 1, 2, 3 (statuses a, b, c). Replacing the rows (a page reload
// in the table tab, a sort by status descending in the SQL grid) shows them as 3, 1, 2 or
// 3, 2, 1: other rows at every position but one. The driver answers an UPDATE with the row
// it wrote (and later pages show it), and may hold UPDATEs and page queries until released.
struct Host
{
    // Before the fixture: its driver's handler reads them until the fixture is gone.
    bool holdUpdates = false;
    // Read by the hold predicate, so a step can switch it between two queries.
    bool holdPages = false;
    // The ids in the server's table, in the order a page returns them. A DELETE takes ids out, and
    // the table tab's replace() sets a new order.
    QList<int> pageOrder = {1, 2, 3};
    // The stored status of each id; an UPDATE overwrites it, so later pages carry the new value.
    QHash<int, CellText> statuses
        = {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}, {3, QStringLiteral("c")}};
    test::TableTabFixture fixture;

    Host()
    {
        // The flags are read when the driver asks, not when the predicate is set. DELETE shares
        // the flag of UPDATE, while COMMIT and ROLLBACK are not held.
        fixture.driver->setHoldWhen([this](const QString &sql) {
            return (holdUpdates
                    && (sql.startsWith(QLatin1String("UPDATE"))
                        || sql.startsWith(QLatin1String("DELETE"))))
                || (holdPages && test::TableTabFixture::isPage(sql));
        });
        // Plays the server on pageOrder and statuses. A statement that matches no branch, such as
        // COMMIT, gets an empty answer.
        fixture.driver->setHandler([this](const QString &sql, const BindValues &binds) {
            QueryResult answer;
            if (sql.startsWith(QLatin1String("UPDATE"))) {
                // An UPDATE binds the new value first and the key last: "edit 1 x" arrives as x
                // and 1, stores x for id 1 and answers with the row {1, x}.
                statuses.insert(binds.last().value_or(QString()).toInt(), binds.first());
                answer.rows = RowStore::fromRows({{binds.last(), binds.first()}});
            } else if (sql.startsWith(QLatin1String("DELETE"))) {
                // Each bind of a DELETE is the id of one row to remove.
                for (const CellText &bind : binds)
                    pageOrder.removeAll(bind.value_or(QString()).toInt());
                answer.rowsAffected = binds.size();
            } else if (test::TableTabFixture::isCount(sql))
                answer.rows = RowStore::fromRows({{QStringLiteral("3")}});
            else if (test::TableTabFixture::isPage(sql))
                answer.rows = RowStore::fromRows(rowsInOrder(pageOrder, statuses));
            return answer;
        });
    }
    // makeHost() hands hosts out as pointers to this base, so they are destroyed through it.
    virtual ~Host() = default;

    // Rows in display order; an index into this list is the position that edit() and
    // stageDeletes() take.
    virtual QList<Row> shownRows() const = 0;
    virtual void edit(qint64 position, const CellText &value) = 0;
    virtual void stageDeletes(const QSet<qint64> &positions) = 0;
    // Starts replacing the rows; the new ones arrive with arrive().
    virtual void replace() = 0;
    // Returns once the new rows are in place, so later steps act on them.
    virtual void arrive() = 0;
    virtual void commit() = 0;
    virtual void cancelEdits() = 0;
    // The user leaves the grid: its view, and what the view owns, go away.
    virtual void leave() = 0;
    // Must stay usable after leave(): run() polls it until the commit ends, and the tests then
    // read the staged edits from it.
    virtual StagedRowWorkPtr work() const = 0;
    // Edits keyed by the displayed position, unlike work()->edits(), which is keyed by the row's
    // identity.
    virtual QHash<CellKey, CellText> shownEdits() const = 0;

    // Scans the first column of the rows shown now; with 3, 1, 2 on screen, id 1 is at position 1.
    // Gives -1 for an id that is not shown.
    qint64 positionOf(int id) const
    {
        const QList<Row> rows = shownRows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i).value(0) == CellText(QString::number(id)))
                return i;
        }
        return -1;
    }
    // Ids of the rows each UPDATE or DELETE named, in order, with the transaction's end.
    QStringList written() const
    {
        QStringList list;
        // The verb is the text before the first space. Statements that failed are listed too,
        // since the driver was still asked to run them; verbs other than the four tested here are
        // skipped.
        for (const auto &call : fixture.driver->calls()) {
            const QString verb = call.sql.section(QLatin1Char(' '), 0, 0);
            if (verb == QLatin1String("UPDATE"))
                list.append(QStringLiteral("UPDATE %1=%2")
                                .arg(call.binds.last().value_or(QString()),
                                     call.binds.first().value_or(QStringLiteral("NULL"))));
            else if (verb == QLatin1String("DELETE")) {
                // One DELETE gives one entry with its ids in bind order, so "delete 1 3" reads as
                // "DELETE 1,3".
                QStringList ids;
                for (const CellText &bind : call.binds)
                    ids.append(bind.value_or(QString()));
                list.append(QStringLiteral("DELETE ") + ids.join(QLatin1Char(',')));
            } else if (verb == QLatin1String("COMMIT") || verb == QLatin1String("ROLLBACK"))
                list.append(verb);
        }
        return list;
    }
    // The staged edits as id=value, sorted.
    QStringList stagedByID() const
    {
        QStringList list;
        // Two levels: a row key, whose first value is the id, leads to the edited cells of that
        // row. Id 2 edited to y gives "2=y".
        const auto &edits = work()->edits();
        for (auto row = edits.cbegin(); row != edits.cend(); ++row) {
            for (auto cell = row->cbegin(); cell != row->cend(); ++cell)
                list.append(row.key().values().value(0).value.value_or(QString()) + QLatin1Char('=')
                            + cell->value_or(QStringLiteral("NULL")));
        }
        // Sorting frees the comparison from the iteration order of the edits.
        list.sort();
        return list;
    }
    QStringList console() const { return fixture.consoleMessages(); }
};

// Drives a table tab. The page state is shared with the workspace and the model belongs to this
// host alone, so leaving drops only the model, and the state with its staged work lives on.
struct TableTabHost : Host
{
    std::shared_ptr<TableDataPageState> state;
    std::unique_ptr<TableDataTabModel> model;

    TableTabHost()
    {
        state = std::make_shared<TableDataPageState>(QStringLiteral("public"),
                                                     QStringLiteral("orders"), kOID);
        QList<ColumnInfo> columns = test::TableTabFixture::ordersColumns();
        // Column ids follow the column order from 1, so id gets 1 and status gets 2.
        for (qsizetype i = 0; i < columns.size(); ++i)
            columns[i].id = qint32(i + 1);
        state->setColumns(columns);
        // The page is filled directly rather than by a query, then marked idle, the same state
        // that arrive() waits for.
        state->setRows(rowsInOrder(pageOrder, statuses));
        state->setLoading(TableDataPageState::LoadingState::idle);
        // Kept by the workspace, as a tab's page state is.
        fixture.workspace->tableDataModels().insert(fixture.tab.id, state);
        const TableDataTabModel::Workspace seam = tableDataTabWorkspace(fixture.workspace);
        model = std::make_unique<TableDataTabModel>(seam);
        model->setPageState(state);
        model->setLoader(seam.makeLoader());
    }
    QList<Row> shownRows() const override { return state->rows(); }
    void edit(qint64 position, const CellText &value) override
    {
        // Column 1 is status; the timelines edit no other column.
        model->cellEdited(position, 1, value);
    }
    void stageDeletes(const QSet<qint64> &positions) override
    {
        // Deletes are staged from the selection, so the positions have to be selected first.
        model->setSelectedOffsets(positions);
        model->stageDeletes();
    }
    void replace() override
    {
        // With UPDATEs held, a running commit already keeps the page query waiting, and "release"
        // lets both through. Otherwise the query itself is held, and the wait below makes sure it
        // has reached the driver before the next step.
        holdPages = !holdUpdates;
        // Set before refresh(), because the handler reads the order when it answers. Each position
        // now gets another row: id 1 moves from 0 to 1, so work kept by position would land on the
        // wrong row.
        pageOrder = {3, 1, 2};
        model->refresh();
        if (holdPages)
            QTRY_COMPARE(fixture.driver->waitingExecutes(), 1);
    }
    void arrive() override
    {
        // The flag is cleared before the release so that later page queries pass. If replace()
        // held nothing, "release" has already let the page through and only the wait for idle is
        // left.
        if (std::exchange(holdPages, false))
            fixture.driver->release();
        QTRY_COMPARE(state->loading(), TableDataPageState::LoadingState::idle);
    }
    void commit() override { model->commit(); }
    void cancelEdits() override { model->discardPendingEdits(); }
    void leave() override { model.reset(); }
    StagedRowWorkPtr work() const override { return state->stagedWork(); }
    QHash<CellKey, CellText> shownEdits() const override { return state->pendingEdits(); }
};

// Drives the grid of an SQL result. Leaving destroys the result state itself, so the host keeps
// its own reference to the staged work from the start.
struct SQLGridHost : Host
{
    EditableResultStatePtr state;
    StagedRowWorkPtr kept;

    SQLGridHost()
    {
        QueryResult result;
        result.columns = {{QStringLiteral("id"), QStringLiteral("text")},
                          {QStringLiteral("status"), QStringLiteral("text")}};
        result.rows = RowStore::fromRows(rowsInOrder(pageOrder, statuses));
        EditableResult editable;
        editable.schema = QStringLiteral("public");
        editable.table = QStringLiteral("orders");
        const QList<ColumnInfo> columns = test::TableTabFixture::ordersColumns();
        // Ties result columns 0 and 1 to the table's id and status. With id as the key column, a
        // row can be recognised wherever the sort puts it.
        editable.columnByResultIndex = {{0, columns.at(0)}, {1, columns.at(1)}};
        editable.pkColumns = {columns.at(0)};
        // The console callback must not keep the workspace alive, so it holds a weak pointer and
        // drops the line once the workspace is gone.
        const std::weak_ptr<WorkspaceState> weak = fixture.workspace;
        EditableResultHost host {fixture.session,
                                 [weak](const ConsoleEntry &entry) {
                                     if (const auto alive = weak.lock())
                                         alive->appendConsole(entry);
                                 },
                                 [] {
                                     return false;
                                 }};
        state = std::make_shared<EditableResultState>(result, editable, host, [] {});
        // Taken while the state exists; work() returns it even after leave() has reset the state.
        kept = state->stagedWork();
    }
    QList<Row> shownRows() const override
    {
        // These rows follow the sort, so an index here matches the position the grid shows.
        const RowStore rows = state->displayedRows();
        QList<Row> list;
        for (qint64 i = 0; i < rows.count(); ++i)
            list.append(rows.row(i));
        return list;
    }
    void edit(qint64 position, const CellText &value) override
    {
        state->cellEdited(position, 1, value);
    }
    void stageDeletes(const QSet<qint64> &positions) override
    {
        state->setSelection(positions);
        state->stageDeletes();
    }
    // The order arrives from a worker only once the event loop runs again.
    void replace() override
    {
        // Statuses c, b, a give ids 3, 2, 1. Id 2 stays at position 1, so in this grid only ids 1
        // and 3 can reveal work kept by position.
        state->setSort(SortKey {QStringLiteral("status"), SortDirection::desc, false});
    }
    // The order has no value until the worker's result has been delivered.
    void arrive() override { QTRY_VERIFY(state->order().has_value()); }
    void commit() override { state->commit(); }
    void cancelEdits() override { state->cancelEdits(); }
    void leave() override { state.reset(); }
    StagedRowWorkPtr work() const override { return kept; }
    QHash<CellKey, CellText> shownEdits() const override { return state->pendingEdits(); }
};

// Any name but "table tab" gives the SQL grid, so a third kind needs a branch of its own.
std::unique_ptr<Host> makeHost(const QString &kind)
{
    if (kind == QLatin1String("table tab"))
        return std::make_unique<TableTabHost>();
    return std::make_unique<SQLGridHost>();
}

// A timeline: steps a user and the server take, one per string. "edit ID VALUE" edits the
// status of the row showing id ID (as shown now); "delete ID…" stages those rows; "replace"
// and "arrive" replace the rows (a page query waits behind a running commit, else it is held
// until "arrive"); "hold" holds UPDATEs, "commit" commits (and, with UPDATEs
// held, waits for the first one to be sent), "release" lets the server answer and waits for
// the commit's end; "withdraw ID" edits a row back to its stored value, "cancel" withdraws
// every edit, "leave" drops the view.
void run(Host &host, const QStringList &steps)
{
    // The statuses before the first step, which "withdraw" puts back: after "edit 2 y", "withdraw
    // 2" edits id 2 to b. A commit during the timeline does not update them.
    QHash<int, CellText> stored;
    for (const Row &row : host.shownRows())
        stored.insert(row.value(0)->toInt(), row.value(1));
    for (const QString &step : steps) {
        // Steps are split at each space, so a value cannot contain one.
        const QStringList words = step.split(QLatin1Char(' '));
        const QString &verb = words.first();
        if (verb == QLatin1String("edit")) {
            host.edit(host.positionOf(words.at(1).toInt()), words.at(2));
        } else if (verb == QLatin1String("withdraw")) {
            const int id = words.at(1).toInt();
            host.edit(host.positionOf(id), stored.value(id));
        } else if (verb == QLatin1String("delete")) {
            QSet<qint64> positions;
            for (qsizetype i = 1; i < words.size(); ++i)
                positions.insert(host.positionOf(words.at(i).toInt()));
            host.stageDeletes(positions);
        } else if (verb == QLatin1String("replace")) {
            host.replace();

        } else if (verb == QLatin1String("arrive")) {
            host.arrive();
        } else if (verb == QLatin1String("hold")) {
            // Only sets the flag. It also catches statements of a commit already started, if the
            // driver has not been asked for them yet.
            host.holdUpdates = true;
        } else if (verb == QLatin1String("commit")) {
            host.commit();
            // Waiting until the first statement is held makes the next steps fall inside the
            // commit and not before it. One is enough to wait for, as the statements of a commit
            // go out one after another.
            if (host.holdUpdates)
                QTRY_COMPARE(host.fixture.driver->waitingExecutes(), 1);
        } else if (verb == QLatin1String("release")) {
            // Cleared before the release, or the next statement would be held in turn: with edits
            // on 1 and 3, UPDATE 1 is let go and UPDATE 3 then passes without stopping.
            host.holdUpdates = false;
            host.fixture.driver->release();
            QTRY_VERIFY(!host.work()->isCommittingEdits() && !host.work()->isCommittingDeletes());
        } else if (verb == QLatin1String("cancel")) {
            host.cancelEdits();
        } else if (verb == QLatin1String("leave")) {
            // No step that edits, deletes, replaces, commits or cancels may follow, because those
            // go through the pointer reset here.
            host.leave();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

} // namespace

// The staged work of both hosts stays on the rows the user chose, whatever runs meanwhile.
class TestStagedRowWork : public QObject
{
    Q_OBJECT

private slots:
    void timelines_data()
    {
        QTest::addColumn<QStringList>("steps");
        // A statement already sent runs to its end, while an edit not yet sent can still be taken
        // back: with edits on 1, 2 and 3 and UPDATE 1 held, withdrawing 2 leaves UPDATE 1=x and
        // UPDATE 3=z.
        QTest::addColumn<QStringList>("written");
        // Edits made during a commit outlive it: once 1=x is sent, a newer 1=w stays staged and is
        // not cleared with the value that was written.
        QTest::addColumn<QStringList>("stillStaged");
        QTest::addColumn<QString>("consoleLine");

        // Each timeline runs on both hosts with the same expectations. Replacing the rows ends
        // staged work that is not being committed, so "edit 1 x", "replace", "arrive", "commit"
        // writes nothing, while an UPDATE already sent when the rows change is still committed.
        for (const char *kind : {"table tab", "SQL grid"}) {
            // The kind goes before the colon, where timelines() reads it back. A pointer is
            // returned because the deduced return type would drop the reference, and QTestData
            // cannot be copied.
            const auto row = [kind](const char *name) {
                return &QTest::addRow("%s: %s", kind, name);
            };
            *row("edit and delete while the rows are replaced")
                << QStringList {"replace", "edit 1 x", "delete 2", "arrive", "commit"}
                << QStringList {} << QStringList {} << QString();
            *row("staging again once the new rows are in")
                << QStringList {"replace", "arrive", "edit 2 y", "commit", "release"}
                << QStringList {"UPDATE 2=y", "COMMIT"} << QStringList {}
                << "Committed 1 row of public.orders.";
            *row("edit before, commit after the rows are replaced")
                << QStringList {"edit 1 x", "replace", "arrive", "commit"} << QStringList {}
                << QStringList {} << QString();
            *row("edits commit on the rows chosen")
                << QStringList {"edit 1 x", "edit 3 z", "commit", "hold", "release"}
                << QStringList {"UPDATE 1=x", "UPDATE 3=z", "COMMIT"} << QStringList {}
                << "Committed 2 rows of public.orders.";
            *row("an edit withdrawn during the commit is skipped")
                << QStringList {"edit 1 x", "edit 2 y",   "edit 3 z", "hold",
                                "commit",   "withdraw 2", "release"}
                << QStringList {"UPDATE 1=x", "UPDATE 3=z", "COMMIT"} << QStringList {}
                << "Committed 2 rows of public.orders.";
            *row("every edit cancelled during the commit")
                << QStringList {"edit 1 x", "edit 2 y", "hold", "commit", "cancel", "release"}
                << QStringList {"UPDATE 1=x", "COMMIT"} << QStringList {}
                << "Committed 1 row of public.orders.";
            *row("another row edited during the commit stays staged")
                << QStringList {"edit 1 x", "hold", "commit", "edit 2 y", "release"}
                << QStringList {"UPDATE 1=x", "COMMIT"} << QStringList {"2=y"}
                << "Committed 1 row of public.orders.";
            *row("the sent cell edited again during the commit keeps its new value")
                << QStringList {"edit 1 x", "hold", "commit", "edit 1 w", "release"}
                << QStringList {"UPDATE 1=x", "COMMIT"} << QStringList {"1=w"}
                << "Committed 1 row of public.orders.";
            *row("rows replaced during the commit")
                << QStringList {"edit 2 y", "hold", "commit", "replace", "release", "arrive"}
                << QStringList {"UPDATE 2=y", "COMMIT"} << QStringList {}
                << "Committed 1 row of public.orders.";
            *row("the view left during the commit")
                << QStringList {"edit 1 x", "edit 3 z", "hold", "commit", "leave", "release"}
                << QStringList {"UPDATE 1=x", "UPDATE 3=z", "COMMIT"} << QStringList {}
                << "Committed 2 rows of public.orders.";
            *row("deletes with the view left meanwhile")
                << QStringList {"delete 2", "hold", "commit", "leave", "release"}
                << QStringList {"DELETE 2"} << QStringList {}
                << "Deleted 1 row from public.orders.";
            *row("deletes go by the rows chosen")
                << QStringList {"delete 1 3", "commit", "release"} << QStringList {"DELETE 1,3"}
                << QStringList {} << "Deleted 2 rows from public.orders.";
        }
    }

    void timelines()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, written);
        QFETCH(QStringList, stillStaged);
        QFETCH(QString, consoleLine);
        // A tag such as "SQL grid: deletes go by the rows chosen" yields "SQL grid", so a kind
        // must not contain a colon.
        const QString kind = QString::fromUtf8(QTest::currentDataTag()).section(':', 0, 0);
        const std::unique_ptr<Host> host = makeHost(kind);

        run(*host, steps);
        // A failed check inside run() returns only from run(), so the test has to stop here
        // itself.
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(host->written(), written);
        QCOMPARE(host->stagedByID(), stillStaged);
        // Timelines that commit nothing leave the line empty and skip this check.
        if (!consoleLine.isEmpty())
            QVERIFY2(host->console().contains(consoleLine), qPrintable(host->console().join('\n')));
        // What is still staged is drawn on the rows it belongs to.
        if (steps.contains("leave"))
            return;
        // Read only while the view exists, since the SQL grid's state is gone after "leave".
        const QHash<CellKey, CellText> shown = host->shownEdits();
        QCOMPARE(shown.size(), stillStaged.size());
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            // Turns the position of a drawn edit back into the id shown there: an edit y at
            // position 1, where id 2 is shown, becomes "2=y" and must be among those expected.
            const Row row = host->shownRows().value(it.key().row);
            QVERIFY(stillStaged.contains(row.value(0).value_or(QString()) + QLatin1Char('=')
                                         + it.value().value_or(QString())));
        }
    }

    // A row written back after COMMIT shows the server's values where it is shown now.
    void writtenBackByIdentity_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("table tab") << "table tab";
        QTest::newRow("SQL grid") << "SQL grid";
    }
    void writtenBackByIdentity()
    {
        QFETCH(QString, kind);
        const std::unique_ptr<Host> host = makeHost(kind);
        // The server's answer for id 1 comes after the rows have begun to change. Id 1 was at
        // position 0 when it was edited, and id 3 is there afterwards, so the answer has to be
        // placed by key.
        run(*host, {"edit 1 x", "hold", "commit", "replace", "release", "arrive"});
        const QList<Row> rows = host->shownRows();
        // Holds for both orders, 3, 1, 2 and 3, 2, 1. In the SQL grid, x would sort above c, so
        // this also shows that the value written back has not moved id 1 to the front.
        QCOMPARE(host->positionOf(3), 0);
        QCOMPARE(rows.value(host->positionOf(1)), (Row {QStringLiteral("1"), QStringLiteral("x")}));
        QCOMPARE(rows.value(host->positionOf(2)), (Row {QStringLiteral("2"), QStringLiteral("b")}));
        QCOMPARE(rows.value(host->positionOf(3)), (Row {QStringLiteral("3"), QStringLiteral("c")}));
    }

    // A failed commit rolls back, says so with the server's message, and keeps every edit.
    void failedCommitKeepsTheEdits()
    {
        for (const char *kind : {"table tab", "SQL grid"}) {
            const std::unique_ptr<Host> host = makeHost(QString::fromUtf8(kind));
            // Replaces the handler set by the host, while its hold predicate stays in force. The
            // text thrown here is the server's message that the console line must repeat.
            host->fixture.driver->setHandler([](const QString &sql, const BindValues &binds) {
                if (sql.startsWith(QLatin1String("UPDATE")) && binds.first() == CellText("bad"))
                    throw std::runtime_error("value too long");
                QueryResult answer;
                if (sql.startsWith(QLatin1String("UPDATE")))
                    answer.rows = RowStore::fromRows({{binds.last(), binds.first()}});
                return answer;
            });
            run(*host, {"edit 1 x", "edit 2 bad", "hold", "commit", "release"});
            // UPDATE 1 succeeded before UPDATE 2 failed, but the rollback undid it, so 1=x has to
            // stay staged along with 2=bad.
            QCOMPARE(host->written(), (QStringList {"UPDATE 1=x", "UPDATE 2=bad", "ROLLBACK"}));
            QCOMPARE(host->stagedByID(), (QStringList {"1=x", "2=bad"}));
            QVERIFY(host->console().contains(
                QStringLiteral("Rolled back the edits of public.orders: value too long")));
        }
    }

    // A table tab left while its delete ran reloads its page when it is shown again, so the
    // deleted rows are not shown.
    void leftTableTabReloadsWhenShownAgain()
    {
        TableTabHost host;
        // The same workspace and tab id as the host's, so the second model can find the page state
        // that the workspace kept.
        const TableDataTabModel::Workspace seam = tableDataTabWorkspace(host.fixture.workspace);
        const TableDataTabModel::Tab tab {
            host.fixture.tab.id, QStringLiteral("public"), QStringLiteral("orders"), {}};
        run(host, {"delete 2", "hold", "commit", "leave", "release"});
        // Counted after the delete has ended, so the one extra page asked for below comes from
        // showing the tab again.
        const QList<qint64> pagesBefore = host.fixture.pagesAsked();
        TableDataTabModel shownAgain(seam, tab);
        shownAgain.attach();
        // The kept state is used again and refilled, not replaced by a new one.
        QCOMPARE(shownAgain.pageState(), host.state);
        QTRY_COMPARE(host.fixture.pagesAsked().size(), pagesBefore.size() + 1);
        QTRY_COMPARE(host.state->loading(), TableDataPageState::LoadingState::idle);
        // The DELETE took 2 out of pageOrder, so the reloaded page has only ids 1 and 3.
        QCOMPARE(host.positionOf(2), -1);
    }

    // Closing the workspace rolls a running commit back.
    void workspaceClosedDuringTheCommit()
    {
        TableTabHost host;
        // Stops with UPDATE 1 held at the driver and UPDATE 2 not yet sent.
        run(host, {"edit 1 x", "edit 2 y", "hold", "commit"});
        // A reference of the test's own, because the page state is dropped below while the commit
        // still has to be watched.
        const StagedRowWorkPtr work = host.work();
        QList<ConsoleEntry> lines;
        // The workspace's console goes away with it, so the lines are collected here instead. The
        // session is captured by value, which keeps it available for the rollback.
        work->setHost(
            StagedRowWorkHost {[session = host.fixture.session] { return session; },
                               [&lines](const ConsoleEntry &entry) { lines.append(entry); },
                               {}});
        host.model.reset();
        host.state.reset();
        // The workspace has to go before the driver is released; otherwise the commit could run to
        // its end.
        host.fixture.workspace.reset();
        host.fixture.driver->release();
        QTRY_VERIFY(!work->isCommittingEdits());
        // UPDATE 2 is missing: once the held statement is answered, the commit sends no further
        // edit and rolls back.
        QCOMPARE(host.written(), (QStringList {"UPDATE 1=x", "ROLLBACK"}));
        QCOMPARE(lines.last().message,
                 QStringLiteral("Rolled back the edits of public.orders: the workspace closed"));
    }
};

// Provides the event loop that the QTRY waits and the worker results need, without a GUI
// application.
QTEST_GUILESS_MAIN(TestStagedRowWork)
#include "tst_staged_row_work.moc"
