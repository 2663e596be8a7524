/*
 * Drives the row insert pane against real database engines and reads the stored rows back with
 * SQL. Each test connects a session, creates a table, loads its columns through the engine's
 * catalogue reader and hands them to a pane on a workspace. Values go in through the pane's model,
 * the insert button is clicked, and the test waits for the save to end before it checks the toast,
 * the error or the table. The PostgreSQL and MariaDB tests need a reachable service and drop what
 * they created; the SQLite test works in a temporary folder.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "ui/kit/StyledButton.h"
#include "ui/tables/PaneParts.h"
#include "ui/tables/RowInsertPane.h"
#include "ui/workspace/WorkspaceNotifications.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;

namespace {

// Blocks until the connection attempt is done, so callers can run SQL at once. The path matters
// for SQLite; the server tests pass an empty one.
DatabaseSessionPtr connectTo(DatabaseEngine engine, const QString &sqlitePath)
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    test::waitFor(
        session->connect(test::engineParameters(engine, {sqlitePath, {}, false}), nullptr));
    return session;
}

QueryResult run(const DatabaseSessionPtr &session, const QString &sql)
{
    return test::waitFor(session->run(sql));
}

// The columns of schema.table as the engine's own catalogue reader describes them.
QList<ColumnInfo> columnsOf(const DatabaseSessionPtr &session, const QString &schema,
                            const QString &table)
{
    // Goes through the schema provider instead of handwritten ColumnInfo values, so the pane sees
    // the types, defaults and keys the engine really reports. The table must exist before this is
    // called.
    const auto provider = session->makeSchemaProvider({});
    const SchemaTopLevel top = test::waitFor(provider->loadTopLevel());
    if (!top.relations.value())
        return {};
    // Relations are matched on schema and name together, as the same table name can occur in
    // several schemas. With no match the result is an empty list, which the server tests catch by
    // checking the column count.
    for (const RelationInfo &relation : *top.relations.value()) {
        if (relation.schema == schema && relation.name == table)
            return test::waitFor(provider->loadColumns(relation.id));
    }
    return {};
}

int indexOf(const RowInsertModel &model, const QString &name)
{
    // Yields the field's position in the model, which is what the model's setters take, or -1 when
    // no column has that name.
    for (qsizetype i = 0; i < model.fields().size(); ++i) {
        if (model.fields().at(i).column.name == name)
            return int(i);
    }
    return -1;
}

// Sets a column's text, including it first when it is optional.
void fill(RowInsertModel &model, const QString &name, const std::optional<QString> &value)
{
    const int field = indexOf(model, name);
    // QVERIFY2 returns from this helper, not from the test that called it, and needs a function
    // returning void.
    QVERIFY2(field >= 0, qPrintable(name));
    // Leaving the default comes first, so that the value or NULL set next is part of the INSERT. A
    // nullopt means SQL NULL, while an empty QString means empty text.
    model.setUsesDefault(field, false);
    if (value)
        model.setValue(field, value);
    else
        model.setNull(field, true);
}

void insertAndWait(RowInsertPane &pane)
{
    // The click does nothing on a disabled button, so that case is reported here instead of
    // showing up later as a missing row.
    QVERIFY(pane.insertButton()->isEnabled());
    pane.insertButton()->click();
    // Polls for up to 20 seconds because a real server answers. The wait ends as soon as
    // isSaving() is false, so it relies on the click having marked the model as saving. It says
    // nothing about success; callers check saveError() or the toast.
    QTRY_VERIFY_WITH_TIMEOUT(!pane.model()->isSaving(), 20000);
}

} // namespace

// A macro and not a function, because QFAIL and QSKIP return from the function they are written
// in, and here that has to be the test itself. A missing service fails the test when services are
// required and skips it otherwise.
#define REQUIRE_ENGINE(engine)                                                                     \
    if (const auto missing = test::missingEngineService(engine)) {                                 \
        if (test::servicesRequired())                                                              \
            QFAIL(qPrintable(*missing));                                                           \
        QSKIP(qPrintable(*missing));                                                               \
    }

class UiRowInsertServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void postgresInsertsTypedValuesAndReloadsOnlyItsWorkspace()
    {
        REQUIRE_ENGINE(DatabaseEngine::postgres);
        const DatabaseSessionPtr session = connectTo(DatabaseEngine::postgres, {});
        // Id128 gives 32 hex digits without braces or hyphens, so "ins_" plus ten of them is a
        // valid unquoted identifier, and runs on the same server don't collide.
        const QString schema
            = QStringLiteral("ins_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        run(session, QStringLiteral("CREATE SCHEMA ") + schema);
        run(session,
            QStringLiteral("CREATE TABLE %1.items (id serial PRIMARY KEY, "
                           "price numeric(10,2) NOT NULL, due date, doc json, "
                           "blob bytea DEFAULT '\\xbeef', gone text, empty text, "
                           "name text NOT NULL CHECK (length(name) > 2))")
                .arg(schema));
        const QList<ColumnInfo> columns = columnsOf(session, schema, QStringLiteral("items"));
        QCOMPARE(columns.size(), 8);

        // Both workspaces share one session and one connection ID, so a refresh can be told apart
        // by the workspace object alone.
        const WorkspaceStatePtr mine
            = WorkspaceState::create(session->connectionID(), session, false);
        const WorkspaceStatePtr other
            = WorkspaceState::create(session->connectionID(), session, false);
        QTemporaryDir home;
        UserDefaults defaults(home.filePath(QStringLiteral("d.ini")));
        QObject otherView;
        new WorkspaceNotifications(other, defaults, {}, &otherView);
        // The first catalogue load has to finish before the spy is attached, or it would be
        // counted as a reload caused by the insert.
        QTRY_VERIFY(!other->schemaStore()->isRefreshing());
        QSignalSpy otherLoads(other->schemaStore(), &SchemaIndexStore::topLevelTaskChanged);

        RowInsertPane pane(mine, {schema, QStringLiteral("items"), columns});
        pane.show();
        RowInsertModel &model = *pane.model();
        // The id and blob columns are not filled and stay with their defaults. The name "x" has
        // length 1 and so breaks the CHECK, which wants more than 2.
        fill(model, QStringLiteral("price"), QStringLiteral("12.50"));
        fill(model, QStringLiteral("due"), QStringLiteral("2026-12-19"));
        fill(model, QStringLiteral("doc"), QStringLiteral("{\"a\": [1, 2]}"));
        fill(model, QStringLiteral("gone"), std::nullopt);
        fill(model, QStringLiteral("empty"), QString());
        fill(model, QStringLiteral("name"), QStringLiteral("x"));

        // The CHECK refuses; the fields stay and the server's words show in red.
        insertAndWait(pane);
        QVERIFY2(model.saveError() && model.saveError()->contains(QStringLiteral("check")),
                 qPrintable(model.saveError().value_or(QString())));
        QCOMPARE(model.fields().at(indexOf(model, QStringLiteral("name"))).value,
                 std::optional<QString>(QStringLiteral("x")));

        // Attached after the refused insert, so the count further down covers the successful one.
        QSignalSpy posts(&AppNotifications::instance(), &AppNotifications::posted);
        model.setValue(indexOf(model, QStringLiteral("name")), QStringLiteral("widget"));
        insertAndWait(pane);
        QVERIFY(!model.saveError());
        // Casting to text and hex makes the comparison independent of how the driver formats each
        // type. The blob default '\xbeef' comes back as "beef".
        const QueryResult stored
            = run(session,
                  QStringLiteral("SELECT id::text, price::text, due::text, doc::text, "
                                 "encode(blob, 'hex'), gone, empty, name FROM %1.items")
                      .arg(schema));
        QCOMPARE(stored.rows.count(), 1);
        // The id is taken from the row itself, since a sequence value used by the refused INSERT
        // is not given back. NULL in "gone" and empty text in "empty" must stay distinct.
        QCOMPARE(stored.rows.row(0),
                 (Row {stored.rows.cell(0, 0), QStringLiteral("12.50"),
                       QStringLiteral("2026-12-19"), QStringLiteral("{\"a\": [1, 2]}"),
                       QStringLiteral("beef"), std::nullopt, QString(), QStringLiteral("widget")}));
        QCOMPARE(model.savedToast(),
                 std::optional<QString>(QStringLiteral("Inserted \u00B7 id ")
                                        + *stored.rows.cell(0, 0)));

        // Other notifications may be posted too, so they are skipped; exactly one refresh must
        // remain, and it must name the workspace that owns the pane.
        int refreshes = 0;
        for (const QList<QVariant> &post : posts) {
            if (post.at(0).toString() != WorkspaceNotification::workspaceRefresh)
                continue;
            ++refreshes;
            QCOMPARE(post.at(1).toMap().value(WorkspaceNotification::objectKey).value<QObject *>(),
                     static_cast<QObject *>(mine.get()));
        }
        QCOMPARE(refreshes, 1);
        QCOMPARE(otherLoads.size(), 0);
        run(session, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
        test::waitFor(session->disconnect());
    }

    void sqliteReadsTheRowBackAndInsertsDefaults()
    {
        // Declared before the session, so the folder is removed after the session object that uses
        // the file is gone.
        QTemporaryDir dir;
        const DatabaseSessionPtr session
            = connectTo(DatabaseEngine::sqlite, dir.filePath(QStringLiteral("rows.db")));
        run(session,
            QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, "
                           "label TEXT DEFAULT 'none')"));
        const QList<ColumnInfo> columns
            = columnsOf(session, QStringLiteral("main"), QStringLiteral("items"));
        const WorkspaceStatePtr workspace
            = WorkspaceState::create(session->connectionID(), session, false);
        RowInsertPane pane(workspace, {QStringLiteral("main"), QStringLiteral("items"), columns});
        pane.show();
        insertAndWait(pane); // every column left to the database: DEFAULT VALUES
        QCOMPARE(pane.model()->savedToast(),
                 std::optional<QString>(QStringLiteral("Inserted \u00B7 id 1")));
        // The same pane takes a second row. The id is still left to the database, which hands out
        // 2 after 1.
        fill(*pane.model(), QStringLiteral("label"), QStringLiteral("second"));
        insertAndWait(pane);
        QCOMPARE(pane.model()->savedToast(),
                 std::optional<QString>(QStringLiteral("Inserted \u00B7 id 2")));
        const QueryResult stored
            = run(session, QStringLiteral("SELECT label FROM items ORDER BY id"));
        QCOMPARE(stored.rows.count(), 2);
        QCOMPARE(stored.rows.cell(0, 0), CellText(QStringLiteral("none")));
        QCOMPARE(stored.rows.cell(1, 0), CellText(QStringLiteral("second")));
        test::waitFor(session->disconnect());
    }

    void mariadbInsertsAnEmptyRow()
    {
        REQUIRE_ENGINE(DatabaseEngine::mysql);
        const DatabaseSessionPtr session = connectTo(DatabaseEngine::mysql, {});
        const QString table
            = QStringLiteral("ins_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        run(session,
            QStringLiteral("CREATE TABLE %1 (id int AUTO_INCREMENT PRIMARY KEY, "
                           "label varchar(10) DEFAULT 'none')")
                .arg(table));
        // The current database's name serves as the schema when looking up and addressing the
        // table.
        const QString database = *run(session, QStringLiteral("SELECT DATABASE()")).rows.cell(0, 0);
        const QList<ColumnInfo> columns = columnsOf(session, database, table);
        QCOMPARE(columns.size(), 2);
        const WorkspaceStatePtr workspace
            = WorkspaceState::create(session->connectionID(), session, false);
        RowInsertPane pane(workspace, {database, table, columns});
        pane.show();
        insertAndWait(pane);
        QVERIFY2(!pane.model()->saveError(),
                 qPrintable(pane.model()->saveError().value_or(QString())));
        // Here the expected toast carries no id, unlike in the other two tests, so the stored row
        // is checked through its default label.
        QCOMPARE(pane.model()->savedToast(),
                 std::optional<QString>(QStringLiteral("Row inserted")));
        const QueryResult stored = run(session, QStringLiteral("SELECT label FROM %1").arg(table));
        QCOMPARE(stored.rows.count(), 1);
        QCOMPARE(stored.rows.cell(0, 0), CellText(QStringLiteral("none")));
        run(session, QStringLiteral("DROP TABLE %1").arg(table));
        test::waitFor(session->disconnect());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
VANTOREL_WIDGET_TEST_MAIN(UiRowInsertServersTest)
#include "tst_ui_row_insert_servers.moc"
