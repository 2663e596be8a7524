/*
 * Checks how SQL Server catalogue rows become the schema lists that the rest of the program reads.
 * A fake client library is given canned replies keyed by the exact query text, a real driver runs
 * on top of it, and a schema provider asks that driver for its data and passes load failures to a
 * console callback. The tests therefore script replies first, then wait for a load, then compare
 * the result and the console entries. Scripting the same query text again changes what the next
 * load sees, which is how a good load is followed by a failing one. Queries and type-name mappings
 * are also checked directly as text.
 */
#include "FakeSQLServerLibrary.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/database/CatalogueIdentifiers.h"
#include "core/database/QueryRunError.h"
#include "core/drivers/sqlserver/SQLServerDriver.h"
#include "core/drivers/sqlserver/SQLServerSchemaProvider.h"
#include "core/sessions/DatabaseSession.h"

#include <QCoroTask>
#include <QtTest>

#include <sybdb.h>
#include <sybfront.h>

using namespace vantorel;
using vantorel::test::FakeSQLServerLibrary;
using Cell = FakeSQLServerLibrary::Cell;
using S = SQLServerSchemaProvider;

namespace {

// Builds a successful reply holding one result set whose columns are named c0, c1 and so on. They
// are declared as SYBVARCHAR, so ids and flags reach the provider as text and it has to parse
// them. A row must have as many cells as the columns argument says, as nothing here checks it.
FakeSQLServerLibrary::Reply rows(int columns, QList<QList<Cell>> data)
{
    FakeSQLServerLibrary::ResultSet set;
    for (int i = 0; i < columns; ++i) {
        set.names.append("c" + QByteArray::number(i));
        set.types.append(SYBVARCHAR);
    }
    set.rows = data;
    FakeSQLServerLibrary::Reply reply;
    reply.results = {set};
    return reply;
}

// Builds a reply whose execution fails with a single server message. The tests expect that same
// message text back as the load's error, so giving each query a different text shows which failure
// was reported.
FakeSQLServerLibrary::Reply failing(const QByteArray &message)
{
    FakeSQLServerLibrary::Reply reply;
    reply.execFails = true;
    reply.messages = {{16, message}};
    return reply;
}

// Runs a load to its end and returns the message of the UserFacingError it threw, or nullopt if it
// finished normally. The loaded value is dropped, and an exception of another type passes through
// to the caller, so it is not mistaken for an expected failure.
template<typename T>
std::optional<QString> failureOf(QCoro::Task<T> task)
{
    try {
        vantorel::test::waitFor(std::move(task));
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return std::nullopt;
}

// The catalogue of a small database: dbo.users, its view, dbo.orders referencing it, and a
// sales.users of the same name with a key of its own.
void scriptCatalogue(FakeSQLServerLibrary &lib)
{
    // Two of these four rows survive: "x" does not parse as an id and schema 6 has no name, which
    // leaves 1 and 5.
    lib.script(S::schemasQuery(),
               rows(2, {{"1", "dbo"}, {"5", "dbx"}, {"x", "broken"}, {"6", {}}}));
    // Kinds come both padded ("U ") and bare ("U"), and 12 has none at all yet is expected to load
    // as a table. The rows with an empty id or no name are dropped, so four of six remain in the
    // order 10, 11, 13, 12; the snapshot test relies on those positions.
    lib.script(S::relationsQuery(),
               rows(4,
                    {{"10", "dbo", "users", "U "},
                     {"11", "dbo", "v_users", "V "},
                     {"13", "dbo", "orders", "U"},
                     {"12", "sales", "users", {}},
                     {"", "dbo", "noid", "U"},
                     {"14", "dbo", {}, "U"}}));
    lib.script(S::routinesQuery(),
               rows(4,
                    {{"20", "dbo", "refresh", "P "},
                     {"21", "dbo", "active_users", "IF"},
                     {"22", "dbo", "total", "FN"}}));
    // Cells run: constraint name, source table name, source table id, target schema, target table,
    // target column, source column, ordinal. The first two rows are one two-column key. The null
    // ordinal of FK_s_u becomes 0, and FK_bad is dropped because it has no target table.
    lib.script(S::foreignKeysQuery(),
               rows(8,
                    {{"FK_o_u", "orders", "13", "dbo", "users", "id", "user_id", "1"},
                     {"FK_o_u", "orders", "13", "dbo", "users", "tenant", "tenant_id", "2"},
                     {"FK_s_u", "users", "12", "dbo", "users", "id", "ref_id", {}},
                     {"FK_bad", "orders", "13", "dbo", {}, "id", "x", "1"}}));
    // Cells run: object id, column name, type, nullable flag, column id, identity flag, default.
    // Rows are grouped by object id. The "ghost" row is dropped because no relation has id 99, and
    // the last row because it has no name.
    lib.script(S::columnsQuery(std::nullopt),
               rows(7,
                    {{"10", "id", "Int", "0", "1", "1", {}},
                     {"10", "status", "nvarchar", "1", "2", "0", "('a')"},
                     {"11", "id", "int", "1", "1", "0", {}},
                     {"13", "user_id", "int", "1", "1", "0", {}},
                     {"13", "tenant_id", "int", "1", "2", "0", {}},
                     {"13", "at", "DateTime2", "0", "x", {}, {}},
                     {"12", "ref_id", "bigint", "1", "1", "0", {}},
                     {"99", "ghost", "int", "1", "1", "0", {}},
                     {"10", {}, "int", "1", "3", "0", {}}}));
    // Pairs of object id and column name, so the primary key of 10 is id and that of 13 is at.
    lib.script(S::primaryKeysQuery(std::nullopt), rows(2, {{"10", "id"}, {"13", "at"}}));
    // The IN list gives status the permitted values a and b. The comparison on ref_id lists no
    // values, so that column is expected without any.
    lib.script(S::checksQuery(std::nullopt),
               rows(2, {{"10", "status IN ('a','b')"}, {"12", "ref_id > 0"}}));
}

// The part of an expected column that is the same throughout these tests. dataType is the server's
// own type name in lower case and typeName the shared one, such as int and int4. Flags, default,
// key target and permitted values stay at their defaults, so a test sets just what its rows should
// have produced.
ColumnInfo column(qint32 id, const QString &name, const QString &dataType, const QString &typeName)
{
    ColumnInfo c;
    c.id = id;
    c.name = name;
    c.dataType = dataType;
    c.typeName = typeName;
    c.typeSchema = QStringLiteral("sys");
    c.typeKind = QStringLiteral("b");
    return c;
}

} // namespace

// Qt Test calls init before each test slot and cleanup after it, so scripted replies, the
// connection and console entries do not carry over between tests. The library object is shared
// with the driver, which is why replies scripted after connecting still take effect.
class TestSQLServerSchema : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeSQLServerLibrary> m_lib;
    std::shared_ptr<SQLServerDriver> m_driver;
    // Entries the provider reported, in order. Tests clear it between loads so that sizes and
    // positions refer to the latest load alone.
    QList<ConsoleEntry> m_console;

