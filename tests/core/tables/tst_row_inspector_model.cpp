/*
 * Exercises a row inspector's edit model against a scripted driver: NULL and server-time switches,
 * JSON text, focus movement, and saves that succeed, fail or outlive the model. Most tests build
 * an Inspecting, which connects a session over the fake driver, creates the model and loads its
 * edits; the test then changes fields by column index, queues the driver's answer and calls
 * save(). A save finishes asynchronously, so tests wait before reading its outcome, which arrives
 * both in the model's own state and through two callbacks that fill the fixture's lists. The last
 * test needs no driver: it checks how a workspace writes a saved row back into its page.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/editing/ServerTimeSentinel.h"
#include "core/tables/RowInspectorModel.h"
#include "core/workspace/WorkspaceState.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vantorel;
using namespace std::chrono_literals;

// QTest's addColumn and QFETCH work only with types known to the meta-type system, hence these
// declarations for the optional columns used below. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Carries a ready-made driver through ConnectionParameters::make, so that the session ends up with
// the very object the test scripts and inspects.
struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

// Both type fields get the same text. A case that passes "timestamp with time zone" therefore puts
// it into the type name as well as the data type.
ColumnInfo column(const QString &name, const QString &typeName, bool notNull = false,
                  bool key = false)
{
    ColumnInfo c;
    c.name = name;
    c.typeName = typeName;
    c.dataType = typeName;
    c.notNull = notNull;
    c.isPrimaryKey = key;
    return c;
}

// Defined before kItemColumns, which copies it during static initialisation; within one source
// file that runs in order of definition.
const ColumnInfo idColumn = column(QStringLiteral("id"), QStringLiteral("int4"), true, true);

// An empty list gives a result without rows, which stands for an UPDATE that matched nothing.
QueryResult returning(const QList<Row> &rows)
{
    QueryResult result;
    result.rows = RowStore::fromRows(rows);
    return result;
}

// A model over a connected session with a scripted driver, recording console and saves.
struct Inspecting
{
    // Shared with the session through the connection parameters; the test keeps its own pointer to
    // queue answers, hold executes and read the recorded calls.
    std::shared_ptr<test::FakeDriver> driver
        = std::make_shared<test::FakeDriver>(DatabaseEngine::postgres);
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    QList<ConsoleEntry> console;
    QList<Row> saved;
    // Grows in step with saved: entry i is the identity reported together with saved row i.
    QList<std::optional<RowIdentity>> savedIdentities;
    // Declared last, so it is destroyed before the lists its callbacks write to. It is a pointer
    // so that a test can drop the model while a save is still running.
    std::unique_ptr<RowInspectorModel> model;

    // The default identity is the primary key id = 1, which matches the first value of kItem. The
    // callbacks capture this, so the object has to stay where it was constructed.
    Inspecting(QList<ColumnInfo> columns, Row values,
               std::optional<RowIdentity> identity
               = RowIdentity::primaryKey({PKValue {idColumn, QStringLiteral("1")}}),
               bool readOnly = false, std::chrono::milliseconds toast = 2s)
    {
        const auto parameters = ConnectionParameters::make<FakeConfig>(
            DatabaseEngine::postgres, FakeConfig {driver},
            [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
        // Waited for here, so the model starts on a connected session. Tests later expect calls()
        // to be empty or to hold exactly the save's statement, so connecting must not add to it.
        test::waitFor(session->connect(parameters, nullptr));
        model = std::make_unique<RowInspectorModel>(
            QStringLiteral("public"), QStringLiteral("items"), std::move(columns),
            std::move(values), std::move(identity), readOnly, session,
            [this](const ConsoleEntry &entry) { console.append(entry); },
            [this](const RowIdentity &, const Row &values,
                   const std::optional<RowIdentity> &identity) {
                // The callback's first argument, an identity, is ignored; the values and the
                // optional identity that follows them are what the tests compare.
                saved.append(values);
                savedIdentities.append(identity);
            },
            toast);
        // Has to run before a test reads or changes a field, since the tests address edits() by
        // column index straight away.
        model->loadEdits();
    }
};

// Tests address these by bare index: 0 id, 1 name, 2 note, 3 seen. Reordering them would silently
// point the tests at other columns.
const QList<ColumnInfo> kItemColumns
    = {idColumn, column(QStringLiteral("name"), QStringLiteral("text")),
       column(QStringLiteral("note"), QStringLiteral("text")),
       column(QStringLiteral("seen"), QStringLiteral("timestamptz"))};
// Values line up with kItemColumns by position. The note is NULL on purpose: tests use it to tell
// NULL from empty text, and to see that an untouched column stays out of the UPDATE.
const Row kItem = {QStringLiteral("1"), QStringLiteral("lamp"), std::nullopt,
                   QStringLiteral("2024-01-01 00:00:00+00")};

// Tells that no save is running, not that one succeeded, and is true at once if none was started.
// It keeps the event loop going while it waits and gives up with false after five seconds.
bool waitUntilSaved(RowInspectorModel &model)
{
    return QTest::qWaitFor([&model] { return !model.isSaving(); }, 5000);
}

} // namespace

// Each test builds its own fixture, so no edits, queued answers or saved rows pass from one test
// to the next.
class RowInspectorModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The original is the value the row is loaded with, edited is set next, and on is the state
    // the NULL box is then switched to.
    void nullBox_data()
    {
        QTest::addColumn<std::optional<QString>>("original");
        QTest::addColumn<std::optional<QString>>("edited");
        QTest::addColumn<bool>("on");
        QTest::addColumn<std::optional<QString>>("expected");

        const std::optional<QString> none;
        const std::optional<QString> lamp = QStringLiteral("lamp");
        const std::optional<QString> desk = QStringLiteral("desk");
        QTest::newRow("on makes NULL") << lamp << desk << true << none;
        QTest::newRow("off restores the original") << lamp << none << false << lamp;
        // An optional holding an empty QString is not equal to an empty optional, so this case
        // separates empty text from NULL.
        QTest::newRow("off on a NULL original gives the empty text")
            << none << none << false << std::optional<QString>(QString());
        // Switching the box off acts only on a field that is NULL. Here the field holds desk, so
        // restoring lamp would throw away the user's edit.
        QTest::newRow("off while a value is present changes nothing")
            << lamp << desk << false << desk;
    }
    void nullBox()
    {
        QFETCH(std::optional<QString>, original);
        QFETCH(std::optional<QString>, edited);
        QFETCH(bool, on);
        QFETCH(std::optional<QString>, expected);
        Inspecting inspecting({idColumn, column(QStringLiteral("name"), QStringLiteral("text"))},
                              {QStringLiteral("1"), original});
        RowInspectorModel &model = *inspecting.model;
        // In the two cases where edited is none, this call already makes the field NULL, so that
        // switching the box off has something to undo.
        model.setValue(1, edited);
        model.setNull(1, on);
        QCOMPARE(model.edits().at(1).value, expected);
        QCOMPARE(model.isNull(1), !expected.has_value());
    }

    void nullAndNowAreOfferedByColumn_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<bool>("notNull");
        QTest::addColumn<bool>("now");
        QTest::addColumn<bool>("null");
        // The type name doubles as the row name. These columns are nullable, so both the server
        // time and NULL are expected on offer.
        for (const char *name : {"date", "time", "timetz", "timestamp", "timestamptz"})
            QTest::newRow(name) << QString::fromLatin1(name) << false << true << true;
        QTest::newRow("interval") << QStringLiteral("interval") << false << false << true;
        QTest::newRow("text not null") << QStringLiteral("text") << true << false << false;
        QTest::newRow("timestamp with time zone is a data type, not a type name")
            << QStringLiteral("timestamp with time zone") << false << false << true;
    }
    // Both questions are answered from the column description alone by static functions, so no
    // model or session is needed.
    void nullAndNowAreOfferedByColumn()
    {
        QFETCH(QString, typeName);
        QFETCH(bool, notNull);
        QFETCH(bool, now);
        QFETCH(bool, null);
        const ColumnInfo c = column(QStringLiteral("c"), typeName, notNull);
        QCOMPARE(RowInspectorModel::offersNow(c), now);
        QCOMPARE(RowInspectorModel::offersNull(c), null);
    }

    void nowClearAndChangeBack()
    {
        Inspecting inspecting(kItemColumns, kItem);
        RowInspectorModel &model = *inspecting.model;
        QVERIFY(!model.canSave());
        model.setServerTime(3);
        QVERIFY(model.isServerTime(3));
        QVERIFY(model.isChanged(3));
        QVERIFY(model.canSave());
        // A server time has no text until the server evaluates it, so there is nothing to copy,
        // just as for NULL.
        QCOMPARE(model.copyValueText(3), std::nullopt);
        model.clearServerTime(3);
        // Clearing the server time brings back the loaded value, which leaves the row without
        // changes again.
        QCOMPARE(model.edits().at(3).value, kItem.at(3));
        QVERIFY(!model.hasChanges());

        model.setValue(1, QStringLiteral("lamp2"));
        QVERIFY(model.hasChanges());
        // Whether a field counts as changed depends on comparing it with its original, not on
        // having been touched: lamp to lamp2 to lamp ends unchanged.
        model.setValue(1, QStringLiteral("lamp"));
        QVERIFY(!model.hasChanges());
        QVERIFY(!model.canSave());
        // An empty text is a change from NULL.
        model.setValue(2, QString());
        QVERIFY(model.isChanged(2));
        QCOMPARE(model.copyValueText(2), std::optional<QString>(QString()));
        model.setNull(2, true);
        QCOMPARE(model.copyValueText(2), std::nullopt);
        QCOMPARE(model.copyValueText(1), std::optional<QString>(QStringLiteral("lamp")));
        // The row has four columns, so index 9 is out of range; the answer is no text rather than
        // a failure.
        QCOMPARE(model.copyValueText(9), std::nullopt);
    }

    // The two refusals take different paths. Without an identity, save() does not start and
    // reports nothing; on a read-only model it starts and ends with an error. Neither one sends a
    // statement to the driver.
    void saveIsRefusedWithoutIdentityOrWhenReadOnly()
    {
        Inspecting anonymous(kItemColumns, kItem, std::nullopt);
        anonymous.model->setValue(1, QStringLiteral("desk"));
        QVERIFY(!anonymous.model->canSave());
        anonymous.model->save();
        // Can be checked without waiting, because save() sets the saving state before it returns,
        // as the toast test below also relies on.
        QVERIFY(!anonymous.model->isSaving());
        QVERIFY(!anonymous.model->saveError());
        QVERIFY(anonymous.driver->calls().isEmpty());

        Inspecting readOnly(kItemColumns, kItem,
                            RowIdentity::primaryKey({PKValue {idColumn, QStringLiteral("1")}}),
                            true);
        readOnly.model->setValue(1, QStringLiteral("desk"));
        QVERIFY(!readOnly.model->canSave());
        // The editor refuses it too, should a save start regardless.
        readOnly.model->save();
        QVERIFY(waitUntilSaved(*readOnly.model));
        QCOMPARE(readOnly.model->saveError(), QStringLiteral("Connection is read-only."));
        QVERIFY(readOnly.driver->calls().isEmpty());
    }

    void jsonText()
    {
        const ColumnInfo count = column(QStringLiteral("count"), QStringLiteral("int4"));
        const ColumnInfo path = column(QStringLiteral("path"), QStringLiteral("text"));
        const ColumnInfo note = column(QStringLiteral("a note"), QStringLiteral("text"));
        // Chosen together with the next column to pin down the key order. In UTF-16 the emoji
        // starts with the surrogate D83D, which is below FF5E, yet its code point 1F600 is above
        // it. The expected text puts U+FF5E first, so keys sort by code point, not by code unit.
        const ColumnInfo wide = column(QStringLiteral("\uff5e"), QStringLiteral("text"));
        const ColumnInfo astral = column(QStringLiteral("\U0001F600"), QStringLiteral("text"));
        // Each entry is a column, its current value and its original. The note has a current NULL
        // and the original "x", and the output shows null: originals do not reach the JSON.
        const QList<RowFieldEdit> edits = {
            {path, QStringLiteral("a/b \"q\" \\ \n\t\u0001 caf\u00e9"), std::nullopt},
            {count, QStringLiteral("41"), std::nullopt},
            {note, std::nullopt, QStringLiteral("x")},
            {astral, QStringLiteral("1"), std::nullopt},
            {wide, QStringLiteral("2"), std::nullopt},
            // A later column of the same name keeps its value under a key of its own.
            {count, QStringLiteral("42"), std::nullopt},
            {column(QStringLiteral("at"), QStringLiteral("date")), serverTimeSentinel(),
             std::nullopt},
        };
        QCOMPARE(RowInspectorModel::jsonText(edits),
                 QStringLiteral("{\n"
                                "  \"a note\" : null,\n"
                                "  \"at\" : \"\\u0001\\u0001vantorel.server_now\\u0001\\u0001\",\n"
                                "  \"count\" : \"41\",\n"
                                "  \"count_2\" : \"42\",\n"
                                "  \"path\" : \"a\\/b \\\"q\\\" \\\\ \\n\\t\\u0001 caf\u00e9\",\n"
                                "  \"\uff5e\" : \"2\",\n"
                                "  \"\U0001F600\" : \"1\"\n"
                                "}"));
    }

    void moveFocus_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<std::optional<int>>("current");
        QTest::addColumn<std::optional<int>>("expected");
        // Fields: 0 value, 1 NULL, 2 server time, 3 value, 4 value.
        QTest::newRow("skips NULL and server time")
            << 0 << false << std::optional<int>(0) << std::optional<int>(3);
        // From field 3 the step back passes 2 (server time) and 1 (NULL) and lands on 0.
        QTest::newRow("backwards skips them too")
            << 3 << true << std::optional<int>(3) << std::optional<int>(0);
        // At either end there is no further candidate, so the current field comes back unchanged.
        QTest::newRow("no wrap past the last")
            << 4 << false << std::optional<int>(4) << std::optional<int>(4);
        QTest::newRow("no wrap before the first")
            << 0 << true << std::optional<int>(0) << std::optional<int>(0);
        // The candidates are 0, 3 and 4. Since nothing has the focus yet, the answer is 0, the
        // first of them, and not 3, the next one after field 1.
        QTest::newRow("from a field without a value: the first")
            << 1 << false << std::optional<int>() << std::optional<int>(0);
    }
    void moveFocus()
    {
        QFETCH(int, from);
        QFETCH(bool, backwards);
        QFETCH(std::optional<int>, current);
        QFETCH(std::optional<int>, expected);
        // The columns are dates because that is a type for which the server time is offered, and
        // field 2 is switched to it below.
        QList<ColumnInfo> columns;
        for (int i = 0; i < 5; ++i)
            columns.append(column(QStringLiteral("c%1").arg(i), QStringLiteral("date")));
        Inspecting inspecting(columns,
                              {QStringLiteral("a"), std::nullopt, QStringLiteral("c"),
                               QStringLiteral("d"), QStringLiteral("e")});
        inspecting.model->setServerTime(2);
        QCOMPARE(inspecting.model->moveFocus(from, backwards, current), expected);
    }
    // The only field is NULL, so even the field passed in as current is not kept: the answer is no
    // field at all.
    void moveFocusWithoutCandidates()
    {
        Inspecting inspecting({column(QStringLiteral("c"), QStringLiteral("text"))},
                              {std::nullopt});
        QCOMPARE(inspecting.model->moveFocus(0, false, 0), std::nullopt);
    }

    void aSaveRebuildsTheEditsAndShowsTheToast()
    {
        Inspecting inspecting(kItemColumns, kItem,
                              RowIdentity::primaryKey({PKValue {idColumn, QStringLiteral("1")}}),
                              false, 20ms);
        RowInspectorModel &model = *inspecting.model;
        // Holds a time the test never typed in. Finding it in the model afterwards shows that the
        // edits were rebuilt from the row the server returned.
        const Row stored = {QStringLiteral("1"), QStringLiteral("desk"), std::nullopt,
                            QStringLiteral("2026-12-19 07:00:00+00")};
        inspecting.driver->enqueueResult(returning({stored}));
        model.setValue(1, QStringLiteral("desk"));
        model.setServerTime(3);
        QSignalSpy resets(&model, &RowInspectorModel::editsReset);
        // Holding the execute keeps the save in flight, so that the checks on isSaving() and
        // canSave() see a save that cannot have finished yet.
        inspecting.driver->setHoldExecutes(true);
        model.save();
        QVERIFY(model.isSaving());
        QVERIFY(!model.canSave());
        // A second start while one runs is ignored.
        model.save();
        // The save has to have reached the driver before release(), otherwise there would be
        // nothing waiting to let go.
        QTRY_COMPARE(inspecting.driver->waitingExecutes(), 1);
        inspecting.driver->release();
        QVERIFY(waitUntilSaved(model));
        // One call proves that the second save() sent nothing of its own.
        QCOMPARE(inspecting.driver->calls().size(), 1);

        QCOMPARE(model.saveError(), std::nullopt);
        QCOMPARE(model.savedToast(), QStringLiteral("Saved \u00b7 1 row updated"));
        QVERIFY(!model.hasChanges());
        QCOMPARE(model.edits().at(3).value, stored.at(3));
        // Value and original both take the stored text, which is why the row no longer has
        // changes.
        QCOMPARE(model.edits().at(3).original, stored.at(3));
        QVERIFY(!resets.isEmpty());
        QCOMPARE(inspecting.saved, QList<Row> {stored});
        // The key column was not edited, so the identity reported after the save is still id = 1.
        QCOMPARE(inspecting.savedIdentities.value(0),
                 RowIdentity::primaryKey({PKValue {idColumn, QStringLiteral("1")}}));
        const auto calls = inspecting.driver->calls();
        // The server time goes into the statement as the expression now(), evaluated by the
        // server, and the unchanged note is left out of the assignments.
        QVERIFY(calls.last().sql.contains(QStringLiteral("\"seen\" = now()")));
        QVERIFY(!calls.last().sql.contains(QStringLiteral("\"note\" =")));
        QCOMPARE(inspecting.console.last().kind, ConsoleEntry::Kind::query);
        QTRY_COMPARE(model.savedToast(), std::nullopt);
    }

    void aFailedSaveKeepsTheEdits_data()
    {
        QTest::addColumn<bool>("serverFails");
        QTest::addColumn<QString>("message");
        // Here the driver answers without an error but returns no row, and the model supplies the
        // message itself. In the other case the message is what the driver is scripted to fail
        // with.
        QTest::newRow("no row updated")
            << false
            << QStringLiteral("UPDATE affected 0 rows \u2014 the row may have been changed or "
                              "deleted.");
        QTest::newRow("server error")
            << true << QStringLiteral("duplicate key value violates unique constraint");
    }
    void aFailedSaveKeepsTheEdits()
    {
        QFETCH(bool, serverFails);
        QFETCH(QString, message);
        Inspecting inspecting(kItemColumns, kItem);
        RowInspectorModel &model = *inspecting.model;
        if (serverFails)
            inspecting.driver->enqueueError(message);
        else
            inspecting.driver->enqueueResult(returning({}));
        model.setValue(1, QStringLiteral("desk"));
        model.save();
        QVERIFY(waitUntilSaved(model));
        QVERIFY(model.saveError().value_or(QString()).contains(message));
        QCOMPARE(model.savedToast(), std::nullopt);
        QCOMPARE(model.edits().at(1).value, QStringLiteral("desk"));
        // The edits survive the failure, so the user can try again at once.
        QVERIFY(model.canSave());
        QVERIFY(inspecting.saved.isEmpty());
        // A new save clears the message first.
        inspecting.driver->setHoldExecutes(true);
        // The held execute keeps this second save open, so the missing error comes from starting
        // it and not from its outcome.
        model.save();
        QCOMPARE(model.saveError(), std::nullopt);
        inspecting.driver->release();
        QVERIFY(waitUntilSaved(model));
    }

    void aSaveOutlivesItsModel()
    {
        Inspecting inspecting(kItemColumns, kItem);
        const Row stored = {QStringLiteral("1"), QStringLiteral("desk"), std::nullopt, kItem.at(3)};
        inspecting.driver->setHoldExecutes(true);
        inspecting.driver->enqueueResult(returning({stored}));
        inspecting.model->setValue(1, QStringLiteral("desk"));
        inspecting.model->save();
        QTRY_COMPARE(inspecting.driver->waitingExecutes(), 1);
        // The model is destroyed while its statement waits in the driver. The callbacks must still
        // run afterwards; they write into the fixture, which lives until the end of the test.
        inspecting.model.reset();
        inspecting.driver->release();
        // There is no model left to ask for isSaving(), so the test polls for the effect of the
        // callback instead.
        QTRY_COMPARE(inspecting.saved, QList<Row> {stored});
        QCOMPARE(inspecting.console.last().kind, ConsoleEntry::Kind::query);
    }

    void theSnapshotAfterItsOwnSaveKeepsTheContent()
    {
        Inspecting inspecting(kItemColumns, kItem, RowIdentity::ctid(QStringLiteral("(0,1)")));
        RowInspectorModel &model = *inspecting.model;
        const QUuid connection = QUuid::createUuid();
        const QUuid tab = QUuid::createUuid();
        const RowInspectorKey current = RowInspectorKey::make(
            connection, tab, QStringLiteral("public"), QStringLiteral("items"), 3,
            RowIdentity::ctid(QStringLiteral("(0,1)")), kItem);
        const Row stored = {QStringLiteral("1"), QStringLiteral("desk"), std::nullopt, kItem.at(3)};
        // PostgreSQL writes an updated row as a new version, so its ctid changes even though it is
        // the same row to the user. This key describes the row after the save: new ctid, new
        // values.
        const RowInspectorKey moved = RowInspectorKey::make(
            connection, tab, QStringLiteral("public"), QStringLiteral("items"), 3,
            RowIdentity::ctid(QStringLiteral("(0,2)")), stored);
        RowInspectorKey otherTab = moved;
        otherTab.tabID = QUuid::createUuid();

        QVERIFY(model.keepsContent(current, current, kItem));
        // Before any save the moved key is simply another row, so the inspector must not hold on
        // to its content.
        QVERIFY(!model.keepsContent(current, moved, stored));
        inspecting.driver->enqueueResult(returning({stored}));
        model.setValue(1, QStringLiteral("desk"));
        model.save();
        QVERIFY(waitUntilSaved(model));
        // After the save the content is kept only for the same tab and the stored values. A
        // different tab fails here, and the old values under the new ctid fail next.
        QVERIFY(!model.keepsContent(current, otherTab, stored));
        QVERIFY(!model.keepsContent(current, moved, kItem));
        QVERIFY(model.keepsContent(current, moved, stored));
        // Keys of rows without identity tell them apart by their values.
        QVERIFY(!(
            RowInspectorKey::make(connection, tab, {}, QStringLiteral("t"), 1, std::nullopt, kItem)
            == RowInspectorKey::make(connection, tab, {}, QStringLiteral("t"), 1, std::nullopt,
                                     stored)));
    }

    void updateInspectedRowWritesTheMovedRowID()
    {
        // The session is never connected: the update under test changes the workspace and its page
        // in memory.
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        const WorkspaceStatePtr workspace
            = WorkspaceState::create(session->connectionID(), session, false);
        const QList<ColumnInfo> columns = {column(QStringLiteral("name"), QStringLiteral("text"))};
        auto page = std::make_shared<TableDataPageState>(QStringLiteral("public"),
                                                         QStringLiteral("items"));
        page->setColumns(columns);
        page->setRows({{QStringLiteral("a")}, {QStringLiteral("b")}});
        // Matches the rows by position, so row b at index 1 has the ctid (0,2), the identity the
        // snapshot below carries.
        page->setCtidValues({QStringLiteral("(0,1)"), QStringLiteral("(0,2)")});
        const QUuid tab = QUuid::createUuid();
        workspace->tableDataModels().insert(tab, page);
        workspace->setSelectedTabID(tab);
        InspectedRowSnapshot row {QStringLiteral("public"),
                                  QStringLiteral("items"),
                                  2,
                                  columns,
                                  {QStringLiteral("b")},
                                  RowIdentity::ctid(QStringLiteral("(0,2)"))};
        workspace->setInspectedRow(row);

        // One call has to change both places: the page's row with its ctid, and the snapshot the
        // inspector shows. Otherwise the next edit would look for the row under its old ctid.
        workspace->updateInspectedRow({QStringLiteral("b2")},
                                      RowIdentity::ctid(QStringLiteral("(0,3)")));
        QCOMPARE(page->rows().at(1), Row {QStringLiteral("b2")});
        QCOMPARE(page->ctidValues().at(1), CellText(QStringLiteral("(0,3)")));
        QCOMPARE(page->rows().at(0), Row {QStringLiteral("a")});
        QCOMPARE(workspace->inspectedRow()->identity, RowIdentity::ctid(QStringLiteral("(0,3)")));
        QCOMPARE(workspace->inspectedRow()->values, Row {QStringLiteral("b2")});

        // Another count of values, or the row gone from the page: nothing changes.
        workspace->updateInspectedRow({QStringLiteral("x"), QStringLiteral("y")});
        // The snapshot now has the ctid (0,3) while the page holds only (0,1), so the row cannot
        // be found and the update with "z" must leave both alone.
        page->setRows({{QStringLiteral("a")}});
        page->setCtidValues({QStringLiteral("(0,1)")});
        workspace->updateInspectedRow({QStringLiteral("z")});
        QCOMPARE(workspace->inspectedRow()->values, Row {QStringLiteral("b2")});
        QCOMPARE(page->rows(), QList<Row> {{QStringLiteral("a")}});
    }
};

// The include below brings in the meta-object code of the test class, which is needed because a
// class with Q_OBJECT is defined here and not in a header.
VANTOREL_TEST_MAIN(RowInspectorModelTest)
#include "tst_row_inspector_model.moc"
