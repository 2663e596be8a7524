/*
 * Edits a stored row through the row inspector pane on live PostgreSQL and MariaDB servers, saves
 * it, and compares what a separate SELECT then finds. Each test fills a Served: prepare builds a
 * throwaway schema and the pane and has to succeed first, inspect then loads the stored row and
 * hands it to the workspace, and edit and saveAndWait work on the pane's content. The SELECT in
 * stored runs on the same session as the workspace, so it reads what the save left on the server.
 * drop ends a test by removing the schema.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/MySQLTestSupport.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/drivers/mysql/MySQLDriver.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "ui/kit/StyledButton.h"
#include "ui/tables/CellValueEditor.h"
#include "ui/tables/RowInspectorContent.h"
#include "ui/tables/RowInspectorPane.h"

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;

// Lets the engine travel in a QVariant, which is how QTest::addColumn and QFETCH carry the values
// of a data row.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)

namespace {

// Returns the session whether or not the connection came up; prepare tells the two apart by asking
// for session->driver().
DatabaseSessionPtr connectTo(DatabaseEngine engine, const QString &database = {})
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    test::waitFor(session->connect(test::engineParameters(engine, {{}, database}), nullptr));
    return session;
}

QueryResult run(const DatabaseSessionPtr &session, const QString &sql, const BindValues &binds = {})
{
    return test::waitFor(session->run(sql, binds));
}

// One engine's table in a schema of its own, its columns as the engine's catalogue reader
// gives them, a workspace over the session with the table's tab open, and the pane.
struct Served
{
    DatabaseEngine engine;
    DatabaseSessionPtr session;
    // Also the database name on MariaDB, where prepare creates a database of this name and
    // connects into it.
    QString schema;
    QString table = QStringLiteral("items");
    // The order of this list is the order of the cells in stored() and of the indexes field()
    // returns.
    QList<ColumnInfo> columns;
    WorkspaceStatePtr workspace;
    std::shared_ptr<TableDataPageState> page;
    // Declared last and so destroyed first, while the workspace, page and session are still held.
    std::unique_ptr<RowInspectorPane> pane;

    const SQLDialect &dialect() const { return *session->dialect(); }
    QString qualified() const { return dialect().qualifiedName(schema, table); }

    // The seed is what follows the table name in the INSERT, for example "(id, name) VALUES (1,
    // 'lamp')". False means that a connection failed or that the new table or its columns did not
    // turn up in the catalogue, so callers check it before using the other members.
    bool prepare(DatabaseEngine e, const QString &definitions, const QString &seed)
    {
        engine = e;
        // "insp_" and 12 hex digits make 17 characters. Starting with a letter and holding only
        // lower case, the name can stand unquoted in the SQL and still equal relation.schema
        // below, and the random part keeps runs on one server apart.
        schema = QStringLiteral("insp_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        session = connectTo(engine);
        if (!session->driver())
            return false;
        if (engine == DatabaseEngine::postgres) {
            run(session, QStringLiteral("CREATE SCHEMA ") + schema);
        } else {
            // The first session names no database, so it creates this one and gives way to a
            // session opened inside it; the workspace is built on the second.
            run(session, QStringLiteral("CREATE DATABASE ") + schema);
            test::waitFor(session->disconnect());
            session = connectTo(engine, schema);
            if (!session->driver())
                return false;
        }
        run(session, QStringLiteral("CREATE TABLE %1 (%2)").arg(qualified(), definitions));
        run(session, QStringLiteral("INSERT INTO %1 %2").arg(qualified(), seed));
        const auto provider = session->makeSchemaProvider({});
        const SchemaTopLevel top = test::waitFor(provider->loadTopLevel());
        if (!top.relations.value())
            return false;
        for (const RelationInfo &relation : *top.relations.value()) {
            if (relation.schema == schema && relation.name == table)
                columns = test::waitFor(provider->loadColumns(relation.id));
        }
        if (columns.isEmpty())
            return false;
        workspace = WorkspaceState::create(session->connectionID(), session, false);
        page = std::make_shared<TableDataPageState>(schema, table);
        page->setColumns(columns);
        const QUuid tab = QUuid::createUuid();
        // The page goes in under the tab's id before that id is selected, and the pane is made
        // last, so it starts with both in place.
        workspace->tableDataModels().insert(tab, page);
        workspace->setSelectedTabID(tab);
        pane = std::make_unique<RowInspectorPane>(workspace);
        pane->resize(380, 800);
        pane->show();
        return true;
    }

    // The stored row as text in column order, and its physical row id on PostgreSQL.
    QPair<Row, CellText> stored() const
    {
        QStringList cells;
        for (const ColumnInfo &c : columns)
            cells.append(dialect().castToText(dialect().quoteIdentifier(c.name)));
        // Goes after the table's own columns, so takeLast can remove it again and leave the row as
        // long as the column list.
        if (engine == DatabaseEngine::postgres)
            cells.append(QStringLiteral("ctid::text"));
        const QueryResult result = run(
            session,
            QStringLiteral("SELECT %1 FROM %2").arg(cells.join(QStringLiteral(", ")), qualified()));
        // There is no WHERE or ORDER BY, so this relies on the table holding exactly one row, as
        // each seed here does.
        Row row = result.rows.row(0);
        const CellText ctid = engine == DatabaseEngine::postgres ? row.takeLast() : CellText();
        return {row, ctid};
    }
    // Loads the stored row into the page and clicks it.
    void inspect()
    {
        const auto [row, ctid] = stored();
        page->setRows({row});
        // Has to come before rowIdentity(0) below: a PostgreSQL table without a primary key is
        // identified by its ctid, which is read from the page.
        page->setCtidValues(engine == DatabaseEngine::postgres ? QList<CellText> {ctid}
                                                               : QList<CellText> {});
        workspace->setInspectedRow(
            InspectedRowSnapshot {schema, table, 1, columns, row, page->rowIdentity(0)});
    }
    // Gives -1 for an unknown name. Callers index with the result unchecked, so the name has to be
    // one of the table's columns.
    int field(const QString &name) const
    {
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).name == name)
                return i;
        }
        return -1;
    }
    RowInspectorContent *content() const { return pane->content(); }
    void edit(const QString &name, const std::optional<QString> &value) const
    {
        content()->model()->setValue(field(name), value);
    }
    // Returns the status line, so a failed save shows its own message in the caller's QCOMPARE.
    // The wait runs the event loop for up to 10 seconds and has a text of its own for running out.
    QString saveAndWait() const
    {
        content()->saveButton()->click();
        if (!QTest::qWaitFor([this] { return !content()->model()->isSaving(); }, 10000))
            return QStringLiteral("the save did not end");
        return content()->statusLabel()->text();
    }
    // Does nothing without a connected session. PostgreSQL needs CASCADE because the schema still
    // holds the table; DROP DATABASE takes its tables along.
    void drop() const
    {
        if (session && session->driver())
            run(session,
                (engine == DatabaseEngine::postgres ? QStringLiteral("DROP SCHEMA %1 CASCADE")
                                                    : QStringLiteral("DROP DATABASE %1"))
                    .arg(schema));
    }
};

} // namespace

// A macro and not a function, because QFAIL and QSKIP return from the function they are written
// in, which has to be the test. An absent server skips the test unless services are required.
#define NEED_SERVICE(engine)                                                                       \
    if (!test::serviceFromEnvironment(test::engineServiceVariable(engine))) {                      \
        if (test::servicesRequired())                                                              \
            QFAIL("test service missing");                                                         \
        QSKIP("test service missing");                                                             \
    }

// The inspector's save against the real PostgreSQL and MariaDB, checked by the test's own SELECT.
class UiRowInspectorServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both rows use the same column names, so one test body serves both engines; the types differ
    // where the engines do, such as timestamptz against datetime.
    void aTypedRowSaves_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("definitions");
        QTest::newRow("postgres")
            << DatabaseEngine::postgres
            << QStringLiteral("id integer PRIMARY KEY, name text, num numeric(10,2), day date, "
                              "doc json, note text, at timestamptz");
        QTest::newRow("mariadb")
            << DatabaseEngine::mysql
            << QStringLiteral("id int PRIMARY KEY, name text, num decimal(10,2), day date, "
                              "doc json, note text, at datetime");
    }
    void aTypedRowSaves()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, definitions);
        NEED_SERVICE(engine);
        Served s;
        // The seed leaves out "at", which therefore starts as NULL, while note starts as 'x'; the
        // two button clicks below turn each into its opposite.
        QVERIFY(s.prepare(engine, definitions,
                          QStringLiteral("(id, name, num, day, doc, note) VALUES "
                                         "(1, 'lamp', 1.50, '2024-01-02', '{\"a\": 1}', 'x')")));
        s.inspect();
        s.edit(QStringLiteral("name"), QStringLiteral("desk \"two\""));
        s.edit(QStringLiteral("num"), QStringLiteral("12.25"));
        s.edit(QStringLiteral("day"), QStringLiteral("2025-03-04"));
        s.edit(QStringLiteral("doc"), QStringLiteral("{\"b\": [1, 2]}"));
        s.content()->card(s.field(QStringLiteral("note")))->nullBox()->click();
        s.content()->card(s.field(QStringLiteral("at")))->nowButton()->click();
        QCOMPARE(s.saveAndWait(), QStringLiteral("Saved \u00b7 1 row updated"));

        const Row row = s.stored().first;
        QCOMPARE(row.at(s.field(QStringLiteral("name"))), QStringLiteral("desk \"two\""));
        QCOMPARE(row.at(s.field(QStringLiteral("num"))), QStringLiteral("12.25"));
        QCOMPARE(row.at(s.field(QStringLiteral("day"))), QStringLiteral("2025-03-04"));
        // Looks for the key alone, so the check does not depend on how the JSON text is spaced.
        QVERIFY(row.at(s.field(QStringLiteral("doc")))->contains(QStringLiteral("\"b\"")));
        QCOMPARE(row.at(s.field(QStringLiteral("note"))), std::nullopt);
        QVERIFY(row.at(s.field(QStringLiteral("at"))).has_value());
        // The grid and the inspector show what was stored.
        QCOMPARE(s.page->rows().at(0), row);
        QVERIFY(!s.content()->model()->hasChanges());
        s.drop();
    }

    void aKeyEditSavesOnMariaDB()
    {
        NEED_SERVICE(DatabaseEngine::mysql);
        Served s;
        QVERIFY(s.prepare(DatabaseEngine::mysql, QStringLiteral("id int PRIMARY KEY, name text"),
                          QStringLiteral("(id, name) VALUES (1, 'lamp')")));
        s.inspect();
        // Kept to show that the pane goes on with the same content widget after the save has
        // changed the row's key.
        RowInspectorContent *content = s.content();
        s.edit(QStringLiteral("id"), QStringLiteral("5"));
        QCOMPARE(s.saveAndWait(), QStringLiteral("Saved \u00b7 1 row updated"));
        QCOMPARE(s.stored().first.at(0), QStringLiteral("5"));
        QCOMPARE(s.content(), content);
        QCOMPARE(s.workspace->inspectedRow()->values.at(0), QStringLiteral("5"));
        // The next save finds the row under its new key.
        s.edit(QStringLiteral("name"), QStringLiteral("desk"));
        QCOMPARE(s.saveAndWait(), QStringLiteral("Saved \u00b7 1 row updated"));
        QCOMPARE(s.stored().first.at(1), QStringLiteral("desk"));
        s.drop();
    }

    void aRowWithoutKeySavesTwiceOnPostgres()
    {
        NEED_SERVICE(DatabaseEngine::postgres);
        Served s;
        QVERIFY(s.prepare(DatabaseEngine::postgres, QStringLiteral("name text, n integer"),
                          QStringLiteral("(name, n) VALUES ('lamp', 1)")));
        s.inspect();
        // With no primary key to go by, the row's identity falls back to its ctid.
        QCOMPARE(s.workspace->inspectedRow()->identity->kind(), RowIdentity::Kind::ctid);
        s.edit(QStringLiteral("name"), QStringLiteral("desk"));
        QCOMPARE(s.saveAndWait(), QStringLiteral("Saved \u00b7 1 row updated"));
        // The update moved the row; the second save must find it where it is now.
        QCOMPARE(s.page->ctidValues().value(0), s.stored().second);
        s.edit(QStringLiteral("n"), QStringLiteral("2"));
        QCOMPARE(s.saveAndWait(), QStringLiteral("Saved \u00b7 1 row updated"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(s.stored().first, (Row {QStringLiteral("desk"), QStringLiteral("2")}));
        s.drop();
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiRowInspectorServersTest)
#include "tst_ui_row_inspector_servers.moc"
