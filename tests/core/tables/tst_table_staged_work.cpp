/*
 * Checks which edits and deletions a table tab's model will stage, refuse or withdraw, and where a
 * selected row or a followed foreign key leads, using a fixture with a recording driver in place
 * of a server. A test builds a Tab, whose page state already holds three rows, and calls the model
 * the way a grid would. It then reads the outcome from the page state, from the notices in the
 * workspace's console and from the calls the driver recorded. Rows and columns are given as
 * offsets from 0 within the page.
 */
#include "fixtures/TableTabFixture.h"

#include "core/workspace/TableDataTabWorkspace.h"

#include <QtTest>

using namespace vantorel;

namespace {

constexpr qint64 kOID = test::TableTabFixture::kOrdersOID;

// A table tab's model on a scripted workspace whose page state holds rows already loaded.
struct Tab
{
    // Declared first and so destroyed last: the model is built on this fixture's workspace and has
    // to go before it.
    test::TableTabFixture fixture;
    std::shared_ptr<TableDataPageState> state;
    std::unique_ptr<TableDataTabModel> model;

    explicit Tab(RelationKind kind = RelationKind::table, bool keyed = true, bool readOnly = false)
        : fixture({test::TableTabFixture::relation(kOID, QStringLiteral("orders"), kind)}, readOnly)
    {
        state = std::make_shared<TableDataPageState>(QStringLiteral("public"),
                                                     QStringLiteral("orders"), kOID, kind);
        QList<ColumnInfo> columns = test::TableTabFixture::ordersColumns();
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Column ids count from 1 while offsets count from 0, so id gets 1 and status gets 2.
            columns[i].id = qint32(i + 1);
            // Only the first column can be the key. With keyed false no column is one, and a row
            // then needs a ctid value to be identified.
            columns[i].isPrimaryKey = keyed && i == 0;
        }
        state->setColumns(columns);
        // The middle row holds a NULL in column 1, which the edit and foreign key tests rely on,
        // and its neighbours hold text there.
        state->setRows({{QStringLiteral("1"), QStringLiteral("paid")},
                        {QStringLiteral("2"), std::nullopt},
                        {QStringLiteral("3"), QStringLiteral("open")}});
        model = std::make_unique<TableDataTabModel>(tableDataTabWorkspace(fixture.workspace));
        model->setPageState(state);
    }
    QStringList notices() const
    {
        QStringList list;
        for (const ConsoleEntry &entry : fixture.workspace->consoleEntries()) {
            if (entry.kind == ConsoleEntry::Kind::notice)
                list.append(entry.message);
        }
        return list;
    }
};

} // namespace

// The table tab's staging rules and refusals, and where its grid's callbacks lead.
class TestTableStagedWork : public QObject
{
    Q_OBJECT

private slots:
    // An edit back to the stored value withdraws the edit; NULL is a value of its own.
    void editsNeverEqualTheStoredValue()
    {
        Tab t;
        t.model->cellEdited(0, 1, QStringLiteral("sent"));
        // The stored value is NULL, so an empty string counts as a change and makes the second
        // edit.
        t.model->cellEdited(1, 1, QStringLiteral(""));
        QCOMPARE(t.state->pendingEdits().size(), 2);
        t.model->cellEdited(0, 1, QStringLiteral("paid"));
        t.model->cellEdited(1, 1, std::nullopt);
        QVERIFY(t.state->pendingEdits().isEmpty());
        t.model->cellEdited(0, 1, std::nullopt);
        // The fallback "x" matters: a missing edit would yield "x" and fail, whereas a fallback of
        // NULL could not be told from the staged NULL.
        QCOMPARE(t.state->pendingEdits().value(CellKey {0, 1}, QStringLiteral("x")), std::nullopt);
        // Row 3 and column 2 each lie one past the end of three rows and two columns. Both edits
        // are dropped, so the count stays at 1.
        t.model->cellEdited(3, 1, QStringLiteral("outside"));
        t.model->cellEdited(0, 2, QStringLiteral("outside"));
        QCOMPARE(t.state->pendingEdits().size(), 1);
    }

