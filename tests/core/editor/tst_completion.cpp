/*
 * Checks the SQL completion engine: which items it offers at a caret, in what order and with what
 * insert text, and which part of the text they replace. Small catalogues are put into a fake
 * provider, loaded by a SchemaIndexStore and read by the engine through a plain pointer, so the
 * catalogue has to outlive the engine. Most cases are data rows in which "‸" marks the caret and
 * items are flattened to one line of text for comparison. The static helpers for words, scope,
 * statements and scores are tested on their own, and random texts check the bounds that hold at
 * any caret.
 */
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/TestSupport.h"

#include "core/database/MySQLDialect.h"
#include "core/database/PostgresDialect.h"
#include "core/editor/SQLCompletionEngine.h"
#include "core/schema/SchemaIndexStore.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using namespace vantorel;
using namespace Qt::StringLiterals;

// Both types are used as test data columns and fetched by type.
Q_DECLARE_METATYPE(TextRange)
Q_DECLARE_METATYPE(QList<SQLScopeTable>)

namespace vantorel {

// QCOMPARE finds this overload through the namespace of TextRange, so it has to stand in vantorel.
// A mismatch then prints as "{34, 3}". The caller frees the returned array.
char *toString(const TextRange &range)
{
    return QTest::toString(QStringLiteral("{%1, %2}").arg(range.location).arg(range.length));
}

} // namespace vantorel

namespace {

// The id is the key under which the catalogue's allColumns holds the columns of this relation, so
// it must be unique within a snapshot.
RelationInfo relation(qint64 id, const QString &schema, const QString &name,
                      RelationKind kind = RelationKind::table)
{
    RelationInfo r;
    r.id = id;
    r.schema = schema;
    r.name = name;
    r.kind = kind;
    return r;
}

ColumnInfo column(const QString &name, const QString &dataType)
{
    ColumnInfo c;
    c.name = name;
    c.dataType = dataType;
    return c;
}

RoutineInfo routine(const QString &name, const QString &resultType, bool isExtension = false)
{
    RoutineInfo r;
    r.name = name;
    r.resultType = resultType;
    r.isExtension = isExtension;
    return r;
}

// A small PostgreSQL catalogue: two schemas, tables, a view in another schema, a sequence, a
// table named like a keyword, a materialized view without loaded columns and a foreign table
// with none.
SchemaTopLevel shopCatalogue(bool schemasLoaded)
{
    // The order of relations and columns is part of the expected results: items with equal scores
    // come out in this order. Adding or moving an entry changes several data rows.
    SchemaTopLevel top;
    // In the failed case the relations, routines and columns are still loaded, so a test can see
    // what the missing schema list alone changes.
    top.schemas = schemasLoaded
        ? Loaded<QList<SchemaInfo>>::loaded({{1, u"public"_s, {}}, {2, u"sales"_s, {}}})
        : Loaded<QList<SchemaInfo>>::failed(u"permission denied"_s);
    top.relations = Loaded<QList<RelationInfo>>::loaded({
        relation(1, u"public"_s, u"users"_s),
        relation(2, u"public"_s, u"orders"_s),
        relation(3, u"public"_s, u"orders_id_seq"_s, RelationKind::sequence),
        relation(4, u"sales"_s, u"Revenue"_s, RelationKind::view),
        relation(5, u"public"_s, u"user"_s),
        relation(6, u"public"_s, u"active_users"_s, RelationKind::materializedView),
        relation(7, u"public"_s, u"remote"_s, RelationKind::foreignTable),
    });
    // Both names start with "comp", but the second belongs to an extension and must not be offered
    // for that prefix.
    top.routines = Loaded<QList<RoutineInfo>>::loaded(
        {routine(u"compute_tax"_s, u"numeric"_s), routine(u"comp_ext"_s, u"numeric"_s, true)});
    top.allColumns.insert(1,
                          {column(u"id"_s, u"bigint"_s), column(u"name"_s, u"text"_s),
                           column(u"email"_s, u"text"_s)});
    top.allColumns.insert(2,
                          {column(u"id"_s, u"bigint"_s), column(u"user_id"_s, u"bigint"_s),
                           column(u"total"_s, u"numeric(10,2)"_s)});
    top.allColumns.insert(3, {column(u"last_value"_s, u"bigint"_s)});
    top.allColumns.insert(4, {column(u"month"_s, u"date"_s)});
    top.allColumns.insert(5, {column(u"login"_s, u"text"_s)});
    // An empty list means loaded without columns. Relation 6 has no entry at all.
    top.allColumns.insert(7, {});
    return top;
}

// A sequence, then 100 tables t1 … t100 of 51 integer columns c1 … c51 each.
SchemaTopLevel wideCatalogue()
{
    SchemaTopLevel top;
    top.schemas = Loaded<QList<SchemaInfo>>::loaded({{1, u"public"_s, {}}});
    // The sequence comes first so that it uses up a place in any limit counted over relations. Its
    // id of 1000 keeps clear of the tables' 1 to 100.
    QList<RelationInfo> relations {relation(1000, u"public"_s, u"s_seq"_s, RelationKind::sequence)};
    for (int t = 1; t <= 100; ++t) {
        relations.append(relation(t, u"public"_s, u"t%1"_s.arg(t)));
        QList<ColumnInfo> columns;
        // One column more than the 50 that fallbackColumnsAreBounded() expects from a table, so
        // the limit is really reached.
        for (int c = 1; c <= 51; ++c)
            columns.append(column(u"c%1"_s.arg(c), u"integer"_s));
        top.allColumns.insert(t, columns);
    }
    top.allColumns.insert(1000, {column(u"last_value"_s, u"bigint"_s)});
    top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    return top;
}

// Owns the provider and the store. Engines keep the raw store pointer, so a test declares its
// Catalogue before the engine.
struct Catalogue
{
    std::shared_ptr<test::FakeSchemaProvider> provider
        = std::make_shared<test::FakeSchemaProvider>();
    std::unique_ptr<SchemaIndexStore> store;

