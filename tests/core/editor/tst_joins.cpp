/*
 * Checks the JOIN suggestions of SQLCompletionEngine against a catalogue built by hand. Most tests
 * wrap the result of shop() in a FilledStore, give its store to an engine and compare what is
 * offered after JOIN; the alias and column stem tests call static helpers and need no store.
 * Expected rows pin label, inserted text, detail and score together, so a change in ranking,
 * quoting or alias choice shows up here. No test keeps state for another, so they can run in any
 * order.
 */
#include "FilledStore.h"
#include "fixtures/TestSupport.h"

#include "core/database/MySQLDialect.h"
#include "core/editor/SQLCompletionEngine.h"

#include <QtTest>

using namespace vantorel;
using namespace Qt::StringLiterals;

namespace {

RelationInfo table(qint64 id, const QString &schema, const QString &name)
{
    return test::relationInfo(id, schema, name);
}

// One call describes one column pair of a constraint. A composite key takes several calls with the
// same constraint number and differing ordinals, which is why ordinal defaults to 1 for the plain
// case. The source is given by relation id, the target by schema and name.
ForeignKey key(qint64 constraint, qint64 source, const QString &sourceColumn,
               const QString &targetSchema, const QString &targetTable, const QString &targetColumn,
               qint64 ordinal = 1)
{
    return {constraint, source, sourceColumn, targetSchema, targetTable, targetColumn, ordinal};
}

// A shop with every shape of foreign key: plain, composite (listed out of ordinal order),
// self-referencing, two keys between the same pair, across schemas, from a mixed-case table
// and between names that only stand for themselves in quotes.
SchemaTopLevel shop()
{
    SchemaTopLevel top;
    top.schemas = Loaded<QList<SchemaInfo>>::loaded({{1, u"public"_s, {}}, {2, u"sales"_s, {}}});
    // The ids matter: the foreign keys below name their source by them. Table 13 has quote marks
    // as part of its name, so its quoted form doubles them.
    top.relations = Loaded<QList<RelationInfo>>::loaded({
        table(1, u"public"_s, u"customers"_s),
        table(2, u"public"_s, u"orders"_s),
        table(3, u"public"_s, u"order_items"_s),
        table(4, u"public"_s, u"employees"_s),
        table(5, u"public"_s, u"users"_s),
        table(6, u"public"_s, u"messages"_s),
        table(7, u"public"_s, u"order_lines"_s),
        table(8, u"public"_s, u"shipments"_s),
        table(9, u"sales"_s, u"invoices"_s),
        table(10, u"public"_s, u"Returns"_s),
        table(11, u"public"_s, u"nodes"_s),
        table(12, u"public"_s, u"regions"_s),
        table(13, u"public"_s, u"\"zones\""_s),
        table(14, u"public"_s, u"products"_s),
    });
    // The list order is deliberately unhelpful. Constraint 104 stands before 103, yet the sender
    // row is expected before the recipient row, and ordinal 2 of constraint 105 stands before
    // ordinal 1, yet order_id must lead the ON clause.
    top.foreignKeys = {
        key(100, 2, u"customer_id"_s, u"public"_s, u"customers"_s, u"id"_s),
        key(101, 3, u"order_id"_s, u"public"_s, u"orders"_s, u"id"_s),
        key(102, 4, u"manager_id"_s, u"public"_s, u"employees"_s, u"id"_s),
        key(104, 6, u"recipient_id"_s, u"public"_s, u"users"_s, u"id"_s),
        key(103, 6, u"sender_id"_s, u"public"_s, u"users"_s, u"id"_s),
        key(105, 8, u"line_no"_s, u"public"_s, u"order_lines"_s, u"line_no"_s, 2),
        key(105, 8, u"order_id"_s, u"public"_s, u"order_lines"_s, u"order_id"_s, 1),
        key(106, 9, u"customer_id"_s, u"public"_s, u"customers"_s, u"id"_s),
        key(107, 10, u"product_id"_s, u"public"_s, u"products"_s, u"id"_s),
        key(108, 11, u"_id"_s, u"public"_s, u"nodes"_s, u"id"_s),
        key(109, 13, u"Region \"Key\""_s, u"public"_s, u"regions"_s, u"id"_s),
        // Its source is not in the catalogue.
        key(110, 99, u"customer_id"_s, u"public"_s, u"customers"_s, u"id"_s),
    };
    return top;
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data, which fills its table of
// rows. The names must stay in step, or QFETCH finds no data.
class TestJoins : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void joinItems_data();
    void joinItems();
    void payloadCarriesTheParts();
    void joinItemsComeBeforeRelations();
    void nothingWithoutLoadedRelations();
    void quotedTheStoresWay();
    void chooseAlias_data();
    void chooseAlias();
    void columnHintStem_data();
    void columnHintStem();
};

void TestJoins::joinItems_data()
{
    QTest::addColumn<QString>("text");
    // Each row reads label|inserted text|detail|score, in the order the items are offered. The ‸
    // in the text marks the cursor.
    QTest::addColumn<QStringList>("rows");

    // The arrow tells which side holds the key: ↗ for a table that points at the base (125), ↙ for
    // one the base points at (105), so order_items comes first. Its alias is o2 because the
    // statement already uses o, while customers gets a free c.
    QTest::newRow("worked example")
        << u"SELECT * FROM orders o JOIN ‸"_s
        << QStringList {u"order_items|order_items o2 ON o2.order_id = o.id|↗ 1 FK|125"_s,
                        u"customers|customers c ON c.id = o.customer_id|↙ 1 FK|105"_s};
    QTest::newRow("composite key, outbound")
        << u"SELECT * FROM shipments s JOIN ‸"_s
        << QStringList {u"order_lines|order_lines o ON o.order_id = s.order_id"
                        " AND o.line_no = s.line_no|↙ 2 FKs|105"_s};
    // The same constraint seen from the other end. Without an alias the base is qualified by its
    // table name, and that leaves its first letter unused.
    QTest::newRow("composite key, inbound, base without alias")
        << u"SELECT * FROM order_lines JOIN ‸"_s
        << QStringList {u"shipments|shipments s ON s.order_id = order_lines.order_id"
                        " AND s.line_no = order_lines.line_no|↗ 2 FKs|125"_s};
    // A self-reference is offered although the table is already in the statement. The new copy
    // takes the key side, m.manager_id = e.id, and both the label and the alias come from the
    // column: manager_id gives manager, which gives m.
    QTest::newRow("self-reference")
        << u"SELECT * FROM employees e JOIN ‸"_s
        << QStringList {u"employees (manager)|employees m ON m.manager_id = e.id|↻ 1 FK|115"_s};
    // The column _id leaves no stem, so the label falls back to (self) and the alias to the table
    // name. As n is taken by the base, that makes n2.
    QTest::newRow("self-reference by a column without a stem")
        << u"SELECT * FROM nodes n JOIN ‸"_s
        << QStringList {u"nodes (self)|nodes n2 ON n2._id = n.id|↻ 1 FK|115"_s};
    // Two keys from one table give two items, told apart by the full column name in the label.
    // Aliases count on across the items of one call, hence m and then m2.
    QTest::newRow("two keys to the same relation")
        << u"SELECT * FROM users u JOIN ‸"_s
        << QStringList {
               u"messages (sender_id)|messages m ON m.sender_id = u.id|↗ 1 FK|125"_s,
               u"messages (recipient_id)|messages m2 ON m2.recipient_id = u.id|↗ 1 FK|125"_s};
    // With two bases the first scores five more: order_items gets 125 + 5 = 130, while
    // sales.invoices, reached through the second base, stays at 125. The keys between orders and
    // customers give no item, as both are already joined.
    QTest::newRow("relations in the statement are not offered; the first base weighs more")
        << u"SELECT * FROM orders o JOIN customers c ON c.id = o.customer_id JOIN ‸"_s
        << QStringList {u"order_items|order_items o2 ON o2.order_id = o.id|↗ 1 FK|130"_s,
                        u"sales.invoices|sales.invoices i ON i.customer_id = c.id|↗ 1 FK|125"_s};
    QTest::newRow("base in another schema without alias")
        << u"SELECT * FROM sales.invoices JOIN ‸"_s
        << QStringList {u"customers|customers c ON c.id = sales.invoices.customer_id|↙ 1 FK|105"_s};
    // Constraint 110 also points at customers, but its source id 99 matches no relation, so only
    // two items are expected. They tie at 125.
    QTest::newRow("target in another schema")
        << u"SELECT * FROM customers c JOIN ‸"_s
        << QStringList {u"orders|orders o ON o.customer_id = c.id|↗ 1 FK|125"_s,
                        u"sales.invoices|sales.invoices i ON i.customer_id = c.id|↗ 1 FK|125"_s};
    QTest::newRow("other letter case names no base")
        << u"SELECT * FROM Orders o JOIN ‸"_s << QStringList {};
    QTest::newRow("quoted mixed case base")
        << u"SELECT * FROM \"Returns\" JOIN ‸"_s
        << QStringList {u"products|products p ON p.id = \"Returns\".product_id|↙ 1 FK|105"_s};
    // The label shows the raw name, the inserted text the quoted one. The table name \"zones\"
    // already holds two quote marks; each is doubled and the whole is wrapped once, giving three
    // at either end. The column name follows the same rule.
    QTest::newRow("hostile names are quoted once, as a whole")
        << u"SELECT * FROM regions r JOIN ‸"_s
        << QStringList {
               u"\"zones\"|\"\"\"zones\"\"\" z ON z.\"Region \"\"Key\"\"\" = r.id|↗ 1 FK|125"_s};
    QTest::newRow("hostile base without alias")
        << u"SELECT * FROM \"\"\"zones\"\"\" JOIN ‸"_s
        << QStringList {u"regions|regions r ON r.id = \"\"\"zones\"\"\".\"Region \"\"Key\"\"\"|"
                        "↙ 1 FK|105"_s};
    // The typed mess filters the items without changing their scores or aliases: the rows equal
    // those of the unfiltered case above.
    QTest::newRow("a typed prefix still matches the label")
        << u"SELECT * FROM users u JOIN mess‸"_s
        << QStringList {
               u"messages (sender_id)|messages m ON m.sender_id = u.id|↗ 1 FK|125"_s,
               u"messages (recipient_id)|messages m2 ON m2.recipient_id = u.id|↗ 1 FK|125"_s};
}

void TestJoins::joinItems()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    const test::FilledStore store(shop());
    // The engine works on the store's pointer, so the store is declared first and is destroyed
    // last.
    const SQLCompletionEngine engine(store.get());
    QCOMPARE(test::joinRows(engine, text), rows);
}

