/*
 * Runs the SQLite schema provider against real database files and checks what it reports for
 * relations, columns, keys, indexes and triggers. A file is built from the fixture statements
 * before a test, opened through a driver, and read by a provider that reaches the driver through a
 * callback. The top-level snapshot has to be loaded first, because per-relation calls take a hash
 * of the name and the provider finds the name again in the map the snapshot filled. The last two
 * data-driven tests bypass the snapshot and call the row parser and the type-name mapping
 * directly.
 */
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/database/CatalogueIdentifiers.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/drivers/sqlite/SQLiteSchemaProvider.h"
#include "core/schema/IntrospectionError.h"

#include <QTemporaryDir>

using namespace vantorel;

namespace {

// Tables b and a, a view, names that the relation filter hides or keeps, keys of every shape,
// CHECK lists, indexes and triggers.
const QStringList kFixture = {
    QStringLiteral("CREATE TABLE b (id INTEGER PRIMARY KEY, n TEXT NOT NULL DEFAULT 'x', "
                   "untyped, status VARCHAR(10) CHECK (status IN ('open','closed')), "
                   "flag BOOLEAN CHECK (flag = 'yes' OR flag = 'no'))"),
    QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY, b_id INTEGER REFERENCES b (id), "
                   "code TEXT UNIQUE)"),
    QStringLiteral("CREATE VIEW v AS SELECT id, n FROM b"),
    QStringLiteral("CREATE TABLE SQLiteData (x)"),
    QStringLiteral("CREATE TABLE sqlite (x)"),
    QStringLiteral("CREATE TABLE p (x INTEGER, y INTEGER, PRIMARY KEY (x, y))"),
    QStringLiteral("CREATE TABLE c (id INTEGER(10) PRIMARY KEY, a, b, ref REFERENCES b, "
                   "FOREIGN KEY (a, b) REFERENCES p (x, y))"),
    QStringLiteral("CREATE TABLE w (k TEXT PRIMARY KEY, v) WITHOUT ROWID"),
    QStringLiteral("CREATE INDEX b_n ON b (n)"),
    QStringLiteral("CREATE TRIGGER z_after AFTER INSERT ON b BEGIN SELECT 1; END"),
    QStringLiteral("CREATE TRIGGER a_before BEFORE DELETE ON b BEGIN SELECT 2; END"),
    QStringLiteral("CREATE TABLE \"we\"\"ird 'name\" (\"i\"\"d\" INTEGER PRIMARY KEY, "
                   "\"st'ate\" TEXT CHECK (\"st'ate\" IN ('on', 'off')), "
                   "parent REFERENCES \"we\"\"ird 'name\" (\"i\"\"d\"))"),
    QStringLiteral("CREATE INDEX \"we\"\"ird 'idx\" ON \"we\"\"ird 'name\" (parent)"),
    QStringLiteral("CREATE TRIGGER \"we\"\"ird 'trg\" AFTER UPDATE ON \"we\"\"ird 'name\" "
                   "BEGIN SELECT 3; END"),
    QStringLiteral("ANALYZE"),
};

// The stored form of the name that the fixture writes as "we""ird 'name": doubling the quote is
// SQL escaping, so one double quote remains. Results are compared with this form.
const QString kWeird = QStringLiteral("we\"ird 'name");