    Catalogue(SchemaTopLevel top, SQLDialectPtr dialect)
    {
        // The snapshot must be in the provider before load() asks for it.
        provider->setTopLevel(std::move(top));
        store = std::make_unique<SchemaIndexStore>(provider, std::move(dialect));
        load();
    }

    // Refreshing is asynchronous, so this waits until the store is done. Call it again after
    // giving the provider another snapshot. A timeout records a failure but returns from this
    // function alone.
    void load()
    {
        store->refresh();
        QTRY_VERIFY(!store->isRefreshing());
    }
};

// Knows "wide", "mysql" and "no schemas". Any other name gives the shop catalogue with the
// PostgreSQL dialect, so a misspelt name does not fail here.
std::unique_ptr<Catalogue> catalogueNamed(const QString &name)
{
    if (name == u"wide")
        return std::make_unique<Catalogue>(wideCatalogue(), std::make_shared<PostgresDialect>());
    if (name == u"mysql")
        return std::make_unique<Catalogue>(shopCatalogue(true), std::make_shared<MySQLDialect>());
    return std::make_unique<Catalogue>(shopCatalogue(name != u"no schemas"),
                                       std::make_shared<PostgresDialect>());
}

// One query has a shortcut and one has none, which covers both forms of the detail: the shortcut
// itself, or "saved". The ids are fixed so that repeated calls return equal lists.
QList<SavedQuerySummary> savedQueries()
{
    return {{QUuid::fromString(u"{6c0f3c2e-8a4b-4c55-9d9e-1f7c2b7a0a01}"_s), u"Revenue by month"_s,
             u"rev"_s, u"SELECT month FROM sales.\"Revenue\""_s},
            {QUuid::fromString(u"{6c0f3c2e-8a4b-4c55-9d9e-1f7c2b7a0a02}"_s), u"Open orders"_s,
             std::nullopt, u"SELECT * FROM orders"_s}};
}

// label|insertText|detail|kind|sortScore, detail "-" when there is none.
QString describe(const SQLCompletionItem &item)
{
    return QStringList {item.label, item.insertText, item.detail.value_or(u"-"_s),
                        rawValue(item.kind), QString::number(item.sortScore)}
        .join(u'|');
}

QStringList described(const QList<SQLCompletionItem> &items)
{
    QStringList out;
    for (const SQLCompletionItem &item : items)
        out.append(describe(item));
    return out;
}

// The caret is where "‸" stands; without one it is far past the end.
std::pair<QString, qsizetype> caretText(QString marked)
{
    // The marker is a single UTF-16 unit, so its index is also the caret in the text without it:
    // "rev‸" gives "rev" and 3. An unmarked text of 9 units gives 109, which the engine has to
    // bring back to the end.
    const qsizetype caret = marked.indexOf(u'‸');
    if (caret < 0)
        return {marked, marked.size() + 100};
    marked.remove(caret, 1);
    return {marked, caret};
}

// The form columns take when their table is in scope and no qualifier stands directly before the
// caret: the table is named in the detail and the score is 40. After a bare "u." the detail is the
// type alone and the score 50.
const QStringList usersColumns {u"id|id|users · bigint|column|40"_s,
                                u"name|name|users · text|column|40"_s,
                                u"email|email|users · text|column|40"_s};

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. The remaining slots build their own input.
class TestCompletion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void complete_data();
    void complete();
    void moreThanTheCutKeepsGatheringOrder();
    void fallbackColumnsAreBounded();
    void hostileCatalogueNamesStayOneIdentifier_data();
    void hostileCatalogueNamesStayOneIdentifier();
    void tablesInScope_data();
    void tablesInScope();
    void statementAroundCaret_data();
    void statementAroundCaret();
    void aHugeStatementCompletesFromWhatLiesNearTheCaret_data();
    void aHugeStatementCompletesFromWhatLiesNearTheCaret();
    void wordAtCaret_data();
    void wordAtCaret();
    void matchScore_data();
    void matchScore();
    void savedQueryScore_data();
    void savedQueryScore();
    void relationNamesAreReadAgainAfterARefresh();
    void savedQueriesAreAskedOnlyAtAStatementStart();
    void kindsRoundTripTheirRawTexts();
    void randomTextsAtEveryCaret();
};

