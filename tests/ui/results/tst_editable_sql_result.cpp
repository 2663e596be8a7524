/*
 * Checks the editable view over a query result: how cell edits and row deletes are staged, shown
 * in their bars, cancelled and committed. Each test builds a Fixture with a session on a fake
 * driver, a workspace and a view, then calls the callbacks in the grid's inputs, or the view's own
 * methods, in place of real mouse and key events. The results are read from the bars, the grid's
 * inputs, the workspace's inspected row and its console. Commits and sorts finish later, so those
 * checks poll.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/platform/UserDefaults.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/kit/KitStyle.h"
#include "ui/results/DataTableView.h"
#include "ui/results/EditableSQLResult.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;

namespace {

ColumnInfo tableColumn(qint32 id, const char *name, const char *type, bool key = false)
{
    ColumnInfo column;
    column.id = id;
    column.name = QString::fromUtf8(name);
    column.dataType = QString::fromUtf8(type);
    column.typeName = column.dataType;
    column.isPrimaryKey = key;
    return column;
}

// The third column, "two", has no counterpart in sampleEditable, so it stands for a computed
// column. Row offset i carries id i + 1, so offset 1 is Grace with id 2.
QueryResult sampleResult(bool truncated = false)
{
    QueryResult result;
    result.columns = {{QStringLiteral("id"), QStringLiteral("int4")},
                      {QStringLiteral("name"), QStringLiteral("text")},
                      {QStringLiteral("two"), QStringLiteral("int4")}};
    QList<Row> rows;
    const QStringList names = {"Ada", "Grace", "Edsger", "Barbara", "Ken"};
    for (int i = 0; i < names.size(); ++i)
        rows.append({QString::number(i + 1), names.at(i), QStringLiteral("2")});
    result.rows = RowStore::fromRows(rows);
    result.truncated = truncated;
    return result;
}

EditableResult sampleEditable()
{
    EditableResult editable;
    editable.schema = QStringLiteral("public");
    editable.table = QStringLiteral("people");
    // The keys are positions in the result, not table column ids: 0 is id and 1 is name. Position
    // 2 is left out, which is what makes that column uneditable.
    editable.columnByResultIndex
        = {{0, tableColumn(1, "id", "int4", true)}, {1, tableColumn(2, "name", "text")}};
    editable.pkColumns = {tableColumn(1, "id", "int4", true)};
    return editable;
}

// A workspace on a scripted session, and the view over the sample result.
struct Fixture
{
    // The view is declared last and so destroyed first, while the defaults, the workspace and the
    // counter its refresh callback writes to still exist. It is held by pointer so that a test can
    // also destroy it early.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    std::shared_ptr<WorkspaceState> workspace;
    int refreshes = 0;
    std::unique_ptr<EditableSQLResult> view;

    explicit Fixture(bool truncated = false)
    {
        // The connect is waited for, so the workspace is created on a session whose connect has
        // already ended.
        test::waitFor(session->connect(test::fakeConnectionParameters(driver), nullptr));
        workspace = WorkspaceState::create(session->connectionID(), session, false);
        view = std::make_unique<EditableSQLResult>(
            sampleResult(truncated), sampleEditable(), workspace, [this] { ++refreshes; },
            defaults);
        view->resize(640, 300);
        // isVisible() is false for any child of a hidden window, so without this the checks on the
        // bars would fail even when a bar is switched on.
        view->show();
    }
    // Index 0 is the cancel button and 1 the save or delete button, in the order barTexts lists
    // them. The index must exist, since at() does not allow one out of range.
    QPushButton *button(QWidget *bar, int index) const
    {
        return bar->findChildren<QPushButton *>().at(index);
    }
    // Labels come first and buttons after them, whatever their places in the layout, so expected
    // lists have to follow that order.
    QStringList barTexts(QWidget *bar) const
    {
        QStringList texts;
        for (QLabel *label : bar->findChildren<QLabel *>())
            texts.append(label->text());
        for (QPushButton *b : bar->findChildren<QPushButton *>())
            texts.append(b->text());
        return texts;
    }
    QStringList notices() const
    {
        QStringList list;
        for (const ConsoleEntry &entry : workspace->consoleEntries()) {
            if (entry.kind == ConsoleEntry::Kind::notice)
                list.append(entry.message);
        }
        return list;
    }
};

} // namespace

class EditableSQLResultTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editsBarCountsAndCancels()
    {
        Fixture f;
        QVERIFY(!f.view->pendingEditsBar()->isVisible());
        QVERIFY(!f.view->pendingDeletesBar()->isVisible());
        const DataTableInputs &inputs = f.view->grid()->inputs();
        QVERIFY(inputs.isEditable);
        // Only the result columns that map to a table column may be edited, so the computed column
        // at position 2 is missing.
        QCOMPARE(inputs.editableColumns, std::optional<QSet<int>>(QSet<int>({0, 1})));
        // The key holds the connection's id in upper case without braces, so widths are kept per
        // connection and not per query.
        QCOMPARE(inputs.widthStoreKey,
                 "DataGrid.widths.sql."
                     + f.session->connectionID().toString(QUuid::WithoutBraces).toUpper());
        inputs.onCellEdited(0, 1, QStringLiteral("Augusta"));
        inputs.onCellEdited(1, 1, std::nullopt);
        QVERIFY(f.view->pendingEditsBar()->isVisible());
        QCOMPARE(f.barTexts(f.view->pendingEditsBar()),
                 QStringList({"2 cells edited", "Esc Cancel", "Ctrl+S Save 2"}));
        // Grace is the stored value, so typing it back removes the edit instead of staging an
        // equal one, and the count falls from 2 to 1.
        f.view->grid()->inputs().onCellEdited(1, 1, QStringLiteral("Grace"));
        QCOMPARE(f.barTexts(f.view->pendingEditsBar()).first(), QStringLiteral("1 cell edited"));
        QCOMPARE(f.view->grid()->inputs().pendingEdits.size(), 1);
        // Cancelling edits leaves the selection alone, unlike cancelling deletes, which clears it.
        f.view->selectionChanged({3});
        f.button(f.view->pendingEditsBar(), 0)->click();
        QVERIFY(!f.view->pendingEditsBar()->isVisible());
        QCOMPARE(f.view->state()->selectedOffsets(), QSet<qint64>({3}));
    }

    void deletesBarLocksEditingAndCancelClearsSelection()
    {
        Fixture f;
        f.view->selectionChanged({0, 2});
        // The delete key stages whatever is selected at that moment, so the selection has to be
        // set first. While deletes are staged, cell editing is off.
        f.view->grid()->inputs().onDeleteKey();
        QVERIFY(f.view->pendingDeletesBar()->isVisible());
        QCOMPARE(f.barTexts(f.view->pendingDeletesBar()),
                 QStringList({"2 rows staged for delete", "Esc Cancel", "Ctrl+S Delete 2"}));
        QVERIFY(!f.view->grid()->inputs().isEditable);
        QCOMPARE(f.view->grid()->inputs().pendingDelete, QSet<qint64>({0, 2}));
        f.button(f.view->pendingDeletesBar(), 0)->click();
        QVERIFY(!f.view->pendingDeletesBar()->isVisible());
        QVERIFY(f.view->state()->selectedOffsets().isEmpty());
    }

    void readOnlyWorkspace()
    {
        Fixture f;
        // Set after the view was built, so the view has to take up the change and not just read
        // the flag at construction.
        f.workspace->setReadOnly(true);
        const DataTableInputs &inputs = f.view->grid()->inputs();
        QVERIFY(!inputs.isEditable);
        QCOMPARE(inputs.readOnlyReason, std::optional<QString>("Connection is read-only"));
        f.view->selectionChanged({1});
        // The callback still works on a read-only connection: it stages nothing and leaves a
        // console notice saying why.
        inputs.onDeleteKey();
        QCOMPARE(f.notices(),
                 QStringList({QStringLiteral("Connection is read-only \u2014 delete blocked.")}));
        QVERIFY(!f.view->pendingDeletesBar()->isVisible());
    }

    void inspectorFollowsTheSelection()
    {
        Fixture f;
        f.view->rowSelected(1);
        QVERIFY(f.workspace->inspectedRow());
        // Offsets count from 0 and the inspected row's index from 1, so offset 1 is reported as 2.
        QCOMPARE(f.workspace->inspectedRow()->rowIndex, 2);
        QCOMPARE(f.workspace->inspectedRow()->table, QStringLiteral("people"));
        QCOMPARE(f.workspace->inspectedRow()->values.at(1), CellText(QStringLiteral("Grace")));
        QVERIFY(f.workspace->inspectedRow()->identity);
        // The result has five rows, so offset 9 names none and the inspector keeps the row it had.
        f.view->rowSelected(9);
        QCOMPARE(f.workspace->inspectedRow()->rowIndex, 2);
        // Two selected rows leave no single one to inspect, so the inspected row is cleared.
        f.view->selectionChanged({0, 1});
        QVERIFY(!f.workspace->inspectedRow());
    }

    void loadedRowsOnlyNoteNeedsTruncationAndSort()
    {
        Fixture f(true);
        QVERIFY(!f.view->loadedRowsOnlyLabel()->isVisible());
        // Sorting a truncated result orders only the rows that were loaded, which the note tells
        // the user. By name they run Ada, Barbara, Edsger, Grace, Ken, so Barbara moves to offset
        // 1, where Grace was.
        f.view->grid()->inputs().onSortChange(
            SortKey {QStringLiteral("name"), SortDirection::asc, false});
        QVERIFY(f.view->loadedRowsOnlyLabel()->isVisible());
        QTRY_COMPARE(f.view->grid()->inputs().rows.cell(1, 1), CellText(QStringLiteral("Barbara")));
        QCOMPARE(f.view->grid()->inputs().rows.cell(4, 1), CellText(QStringLiteral("Ken")));
    }

    // The commit outlives the view: it ends and asks for its refresh all the same.
    void commitFinishesAfterTheViewIsGone()
    {
        Fixture f;
        // Holding the UPDATE in the driver keeps the commit under way until release(), which gives
        // the test a sure moment to destroy the view.
        f.driver->setHoldWhen([](const QString &sql) { return sql.startsWith("UPDATE"); });
        f.view->grid()->inputs().onCellEdited(0, 1, QStringLiteral("Augusta"));
        f.view->grid()->inputs().onCommit();
        QTRY_COMPARE(f.driver->waitingExecutes(), 1);
        // A weak pointer does not keep the state alive, so expired() shows whether anyone else
        // does: the running commit must hold it after the view has gone, and let go once finished.
        const std::weak_ptr<EditableResultState> state = f.view->state();
        f.view.reset();
        QVERIFY(!state.expired());
        f.driver->release();
        // The scripted UPDATE returns no row, so the result is re-run.
        QTRY_COMPARE(f.refreshes, 1);
        QTRY_VERIFY(state.expired());
    }

    void gallery_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::newRow("light") << int(KitStyle::Scheme::Light);
        QTest::newRow("dark") << int(KitStyle::Scheme::Dark);
    }
    // Writes two images per scheme, such as editable-edits-dark.png, and checks only that they
    // could be saved. The style is set on the whole application, so light is put back at the end.
    void gallery()
    {
        QFETCH(int, scheme);
        const auto s = KitStyle::Scheme(scheme);
        KitStyle::apply(*qApp, s);
        const QString name = s == KitStyle::Scheme::Dark ? "dark" : "light";
        const QString dir = test::galleryDir(QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR));
        Fixture f;
        f.view->grid()->inputs().onCellEdited(0, 1, QStringLiteral("Augusta"));
        f.view->grid()->inputs().onCellEdited(2, 1, std::nullopt);
        // Lets pending layout and paint work run first, so that the bar that has just appeared is
        // in the picture.
        QApplication::processEvents();
        QVERIFY(f.view->grab().save(dir + "/editable-edits-" + name + ".png"));
        // The edits are dropped before rows are staged, so the second image shows deletes alone.
        f.view->state()->cancelEdits();
        f.view->selectionChanged({1, 3});
        f.view->grid()->inputs().onDeleteKey();
        QApplication::processEvents();
        QVERIFY(f.view->grab().save(dir + "/editable-deletes-" + name + ".png"));
        KitStyle::apply(*qApp, KitStyle::Scheme::Light);
    }
};

QTEST_MAIN(EditableSQLResultTest)
#include "tst_editable_sql_result.moc"