void TestJoins::payloadCarriesTheParts()
{
    const test::FilledStore store(shop());
    const SQLCompletionEngine engine(store.get());
    // Passes the bases directly instead of parsing a statement, each as a name with an optional
    // alias. This reaches the structured payload, which the text rows don't show.
    const QList<SQLCompletionItem> items
        = engine.joinSuggestions({{u"employees"_s, u"e"_s}, {u"orders"_s, std::nullopt}});
    QStringList labels;
    for (const SQLCompletionItem &item : items)
        labels.append(item.label);
    // Unranked: the bases in statement order.
    QCOMPARE(labels, (QStringList {u"employees (manager)"_s, u"order_items"_s, u"customers"_s}));
    // Compared as a whole below, so a field left out here must keep its default in the engine's
    // result too.
    SQLJoinSuggestion self;
    self.targetSchema = u"public"_s;
    self.targetTable = u"employees"_s;
    self.alias = u"m"_s;
    self.onClause = u"m.manager_id = e.id"_s;
    self.direction = SQLJoinSuggestion::Direction::selfRef;
    self.fkCount = 1;
    self.disambiguator = u"(manager)"_s;
    QCOMPARE(items[0].joinPayload, std::optional(self));
    // 115 for a self-reference plus 5 for the first of two bases. It still precedes the inbound
    // item of the second base, as this list is not sorted by score.
    QCOMPARE(items[0].sortScore, 120);
    // The second base has no alias: its own name is taken, so its first letter is free.
    QCOMPARE(items[1].joinPayload->alias, u"o"_s);
    QCOMPARE(items[1].joinPayload->onClause, u"o.order_id = orders.id"_s);
    QCOMPARE(items[1].joinPayload->direction, SQLJoinSuggestion::Direction::inbound);
    QCOMPARE(items[2].joinPayload->direction, SQLJoinSuggestion::Direction::outbound);
    QVERIFY(!items[2].joinPayload->disambiguator);
    QVERIFY(!items[0].savedQueryPayload);
}