void TestCompletion::complete_data()
{
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("leading");
    // Where this is false, leading holds just the head of the list, because keywords and other
    // items follow that are not worth spelling out.
    QTest::addColumn<bool>("exact"); // leading is the whole list
    QTest::addColumn<TextRange>("range");

    const QStringList none;
    // The odd quote leaves the caret inside a string, where nothing is offered. The range still
    // covers the typed "abc", from 34 for 3.
    QTest::newRow("unmatched quote") << "shop" << u"SELECT * FROM users WHERE name = 'abc‸"_s
                                     << none << true << TextRange {34, 3};
    QTest::newRow("after the closing quote")
        << "shop" << u"SELECT * FROM users WHERE name = 'abc' AND ‸"_s << usersColumns << true
        << TextRange {43, 0};
    QTest::newRow("alias qualifier")
        << "shop" << u"SELECT * FROM users u WHERE u.‸"_s
        << QStringList {u"id|id|bigint|column|50"_s, u"name|name|text|column|50"_s,
                        u"email|email|text|column|50"_s}
        << true << TextRange {30, 0};
    // Same text as the row above with the caret 100 units too far. Result and range must be those
    // of the text's end.
    QTest::newRow("caret past the end")
        << "shop" << u"SELECT * FROM users u WHERE u."_s
        << QStringList {u"id|id|bigint|column|50"_s, u"name|name|text|column|50"_s,
                        u"email|email|text|column|50"_s}
        << true << TextRange {30, 0};
    // The FROM that brings orders into scope stands behind the caret, so scope has to come from
    // the whole statement and not just from the text before it.
    QTest::newRow("relation name qualifier")
        << "shop" << u"SELECT orders.‸ FROM orders"_s
        << QStringList {u"id|id|bigint|column|50"_s, u"user_id|user_id|bigint|column|50"_s,
                        u"total|total|numeric(10,2)|column|50"_s}
        << true << TextRange {14, 0};
    // The schema is already typed, so the names are inserted without it. The sequence is left out,
    // and so is the view of the other schema.
    QTest::newRow("schema qualifier")
        << "shop" << u"SELECT * FROM public.‸"_s
        << QStringList {u"users|users|table|table|20"_s, u"orders|orders|table|table|20"_s,
                        u"user|\"user\"|table|table|20"_s,
                        u"active_users|active_users|matview|materializedView|20"_s,
                        u"remote|remote|foreign|foreignTable|20"_s}
        << true << TextRange {21, 0};
    // With no schema list "public" is not known as a schema and the qualifier resolves to nothing,
    // although the relations themselves are loaded.
    QTest::newRow("schema qualifier without schemas")
        << "no schemas" << u"SELECT * FROM public.‸"_s << none << true << TextRange {21, 0};
    // Once letters follow the dot, name comes in the form for columns in scope, with users in its
    // detail and a score of 40. The range starts behind the dot, so the qualifier stays.
    QTest::newRow("letters after the dot")
        << "shop" << u"SELECT * FROM users u WHERE u.na‸"_s
        << QStringList {u"name|name|users · text|column|40"_s} << false << TextRange {30, 2};
    // Relations outside public are inserted with their schema, and names that PostgreSQL would
    // fold or take for a keyword are quoted. Schemas follow with score 0, then the keywords with
    // -50.
    QTest::newRow("after FROM")
        << "shop" << u"SELECT * FROM ‸"_s
        << QStringList {u"users|users|public · table|table|10"_s,
                        u"orders|orders|public · table|table|10"_s,
                        u"Revenue|sales.\"Revenue\"|sales · view|view|10"_s,
                        u"user|\"user\"|public · table|table|10"_s,
                        u"active_users|active_users|public · matview|materializedView|10"_s,
                        u"remote|remote|public · foreign|foreignTable|10"_s,
                        u"public|public|schema|schema|0"_s,
                        u"sales|sales|schema|schema|0"_s,
                        u"ALL|ALL|-|keyword|-50"_s}
        << false << TextRange {14, 0};
    // The sort score alone does not explain this order; it fits the sum of match and sort score.
    // The table user gets 1000 + 10, the keyword USER 1000 - 50, and users, a mere prefix match of
    // five letters, 545 + 10.
    QTest::newRow("relation equal to a keyword")
        << "shop" << u"SELECT * FROM user‸"_s
        << QStringList {u"user|\"user\"|public · table|table|10"_s, u"USER|USER|-|keyword|-50"_s,
                        u"users|users|public · table|table|10"_s}
        << false << TextRange {14, 4};
    // With users in scope plain tables drop from 10 to -90 after JOIN. The next row has just a
    // derived table, which does not count as scope, and there they keep 10.
    QTest::newRow("after JOIN") << "shop" << u"SELECT * FROM users u JOIN ‸"_s
                                << QStringList {u"users|users|public · table|table|-90"_s,
                                                u"orders|orders|public · table|table|-90"_s}
                                << false << TextRange {27, 0};
    QTest::newRow("JOIN with nothing in scope")
        << "shop" << u"SELECT * FROM (SELECT 1) d JOIN ‸"_s
        << QStringList {u"users|users|public · table|table|10"_s} << false << TextRange {32, 0};
    QTest::newRow("after SELECT") << "shop" << u"SELECT ‸ FROM users"_s << usersColumns << true
                                  << TextRange {7, 0};
    // Functions of equal sort score are ranked by length: count 545, concat 544, coalesce 542,
    // concat_ws 541. COMMIT matches as well as concat but loses 30 as a keyword.
    QTest::newRow("after SELECT with a prefix")
        << "shop" << u"SELECT co‸ FROM users"_s
        << QStringList {u"count|count()|function|function|0"_s,
                        u"concat|concat()|function|function|0"_s,
                        u"coalesce|coalesce()|function|function|0"_s,
                        u"concat_ws|concat_ws()|function|function|0"_s,
                        u"COMMIT|COMMIT|-|keyword|-30"_s}
        << false << TextRange {7, 2};
    QTest::newRow("routines but no extension routines")
        << "shop" << u"SELECT comp‸ FROM users"_s
        << QStringList {u"compute_tax|compute_tax()|numeric|function|-40"_s} << true
        << TextRange {7, 4};
    // One table is taken per FROM, so the columns of orders are missing here.
    QTest::newRow("FROM a, b") << "shop" << u"SELECT ‸ FROM users, orders"_s << usersColumns << true
                               << TextRange {7, 0};
    // users is in scope twice, yet its columns are listed once.
    QTest::newRow("self-join") << "shop" << u"SELECT * FROM users JOIN users x ON ‸"_s
                               << usersColumns << true << TextRange {36, 0};
    // An unquoted user is read as a keyword, so the alias u belongs to no table and nothing is
    // offered. The quoted spelling in the next row does bring the table into scope.
    QTest::newRow("keyword relation not in scope")
        << "shop" << u"SELECT * FROM user u WHERE u.‸"_s << none << true << TextRange {29, 0};
    QTest::newRow("quoted keyword relation in scope")
        << "shop" << u"SELECT * FROM \"user\" u WHERE u.‸"_s
        << QStringList {u"login|login|text|column|50"_s} << true << TextRange {31, 0};
    // With nothing in scope, columns of the whole catalogue serve as a fallback, at -20. The
    // sequence's last_value is skipped, and relations 6 and 7 have no columns to give.
    QTest::newRow("no FROM") << "shop" << u"SELECT ‸"_s
                             << QStringList {u"id|id|users · bigint|column|-20"_s,
                                             u"name|name|users · text|column|-20"_s,
                                             u"email|email|users · text|column|-20"_s,
                                             u"id|id|orders · bigint|column|-20"_s,
                                             u"user_id|user_id|orders · bigint|column|-20"_s,
                                             u"total|total|orders · numeric(10,2)|column|-20"_s,
                                             u"month|month|Revenue · date|column|-20"_s,
                                             u"login|login|user · text|column|-20"_s}
                             << true << TextRange {7, 0};
    // The semicolon starts a new statement, and the blanks behind it do not matter. Saved queries
    // lead with 250, ahead of the snippets with 5 and the keywords with 0.
    QTest::newRow("statement start")
        << "shop" << u"SELECT 1;\n  ‸"_s
        << QStringList {u"Revenue by month|SELECT month FROM sales.\"Revenue\"|rev|savedQuery|250"_s,
                        u"Open orders|SELECT * FROM orders|saved|savedQuery|250"_s,
                        u"SELECT * FROM ...|SELECT * FROM |snippet|snippet|5"_s,
                        u"WITH cte AS …|WITH cte AS (\n  \n)\nSELECT * FROM cte;|snippet|snippet|5"_s,
                        u"ALL|ALL|-|keyword|0"_s}
        << false << TextRange {12, 0};
    QTest::newRow("after DROP") << "shop" << u"DROP ‸"_s << none << true << TextRange {5, 0};
    // The typed "rev" equals the shortcut, which puts the saved query first. REVOKE and Revenue
    // match by prefix alone, and the shorter one wins.
    QTest::newRow("saved query shortcut")
        << "shop" << u"rev‸"_s
        << QStringList {u"Revenue by month|SELECT month FROM sales.\"Revenue\"|rev|savedQuery|250"_s,
                        u"REVOKE|REVOKE|-|keyword|0"_s,
                        u"Revenue|sales.\"Revenue\"|sales · view|view|0"_s}
        << false << TextRange {0, 3};
    QTest::newRow("saved query by name")
        << "shop" << u"month‸"_s
        << QStringList {u"Revenue by month|SELECT month FROM sales.\"Revenue\"|rev|savedQuery|250"_s}
        << true << TextRange {0, 5};
    // The same catalogue under the MySQL dialect: neither Revenue nor user is quoted on insertion.
    QTest::newRow("mysql after FROM")
        << "mysql" << u"SELECT * FROM ‸"_s
        << QStringList {u"users|users|public · table|table|10"_s,
                        u"orders|orders|public · table|table|10"_s,
                        u"Revenue|sales.Revenue|sales · view|view|10"_s,
                        u"user|user|public · table|table|10"_s}
        << false << TextRange {14, 0};
    QTest::newRow("mysql alias qualifier")
        << "mysql" << u"SELECT * FROM orders AS o WHERE o.‸"_s
        << QStringList {u"id|id|bigint|column|50"_s, u"user_id|user_id|bigint|column|50"_s,
                        u"total|total|numeric(10,2)|column|50"_s}
        << true << TextRange {34, 0};
    // The range takes in both quotes, the typed one at 14 and the closing one behind the caret, 5
    // units in all. Otherwise inserting orders would leave a stray quote behind.
    QTest::newRow("typed quote before an auto-closed one")
        << "shop" << u"SELECT * FROM \"Ord‸\""_s
        << QStringList {u"orders|orders|public · table|table|10"_s, u"ORDER|ORDER|-|keyword|-50"_s}
        << false << TextRange {14, 5};
}