    // Makes a provider with no remembered relations. The driver is handed over through a callback
    // that holds its own shared pointer, or null when withDriver is false. The console callback
    // captures this, so the provider must not report anything after the test object is gone.
    std::shared_ptr<SQLServerSchemaProvider> provider(bool withDriver = true)
    {
        auto driver = withDriver ? m_driver : nullptr;
        return std::make_shared<SQLServerSchemaProvider>(
            [driver] { return driver; },
            [this](const ConsoleEntry &entry) { m_console.append(entry); });
    }

private slots:
    void init()
    {
        m_lib = std::make_shared<FakeSQLServerLibrary>();
        SQLServerDriver::Config config;
        config.host = QStringLiteral("db.example");
        m_driver = std::make_shared<SQLServerDriver>(config, m_lib);
        QCoro::waitFor(m_driver->connect());
        m_console.clear();
    }
    // Waits for the close before letting go of the driver. One test has already closed it by this
    // point, so close() must also cope with a second call.
    void cleanup()
    {
        QCoro::waitFor(m_driver->close());
        m_driver.reset();
    }

    void snapshotReadsEveryList()
    {
        scriptCatalogue(*m_lib);
        auto p = provider();
        const SchemaTopLevel top = QCoro::waitFor(p->loadTopLevel());
        // Dropping malformed rows is silent: the scripted catalogue contains several, yet nothing
        // is reported.
        QVERIFY(m_console.isEmpty());

        QCOMPARE(*top.schemas.value(), (QList<SchemaInfo> {{1, "dbo", ""}, {5, "dbx", ""}}));
        QCOMPARE(top.relations.value()->size(), 4);
        const RelationInfo view = top.relations.value()->at(1);
        QCOMPARE(view.name, QStringLiteral("v_users"));
        QCOMPARE(view.kind, RelationKind::view); // "V " padded by sys.objects
        // This is sales.users, whose type cell is null; a relation without a type counts as a
        // table.
        QCOMPARE(top.relations.value()->at(3).kind, RelationKind::table);
        QCOMPARE(top.relations.value()->at(3).schema, QStringLiteral("sales"));
        QCOMPARE(p->relationsByID().value(12), (QPair<QString, QString>("sales", "users")));

        const QList<RoutineInfo> routines = *top.routines.value();
        QCOMPARE(routines.size(), 3);
        QCOMPARE(routines.at(0).kind, RoutineKind::procedure);
        QCOMPARE(routines.at(1).kind, RoutineKind::function); // inline table function
        QCOMPARE(routines.at(2).kind, RoutineKind::function);

        // One id per constraint, the same for both of its column pairs.
        QList<ForeignKey> keys = top.foreignKeys;
        // Sorting by source table and ordinal makes the positions below independent of the order
        // in which keys are returned: (12, 0), (13, 1), (13, 2).
        std::sort(keys.begin(), keys.end(), [](const ForeignKey &a, const ForeignKey &b) {
            return std::tie(a.sourceTableOID, a.ordinal) < std::tie(b.sourceTableOID, b.ordinal);
        });
        QCOMPARE(keys.size(), 3);
        QCOMPARE(keys.at(0).sourceTableOID, qint64(12));
        QCOMPARE(keys.at(0).ordinal, qint64(0));
        QCOMPARE(keys.at(1).constraintOID, keys.at(2).constraintOID);
        // The id is a hash of the prefix, the source table's id and the constraint name, so
        // repeated loads give the same value.
        QCOMPARE(keys.at(1).constraintOID, fnv1aHash(QStringLiteral("fk:13:FK_o_u")));
        QVERIFY(keys.at(0).constraintOID != keys.at(1).constraintOID);
        QCOMPARE(keys.at(2).sourceColumn, QStringLiteral("tenant_id"));
        QCOMPARE(keys.at(2).targetColumn, QStringLiteral("tenant"));

        // The four entries are relations 10, 11, 12 and 13. The row for object 99 must not create
        // a fifth.
        QCOMPARE(top.allColumns.size(), 4);
        QVERIFY(!top.allColumns.contains(99));
        // Traced from the row "10, id, Int, 0, 1, 1": the type is lowered to int and mapped to
        // int4, nullable 0 sets notNull, and identity 1 sets isAutoGenerated. The primary key flag
        // comes from the separate key query.
        ColumnInfo id = column(1, "id", "int", "int4");
        id.notNull = true;
        id.isPrimaryKey = true;
        id.isAutoGenerated = true;
        ColumnInfo status = column(2, "status", "nvarchar", "nvarchar");
        status.defaultExpr = QStringLiteral("('a')");
        status.enumValues = QStringList {"a", "b"};
        QCOMPARE(top.allColumns.value(10), (QList<ColumnInfo> {id, status}));

        ColumnInfo userID = column(1, "user_id", "int", "int4");
        userID.isForeignKey = true;
        userID.fkTarget = FKTarget {"dbo", "users", "id"};
        ColumnInfo tenant = column(2, "tenant_id", "int", "int4");
        tenant.isForeignKey = true;
        tenant.fkTarget = FKTarget {"dbo", "users", "tenant"};
        // The column id "x" does not parse and becomes 0, but the row is kept. It is still
        // expected last, after ids 1 and 2, so columns stay in the order the query returned them
        // and are not sorted again by id.
        ColumnInfo at = column(0, "at", "datetime2", "timestamp");
        at.notNull = true;
        at.isPrimaryKey = true;
        QCOMPARE(top.allColumns.value(13), (QList<ColumnInfo> {userID, tenant, at}));

        // sales.users has its own key; dbo.users's columns know nothing of it.
        ColumnInfo ref = column(1, "ref_id", "bigint", "int8");
        ref.isForeignKey = true;
        ref.fkTarget = FKTarget {"dbo", "users", "id"};
        QCOMPARE(top.allColumns.value(12), (QList<ColumnInfo> {ref}));
        QCOMPARE(*top.types.value(), QList<TypeInfo>());
        QCOMPARE(*top.extensions.value(), QList<ExtensionInfo>());
        QVERIFY(top.enumValues.isEmpty());
    }