// Returns a pointer into the caller's list, or nullptr when no column has that name. The list has
// to stay alive and unmodified while the pointer is in use, so a temporary must not be passed.
const ColumnInfo *columnNamed(const QList<ColumnInfo> &columns, const QString &name)
{
    for (const ColumnInfo &column : columns) {
        if (column.name == name)
            return &column;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots on a single instance, so members carry over between tests unless
// init() resets them. Slots ending in _data supply the rows for the test of the same name, and
// init() and cleanup() also surround each row.
class SQLiteSchemaTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<SQLiteDriver> m_driver;
    std::unique_ptr<SQLiteSchemaProvider> m_provider;
    QList<ConsoleEntry> m_console;
    // Counts how often the provider asked for a connection, which lets a test prove that a call
    // was answered without touching the database.
    int m_lookups = 0;
    // Is not reset by init(): the temporary directory is shared by the whole run, so the growing
    // number gives each test a new file.
    int m_files = 0;

    // Both callbacks capture this, not the driver, so a lookup uses whatever m_driver holds at
    // that moment. A test can therefore swap or close the driver under an existing provider. The
    // provider must not outlive the test object.
    std::unique_ptr<SQLiteSchemaProvider> makeProvider()
    {
        return std::make_unique<SQLiteSchemaProvider>(
            [this] {
                ++m_lookups;
                return sqliteOpenConnection(m_driver);
            },
            [this](const ConsoleEntry &entry) { m_console.append(entry); });
    }

private Q_SLOTS:
    void init()
    {
        const QString path = m_dir.filePath(QStringLiteral("schema-%1.sqlite").arg(++m_files));
        QVERIFY(test::makeSQLiteFile(path, kFixture));
        SQLiteDriver::Config config;
        config.path = path;
        // The fixture is written before this driver exists, so the read tests work on a connection
        // that does not need write access.
        config.readOnly = true;
        m_driver = std::make_shared<SQLiteDriver>(config);
        QVERIFY(test::wait(m_driver->connect()).has_value());
        // A new provider starts without a snapshot, so no name map leaks in from the previous
        // test.
        m_provider = makeProvider();
        m_console.clear();
        m_lookups = 0;
    }

    void cleanup()
    {
        // The provider goes first because its callbacks reach into m_driver. The null check below
        // covers an init() that stopped before a driver was created.
        m_provider.reset();
        if (m_driver)
            test::wait(m_driver->close());
        m_driver.reset();
    }

    // Tables come first in name order and views follow, so v is last although it sorts before w.
    // SQLiteData is expected to be missing because the underscore in the filter pattern stands for
    // one arbitrary character and the match ignores case.
    void snapshotListsTablesBeforeViews()
    {
        const SchemaTopLevel top = test::wait(m_provider->loadTopLevel());
        QCOMPARE(top.schemas,
                 Loaded<QList<SchemaInfo>>::loaded(
                     {SchemaInfo {fnv1aHash(QStringLiteral("main")), "main", ""}}));
        QVERIFY(top.relations.isLoaded());
        QStringList names;
        for (const RelationInfo &relation : *top.relations.value()) {
            names << relation.name;
            // The id is derived from the name alone, so it is the same in each snapshot and tests
            // can compute it. A hash cannot be turned back, which is why the provider also keeps a
            // map from id to name.
            QCOMPARE(relation.id, fnv1aHash(relation.name));
            QCOMPARE(relation.schema, QStringLiteral("main"));
            QCOMPARE(relation.owner, QString());
            QCOMPARE(relation.comment, std::nullopt);
            QCOMPARE(relation.kind,
                     relation.name == u"v" ? RelationKind::view : RelationKind::table);
            QCOMPARE(m_provider->tableNamesByID().value(relation.id), relation.name);
        }
        // Internal tables (sqlite_stat1 from ANALYZE) and anything matching sqlite_% are
        // hidden; the six-letter "sqlite" is not.
        QCOMPARE(names, (QStringList {"a", "b", "c", "p", "sqlite", "w", kWeird, "v"}));
        // SQLite has no counterpart for these lists, and they are reported as loaded and empty,
        // which is distinct from a failed load.
        QCOMPARE(top.routines, Loaded<QList<RoutineInfo>>::loaded({}));
        QCOMPARE(top.types, Loaded<QList<TypeInfo>>::loaded({}));
        QCOMPARE(top.extensions, Loaded<QList<ExtensionInfo>>::loaded({}));
        QVERIFY(top.enumValues.isEmpty());
        // Columns are collected for each listed relation, the view included, under the relation's
        // id.
        QCOMPARE(top.allColumns.size(), names.size());
        QCOMPARE(top.allColumns.value(fnv1aHash(QStringLiteral("v"))).size(), 2);
        // The snapshot and the on-demand call must describe the same table identically.
        QCOMPARE(top.allColumns.value(fnv1aHash(QStringLiteral("b"))),
                 test::wait(m_provider->loadColumns(fnv1aHash(QStringLiteral("b")))));
        // Counts column pairs, not constraints: one from a, three from c (two for its composite
        // key and one for ref), and one from the self-referencing table.
        QCOMPARE(top.foreignKeys.size(), 5);
        QVERIFY(m_console.isEmpty());
    }

    void columnsOfAPlainTable()
    {
        test::wait(m_provider->loadTopLevel());
        const QList<ColumnInfo> columns
            = test::wait(m_provider->loadColumns(fnv1aHash(QStringLiteral("b"))));
        QCOMPARE(columns.size(), 5);

        // The whole struct is compared, so fields not set here must still hold their defaults. A
        // stray default expression or foreign key flag on id would fail the test.
        ColumnInfo id;
        id.id = 0;
        id.name = QStringLiteral("id");
        id.dataType = QStringLiteral("INTEGER");
        id.isPrimaryKey = true;
        id.typeName = QStringLiteral("int4");
        id.typeKind = QStringLiteral("b");
        id.isAutoGenerated = true;
        QCOMPARE(columns.at(0), id);

        QCOMPARE(columns.at(1).id, 1);
        QCOMPARE(columns.at(1).typeName, QStringLiteral("text"));
        QVERIFY(columns.at(1).notNull);
        // The default is kept as SQL expression text, so the quotes belong to the value: 'x'
        // rather than x.
        QCOMPARE(columns.at(1).defaultExpr, std::optional<QString>(QStringLiteral("'x'")));
        QVERIFY(!columns.at(1).isAutoGenerated);

        // SQLite allows a column without a declared type. The type stays empty and no substitute
        // is invented.
        QCOMPARE(columns.at(2).dataType, QString());
        QCOMPARE(columns.at(2).typeName, QString());
        QCOMPARE(columns.at(2).defaultExpr, std::nullopt);
        QCOMPARE(columns.at(2).enumValues, std::nullopt);

        QCOMPARE(columns.at(3).typeName, QStringLiteral("varchar(10)"));
        // The allowed values are taken from the CHECK clause in written order. An IN list and, for
        // flag below, a chain of equalities joined by OR give the same kind of result.
        QCOMPARE(columns.at(3).enumValues,
                 std::optional<QStringList>(QStringList {"open", "closed"}));
        QCOMPARE(columns.at(4).typeName, QStringLiteral("bool"));
        QCOMPARE(columns.at(4).enumValues, std::optional<QStringList>(QStringList {"yes", "no"}));
    }

    // In SQLite a key aliases the rowid, and so gets a value by itself, when it is a single column
    // declared exactly INTEGER in a rowid table. The other rows each break one condition: INT,
    // INTEGER(10), a two-column key, and a table without a rowid.
    void onlyALoneIntegerKeyIsTheRowid_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("keyColumns");
        QTest::addColumn<bool>("autoGenerated");
        QTest::newRow("INTEGER") << "b" << QStringList {"id"} << true;
        QTest::newRow("INT") << "a" << QStringList {"id"} << false;
        QTest::newRow("INTEGER(10)") << "c" << QStringList {"id"} << false;
        QTest::newRow("two columns") << "p" << QStringList {"x", "y"} << false;
        QTest::newRow("without rowid") << "w" << QStringList {"k"} << false;
    }

    void onlyALoneIntegerKeyIsTheRowid()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, keyColumns);
        QFETCH(bool, autoGenerated);
        test::wait(m_provider->loadTopLevel());
        QStringList keys;
        for (const ColumnInfo &column : test::wait(m_provider->loadColumns(fnv1aHash(table)))) {
            if (column.isPrimaryKey)
                keys << column.name;
            QCOMPARE(column.isAutoGenerated, autoGenerated && column.isPrimaryKey);
        }
        QCOMPARE(keys, keyColumns);
    }

    void foreignKeys()
    {
        const SchemaTopLevel top = test::wait(m_provider->loadTopLevel());
        const qint64 c = fnv1aHash(QStringLiteral("c"));
        QList<ForeignKey> ofC;
        for (const ForeignKey &key : top.foreignKeys) {
            if (key.sourceTableOID == c)
                ofC << key;
        }
        // The composite key contributes one entry per column pair, so two constraints give three
        // entries.
        QCOMPARE(ofC.size(), 3);
        // The composite key's two pairs share one constraint id; the other key has its own.
        const ForeignKey *first = nullptr;
        const ForeignKey *second = nullptr;
        const ForeignKey *bare = nullptr;
        // Entries are picked by child column, so the test does not depend on the order of the
        // list. The "b" matched here is a column of c, not the table b. The pointers refer to ofC,
        // which is not changed afterwards.
        for (const ForeignKey &key : ofC) {
            if (key.sourceColumn == u"a")
                first = &key;
            else if (key.sourceColumn == u"b")
                second = &key;
            else
                bare = &key;
        }
        QVERIFY(first && second && bare);
        QCOMPARE(first->targetTable, QStringLiteral("p"));
        QCOMPARE(first->targetColumn, QStringLiteral("x"));
        // Ordinals count from zero within a constraint and keep the pairing: a goes with x at 0, b
        // with y at 1.
        QCOMPARE(first->ordinal, 0);
        QCOMPARE(second->targetColumn, QStringLiteral("y"));
        QCOMPARE(second->ordinal, 1);
        QCOMPARE(first->constraintOID, second->constraintOID);
        QVERIFY(bare->constraintOID != first->constraintOID);
        QCOMPARE(first->targetSchema, QStringLiteral("main"));
        // A key without a parent column list names the child column.
        QCOMPARE(bare->sourceColumn, QStringLiteral("ref"));
        QCOMPARE(bare->targetTable, QStringLiteral("b"));
        QCOMPARE(bare->targetColumn, QStringLiteral("ref"));
        QCOMPARE(bare->ordinal, 0);

        // The foreign key flag on a column comes from the same snapshot, so both views of the keys
        // have to agree.
        const QList<ColumnInfo> columns = top.allColumns.value(c);
        QVERIFY(columnNamed(columns, QStringLiteral("a"))->isForeignKey);
        QVERIFY(columnNamed(columns, QStringLiteral("ref"))->isForeignKey);
        QVERIFY(!columnNamed(columns, QStringLiteral("id"))->isForeignKey);
    }

    void indexes()
    {
        test::wait(m_provider->loadTopLevel());
        const QList<IndexInfo> ofA = test::wait(m_provider->loadIndexes(fnv1aHash("a")));
        // INT PRIMARY KEY and UNIQUE both get automatic indexes; neither is the primary index
        // of a rowid table.
        QCOMPARE(ofA.size(), 2);
        for (const IndexInfo &index : ofA) {
            QVERIFY2(index.name.startsWith(QStringLiteral("sqlite_autoindex_a_")),
                     qPrintable(index.name));
            QVERIFY(index.unique);
            // SQLite stores no CREATE statement for an automatic index, so its name stands in as
            // the definition.
            QCOMPARE(index.definition, index.name);
            // The table name is part of the hashed text, for example idx:a: followed by the index
            // name, which keeps index ids apart from relation ids.
            QCOMPARE(index.id, fnv1aHash(QStringLiteral("idx:a:") + index.name));
        }
        // Exactly one of the two is marked primary. Adding the flags gives 1 whichever comes
        // first, so the list order does not matter.
        QCOMPARE(int(ofA.at(0).primary) + int(ofA.at(1).primary), 1);

        // The INTEGER PRIMARY KEY of b is the rowid itself and needs no index, which leaves just
        // the explicit b_n.
        const QList<IndexInfo> ofB = test::wait(m_provider->loadIndexes(fnv1aHash("b")));
        QCOMPARE(ofB.size(), 1);
        QCOMPARE(ofB.first().name, QStringLiteral("b_n"));
        QVERIFY(!ofB.first().unique);
        QVERIFY(!ofB.first().primary);

        // Without a rowid the table is stored by its key, and SQLite lists that key as a unique
        // index.
        const QList<IndexInfo> ofW = test::wait(m_provider->loadIndexes(fnv1aHash("w")));
        QCOMPARE(ofW.size(), 1);
        QVERIFY(ofW.first().primary);
        QVERIFY(ofW.first().unique);
    }

    void triggers()
    {
        test::wait(m_provider->loadTopLevel());
        const QList<TriggerInfo> ofB = test::wait(m_provider->loadTriggers(fnv1aHash("b")));
        QCOMPARE(ofB.size(), 2);
        // Triggers are sorted by name: the fixture creates z_after before a_before.
        QCOMPARE(ofB.at(0).name, QStringLiteral("a_before"));
        QCOMPARE(ofB.at(1).name, QStringLiteral("z_after"));
        QCOMPARE(ofB.at(1).definition,
                 QStringLiteral("CREATE TRIGGER z_after AFTER INSERT ON b BEGIN SELECT 1; END"));
        QCOMPARE(ofB.at(0).enabled, QStringLiteral("O"));
        QCOMPARE(ofB.at(0).id, fnv1aHash(QStringLiteral("trg:b:a_before")));
        QVERIFY(test::wait(m_provider->loadTriggers(fnv1aHash("a"))).isEmpty());
        // Table a does have a primary key, a UNIQUE column and a reference, yet the constraint
        // list is empty. Those facts are reported through columns, indexes and foreign keys
        // instead.
        QVERIFY(test::wait(m_provider->loadConstraints(fnv1aHash("a"))).isEmpty());
    }

    // The name holds both quote characters: a double quote would end a quoted identifier early and
    // a single quote would end a string literal early. A query that inserts the name unescaped in
    // either way fails here.
    void namesWithQuotesAreReadThroughEveryQuery()
    {
        const SchemaTopLevel top = test::wait(m_provider->loadTopLevel());
        const qint64 id = fnv1aHash(kWeird);
        const QList<ColumnInfo> columns = test::wait(m_provider->loadColumns(id));
        QCOMPARE(columns.size(), 3);
        QCOMPARE(columns.at(0).name, QStringLiteral("i\"d"));
        QVERIFY(columns.at(0).isAutoGenerated);
        QCOMPARE(columns.at(1).enumValues, std::optional<QStringList>(QStringList {"on", "off"}));
        QVERIFY(columns.at(2).isForeignKey);

        const QList<IndexInfo> indexes = test::wait(m_provider->loadIndexes(id));
        QCOMPARE(indexes.size(), 1);
        QCOMPARE(indexes.first().name, QStringLiteral("we\"ird 'idx"));
        const QList<TriggerInfo> triggers = test::wait(m_provider->loadTriggers(id));
        QCOMPARE(triggers.size(), 1);
        QCOMPARE(triggers.first().name, QStringLiteral("we\"ird 'trg"));

        // Accumulates over the full list, since keys of other tables are in it too. Child table,
        // parent table and parent column must match in the same entry.
        bool selfReference = false;
        for (const ForeignKey &key : top.foreignKeys)
            selfReference |= key.sourceTableOID == id && key.targetTable == kWeird
                && key.targetColumn == u"i\"d";
        QVERIFY(selfReference);
    }

    void unknownRelationsNeedNoQuery()
    {
        // Before any snapshot, and for an id no snapshot listed.
        QVERIFY(test::wait(m_provider->loadColumns(fnv1aHash("b"))).isEmpty());
        test::wait(m_provider->loadTopLevel());
        // Loading the snapshot uses the connection, so the count restarts here and covers just the
        // three calls below.
        m_lookups = 0;
        const qint64 unknown = fnv1aHash(QStringLiteral("nowhere"));
        QVERIFY(test::wait(m_provider->loadColumns(unknown)).isEmpty());
        QVERIFY(test::wait(m_provider->loadIndexes(unknown)).isEmpty());
        QVERIFY(test::wait(m_provider->loadTriggers(unknown)).isEmpty());
        QCOMPARE(m_lookups, 0);
    }

    // The driver object stays in place but is closed, so the lookup itself still runs and the
    // failure comes from the missing connection.
    void closedDriverReportsNotConnected()
    {
        test::wait(m_provider->loadTopLevel());
        const QHash<qint64, QString> before = m_provider->tableNamesByID();
        test::wait(m_driver->close());

        const SchemaTopLevel top = test::wait(m_provider->loadTopLevel());
        // The failure is carried in the relations value rather than thrown, while the fixed parts
        // such as schemas and routines still count as loaded.
        QCOMPARE(top.relations, Loaded<QList<RelationInfo>>::failed("Not connected."));
        QVERIFY(top.schemas.isLoaded());
        QVERIFY(top.routines.isLoaded());
        QVERIFY(top.allColumns.isEmpty());
        QVERIFY(top.foreignKeys.isEmpty());
        // One entry means that the successful load before the close logged nothing and that the
        // failed load was reported once.
        QCOMPARE(m_console.size(), 1);
        QCOMPARE(m_console.first().kind, ConsoleEntry::Kind::error);
        QCOMPARE(m_console.first().message,
                 QStringLiteral("Load relations failed: Not connected."));
        QCOMPARE(m_console.first().durationMS, std::nullopt);
        QCOMPARE(m_console.first().rowCount, std::nullopt);
        // A failed reload keeps the earlier name map. That is also why loadColumns below still
        // recognises b and gets as far as needing a connection, instead of returning an empty
        // list.
        QCOMPARE(m_provider->tableNamesByID(), before);

        // Unlike the snapshot, a per-relation load throws. The lambda turns the error kind into an
        // int, with -1 for no exception. It is held in a named variable because the coroutine
        // reads this from the closure, which must live until waitFor returns.
        auto kindOf = [this]() -> QCoro::Task<int> {
            try {
                co_await m_provider->loadColumns(fnv1aHash("b"));
            } catch (const IntrospectionError &error) {
                co_return int(error.kind());
            }
            co_return -1;
        };
        QCOMPARE(QCoro::waitFor(kindOf()), int(IntrospectionError::Kind::notConnected));
    }

    void encryptedFilesAreReadThroughTheirKey()
    {
        const QString path = m_dir.filePath(QStringLiteral("encrypted.sqlite"));
        const SQLiteKey key = SQLiteKey::passphrase(QStringLiteral("k"));
        // Replaces the driver from init(), and the existing provider follows because its callback
        // reads m_driver on each lookup. The provider is given no key: decryption stays inside the
        // driver. The table is created through this same connection, so it has to be writable.
        m_driver = std::make_shared<SQLiteDriver>(path, false, SQLiteCipher::chacha20, key,
                                                  SQLiteCipherParams());
        QVERIFY(test::wait(m_driver->connect()).has_value());
        test::wait(
            m_driver->execute(QStringLiteral("CREATE TABLE secret (x INTEGER PRIMARY KEY)")));
        const SchemaTopLevel top = test::wait(m_provider->loadTopLevel());
        QCOMPARE(top.relations.value()->size(), 1);
        QCOMPARE(top.allColumns.value(fnv1aHash("secret")).size(), 1);
    }

    void columnFromTableInfoRows_data()
    {
        QTest::addColumn<Row>("row");
        QTest::addColumn<bool>("made");
        QTest::addColumn<qint32>("id");
        QTest::addColumn<bool>("primary");
        const auto row = [](CellText cid, CellText name, CellText pk) {
            return Row {cid, name, QStringLiteral("TEXT"), QStringLiteral("0"), {}, pk};
        };
        QTest::newRow("plain") << row("3", "a", "0") << true << 3 << false;
        // The pk cell is a position within the key, not a flag, so 2 also means that the column
        // belongs to the primary key.
        QTest::newRow("signed cid") << row("+4", "a", "2") << true << 4 << true;
        QTest::newRow("bad cid") << row("4x", "a", "1") << true << 0 << true;
        // 99999999999 exceeds the 32-bit limit of 2147483647, so it falls back to 0 just like text
        // that is not a number. The column is still made.
        QTest::newRow("huge cid") << row("99999999999", "a", "0") << true << 0 << false;
        QTest::newRow("absent pk") << row("1", "a", {}) << true << 1 << false;
        // A missing name, or a row with fewer than six cells, yields no column. The id and primary
        // values in these two rows are placeholders that the test does not reach.
        QTest::newRow("no name") << row("1", {}, "0") << false << 0 << false;
        QTest::newRow("short row") << Row {"1", "a", "TEXT", "0", {}} << false << 0 << false;
    }

    void columnFromTableInfoRows()
    {
        QFETCH(Row, row);
        QFETCH(bool, made);
        QFETCH(qint32, id);
        QFETCH(bool, primary);
        // The second argument names the foreign key columns. The rows that produce a column call
        // it a, which is why the flag is expected for each of them below.
        const auto column = SQLiteSchemaProvider::columnFromTableInfo(row, {QStringLiteral("a")});
        QCOMPARE(column.has_value(), made);
        if (!column)
            return;
        QCOMPARE(column->id, id);
        QCOMPARE(column->isPrimaryKey, primary);
        QVERIFY(column->isForeignKey);
        QCOMPARE(column->typeKind, QStringLiteral("b"));
    }

    void canonicalTypeNames_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("canonical");
        // Case, surrounding blanks and most lengths are ignored, but varchar keeps its length.
        // Names without an exact match are judged by what they contain: MYBOOLFLAG holds "bool",
        // longblob holds "blob", and "floating point" becomes int4 because "point" contains "int".
        const std::pair<const char *, const char *> rows[] = {
            {"INTEGER", "int4"},
            {"INT(11)", "int4"},
            {"UNSIGNED BIG INT", "int8"},
            {"smallint", "int2"},
            {"DECIMAL(10,2)", "numeric"},
            {"DATETIME", "timestamp"},
            {"date", "date"},
            {"BOOLEAN", "bool"},
            {"BLOB", "bytea"},
            {"VARCHAR(255)", "varchar(255)"},
            {"  Double  (8)", "float8"},
            {"\tfloat", "float8"},
            {"floating point", "int4"},
            {"MYBOOLFLAG", "bool"},
            {"longblob", "bytea"},
            {"TEXT", "text"},
            {"", ""},
        };
        for (const auto &[declared, canonical] : rows)
            QTest::newRow(declared)
                << QString::fromLatin1(declared) << QString::fromLatin1(canonical);
    }

    void canonicalTypeNames()
    {
        QFETCH(QString, declared);
        QFETCH(QString, canonical);
        QCOMPARE(canonicalSQLiteTypeName(declared), canonical);
    }
};

// The moc include after this line is needed because a Q_OBJECT class is defined in a source file,
// and it must come after the class definition.
VANTOREL_TEST_MAIN(SQLiteSchemaTest)
#include "tst_sqlite_schema.moc"