void TestCompletion::complete()
{
    QFETCH(QString, catalogue);
    QFETCH(QString, text);
    QFETCH(QStringList, leading);
    QFETCH(bool, exact);
    QFETCH(TextRange, range);

    // Declared before the engine, which points into its store.
    const auto shop = catalogueNamed(catalogue);
    const SQLCompletionEngine engine(shop->store.get(), savedQueries);
    const auto [sql, caret] = caretText(text);
    const SQLCompletionEngine::Completion completion = engine.complete(sql, caret);
    QStringList got = described(completion.items);
    // Cutting to the expected length cannot hide a missing item: a list that is too short stays
    // shorter than leading and fails the comparison.
    if (!exact)
        got = got.mid(0, leading.size());
    QCOMPARE(got, leading);
    QCOMPARE(completion.replacementRange, range);
}

// A hundred tables match an empty prefix equally well, and the answer is exactly the first 80 in
// catalogue order. The lower scored keywords are cut off, and the sequence takes no place.
void TestCompletion::moreThanTheCutKeepsGatheringOrder()
{
    const auto wide = catalogueNamed(u"wide"_s);
    const SQLCompletionEngine engine(wide->store.get());
    const QString text = u"SELECT * FROM "_s;
    QStringList expected;
    for (int t = 1; t <= 80; ++t)
        expected.append(u"t%1|t%1|public · table|table|10"_s.arg(t));
    QCOMPARE(described(engine.complete(text, text.size()).items), expected);

    // With a prefix the best matches come first, ties still in catalogue order.
    QStringList best;
    // For the prefix t1 the equal name scores 1000, the names of three letters 547 and t100 546.
    // In t21 the letters merely occur in order, which gives 50; it is the first such table in the
    // catalogue, so it wins the tie.
    for (const char *name : {"t1", "t10", "t11", "t12", "t13", "t14", "t15", "t16", "t17", "t18",
                             "t19", "t100", "t21"})
        best.append(u"%1|%1|public · table|table|10"_s.arg(QLatin1String(name)));
    const QStringList typed = described(engine.complete(u"SELECT * FROM t1"_s, 16).items);
    QCOMPARE(typed.mid(0, best.size()), best);
}