    // Failures are handled in different ways. Schemas and relations carry the error and log it,
    // routines and foreign keys quietly become empty, checks just lose the permitted values, and a
    // failed primary key query discards the columns altogether.
    void snapshotFailures()
    {
        scriptCatalogue(*m_lib);
        auto p = provider();
        // This good load has to come first, because the provider keeps its relations and uses them
        // to place columns when the next relations query fails.
        QCoro::waitFor(p->loadTopLevel());
        m_console.clear();
        m_lib->script(S::schemasQuery(), failing("no schemas"));
        m_lib->script(S::relationsQuery(), failing("no relations"));
        m_lib->script(S::routinesQuery(), failing("no routines"));
        m_lib->script(S::foreignKeysQuery(), failing("no keys"));
        m_lib->script(S::checksQuery(std::nullopt), failing("no checks"));
        SchemaTopLevel top = QCoro::waitFor(p->loadTopLevel());
        QCOMPARE(top.schemas.errorMessage(), QStringLiteral("no schemas"));
        QCOMPARE(top.relations.errorMessage(), QStringLiteral("no relations"));
        QVERIFY(top.routines.isLoaded());
        QVERIFY(top.routines.value()->isEmpty());
        QVERIFY(top.foreignKeys.isEmpty());
        // The relations of the earlier load still place the columns; without the checks
        // no permitted values.
        QCOMPARE(top.allColumns.value(10).at(1).enumValues, std::nullopt);
        QCOMPARE(top.allColumns.value(13).at(0).isForeignKey, false);
        // Five queries failed but two entries were logged: routines, foreign keys and checks fail
        // without a console message.
        QCOMPARE(m_console.size(), 2);
        QCOMPARE(m_console.at(0).message, QStringLiteral("Load schemas failed: no schemas"));
        QCOMPARE(m_console.at(0).kind, ConsoleEntry::Kind::error);
        QCOMPARE(m_console.at(1).message, QStringLiteral("Load relations failed: no relations"));

        m_console.clear();
        // Schemas and relations are still scripted to fail and log again, so the columns entry is
        // looked up as the last one. The columns query itself still succeeds; the key failure
        // alone empties the result.
        m_lib->script(S::primaryKeysQuery(std::nullopt), failing("no keys"));
        top = QCoro::waitFor(p->loadTopLevel());
        QVERIFY(top.allColumns.isEmpty());
        QCOMPARE(m_console.last().message, QStringLiteral("Load columns failed: no keys"));
    }

