/*
 * Checks how a SELECT's text and a schema index together decide whether a query result can be
 * edited and which of its columns are foreign keys. The text functions (parseEditableSelect,
 * selectList, findKeyword) are pure and are checked mostly from tables of SQL strings. Detection
 * also needs an index, so those tests build a Catalogue over an in-memory provider, call load()
 * for the relations and then ask. Asking is what starts a table's column load, and no answer comes
 * until it finishes, so editable() keeps asking while loads run. Each test builds its own
 * Catalogue, so no state passes between them.
 */
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/TestSupport.h"

#include "core/database/PostgresDialect.h"
#include "core/results/EditableResultAnalysis.h"
#include "core/schema/SchemaIndexStore.h"

#include <QCoreApplication>

using namespace vantorel;
using namespace vantorel::EditableResultAnalysis;
using Load = test::FakeSchemaProvider::Load;

// QTest stores data columns as meta types, so these two must be declared before addColumn and
// QFETCH can use them.
Q_DECLARE_METATYPE(std::optional<vantorel::SelectedTable>)
Q_DECLARE_METATYPE(QList<vantorel::SelectItem>)

namespace {

// An empty schema stands for a table named without one; the parser is expected to report that as
// it is, not to fill in public.
std::optional<SelectedTable> named(std::optional<QString> schema, const QString &table)
{
    return SelectedTable {std::move(schema), table};
}

// The same item is expected for * and u.*, so the qualifier leaves no trace in it.
SelectItem star()
{
    SelectItem item;
    item.kind = SelectItem::Kind::star;
    return item;
}

// The quoted flag changes matching later on: an unquoted ID finds the column id, a quoted "ID"
// does not. The alias is kept apart from the column because a renamed column must not be mapped.
SelectItem columnItem(const QString &column, bool quoted = false,
                      std::optional<QString> alias = std::nullopt)
{
    SelectItem item;
    item.kind = SelectItem::Kind::column;
    item.column = column;
    item.columnQuoted = quoted;
    item.alias = std::move(alias);
    return item;
}

// A default-constructed item is what selectList must give for anything that is neither a star nor
// a plain column. Its alias is not recorded, so "id + 1 AS id" keeps no trace of the name id.
SelectItem expression()
{
    return SelectItem();
}

// The foreign key flag is derived from the target, so the two cannot disagree in a fixture.
ColumnInfo column(qint64 id, const QString &name, bool key = false,
                  std::optional<FKTarget> target = std::nullopt)
{
    ColumnInfo info;
    info.id = int(id);
    info.name = name;
    info.dataType = QStringLiteral("text");
    info.isPrimaryKey = key;
    info.isForeignKey = target.has_value();
    info.fkTarget = std::move(target);
    return info;
}

RelationInfo relation(qint64 id, const QString &schema, const QString &name,
                      RelationKind kind = RelationKind::table)
{
    RelationInfo info;
    info.id = id;
    info.schema = schema;
    info.name = name;
    info.kind = kind;
    return info;
}

// Every column gets the type text; the cases differ only in names, order and number.
QList<QueryColumn> resultColumns(const QStringList &names)
{
    QList<QueryColumn> columns;
    for (const QString &name : names)
        columns.append({name, QStringLiteral("text")});
    return columns;
}

// No relation called customers is put into the index; the tests only compare this target as it
// comes back.
const FKTarget kCustomers {QStringLiteral("public"), QStringLiteral("customers"),
                           QStringLiteral("id")};

// A schema index over public.users (id key, name, customer_id → customers), public.orders,
// the view public.active_users and users in the schema archive as well as Shop."Users".
struct Catalogue
{
    std::shared_ptr<test::FakeSchemaProvider> provider
        = std::make_shared<test::FakeSchemaProvider>();
    std::unique_ptr<SchemaIndexStore> store;