void TestCompletion::fallbackColumnsAreBounded()
{
    // The sequence is skipped but counted among the first 60 relations: t1 … t59 remain, and
    // of each only c1 … c50.
    const auto wide = catalogueNamed(u"wide"_s);
    // Asked through columnsInScopeItems(), whose answer here is 59 times 50, or 2950 items.
    // complete() would cut that to its own maximum.
    const SQLCompletionEngine engine(wide->store.get());
    const QString text = u"SELECT "_s;
    QStringList expected;
    for (int t = 1; t <= 59; ++t) {
        for (int c = 1; c <= 50; ++c)
            expected.append(u"c%1|c%1|t%2 · integer|column|-20"_s.arg(c).arg(t));
    }
    QCOMPARE(described(engine.columnsInScopeItems(text, text.size())), expected);
}

void TestCompletion::hostileCatalogueNamesStayOneIdentifier_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("name");
    // The relation's insert text may carry a schema prefix, while nameInsert is the bare quoted
    // name expected for columns, routines and relations behind a typed schema.
    QTest::addColumn<QString>("relationInsert");
    QTest::addColumn<QString>("nameInsert");

    QTest::newRow("postgres quote inside")
        << "postgres" << u"a\"b"_s << u"\"a\"\"b\""_s << u"\"a\"\"b\""_s;
    // Quotes at both ends belong to the name and do not mean that it is already quoted. Both are
    // doubled and a new pair is put around them, which makes three on each side.
    QTest::newRow("postgres looks quoted")
        << "postgres" << u"\"Users\""_s << u"\"\"\"Users\"\"\""_s << u"\"\"\"Users\"\"\""_s;
    QTest::newRow("postgres statement inside")
        << "postgres" << u"x\"; DROP TABLE t; --"_s << u"\"x\"\"; DROP TABLE t; --\""_s
        << u"\"x\"\"; DROP TABLE t; --\""_s;
    // The schema shop comes in front here, while the PostgreSQL rows use public, which is left
    // off.
    QTest::newRow("mysql looks quoted") << "mysql" << u"`t`"_s << u"shop.```t```"_s << u"```t```"_s;
    QTest::newRow("mysql backtick inside")
        << "mysql" << u"a`b; DROP TABLE t"_s << u"shop.`a``b; DROP TABLE t`"_s
        << u"`a``b; DROP TABLE t`"_s;
}

void TestCompletion::hostileCatalogueNamesStayOneIdentifier()
{
    QFETCH(QString, dialect);
    QFETCH(QString, name);
    QFETCH(QString, relationInsert);
    QFETCH(QString, nameInsert);

    // The one name is used for a table, its column and a routine, so a single row checks the
    // different ways in which insert text is built.
    const bool mysql = dialect == u"mysql";
    const QString schema = mysql ? u"shop"_s : u"public"_s;
    SchemaTopLevel top;
    top.schemas = Loaded<QList<SchemaInfo>>::loaded({{1, schema, {}}});
    top.relations = Loaded<QList<RelationInfo>>::loaded({relation(1, schema, name)});
    top.routines = Loaded<QList<RoutineInfo>>::loaded({routine(name, u"int"_s)});
    top.allColumns.insert(1, {column(name, u"int"_s)});
    // The casts give both branches one type; shared pointers to two different dialect classes have
    // none in common. The pointer is kept for the checks at the end.
    SQLDialectPtr d = mysql ? SQLDialectPtr(std::make_shared<MySQLDialect>())
                            : SQLDialectPtr(std::make_shared<PostgresDialect>());
    Catalogue catalogue(top, d);
    const SQLCompletionEngine engine(catalogue.store.get());

    // value(0) gives an empty item when the list is empty, so a missing item fails the comparison
    // instead of reading out of range.
    QCOMPARE(engine.relationItems(0).value(0).insertText, relationInsert);
    QCOMPARE(engine.schemaRelationItems(schema).value(0).insertText, nameInsert);
    QCOMPARE(engine.columnsInScopeItems(u"SELECT "_s, 7).value(0).insertText, nameInsert);
    QCOMPARE(engine.routineItems(0).value(0).insertText, nameInsert + u"()"_s);
    // The round trip matters more than the spelling: the insert text must be one whole quoted
    // identifier and turn back into the exact catalogue name.
    QVERIFY(d->isProperlyQuoted(nameInsert));
    QCOMPARE(d->unquoteIdentifier(nameInsert), name);
}

