/*
 * Runs a row editor against a scripted driver and checks the SQL text, bind values, results,
 * errors and console entries of its update, delete and insert calls on four database engines. A
 * test builds a connected session with editing(), queues results or errors on the driver where it
 * needs them, waits for the editor's coroutine, then inspects the recorded calls and the console
 * list. The driver object is shared between the test and the session, so anything queued on it has
 * to be queued before the editor call that consumes it. Two further tests look at type-cast
 * suffixes and at the equality of keys and edits without a session.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/ConnectionParameters.h"
#include "core/database/DefaultDialect.h"
#include "core/database/PostgresDialect.h"
#include "core/editing/RowEditError.h"
#include "core/editing/RowEditor.h"
#include "core/editing/ServerTimeSentinel.h"

#include <QRegularExpression>

using namespace vantorel;

// Types carried by the QTest data columns below, alone or as list elements. The macro specialises
// a Qt template, so it has to stand at global scope with qualified names, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(vantorel::DatabaseEngine)
Q_DECLARE_METATYPE(vantorel::RowFieldEdit)
Q_DECLARE_METATYPE(vantorel::RowIdentity)
Q_DECLARE_METATYPE(QList<vantorel::RowFieldEdit>)
Q_DECLARE_METATYPE(QList<vantorel::RowIdentity>)
Q_DECLARE_METATYPE(vantorel::BindValues)
Q_DECLARE_METATYPE(vantorel::RowEditError::Kind)

namespace {

// Data tables hold read-back names as a plain QStringList, and this turns them into the type the
// editor takes. An empty list asks for no columns, so a keyed update then has no RETURNING clause.
ReadBackColumns byName(const QStringList &names)
{
    return ReadBackColumns(names.cbegin(), names.cend());
}

// Carries the driver through ConnectionParameters so that the connection factory returns the very
// instance the test holds. With a fresh driver per connection, queued results would not be reached
// and calls() would stay empty for the test.
struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

// A connected session over a scripted driver, and the console the editor writes to.
struct Editing
{
    std::shared_ptr<test::FakeDriver> driver;
    DatabaseSessionPtr session;
    QList<ConsoleEntry> console;
    // The editor gets a callback that returns this flag, not the flag itself. refusals() sets it
    // before asking for the editor.
    bool workspaceReadOnly = false;

    // Both lambdas capture this, so the Editing object must outlive the editors made from it and
    // must keep its address. Console entries land in the list above in the order they are
    // reported.
    RowEditor editor()
    {
        return makeRowEditor(
            session, [this](const ConsoleEntry &entry) { console.append(entry); },
            [this] { return workspaceReadOnly; });
    }
};

// Builds the fixture and returns once the session is connected, so tests can use it straight away.
// Each call makes its own driver, session and console, which keeps data rows from seeing each
// other's queued results.
std::unique_ptr<Editing> editing(DatabaseEngine engine)
{
    // Held on the heap because the lambdas from editor() keep a pointer to this object; moving the
    // struct itself would leave them pointing at the old place.
    auto e = std::make_unique<Editing>();
    e->driver = std::make_shared<test::FakeDriver>(engine);
    e->session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    // The factory gets the config back and hands out its driver as a DatabaseDriverPtr, sharing
    // ownership with e->driver.
    const auto parameters = ConnectionParameters::make<FakeConfig>(
        engine, FakeConfig {e->driver},
        [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
    // The connect has to finish before an editor call is made; on an unconnected session an update
    // fails with "Not connected.", as one of the failure rows below shows.
    test::waitFor(e->session->connect(parameters, nullptr));
    return e;
}

// The two type names play different parts: Postgres casts are built from dataType, while the
// boolean conversion looks at typeName. For idColumn that means $3::integer, not $3::int4.
ColumnInfo column(const QString &name, const QString &dataType, const QString &typeName = {})
{
    ColumnInfo c;
    c.name = name;
    c.dataType = dataType;
    // Without a typeName the dataType serves for both, which suits types such as text whose two
    // names agree.
    c.typeName = typeName.isEmpty() ? dataType : typeName;
    return c;
}

const ColumnInfo idColumn
    = column(QStringLiteral("id"), QStringLiteral("integer"), QStringLiteral("int4"));
const ColumnInfo statusColumn = column(QStringLiteral("status"), QStringLiteral("text"));
// The typeName "bool" is what makes "Yes" turn into "true" or "1"; the same column with typeName
// "boolean" is bound unconverted.
const ColumnInfo activeColumn
    = column(QStringLiteral("active"), QStringLiteral("boolean"), QStringLiteral("bool"));

// The default original "before" differs from the values used in these tests, so an edit made
// without an original counts as a change. Passing std::nullopt as the original means the cell was
// NULL, not that it is unknown.
RowFieldEdit edit(const ColumnInfo &c, const std::optional<QString> &value,
                  const std::optional<QString> &original = QStringLiteral("before"))
{
    return RowFieldEdit {c, value, original};
}

// Builds a field for an insert, where the original plays no part: a NULL value with a NULL
// original is still written out as a column, whereas an update would leave such a pair out as
// unchanged.
RowFieldEdit field(const ColumnInfo &c, const std::optional<QString> &value)
{
    return RowFieldEdit {c, value, std::nullopt};
}

// A one-column identity on id. The key stays text and is bound as text, with the Postgres cast
// turning it into an integer on the server.
RowIdentity keyed(const QString &id)
{
    return RowIdentity::primaryKey({PKValue {idColumn, id}});
}

// The four edits of the orders example.
QList<RowFieldEdit> orderEdits()
{
    return {edit(statusColumn, QStringLiteral("shipped"), QStringLiteral("pending")),
            edit(activeColumn, QStringLiteral("Yes"), QStringLiteral("No")),
            edit(column(QStringLiteral("updated"), QStringLiteral("timestamp with time zone"),
                        QStringLiteral("timestamptz")),
                 serverTimeSentinel(), std::nullopt),
            edit(column(QStringLiteral("note"), QStringLiteral("text")), std::nullopt,
                 QStringLiteral("fragile"))};
}

// Scripts one driver answer. Leaving affected out means the server gave no count, which is
// different from a count of 0; the delete test without a count relies on that difference.
QueryResult returning(const QList<Row> &rows, std::optional<qint64> affected = std::nullopt)
{
    QueryResult result;
    result.rows = RowStore::fromRows(rows);
    result.rowsAffected = affected;
    return result;
}

// Builds the expected bind list. A null pointer stands for SQL NULL, while "" becomes an empty
// string, so the two stay distinct in comparisons.
BindValues binds(std::initializer_list<const char *> values)
{
    BindValues list;
    for (const char *v : values)
        list.append(v ? std::optional<QString>(QString::fromUtf8(v)) : std::nullopt);
    return list;
}

// Runs the task to its end and hands back the RowEditError it threw, or nothing when it succeeded.
// Another kind of exception is not caught here and reaches the test, so it can't pass for an
// expected refusal.
template<typename T>
std::optional<RowEditError> editError(QCoro::Task<T> task)
{
    try {
        test::waitFor(std::move(task));
    } catch (const RowEditError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

// Follows the QTest pairing: a slot ending in _data fills a table, and the slot of the same name
// without that ending runs once per row and fetches the columns by name. Column names and types in
// addColumn and QFETCH therefore have to match exactly.
class RowEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void updateStatements_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QList<RowFieldEdit>>("edits");
        QTest::addColumn<RowIdentity>("identity");
        QTest::addColumn<QStringList>("readBack");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<BindValues>("binds");

        const QStringList idStatus = {QStringLiteral("id"), QStringLiteral("status")};
        // The four edits take just two placeholders: "shipped" is $1, "Yes" becomes "true" as $2,
        // the server-time sentinel is written as now() and NULL is written literally. The key
        // therefore continues at $3, and the bind list has three entries in the same order.
        QTest::newRow("postgres orders")
            << DatabaseEngine::postgres << orderEdits() << keyed("42") << idStatus
            << "UPDATE \"public\".\"orders\"\n"
               "SET \"status\" = $1::text, \"active\" = $2::boolean, "
               "\"updated\" = now(), \"note\" = NULL\n"
               "WHERE \"id\" = $3::integer\n"
               "RETURNING (\"id\")::text, (\"status\")::text"
            << binds({"shipped", "true", "42"});
        // Placeholders carry no number or cast here, so the order of the bind list alone ties
        // values to columns. "Yes" is bound as "1", and there is no RETURNING clause although two
        // read-back columns are asked for.
        QTest::newRow("mysql orders")
            << DatabaseEngine::mysql << orderEdits() << keyed("42") << idStatus
            << "UPDATE `public`.`orders`\n"
               "SET `status` = ?, `active` = ?, `updated` = NOW(), "
               "`note` = NULL\n"
               "WHERE `id` = ?"
            << binds({"shipped", "1", "42"});
        // The schema "public" does not appear in the table name. Read-back columns are cast to
        // text inside RETURNING, so the cells arrive as strings like those on Postgres.
        QTest::newRow("sqlite orders")
            << DatabaseEngine::sqlite << orderEdits() << keyed("42") << idStatus
            << "UPDATE \"orders\"\n"
               "SET \"status\" = ?, \"active\" = ?, \"updated\" = CURRENT_TIMESTAMP, "
               "\"note\" = NULL\n"
               "WHERE \"id\" = ?\n"
               "RETURNING CAST(\"id\" AS TEXT), CAST(\"status\" AS TEXT)"
            << binds({"shipped", "1", "42"});
        // Placeholders are numbered as on Postgres but have no cast, and booleans are bound as
        // "1". The read-back columns leave no trace in this statement, as on MySQL.
        QTest::newRow("sqlserver orders")
            << DatabaseEngine::sqlserver << orderEdits() << keyed("42") << idStatus
            << "UPDATE [public].[orders]\n"
               "SET [status] = @p1, [active] = @p2, "
               "[updated] = SYSDATETIME(), [note] = NULL\n"
               "WHERE [id] = @p3"
            << binds({"shipped", "1", "42"});

        const ColumnInfo region = column(QStringLiteral("region"), QStringLiteral("text"));
        // Numbering runs on from the SET list into the key: two fields take $1 and $2, so the key
        // parts take $3 and $4, joined by AND. Restarting at 1 in the WHERE clause would compare
        // the key with the new field values.
        QTest::newRow("two fields, two-column key")
            << DatabaseEngine::postgres
            << QList<RowFieldEdit> {edit(statusColumn, QStringLiteral("a")),
                                    edit(region, QStringLiteral("b"))}
            << RowIdentity::primaryKey({PKValue {idColumn, QStringLiteral("7")},
                                        PKValue {region, QStringLiteral("eu")}})
            << QStringList()
            << "UPDATE \"public\".\"orders\"\n"
               "SET \"status\" = $1::text, \"region\" = $2::text\n"
               "WHERE \"id\" = $3::integer AND \"region\" = $4::text"
            << binds({"a", "b", "7", "eu"});
        // The NULL comes first on purpose of numbering: it uses no number, so region gets $1 and
        // the key $2. Counting fields instead of binds would give $2 and $3 with two values bound.
        QTest::newRow("NULL takes no placeholder")
            << DatabaseEngine::postgres
            << QList<RowFieldEdit> {edit(statusColumn, std::nullopt),
                                    edit(region, QStringLiteral("b"))}
            << keyed("7") << QStringList()
            << "UPDATE \"public\".\"orders\"\n"
               "SET \"status\" = NULL, \"region\" = $1::text\n"
               "WHERE \"id\" = $2::integer"
            << binds({"b", "7"});
        // Of three edits one survives. The composed and decomposed spellings of "café" are
        // canonically equal, and region goes from NULL to NULL, so both drop out; note goes from
        // NULL to an empty string, which is a real change and is bound as "".
        QTest::newRow("unchanged and canonically equal edits are left out")
            << DatabaseEngine::postgres
            << QList<RowFieldEdit> {edit(statusColumn, QStringLiteral("caf\u00e9"),
                                         QStringLiteral("cafe\u0301")),
                                    edit(region, std::nullopt, std::nullopt),
                                    edit(column(QStringLiteral("note"), QStringLiteral("text")),
                                         QStringLiteral(""), std::nullopt)}
            << keyed("7") << QStringList()
            << "UPDATE \"public\".\"orders\"\n"
               "SET \"note\" = $1::text\n"
               "WHERE \"id\" = $2::integer"
            << binds({"", "7"});

        // Uses the default original "before", so the single edit is treated as changed.
        const auto one = [](const ColumnInfo &c, const QString &value) {
            return QList<RowFieldEdit> {edit(c, value)};
        };
        // Same data type as activeColumn, but with "boolean" as its typeName too, because column()
        // copies the dataType when no typeName is given.
        const ColumnInfo booleanNamed = column(QStringLiteral("active"), QStringLiteral("boolean"));
        // The sentinel is recognised ahead of the boolean conversion: it becomes now() even in a
        // bool column and is neither converted nor bound. The key is thus the first placeholder.
        QTest::newRow("sentinel in a bool column")
            << DatabaseEngine::postgres << one(activeColumn, serverTimeSentinel()) << keyed("1")
            << QStringList()
            << "UPDATE \"public\".\"orders\"\nSET \"active\" = now()\nWHERE \"id\" = $1::integer"
            << binds({"1"});
        QTest::newRow("sentinel on sqlserver")
            << DatabaseEngine::sqlserver << one(statusColumn, serverTimeSentinel()) << keyed("1")
            << QStringList()
            << "UPDATE [public].[orders]\nSET [status] = SYSDATETIME()\nWHERE [id] = @p1"
            << binds({"1"});
        // The surrounding space and the capital letter don't hinder recognition: " Yes" is bound
        // as "1" here and as "true" in the Postgres row that follows.
        QTest::newRow("' Yes' on mysql")
            << DatabaseEngine::mysql << one(activeColumn, QStringLiteral(" Yes")) << keyed("1")
            << QStringList() << "UPDATE `public`.`orders`\nSET `active` = ?\nWHERE `id` = ?"
            << binds({"1", "1"});
        QTest::newRow("' Yes' on postgres")
            << DatabaseEngine::postgres << one(activeColumn, QStringLiteral(" Yes")) << keyed("1")
            << QStringList()
            << "UPDATE \"public\".\"orders\"\nSET \"active\" = $1::boolean\nWHERE \"id\" = "
               "$2::integer"
            << binds({"true", "1"});
        // Text that is not recognised as a boolean goes through untouched, leaving the server to
        // accept or reject it.
        QTest::newRow("maybe stays")
            << DatabaseEngine::postgres << one(activeColumn, QStringLiteral("maybe")) << keyed("1")
            << QStringList()
            << "UPDATE \"public\".\"orders\"\nSET \"active\" = $1::boolean\nWHERE \"id\" = "
               "$2::integer"
            << binds({"maybe", "1"});
        // The conversion depends on the typeName, not on the dataType, so "yes" is bound as typed
        // although the data type says boolean.
        QTest::newRow("type name boolean is not converted")
            << DatabaseEngine::mysql << one(booleanNamed, QStringLiteral("yes")) << keyed("1")
            << QStringList() << "UPDATE `public`.`orders`\nSET `active` = ?\nWHERE `id` = ?"
            << binds({"yes", "1"});
        // An explicit cast to character varying(3) would silently cut "abcdef" down to "abc" on
        // Postgres. Without the length in the cast the full text reaches the column, whose own
        // limit then raises an error.
        QTest::newRow("length modifier is not cast")
            << DatabaseEngine::postgres
            << one(column(QStringLiteral("code"), QStringLiteral("character varying(3)"),
                          QStringLiteral("varchar")),
                   QStringLiteral("abcdef"))
            << keyed("1") << QStringList()
            << "UPDATE \"public\".\"orders\"\nSET \"code\" = $1::character varying\nWHERE "
               "\"id\" = $2::integer"
            << binds({"abcdef", "1"});

        // A ctid is a position inside one physical table, so with partitions or inheritance the
        // same ctid can occur more than once; the tableoid condition narrows it to one. The table
        // oid is bound before the ctid. Even with no read-back columns both are returned, because
        // an update gives the row a new ctid.
        QTest::newRow("ctid with its table's oid")
            << DatabaseEngine::postgres << one(statusColumn, QStringLiteral("x"))
            << RowIdentity::ctid(QStringLiteral("(0,1)"), QStringLiteral("16384")) << QStringList()
            << "UPDATE \"public\".\"orders\"\nSET \"status\" = $1::text\n"
               "WHERE tableoid = $2::oid AND ctid = $3::tid\n"
               "RETURNING ctid::text, tableoid::text"
            << binds({"x", "16384", "(0,1)"});
        // With no oid in the identity, the quoted table name is bound and cast to regclass, so
        // that rows of child tables sharing the ctid are not touched. Requested columns come first
        // in RETURNING and the two identity cells last, an order the result reading depends on.
        QTest::newRow("ctid pinned to the named table")
            << DatabaseEngine::postgres << one(statusColumn, QStringLiteral("x"))
            << RowIdentity::ctid(QStringLiteral("(0,1)")) << QStringList {QStringLiteral("status")}
            << "UPDATE \"public\".\"orders\"\nSET \"status\" = $1::text\n"
               "WHERE tableoid = $2::regclass AND ctid = $3::tid\n"
               "RETURNING (\"status\")::text, ctid::text, tableoid::text"
            << binds({"x", "\"public\".\"orders\"", "(0,1)"});
        // The same identity kind is matched against rowid here. The value is bound as text, hence
        // the cast to INTEGER, and the rowid is returned even though no read-back column was asked
        // for.
        QTest::newRow("sqlite rowid")
            << DatabaseEngine::sqlite << one(statusColumn, QStringLiteral("x"))
            << RowIdentity::ctid(QStringLiteral("12")) << QStringList()
            << "UPDATE \"orders\"\nSET \"status\" = ?\nWHERE rowid = CAST(? AS INTEGER)\n"
               "RETURNING CAST(rowid AS TEXT)"
            << binds({"x", "12"});
        // With no physical row id to compare, the condition is one that is false for each row, so
        // the statement changes nothing. The identity is not bound either: "x" is the sole value.
        QTest::newRow("mysql has no row id")
            << DatabaseEngine::mysql << one(statusColumn, QStringLiteral("x"))
            << RowIdentity::ctid(QStringLiteral("(0,1)")) << QStringList()
            << "UPDATE `public`.`orders`\nSET `status` = ?\nWHERE 0 = 1" << binds({"x"});
    }

    void updateStatements()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QList<RowFieldEdit>, edits);
        QFETCH(RowIdentity, identity);
        QFETCH(QStringList, readBack);
        QFETCH(QString, sql);
        QFETCH(BindValues, binds);
        auto e = editing(engine);
        test::waitFor(e->editor().update(QStringLiteral("public"), QStringLiteral("orders"), edits,
                                         identity, byName(readBack), false));
        // Looks at the first call alone and does not pin the number of calls, because engines
        // without RETURNING follow the update with a SELECT when read-back columns are given.
        QVERIFY(!e->driver->calls().isEmpty());
        QCOMPARE(e->driver->calls().first().sql, sql);
        QCOMPARE(e->driver->calls().first().binds, binds);
    }

    void deleteStatements_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QList<RowIdentity>>("identities");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<BindValues>("binds");

        // One statement covers both rows: each identity becomes a parenthesised condition and they
        // are joined with OR, with the numbering carried from one to the next.
        QTest::newRow("postgres orders")
            << DatabaseEngine::postgres << QList<RowIdentity> {keyed("7"), keyed("9")}
            << "DELETE FROM \"public\".\"orders\"\n"
               "WHERE (\"id\" = $1::integer) OR (\"id\" = $2::integer)"
            << binds({"7", "9"});
        // The identities go in as 3, 1, 2 and are bound in that order; they are not sorted.
        QTest::newRow("mysql three rows")
            << DatabaseEngine::mysql << QList<RowIdentity> {keyed("3"), keyed("1"), keyed("2")}
            << "DELETE FROM `public`.`orders`\nWHERE (`id` = ?) OR (`id` = ?) OR (`id` = ?)"
            << binds({"3", "1", "2"});
        // Each ctid identity takes two placeholders, so the second starts at $3. The two forms may
        // be mixed in one statement: the first has its oid, 5, and the second falls back to the
        // quoted table name.
        QTest::newRow("ctids keep counting")
            << DatabaseEngine::postgres
            << QList<RowIdentity> {RowIdentity::ctid(QStringLiteral("(0,1)"), QStringLiteral("5")),
                                   RowIdentity::ctid(QStringLiteral("(0,2)"))}
            << "DELETE FROM \"public\".\"orders\"\n"
               "WHERE (tableoid = $1::oid AND ctid = $2::tid) OR "
               "(tableoid = $3::regclass AND ctid = $4::tid)"
            << binds({"5", "(0,1)", "\"public\".\"orders\"", "(0,2)"});
        QTest::newRow("sqlserver")
            << DatabaseEngine::sqlserver << QList<RowIdentity> {keyed("7")}
            << "DELETE FROM [public].[orders]\nWHERE ([id] = @p1)" << binds({"7"});
    }

    void deleteStatements()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QList<RowIdentity>, identities);
        QFETCH(QString, sql);
        QFETCH(BindValues, binds);
        auto e = editing(engine);
        test::waitFor(e->editor().deleteRows(QStringLiteral("public"), QStringLiteral("orders"),
                                             identities, false));
        // However many rows are given, they go out in a single statement, so the delete isn't left
        // half done between separate calls.
        QCOMPARE(e->driver->calls().size(), 1);
        QCOMPARE(e->driver->calls().first().sql, sql);
        QCOMPARE(e->driver->calls().first().binds, binds);
    }

    void insertStatements_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QList<RowFieldEdit>>("fields");
        QTest::addColumn<QStringList>("readBack");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<BindValues>("binds");

        const QStringList id = {QStringLiteral("id")};
        // An insert with no fields is valid and creates a row from the column defaults. It has no
        // binds, and RETURNING still delivers the requested id.
        QTest::newRow("postgres empty") << DatabaseEngine::postgres << QList<RowFieldEdit>() << id
                                        << "INSERT INTO \"public\".\"orders\"\nDEFAULT VALUES\n"
                                           "RETURNING (\"id\")::text"
                                        << BindValues();
        // MySQL has no DEFAULT VALUES form for an insert, so the empty column and value lists say
        // the same.
        QTest::newRow("mysql empty")
            << DatabaseEngine::mysql << QList<RowFieldEdit>() << id
            << "INSERT INTO `public`.`orders`\n() VALUES ()" << BindValues();
        QTest::newRow("sqlite empty") << DatabaseEngine::sqlite << QList<RowFieldEdit>() << id
                                      << "INSERT INTO \"orders\"\nDEFAULT VALUES\n"
                                         "RETURNING CAST(\"id\" AS TEXT)"
                                      << BindValues();
        QTest::newRow("sqlserver empty")
            << DatabaseEngine::sqlserver << QList<RowFieldEdit>() << id
            << "INSERT INTO [public].[orders]\nDEFAULT VALUES" << BindValues();
        // Covers the four ways a value is written: NULL as a literal, a boolean word, a plain
        // value and the server-time sentinel. Columns keep this order in the statement.
        const QList<RowFieldEdit> fields = {
            field(statusColumn, std::nullopt), field(activeColumn, QStringLiteral("on")),
            field(idColumn, QStringLiteral("5")),
            field(column(QStringLiteral("made"), QStringLiteral("timestamp(3) without time zone"),
                         QStringLiteral("timestamp")),
                  serverTimeSentinel())};
        // "on" becomes "true" as $1 and the id is $2, since the NULL before them takes no number.
        // The sentinel in the timestamp column becomes now() without a cast, so its (3) modifier
        // does not show up.
        QTest::newRow("postgres fields") << DatabaseEngine::postgres << fields << QStringList()
                                         << "INSERT INTO \"public\".\"orders\"\n"
                                            "(\"status\", \"active\", \"id\", \"made\")\n"
                                            "VALUES (NULL, $1::boolean, $2::integer, now())"
                                         << binds({"true", "5"});
        QTest::newRow("mysql fields") << DatabaseEngine::mysql << fields << id
                                      << "INSERT INTO `public`.`orders`\n"
                                         "(`status`, `active`, `id`, `made`)\n"
                                         "VALUES (NULL, ?, ?, NOW())"
                                      << binds({"1", "5"});
    }

    void insertStatements()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QList<RowFieldEdit>, fields);
        QFETCH(QStringList, readBack);
        QFETCH(QString, sql);
        QFETCH(BindValues, binds);
        auto e = editing(engine);
        test::waitFor(e->editor().insert(QStringLiteral("public"), QStringLiteral("orders"), fields,
                                         byName(readBack), false));
        // Also holds for MySQL with a read-back column requested: unlike an update, an insert
        // sends no follow-up SELECT.
        QCOMPARE(e->driver->calls().size(), 1);
        QCOMPARE(e->driver->calls().first().sql, sql);
        QCOMPARE(e->driver->calls().first().binds, binds);
    }

    // Refusals come before anything runs and leave the console alone.
    void refusals_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("callerReadOnly");
        QTest::addColumn<bool>("workspaceReadOnly");
        QTest::addColumn<QList<RowFieldEdit>>("edits");
        QTest::addColumn<QList<RowIdentity>>("identities");
        QTest::addColumn<RowEditError::Kind>("kind");
        QTest::addColumn<QString>("message");

        using Kind = RowEditError::Kind;
        // Value and original are both "a", which makes the edit list non-empty but without a
        // change to save.
        const QList<RowFieldEdit> unchanged
            = {edit(statusColumn, QStringLiteral("a"), QStringLiteral("a"))};
        const QList<RowFieldEdit> changed = {edit(statusColumn, QStringLiteral("b"))};
        const QList<RowIdentity> one = {keyed("1")};
        const QString readOnly = QStringLiteral("Connection is read-only.");
        // Both reasons for refusal apply here, and the expected kind fixes their order: read-only
        // is checked before the edits are compared. The flag comes from the caller, while the next
        // rows set it through the workspace callback.
        QTest::newRow("read-only before no changes")
            << "update" << true << false << unchanged << one << Kind::readOnly << readOnly;
        QTest::newRow("workspace read-only update")
            << "update" << false << true << changed << one << Kind::readOnly << readOnly;
        QTest::newRow("workspace read-only delete")
            << "delete" << false << true << changed << one << Kind::readOnly << readOnly;
        QTest::newRow("workspace read-only insert")
            << "insert" << false << true << changed << one << Kind::readOnly << readOnly;
        QTest::newRow("no changes") << "update" << false << false << unchanged << one
                                    << Kind::noChanges << "No changes to save.";
        QTest::newRow("no rows to delete")
            << "delete" << false << false << changed << QList<RowIdentity>() << Kind::noChanges
            << "No changes to save.";
        // A composite key with one NULL part. In SQL a comparison with NULL using = is never true,
        // so such a condition could not match the row; the editor refuses it instead of sending a
        // statement.
        const RowIdentity nullKey = RowIdentity::primaryKey(
            {PKValue {idColumn, QStringLiteral("1")}, PKValue {statusColumn, std::nullopt}});
        QTest::newRow("NULL key update")
            << "update" << false << false << changed << QList<RowIdentity> {nullKey} << Kind::server
            << "NULL primary key not supported.";
        // The first identity is usable, but the second stops the whole delete. Since the driver
        // must have seen no call, the identities have to be checked before a statement is sent,
        // not along the way.
        QTest::newRow("NULL key in the second deleted row")
            << "delete" << false << false << changed << QList<RowIdentity> {keyed("1"), nullKey}
            << Kind::server << "NULL primary key not supported.";
        // A default-made identity has neither key parts nor a row id. A WHERE clause without
        // conditions must not arise from it, so it is refused as noIdentity.
        QTest::newRow("empty key update")
            << "update" << false << false << changed << QList<RowIdentity> {RowIdentity()}
            << Kind::noIdentity << "Row has no primary key or physical row id — cannot UPDATE.";
        // A table oid alone doesn't identify a row: with an empty row id the identity counts as
        // empty even though the oid is set.
        QTest::newRow("empty row id")
            << "update" << false << false << changed
            << QList<RowIdentity> {RowIdentity::ctid(QString(), QStringLiteral("5"))}
            << Kind::noIdentity << "Row has no primary key or physical row id — cannot UPDATE.";
        // One empty identity among the rows refuses the delete as a whole, the usable first one
        // included.
        QTest::newRow("empty key delete")
            << "delete" << false << false << changed << QList<RowIdentity> {keyed("1"), {}}
            << Kind::noIdentity << "Row has no primary key or physical row id — cannot UPDATE.";
    }

    void refusals()
    {
        QFETCH(QString, operation);
        QFETCH(bool, callerReadOnly);
        QFETCH(bool, workspaceReadOnly);
        QFETCH(QList<RowFieldEdit>, edits);
        QFETCH(QList<RowIdentity>, identities);
        QFETCH(RowEditError::Kind, kind);
        QFETCH(QString, message);
        auto e = editing(DatabaseEngine::postgres);
        e->workspaceReadOnly = workspaceReadOnly;
        const RowEditor editor = e->editor();
        const QString schema = QStringLiteral("public");
        const QString table = QStringLiteral("orders");
        std::optional<RowEditError> error;
        // An update works on a single row and takes the first identity, so rows of the table meant
        // for it must list at least one.
        if (operation == QLatin1String("update"))
            error = editError(
                editor.update(schema, table, edits, identities.first(), {}, callerReadOnly));
        else if (operation == QLatin1String("delete"))
            error = editError(editor.deleteRows(schema, table, identities, callerReadOnly));
        else
            error = editError(editor.insert(schema, table, edits, {}, callerReadOnly));
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QCOMPARE(error->errorDescription(), message);
        // An empty call list and an empty console together show that a refusal is neither sent nor
        // logged, in contrast to the server failures tested further down.
        QVERIFY(e->driver->calls().isEmpty());
        QVERIFY(e->console.isEmpty());
    }

    // The success line names the operation and what it covered; the count is what the
    // statement returned, or the server's count when it returned nothing.
    void successEntries_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("items");
        QTest::addColumn<QueryResult>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("rowCount");
        // What deleteRows itself returns. The update and insert branches don't compare it, so
        // their rows carry 0 as a filler.
        QTest::addColumn<qint64>("returned");

        QTest::newRow("update 1 field, RETURNING")
            << "update" << 1 << returning({{QStringLiteral("1")}}, 1)
            << "UPDATE public.orders (1 field)" << qint64(1) << qint64(0);
        // No row comes back from the scripted statement, so the logged count is the server's count
        // of 1. The text counts edited fields, 4, and is independent of the row count.
        QTest::newRow("update 4 fields, affected only")
            << "update" << 4 << returning({}, 1) << "UPDATE public.orders (4 fields)" << qint64(1)
            << qint64(0);
        QTest::newRow("delete 1 row") << "delete" << 1 << returning({}, 1)
                                      << "DELETE public.orders (1 row)" << qint64(1) << qint64(1);
        // The two numbers differ on purpose: the message names the 3 rows asked for, while the
        // entry's rowCount and the return value give the 2 the server removed.
        QTest::newRow("delete 3 rows, 2 removed")
            << "delete" << 3 << returning({}, 2) << "DELETE public.orders (3 rows)" << qint64(2)
            << qint64(2);
        // Without a count from the server the number of identities, 3, is used for both the entry
        // and the return value.
        QTest::newRow("delete without a count")
            << "delete" << 3 << returning({}) << "DELETE public.orders (3 rows)" << qint64(3)
            << qint64(3);
        // One returned row gives a count of 1 although the server supplied no affected count.
        QTest::newRow("insert 1 column")
            << "insert" << 1 << returning({{QStringLiteral("1")}})
            << "INSERT public.orders (1 column)" << qint64(1) << qint64(0);
        QTest::newRow("insert 0 columns, affected only")
            << "insert" << 0 << returning({}, 1) << "INSERT public.orders (0 columns)" << qint64(1)
            << qint64(0);
    }

    void successEntries()
    {
        QFETCH(QString, operation);
        QFETCH(int, items);
        QFETCH(QueryResult, result);
        QFETCH(QString, message);
        QFETCH(qint64, rowCount);
        QFETCH(qint64, returned);
        auto e = editing(DatabaseEngine::postgres);
        // Has to be queued before the editor call, which takes it as the answer to its statement.
        e->driver->enqueueResult(result);
        const RowEditor editor = e->editor();
        const QString schema = QStringLiteral("public");
        const QString table = QStringLiteral("orders");
        QList<RowFieldEdit> edits;
        QList<RowIdentity> identities;
        // Makes as many distinct edits and keys as the message should count, c0, c1 and so on with
        // keys 0, 1 and so on. The update uses just the edits and the delete just the keys.
        for (int i = 0; i < items; ++i) {
            edits.append(edit(column(QStringLiteral("c%1").arg(i), QStringLiteral("text")),
                              QStringLiteral("v")));
            identities.append(keyed(QString::number(i)));
        }
        if (operation == QLatin1String("update"))
            test::waitFor(
                editor.update(schema, table, edits, keyed("1"), {QStringLiteral("id")}, false));
        else if (operation == QLatin1String("delete"))
            QCOMPARE(test::waitFor(editor.deleteRows(schema, table, identities, false)), returned);
        else
            test::waitFor(editor.insert(schema, table, edits, {QStringLiteral("id")}, false));
        QCOMPARE(e->console.size(), 1);
        const ConsoleEntry &entry = e->console.first();
        QCOMPARE(entry.kind, ConsoleEntry::Kind::query);
        QCOMPARE(entry.message, message);
        QCOMPARE(entry.rowCount, std::optional<qint64>(rowCount));
        // The actual time varies from run to run, so the check asks for a duration that is present
        // and not negative.
        QVERIFY(entry.durationMS && *entry.durationMS >= 0);
        QVERIFY(!entry.id.isNull());
    }

    void failuresLogOneErrorEntry_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("label");

        QTest::newRow("update") << "update" << true << "permission denied for table orders"
                                << "UPDATE public.orders";
        QTest::newRow("delete") << "delete" << true << "deadlock detected"
                                << "DELETE public.orders";
        QTest::newRow("insert") << "insert" << true << "null value in column \"id\""
                                << "INSERT public.orders";
        // Fails in the session, before the driver can answer, yet is expected to surface and be
        // logged the same way as an error from the server.
        QTest::newRow("not connected") << "update" << false << "Not connected."
                                       << "UPDATE public.orders";
    }

    void failuresLogOneErrorEntry()
    {
        QFETCH(QString, operation);
        QFETCH(bool, connected);
        QFETCH(QString, description);
        QFETCH(QString, label);
        auto e = editing(DatabaseEngine::postgres);
        const RowEditor editor = e->editor();
        // The error must be queued before the call. In the other case the session is closed after
        // the editor was made, so the editor itself is unchanged and the call meets a dead
        // connection.
        if (connected)
            e->driver->enqueueError(description);
        else
            test::waitFor(e->session->disconnect());
        const QString schema = QStringLiteral("public");
        const QString table = QStringLiteral("orders");
        const QList<RowFieldEdit> edits = {edit(statusColumn, QStringLiteral("x"))};
        std::optional<RowEditError> error;
        if (operation == QLatin1String("update"))
            error = editError(editor.update(schema, table, edits, keyed("1"), {}, false));
        else if (operation == QLatin1String("delete"))
            error = editError(editor.deleteRows(schema, table, {keyed("1")}, false));
        else
            error = editError(editor.insert(schema, table, edits, {}, false));
        QVERIFY(error);
        QCOMPARE(error->kind(), RowEditError::Kind::server);
        QCOMPARE(error->errorDescription(), description);
        QCOMPARE(e->console.size(), 1);
        const ConsoleEntry &entry = e->console.first();
        QCOMPARE(entry.kind, ConsoleEntry::Kind::error);
        // The elapsed time can't be known ahead, so it is matched as digits, as in "DELETE
        // public.orders (3ms): deadlock detected". Label and description are escaped because they
        // contain dots and may contain other pattern characters.
        const QRegularExpression shape(
            QRegularExpression::escape(label) + QStringLiteral(" \\(\\d+ms\\): ")
            + QRegularExpression::escape(description) + QLatin1Char('$'));
        QVERIFY2(shape.match(entry.message).hasMatch(), qPrintable(entry.message));
        // A failed statement has its time in the message text; the duration and row count fields
        // stay unset, unlike in a success entry.
        QVERIFY(!entry.durationMS);
        QVERIFY(!entry.rowCount);
    }

    // RETURNING hands back the read-back cells, and a physical id comes back as the row's
    // new identity, so the next save finds the row again.
    void updateReadsBackInTheSameStatement()
    {
        auto e = editing(DatabaseEngine::postgres);
        const RowEditor editor = e->editor();
        const ReadBackColumns readBack = {QStringLiteral("id"), QStringLiteral("status")};
        // The row has four cells for two read-back columns: id and status first, then ctid and
        // tableoid, matching the order in which RETURNING lists them.
        e->driver->enqueueResult(returning({{QStringLiteral("1"), QStringLiteral("x"),
                                             QStringLiteral("(0,9)"), QStringLiteral("16390")}},
                                           1));
        const RowUpdateResult byCtid = test::waitFor(
            editor.update(QStringLiteral("public"), QStringLiteral("orders"),
                          {edit(statusColumn, QStringLiteral("x"))},
                          RowIdentity::ctid(QStringLiteral("(0,1)")), readBack, false));
        // The trailing identity cells are split off: values keeps the two requested cells, and the
        // identity takes "(0,9)" and "16390". The old "(0,1)" would no longer find the row, since
        // Postgres writes an updated row as a new version.
        QCOMPARE(byCtid.values, std::optional<Row>(Row {QStringLiteral("1"), QStringLiteral("x")}));
        QCOMPARE(byCtid.identity,
                 std::optional<RowIdentity>(
                     RowIdentity::ctid(QStringLiteral("(0,9)"), QStringLiteral("16390"))));

        // The row changed or went meanwhile: nothing comes back, nothing is made up.
        e->driver->enqueueResult(returning({}, 0));
        const RowUpdateResult gone = test::waitFor(editor.update(
            QStringLiteral("public"), QStringLiteral("orders"),
            {edit(statusColumn, QStringLiteral("x"))},
            RowIdentity::ctid(QStringLiteral("(0,1)"), QStringLiteral("5")), readBack, false));
        QVERIFY(!gone.values);
        QVERIFY(!gone.identity);

        // An edited key: the identity carries the new value, as bound.
        const ColumnInfo flag
            = column(QStringLiteral("flag"), QStringLiteral("boolean"), QStringLiteral("bool"));
        // The answer holds id alone, so the new value of flag can't come from it and has to be
        // taken from the edit.
        e->driver->enqueueResult(returning({{QStringLiteral("8")}}, 1));
        const RowUpdateResult rekeyed = test::waitFor(
            editor.update(QStringLiteral("public"), QStringLiteral("orders"),
                          {edit(idColumn, QStringLiteral("8"), QStringLiteral("7")),
                           edit(flag, QStringLiteral("yes"), QStringLiteral("no"))},
                          RowIdentity::primaryKey({PKValue {idColumn, QStringLiteral("7")},
                                                   PKValue {flag, QStringLiteral("f")}}),
                          {QStringLiteral("id")}, false));
        // id moves from "7" to "8", and flag takes "true", the converted form of the typed "yes",
        // not the text itself. Keeping "yes" would give an identity that differs from what was
        // sent to the server.
        QCOMPARE(rekeyed.identity,
                 std::optional<RowIdentity>(
                     RowIdentity::primaryKey({PKValue {idColumn, QStringLiteral("8")},
                                              PKValue {flag, QStringLiteral("true")}})));
        QCOMPARE(rekeyed.values, std::optional<Row>(Row {QStringLiteral("8")}));
        // Three updates made three calls, so no SELECT was added on an engine that returns the row
        // itself.
        QCOMPARE(e->driver->calls().size(), 3);
    }

    // Without RETURNING the row is read again by a SELECT of its own, numbered from 1, where
    // the row is after the update.
    void updateWithoutReturningReadsTheRowAgain_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<QString>("select");
        QTest::addColumn<qint64>("counted");
        QTest::addColumn<QString>("readAt");
        // The casts make the server deliver text, so the cells have the same form as those from
        // RETURNING on the other engines.
        const QString mysql = "SELECT CAST(`id` AS CHAR), CAST(`status` AS CHAR)\n"
                              "FROM `shop`.`orders`\nWHERE `id` = ?";
        const QString sqlserver = "SELECT CONVERT(NVARCHAR(MAX), [id]), "
                                  "CONVERT(NVARCHAR(MAX), [status])\n"
                                  "FROM [shop].[orders]\nWHERE [id] = @p1";
        // The update counted one row and changed id from 7 to 8, so the row now sits under 8 and
        // the SELECT has to look there; under 7 it would find nothing.
        QTest::newRow("mysql") << DatabaseEngine::mysql << mysql << qint64(1) << "8";
        QTest::newRow("sqlserver") << DatabaseEngine::sqlserver << sqlserver << qint64(1) << "8";
        // Nothing counted: the values were so already (engines that count changed rows only),
        // and the row is still under its old key; or nothing matched, and the new key may be
        // some other row's.
        QTest::newRow("mysql, nothing counted")
            << DatabaseEngine::mysql << mysql << qint64(0) << "7";
        QTest::newRow("sqlserver, nothing counted")
            << DatabaseEngine::sqlserver << sqlserver << qint64(0) << "7";
    }

    void updateWithoutReturningReadsTheRowAgain()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(QString, select);
        QFETCH(qint64, counted);
        QFETCH(QString, readAt);
        auto e = editing(engine);
        // The queue answers in order: the first result goes to the UPDATE and the second to the
        // SELECT that follows it.
        e->driver->enqueueResult(returning({}, counted));
        e->driver->enqueueResult(returning({{QStringLiteral("8"), QStringLiteral("x")}}));
        const RowUpdateResult updated = test::waitFor(e->editor().update(
            QStringLiteral("shop"), QStringLiteral("orders"),
            {edit(statusColumn, QStringLiteral("x")),
             edit(idColumn, QStringLiteral("8"), QStringLiteral("7"))},
            keyed("7"), {QStringLiteral("id"), QStringLiteral("status")}, false));
        QCOMPARE(updated.values,
                 std::optional<Row>(Row {QStringLiteral("8"), QStringLiteral("x")}));
        // The identity carries the new key 8 in each data row, also where the SELECT was made with
        // 7.
        QCOMPARE(updated.identity, std::optional<RowIdentity>(keyed("8")));
        const auto calls = e->driver->calls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1).sql, select);
        // The SELECT has a bind list of its own with the key as its one value, which is why its
        // SQL Server placeholder is @p1 and doesn't continue the update's numbering.
        QCOMPARE(calls.at(1).binds, BindValues {readAt});
        // The second statement is not logged when it succeeds, so the console shows one entry per
        // save.
        QCOMPARE(e->console.size(), 1);
    }

    // By the time the SELECT fails the update has been carried out, so its success entry stays and
    // an error entry follows it. The caller still gets an exception, and must not read it as proof
    // that the row was left unchanged.
    void failedReReadFollowsTheUpdatesSuccess()
    {
        auto e = editing(DatabaseEngine::mysql);
        e->driver->enqueueResult(returning({}, 1));
        e->driver->enqueueError(QStringLiteral("Lost connection to server during query"));
        const auto error = editError(e->editor().update(
            QStringLiteral("shop"), QStringLiteral("orders"),
            {edit(statusColumn, QStringLiteral("x"))}, keyed("7"), {QStringLiteral("id")}, false));
        QVERIFY(error);
        QCOMPARE(error->kind(), RowEditError::Kind::server);
        QCOMPARE(error->errorDescription(),
                 QStringLiteral("Lost connection to server during query"));
        QCOMPARE(e->console.size(), 2);
        QCOMPARE(e->console.at(0).kind, ConsoleEntry::Kind::query);
        QCOMPARE(e->console.at(0).message, QStringLiteral("UPDATE shop.orders (1 field)"));
        QCOMPARE(e->console.at(1).kind, ConsoleEntry::Kind::error);
        // The failed SELECT is logged under the label of the UPDATE it belongs to. The time in
        // between varies, so the start and the end of the message are checked apart.
        QVERIFY(e->console.at(1).message.startsWith(QStringLiteral("UPDATE shop.orders (")));
        QVERIFY(e->console.at(1).message.endsWith(
            QStringLiteral("ms): Lost connection to server during query")));
    }

    // With nothing to read back, the SELECT is skipped even on an engine without RETURNING, hence
    // the single call. The key was not edited, so the identity comes back as it went in.
    void emptyReadBackGivesNoValues()
    {
        auto e = editing(DatabaseEngine::mysql);
        const RowUpdateResult updated = test::waitFor(
            e->editor().update(QStringLiteral("shop"), QStringLiteral("orders"),
                               {edit(statusColumn, QStringLiteral("x"))}, keyed("7"), {}, false));
        QVERIFY(!updated.values);
        QCOMPARE(updated.identity, std::optional<RowIdentity>(keyed("7")));
        QCOMPARE(e->driver->calls().size(), 1);
    }

    // The dialect is read once, when the editor is made; one given wins over the session's.
    void dialectIsFixedAtConstruction()
    {
        auto e = editing(DatabaseEngine::mysql);
        const RowEditor fromSession = e->editor();
        // Made from the same MySQL session but with a SQLite dialect passed in. The two empty
        // arguments stand for the console and read-only callbacks, which this test does not need.
        const RowEditor given
            = makeRowEditor(e->session, {}, {}, defaultDialect(DatabaseEngine::sqlite));
        // Disconnecting before the checks shows that dialect and WHERE clause don't need a live
        // connection.
        test::waitFor(e->session->disconnect());
        QCOMPARE(fromSession.dialect()->engine(), DatabaseEngine::mysql);
        QCOMPARE(given.dialect()->engine(), DatabaseEngine::sqlite);
        // whereClause adds the key's values to this list while it builds the text, so that
        // numbering and binds stay in step with a statement already begun.
        BindValues list;
        QCOMPARE(
            fromSession.whereClause(QStringLiteral("s"), QStringLiteral("t"), keyed("1"), list),
            QStringLiteral("`id` = ?"));
    }

    void postgresCastDropsModifiers_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<std::optional<QString>>("suffix");
        // The expected suffix includes the two colons, so it can be put straight after a
        // placeholder.
        const auto cast = [](const char *t) {
            return std::optional<QString>(QStringLiteral("::") + QString::fromUtf8(t));
        };
        // Stands for a type text that gets no cast at all, as opposed to an empty suffix.
        const std::optional<QString> none;
        QTest::newRow("plain") << "integer" << cast("integer");
        QTest::newRow("varchar") << "character varying(3)" << cast("character varying");
        // The modifier sits in the middle of the name, so cutting the text at the first
        // parenthesis would lose "with time zone" and give another type.
        QTest::newRow("modifier inside")
            << "timestamp(3) with time zone" << cast("timestamp with time zone");
        // Parentheses go but the brackets stay, since they make the type an array and limit
        // nothing.
        QTest::newRow("numeric array") << "numeric(10,2)[]" << cast("numeric[]");
        // Dropping the length is not enough here: in Postgres a bare character means character(1),
        // so 'abc' would be cut to 'a'. The name bpchar without a modifier sets no length, which
        // is why the bare form maps to it too.
        QTest::newRow("character") << "character(3)" << cast("bpchar");
        QTest::newRow("character array") << "character(3)[]" << cast("bpchar[]");
        QTest::newRow("bare character") << "character" << cast("bpchar");
        // A bare bit means bit(1) in the same way, so the cast goes to bit varying, which has no
        // limit when unmodified.
        QTest::newRow("bit") << "bit(8)" << cast("bit varying");
        QTest::newRow("bit varying") << "bit varying(5)" << cast("bit varying");
        // The quotes belong to the name: "char" in quotes is a separate internal type from char,
        // so stripping them would change the type.
        QTest::newRow("internal char") << "\"char\"" << cast("\"char\"");
        // Inside quotes, parentheses are part of the name and a doubled quote stands for one quote
        // character. The text has to be scanned with regard to quoting, not searched for
        // parentheses.
        QTest::newRow("quoted parentheses kept") << "\"my schema\".\"odd(type) \"\"x\"\"\""
                                                 << cast("\"my schema\".\"odd(type) \"\"x\"\"\"");
        QTest::newRow("extension modifier") << "geometry(Point,4326)" << cast("geometry");
        QTest::newRow("interval fields")
            << "interval day to second(3)" << cast("interval day to second");
        QTest::newRow("double precision") << "double precision" << cast("double precision");
        QTest::newRow("non-ASCII name") << "public.größe" << cast("public.größe");
        QTest::newRow("empty") << "" << none;
        // The type text becomes part of the statement and can't be bound as a value, so text that
        // doesn't read as a type from start to end yields no cast. The rows after it go through
        // further shapes of that kind.
        QTest::newRow("statement") << "text); DROP TABLE x; --" << none;
        QTest::newRow("words that are no type") << "int4 OR true" << none;
        QTest::newRow("cast inside") << "text::int" << none;
        QTest::newRow("unclosed quote") << "\"text" << none;
        QTest::newRow("unclosed bound") << "text[" << none;
        QTest::newRow("nested modifier") << "numeric((1))" << none;
        // A modifier is accepted ahead of the array bounds, as in numeric(10,2)[], but not after
        // them.
        QTest::newRow("modifier after bound") << "text[](3)" << none;
    }

    void postgresCastDropsModifiers()
    {
        QFETCH(QString, type);
        QFETCH(std::optional<QString>, suffix);
        QCOMPARE(PostgresDialect().castSuffix(type), suffix);
    }

    // Identities and edits compare as the user reads them; equal values hash alike.
    void valuesCompareCanonically()
    {
        // The first spelling uses one character for the accented letter, the second a plain e
        // followed by a combining accent. They look the same on screen but differ in length, so a
        // plain string comparison would call them unequal.
        const PKValue composed {statusColumn, QStringLiteral("caf\u00e9")};
        const PKValue decomposed {statusColumn, QStringLiteral("cafe\u0301")};
        QCOMPARE(composed, decomposed);
        // Equal keys must hash alike, or a hash lookup with one spelling would fail to find an
        // entry stored under the other.
        QCOMPARE(qHash(composed), qHash(decomposed));
        // An optional without a value is SQL NULL; one holding a null QString is an empty text.
        // Folding them together would confuse two different cell contents.
        QVERIFY(!(PKValue {statusColumn, std::nullopt} == PKValue {statusColumn, QString()}));
        const RowIdentity a = RowIdentity::primaryKey({composed});
        const RowIdentity b = RowIdentity::primaryKey({decomposed});
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // The same ctid in two tables means two different rows, so the table oid takes part in the
        // comparison.
        QVERIFY(!(RowIdentity::ctid(QStringLiteral("(0,1)"), QStringLiteral("1"))
                  == RowIdentity::ctid(QStringLiteral("(0,1)"), QStringLiteral("2"))));
        // A physical row id 7 and a primary key value "7" share their text but not their meaning,
        // so the kind of identity counts as well.
        QVERIFY(!(RowIdentity::ctid(QStringLiteral("7")) == keyed("7")));
        QCOMPARE(edit(statusColumn, QStringLiteral("caf\u00e9")),
                 edit(statusColumn, QStringLiteral("cafe\u0301")));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
VANTOREL_TEST_MAIN(RowEditorTest)
#include "tst_row_editor.moc"