    // With archiveCopy a second users table exists in archive, which makes the bare name users
    // ambiguous. The provider is filled before the store is built on it, and nothing is loaded
    // until load() asks for it.
    explicit Catalogue(bool archiveCopy = false)
    {
        QList<RelationInfo> relations {
            relation(1, QStringLiteral("public"), QStringLiteral("users")),
            relation(2, QStringLiteral("public"), QStringLiteral("active_users"),
                     RelationKind::view),
            relation(3, QStringLiteral("public"), QStringLiteral("events"))};
        if (archiveCopy)
            relations.append(relation(4, QStringLiteral("archive"), QStringLiteral("users")));
        SchemaTopLevel top;
        // The groups the tests have no use for are given as loaded and empty, which is a different
        // state from not loaded yet.
        top.schemas = Loaded<QList<SchemaInfo>>::loaded({});
        top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
        top.routines = Loaded<QList<RoutineInfo>>::loaded({});
        top.types = Loaded<QList<TypeInfo>>::loaded({});
        top.extensions = Loaded<QList<ExtensionInfo>>::loaded({});
        provider->setTopLevel(top);
        const QList<ColumnInfo> users {column(1, QStringLiteral("id"), true),
                                       column(2, QStringLiteral("name")),
                                       column(3, QStringLiteral("customer_id"), false, kCustomers)};
        // The first argument is the relation id from the list above, so 1 is public.users.
        provider->setColumns(1, users);
        // The view gets the same columns as the table, key flag included. When it is refused as
        // not editable, the reason is therefore its kind and not a missing key.
        provider->setColumns(2, users);
        // Neither column is a key, which makes events the table whose rows cannot be addressed.
        provider->setColumns(3,
                             {column(1, QStringLiteral("at")), column(2, QStringLiteral("kind"))});
        provider->setColumns(4, users);
        store = std::make_unique<SchemaIndexStore>(provider, std::make_shared<PostgresDialect>());
    }

    // Brings in the relations only. A table's columns stay unloaded until a detection asks for
    // them, which the load-counting tests rely on.
    void load()
    {
        store->refresh();
        QTRY_VERIFY(store->relations().isLoaded());
    }

    // Asks until the columns are in, as a panel redrawn by the loads would.
    std::optional<EditableResult> editable(const QString &sql, const QStringList &names,
                                           bool readOnly = false)
    {
        // Polling ends at the first answer or as soon as the store has no task running. A result
        // that is refused outright therefore returns at once instead of using up the 2000 ms.
        std::optional<EditableResult> answer;
        // No answer in time is judged by the caller, from the answer asked for below.
        (void)QTest::qWaitFor(
            [&] {
                answer = detectEditableResult(sql, resultColumns(names), *store, readOnly);
                return answer.has_value() || store->childTasks().isEmpty();
            },
            2000);
        return detectEditableResult(sql, resultColumns(names), *store, readOnly);
    }
};

} // namespace

class EditableAnalysisTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseEditableSelect_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<std::optional<SelectedTable>>("expected");
        // QTest compares the type of every streamed value with its column's type, so the refused
        // rows need the full optional here; a bare nullopt would not match.
        const auto none = std::optional<SelectedTable>();
        QTest::newRow("schema, where, order")
            << "SELECT * FROM public.users WHERE id > 5 ORDER BY id"
            << named(QStringLiteral("public"), QStringLiteral("users"));
        QTest::newRow("alias and limit") << "select id, name from users u limit 10"
                                         << named(std::nullopt, QStringLiteral("users"));
        // Inside a quoted identifier a doubled quote stands for one, so "odd""name" is expected as
        // odd"name, and the space in My Schema survives.
        QTest::newRow("quoted with doubled quotes")
            << "select * from \"My Schema\".\"odd\"\"name\""
            << named(QStringLiteral("My Schema"), QStringLiteral("odd\"name"));
        QTest::newRow("semicolon")
            << "select * from users;" << named(std::nullopt, QStringLiteral("users"));
        // Of three dotted parts the last two count: db.s.t gives schema s and table t.
        QTest::newRow("database prefix ignored")
            << "select * from db.s.t" << named(QStringLiteral("s"), QStringLiteral("t"));
        QTest::newRow("line breaks and tabs") << "\n\tselect *\nfrom\tusers\n"
                                              << named(std::nullopt, QStringLiteral("users"));
        QTest::newRow("WITH") << "with x as (select 1) select * from x" << none;
        QTest::newRow("parenthesis") << "(select * from users)" << none;
        QTest::newRow("comment") << "-- hi\nselect * from users" << none;
        // Each word is put after the table, as in "select * from users having x". The text need
        // not be valid SQL; the word alone must be enough to refuse it.
        for (const char *word : {"join", "group by", "union", "except", "intersect", "distinct",
                                 "having", "lateral"}) {
            const QString sql = QStringLiteral("select * from users %1 x").arg(QLatin1String(word));
            QTest::newRow(word) << sql << none;
        }
        QTest::newRow("join at a line break") << "select * from users\njoin t on true" << none;
        QTest::newRow("over(") << "select rank() over(order by id) from users" << none;
        QTest::newRow("over (") << "select rank() over (order by id) from users" << none;
        // Here and in the next row the text "count(" is enough for a refusal, although one is a
        // string literal and the other the end of mycount. The expected answers err towards
        // read-only.
        QTest::newRow("aggregate in a literal") << "select 'count(' from users" << none;
        QTest::newRow("longer name ending in count") << "select mycount(id) from users" << none;
        QTest::newRow("max") << "select MAX(id) from users" << none;
        // The underscore belongs to the word, so from_date must not be taken for the keyword; the
        // from after it is the one that leads to users. The next row checks the same with the
        // underscore in front.
        QTest::newRow("from_date")
            << "select from_date from users" << named(std::nullopt, QStringLiteral("users"));
        QTest::newRow("x_from") << "select x_from, y from users"
                                << named(std::nullopt, QStringLiteral("users"));
        // A name followed by a parenthesis is a function call, not a table whose rows could be
        // updated.
        QTest::newRow("generate_series") << "select * from generate_series(1, 3)" << none;
        QTest::newRow("two tables") << "select * from a, b" << none;
        QTest::newRow("no from") << "select 1" << none;
        QTest::newRow("not a select") << "update users set x = 1" << none;
        // Parentheses on both sides still leave from a whole word, but what follows it is not a
        // table name.
        QTest::newRow("from in parentheses") << "select (select 1)from(users)" << none;
        // U+0130 lower-cases to two code units, i and a combining dot. An offset found in a
        // lowered copy would sit one place too far in the original text, and the table name would
        // be cut wrongly.
        QTest::newRow("dotted I keeps offsets")
            << "SELECT \u0130d FROM users" << named(std::nullopt, QStringLiteral("users"));
    }

    void parseEditableSelect()
    {
        QFETCH(QString, sql);
        QFETCH(std::optional<SelectedTable>, expected);
        QCOMPARE(EditableResultAnalysis::parseEditableSelect(sql), expected);
    }

    // Items are expected in select-list order, one for each item written; a star stays one item
    // and is not expanded here, since only the text is known.
    void selectListItems_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QList<SelectItem>>("items");
        QTest::newRow("*") << "select * from users" << QList<SelectItem> {star()};
        QTest::newRow("u.*") << "select u.* from users u" << QList<SelectItem> {star()};
        QTest::newRow("id AS id") << "select id AS id from users"
                                  << QList<SelectItem> {
                                         columnItem("id", false, QStringLiteral("id"))};
        QTest::newRow("name AS n")
            << "select name AS n from users"
            << QList<SelectItem> {columnItem("name", false, QStringLiteral("n"))};
        QTest::newRow("alias without AS")
            << "select u.name n from users u"
            << QList<SelectItem> {columnItem("name", false, QStringLiteral("n"))};
        QTest::newRow("id + 1 AS id")
            << "select id + 1 AS id from users" << QList<SelectItem> {expression()};
        // The quoted name keeps its capital and is marked as quoted, so that it can be matched
        // exactly later.
        QTest::newRow("lower(name) AS name, quoted")
            << "select lower(name) AS name, \"Id\" from users"
            << QList<SelectItem> {expression(), columnItem("Id", true)};
        // Splitting at every comma would give five pieces. Commas within the call and the literal
        // must not split, which leaves three items, and public.users.id is reduced to its last
        // part.
        QTest::newRow("commas in quotes and calls")
            << "select coalesce(a, b), 'x,y', public.users.id from users"
            << QList<SelectItem> {expression(), expression(), columnItem("id")};
    }

    void selectListItems()
    {
        QFETCH(QString, sql);
        QFETCH(QList<SelectItem>, items);
        QCOMPARE(EditableResultAnalysis::selectList(sql), items);
    }

    // Positions count from 0 in the text passed in: in "select a,from(t)" the comma is at 8 and
    // the keyword at 9. Commas, parentheses and the ends of the text bound a word, an underscore
    // does not.
    void findKeywordTakesWholeWordsOnly()
    {
        QCOMPARE(findKeyword(QStringLiteral("from t"), QStringLiteral("from")),
                 std::optional<qsizetype>(0));
        QCOMPARE(findKeyword(QStringLiteral("select a,from(t)"), QStringLiteral("from")),
                 std::optional<qsizetype>(9));
        QCOMPARE(findKeyword(QStringLiteral("select from_date"), QStringLiteral("from")),
                 std::nullopt);
        QCOMPARE(findKeyword(QStringLiteral("x"), QStringLiteral("(")), std::nullopt);
    }

    // Walks one query through the states of the index: relations unknown, columns on their way,
    // columns present. Only the last may give an answer, and the first must not start a column
    // load.
    void editableOnceTheColumnsAreLoaded()
    {
        Catalogue c;
        const QString sql = QStringLiteral("select * from users");
        const QStringList names {QStringLiteral("id"), QStringLiteral("name"),
                                 QStringLiteral("customer_id")};
        // Relations not loaded yet: nothing, and no column load either.
        QVERIFY(!detectEditableResult(sql, resultColumns(names), *c.store, false));
        c.load();
        // Loads are held only now, after load() has waited for the relations, so the next call is
        // caught with its column load still running.
        c.provider->setHoldLoads(true);
        QVERIFY(!detectEditableResult(sql, resultColumns(names), *c.store, false)); // loading
        // The count covers both calls above. It would not be 1 if the one made before the
        // relations arrived had asked for columns too.
        QCOMPARE(c.provider->callCount(Load::columns), 1);
        c.provider->releaseLoads();
        const std::optional<EditableResult> editable = c.editable(sql, names);
        QVERIFY(editable);
        QCOMPARE(editable->schema, QStringLiteral("public"));
        QCOMPARE(editable->table, QStringLiteral("users"));
        QCOMPARE(editable->pkColumns.size(), 1);
        QCOMPARE(editable->columnByResultIndex.size(), 3);
        // The same query over the same loaded index is refused once readOnly is set, so the flag
        // alone decides.
        QVERIFY(!c.editable(sql, names, true)); // read-only
    }

    // A failure must not settle the matter: it is kept as the state of the columns, and the next
    // detection starts a fresh load.
    void aFailedColumnLoadIsAskedAgain()
    {
        Catalogue c;
        c.load();
        // The 1 is the relation id of public.users, the only relation whose columns are made to
        // fail.
        c.provider->failLoad(Load::columns, 1, QStringLiteral("permission denied"));
        const QString sql = QStringLiteral("select id from users");
        QVERIFY(!detectEditableResult(sql, resultColumns({QStringLiteral("id")}), *c.store, false));
        QTRY_VERIFY(c.store->childTasks().isEmpty());
        QVERIFY(c.store->columnsByOID().value(1).isFailed());
        QCOMPARE(c.provider->callCount(Load::columns), 1);
        c.provider->clearFailures();
        QVERIFY(c.editable(sql, {QStringLiteral("id")}));
        // Exactly one further load, although editable() asks several times: asking while a load
        // runs must not start another.
        QCOMPARE(c.provider->callCount(Load::columns), 2);
    }

    // The column mapped is the number of result columns tied to a table column. It is compared
    // only when an answer is expected, so its 0 in the refused rows is a filler.
    void mappingNeedsTheKeyUnderItsOwnName_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<int>("mapped");
        QTest::newRow("plain") << "select id, name from users" << QStringList {"id", "name"} << true
                               << 2;
        // The result column n has no counterpart of that name, so only id is mapped; the result
        // stays editable because the key is there.
        QTest::newRow("renamed column unmapped")
            << "select id, name AS n from users" << QStringList {"id", "n"} << true << 1;
        QTest::newRow("renamed key")
            << "select id AS k, name from users" << QStringList {"k", "name"} << false << 0;
        // The result does have a column called id, but its values are those of id + 1. Taking it
        // for the key would address the wrong rows.
        QTest::newRow("expression named like the key")
            << "select id + 1 as id, name from users" << QStringList {"id", "name"} << false << 0;
        QTest::newRow("expression named like a column")
            << "select id, lower(name) AS name from users" << QStringList {"id", "name"} << true
            << 1;
        QTest::newRow("key missing")
            << "select name from users" << QStringList {"name"} << false << 0;
        // The star stands for the three columns of users while the result has two, so positions
        // can no longer be assigned and everything is refused.
        QTest::newRow("items don't add up")
            << "select * from users" << QStringList {"id", "name"} << false << 0;
        QTest::newRow("unquoted differs in case")
            << "select ID, Name from users" << QStringList {"id", "name"} << true << 2;
        // Unlike the row above, the quoted "ID" names a column other than id, and the alias id
        // must not hide that.
        QTest::newRow("quoted differs in case")
            << "select \"ID\" as id from users" << QStringList {"id"} << false << 0;
    }

    void mappingNeedsTheKeyUnderItsOwnName()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QFETCH(bool, editable);
        QFETCH(int, mapped);
        Catalogue c;
        c.load();
        // With the columns in place beforehand, the single call below can answer at once, and a
        // refusal cannot come from a load still running.
        c.editable(QStringLiteral("select id from users"),
                   {QStringLiteral("id")}); // loads the columns
        const std::optional<EditableResult> answer
            = detectEditableResult(sql, resultColumns(names), *c.store, false);
        QCOMPARE(answer.has_value(), editable);
        if (answer)
            QCOMPARE(int(answer->columnByResultIndex.size()), mapped);
    }

    // The archive copy gives two tables called users. The bare name must be refused rather than
    // settled by a guess, while archive.users names one of them and is editable.
    void viewsAndAmbiguousNamesAreNotEditable()
    {
        Catalogue c(true);
        c.load();
        QVERIFY(!c.editable(QStringLiteral("select * from active_users"),
                            {"id", "name", "customer_id"}));
        QVERIFY(!c.editable(QStringLiteral("select * from users"), {"id", "name", "customer_id"}));
        QVERIFY(c.editable(QStringLiteral("select * from archive.users"),
                           {"id", "name", "customer_id"}));
        QVERIFY(!c.editable(QStringLiteral("select * from events"), {"at", "kind"})); // no key
        QVERIFY(!c.editable(QStringLiteral("select * from missing"), {"id"}));
    }

    // Foreign keys are only followed, not written, so a view is as good as a table here. The hash
    // is keyed by position in the result: customer_id is the third column, hence 2.
    void foreignKeysOfTablesAndViews()
    {
        Catalogue c;
        c.load();
        const QStringList names {QStringLiteral("id"), QStringLiteral("name"),
                                 QStringLiteral("customer_id")};
        QHash<qint64, FKTarget> targets;
        for (const char *sql : {"select * from users", "select * from active_users"}) {
            // The comparison below tells what was found, in time or not.
            (void)QTest::qWaitFor(
                [&] {
                    targets = detectResultForeignKeys(QString::fromLatin1(sql),
                                                      resultColumns(names), *c.store);
                    return !targets.isEmpty();
                },
                2000);
            QCOMPARE(targets, (QHash<qint64, FKTarget> {{2, kCustomers}}));
        }
        // The columns of users are loaded by now, so the empty result comes from the alias: c is
        // not the name of the column behind it.
        QVERIFY(detectResultForeignKeys(QStringLiteral("select customer_id AS c from users"),
                                        resultColumns({QStringLiteral("c")}), *c.store)
                    .isEmpty());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included at the
// end.
VANTOREL_TEST_MAIN(EditableAnalysisTest)
#include "tst_editable_analysis.moc"