void TestCompletion::tablesInScope_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QList<SQLScopeTable>>("scope");

    using Scope = QList<SQLScopeTable>;
    // The table after the comma is not collected.
    QTest::newRow("one per FROM") << u"SELECT * FROM a, b"_s << Scope {{u"a"_s, {}}};
    QTest::newRow("schema dropped, AS skipped")
        << u"SELECT * FROM s.t AS x"_s << Scope {{u"t"_s, u"x"_s}};
    // LEFT and ON end a table reference. Without that rule they would be taken as the aliases of t
    // and u.
    QTest::newRow("ONLY, stop words") << u"SELECT * FROM ONLY t LEFT JOIN u ON t.id = u.id"_s
                                      << Scope {{u"t"_s, {}}, {u"u"_s, {}}};
    QTest::newRow("quoted kept") << u"SELECT * FROM public.\"My T\" m"_s
                                 << Scope {{u"\"My T\""_s, u"m"_s}};
    // What stands in parentheses after FROM is hidden together with its alias, so neither inner_t
    // nor d appears. The same holds when the parenthesis is never closed.
    QTest::newRow("derived table hidden")
        << u"SELECT * FROM (SELECT * FROM inner_t) AS d JOIN t2 ON true"_s << Scope {{u"t2"_s, {}}};
    QTest::newRow("unclosed derived table") << u"SELECT * FROM (SELECT * FROM a"_s << Scope {};
    // Parentheses elsewhere are read through, so the table of a subquery in the select list counts
    // as scope, in the order of the text.
    QTest::newRow("subquery in the select list") << u"SELECT (SELECT max(x) FROM sub s) FROM t"_s
                                                 << Scope {{u"sub"_s, u"s"_s}, {u"t"_s, {}}};
    QTest::newRow("keyword name") << u"SELECT * FROM user"_s << Scope {};
    // With no name behind the dot the part before it stands as the table, and WHERE is not
    // mistaken for the missing name.
    QTest::newRow("dot without a name") << u"SELECT * FROM s. WHERE"_s << Scope {{u"s"_s, {}}};
    QTest::newRow("self-join twice")
        << u"FROM t JOIN t x"_s << Scope {{u"t"_s, {}}, {u"t"_s, u"x"_s}};
}

void TestCompletion::tablesInScope()
{
    QFETCH(QString, statement);
    QFETCH(QList<SQLScopeTable>, scope);
    const QList<SQLScopeTable> got = SQLCompletionEngine::tablesInScope(statement);
    // Compared first because a failed QCOMPARE leaves the function, which keeps the indexes below
    // within both lists.
    QCOMPARE(got.size(), scope.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].name, scope[i].name);
        QCOMPARE(got[i].alias, scope[i].alias);
    }
}

void TestCompletion::statementAroundCaret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("statement");
    // The separators are not part of the statement, but the blank behind the first one is.
    QTest::newRow("between two") << u"SELECT 1; SELECT 2‸ FROM t; SELECT 3"_s
                                 << u" SELECT 2 FROM t"_s;
    QTest::newRow("none before") << u"SELECT‸ 1"_s << u"SELECT 1"_s;
    QTest::newRow("caret at the start") << u"‸SELECT 1; 2"_s << u"SELECT 1"_s;
    // A caret right behind the semicolon already belongs to the next statement, which is empty
    // here.
    QTest::newRow("right after one") << u"SELECT 1;‸"_s << u""_s;
    // U+013B and U+3B00 each hold a byte of ";" in their code unit.
    QTest::newRow("characters holding the byte") << u"a;bĻ㬀c‸Ļd;e"_s << u"bĻ㬀cĻd"_s;
    // With no real semicolon the statement is the whole text.
    QTest::newRow("only such characters") << u"Ļ㬀‸㬀"_s << u"Ļ㬀㬀"_s;
}

void TestCompletion::statementAroundCaret()
{
    QFETCH(QString, text);
    QFETCH(QString, statement);
    const auto [sql, caret] = caretText(text);
    QCOMPARE(SQLCompletionEngine::statementAroundCaret(sql, caret).toString(), statement);
}

// A statement of megabytes is read near the caret only; what lies there still decides.
void TestCompletion::aHugeStatementCompletesFromWhatLiesNearTheCaret_data()
{
    QTest::addColumn<QString>("text");
    // The enumerator travels as an int, so the nested enum needs no metatype of its own.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<SQLScopeTable>>("scope");

    using Kind = SQLCompletionContext::Kind;
    // The repeated list is 600,000 characters long, but the FROM and JOIN that matter stand at its
    // end, so table and alias are still found.
    QTest::newRow("join after a long select list")
        << u"SELECT "_s + u"1, "_s.repeated(200000) + u"1 FROM orders o JOIN "_s << int(Kind::join)
        << QList<SQLScopeTable> {{u"orders"_s, u"o"_s}};
    // Forty thousand lines of 13 characters lie between the caret and FROM users. The AND nearby
    // still decides the kind, while users is too far off to be in scope.
    QTest::newRow("and after many lines of conditions")
        << u"SELECT * FROM users WHERE "_s + u"id = 1\n  AND "_s.repeated(40000) << int(Kind::columnKeyword)
        << QList<SQLScopeTable> {};
    // The opening quote lies 300,000 characters back. Text read from the middle of the string must
    // still not take the closing quote for an opening one, or FROM would seem to be inside a
    // string.
    QTest::newRow("from after a long one-line string")
        << u"SELECT '"_s + u"x"_s.repeated(300000) + u"' AS s FROM "_s << int(Kind::relationKeyword)
        << QList<SQLScopeTable> {};
    QTest::newRow("from after a long string with quotes doubled")
        << u"SELECT 'it''s "_s + u"x"_s.repeated(300000) + u"' AS s FROM "_s
        << int(Kind::relationKeyword) << QList<SQLScopeTable> {};
}

