/*
 * Runs edits and deletes against a live PostgreSQL server and compares the tables afterwards with
 * the expected rows. For each test, init() builds a parent, a child and a grandchild table whose
 * keys overlap. The helpers then open a table tab or a query result on m_session, find a row by
 * its name, stage a change and commit it. m_observer creates the tables and reads them back, and
 * m_console collects what the models report, so a test can check both the data and the messages.
 * Commits run asynchronously, so the code waits for them to end before it looks at the rows.
 */
#include "fixtures/ConsoleLog.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/results/EditableResultAnalysis.h"
#include "core/results/EditableResultState.h"
#include "core/schema/SchemaIndexStore.h"
#include "core/tables/RowInspectorModel.h"
#include "core/tables/TableDataTabModel.h"

#include <QUuid>
#include <QtTest>

using namespace vantorel;
using vantorel::test::tableColumn;

namespace {

// Each call makes a session with an id of its own and waits for its connection, so the two
// sessions of a test are independent.
DatabaseSessionPtr connectSession()
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    test::waitFor(session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
    return session;
}

// The first four go through a table tab and its page, the last three through a query result. The
// test's switch and its check for refusals both rely on this split.
enum class Road {
    browserEdit,
    browserKeyEdit,
    browserDelete,
    inspectorSave,
    resultEdit,
    resultDelete,
    resultInspectorSave
};

} // namespace

// The macro specialises a template in the global namespace, so it has to stand outside the
// anonymous namespace that holds the enum.
Q_DECLARE_METATYPE(Road)

// Every edit and delete of a row of a PostgreSQL inheritance hierarchy, where a parent's key
// repeats in its child tables, reaches exactly the row the user saw: the table tab, its row
// inspector and an editable query result, checked against the server's rows.
class TestInheritedRowsServers : public QObject
{
    Q_OBJECT

    DatabaseSessionPtr m_session;
    // A second session does the checking, since PostgreSQL shows other sessions committed changes
    // only. A write left in an open transaction on m_session would be missing from what this one
    // reads.
    DatabaseSessionPtr m_observer;
    test::ConsoleLog m_console;
    // New for each test and the prefix of every table it creates, so runs on a shared server do
    // not meet each other's tables.
    QString m_parent;
    std::shared_ptr<TableDataPageState> m_page;
    std::unique_ptr<TableDataTabModel> m_tab;
    EditableResultStatePtr m_result;
    // The tab receives this store as a raw pointer, so it must stay in place for as long as m_tab
    // lives. readCatalogue() therefore refreshes it and does not replace it.
    std::unique_ptr<SchemaIndexStore> m_store;

    // Maps a level to its table: "parent" is the bare prefix and "child" becomes the prefix plus
    // "_child".
    QString table(const QString &level) const
    {
        return level == QLatin1String("parent") ? m_parent : m_parent + QLatin1Char('_') + level;
    }
    QString qualified(const QString &level) const
    {
        return m_observer->dialect()->qualifiedName(QStringLiteral("public"), table(level));
    }
    QueryResult run(const QString &sql) const { return test::waitFor(m_observer->run(sql)); }