    // The action is read by its ends: a leading "edit" stages an edit first, a leading "ctid" sets
    // row addresses, a closing "delete" stages deletions and anything else commits. A new row has
    // to keep to these words.
    void refusals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("notice");
        const int table = int(RelationKind::table);
        const int view = int(RelationKind::view);
        QTest::newRow("delete with edits pending")
            << "edit+delete" << table << true << false
            << "Finish or cancel your pending edits before deleting rows.";
        QTest::newRow("read-only delete") << "delete" << table << true << true
                                          << "Connection is read-only \u2014 delete blocked.";
        QTest::newRow("read-only update") << "edit+save" << table << true << true
                                          << "Connection is read-only \u2014 update blocked.";
        // The view is given a key column here and is still refused, so the kind of relation
        // decides and not the key flag.
        QTest::newRow("view delete") << "delete" << view << true << false
                                     << "public.orders has no primary key or ctid \u2014 cannot "
                                        "delete rows.";
        QTest::newRow("view update") << "edit+save" << view << true << false
                                     << "public.orders has no primary key or ctid \u2014 cannot "
                                        "update rows.";
        // The second row has no ctid and the selection covers rows 0 and 1, so one row without
        // identity turns down the whole deletion, the identified row included.
        QTest::newRow("keyless row without ctid")
            << "ctid+delete" << table << false << false
            << "Some selected rows have no identity \u2014 cannot delete.";
    }
    // Each refusal writes its notice and stages or sends nothing.
    void refusals()
    {
        QFETCH(QString, action);
        QFETCH(int, kind);
        QFETCH(bool, keyed);
        QFETCH(bool, readOnly);
        QFETCH(QString, notice);

        Tab t(RelationKind(kind), keyed, readOnly);
        if (action.startsWith("ctid"))
            t.state->setCtidValues(
                {QStringLiteral("(0,1)"), std::nullopt, QStringLiteral("(0,3)")});
        if (action.startsWith("edit"))
            t.model->cellEdited(0, 1, QStringLiteral("sent"));
        // Taken before the action, because the fixture may have made calls of its own. Only growth
        // after this point would mean that a refused action reached the driver.
        const int calls = t.fixture.driver->calls().size();
        t.model->setSelectedOffsets({0, 1});
        if (action.endsWith("delete"))
            t.model->stageDeletes();
        else
            t.model->commit();
        t.fixture.settle();

        QCOMPARE(t.notices(), QStringList {notice});
        QVERIFY(t.state->pendingDeleteOffsets().isEmpty());
        // A refused save does not cost the user the edit: it stays pending, while the actions
        // without an edit have none.
        QCOMPARE(t.state->pendingEdits().size(), action.startsWith("edit") ? 1 : 0);
        QCOMPARE(t.fixture.driver->calls().size(), calls);
        QVERIFY(!t.model->isCommittingEdits());
    }

    // Staged work is held by row identity: a row without one takes no edit, with a notice.
    void rowWithoutIdentityIsNotStaged()
    {
        Tab t(RelationKind::table, false);
        t.state->setCtidValues({QStringLiteral("(0,1)"), std::nullopt, QStringLiteral("(0,3)")});
        t.model->cellEdited(1, 1, QStringLiteral("sent"));
        // The refused edit left nothing to write, so this commit must end without an UPDATE and
        // without a second notice. Other statements are allowed.
        t.model->commitEdits();
        QTRY_VERIFY(!t.model->isCommittingEdits());
        QCOMPARE(t.notices(), QStringList {"This row has no identity \u2014 it cannot be edited."});
        QVERIFY(t.state->pendingEdits().isEmpty());
        for (const auto &call : t.fixture.driver->calls())
            QVERIFY2(!call.sql.contains("UPDATE"), qPrintable(call.sql));
    }

    // Staged rows and edits exclude each other; the cancel keys clear one kind at a time.
    void stagingAndCancelling()
    {
        Tab t;
        // Offset 7 lies outside the three rows and is dropped, which leaves 0 and 2 staged.
        t.model->setSelectedOffsets({2, 0, 7});
        t.model->stageDeletes();
        QCOMPARE(t.state->pendingDeleteOffsets(), (QSet<qint64> {0, 2}));
        QVERIFY(!t.model->isEditable());
        t.model->cancelPending();
        QVERIFY(t.state->pendingDeleteOffsets().isEmpty());
        QVERIFY(t.model->selectedOffsets().isEmpty());
        QVERIFY(t.model->isEditable());

        t.model->cellEdited(0, 1, QStringLiteral("sent"));
        // Set on the page state directly, because stageDeletes() refuses while an edit is pending
        // and the test needs both kinds at once.
        t.state->setPendingDeleteOffsets({1});
        t.model->setSelectedOffsets({1});
        // With both kinds present, cancelPending() clears the edits and leaves the deletions.
        // discardStagedDeletes() below does the reverse and also empties the selection.
        t.model->cancelPending();
        QVERIFY(t.state->pendingEdits().isEmpty());
        QCOMPARE(t.state->pendingDeleteOffsets(), QSet<qint64> {1});
        t.model->cellEdited(0, 1, QStringLiteral("sent"));
        t.model->discardStagedDeletes();
        QVERIFY(t.state->pendingDeleteOffsets().isEmpty());
        QVERIFY(t.model->selectedOffsets().isEmpty());
        QCOMPARE(t.state->pendingEdits().size(), 1);
    }

    // A view is not editable and says why; the inspector numbers rows across pages.
    void viewRowsAreInspectedNotEdited()
    {
        Tab t(RelationKind::view);
        QVERIFY(!t.model->isEditable());
        QCOMPARE(t.model->readOnlyReason(),
                 std::optional<QString>("No primary key \u2014 rows can't be edited here"));
        t.state->setPageIndex(2);
        t.model->rowSelected(0);
        const std::optional<InspectedRowSnapshot> inspected = t.fixture.workspace->inspectedRow();
        QVERIFY(inspected);
        // The number counts from 1 across pages: two earlier pages of 200 rows plus offset 0 give
        // 2 * 200 + 0 + 1 = 401.
        QCOMPARE(inspected->rowIndex, 401);
        QCOMPARE(inspected->values, t.state->rows().at(0));
        // Offsets 3 and -1 name no row, so the row inspected before stays in place.
        t.model->rowSelected(3);
        t.model->rowSelected(-1);
        QCOMPARE(t.fixture.workspace->inspectedRow()->rowIndex, 401);
        // Two selected rows leave no single row to show, so the inspector is emptied.
        t.model->selectionChanged({0, 1});
        QCOMPARE(t.fixture.workspace->inspectedRow(), std::nullopt);

        // This table has a key, so the reason given can only come from the connection.
        Tab readOnly(RelationKind::table, true, true);
        QCOMPARE(readOnly.model->readOnlyReason(),
                 std::optional<QString>("Connection is read-only"));
    }

    void foreignKeys_data()
    {
        QTest::addColumn<bool>("composite");
        QTest::addColumn<qint64>("row");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("single column")
            << false << qint64(0) << int(FilterOperator::equal) << "paid" << QStringList();
        // Nothing equals NULL in SQL, so following a NULL cell has to filter with isNull and an
        // empty value.
        QTest::newRow("NULL cell")
            << false << qint64(1) << int(FilterOperator::isNull) << "" << QStringList();
        QTest::newRow("composite key")
            << true << qint64(0) << int(FilterOperator::equal) << "paid"
            << QStringList {"FK navigation: status is part of a composite FK; filtering on code "
                            "only."};
    }
    // A new tab on the target, filtered on the one column.
    void foreignKeys()
    {
        QFETCH(bool, composite);
        QFETCH(qint64, row);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QStringList, notices);

        Tab t;
        SchemaTopLevel top;
        top.relations = Loaded<QList<RelationInfo>>::loaded(
            {test::TableTabFixture::relation(kOID, QStringLiteral("orders"))});
        // Entries sharing the number 7 form one key. The composite case adds a second column to
        // it, and the notice has to name the column that is filtered on.
        QList<ForeignKey> keys {{7, kOID, "status", "public", "states", "code", 1}};
        if (composite)
            keys.append({7, kOID, "id", "public", "states", "owner", 2});
        // A second key on the same column, leading to another table. The tab must still open
        // states, the table named by the column's fkTarget.
        keys.append({8, kOID, "status", "public", "labels", "name", 1});
        top.foreignKeys = keys;
        t.fixture.provider->setTopLevel(top);
        t.fixture.workspace->schemaStore()->refresh();
        // The refresh finishes later, so the test waits until the keys are in the store before it
        // asks the model to follow one.
        QTRY_VERIFY(!t.fixture.workspace->schemaStore()->foreignKeysBySourceOID().isEmpty());
        QList<ColumnInfo> columns = t.state->columns();
        columns[1].fkTarget = FKTarget {"public", "states", "code"};
        t.state->setColumns(columns);

        t.model->followForeignKey(1, row);

        QCOMPARE(t.notices(), notices);
        const WorkspaceTab &opened = t.fixture.workspace->tabs().last();
        QCOMPARE(t.fixture.workspace->tabs().size(), 2);
        QCOMPARE(opened.kind.table(), QStringLiteral("states"));
        QCOMPARE(opened.kind.filter().clauses.size(), 1);
        QCOMPARE(opened.kind.filter().clauses.at(0).column, QStringLiteral("code"));
        QCOMPARE(int(opened.kind.filter().clauses.at(0).op), op);
        QCOMPARE(opened.kind.filter().clauses.at(0).value, value);
        QCOMPARE(t.fixture.workspace->selectedTabID(), std::optional<QUuid>(opened.id));
        // No target: nothing opens.
        t.model->followForeignKey(0, row);
        t.model->followForeignKey(1, 9);
        QCOMPARE(t.fixture.workspace->tabs().size(), 2);
    }
};

// Creates the kind of application object that matches the Qt modules the test is built with, a GUI
// one included.
QTEST_MAIN(TestTableStagedWork)
#include "tst_table_staged_work.moc"