void TestCompletion::aHugeStatementCompletesFromWhatLiesNearTheCaret()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QList<SQLScopeTable>, scope);
    const auto shop = catalogueNamed(u"shop"_s);
    const SQLCompletionEngine engine(shop->store.get());
    // The context is checked directly, because the items alone would not show which scope was
    // found.
    const SQLCompletionContext context = engine.detectContext(text, text.size());
    QCOMPARE(int(context.kind), kind);
    QCOMPARE(context.scope.size(), scope.size());
    for (qsizetype i = 0; i < scope.size(); ++i) {
        QCOMPARE(context.scope[i].name, scope[i].name);
        QCOMPARE(context.scope[i].alias, scope[i].alias);
    }
    // For a join the context is all that is checked; the other kinds must also yield items.
    if (context.kind != SQLCompletionContext::Kind::join)
        QVERIFY(!engine.complete(text, text.size()).items.isEmpty());
}

void TestCompletion::wordAtCaret_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<TextRange>("range");

    // The prefix and the range end at the caret, so "me" stays in the text when "na" is replaced.
    QTest::newRow("word") << u"SELECT na‸me"_s << u"na"_s << TextRange {7, 2};
    QTest::newRow("after a dot") << u"u.‸"_s << u""_s << TextRange {2, 0};
    // An opening quote belongs to the range but not to the prefix: {5, 4} covers the quote and
    // three letters. A closing quote right behind the caret adds one more, as in the next row.
    QTest::newRow("open quote only") << u"FROM \"Ord‸"_s << u"Ord"_s << TextRange {5, 4};
    QTest::newRow("both quotes") << u"FROM \"Ord‸\" x"_s << u"Ord"_s << TextRange {5, 5};
    QTest::newRow("quote at the text start") << u"\"‸\""_s << u""_s << TextRange {0, 2};
    // Words are made of ASCII characters here, so the scan back from the caret stops at ß and
    // leaves the e at index 4.
    QTest::newRow("non-ASCII stops the word") << u"Größe‸"_s << u"e"_s << TextRange {4, 1};
    QTest::newRow("past the end") << u"SELECT ab"_s << u"ab"_s << TextRange {7, 2};
    QTest::newRow("empty text") << u""_s << u""_s << TextRange {0, 0};
}

void TestCompletion::wordAtCaret()
{
    QFETCH(QString, text);
    QFETCH(QString, prefix);
    QFETCH(TextRange, range);
    const auto [plain, caret] = caretText(text);
    const SQLCompletionEngine::Word word = SQLCompletionEngine::wordAtCaret(plain, caret);
    QCOMPARE(word.prefix, prefix);
    QCOMPARE(word.replacementRange, range);
}

void TestCompletion::matchScore_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("text");
    // The function returns no value when nothing matches; -1 can stand for that because the scores
    // in this table are not negative.
    QTest::addColumn<int>("score"); // -1: no match

    QTest::newRow("empty prefix") << u""_s << u"anything"_s << 0;
    QTest::newRow("equal, any case") << u"ord"_s << u"ORD"_s << 1000;
    // A prefix match starts at 500 and gains 50 less the length of the text: orders has six
    // letters, so 500 + 44.
    QTest::newRow("starts with") << u"Ord"_s << u"orders"_s << 544;
    // At 51 characters the bonus would be -1. It stops at 0, so a prefix match still ranks above
    // one that merely contains the text, with its 200.
    QTest::newRow("long name") << u"a"_s << u"a_name_longer_than_fifty_characters_for_the_score_x"_s
                               << 500;
    // The text has five code units but four visible characters, and the score counts the latter:
    // 500 + 46.
    QTest::newRow("combining mark is one character") << u"caf"_s << u"cafe\u0301"_s << 546;
    QTest::newRow("contains") << u"der"_s << u"orders"_s << 200;
    QTest::newRow("subsequence") << u"odr"_s << u"orders"_s << 50;
    QTest::newRow("no match") << u"xyz"_s << u"orders"_s << -1;
}

void TestCompletion::matchScore()
{
    QFETCH(QString, prefix);
    QFETCH(QString, text);
    QFETCH(int, score);
    QCOMPARE(SQLCompletionEngine::matchScore(prefix, text).value_or(-1), score);
}

void TestCompletion::savedQueryScore_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("shortcut"); // empty: none
    QTest::addColumn<int>("score"); // -1: dropped

    // An empty prefix gives a flat 600, whatever the shortcut.
    QTest::newRow("empty prefix") << u""_s << u"rev"_s << 600;
    QTest::newRow("shortcut equal ends scoring") << u"REV"_s << u"rev"_s << 1200;
    // Shortcut and name are both scored and the better one counts. "re" gives the shortcut 547 +
    // 300 = 847, while the 16 letter name reaches 534 + 200 = 734.
    QTest::newRow("shortcut prefix beats the name") << u"re"_s << u"rev"_s << 847;
    // The matches by name add 200 to the plain score: 200 + 200 for month, and 50 + 200 for the
    // letters in order in the next row.
    QTest::newRow("name contains") << u"month"_s << u"rev"_s << 400;
    QTest::newRow("name subsequence") << u"rvm"_s << u"rev"_s << 250;
    QTest::newRow("shortcut contains, name does not") << u"ev2"_s << u"rev2"_s << 400;
    QTest::newRow("nothing matches") << u"xyz"_s << u"rev"_s << -1;
    QTest::newRow("no shortcut") << u"rev"_s << u""_s << 734;
}

void TestCompletion::savedQueryScore()
{
    QFETCH(QString, prefix);
    QFETCH(QString, shortcut);
    QFETCH(int, score);
    // The name is the same for all rows, so the scores in the table depend on it. Changing its
    // length would change the 734 of the last row.
    SavedQuerySummary query {QUuid::createUuid(), u"Revenue by month"_s,
                             shortcut.isEmpty() ? std::nullopt : std::optional(shortcut),
                             u"SELECT 1"_s};
    QCOMPARE(SQLCompletionEngine::savedQueryMatchScore(prefix, query).value_or(-1), score);
}

