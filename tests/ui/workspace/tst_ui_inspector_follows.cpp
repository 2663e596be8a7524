/*
 * Checks that the result grids, the row inspector beside them and the database agree after edits,
 * saves, deletes, sorts, page loads, tab switches and new runs. A grid's selection sets the
 * state's inspected row, which fills the inspector; a save from either one goes to the database
 * and then into what the other shows. Work ends asynchronously, so tests poll with a time limit,
 * often the database first and the widgets after it. Views are built anew on a tab switch or a new
 * run, so a widget pointer must not be used across one without a QPointer or a fresh lookup.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/SavedQueryStore.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/platform/UserDefaults.h"
#include "core/results/SQLTabModel.h"
#include "core/sessions/DatabaseSession.h"
#include "core/store/Connection.h"
#include "ui/results/DataNSTableView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/EditableSQLResult.h"
#include "ui/results/InlineCellEditor.h"
#include "ui/results/ReadOnlyResultGrid.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/results/SQLResultPanel.h"
#include "ui/results/SQLTabView.h"
#include "ui/tables/CellValueEditor.h"
#include "ui/tables/DataGridFooter.h"
#include "ui/tables/RowInspectorContent.h"
#include "ui/tables/RowInspectorPane.h"
#include "ui/tables/TableDataTab.h"
#include "ui/workspace/EditorTabsContainer.h"
#include "ui/workspace/WorkspaceView.h"

#include <QApplication>
#include <QHeaderView>
#include <QToolButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;

namespace {

// Positions in the row (id, name, city), as the people table and the plain people query give it.
// They serve both as grid columns and as inspector fields; a query with another column order needs
// its own constants.
constexpr int kName = 1;
constexpr int kCity = 2;
// Milliseconds. This is the upper limit of a poll, not a delay: a condition that holds earlier
// ends the wait at once.
constexpr int kLong = 30000;
constexpr int kItemName = 1;

// A workspace over a real database of three people, shown in its real view: the tabs it opens
// get their real contents and the inspected row the real inspector. On SQLite the table has a
// primary key; on PostgreSQL it has none, so its rows are known by their physical row ids,
// which every UPDATE moves, unless asked for a key.
struct Workspace
{
    // Declared first because the defaults' initializer below already asks it for a path, and
    // destroyed last, after everything that keeps files in it.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    // Read once, by open(), when the state is created. A test that needs other options sets them
    // before that call; later changes have no effect on the workspace.
    WorkspaceOptions options;
    test::SavedQueryStore store;
    DatabaseEngine engine = DatabaseEngine::sqlite;
    QString schema = QStringLiteral("main");
    Connection *connection = nullptr;
    DatabaseSessionPtr session;
    WorkspaceStatePtr state;
    std::unique_ptr<WorkspaceView> view;
    // On PostgreSQL, this many rows in a second table with a key: items (id, name, email).
    int items = 0;

    // Gives false when the SQLite file cannot be made or the session ends up without a driver, so
    // callers wrap it in QVERIFY. Leaving out keyedTable means a key on SQLite and none on
    // PostgreSQL; passing true gives both engines the same keyed table.
    bool open(DatabaseEngine e = DatabaseEngine::sqlite, std::optional<bool> keyedTable = {})
    {
        engine = e;
        options.spool = ResultSpool(dir.filePath(QStringLiteral("spool")));
        const QString path = dir.filePath(QStringLiteral("people.sqlite"));
        if (engine == DatabaseEngine::sqlite && !test::makeSQLiteFile(path, {}))
            return false;
        connection = new Connection(QStringLiteral("People"), engine, QString(), 0, QString(),
                                    QString(), SSLMode::prefer, false, path);
        store.context().insert(connection);
        store.context().save();
        session = std::make_shared<DatabaseSession>(connection->id(), engine);
        test::waitFor(session->connect(test::engineParameters(engine, {path}), nullptr));
        // A failed connection shows as a missing driver. It is checked before the first statement,
        // since nothing below could run without one.
        if (!session->driver())
            return false;
        const bool keyed = keyedTable.value_or(engine == DatabaseEngine::sqlite);
        if (engine == DatabaseEngine::postgres) {
            // Each opening gets its own schema, so test runs that share a server do not meet. The
            // name is "follow_" and 12 lower-case hex digits, which starts with a letter and so
            // needs no quoting in the statements below.
            schema = QStringLiteral("follow_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            run(QStringLiteral("CREATE SCHEMA ") + schema);
        }
        run(QStringLiteral("CREATE TABLE %1 (id integer%2, name text, city text)")
                .arg(people(), keyed ? QStringLiteral(" PRIMARY KEY") : QString()));
        // The ids run from 1 in the order of insertion, so in a result sorted by id the row at
        // offset 2 is id 3, Edsger. The tests lean on this shift by one throughout.
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'Ada', 'London'), (2, 'Grace', "
                           "'Arlington'), (3, 'Edsger', 'Austin')")
                .arg(people()));
        if (engine == DatabaseEngine::postgres && items > 0) {
            run(QStringLiteral("CREATE TABLE %1.items (id integer PRIMARY KEY, name text, "
                               "email text)")
                    .arg(schema));
            run(QStringLiteral("INSERT INTO %1.items SELECT g, 'item ' || g, 'item' || g || "
                               "'@example.com' FROM generate_series(1, %2) AS g")
                    .arg(schema)
                    .arg(items));
        }
        // The tables are created before the workspace state, so a reading of the schema that it
        // starts can already find them.
        state = WorkspaceState::create(connection->id(), session, false, options);
        view = std::make_unique<WorkspaceView>(state, connection, defaults,
                                               WorkspaceViewDurations {0, 0, 0});
        // Clicks are aimed at real cell positions, so the window has to be shown and wide enough
        // for the grid and the inspector side by side.
        view->resize(1500, 800);
        view->show();
        return true;
    }
    ~Workspace()
    {
        // The widgets go first, while the state they show is still there. Cancelled tasks then get
        // event passes to end in, and deferred deletes are delivered by hand, before the session
        // that they may use is closed.
        view.reset();
        if (state)
            state->cancelAllTasks();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Only PostgreSQL needs this: its schema lives on the server and would remain there, while
        // the SQLite file goes with the temporary directory. It needs the connection, hence its
        // place before the disconnect.
        if (session && session->driver() && engine == DatabaseEngine::postgres)
            run(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
        if (session)
            test::waitFor(session->disconnect());
    }

    QString people() const
    {
        return engine == DatabaseEngine::postgres ? schema + QStringLiteral(".people")
                                                  : QStringLiteral("people");
    }
    // Waits for the statement to end and uses the workspace's own session, but goes past grids and
    // inspector. That is how tests see what is really stored, and how they change data behind a
    // grid's back.
    QueryResult run(const QString &sql) { return test::waitFor(session->run(sql, {})); }
    // Opens an SQL tab with the result of a plain selection of all people; gives its id.
    QUuid openPeopleQuery()
    {
        const QString sql
            = QStringLiteral("SELECT id, name, city FROM %1 ORDER BY id").arg(people());
        // The statement is run here and its result handed over with the text. Opening selects the
        // new tab, which is why the selected id can be read without a check.
        state->openSQLTab(sql, run(sql));
        return *state->selectedTabID();
    }
    CellText stored(int id, const QString &column)
    {
        return run(QStringLiteral("SELECT %1 FROM %2 WHERE id = %3").arg(column, people()).arg(id))
            .rows.row(0)
            .value(0);
    }
    std::optional<RelationInfo> relation(const QString &name = QStringLiteral("people")) const
    {
        // The list is null until the schema has been read, and the loop then runs over an empty
        // one. Callers poll until the relation appears and only then dereference it.
        const QList<RelationInfo> *relations = state->schemaStore()->relations().value();
        for (const RelationInfo &relation : relations ? *relations : QList<RelationInfo>()) {
            if (relation.schema == schema && relation.name == name)
                return relation;
        }
        return std::nullopt;
    }
    qint64 itemCount()
    {
        return run(QStringLiteral("SELECT count(*) FROM %1.items").arg(schema))
            .rows.row(0)
            .value(0)
            ->toLongLong();
    }
    // Opens the table in a table tab and waits for its first page.
    TableDataTab *openTableTab(const QString &name, int rows)
    {
        // Two waits follow each other: one until the schema knows the table, one until the page is
        // there and editable. The rows argument is the size of the first page, not of the table:
        // 200 for the 450 items.
        if (!QTest::qWaitFor([&] { return relation(name).has_value(); }, kLong))
            return nullptr;
        state->openTable(*relation(name));
        TableDataTab *tab = nullptr;
        const bool loaded = QTest::qWaitFor(
            [&] {
                // Looked up again on each pass, because the view may not exist yet or may be
                // replaced while waiting. The lambda leaves the last one found in the outer
                // variable.
                tab = content<TableDataTab>();
                return tab && tab->model()->pageState()
                    && tab->model()->pageState()->rows().size() == rows
                    && tab->model()->isEditable();
            },
            kLong);
        return loaded ? tab : nullptr;
    }
    // The grid of the people table in a table tab, or of the people query in an SQL tab,
    // once it takes edits.
    DataTableView *peopleGrid(bool tableTab)
    {
        if (tableTab) {
            TableDataTab *tab = openTableTab(QStringLiteral("people"), 3);
            return tab ? tab->grid() : nullptr;
        }
        // The relation is awaited before the query is opened, so the schema already knows the
        // table when the result's grid is built.
        if (!QTest::qWaitFor([&] { return relation().has_value(); }, kLong))
            return nullptr;
        openPeopleQuery();
        EditableSQLResult *result = nullptr;
        const bool editable = QTest::qWaitFor(
            [&] {
                result = content<EditableSQLResult>();
                return result && result->grid()->inputs().isEditable;
            },
            kLong);
        return editable ? result->grid() : nullptr;
    }
    // Reads the content without a null check, so the matching tab has to be the one on show.
    bool committingEdits(bool tableTab) const
    {
        if (tableTab)
            return content<TableDataTab>()->model()->isCommittingEdits();
        return content<EditableSQLResult>()->state()->isCommittingEdits();
    }
    // The first cell of the inspected row.
    CellText inspectedID() const
    {
        // Without an inspected row this is an empty CellText, so a comparison with an expected id
        // fails cleanly and can be polled while the row is still on its way.
        return state->inspectedRow() ? state->inspectedRow()->values.value(0) : CellText();
    }
    template<typename Content>
    Content *content() const
    {
        // Searches the whole tree under the tabs container and gives the first match, or null when
        // the current content has no such widget. An old view awaiting deletion is still found, so
        // tests wait for it to go before they look for its successor.
        return view->tabsContainer()->findChild<Content *>();
    }
    // Selects a table tab and then the SQL tab again, whose view is then built anew; gives
    // the content shown after the return.
    template<typename Content>
    Content *leaveAndReturn(const QUuid &sqlTab)
    {
        // The QPointer turns null only when the old view is really destroyed. Waiting for that,
        // and not just for the table tab to appear, makes sure that the view returned later is a
        // new one.
        const QPointer<Content> left = content<Content>();
        state->openTable(*relation());
        if (!QTest::qWaitFor([&] { return content<TableDataTab>() && left.isNull(); }, kLong))
            return nullptr;
        state->setSelectedTabID(sqlTab);
        return QTest::qWaitFor([&] { return content<Content>() != nullptr; }, kLong)
            ? content<Content>()
            : nullptr;
    }
    RowInspectorContent *inspector() const
    {
        // Each step may be missing: there is no side pane while nothing is inspected, or it may
        // hold something else. Null therefore means that no inspector is on show.
        QWidget *pane = view->sidePane();
        auto *inspector = pane ? pane->findChild<RowInspectorPane *>() : nullptr;
        return inspector ? inspector->content() : nullptr;
    }
    // What the inspector's card of field shows.
    std::optional<QString> shown(int field) const
    {
        // Nothing is returned both for a card or editor not built yet and for one without a value,
        // so tests wait for allCardsBuilt() before they rely on it.
        RowInspectorContent *content = inspector();
        RowInspectorCard *card = content ? content->card(field) : nullptr;
        return card && card->editor() ? card->editor()->value() : std::nullopt;
    }
};

// A click on the row's first cell, as a user selects it.
void clickRow(DataTableView *grid, int row)
{
    // The row is a position as displayed, not an id: after a sort the same number reaches another
    // record. The cell's centre is taken from the view itself, so it fits the current column
    // widths.
    DataNSTableView *table = grid->tableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->cellRect(grid->model()->index(row, 0)).center());
}

void clickSection(DataTableView *grid, int section)
{
    QHeaderView *header = grid->tableView()->horizontalHeader();
    // The point lies 15 pixels inside the section's left edge, since a press near a border between
    // sections would start a resize and not a sort.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 15, header->height() / 2));
}

// Delete and then Ctrl+S on the grid, as a user stages and saves a deletion.
void deleteAndSave(DataTableView *grid)
{
    // The key events go to the table view itself, the same way as from a keyboard. With no row
    // selected the first one has nothing to stage, and then the second has nothing to save.
    QTest::keyClick(grid->tableView(), Qt::Key_Delete);
    QTest::keyClick(grid->tableView(), Qt::Key_S, Qt::ControlModifier);
}

QSet<qint64> shownSelection(DataTableView *grid)
{
    // Returned as a set, so that a comparison does not depend on the order in which the view lists
    // its rows.
    const QList<qint64> rows = grid->tableView()->selectedRowIndexes();
    return QSet<qint64>(rows.cbegin(), rows.cend());
}

// The two grids that stage work on a table's rows.
void addGridHosts()
{
    QTest::addColumn<bool>("tableTab");
    QTest::newRow("table tab") << true;
    QTest::newRow("SQL tab") << false;
}

void reload(TableDataTab *tab)
{
    TableDataPageState *page = tab->model()->pageState().get();
    // The generation is noted before the refresh. Waiting for "idle" alone could succeed before
    // the load has begun; a higher number proves that new rows have arrived.
    const quint64 generation = page->pageGeneration();
    tab->model()->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(page->pageGeneration() > generation
                                 && page->loading() == TableDataPageState::LoadingState::idle,
                             kLong);
}

} // namespace

// QtTest needs the enum as a metatype to carry it in a data column, and the macro has to stand
// outside any namespace, hence the full name.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

class UiInspectorFollowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theTableTabClearsTheInspectorOnceItsRowsChange_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("SQLite, by key") << DatabaseEngine::sqlite;
        QTest::newRow("PostgreSQL, by row id") << DatabaseEngine::postgres;
    }

    // The table browser: the inspector's own save shows in the grid; saved inline edits and a
    // later page load clear the inspector, so it never shows a row as it was before them.
    void theTableTabClearsTheInspectorOnceItsRowsChange()
    {
        QFETCH(DatabaseEngine, engine);
        VANTOREL_REQUIRE_ENGINE(engine);
        Workspace w;
        QVERIFY(w.open(engine));
        // The tab is opened from the schema's own entry, so that entry has to exist before it is
        // dereferenced.
        QTRY_VERIFY_WITH_TIMEOUT(w.relation(), kLong);
        w.state->openTable(*w.relation());
        QTRY_VERIFY_WITH_TIMEOUT(w.content<TableDataTab>(), kLong);
        TableDataTab *tab = w.content<TableDataTab>();
        QTRY_VERIFY_WITH_TIMEOUT(tab->model()->pageState()
                                     && tab->model()->pageState()->rows().size() == 3,
                                 kLong);
        QTRY_VERIFY_WITH_TIMEOUT(tab->model()->isEditable(), kLong);
        const auto inspectSecondRow = [&] {
            // Calls the two handlers a grid click would reach, selection first and chosen row
            // second. Offset 1 is id 2, Grace in Arlington.
            tab->grid()->inputs().onSelectionChanged({1});
            tab->grid()->inputs().onRowSelected(1);
            QTRY_VERIFY(w.inspector() && w.inspector()->allCardsBuilt());
        };
        inspectSecondRow();
        QCOMPARE(w.shown(kCity), std::optional<QString>("Arlington"));

        w.inspector()->model()->setValue(kName, QStringLiteral("Grace H."));
        w.inspector()->model()->save();
        QTRY_COMPARE_WITH_TIMEOUT(w.stored(2, "name"), CellText("Grace H."), kLong);
        QTRY_COMPARE(tab->model()->pageState()->rows().at(1).at(kName), CellText("Grace H."));

        // On PostgreSQL this table has no key, and the inspector's save has just moved the row. A
        // second save of the same row lands only if the grid has taken over its new row id.
        tab->grid()->inputs().onCellEdited(1, kCity, QStringLiteral("New York"));
        tab->grid()->inputs().onCommit();
        QTRY_COMPARE_WITH_TIMEOUT(w.stored(2, "city"), CellText("New York"), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!w.state->inspectedRow(), kLong);

        // Chosen again because the commit has cleared the inspector. It now has to show New York,
        // and the reload below clears it a second time although no value changed.
        inspectSecondRow();
        QCOMPARE(w.shown(kCity), std::optional<QString>("New York"));
        reload(tab);
        QTRY_VERIFY(!w.state->inspectedRow());
    }

    // An SQL tab's editable result: an inline save shows in the inspector, the inspector's own
    // save shows in the grid, and a deleted row clears the inspector once the result is read
    // again.
    void theInspectorFollowsTheSQLResultsRow()
    {
        Workspace w;
        QVERIFY(w.open());
        const QString sql = QStringLiteral("SELECT id, name, city FROM people ORDER BY id");
        QTRY_VERIFY_WITH_TIMEOUT(w.relation(), kLong);
        w.state->openSQLTab(sql, w.run(sql));
        QTRY_VERIFY_WITH_TIMEOUT(w.content<EditableSQLResult>(), kLong);
        EditableSQLResult *grid = w.content<EditableSQLResult>();
        // Offset 2 is id 3, Edsger in Austin, the row which this test edits, renames and finally
        // deletes.
        grid->selectionChanged({2});
        grid->rowSelected(2);
        QTRY_VERIFY(w.inspector() && w.inspector()->allCardsBuilt());
        QCOMPARE(w.shown(kCity), std::optional<QString>("Austin"));

        grid->grid()->inputs().onCellEdited(2, kCity, QStringLiteral("Eindhoven"));
        grid->grid()->inputs().onCommit();
        QTRY_COMPARE_WITH_TIMEOUT(w.stored(3, "city"), CellText("Eindhoven"), kLong);
        QTRY_COMPARE_WITH_TIMEOUT(w.shown(kCity), std::optional<QString>("Eindhoven"), kLong);
        // The index is the displayed position counted from one, so offset 2 gives 3.
        QCOMPARE(w.state->inspectedRow()->rowIndex, 3);

        w.inspector()->model()->setValue(kName, QStringLiteral("E. W. Dijkstra"));
        w.inspector()->model()->save();
        QTRY_COMPARE_WITH_TIMEOUT(w.stored(3, "name"), CellText("E. W. Dijkstra"), kLong);
        QTRY_COMPARE(grid->state()->displayedCell(2, kName), CellText("E. W. Dijkstra"));
        QCOMPARE(w.shown(kName), std::optional<QString>("E. W. Dijkstra"));

        // Two steps on purpose: the delete key only stages the row, and commitDeletes() then
        // writes it. The selection is set first because staging goes by what is selected.
        grid->selectionChanged({2});
        grid->grid()->inputs().onDeleteKey();
        grid->state()->commitDeletes();
        QTRY_COMPARE_WITH_TIMEOUT(w.run(QStringLiteral("SELECT count(*) FROM people")).rows.row(0),
                                  Row({QStringLiteral("2")}), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!w.state->inspectedRow(), kLong);
        QTRY_VERIFY(!w.inspector());
    }

    // An SQL result's computed columns show in the inspector but are not the table's: a save
    // neither writes nor reads them back, whether the expression has a name of its own or
    // shares a table column's.
    void computedColumnsStayOutOfTheInspectorsSave_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("computed");
        // Two engines times two aliases give four rows. The alias "name" is the harder one,
        // because it matches a real column of the table although the value is an expression.
        for (const auto &[name, engine] : {std::pair {"SQLite", DatabaseEngine::sqlite},
                                           {"PostgreSQL", DatabaseEngine::postgres}}) {
            QTest::addRow("%s, own name", name)
                << engine << QStringLiteral("upper(name) AS shout");
            QTest::addRow("%s, a column's name", name)
                << engine << QStringLiteral("upper(name) AS name");
        }
    }
    void computedColumnsStayOutOfTheInspectorsSave()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, computed);
        VANTOREL_REQUIRE_ENGINE(engine);
        Workspace w;
        // A key is asked for on both engines, so PostgreSQL rows are identified the same way as
        // those of SQLite.
        QVERIFY(w.open(engine, true));
        QTRY_VERIFY_WITH_TIMEOUT(w.relation(), kLong);
        const QString sql
            = QStringLiteral("SELECT id, city, %1 FROM %2 ORDER BY id").arg(computed, w.people());
        w.state->openSQLTab(sql, w.run(sql));
        EditableSQLResult *grid = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((grid = w.content<EditableSQLResult>())
                                     && grid->grid()->inputs().isEditable,
                                 kLong);
        grid->selectionChanged({2});
        grid->rowSelected(2);
        QTRY_VERIFY(w.inspector() && w.inspector()->allCardsBuilt());
        // The query selects id, city and the expression, so city is field 1 here and not kCity,
        // and the computed value is field 2.
        constexpr int kCityField = 1;
        constexpr int kComputed = 2;

        RowInspectorModel *model = w.inspector()->model();
        model->setValue(kComputed, QStringLiteral("typed"));
        // Typing into the computed field is not taken as a change, so by itself it gives the save
        // nothing to write.
        QVERIFY(!model->hasChanges());
        model->setValue(kCityField, QStringLiteral("Eindhoven"));
        model->save();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isSaving(), kLong);
        QCOMPARE(model->saveError(), std::optional<QString>());
        QCOMPARE(w.stored(3, "city"), CellText("Eindhoven"));
        // The stored name proves that neither the typed text nor the upper-case value reached the
        // table, which matters most when the alias is "name". The computed cell keeps EDSGER in
        // the grid and in the inspector, where its editor is disabled.
        QCOMPARE(w.stored(3, "name"), CellText("Edsger"));
        QCOMPARE(grid->state()->displayedCell(2, kCityField), CellText("Eindhoven"));
        QCOMPARE(grid->state()->displayedCell(2, kComputed), CellText("EDSGER"));
        QCOMPARE(w.shown(kComputed), std::optional<QString>("EDSGER"));
        QVERIFY(!w.inspector()->card(kComputed)->editor()->isEnabled());
    }

    void savedRowsOutliveATabSwitch_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<bool>("spooled");
        QTest::newRow("SQLite, kept in memory") << DatabaseEngine::sqlite << false;
        QTest::newRow("SQLite, spooled to disk") << DatabaseEngine::sqlite << true;
        QTest::newRow("PostgreSQL, kept in memory") << DatabaseEngine::postgres << false;
    }

    // Rows saved in an SQL tab's grid (inline and from the inspector) are what the tab shows
    // when selected again, whether its result stayed in memory or went to the spool. The
    // statement is not run again: a change made elsewhere meanwhile does not show.
    void savedRowsOutliveATabSwitch()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(bool, spooled);
        VANTOREL_REQUIRE_ENGINE(engine);
        Workspace w;
        // With a limit of one, opening a second SQL tab pushes this one's result out to the spool;
        // with two it can stay in memory. It has to be set before open() hands the options over.
        w.options.hydratedSQLTabLimit = spooled ? 1 : 2;
        QVERIFY(w.open(engine, true));
        QTRY_VERIFY_WITH_TIMEOUT(w.relation(), kLong);
        const QUuid sqlTab = w.openPeopleQuery();
        QTRY_VERIFY_WITH_TIMEOUT(w.content<EditableSQLResult>(), kLong);
        EditableSQLResult *grid = w.content<EditableSQLResult>();
        grid->grid()->inputs().onCellEdited(2, kCity, QStringLiteral("Eindhoven"));
        grid->grid()->inputs().onCommit();
        QTRY_COMPARE_WITH_TIMEOUT(w.stored(3, "city"), CellText("Eindhoven"), kLong);
        // A different row than the inline edit, so both kinds of save leave their own mark: city
        // on offset 2 and name on offset 1.
        grid->selectionChanged({1});
        grid->rowSelected(1);
        QTRY_VERIFY(w.inspector() && w.inspector()->allCardsBuilt());
        w.inspector()->model()->setValue(kName, QStringLiteral("Grace H."));
        w.inspector()->model()->save();
        QTRY_COMPARE_WITH_TIMEOUT(w.stored(2, "name"), CellText("Grace H."), kLong);
        QTRY_COMPARE(grid->state()->displayedCell(1, kName), CellText("Grace H."));
        // Written past the grid, after its saves. The tab must go on showing London for id 1;
        // Paris would mean that the statement had been run again.
        w.run(QStringLiteral("UPDATE %1 SET city = 'Paris' WHERE id = 1").arg(w.people()));

        // The model belongs to the tab and not to its view, so it can be watched while another tab
        // is on show.
        const std::shared_ptr<SQLTabModel> model = w.state->sqlTabModels().value(sqlTab);
        if (spooled) {
            w.state->openSQLTab(QStringLiteral("SELECT 1"), w.run(QStringLiteral("SELECT 1")));
            QTRY_COMPARE_WITH_TIMEOUT(model->resultState().kind, SQLResultPanelState::Kind::spilled,
                                      kLong);
        } else {
            w.state->openTable(*w.relation());
            QTRY_VERIFY_WITH_TIMEOUT(w.content<TableDataTab>(), kLong);
        }
        // Waits until the old grid is gone; otherwise the lookup after the return could find it
        // and the test would prove nothing about the new one.
        QTRY_VERIFY(!w.content<EditableSQLResult>());
        w.state->setSelectedTabID(sqlTab);
        QTRY_VERIFY_WITH_TIMEOUT(w.content<EditableSQLResult>(), kLong);
        const EditableResultState &shown = *w.content<EditableSQLResult>()->state();
        QCOMPARE(shown.displayedCell(2, kCity), CellText("Eindhoven"));
        QCOMPARE(shown.displayedCell(1, kName), CellText("Grace H."));
        QCOMPARE(shown.displayedCell(0, kCity), CellText("London"));
        // The panel's own result has to carry the saved value as well, not only the cells the grid
        // displays.
        QCOMPARE(w.content<SQLResultPanel>()->state().result.rows.row(2).at(kCity),
                 CellText("Eindhoven"));

        // A save in the grid drawn again lands over the earlier ones.
        w.content<EditableSQLResult>()->grid()->inputs().onCellEdited(0, kName,
                                                                      QStringLiteral("Ada L."));
        w.content<EditableSQLResult>()->grid()->inputs().onCommit();
        QTRY_COMPARE_WITH_TIMEOUT(w.stored(1, "name"), CellText("Ada L."), kLong);
        // All three saves are now together in the tab's stored result: Ada L. from the new grid,
        // Eindhoven and Grace H. from the one that was destroyed.
        QTRY_COMPARE(model->resultState().result.rows.row(0).at(kName), CellText("Ada L."));
        QCOMPARE(model->resultState().result.rows.row(2).at(kCity), CellText("Eindhoven"));
        QCOMPARE(model->resultState().result.rows.row(1).at(kName), CellText("Grace H."));
    }

    void stagedWorkOutlivesATabSwitch_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<bool>("deletes");
        QTest::newRow("SQLite, a cell edit") << DatabaseEngine::sqlite << false;
        QTest::newRow("SQLite, a staged delete") << DatabaseEngine::sqlite << true;
        QTest::newRow("PostgreSQL, a cell edit") << DatabaseEngine::postgres << false;
        QTest::newRow("PostgreSQL, a staged delete") << DatabaseEngine::postgres << true;
    }

    // What an SQL tab's editable grid holds beyond its rows (staged work, the sort, the
    // selection) is what the tab shows when selected again, and its commit still lands; a new
    // run of the tab starts a fresh grid.
    void stagedWorkOutlivesATabSwitch()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(bool, deletes);
        VANTOREL_REQUIRE_ENGINE(engine);
        Workspace w;
        QVERIFY(w.open(engine, true));
        QTRY_VERIFY_WITH_TIMEOUT(w.relation(), kLong);
        const QUuid sqlTab = w.openPeopleQuery();
        QTRY_VERIFY_WITH_TIMEOUT(w.content<EditableSQLResult>(), kLong);
        QPointer<EditableSQLResult> left = w.content<EditableSQLResult>();
        const SortKey byName {QStringLiteral("name"), SortDirection::desc, false};
        // Sorting by name downwards turns the offsets 0, 1, 2 into the order 1, 2, 0.
        left->state()->setSort(byName);
        // Grace, Edsger, Ada.
        QTRY_VERIFY(left->state()->order() == QList<qint64>({1, 2, 0}));
        // Displayed row 1 is offset 2 of the result, that is id 3, Edsger. Selections, staged
        // deletes and edit keys below count displayed positions, so they say 1 and not 2.
        clickRow(left->grid(), 1);
        QCOMPARE(left->state()->selectedOffsets(), QSet<qint64>({1}));
        if (deletes)
            left->grid()->inputs().onDeleteKey();
        else
            left->grid()->inputs().onCellEdited(1, kCity, QStringLiteral("Eindhoven"));

        EditableSQLResult *back = w.leaveAndReturn<EditableSQLResult>(sqlTab);
        // Both conditions matter: a new grid was built and the old one is destroyed, so what is
        // compared next was carried over and did not simply survive in the widget.
        QVERIFY(back && left.isNull());
        QCOMPARE(back->state()->sort(), std::optional<SortKey>(byName));
        QCOMPARE(back->state()->displayedCell(1, kName), CellText("Edsger"));
        QCOMPARE(back->grid()->tableView()->selectedRowIndexes(), QList<qint64>({1}));
        if (deletes) {
            QCOMPARE(back->state()->pendingDeleteOffsets(), QSet<qint64>({1}));
            QVERIFY(back->pendingDeletesBar()->isVisible());
        } else {
            QCOMPARE(back->state()->pendingEdits().value(CellKey {1, kCity}),
                     CellText("Eindhoven"));
            QVERIFY(back->pendingEditsBar()->isVisible());
        }
        // Only the bar for the work that is really staged may show; the other one must stay
        // hidden.
        QVERIFY(!(deletes ? back->pendingEditsBar() : back->pendingDeletesBar())->isVisible());

        // One commit handler serves both cases and writes whichever work is staged.
        back->grid()->inputs().onCommit();
        if (deletes) {
            // The re-run a delete asks for comes from the grid shown now.
            QTRY_COMPARE_WITH_TIMEOUT(
                w.run(QStringLiteral("SELECT count(*) FROM %1").arg(w.people())).rows.row(0),
                Row({QStringLiteral("2")}), kLong);
            // The row chosen before the switch.
            QCOMPARE(w.run(QStringLiteral("SELECT count(*) FROM %1 WHERE name = 'Edsger'")
                               .arg(w.people()))
                         .rows.row(0),
                     Row({QStringLiteral("0")}));
            QTRY_VERIFY_WITH_TIMEOUT(
                w.content<EditableSQLResult>()
                    && w.content<EditableSQLResult>()->state()->result().rows.count() == 2,
                kLong);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(w.stored(3, "city"), CellText("Eindhoven"), kLong);
        }

        // Stages an edit that is never committed, so that the new run has something to discard
        // besides the sort.
        w.content<EditableSQLResult>()->grid()->inputs().onCellEdited(0, kCity,
                                                                      QStringLiteral("Paris"));
        QPointer<EditableSQLResult> beforeRun = w.content<EditableSQLResult>();
        w.content<SQLTabView>()->sqlTab()->rerunLastBatch();
        // The old grid has to be destroyed and a new one present; the first alone is also true in
        // the moment between the two.
        QTRY_VERIFY_WITH_TIMEOUT(beforeRun.isNull() && w.content<EditableSQLResult>(), kLong);
        QVERIFY(w.content<EditableSQLResult>()->state()->pendingEdits().isEmpty());
        QVERIFY(!w.content<EditableSQLResult>()->state()->sort());
    }

    // A read-only result keeps its sort, order and selection across a tab switch too.
    void theReadOnlyGridsSortOutlivesATabSwitch()
    {
        Workspace w;
        QVERIFY(w.open());
        QTRY_VERIFY_WITH_TIMEOUT(w.relation(), kLong);
        // The key column id is left out of the selection, and the result comes up in the read-only
        // grid.
        const QString sql = QStringLiteral("SELECT name, city FROM people ORDER BY id");
        w.state->openSQLTab(sql, w.run(sql));
        const QUuid sqlTab = *w.state->selectedTabID();
        QTRY_VERIFY_WITH_TIMEOUT(w.content<ReadOnlyResultGrid>(), kLong);
        QPointer<ReadOnlyResultGrid> left = w.content<ReadOnlyResultGrid>();
        const SortKey byName {QStringLiteral("name"), SortDirection::desc, false};
        left->setSort(byName);
        QTRY_VERIFY(left->order() == QList<qint64>({1, 2, 0}));
        // In the order Grace, Edsger, Ada the displayed row 2 is Ada, which the row check after
        // the return confirms.
        clickRow(left->dataTable(), 2);
        QCOMPARE(left->selectedOffsets(), QSet<qint64>({2}));

        ReadOnlyResultGrid *back = w.leaveAndReturn<ReadOnlyResultGrid>(sqlTab);
        QVERIFY(back && left.isNull());
        QCOMPARE(back->sort(), std::optional<SortKey>(byName));
        QCOMPARE(back->order(), std::optional<QList<qint64>>({1, 2, 0}));
        QCOMPARE(back->displayedRows().row(2).value(0), CellText("Ada"));
        // The grid's own record of the selection and the rows highlighted in the table view are
        // kept apart, so both are compared.
        QCOMPARE(back->selectedOffsets(), QSet<qint64>({2}));
        QCOMPARE(back->dataTable()->tableView()->selectedRowIndexes(), QList<qint64>({2}));

        QPointer<ReadOnlyResultGrid> beforeRun = back;
        // A new run starts clean: unlike a tab switch, it drops the sort and the selection.
        w.content<SQLTabView>()->sqlTab()->rerunLastBatch();
        QTRY_VERIFY_WITH_TIMEOUT(beforeRun.isNull() && w.content<ReadOnlyResultGrid>(), kLong);
        QVERIFY(!w.content<ReadOnlyResultGrid>()->sort());
        QVERIFY(w.content<ReadOnlyResultGrid>()->selectedOffsets().isEmpty());
    }

    void aNewRunTakesTheReadOnlyRowOutOfTheInspector_data()
    {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<bool>("kept");
        // The only difference is the id column. With it the result is editable and its rows can be
        // found again by key; without it nothing ties an old row to a new one.
        QTest::newRow("read-only result") << "name, city" << false;
        QTest::newRow("editable result, followed by its key") << "id, name, city" << true;
    }

    // A row of a read-only result ("Query result") goes from the inspector once a new run
    // replaces its grid; a row of an editable result is followed into the new result by key.
    void aNewRunTakesTheReadOnlyRowOutOfTheInspector()
    {
        QFETCH(QString, columns);
        QFETCH(bool, kept);
        Workspace w;
        QVERIFY(w.open());
        QTRY_VERIFY_WITH_TIMEOUT(w.relation(), kLong);
        const QString sql = QStringLiteral("SELECT %1 FROM people ORDER BY id").arg(columns);
        w.state->openSQLTab(sql, w.run(sql));
        // The cast gives both branches of the conditional one type, as the two grid classes are
        // otherwise unrelated pointers here.
        QTRY_VERIFY_WITH_TIMEOUT(kept ? static_cast<QWidget *>(w.content<EditableSQLResult>())
                                      : w.content<ReadOnlyResultGrid>(),
                                 kLong);
        DataTableView *grid = kept ? w.content<EditableSQLResult>()->grid()
                                   : w.content<ReadOnlyResultGrid>()->dataTable();
        clickRow(grid, 0);
        QTRY_VERIFY(w.inspector() && w.inspector()->allCardsBuilt());
        QCOMPARE(w.state->inspectedRow()->table,
                 kept ? QStringLiteral("people") : QStringLiteral("Query result"));

        // The table view inside the grid is watched, since it goes with its grid; its end marks
        // the point where the new run has replaced the result.
        QPointer<DataTableView> before = grid;
        w.content<SQLTabView>()->sqlTab()->rerunLastBatch();
        QTRY_VERIFY_WITH_TIMEOUT(
            before.isNull() && (w.content<EditableSQLResult>() || w.content<ReadOnlyResultGrid>()),
            kLong);
        if (kept) {
            // Row 0 was Ada, and the new result holds her under the same key, so the inspector
            // keeps a row with her name in it.
            QTRY_VERIFY(w.state->inspectedRow());
            QCOMPARE(w.state->inspectedRow()->values.value(kName), CellText("Ada"));
        } else {
            QTRY_VERIFY(!w.state->inspectedRow());
            QTRY_VERIFY(!w.inspector());
        }
    }

    // A save still under way when the tab is left (its row locked by another session) shows
    // once the tab is selected again.
    void aSaveEndingAfterTheSwitchShows()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        Workspace w;
        QVERIFY(w.open(DatabaseEngine::postgres, true));
        // A second session, because a row lock does not hold up statements of the session that
        // took it. The workspace knows nothing of this one.
        auto blocker = std::make_shared<DatabaseSession>(w.connection->id(), w.engine);
        test::waitFor(blocker->connect(test::engineParameters(w.engine, {}), nullptr));
        QVERIFY(blocker->driver());
        QTRY_VERIFY_WITH_TIMEOUT(w.relation(), kLong);
        const QUuid sqlTab = w.openPeopleQuery();
        QTRY_VERIFY_WITH_TIMEOUT(w.content<EditableSQLResult>(), kLong);
        test::waitFor(blocker->run(QStringLiteral("BEGIN"), {}));
        // Holds the lock on id 3 until the transaction ends. The grid's UPDATE of that row has to
        // wait for it, which keeps the save under way for as long as the test needs.
        test::waitFor(blocker->run(
            QStringLiteral("SELECT * FROM %1 WHERE id = 3 FOR UPDATE").arg(w.people()), {}));

        EditableSQLResult *grid = w.content<EditableSQLResult>();
        grid->grid()->inputs().onCellEdited(2, kCity, QStringLiteral("Eindhoven"));
        grid->grid()->inputs().onCommit();
        // Makes sure that the save has begun before the tab is left; otherwise the test could pass
        // without an overlap.
        QTRY_VERIFY_WITH_TIMEOUT(grid->state()->isCommittingEdits(), kLong);
        w.state->openTable(*w.relation());
        QTRY_VERIFY_WITH_TIMEOUT(!w.content<EditableSQLResult>(), kLong);
        // Ending the transaction releases the lock, so the waiting UPDATE goes through at a moment
        // when no grid for it is on show.
        test::waitFor(blocker->run(QStringLiteral("ROLLBACK"), {}));
        QTRY_COMPARE_WITH_TIMEOUT(w.stored(3, "city"), CellText("Eindhoven"), kLong);
        test::waitFor(blocker->disconnect());

        w.state->setSelectedTabID(sqlTab);
        QTRY_VERIFY_WITH_TIMEOUT(w.content<EditableSQLResult>(), kLong);
        // Polled, not compared once: the value may be stored in the database before the end of the
        // save has reached the tab.
        QTRY_COMPARE_WITH_TIMEOUT(w.content<EditableSQLResult>()->state()->displayedCell(2, kCity),
                                  CellText("Eindhoven"), kLong);
    }

    void aPageLoadLeavesNoRowChosen_data()
    {
        QTest::addColumn<QString>("load");
        QTest::addColumn<QString>("firstID");
        // A page holds 200 rows sorted by id, so the next one begins with 201. Sorting by name
        // keeps id 1 in front, because 'item 1' precedes 'item 10' and 'item 2' as text.
        QTest::newRow("next page") << "next" << "201";
        QTest::newRow("header click") << "sort" << "1";
        QTest::newRow("refresh") << "refresh" << "1";
    }

    // A row chosen on one page is not chosen among the rows a load brings, even at the same
    // position: the grid shows no selection, the inspector closes, and Delete then Ctrl+S
    // delete nothing.
    void aPageLoadLeavesNoRowChosen()
    {
        QFETCH(QString, load);
        QFETCH(QString, firstID);
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        Workspace w;
        // Has to be set before open(), which creates the second table only for a number above
        // zero. 450 rows make pages of 200, 200 and 50.
        w.items = 450;
        QVERIFY(w.open(DatabaseEngine::postgres));
        TableDataTab *tab = w.openTableTab(QStringLiteral("items"), 200);
        QVERIFY(tab);
        TableDataPageState *page = tab->model()->pageState().get();
        // Position 3 holds id 4. Every load below puts some row at that position again, so a
        // selection kept by position would show up as a wrong row.
        clickRow(tab->grid(), 3);
        QTRY_COMPARE(w.inspectedID(), CellText("4"));
        QCOMPARE(tab->model()->selectedOffsets(), QSet<qint64>({3}));

        // Noted before the load starts, since all three ways of loading are recognised by a higher
        // number.
        const quint64 generation = page->pageGeneration();
        if (load == QLatin1String("next"))
            QTest::mouseClick(tab->footer()->nextButton(), Qt::LeftButton);
        else if (load == QLatin1String("sort"))
            clickSection(tab->grid(), kItemName);
        else
            tab->model()->refresh();
        // Being idle is not enough: the grid may still be exchanging its rows after the load, and
        // a selection read in between would say nothing about the outcome.
        QTRY_VERIFY_WITH_TIMEOUT(page->pageGeneration() > generation
                                     && page->loading() == TableDataPageState::LoadingState::idle
                                     && !page->stagedWork()->isReplacingRows(),
                                 kLong);
        QCOMPARE(page->rows().value(0).value(0), CellText(firstID));
        QVERIFY(shownSelection(tab->grid()).isEmpty());
        QVERIFY(tab->model()->selectedOffsets().isEmpty());
        QVERIFY(!w.state->inspectedRow());

        // The keys that would delete a chosen row are pressed on purpose. Nothing may be staged,
        // no commit may start and all 450 items must remain.
        deleteAndSave(tab->grid());
        QVERIFY(page->pendingDeleteOffsets().isEmpty());
        QVERIFY(!tab->model()->isCommittingDeletes());
        QCOMPARE(w.itemCount(), 450);
    }

    // An editable SQL result sorted by a header click chooses no row in its new order: the
    // inspector follows the record it showed, and the row then chosen is the one deleted.
    void aSortedSQLResultDeletesTheChosenRow()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        Workspace w;
        QVERIFY(w.open(DatabaseEngine::postgres, true));
        QTRY_VERIFY_WITH_TIMEOUT(w.relation(), kLong);
        w.openPeopleQuery();
        QTRY_VERIFY_WITH_TIMEOUT(w.content<EditableSQLResult>(), kLong);
        EditableSQLResult *result = w.content<EditableSQLResult>();
        // The grid's first rows have to be in place before the click, as replacing them later
        // could take the selection away again.
        QTRY_VERIFY(!result->state()->stagedWork()->isReplacingRows());
        // Ada, Grace, Edsger by id.
        clickRow(result->grid(), 2);
        QTRY_COMPARE(w.inspectedID(), CellText("3"));
        QTRY_COMPARE(w.shown(kName), std::optional<QString>("Edsger"));

        // The click sorts by name upwards, which turns the id order into Ada, Edsger, Grace.
        clickSection(result->grid(), kName);
        // Ada, Edsger, Grace by name.
        QTRY_VERIFY(result->state()->order() == QList<qint64>({0, 2, 1}));
        QTRY_VERIFY(!result->state()->stagedWork()->isReplacingRows());
        QVERIFY(result->state()->selectedOffsets().isEmpty());
        QVERIFY(shownSelection(result->grid()).isEmpty());
        // The selection is gone, but the inspector stays with the record: still id 3, whose
        // position, counted from one, has changed from 3 to 2.
        QCOMPARE(w.inspectedID(), CellText("3"));
        QCOMPARE(w.state->inspectedRow()->rowIndex, 2);
        QCOMPARE(w.shown(kName), std::optional<QString>("Edsger"));

        // The same displayed row as in the first click, but after the sort it is Grace, id 2.
        clickRow(result->grid(), 2);
        QTRY_COMPARE(w.inspectedID(), CellText("2"));
        deleteAndSave(result->grid());
        QTRY_COMPARE_WITH_TIMEOUT(
            w.run(QStringLiteral("SELECT count(*) FROM %1").arg(w.people())).rows.row(0),
            Row({QStringLiteral("2")}), kLong);
        // The names that remain tell which row went. Had the delete used the position from before
        // the sort, Edsger would be missing and not Grace.
        const RowStore left
            = w.run(QStringLiteral("SELECT name FROM %1 ORDER BY id").arg(w.people())).rows;
        QCOMPARE(left.row(0), Row({QStringLiteral("Ada")}));
        QCOMPARE(left.row(1), Row({QStringLiteral("Edsger")}));
    }

    // Both hosts share one table of data rows, so each test that uses it runs once in a table tab
    // and once in an SQL tab.
    void theInspectorShowsAStagedValue_data() { addGridHosts(); }

    // An edit staged on the inspected row shows in the inspector until it is withdrawn.
    void theInspectorShowsAStagedValue()
    {
        QFETCH(bool, tableTab);
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        Workspace w;
        QVERIFY(w.open(DatabaseEngine::postgres, true));
        DataTableView *grid = w.peopleGrid(tableTab);
        QVERIFY(grid);
        clickRow(grid, 1);
        QTRY_VERIFY(w.inspector() && w.inspector()->allCardsBuilt());
        QCOMPARE(w.shown(kCity), std::optional<QString>("Arlington"));

        // Staged only, with no commit. The state's inspected row takes the staged value too, while
        // its id stays that of Grace.
        grid->inputs().onCellEdited(1, kCity, QStringLiteral("Boston"));
        QTRY_COMPARE(w.shown(kCity), std::optional<QString>("Boston"));
        QCOMPARE(w.state->inspectedRow()->values.value(kCity), CellText("Boston"));
        QCOMPARE(w.inspectedID(), CellText("2"));
        // With no cell editor open, Escape on the grid withdraws the staged edit. The database
        // still says Arlington, as it did all along.
        QTest::keyClick(grid->tableView(), Qt::Key_Escape);
        QTRY_COMPARE(w.shown(kCity), std::optional<QString>("Arlington"));
        QCOMPARE(w.stored(2, "city"), CellText("Arlington"));
    }

    void anOpenEditorOutlivesAnotherRowsSave_data() { addGridHosts(); }

    // A cell editor open while the save of another row ends (that row locked by a second
    // session meanwhile) stays open with what was typed, and Return stages it.
    void anOpenEditorOutlivesAnotherRowsSave()
    {
        QFETCH(bool, tableTab);
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        Workspace w;
        QVERIFY(w.open(DatabaseEngine::postgres, true));
        auto blocker = std::make_shared<DatabaseSession>(w.connection->id(), w.engine);
        test::waitFor(blocker->connect(test::engineParameters(w.engine, {}), nullptr));
        QVERIFY(blocker->driver());
        DataTableView *grid = w.peopleGrid(tableTab);
        QVERIFY(grid);
        test::waitFor(blocker->run(QStringLiteral("BEGIN"), {}));
        // Locks id 1, the row saved next. The editor is opened on id 3, which is free, so only the
        // end of the other row's save can disturb it.
        test::waitFor(blocker->run(
            QStringLiteral("SELECT * FROM %1 WHERE id = 1 FOR UPDATE").arg(w.people()), {}));

        grid->inputs().onCellEdited(0, kCity, QStringLiteral("Paris"));
        grid->inputs().onCommit();
        QTRY_VERIFY_WITH_TIMEOUT(w.committingEdits(tableTab), kLong);
        DataNSTableView *table = grid->tableView();
        // Opens the editor while the save is still waiting for the lock; the check just before
        // made sure of that.
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {},
                           table->cellRect(grid->model()->index(2, kName)).center());
        QTRY_VERIFY(grid->cellEditor());
        const QPointer<InlineCellEditor> editor = grid->cellEditor();
        QWidget *field = editor->valueEditor()->focusTarget();
        // Moves to the end of the text first, so that the typed " W." is added to Edsger whatever
        // was selected when the editor opened.
        QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(field, QStringLiteral(" W."));
        QCOMPARE(editor->value(), CellText("Edsger W."));

        test::waitFor(blocker->run(QStringLiteral("ROLLBACK"), {}));
        QTRY_VERIFY_WITH_TIMEOUT(!w.committingEdits(tableTab), kLong);
        QCOMPARE(w.stored(1, "city"), CellText("Paris"));
        QTRY_COMPARE(grid->inputs().rows.cell(0, kCity), CellText("Paris"));
        // The saved edit has left the staged ones, and the text in the open editor has not joined
        // them yet: it is staged only by Return.
        QVERIFY(grid->inputs().pendingEdits.isEmpty());
        // Compares the very same object, so an editor that was closed and opened again with the
        // old text would fail.
        QCOMPARE(grid->cellEditor(), editor.data());
        QCOMPARE(editor->value(), CellText("Edsger W."));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!grid->isCellEditorOpen());
        QCOMPARE(grid->inputs().pendingEdits.value(CellKey {2, kName}), CellText("Edsger W."));
        test::waitFor(blocker->disconnect());
    }

    // With the inspector closed, the first click of a double-click opens it beside the grid;
    // the editor opens on the cell that click pressed, however the columns moved meanwhile.
    void aDoubleClickEditsThePressedCell()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        Workspace w;
        QVERIFY(w.open(DatabaseEngine::postgres, true));
        DataTableView *grid = w.peopleGrid(true);
        QVERIFY(grid);
        // The premise of the test: the inspector must be closed now, so that the first click is
        // what opens it and takes width from the grid.
        QVERIFY(!w.inspector());
        DataNSTableView *table = grid->tableView();
        // Worked out once, before the inspector opens. The second click reuses this point as a
        // still mouse would, even if another column lies under it by then.
        const QPoint at = table->cellRect(grid->model()->index(1, kName)).center();
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at);
        // The inspector has to be open before the double-click goes on, so that any shift of the
        // columns has already happened.
        QTRY_VERIFY(w.inspector());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(grid->cellEditor());
        // The value names the cell: Grace is the name in row 1. An editor opened on whatever
        // column had moved under the pointer would show another value.
        QCOMPARE(grid->cellEditor()->value(), CellText("Grace"));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiInspectorFollowsTest)
#include "tst_ui_inspector_follows.moc"