void TestJoins::joinItemsComeBeforeRelations()
{
    const test::FilledStore store(shop());
    const SQLCompletionEngine engine(store.get());
    const QString text = u"SELECT * FROM orders o JOIN "_s;
    const QList<SQLCompletionItem> items = engine.complete(text, text.size()).items;
    QCOMPARE(items.first().kind, SQLCompletionKind::join);
    // Once an item of another kind has been seen, a later join item fails the test and is named in
    // the message.
    bool relationSeen = false;
    for (const SQLCompletionItem &item : items) {
        if (item.kind == SQLCompletionKind::join)
            QVERIFY2(!relationSeen, qPrintable(item.label));
        else
            relationSeen = true;
    }
    // Without this the loop would also pass on a list made of join items alone.
    QVERIFY(relationSeen);
}

void TestJoins::nothingWithoutLoadedRelations()
{
    SchemaTopLevel top = shop();
    // Only the relations fail; the foreign keys stay loaded, which the check on
    // foreignKeysBySourceOID confirms. An empty result therefore comes from the missing relations
    // and not from a lack of keys.
    top.relations = Loaded<QList<RelationInfo>>::failed(u"permission denied"_s);
    const test::FilledStore store(std::move(top));
    QVERIFY(!store->foreignKeysBySourceOID().isEmpty());
    const SQLCompletionEngine engine(store.get());
    QVERIFY(engine.joinSuggestions({{u"orders"_s, u"o"_s}}).isEmpty());
    const QString text = u"SELECT * FROM orders o JOIN "_s;
    QVERIFY(engine.complete(text, text.size()).items.isEmpty());
}