void TestCompletion::relationNamesAreReadAgainAfterARefresh()
{
    auto shop = catalogueNamed(u"shop"_s);
    const SQLCompletionEngine engine(shop->store.get());
    const QString text = u"SELECT * FROM Arch"_s;
    // This first call matters beyond its result: the engine has read the old names once before the
    // catalogue changes, so names it held on to would show up below.
    QVERIFY(
        !described(engine.complete(text, text.size()).items).join(u'\n').contains(u"Archive"_s));

    SchemaTopLevel top = shopCatalogue(true);
    // A copy of the list in which entry 1, the table orders, gets its new name. Its id and columns
    // stay as they were.
    QList<RelationInfo> relations = *top.relations.value();
    relations[1].name = u"Archive"_s;
    top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
    shop->provider->setTopLevel(top);
    // The engine is not rebuilt. It has to notice the store's new snapshot by itself and offer the
    // new name, quoted for its capital letter.
    shop->load();
    QCOMPARE(described(engine.complete(text, text.size()).items).value(0),
             u"Archive|\"Archive\"|public · table|table|10"_s);
}

void TestCompletion::savedQueriesAreAskedOnlyAtAStatementStart()
{
    const auto shop = catalogueNamed(u"shop"_s);
    // Declared before the engine, whose callback counts through a reference to it.
    int asked = 0;
    const SQLCompletionEngine engine(shop->store.get(), [&] {
        ++asked;
        return savedQueries();
    });
    engine.complete(u"SELECT * FROM "_s, 14);
    engine.complete(u"DROP "_s, 5);
    QCOMPARE(asked, 0);
    // Two letters at the start of a text may begin a statement, so the callback runs, and exactly
    // once for the call.
    engine.complete(u"re"_s, 2);
    QCOMPARE(asked, 1);
}

void TestCompletion::kindsRoundTripTheirRawTexts()
{
    // Relies on the enumerators running from 0 without gaps and on savedQuery being the last. A
    // kind added behind it would not be checked by this loop.
    for (int i = 0; i <= int(SQLCompletionKind::savedQuery); ++i) {
        const auto kind = SQLCompletionKind(i);
        QCOMPARE(sqlCompletionKindFromRaw(rawValue(kind)), kind);
        QVERIFY(!iconName(kind).isEmpty());
    }
    QCOMPARE(rawValue(SQLCompletionKind::materializedView), u"materializedView"_s);
    QCOMPARE(iconName(SQLCompletionKind::savedQuery), u"bookmark.fill"_s);
    // Raw texts are matched by exact case, and unknown or empty ones give no kind.
    QCOMPARE(sqlCompletionKindFromRaw(u"Keyword"_s), std::nullopt);
    QCOMPARE(sqlCompletionKindFromRaw(u""_s), std::nullopt);
}

void TestCompletion::randomTextsAtEveryCaret()
{
    // The pieces mix keywords, names, unbalanced quotes and parentheses, a comment start and
    // characters outside ASCII. The emoji takes two code units, so some carets fall between its
    // halves.
    static const QStringList pieces {
        u"SELECT "_s, u"FROM "_s, u"JOIN "_s, u"WHERE "_s,  u"users"_s, u"orders"_s, u"user"_s,
        u"u"_s,       u"."_s,     u","_s,     u"("_s,       u")"_s,     u"'"_s,      u"\""_s,
        u";"_s,       u" "_s,     u"AS "_s,   u"public"_s,  u"ON "_s,   u"--"_s,     u"\n"_s,
        u"é"_s,       u"😀"_s,     u"rev"_s,   u"LATERAL "_s};
    const auto shop = catalogueNamed(u"shop"_s);
    const SQLCompletionEngine engine(shop->store.get(), savedQueries);
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    QRandomGenerator random(20261219);
    for (int round = 0; round < 300; ++round) {
        QString text;
        // From 0 to 19 pieces, which makes the empty text possible.
        for (int p = int(random.bounded(20)); p > 0; --p)
            text += pieces[random.bounded(pieces.size())];
        // Goes one position past the end, so a caret out of range is tried with each text as well.
        for (qsizetype caret = 0; caret <= text.size() + 1; ++caret) {
            const SQLCompletionEngine::Completion completion = engine.complete(text, caret);
            const SQLCompletionEngine::Word word = SQLCompletionEngine::wordAtCaret(text, caret);
            const QString where = u"%1 at %2"_s.arg(text).arg(caret);
            // The editor replaces this range, so it must lie within the text even when the caret
            // does not.
            QVERIFY2(completion.replacementRange.location >= 0
                         && completion.replacementRange.end() <= text.size(),
                     qPrintable(where));
            QVERIFY2(completion.items.size() <= SQLCompletionEngine::maxItems, qPrintable(where));
            // Whatever is offered matches what was typed.
            for (const SQLCompletionItem &item : completion.items) {
                // A saved query may match through its shortcut and not its label, so it is
                // measured by its own score function.
                const bool matches = item.savedQueryPayload
                    ? SQLCompletionEngine::savedQueryMatchScore(word.prefix,
                                                                *item.savedQueryPayload)
                          .has_value()
                    : SQLCompletionEngine::matchScore(word.prefix, item.label).has_value();
                // The failure message names the text, the caret and the item, which is enough to
                // turn it into a data row.
                QVERIFY2(matches, qPrintable(where + u": "_s + item.label));
            }
        }
    }
}

VANTOREL_TEST_MAIN(TestCompletion)
#include "tst_completion.moc"