    // Every row of the hierarchy as "level:id:name", read from outside.
    QStringList stored() const
    {
        // Without ONLY, a SELECT on the parent also returns the rows of the tables below it.
        // tableoid tells which table holds each row, and the join turns it into a name.
        const QueryResult result = run(
            QStringLiteral("SELECT c.relname, p.id::text, p.name FROM %1 p JOIN pg_catalog.pg_class "
                           "c ON c.oid = p.tableoid ORDER BY 1, 2, 3")
                .arg(qualified(QStringLiteral("parent"))));
        QStringList rows;
        for (qint64 i = 0; i < result.rows.count(); ++i) {
            QString level = result.rows.cell(i, 0).value_or(QString());
            // Cuts off the prefix and the underscore, so the random part of the name stays out of
            // the expected values.
            level = level == m_parent ? QStringLiteral("parent") : level.mid(m_parent.size() + 1);
            rows.append(level + QLatin1Char(':') + result.rows.cell(i, 1).value_or(QString())
                        + QLatin1Char(':') + result.rows.cell(i, 2).value_or(QStringLiteral("NULL")));
        }
        // The server sorts by its own collation, so the list is sorted again the way Qt compares
        // strings, as the expected lists are.
        rows.sort();
        return rows;
    }
    static QStringList initialRows()
    {
        // Key 1 exists in all three tables, key 3 in child and grand, and key 2 in the parent
        // alone. The entries are written in sorted order because stored() is compared with them
        // directly.
        return {"child:1:c1", "child:3:c3", "grand:1:g1", "grand:3:g3", "parent:1:p1",
                "parent:2:p2"};
    }

    // The catalogue as the workspace reads it, read again now.
    void readCatalogue()
    {
        // Created on first use after init(), so the first reading sees the tables that exist by
        // then.
        if (!m_store)
            m_store = std::make_unique<SchemaIndexStore>(m_session->makeSchemaProvider({}),
                                                         m_session->dialect());
        m_store->refresh();
        // Waits for the refresh to end and for the relations to be there, because relation()
        // dereferences their value without asking.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->isRefreshing() && m_store->relations().isLoaded(),
                                 15000);
    }
    // Needs a catalogue that has been read. It matches by name alone, which is enough because the
    // names tests look up are generated. The result is a copy, so a later refresh does not affect
    // it.
    std::optional<RelationInfo> relation(const QString &name) const
    {
        for (const RelationInfo &relation : *m_store->relations().value()) {
            if (relation.name == name)
                return relation;
        }
        return std::nullopt;
    }

    // Cell indexes start at 0, so 0 is id and 1 is name wherever a cell is read or edited below.
    static QList<ColumnInfo> columns()
    {
        return {tableColumn(QStringLiteral("id"), 1, true), tableColumn(QStringLiteral("name"), 2)};
    }

    // Takes a table name, not a level, so tests can also open tables outside the hierarchy. The
    // page needs the relation's id and kind from the catalogue, and the tab needs its page state
    // and loader before the first load.
    void openTab(const QString &name)
    {
        // An existing catalogue is used as it is, so a test that creates tables after this has to
        // call readCatalogue() itself.
        if (!m_store)
            readCatalogue();
        const std::optional<RelationInfo> found = relation(name);
        QVERIFY(found);
        m_page = std::make_shared<TableDataPageState>(QStringLiteral("public"), name, found->id,
                                                      found->kind);
        m_page->setColumns(columns());
        TableDataTabModel::Workspace seam;
        // The lambda captures this local copy, so the tab shares ownership of the session and does
        // not reach through the test object.
        const DatabaseSessionPtr session = m_session;
        seam.session = [session] { return session; };
        seam.console = m_console.sink();
        seam.readOnly = [] { return false; };
        SchemaIndexStore *store = m_store.get();
        seam.schemaStore = [store] { return store; };
        m_tab = std::make_unique<TableDataTabModel>(
            seam, TableDataTabModel::Tab {QUuid::createUuid(), QStringLiteral("public"), name, {}});
        m_tab->setPageState(m_page);
        m_tab->setLoader(TableDataLoader(m_session, m_console.sink()));
        test::wait(m_tab->loadPage(m_page.get(), 0, false));
        QVERIFY(!m_page->error());
    }
    // Searches by name because the key is not unique here: id 1 finds three rows, "c1" finds one.
    // The offset is valid for the rows loaded now and has to be looked up again after a reload or
    // an edit of the name.
    std::optional<qint64> pageRow(const QString &name) const
    {
        for (qsizetype i = 0; i < m_page->rows().size(); ++i) {
            if (m_page->rows().at(i).value(1) == name)
                return i;
        }
        return std::nullopt;
    }

    // The query's result as the result panel makes it editable.
    void openResult(const QString &level)
    {
        readCatalogue();
        const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY id, name").arg(qualified(level));
        const QueryResult result = test::waitFor(m_session->run(sql));
        std::optional<EditableResult> editable;
        // The assignment is inside the condition on purpose: it is repeated until the detection
        // yields a value, and the last result stays in editable for the lines below.
        QTRY_VERIFY_WITH_TIMEOUT(
            (editable = detectEditableResult(sql, result.columns, *m_store, false)).has_value(),
            15000);
        // The opened levels, parent and child, both have a table inheriting from them, so the
        // detection must report that one key can stand for several rows.
        QVERIFY(editable->keysMayRepeat);
        EditableResultHost host {m_session, m_console.sink(), [] { return false; }};
        m_result = std::make_shared<EditableResultState>(result, *editable, host, [] { });
    }
    std::optional<qint64> resultRow(const QString &name) const
    {
        for (qint64 i = 0; i < m_result->displayedCount(); ++i) {
            if (m_result->displayedCell(i, 1) == name)
                return i;
        }
        return std::nullopt;
    }

    // The inspector's save of a new name for the row shown as values under identity.
    void inspectorSave(const QString &level, const Row &values, const RowIdentity &identity,
                       const QString &name)
    {
        // The inspector lives on this stack frame, so the function may not return before the save
        // has ended.
        RowInspectorModel inspector(QStringLiteral("public"), table(level), columns(), values,
                                    identity, false, m_session, m_console.sink(), {});
        // The edits are loaded first, and setValue() then changes the name among them; canSave()
        // confirms that there is something to write.
        inspector.loadEdits();
        inspector.setValue(1, name);
        QVERIFY(inspector.canSave());
        inspector.save();
        // This wait tells that the save ended, not how. The caller learns the outcome from the
        // stored rows and the console, since some saves are meant to be refused.
        QTRY_VERIFY_WITH_TIMEOUT(!inspector.isSaving(), 15000);
    }