void TestJoins::quotedTheStoresWay()
{
    SchemaTopLevel top;
    top.relations = Loaded<QList<RelationInfo>>::loaded(
        {table(1, u"shop"_s, u"group"_s), table(2, u"shop"_s, u"members"_s)});
    top.foreignKeys = {key(1, 2, u"group_id"_s, u"shop"_s, u"group"_s, u"id"_s)};
    // The dialect decides the quoting: group is a reserved word in MySQL and needs backticks,
    // while the label keeps the plain name.
    const test::FilledStore store(std::move(top), std::make_shared<MySQLDialect>());
    const SQLCompletionEngine engine(store.get());
    QCOMPARE(test::joinRows(engine, u"SELECT * FROM members m JOIN ‸"_s),
             QStringList {u"shop.group|shop.`group` g ON g.id = m.group_id|↙ 1 FK|105"_s});
}

void TestJoins::chooseAlias_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("hint");
    QTest::addColumn<QStringList>("used");
    QTest::addColumn<QString>("alias");

    // QTest checks the type of each streamed value against its column, so a bare std::nullopt
    // would not fit; this constant carries the full type.
    const std::optional<QString> noHint;
    QTest::newRow("first letter of the name") << u"Orders"_s << noHint << QStringList {} << u"o"_s;
    // Numbers start at 2 and go on until one is free: o and o2 are taken, so o3.
    QTest::newRow("taken letters count on")
        << u"orders"_s << noHint << QStringList {u"o"_s, u"o2"_s} << u"o3"_s;
    QTest::newRow("hint first") << u"employees"_s << std::optional(u"manager"_s) << QStringList {}
                                << u"m"_s;
    QTest::newRow("hint without a letter falls back to the name")
        << u"nodes"_s << std::optional(u"_9"_s) << QStringList {} << u"n"_s;
    QTest::newRow("leading digits and marks are passed over")
        << u"2_\"Zones"_s << noHint << QStringList {} << u"z"_s;
    QTest::newRow("letters beyond ASCII") << u"Élan"_s << noHint << QStringList {} << u"é"_s;
    // The letter takes two UTF-16 units, so walking the name by single QChar would split it. It is
    // lower-cased as one code point, U+10400 to U+10428.
    QTest::newRow("a letter outside the basic plane")
        << u"_\U00010400x"_s << noHint << QStringList {} << u"\U00010428"_s;
    // With no letter to use, x is the fallback and is numbered like the rest: x is taken, so x2.
    QTest::newRow("no letter at all") << u"123"_s << noHint << QStringList {u"x"_s} << u"x2"_s;
}

void TestJoins::chooseAlias()
{
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, hint);
    QFETCH(QStringList, used);
    QFETCH(QString, alias);
    // chooseAlias adds its result to this set, which is how successive suggestions avoid each
    // other's aliases.
    QSet<QString> usedAliases(used.cbegin(), used.cend());
    QCOMPARE(SQLCompletionEngine::chooseAlias(name, hint, usedAliases), alias);
    QVERIFY(usedAliases.contains(alias));
    // The same call again must not hand out the same alias.
    QVERIFY(SQLCompletionEngine::chooseAlias(name, hint, usedAliases) != alias);
}

void TestJoins::columnHintStem_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<std::optional<QString>>("stem");

    // The stem comes back in lower case, and the ending matches whatever its case.
    QTest::newRow("_id") << u"Manager_ID"_s << std::optional(u"manager"_s);
    QTest::newRow("_oid") << u"type_oid"_s << std::optional(u"type"_s);
    QTest::newRow("_fk") << u"parent_fk"_s << std::optional(u"parent"_s);
    QTest::newRow("_pk") << u"owner_pk"_s << std::optional(u"owner"_s);
    QTest::newRow("_uuid") << u"author_uuid"_s << std::optional(u"author"_s);
    // Only the last ending goes: a_fk_id gives a_fk, not a.
    QTest::newRow("one ending only") << u"a_fk_id"_s << std::optional(u"a_fk"_s);
    QTest::newRow("no ending") << u"Boss"_s << std::optional(u"boss"_s);
    // An empty stem is reported as no value, which lets callers fall back to the table name.
    QTest::newRow("nothing left") << u"_id"_s << std::optional<QString>();
}

void TestJoins::columnHintStem()
{
    QFETCH(QString, column);
    QFETCH(std::optional<QString>, stem);
    QCOMPARE(SQLCompletionEngine::columnHintStem(column), stem);
}

// The class is declared in a .cpp file, so the moc output has to be included here for its
// meta-object to be built.
VANTOREL_TEST_MAIN(TestJoins)
#include "tst_joins.moc"