    void withoutADriverEveryReportingListSaysNotConnected()
    {
        // The flag selects two ways of being disconnected. The first pass uses a provider whose
        // callback returns null, the second one that holds a driver which has been closed. Both
        // must give the same messages.
        for (bool closed : {false, true}) {
            m_console.clear();
            if (closed)
                QCoro::waitFor(m_driver->close());
            auto p = provider(closed);
            const SchemaTopLevel top = QCoro::waitFor(p->loadTopLevel());
            QCOMPARE(top.schemas.errorMessage(), QStringLiteral("Not connected."));
            QCOMPARE(top.relations.errorMessage(), QStringLiteral("Not connected."));
            QVERIFY(top.routines.isLoaded());
            QVERIFY(top.allColumns.isEmpty());
            // The three entries are for schemas, relations and columns, in that order. Routines
            // come back as a loaded, empty list and log nothing.
            QCOMPARE(m_console.size(), 3);
            QCOMPARE(m_console.at(2).message,
                     QStringLiteral("Load columns failed: Not connected."));
            QCOMPARE(failureOf(p->loadIndexes(10)), std::optional<QString>("Not connected."));
        }
    }

    void aSessionsProviderReachesOnlyALiveSessionsSQLServerDriver()
    {
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::sqlserver);
        const SchemaProviderPtr provider = session->makeSchemaProvider({});
        QVERIFY(std::dynamic_pointer_cast<SQLServerSchemaProvider>(provider));
        // No driver yet, then no session: neither reaches a connection.
        QCOMPARE(failureOf(provider->loadIndexes(10)), std::optional<QString>("Not connected."));
        // The provider is used again after the test has dropped its reference to the session, and
        // must answer with an ordinary error.
        session.reset();
        QCOMPARE(failureOf(provider->loadIndexes(10)), std::optional<QString>("Not connected."));
        // Parameters built from a default configuration must name the right engine and create a
        // driver of the matching type. Nothing is connected here.
        const ConnectionParameters parameters = SQLServerDriver::parameters({});
        QCOMPARE(parameters.engine(), DatabaseEngine::sqlserver);
        QVERIFY(std::dynamic_pointer_cast<SQLServerDriver>(parameters.makeDriver()));
    }

    void columnsOfOneRelation()
    {
        auto p = provider();
        // Before any relations load: nothing, and no columns query.
        QCOMPARE(QCoro::waitFor(p->loadColumns(10)), QList<ColumnInfo>());
        // An empty result alone could also come from an unscripted query, so the list of commands
        // sent is checked as well.
        QVERIFY(!m_lib->commands().contains(S::columnsQuery(10)));

        scriptCatalogue(*m_lib);
        QCoro::waitFor(p->loadTopLevel());
        // Loading one relation uses the columns, primary key and check queries narrowed to its id,
        // while foreign keys come from the same unfiltered query as the snapshot. These replies
        // make user_id the primary key, unlike the catalogue's at, so the result shows that the
        // narrowed replies were used.
        m_lib->script(S::columnsQuery(13), rows(7, {{"13", "user_id", "int", "1", "1", "0", {}}}));
        m_lib->script(S::primaryKeysQuery(13), rows(2, {{"13", "user_id"}}));
        m_lib->script(S::checksQuery(13), rows(2, {{"13", "user_id IN ('1','2')"}}));
        ColumnInfo userID = column(1, "user_id", "int", "int4");
        userID.isPrimaryKey = true;
        userID.isForeignKey = true;
        userID.fkTarget = FKTarget {"dbo", "users", "id"};
        userID.enumValues = QStringList {"1", "2"};
        QCOMPARE(QCoro::waitFor(p->loadColumns(13)), QList<ColumnInfo> {userID});

        // Lost keys and checks only drop that information; a failed columns query fails.
        m_lib->script(S::foreignKeysQuery(), failing("no keys"));
        m_lib->script(S::checksQuery(13), failing("no checks"));
        userID.isForeignKey = false;
        userID.fkTarget = std::nullopt;
        userID.enumValues = std::nullopt;
        QCOMPARE(QCoro::waitFor(p->loadColumns(13)), QList<ColumnInfo> {userID});
        // Unlike foreign keys and checks, primary keys are required, so their error reaches the
        // caller.
        m_lib->script(S::primaryKeysQuery(13), failing("no primary keys"));
        QCOMPARE(failureOf(p->loadColumns(13)), std::optional<QString>("no primary keys"));
        // The primary key query is still failing too, and the columns query's message is the one
        // reported.
        m_lib->script(S::columnsQuery(13), failing("no columns"));
        QCOMPARE(failureOf(p->loadColumns(13)), std::optional<QString>("no columns"));
        // An id that is not among the loaded relations gives an empty list, not an error.
        QCOMPARE(QCoro::waitFor(p->loadColumns(404)), QList<ColumnInfo>());
    }

    void indexesConstraintsAndTriggers()
    {
        // No top-level load comes first: indexes, constraints and triggers are read by object id
        // alone and do not depend on remembered relations.
        auto p = provider();
        // Cells run: index name, two flags, column list. The row without a name is dropped, while
        // IX_b is kept with its null flags read as false and its null column list as empty, giving
        // "IX_b ()".
        m_lib->script(S::indexesQuery(10),
                      rows(4,
                           {{"PK_users", "1", "1", "id"},
                            {"IX_a", "0", "0", "x, y"},
                            {{}, "1", "1", "z"},
                            {"IX_b", {}, {}, {}}}));
        m_lib->script(S::constraintsQuery(10),
                      rows(2,
                           {{"CK_s", "CHECK"},
                            {"FK_x", "FOREIGN_KEY"},
                            {"PK_t", "PRIMARY_KEY_CONSTRAINT"},
                            {"UQ_n", "UNIQUE_CONSTRAINT"},
                            {"odd", {}}}));
        m_lib->script(S::triggersQuery(10), rows(2, {{"trg_off", "1"}, {"trg_on", "0"}}));

        const QList<IndexInfo> indexes = QCoro::waitFor(p->loadIndexes(10));
        // Ids are hashes of a kind prefix, the relation's id and the object's name. The prefixes
        // idx, con and trg keep an index and a constraint of the same name from hashing the same
        // text.
        QCOMPARE(indexes,
                 (QList<IndexInfo> {
                     {fnv1aHash("idx:10:PK_users"), "PK_users", true, true, "PK_users (id)"},
                     {fnv1aHash("idx:10:IX_a"), "IX_a", false, false, "IX_a (x, y)"},
                     {fnv1aHash("idx:10:IX_b"), "IX_b", false, false, "IX_b ()"}}));
        const QList<ConstraintInfo> constraints = QCoro::waitFor(p->loadConstraints(10));
        QCOMPARE(constraints.size(), 5);
        QCOMPARE(constraints.at(0).kind, ConstraintKind::check);
        QCOMPARE(constraints.at(1).kind, ConstraintKind::foreignKey);
        QCOMPARE(constraints.at(2),
                 (ConstraintInfo {fnv1aHash("con:10:PK_t"), "PK_t", ConstraintKind::primaryKey,
                                  "PRIMARY_KEY_CONSTRAINT PK_t"}));
        QCOMPARE(constraints.at(3).kind, ConstraintKind::unique);
        // A constraint without a type falls back to check. Its definition is the type, a space and
        // the name, so an empty type leaves the leading space in " odd".
        QCOMPARE(constraints.at(4).kind, ConstraintKind::check);
        QCOMPARE(constraints.at(4).definition, QStringLiteral(" odd"));
        const QList<TriggerInfo> triggers = QCoro::waitFor(p->loadTriggers(10));
        // The second cell says whether the trigger is disabled: "1" becomes "D" and "0" becomes
        // "O".
        QCOMPARE(triggers,
                 (QList<TriggerInfo> {{fnv1aHash("trg:10:trg_off"), "trg_off", "trg_off", "D"},
                                      {fnv1aHash("trg:10:trg_on"), "trg_on", "trg_on", "O"}}));

        // These three loads throw their error to the caller, where the snapshot would have stored,
        // logged or swallowed it.
        m_lib->script(S::indexesQuery(10), failing("no indexes"));
        m_lib->script(S::constraintsQuery(10), failing("no constraints"));
        m_lib->script(S::triggersQuery(10), failing("no triggers"));
        QCOMPARE(failureOf(p->loadIndexes(10)), std::optional<QString>("no indexes"));
        QCOMPARE(failureOf(p->loadConstraints(10)), std::optional<QString>("no constraints"));
        QCOMPARE(failureOf(p->loadTriggers(10)), std::optional<QString>("no triggers"));
    }

    void catalogueTextsAndTypeNames()
    {
        // The fake library matches replies by query text, so the narrowed and unfiltered forms
        // must differ. With an id the object filter is appended to the last line; without one,
        // just the trailing space remains.
        QCOMPARE(S::primaryKeysQuery(7).split('\n').last(),
                 QStringLiteral("WHERE i.is_primary_key = 1 AND i.object_id = 7"));
        QCOMPARE(S::primaryKeysQuery(std::nullopt).split('\n').last(),
                 QStringLiteral("WHERE i.is_primary_key = 1 "));
        QCOMPARE(S::checksQuery(std::nullopt),
                 QStringLiteral("SELECT parent_object_id, definition FROM sys.check_constraints "));
        // Picks the sixth line by position, so adding or joining lines in the query breaks this
        // check even if its meaning stays the same.
        QCOMPARE(S::columnsQuery(7).split('\n').at(5), QStringLiteral("WHERE c.object_id = 7"));
        // In LIKE an underscore matches any single character. Escaping it excludes names such as
        // db_owner but keeps dbx, which a plain 'db_%' would also have matched.
        QCOMPARE(S::schemasQuery().split('\n').at(2),
                 QStringLiteral("  AND name NOT LIKE 'db\\_%' ESCAPE '\\'"));
        QVERIFY(!S::triggersQuery(7).endsWith('\n'));
        // Different server types may share one name, as tinyint and smallint both give int2. The
        // last three pairs are expected back unchanged.
        const QList<QPair<QString, QString>> names = {{"tinyint", "int2"},
                                                      {"smallint", "int2"},
                                                      {"int", "int4"},
                                                      {"bigint", "int8"},
                                                      {"smallmoney", "numeric"},
                                                      {"real", "float4"},
                                                      {"float", "float8"},
                                                      {"bit", "bool"},
                                                      {"datetimeoffset", "timestamp"},
                                                      {"image", "bytea"},
                                                      {"uniqueidentifier", "uuid"},
                                                      {"nvarchar", "nvarchar"},
                                                      {"time", "time"},
                                                      {"date", "date"}};
        for (const auto &[sqlServer, shared] : names)
            QCOMPARE(S::typeName(sqlServer), shared);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be undefined at link time.
VANTOREL_TEST_MAIN(TestSQLServerSchema)
#include "tst_sqlserver_schema.moc"
