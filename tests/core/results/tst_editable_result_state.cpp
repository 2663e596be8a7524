/*
 * Checks how an EditableResultState stages, commits, cancels and sorts, using a scripted driver in
 * place of a server. Fixture connects a session to that driver, loads three rows and collects
 * console entries, refresh requests and the statements sent. Tests stage work by displayed row,
 * commit, and call settle() before looking at the outcome, because commits and sorts finish on
 * later turns of the event loop. Successful edits are patched in from the returned rows, while
 * deletes and missing read-backs lead to a refresh.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/WaitFor.h"

#include "core/database/RowCollector.h"
#include "core/results/EditableResultState.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace vantorel;

namespace {

// One type string fills both dataType and typeName, so two columns built from the same arguments
// compare equal as whole values.
ColumnInfo tableColumn(qint32 id, const QString &name, const QString &type, bool key = false)
{
    ColumnInfo column;
    column.id = id;
    column.name = name;
    column.dataType = type;
    column.typeName = type;
    column.isPrimaryKey = key;
    return column;
}

// A result of `select *, 1 + 1 as two from s.t` over t (id key, name), three rows, on a
// scripted PostgreSQL session whose UPDATEs answer the row they were given.
struct Fixture
{
    // Kept here as well as handed to the session, so tests can change its behaviour and read its
    // calls while the state is using it.
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    QList<ConsoleEntry> console;
    // Read through the host callback at the time of asking, so a test can switch it after the
    // state has been built.
    bool readOnly = false;
    int refreshes = 0;
    // UPDATEs binding this value fail at the "server".
    QString failingValue = QStringLiteral("bad");
    bool updatesReturnRows = true;
    // Declared last and so destroyed first, while the session, the console and the counters its
    // callbacks write to still exist.
    EditableResultStatePtr state;

    // The driver handler and the host callbacks capture this, so a Fixture must stay at the
    // address where it was built and not be copied or moved.
    explicit Fixture(EditableResult editable = standardEditable())
    {
        test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr));
        driver->setHandler([this](const QString &sql, const BindValues &binds) {
            QueryResult answer;
            answer.sql = sql;
            // BEGIN, COMMIT, ROLLBACK and DELETE succeed with an empty answer; only an UPDATE can
            // fail or return a row.
            if (!sql.startsWith(QLatin1String("UPDATE")))
                return answer;
            // Any bound value can trigger the failure, and the exception's text is what later
            // appears in the console's rollback message.
            if (binds.contains(CellText(failingValue)))
                throw std::runtime_error("new row violates check constraint");
            // SET name = $1 WHERE id = $2 RETURNING id, name
            if (updatesReturnRows)
                answer.rows = RowStore::fromRows({{binds.last(), binds.first()}});
            // For binds "three", "3" the answer holds the row "3", "three": the key is bound last
            // but returned first.
            return answer;
        });
        QueryResult result;
        result.columns = {{QStringLiteral("id"), QStringLiteral("int4")},
                          {QStringLiteral("name"), QStringLiteral("text")},
                          {QStringLiteral("two"), QStringLiteral("int4")}};
        // The names are c, a and NULL, so sorts by name have a NULL to place and edits can be
        // tried over both text and NULL.
        result.rows
            = RowStore::fromRows({{QStringLiteral("1"), QStringLiteral("c"), QStringLiteral("2")},
                                  {QStringLiteral("2"), QStringLiteral("a"), QStringLiteral("2")},
                                  {QStringLiteral("3"), std::nullopt, QStringLiteral("2")}});
        EditableResultHost host {session,
                                 [this](const ConsoleEntry &entry) { console.append(entry); },
                                 [this] {
                                     return readOnly;
                                 }};
        state = std::make_shared<EditableResultState>(result, editable, host,
                                                      [this] { ++refreshes; });
    }

    // Static so it can serve as the constructor's default argument, and so tests can alter a copy
    // before building a Fixture. Index 2 is left out of the map because "two" is an expression.
    static EditableResult standardEditable()
    {
        EditableResult editable;
        editable.schema = QStringLiteral("s");
        editable.table = QStringLiteral("t");
        editable.columnByResultIndex
            = {{0, tableColumn(1, "id", "int4", true)}, {1, tableColumn(2, "name", "text")}};
        editable.pkColumns = {tableColumn(1, "id", "int4", true)};
        return editable;
    }

    // Reduces each call to its first word, in the order sent, so a whole transaction compares as a
    // short list such as BEGIN, UPDATE, COMMIT.
    QStringList statements() const
    {
        QStringList list;
        for (const auto &call : driver->calls())
            list.append(call.sql.section(QLatin1Char(' '), 0, 0));
        return list;
    }
    // Filters by kind, so errors and commit outcomes logged to the same console do not get in the
    // way.
    QStringList notices() const
    {
        QStringList list;
        for (const ConsoleEntry &entry : console) {
            if (entry.kind == ConsoleEntry::Kind::notice)
                list.append(entry.message);
        }
        return list;
    }
    // Waits for both kinds of commit, so it fits any test whichever one it started; the wait keeps
    // the event loop running, which the commit needs to make progress.
    void settle() const
    {
        QTRY_VERIFY(!state->isCommittingEdits() && !state->isCommittingDeletes());
    }
};

// Builds a non-NULL cell. An empty string from here differs from CellText(), which is NULL, and
// the edit rules below depend on that difference.
CellText text(const char *value)
{
    return QString::fromUtf8(value);
}

} // namespace

class EditableResultStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gridColumnsSynthesizeExpressions()
    {
        Fixture f;
        const auto &columns = f.state->gridColumns();
        QCOMPARE(columns.size(), 3);
        // A mapped column is passed on unchanged, key flag and types included.
        QCOMPARE(columns.at(1), tableColumn(2, "name", "text"));
        // The synthesized id is the result index plus one, so index 2 gets 3; name and type come
        // from the result's own column.
        QCOMPARE(columns.at(2).id, 3);
        QCOMPARE(columns.at(2).name, QStringLiteral("two"));
        QCOMPARE(columns.at(2).typeName, QStringLiteral("int4"));
        QVERIFY(!columns.at(2).isPrimaryKey);
    }

    // An edit is recorded only if the cell exists, belongs to a table column and would change.
    // NULL and the empty string count as different values, so "empty over null" is recorded while
    // "null over null" is not.
    void cellEditRules_data()
    {
        QTest::addColumn<qint64>("row");
        QTest::addColumn<qint64>("col");
        QTest::addColumn<CellText>("value");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("new text") << qint64(0) << qint64(1) << text("z") << true;
        QTest::newRow("same text") << qint64(0) << qint64(1) << text("c") << false;
        QTest::newRow("null over text") << qint64(0) << qint64(1) << CellText() << true;
        QTest::newRow("null over null") << qint64(2) << qint64(1) << CellText() << false;
        QTest::newRow("empty over null") << qint64(2) << qint64(1) << text("") << true;
        QTest::newRow("expression column") << qint64(0) << qint64(2) << text("9") << false;
        QTest::newRow("row past the end") << qint64(3) << qint64(1) << text("z") << false;
        QTest::newRow("negative row") << qint64(-1) << qint64(1) << text("z") << false;
    }
    void cellEditRules()
    {
        QFETCH(qint64, row);
        QFETCH(qint64, col);
        QFETCH(CellText, value);
        QFETCH(bool, recorded);
        Fixture f;
        f.state->cellEdited(row, col, value);
        QCOMPARE(f.state->pendingEdits().size(), recorded ? 1 : 0);
        // The "?" fallback matters for the NULL row: with a default of CellText(), an edit missing
        // under this key would look the same as a recorded NULL.
        if (recorded)
            QCOMPARE(f.state->pendingEdits().value(CellKey {row, col}, text("?")), value);
    }

    // Typing the shown value again withdraws the edit instead of storing one that changes nothing;
    // the edit in the other row stays.
    void editBackToShownRemovesIt()
    {
        Fixture f;
        f.state->cellEdited(0, 1, text("z"));
        f.state->cellEdited(1, 1, text("y"));
        QCOMPARE(f.state->pendingEdits().size(), 2);
        f.state->cellEdited(0, 1, text("c"));
        QCOMPARE(f.state->pendingEdits().keys(), QList<CellKey>({{1, 1}}));
    }

    void rowIdentityNeedsTheKeyByName()
    {
        Fixture f;
        const auto identity = f.state->rowIdentity(1);
        QVERIFY(identity);
        QCOMPARE(identity->values().size(), 1);
        // Row offset 1 holds id 2. With three rows, offsets 3 and -1 lie outside the result and
        // give no identity.
        QCOMPARE(identity->values().at(0).value, text("2"));
        QVERIFY(!f.state->rowIdentity(3));
        QVERIFY(!f.state->rowIdentity(-1));

        EditableResult keyless = Fixture::standardEditable();
        // Without key columns a row cannot be addressed, so there is no identity, no UPDATE is
        // sent and no delete can be staged.
        keyless.pkColumns.clear();
        Fixture without(keyless);
        QVERIFY(!without.state->rowIdentity(0));
        without.state->cellEdited(0, 1, text("z"));
        without.state->commitEdits();
        without.settle();
        // Nothing reaches the server without a key, and the edits go at the end.
        QVERIFY(!without.statements().contains(QStringLiteral("UPDATE")));
        QVERIFY(without.state->pendingEdits().isEmpty());
        without.state->setSelection({0});
        without.state->stageDeletes();
        QVERIFY(without.state->pendingDeleteOffsets().isEmpty());
    }

    // After a descending sort the displayed order is 1, 2, 0 (names c, a, NULL): the rows go
    // in displayed order, in one transaction, patched from what came back; "two" keeps its
    // value and nothing is re-run.
    void editsCommitInDisplayedOrderInOneTransaction()
    {
        Fixture f;
        // With the last field false, a descending sort by name gives c, a, NULL, which is already
        // the result order 0, 1, 2.
        f.state->setSort(SortKey {QStringLiteral("name"), SortDirection::desc, false});
        QTRY_VERIFY(f.state->order().has_value());
        QCOMPARE(*f.state->order(), QList<qint64>({0, 1, 2}));
        f.state->setSort(SortKey {QStringLiteral("id"), SortDirection::desc, false});
        // The order of the first sort may still be in place or absent while waiting, so the
        // comparison is retried until the ids run 3, 2, 1.
        QTRY_COMPARE(f.state->order().value_or(QList<qint64>()), QList<qint64>({2, 1, 0}));
        // Rows are given as displayed: position 2 is now the row with id 1. The edits are made in
        // the order 2, 0, 1 so that sending them as 0, 1, 2 cannot be an accident of entry order.
        f.state->cellEdited(2, 1, text("one"));
        f.state->cellEdited(0, 1, text("three"));
        f.state->cellEdited(1, 1, text("two"));
        f.state->commit();
        f.settle();
        QCOMPARE(f.statements(), QStringList({"BEGIN", "UPDATE", "UPDATE", "UPDATE", "COMMIT"}));
        const auto calls = f.driver->calls();
        // Call 0 is BEGIN, so the UPDATEs start at 1; the key is the last bind, giving ids 3, 2, 1
        // from the top of the display down.
        QCOMPARE(calls.at(1).binds.last(), text("3"));
        QCOMPARE(calls.at(2).binds.last(), text("2"));
        QCOMPARE(calls.at(3).binds.last(), text("1"));
        QVERIFY(calls.at(1).sql.contains(QLatin1String("RETURNING")));
        QVERIFY(!calls.at(1).sql.contains(QLatin1String("two")));
        QVERIFY(f.state->pendingEdits().isEmpty());
        QCOMPARE(f.state->displayedRows().row(0), Row({text("3"), text("three"), text("2")}));
        QCOMPARE(f.state->displayedRows().row(2), Row({text("1"), text("one"), text("2")}));
        QCOMPARE(f.refreshes, 0);
    }

    // The second row fails, so the third is never sent, the first is not patched in, and all three
    // edits stay pending for another try.
    void failedRowRollsBackEverything()
    {
        Fixture f;
        f.state->cellEdited(0, 1, text("first"));
        f.state->cellEdited(1, 1, text("bad"));
        f.state->cellEdited(2, 1, text("third"));
        f.state->commitEdits();
        f.settle();
        QCOMPARE(f.statements(), QStringList({"BEGIN", "UPDATE", "UPDATE", "ROLLBACK"}));
        QVERIFY(f.state->patches().isEmpty());
        QCOMPARE(f.state->displayedRows().row(0).at(1), text("c"));
        QCOMPARE(f.state->pendingEdits().size(), 3);
        // The failed statement, then the commit's outcome.
        QCOMPARE(f.console.at(f.console.size() - 2).kind, ConsoleEntry::Kind::error);
        QVERIFY(
            f.console.at(f.console.size() - 2).message.startsWith(QLatin1String("UPDATE s.t (")));
        QCOMPARE(f.console.last().message,
                 QStringLiteral("Rolled back the edits of s.t: new row violates check constraint"));
        QCOMPARE(f.refreshes, 0);

        // Corrected, the next commit writes all three.
        f.state->cellEdited(1, 1, text("second"));
        f.state->commitEdits();
        f.settle();
        // Skips the four statements of the failed attempt: BEGIN, two UPDATEs and ROLLBACK.
        QCOMPARE(f.statements().mid(4),
                 QStringList({"BEGIN", "UPDATE", "UPDATE", "UPDATE", "COMMIT"}));
        QVERIFY(f.state->pendingEdits().isEmpty());
        QCOMPARE(f.state->displayedRows().row(1).at(1), text("second"));
    }

    // The UPDATE succeeds but returns nothing to patch with, so the edit is cleared as written and
    // the host is asked to refresh instead.
    void missingReadBackAsksForRefresh()
    {
        Fixture f;
        f.updatesReturnRows = false;
        f.state->cellEdited(0, 1, text("z"));
        f.state->commitEdits();
        f.settle();
        QVERIFY(f.state->pendingEdits().isEmpty());
        QCOMPARE(f.refreshes, 1);
    }

    void editCommitIgnored_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("running");
        QTest::newRow("read-only") << true << false;
        QTest::newRow("already running") << false << true;
    }
    void editCommitIgnored()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, running);
        Fixture f;
        f.state->cellEdited(0, 1, text("z"));
        // Switched on after the edit was recorded, so it is the commit itself that gets refused.
        f.readOnly = readOnly;
        if (running) {
            // Holds the first commit inside its UPDATE; waiting for one held execute guarantees
            // that the second commit arrives while the first is still running.
            f.driver->setHoldWhen([](const QString &sql) { return sql.startsWith("UPDATE"); });
            f.state->commitEdits();
            QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        }
        const qsizetype calls = f.driver->calls().size();
        f.state->commitEdits();
        QCOMPARE(f.driver->calls().size(), calls);
        if (running) {
            f.driver->release();
            f.settle();
            QCOMPARE(f.statements(), QStringList({"BEGIN", "UPDATE", "COMMIT"}));
        }
        // The read-only refusal keeps the edit pending, whereas in the other case the first commit
        // completes and clears it.
        QCOMPARE(f.state->pendingEdits().isEmpty(), running);
    }

    void deletesAreOneStatementThenRefresh()
    {
        Fixture f;
        // Offset 7 does not exist among three rows, so staging drops it and keeps 0 and 2.
        f.state->setSelection({2, 0, 7});
        f.state->stageDeletes();
        QCOMPARE(f.state->pendingDeleteOffsets(), QSet<qint64>({0, 2}));
        f.state->setSelection({1});
        f.state->stageDeletes();
        // Staging replaces the earlier set instead of adding to it, so only 1 remains.
        QCOMPARE(f.state->pendingDeleteOffsets(), QSet<qint64>({1}));
        f.state->setSelection({0, 2});
        f.state->stageDeletes();
        f.state->commit();
        f.settle();
        // Both rows go in a single DELETE with no explicit transaction around it, and the ids are
        // bound in row order although the offsets are held in an unordered set.
        QCOMPARE(f.statements(), QStringList({"DELETE"}));
        QCOMPARE(f.driver->calls().at(0).binds, BindValues({text("1"), text("3")}));
        QCOMPARE(f.refreshes, 1);
        QVERIFY(f.state->pendingDeleteOffsets().isEmpty());
        QVERIFY(f.state->selectedOffsets().isEmpty());
    }

    void stagingRefusals()
    {
        Fixture f;
        f.state->cellEdited(0, 1, text("z"));
        f.state->setSelection({1});
        f.state->stageDeletes();
        QVERIFY(f.state->pendingDeleteOffsets().isEmpty());
        // Cancelling edits leaves the selection alone, so row 1 is still selected for the next
        // attempt, which the read-only flag then blocks.
        f.state->cancelPending();
        QVERIFY(f.state->pendingEdits().isEmpty());
        QCOMPARE(f.state->selectedOffsets(), QSet<qint64>({1}));
        f.readOnly = true;
        f.state->stageDeletes();
        QVERIFY(f.state->pendingDeleteOffsets().isEmpty());
        QCOMPARE(f.notices(),
                 QStringList({QStringLiteral("Finish or cancel your edits before deleting rows."),
                              QStringLiteral("Connection is read-only \u2014 delete blocked.")}));
    }

    // Unlike cancelling edits, cancelling staged deletes also drops the selection they were made
    // from.
    void cancellingDeletesClearsTheSelection()
    {
        Fixture f;
        f.state->setSelection({0});
        f.state->stageDeletes();
        f.state->cancelPending();
        QVERIFY(f.state->pendingDeleteOffsets().isEmpty());
        QVERIFY(f.state->selectedOffsets().isEmpty());
    }

    void sortClearsStagedWorkAndSelection()
    {
        Fixture f;
        f.state->cellEdited(0, 1, text("z"));
        f.state->setSelection({0, 1});
        f.state->setSort(SortKey {QStringLiteral("name"), SortDirection::asc, true});
        // Cleared at once, before the new order arrives, because staged edits and selections are
        // keyed by displayed row and would point at other rows after sorting.
        QVERIFY(f.state->pendingEdits().isEmpty());
        QVERIFY(f.state->selectedOffsets().isEmpty());
        // Ascending with NULL first gives NULL, a, c, which are rows 2, 1, 0.
        QTRY_COMPARE(f.state->order().value_or(QList<qint64>()), QList<qint64>({2, 1, 0}));
        // A column the result does not have shows result order.
        f.state->setSort(SortKey {QStringLiteral("gone"), SortDirection::asc, false});
        QVERIFY(!f.state->order());
        QCOMPARE(f.state->displayedCell(0, 1), text("c"));
    }

    // Only a spilled result shows the spinner, once the delay has passed; it goes with the
    // sort's end.
    void spinnerOnlyForSpilledRows_data()
    {
        QTest::addColumn<bool>("spilled");
        QTest::newRow("spilled") << true;
        QTest::newRow("in memory") << false;
    }
    void spinnerOnlyForSpilledRows()
    {
        QFETCH(bool, spilled);
        RowCollectorLimits limits;
        // With 20000 rows collected, a threshold of 1000 forces a spill and one of 1000000 keeps
        // them in memory.
        limits.spillRowThreshold = spilled ? 1000 : 1000000;
        RowCollector collector(limits);
        // 7919 shares no factor with 5000, so the values are scattered over 0 to 4999 and each
        // occurs four times.
        for (int i = 0; i < 20000; ++i)
            collector.append({QString::number(i), QString::number((i * 7919) % 5000)});
        QueryResult result;
        result.columns = {{QStringLiteral("id"), QStringLiteral("int4")},
                          {QStringLiteral("v"), QStringLiteral("int4")}};
        result.rows = collector.finish();
        QCOMPARE(result.rows.isSpilled(), spilled);
        EditableResult editable = Fixture::standardEditable();
        // Leaves "v" without a table column, so the sort runs on a column known only from the
        // result.
        editable.columnByResultIndex.remove(1);
        auto state = std::make_shared<EditableResultState>(
            result, editable, EditableResultHost {}, [] {}, std::chrono::milliseconds(1));
        bool spun = false;
        // Samples the flag at every change signal, since the spinner could come and go between two
        // polls of a waiting loop.
        connect(state.get(), &EditableResultState::changed, this,
                [&] { spun = spun || state->isSorting(); });
        state->setSort(SortKey {QStringLiteral("v"), SortDirection::desc, false});
        QTRY_VERIFY_WITH_TIMEOUT(state->order().has_value(), 30000);
        QCOMPARE(spun, spilled);
        QVERIFY(!state->isSorting());
        // The largest number comes first; compared as text, "999" would sort above "4999".
        QCOMPARE(state->displayedCell(0, 1), CellText(QStringLiteral("4999")));
    }

    // The loaded-rows note stays off for this complete result, both before and after a sort is
    // requested.
    void loadedRowsOnlyNote()
    {
        Fixture f;
        QVERIFY(!f.state->showsLoadedRowsOnly());
        f.state->setSort(SortKey {QStringLiteral("id"), SortDirection::asc, false});
        QVERIFY(!f.state->showsLoadedRowsOnly());
        // The new order lands on a later turn; let it, so no run outlives the state it sorts
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(f.state->order().has_value(), 15000);
    }

    void foreignKeyFromNullCell()
    {
        EditableResult editable = Fixture::standardEditable();
        ColumnInfo name = editable.columnByResultIndex.value(1);
        name.fkTarget = FKTarget {QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("n")};
        // value() returned a copy, so the column with its target has to be put back under the same
        // index.
        editable.columnByResultIndex.insert(1, name);
        Fixture f(editable);
        // The column comes first here, the reverse of cellEdited(). Row 2's name is NULL, and the
        // target is still returned, paired with a NULL value.
        const auto target = f.state->foreignKeyAt(1, 2);
        QVERIFY(target);
        QCOMPARE(target->first.table, QStringLiteral("u"));
        QCOMPARE(target->second, CellText());
        // The id column has no target, and row 3 in the next check is past the end; both give
        // nothing.
        QVERIFY(!f.state->foreignKeyAt(0, 0));
        QVERIFY(!f.state->foreignKeyAt(1, 3));
    }
};

QTEST_GUILESS_MAIN(EditableResultStateTest)
#include "tst_editable_result_state.moc"