private slots:
    void init()
    {
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        m_session = connectSession();
        m_observer = connectSession();
        m_console.clear();
        // The Id128 form has lower-case hex digits and no dashes. With the "inh_" prefix the name
        // starts with a letter and needs no quoting in PostgreSQL, which the regclass text in the
        // partition test depends on.
        m_parent = QStringLiteral("inh_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        // The child declares a key of its own, which the grandchild does not inherit either.
        run(QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, name varchar(20))")
                .arg(qualified(QStringLiteral("parent"))));
        // The columns come from the parent, but PostgreSQL does not pass a primary key on to child
        // tables. The key declared here covers the child's own rows, so id 1 may exist in the
        // parent as well.
        run(QStringLiteral("CREATE TABLE %1 (PRIMARY KEY (id)) INHERITS (%2)")
                .arg(qualified(QStringLiteral("child")), qualified(QStringLiteral("parent"))));
        // Has no key at all, and its rows appear under both child and parent. That makes two
        // tables to search from the child and three from the parent.
        run(QStringLiteral("CREATE TABLE %1 () INHERITS (%2)")
                .arg(qualified(QStringLiteral("grand")), qualified(QStringLiteral("child"))));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'p1'), (2, 'p2')")
                .arg(qualified(QStringLiteral("parent"))));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'c1'), (3, 'c3')")
                .arg(qualified(QStringLiteral("child"))));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'g1'), (3, 'g3')")
                .arg(qualified(QStringLiteral("grand"))));
    }
    void cleanup()
    {
        // The tab goes first because it uses the page and holds the raw pointer to the store.
        m_tab.reset();
        m_page.reset();
        m_result.reset();
        m_store.reset();
        // Either session can still be null if init() ended before connecting. CASCADE takes the
        // child and grandchild along, as they depend on the parent.
        if (m_observer)
            test::errorOf(m_observer->run(QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE")
                                              .arg(qualified(QStringLiteral("parent")))));
        for (const DatabaseSessionPtr &session : {m_session, m_observer}) {
            if (session)
                test::waitFor(session->disconnect());
        }
        m_session.reset();
        m_observer.reset();
    }

    // One road, one row: the row shown by name in the tab (or result) of level.
    void eachRoadReachesTheRowShown_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        // Gives the initial rows with one entry replaced, or removed when the replacement is
        // empty. The entry must be spelled exactly as in initialRows(), since its index is used
        // unchecked. For example, "child:1:c1" becomes "child:10:c1" for a key edit, and the list
        // is sorted again to match stored().
        const auto rows = [](const QString &from, const QString &to) {
            QStringList list = initialRows();
            const qsizetype at = list.indexOf(from);
            if (to.isEmpty())
                list.removeAt(at);
            else
                list[at] = to;
            list.sort();
            return list;
        };
        const struct
        {
            const char *tag;
            Road road;
            const char *level;
            const char *name;
            // For the query result roads, a list equal to initialRows() also means that the write
            // must be refused; the test reads the refusal off this field.
            QStringList expected;
        } cases[] = {
            {"browser edit, parent's row", Road::browserEdit, "parent", "p1",
             rows("parent:1:p1", "parent:1:new")},
            {"browser edit, child's row under the parent", Road::browserEdit, "parent", "c1",
             rows("child:1:c1", "child:1:new")},
            {"browser edit, grandchild's row under the parent", Road::browserEdit, "parent", "g1",
             rows("grand:1:g1", "grand:1:new")},
            {"browser edit, child's own tab", Road::browserEdit, "child", "c3",
             rows("child:3:c3", "child:3:new")},
            {"browser key edit, parent's row", Road::browserKeyEdit, "parent", "p1",
             rows("parent:1:p1", "parent:10:p1")},
            {"browser key edit, child's row under the parent", Road::browserKeyEdit, "parent", "c1",
             rows("child:1:c1", "child:10:c1")},
            {"browser delete, parent's row", Road::browserDelete, "parent", "p1",
             rows("parent:1:p1", {})},
            {"browser delete, child's row under the parent", Road::browserDelete, "parent", "c1",
             rows("child:1:c1", {})},
            {"browser delete, grandchild's row in the child's tab", Road::browserDelete, "child",
             "g3", rows("grand:3:g3", {})},
            {"inspector, parent's row", Road::inspectorSave, "parent", "p1",
             rows("parent:1:p1", "parent:1:new")},
            {"inspector, child's row under the parent", Road::inspectorSave, "parent", "c1",
             rows("child:1:c1", "child:1:new")},
            {"inspector, child's own tab", Road::inspectorSave, "child", "c1",
             rows("child:1:c1", "child:1:new")},
            // A query's rows do not say which table they came from: a key found once in the
            // hierarchy is written, a key found in several tables is not.
            {"result edit, key found once", Road::resultEdit, "parent", "p2",
             rows("parent:2:p2", "parent:2:new")},
            {"result edit, parent's key repeated in children", Road::resultEdit, "parent", "p1",
             initialRows()},
            {"result edit, child's key repeated in the grandchild", Road::resultEdit, "child", "c3",
             initialRows()},
            {"result delete, key found once", Road::resultDelete, "parent", "p2",
             rows("parent:2:p2", {})},
            {"result delete, key repeated", Road::resultDelete, "parent", "c1", initialRows()},
            {"result inspector, key found once", Road::resultInspectorSave, "parent", "p2",
             rows("parent:2:p2", "parent:2:new")},
            {"result inspector, key repeated", Road::resultInspectorSave, "parent", "g1",
             initialRows()},
        };
        for (const auto &c : cases)
            QTest::newRow(c.tag) << c.road << QString::fromLatin1(c.level)
                                 << QString::fromLatin1(c.name) << c.expected;
    }
    void eachRoadReachesTheRowShown()
    {
        QFETCH(Road, road);
        QFETCH(QString, level);
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        // Checks the starting point first, so a later difference can be put down to the write
        // under test.
        QCOMPARE(stored(), initialRows());

        switch (road) {
        case Road::browserEdit:
        case Road::browserKeyEdit:
        case Road::browserDelete:
        case Road::inspectorSave: {
            openTab(table(level));
            const std::optional<qint64> row = pageRow(name);
            QVERIFY(row);
            if (road == Road::inspectorSave) {
                // The identity and the shown values are taken from the same page row, so the
                // inspector gets two descriptions of one row, even where three rows share id 1.
                const std::optional<RowIdentity> identity = m_page->rowIdentity(*row);
                QVERIFY(identity);
                inspectorSave(level, m_page->rows().at(*row), *identity, QStringLiteral("new"));
            } else if (road == Road::browserDelete) {
                // Deletes work on a selection: select the offset, stage it, then commit. Nothing
                // is expected to reach the server before the commit.
                m_tab->setSelectedOffsets({*row});
                m_tab->stageDeletes();
                m_tab->commitDeletes();
                QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isCommittingDeletes(), 15000);
            } else {
                // A key edit changes id in column 0 to 10, a value that no table uses yet, so the
                // new key cannot collide. Other edits change the name in column 1.
                if (road == Road::browserKeyEdit)
                    m_tab->cellEdited(*row, 0, QStringLiteral("10"));
                else
                    m_tab->cellEdited(*row, 1, QStringLiteral("new"));
                m_tab->commitEdits();
                QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isCommittingEdits(), 15000);
                QVERIFY2(!m_page->error(), qPrintable(m_page->error().value_or(QString())));
            }
            break;
        }
        case Road::resultEdit:
        case Road::resultDelete:
        case Road::resultInspectorSave: {
            // Takes the level, where openTab() takes the table's name, because the query text is
            // built from the level.
            openResult(level);
            const std::optional<qint64> row = resultRow(name);
            QVERIFY(row);
            if (road == Road::resultInspectorSave) {
                const std::optional<RowIdentity> identity = m_result->rowIdentity(*row);
                QVERIFY(identity);
                inspectorSave(level, m_result->displayedRows().row(*row), *identity,
                              QStringLiteral("new"));
            } else if (road == Road::resultDelete) {
                m_result->setSelection({*row});
                m_result->stageDeletes();
                m_result->commitDeletes();
            } else {
                m_result->cellEdited(*row, 1, QStringLiteral("new"));
                m_result->commitEdits();
            }
            // One wait serves all three roads: an edit and a delete each have their own flag, and
            // the inspector's save has already ended inside inspectorSave(). Errors are not
            // checked here because several of these cases expect one.
            QTRY_VERIFY_WITH_TIMEOUT(
                !m_result->isCommittingEdits() && !m_result->isCommittingDeletes(), 15000);
            break;
        }
        }
        QCOMPARE(stored(), expected);
        // A refused write says why; every other one went through without an error.
        const bool fromResult = road == Road::resultEdit || road == Road::resultDelete
            || road == Road::resultInspectorSave;
        // Restricted to the result roads: a table tab knows the table of each row and has no
        // reason to refuse.
        const bool refused = fromResult && expected == initialRows();
        QStringList errors;
        for (const ConsoleEntry &entry : m_console) {
            if (entry.kind == ConsoleEntry::Kind::error)
                errors.append(entry.message);
        }
        if (refused) {
            QVERIFY2(!errors.isEmpty(), "the refusal was not reported");
            // Compares a prefix, so the message may name the parent or, with "_child" after it,
            // the child's table. std::as_const keeps the loop from detaching the list.
            for (const QString &error : std::as_const(errors))
                QVERIFY2(error.contains(QStringLiteral("Several rows of public.") + m_parent),
                         qPrintable(error));
        } else {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        }
    }

    // Staged work on several rows of one key in the parent's tab: each row exactly once, and
    // the counts say so.
    void stagedWorkOnRowsSharingAKey()
    {
        openTab(table(QStringLiteral("parent")));
        // The three rows have id 1 in three different tables. They are staged together and go out
        // in one commit, so an edit matched by key alone would hit the wrong rows or lose one.
        for (const char *name : {"p1", "c1", "g1"}) {
            const std::optional<qint64> row = pageRow(QString::fromLatin1(name));
            QVERIFY(row);
            m_tab->cellEdited(*row, 1, QString::fromLatin1(name) + QStringLiteral("!"));
        }
        // Drops the messages from opening the tab, so the checks below see what the commits
        // reported. It is not cleared again, so the second check covers the edits and the deletes.
        m_console.clear();
        m_tab->commitEdits();
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isCommittingEdits(), 15000);
        QCOMPARE(stored(), QStringList({"child:1:c1!", "child:3:c3", "grand:1:g1!", "grand:3:g3",
                                        "parent:1:p1!", "parent:2:p2"}));
        for (const ConsoleEntry &entry : m_console)
            QVERIFY2(entry.kind != ConsoleEntry::Kind::notice, qPrintable(entry.message));
        // The page shows what each row holds now, each under its own table.
        QVERIFY(pageRow(QStringLiteral("p1!")) && pageRow(QStringLiteral("c1!"))
                && pageRow(QStringLiteral("g1!")));
        QVERIFY(m_page->pendingEdits().isEmpty());

        // One row from each table, chosen for the neighbours that must survive: c1! shares id 1
        // with the two picked rows p1! and g1!, and g3 shares id 3 with c3. The offsets are looked
        // up by the new names.
        QSet<qint64> picked;
        for (const char *name : {"p1!", "g1!", "c3"})
            picked.insert(*pageRow(QString::fromLatin1(name)));
        m_tab->setSelectedOffsets(picked);
        m_tab->stageDeletes();
        // Three staged rows with two distinct keys: a count of 2 would mean that rows sharing a
        // key had been merged.
        QCOMPARE(m_page->pendingDeleteOffsets().size(), 3);
        m_tab->commitDeletes();
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isCommittingDeletes(), 15000);
        // The page loads again after the deletes, so its rows are counted once it is idle: six
        // rows less three leaves three.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->loading() == TableDataPageState::LoadingState::idle,
                                 15000);
        QCOMPARE(stored(), QStringList({"child:1:c1!", "grand:3:g3", "parent:2:p2"}));
        for (const ConsoleEntry &entry : m_console)
            QVERIFY2(entry.kind != ConsoleEntry::Kind::notice, qPrintable(entry.message));
        QCOMPARE(m_page->rows().size(), 3);
    }

    // A table whose children come after the tab opened: once the catalogue is read again, the
    // next load reads the rows' tables. Without children, its page is read as before.
    void childAddedLaterIsSeenOnceTheCatalogueIsRead()
    {
        const QString lone = m_parent + QStringLiteral("_lone");
        const QString kid = lone + QStringLiteral("_kid");
        const auto name = [this](const QString &t) {
            return m_observer->dialect()->qualifiedName(QStringLiteral("public"), t);
        };
        run(QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, name varchar(20))").arg(name(lone)));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'l1')").arg(name(lone)));
        // The table has to exist before this call, which reads the catalogue for the first time in
        // this test.
        openTab(lone);
        QVERIFY(m_page->tableOIDs().isEmpty());
        QVERIFY(!relation(lone)->hasChildTables);
        QVERIFY(relation(m_parent)->hasChildTables && relation(table(QStringLiteral("child")))->hasChildTables);
        // The grandchild inherits but has nothing below it, so being a child does not count as
        // having children.
        QVERIFY(!relation(table(QStringLiteral("grand")))->hasChildTables);

        run(QStringLiteral("CREATE TABLE %1 () INHERITS (%2)").arg(name(kid), name(lone)));
        // Uses the same id as l1 on purpose, so the key alone no longer tells the two rows apart.
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'k1')").arg(name(kid)));
        // Refreshes the very store the open tab points to, so the next load learns of the new
        // child without the tab being opened again.
        readCatalogue();
        test::wait(m_tab->loadPage(m_page.get(), 0, false));
        QCOMPARE(m_page->tableOIDs().size(), 2);
        const std::optional<qint64> row = pageRow(QStringLiteral("k1"));
        QVERIFY(row);
        m_tab->cellEdited(*row, 1, QStringLiteral("k1!"));
        m_tab->commitEdits();
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isCommittingEdits(), 15000);
        // Reads both tables through the parent. The unchanged l1 next to k1! shows that the edit
        // reached one of the two rows with id 1.
        QCOMPARE(run(QStringLiteral("SELECT string_agg(name, ',' ORDER BY name) FROM %1")
                         .arg(name(lone)))
                     .rows.cell(0, 0),
                 CellText(QStringLiteral("k1!,l1")));
        // This table is outside the hierarchy that cleanup() drops, so the test removes it here,
        // together with its child.
        test::errorOf(m_observer->run(QStringLiteral("DROP TABLE %1 CASCADE").arg(name(lone))));
    }

    // A partitioned table's key holds across its partitions: no table oids, edits as before.
    void partitionedTableIsReadAsBefore()
    {
        const QString parts = m_parent + QStringLiteral("_parts");
        const auto name = [this](const QString &t) {
            return m_observer->dialect()->qualifiedName(QStringLiteral("public"), t);
        };
        // PostgreSQL requires the partition column to be part of a partitioned table's primary
        // key. id is both, so the key is unique over the whole table.
        run(QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, name varchar(20)) PARTITION BY "
                           "RANGE (id)")
                .arg(name(parts)));
        // The lower bound is included and the upper one is not: ids 0 to 9 go to _a and 10 to 19
        // to _b, so the rows inserted below start in different partitions.
        run(QStringLiteral("CREATE TABLE %1 PARTITION OF %2 FOR VALUES FROM (0) TO (10)")
                .arg(name(parts + QStringLiteral("_a")), name(parts)));
        run(QStringLiteral("CREATE TABLE %1 PARTITION OF %2 FOR VALUES FROM (10) TO (20)")
                .arg(name(parts + QStringLiteral("_b")), name(parts)));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'a'), (11, 'b')").arg(name(parts)));
        openTab(parts);
        // Partitions are not reported as child tables, which keeps this table on the path that
        // identifies a row by its key alone.
        QVERIFY(!relation(parts)->hasChildTables);
        QVERIFY(m_page->tableOIDs().isEmpty());
        // A key edit moves the row to the other partition.
        m_tab->cellEdited(*pageRow(QStringLiteral("a")), 0, QStringLiteral("12"));
        m_tab->commitEdits();
        QTRY_VERIFY_WITH_TIMEOUT(!m_tab->isCommittingEdits(), 15000);
        QVERIFY(!m_page->error());
        // The cast prints the partition's name without its schema, as public is on the default
        // search path. Row 1 has become 12, past the bound of 10, so both rows are now in _b.
        QCOMPARE(run(QStringLiteral("SELECT string_agg(tableoid::regclass::text || ':' || id, ',' "
                                    "ORDER BY id) FROM %1")
                         .arg(name(parts)))
                     .rows.cell(0, 0),
                 CellText(QStringLiteral("%1_b:11,%1_b:12").arg(parts)));
        test::errorOf(m_observer->run(QStringLiteral("DROP TABLE %1 CASCADE").arg(name(parts))));
    }
};

// Starts a core application without a GUI, which gives the waits above an event loop to run on.
QTEST_GUILESS_MAIN(TestInheritedRowsServers)
#include "tst_inherited_rows_servers.moc"
