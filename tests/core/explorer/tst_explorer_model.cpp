/*
 * Tests ExplorerModel from the outside: a made-up catalogue goes in, and visible rows, expansion,
 * selection and signals are checked coming out. Small builders make the records, a fake provider
 * serves them, and a refresh of SchemaIndexStore brings them to the model. A refresh has to finish
 * before the rows mean anything, so loading waits for it and its result is verified. Rows are
 * mostly compared as lines of text, which shows order, nesting and optional parts in one list.
 * Tests build their own store and model, so no selection or expansion carries over from one to the
 * next.
 */
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/TestSupport.h"

#include "core/database/PostgresDialect.h"
#include "core/explorer/ExplorerModel.h"
#include "core/explorer/ExplorerSearch.h"
#include "core/schema/SchemaIndexStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace vantorel;

namespace {

// Pads n with zeros to the twelve digits of the last group, so uuid(1) ends in 000000000001. The
// expected rows and ids below spell these values out, so the padding must stay as it is.
QUuid uuid(int n)
{
    return QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// The owner and the last field are fixed, so two calls with the same arguments give equal records.
// Tests rely on that when they compare a row's object with a freshly built relation.
RelationInfo relation(qint64 id, const QString &schema, const QString &name,
                      RelationKind kind = RelationKind::table)
{
    return {id, schema, name, kind, QStringLiteral("owner"), std::nullopt};
}

RoutineInfo routine(qint64 id, const QString &schema, const QString &name, RoutineKind kind,
                    const QString &resultType)
{
    return {id, schema, name, kind, resultType, QString(), false};
}

// Every part is marked as loaded, even one left empty: "loaded with nothing in it" is a different
// state from "failed". A test that needs a failure overwrites that one part afterwards.
SchemaTopLevel catalogue(QList<SchemaInfo> schemas, QList<RelationInfo> relations = {},
                         QList<RoutineInfo> routines = {}, QList<TypeInfo> types = {},
                         QList<ExtensionInfo> extensions = {})
{
    SchemaTopLevel top;
    top.schemas = Loaded<QList<SchemaInfo>>::loaded(std::move(schemas));
    top.relations = Loaded<QList<RelationInfo>>::loaded(std::move(relations));
    top.routines = Loaded<QList<RoutineInfo>>::loaded(std::move(routines));
    top.types = Loaded<QList<TypeInfo>>::loaded(std::move(types));
    top.extensions = Loaded<QList<ExtensionInfo>>::loaded(std::move(extensions));
    return top;
}

SchemaInfo schema(qint64 id, const QString &name)
{
    return {id, name, QStringLiteral("owner")};
}

// One row as text: indentation by depth, label, [icon], then the optional parts.
QString describe(const BrowseNode &node)
{
    // Two spaces for each level, so a row at depth 2 starts with four. The expected lists depend
    // on this exact spacing.
    QString text = QString(node.depth * 2, u' ') + node.label + QStringLiteral(" [") + node.icon
        + QLatin1Char(']');
    if (node.tint)
        text += QStringLiteral(" tint");
    if (node.count)
        text += QStringLiteral(" #") + QString::number(*node.count);
    // The quotes keep an empty trailing text apart from a missing one: the first prints as a pair
    // of quotes, the second prints nothing. The row of procedure p and the row of enum mood show
    // the two cases.
    if (node.trailing)
        text += QStringLiteral(" \"") + *node.trailing + QLatin1Char('"');
    if (node.expandable)
        text += QStringLiteral(" >");
    // The object id starts with a letter for its kind, for example r10 for relation 10 and f20 for
    // routine 20.
    if (node.object)
        text += QStringLiteral(" =") + node.object->id();
    return text;
}

QStringList describe(const QList<BrowseNode> &nodes)
{
    QStringList rows;
    for (const BrowseNode &node : nodes)
        rows.append(describe(node));
    return rows;
}

// Members are built in the order they are declared and destroyed in reverse. The store needs the
// provider and the model holds a plain pointer to the store, so the order must stay provider,
// store, model.
struct Fixture
{
    std::shared_ptr<test::FakeSchemaProvider> provider
        = std::make_shared<test::FakeSchemaProvider>();
    SchemaIndexStore store {provider, std::make_shared<PostgresDialect>()};
    ExplorerModel model {&store};

    // The provider must hold the new catalogue before the refresh starts, or the store would read
    // the previous one. The result is false when the refresh does not end within the wait's time
    // limit, so callers wrap it in QVERIFY. It can be called repeatedly to replace the catalogue
    // under a living model.
    [[nodiscard]] bool load(SchemaTopLevel top)
    {
        provider->setTopLevel(std::move(top));
        store.refresh();
        return QTest::qWaitFor([this] { return !store.isRefreshing(); });
    }

    // Looks the selected id up among the visible rows, so a selection inside a collapsed parent
    // gives "(not visible)" and not a label. Labels can repeat, as with the two "Tables" groups;
    // tests compare ids where that matters.
    QString selectedLabel() const
    {
        if (!model.treeSelection())
            return QStringLiteral("(none)");
        for (const BrowseNode &node : model.visibleNodes()) {
            if (node.id == *model.treeSelection())
                return node.label;
        }
        return QStringLiteral("(not visible)");
    }
};

// public with one object of most kinds; "empty" with none; an object of a schema not listed.
SchemaTopLevel fullCatalogue()
{
    const QString pub = QStringLiteral("public");
    return catalogue(
        {schema(1, pub), schema(2, QStringLiteral("empty"))},
        {relation(10, pub, QStringLiteral("users")),
         relation(11, pub, QStringLiteral("events"), RelationKind::partitionedTable),
         relation(12, pub, QStringLiteral("users_id_seq"), RelationKind::sequence),
         relation(13, pub, QStringLiteral("remote"), RelationKind::foreignTable),
         relation(14, pub, QStringLiteral("active"), RelationKind::view),
         relation(15, QStringLiteral("gone"), QStringLiteral("orphan"))},
        {routine(20, pub, QStringLiteral("f"), RoutineKind::function, QStringLiteral("integer")),
         routine(21, pub, QStringLiteral("total"), RoutineKind::aggregate,
                 QStringLiteral("bigint")),
         routine(22, pub, QStringLiteral("p"), RoutineKind::procedure, QString())},
        {TypeInfo {30, pub, QStringLiteral("mood"), TypeKind::enumType},
         TypeInfo {31, pub, QStringLiteral("pair"), TypeKind::composite}},
        {ExtensionInfo {QStringLiteral("pgcrypto"), QStringLiteral("1.3"), pub}});
}

// public: tables a and b and view v; "empty" without objects; misc: one function.
SchemaTopLevel navigationCatalogue()
{
    const QString pub = QStringLiteral("public");
    return catalogue(
        {schema(1, pub), schema(2, QStringLiteral("empty")), schema(3, QStringLiteral("misc"))},
        {relation(10, pub, QStringLiteral("a")), relation(11, pub, QStringLiteral("b")),
         relation(12, pub, QStringLiteral("v"), RelationKind::view)},
        {routine(20, QStringLiteral("misc"), QStringLiteral("f"), RoutineKind::function,
                 QStringLiteral("void"))});
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name, which then runs once for each row.
class ExplorerModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsInOrderWithTheirContents()
    {
        Fixture f;
        QVERIFY(f.load(fullCatalogue()));
        f.model.setSavedQueries({{uuid(1), QStringLiteral("Weekly"), QStringLiteral("wk"), {}},
                                 {uuid(2), QStringLiteral("Daily"), std::nullopt, {}}});
        // Zero, one and two tiles, because the trailing text is singular for exactly one: "0
        // tiles", "1 tile", "2 tiles".
        f.model.setBoards(
            {{uuid(3), QStringLiteral("Ops"), {QStringLiteral("chart")}},
             {uuid(4), QStringLiteral("Blank"), {}},
             {uuid(5), QStringLiteral("Many"), {QStringLiteral("a"), QStringLiteral("b")}}});
        // Some groups, such as Views and Aggregates, are left out on purpose, so their headers
        // must appear without children. Schema 2 is expanded although it holds nothing, which must
        // add neither child rows nor an expand mark.
        f.model.setExpanded({BrowseNodeID::savedQueriesGroup(), BrowseNodeID::boardsGroup(),
                             BrowseNodeID::schema(1), BrowseNodeID::schema(2),
                             BrowseNodeID::relationGroup(1, RelationKind::table),
                             BrowseNodeID::relationGroup(1, RelationKind::sequence),
                             BrowseNodeID::routineGroup(1, RoutineKind::function),
                             BrowseNodeID::routineGroup(1, RoutineKind::procedure),
                             BrowseNodeID::typeGroup(1, TypeKind::enumType),
                             BrowseNodeID::extensionsGroup()});

        const QList<BrowseNode> rows = f.model.visibleNodes();
        // The 10 on public is five relations, three routines and two types; the extension is not
        // counted there although it names public as its schema. The relation in the unlisted
        // schema "gone" gets no row. Groups without members, such as materialized views, are
        // absent as well.
        QCOMPARE(describe(rows),
                 QStringList({
                     "Saved Queries [bookmark.fill] tint #2 >",
                     "  Weekly [bookmark] \"wk\" =q00000000-0000-0000-0000-000000000001",
                     "  Daily [bookmark] =q00000000-0000-0000-0000-000000000002",
                     "Boards [square.grid.2x2.fill] tint #3 >",
                     "  Ops [square.grid.2x2] \"1 tile\" =b00000000-0000-0000-0000-000000000003",
                     "  Blank [square.grid.2x2] \"0 tiles\" =b00000000-0000-0000-0000-000000000004",
                     "  Many [square.grid.2x2] \"2 tiles\" =b00000000-0000-0000-0000-000000000005",
                     "public [folder.fill] tint #10 >",
                     "  Tables [tablecells] #1 >",
                     "    users [tablecells] tint =r10",
                     "  Tables [tablecells] #1 >",
                     "  Views [rectangle.stack] #1 >",
                     "  Foreign Tables [link.circle] #1 >",
                     "  Sequences [number] #1 >",
                     "    users_id_seq [number] tint =r12",
                     "  Aggregates [sum] #1 >",
                     "  Functions [function] #1 >",
                     "    f [function] \"integer\" =f20",
                     "  Procedures [play.rectangle] #1 >",
                     "    p [play.rectangle] \"\" =f22",
                     "  Composite Types [square.on.square] #1 >",
                     "  Enums [list.bullet.rectangle] #1 >",
                     "    mood [list.bullet.rectangle] =t30",
                     "empty [folder.fill] tint",
                     "Extensions [puzzlepiece.extension.fill] tint #1 >",
                     "  pgcrypto [puzzlepiece.extension] \"1.3\" =epgcrypto",
                 }));
        // Object rows carry the whole record; the two "Tables" groups are distinct rows.
        QCOMPARE(*rows[9].object,
                 SchemaObject(relation(10, QStringLiteral("public"), QStringLiteral("users"))));
        // Both groups have the same label and icon, so only their ids tell ordinary tables (row 8)
        // from partitioned ones (row 10).
        QCOMPARE(rows[8].id, BrowseNodeID::relationGroup(1, RelationKind::table));
        QCOMPARE(rows[10].id, BrowseNodeID::relationGroup(1, RelationKind::partitionedTable));
    }

    // Both ways of having no schema list must look the same: no refresh at all, and a refresh
    // whose schemas failed.
    void onlySavedWorkWhileSchemasAreNotLoaded_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::newRow("never loaded") << false;
        QTest::newRow("failed") << true;
    }

    void onlySavedWorkWhileSchemasAreNotLoaded()
    {
        QFETCH(bool, refresh);
        Fixture f;
        if (refresh) {
            SchemaTopLevel top = fullCatalogue();
            // Only the schemas fail. The other parts stay loaded, which makes this the stricter
            // case: there is data that could be shown, and it must still be held back.
            top.schemas = Loaded<QList<SchemaInfo>>::failed(QStringLiteral("permission denied"));
            QVERIFY(f.load(top));
            // Makes sure the extensions really arrived. Otherwise the missing Extensions row below
            // could be due to missing data and would prove nothing.
            QVERIFY(f.store.extensions().isLoaded());
        }
        f.model.setSavedQueries({{uuid(1), QStringLiteral("Weekly"), std::nullopt, {}}});
        f.model.setBoards({{uuid(2), QStringLiteral("Ops"), {}}});
        // Expanding rows that cannot be shown yet must not bring them into the tree.
        f.model.setExpanded({BrowseNodeID::extensionsGroup(), BrowseNodeID::schema(1)});
        QCOMPARE(describe(f.model.visibleNodes()),
                 QStringList({"Saved Queries [bookmark.fill] tint #1 >",
                              "Boards [square.grid.2x2.fill] tint #1 >"}));

        // An expanded group without members shows no row at all.
        f.model.insertExpanded(BrowseNodeID::savedQueriesGroup());
        f.model.setSavedQueries({});
        QCOMPARE(describe(f.model.visibleNodes()),
                 QStringList({"Boards [square.grid.2x2.fill] tint #1 >"}));
        // Seeding needs loaded schemas, so the call has no effect here and leaves the model free
        // to seed later.
        f.model.seedIfNeeded();
        QVERIFY(!f.model.seeded());
    }

    // Each row gives the schemas in list order, the relations, and the schema and table that
    // seeding should pick. The cases cover the choice of schema first, then the choice of table
    // within it.
    void seeding_data()
    {
        QTest::addColumn<QStringList>("schemas");
        QTest::addColumn<QStringList>("relations"); // "schema/name/raw kind"
        QTest::addColumn<QString>("expandedSchema");
        QTest::addColumn<QString>("selected");

        QTest::newRow("public over the first")
            << QStringList {"alpha", "public"} << QStringList {"alpha/a1/r", "public/p1/r"}
            << "public"
            << "p1";
        // The match on "public" is case-sensitive, so "Public" does not count and the first
        // schema, beta, is taken. Its table b1 wins although a relation of the other schema comes
        // earlier in the list.
        QTest::newRow("the first when no schema is exactly public")
            << QStringList {"beta", "Public"} << QStringList {"Public/x/r", "beta/b1/r"} << "beta"
            << "b1";
        // Names are ordered by character code, where 'Z' (90) comes before 'a' (97), so Zeta is
        // chosen over alpha.
        QTest::newRow("upper case before lower case")
            << QStringList {"public"} << QStringList {"public/alpha/r", "public/Zeta/r"} << "public"
            << "Zeta";
        // Aa sorts before zz, so it can only win if partitioned tables (kind p) compete with
        // ordinary ones (kind r) in one ordering.
        QTest::newRow("partitioned tables count")
            << QStringList {"public"} << QStringList {"public/zz/r", "public/Aa/p"} << "public"
            << "Aa";
        // A view or a sequence is not selected at the start: the schema is expanded and the
        // selection stays unset.
        QTest::newRow("views and sequences only")
            << QStringList {"public"} << QStringList {"public/v/v", "public/s/S"} << "public"
            << "";
        // The choice of schema does not depend on where the tables are. public is expanded though
        // it is empty, and the table in "other" is not picked up.
        QTest::newRow("tables only in another schema")
            << QStringList {"public", "other"} << QStringList {"other/t/r"} << "public"
            << "";
    }

    void seeding()
    {
        QFETCH(QStringList, schemas);
        QFETCH(QStringList, relations);
        QFETCH(QString, expandedSchema);
        QFETCH(QString, selected);

        // Schema ids are given by position, starting at 1. The expected id is worked out the same
        // way further down, from the index of the name plus one.
        QList<SchemaInfo> schemaList;
        for (const QString &name : schemas)
            schemaList.append(schema(schemaList.size() + 1, name));
        QList<RelationInfo> relationList;
        for (const QString &spec : relations) {
            const QStringList parts = spec.split(u'/');
            // Ids start at 100 to keep them apart from the schema ids. The third part of a spec
            // must be a known raw kind, because the result of the conversion is dereferenced
            // without a check.
            relationList.append(relation(100 + relationList.size(), parts[0], parts[1],
                                         *relationKindFromRawValue(parts[2])));
        }
        Fixture f;
        QVERIFY(f.load(catalogue(schemaList, relationList)));
        f.model.seedIfNeeded();

        QVERIFY(f.model.seeded());
        const qint64 schemaID = schemas.indexOf(expandedSchema) + 1;
        // The schema is expected to be expanded in every case. Its table group joins only when a
        // table is selected, since the selected row would be hidden otherwise. For "partitioned
        // tables count" that is the group for partitioned tables, because the kind comes from the
        // matching relation.
        QSet<BrowseNodeID> expanded {BrowseNodeID::schema(schemaID)};
        std::optional<BrowseNodeID> selection;
        for (const RelationInfo &r : relationList) {
            if (r.name == selected) {
                expanded.insert(BrowseNodeID::relationGroup(schemaID, r.kind));
                selection = BrowseNodeID::relation(r.id);
            }
        }
        QCOMPARE(f.model.expanded(), expanded);
        QCOMPARE(f.model.treeSelection(), selection);
    }

    // Walks one model through no schemas, an empty list, schemas without relations and a full
    // catalogue. Seeding must happen at the third stage and never again.
    void seedingWaitsForSchemasAndHappensOnce()
    {
        Fixture f;
        f.model.setSavedQueries({{uuid(1), QStringLiteral("Weekly"), std::nullopt, {}}});
        f.model.seedIfNeeded();
        QVERIFY(!f.model.seeded());
        QCOMPARE(f.model.seedingKey(), 0);
        QVERIFY(f.load(catalogue({})));
        // A list that loaded but is empty offers no schema to expand, so the one-time seeding is
        // not used up on it. The seeding key has still moved from 0 to 1.
        f.model.seedIfNeeded();
        QVERIFY(!f.model.seeded());
        QCOMPARE(f.model.seedingKey(), 1);

        // The relations arrive after the schemas: the schema stays expanded, nothing selected.
        SchemaTopLevel top = catalogue({schema(1, QStringLiteral("public"))});
        top.relations = Loaded<QList<RelationInfo>>::failed(QStringLiteral("timeout"));
        QVERIFY(f.load(top));
        f.model.seedIfNeeded();
        QVERIFY(f.model.seeded());
        // The saved queries group is expanded too, because this model has a saved query. In the
        // seeding test above there is none, and only the schema and its table group are expected.
        const QSet<BrowseNodeID> seeded {BrowseNodeID::savedQueriesGroup(),
                                         BrowseNodeID::schema(1)};
        QCOMPARE(f.model.expanded(), seeded);
        QCOMPARE(f.model.treeSelection(), std::nullopt);

        QVERIFY(f.load(catalogue({schema(1, QStringLiteral("public"))},
                                 {relation(10, QStringLiteral("public"), QStringLiteral("t"))})));
        // The spies start after the last load, so they count only what the calls below cause.
        QSignalSpy expandedChanged(&f.model, &ExplorerModel::expandedChanged);
        QSignalSpy seededChanged(&f.model, &ExplorerModel::seededChanged);
        f.model.seedIfNeeded();
        // The user's collapse must last: the second seeding call may neither reopen the schema nor
        // select table t, which has become available by now.
        f.model.removeExpanded(BrowseNodeID::schema(1));
        f.model.seedIfNeeded();
        QCOMPARE(f.model.expanded(), QSet<BrowseNodeID>({BrowseNodeID::savedQueriesGroup()}));
        QCOMPARE(f.model.treeSelection(), std::nullopt);
        QCOMPARE(expandedChanged.count(), 1); // the collapse, nothing from seeding
        QCOMPARE(seededChanged.count(), 0);
    }

    // Nothing is loaded and there is no saved work, so there are no rows. Each key must cope with
    // that without choosing a selection or recording an expansion.
    void arrowsOnAnEmptyTreeSelectNothing()
    {
        Fixture f;
        f.model.moveSelection(+1);
        f.model.moveSelection(-1);
        f.model.expandOrMoveDown();
        f.model.collapseOrMoveToParent();
        QCOMPARE(f.model.treeSelection(), std::nullopt);
        QVERIFY(f.model.expanded().isEmpty());
    }

    void upOrDownWithoutSelectionSelectsTheFirstRow_data()
    {
        QTest::addColumn<int>("delta");
        QTest::newRow("down") << +1;
        QTest::newRow("up") << -1;
        // A step of two tells "start just above the first row" from "always go to the first row".
        // The rows are public, empty and misc, so +1 lands on public, +2 on empty, and -1 stops at
        // public.
        QTest::newRow("page down") << +2;
    }

    void upOrDownWithoutSelectionSelectsTheFirstRow()
    {
        QFETCH(int, delta);
        Fixture f;
        QVERIFY(f.load(navigationCatalogue()));
        f.model.moveSelection(delta);
        QCOMPARE(f.selectedLabel(),
                 delta == 2 ? QStringLiteral("empty") : QStringLiteral("public"));
    }

    // The steps build on each other: each one starts from the selection and expansion that the
    // previous one left, so moving or removing one changes what the later checks mean.
    void arrowKeys()
    {
        Fixture f;
        QVERIFY(f.load(navigationCatalogue()));
        f.model.moveSelection(+1);
        f.model.moveSelection(-1);
        QCOMPARE(f.selectedLabel(), QStringLiteral("public")); // Up on the first row stays
        // From row 0 a step of five would reach row 5, but the three collapsed rows end at index
        // 2, which is misc.
        f.model.moveSelection(+5);
        QCOMPARE(f.selectedLabel(), QStringLiteral("misc")); // clamped to the last row
        f.model.moveSelection(+1);
        QCOMPARE(f.selectedLabel(), QStringLiteral("misc"));

        f.model.setTreeSelection(BrowseNodeID::schema(2));
        f.model.expandOrMoveDown(); // a schema without objects: move on
        QCOMPARE(f.selectedLabel(), QStringLiteral("misc"));
        QVERIFY(f.model.expanded().isEmpty());

        f.model.setTreeSelection(BrowseNodeID::schema(1));
        f.model.expandOrMoveDown(); // expands, stays
        QCOMPARE(f.selectedLabel(), QStringLiteral("public"));
        QVERIFY(f.model.expanded().contains(BrowseNodeID::schema(1)));
        f.model.expandOrMoveDown(); // already expanded: down to its first group
        QCOMPARE(f.model.treeSelection(), BrowseNodeID::relationGroup(1, RelationKind::table));
        // The first call expands the table group and stays on it; the second moves down to its
        // first child, a.
        f.model.expandOrMoveDown();
        f.model.expandOrMoveDown();
        QCOMPARE(f.selectedLabel(), QStringLiteral("a"));
        f.model.expandOrMoveDown(); // not expandable: down
        QCOMPARE(f.selectedLabel(), QStringLiteral("b"));

        // From b this goes straight to the group and does not step over the sibling a. The first
        // call on an item moves, and only the next one collapses.
        f.model.collapseOrMoveToParent(); // to the parent group
        QCOMPARE(f.model.treeSelection(), BrowseNodeID::relationGroup(1, RelationKind::table));
        f.model.collapseOrMoveToParent(); // collapses the group
        QVERIFY(!f.model.expanded().contains(BrowseNodeID::relationGroup(1, RelationKind::table)));
        QCOMPARE(f.model.treeSelection(), BrowseNodeID::relationGroup(1, RelationKind::table));
        f.model.collapseOrMoveToParent(); // to the schema
        QCOMPARE(f.selectedLabel(), QStringLiteral("public"));
        f.model.collapseOrMoveToParent(); // collapses the schema
        QVERIFY(f.model.expanded().isEmpty());
        f.model.collapseOrMoveToParent(); // a collapsed top row: nothing
        QCOMPARE(f.selectedLabel(), QStringLiteral("public"));
        QVERIFY(f.model.expanded().isEmpty());

        // A selection that is not visible: Left does nothing, Right goes to the first row.
        f.model.setTreeSelection(BrowseNodeID::relation(11));
        f.model.collapseOrMoveToParent();
        QCOMPARE(f.model.treeSelection(), BrowseNodeID::relation(11));
        f.model.expandOrMoveDown();
        QCOMPARE(f.selectedLabel(), QStringLiteral("public"));
        QVERIFY(f.model.expanded().isEmpty());
    }

    void clickSelectsAndTogglesExpandableRows()
    {
        Fixture f;
        QVERIFY(f.load(fullCatalogue()));
        f.model.setExpanded({BrowseNodeID::schema(1)});
        // Returns a copy of the node, so it stays usable while activate changes the rows. An id
        // without a visible row ends the test run, which means parents must be expanded before
        // their children are looked up.
        const auto rowWithID = [&f](const BrowseNodeID &id) {
            for (const BrowseNode &node : f.model.visibleNodes()) {
                if (node.id == id)
                    return node;
            }
            qFatal("row not visible");
        };
        const BrowseNodeID tables = BrowseNodeID::relationGroup(1, RelationKind::table);
        const BrowseNodeID partitioned
            = BrowseNodeID::relationGroup(1, RelationKind::partitionedTable);

        // The group for partitioned tables is used because its label equals that of the other
        // "Tables" group; toggling by label would open the wrong one or both.
        f.model.activate(rowWithID(partitioned));
        QCOMPARE(f.model.treeSelection(), partitioned);
        QVERIFY(f.model.expanded().contains(partitioned));
        QVERIFY(!f.model.expanded().contains(tables));

        // Table 11 is visible only because the click above opened its group. Clicking it selects
        // it and leaves the expansion alone, since the row is not expandable.
        f.model.activate(rowWithID(BrowseNodeID::relation(11)));
        QCOMPARE(f.model.treeSelection(), BrowseNodeID::relation(11));
        f.model.activate(rowWithID(partitioned));
        QVERIFY(!f.model.expanded().contains(partitioned));
        QCOMPARE(f.model.expanded(), QSet<BrowseNodeID>({BrowseNodeID::schema(1)}));
    }

    // There is a selected object only while the selected id belongs to a visible row that carries
    // one. No selection, a schema, a group and a hidden table all give none.
    void selectedObjectIsThatOfAVisibleObjectRow()
    {
        Fixture f;
        QVERIFY(f.load(fullCatalogue()));
        QCOMPARE(f.model.selectedObject(), std::nullopt);
        const BrowseNodeID tables = BrowseNodeID::relationGroup(1, RelationKind::table);
        f.model.setExpanded({BrowseNodeID::schema(1), tables});

        f.model.setTreeSelection(BrowseNodeID::relation(10));
        QCOMPARE(f.model.selectedObject(),
                 SchemaObject(relation(10, QStringLiteral("public"), QStringLiteral("users"))));
        f.model.setTreeSelection(BrowseNodeID::schema(1));
        QCOMPARE(f.model.selectedObject(), std::nullopt);
        f.model.setTreeSelection(tables);
        QCOMPARE(f.model.selectedObject(), std::nullopt);

        f.model.setTreeSelection(BrowseNodeID::relation(10));
        // Collapsing the group hides the row but does not clear the selection. The id is kept, so
        // the same table is still selected in the tree's state.
        f.model.removeExpanded(tables);
        QCOMPARE(f.model.selectedObject(), std::nullopt);
        QCOMPARE(f.model.treeSelection(), BrowseNodeID::relation(10));
    }

    void onlyRealChangesNotify()
    {
        Fixture f;
        QSignalSpy expanded(&f.model, &ExplorerModel::expandedChanged);
        QSignalSpy selection(&f.model, &ExplorerModel::treeSelectionChanged);
        QSignalSpy savedQueries(&f.model, &ExplorerModel::savedQueriesChanged);
        QSignalSpy boards(&f.model, &ExplorerModel::boardsChanged);

        // These values equal the initial state, including the removal of an id that was never
        // there, so none of the four signals may fire.
        f.model.setExpanded({});
        f.model.removeExpanded(BrowseNodeID::boardsGroup());
        f.model.setTreeSelection(std::nullopt);
        f.model.setSavedQueries({});
        f.model.setBoards({});
        QCOMPARE(expanded.count() + selection.count() + savedQueries.count() + boards.count(), 0);

        const QList<SavedQuerySummary> queries {{uuid(1), QStringLiteral("q"), std::nullopt, {}}};
        const QList<BoardSummary> boardList {{uuid(2), QStringLiteral("b"), {}}};
        // Three calls that lead to the same set: the first adds the id, the second repeats it, the
        // third replaces the set with an equal one. Only the first is a change. Nothing has been
        // loaded, so the ids used here match no row, and the setters take them all the same.
        f.model.insertExpanded(BrowseNodeID::ext(QStringLiteral("x")));
        f.model.insertExpanded(BrowseNodeID::ext(QStringLiteral("x")));
        f.model.setExpanded({BrowseNodeID::ext(QStringLiteral("x"))});
        f.model.setTreeSelection(BrowseNodeID::relation(-123));
        f.model.setTreeSelection(BrowseNodeID::relation(-123));
        f.model.setSavedQueries(queries);
        f.model.setSavedQueries(queries);
        f.model.setBoards(boardList);
        f.model.setBoards(boardList);
        QCOMPARE(expanded.count(), 1);
        QCOMPARE(selection.count(), 1);
        QCOMPARE(savedQueries.count(), 1);
        QCOMPARE(boards.count(), 1);
    }

    void objectListFollowsTheIndexAndTheSavedWork()
    {
        Fixture f;
        SchemaTopLevel top = fullCatalogue();
        top.routines = Loaded<QList<RoutineInfo>>::failed(QStringLiteral("denied"));
        QVERIFY(f.load(top));
        f.model.setSavedQueries({{uuid(1), QStringLiteral("Weekly"), std::nullopt, {}}});
        f.model.setBoards({{uuid(2), QStringLiteral("Ops"), {}}});
        QStringList ids;
        for (const SchemaObject &object : f.model.allObjects())
            ids.append(object.id());
        // Saved queries come first, then boards, relations, types and extensions. The failed
        // routines are left out without holding back the rest. r15 is in the list although its
        // schema is not, so it can be found here while the tree does not show it.
        QCOMPARE(ids,
                 QStringList({"q00000000-0000-0000-0000-000000000001",
                              "b00000000-0000-0000-0000-000000000002", "r10", "r11", "r12", "r13",
                              "r14", "r15", "t30", "t31", "epgcrypto"}));

        // The prepared candidates are made again when the index or the saved work changes.
        const auto firstHit = [&f](const char *query) {
            const QList<ObjectHit> hits
                = ExplorerSearch::search(QString::fromUtf8(query), f.model.searchCandidates(), 200);
            return hits.isEmpty() ? QString() : hits.front().object.name();
        };
        // This search also makes the model prepare its candidates before the catalogue is
        // replaced. Without it the later checks could pass even if old candidates were never
        // thrown away.
        QCOMPARE(firstHit("users"), QStringLiteral("users"));
        QVERIFY(f.load(
            catalogue({schema(1, QStringLiteral("public"))},
                      {relation(40, QStringLiteral("public"), QStringLiteral("invoices"))})));
        QCOMPARE(firstHit("invoices"), QStringLiteral("invoices"));
        // The old table must disappear from the results, not just the new one appear.
        QCOMPARE(firstHit("users"), QString());
        f.model.setBoards({{uuid(3), QStringLiteral("Revenue"), {}}});
        QCOMPARE(firstHit("revenue"), QStringLiteral("Revenue"));
    }

    // A view that hears of the store's change before the model does must still see the new
    // rows, not the old ones' positions in the new lists.
    void aReceiverConnectedBeforeTheModelSeesTheNewRows()
    {
        // The parts are put together by hand because Fixture creates the model along with the
        // store, which leaves no moment to connect a receiver in between.
        auto provider = std::make_shared<test::FakeSchemaProvider>();
        SchemaIndexStore store {provider, std::make_shared<PostgresDialect>()};
        std::unique_ptr<ExplorerModel> model;
        QStringList seen;
        // Qt calls the slots of a signal in the order they were connected, so this one runs before
        // anything the model connects later. The model does not exist yet, hence the check for
        // null.
        connect(&store, &SchemaIndexStore::relationsChanged, this, [&] {
            if (model)
                seen = describe(model->visibleNodes());
        });
        model = std::make_unique<ExplorerModel>(&store);
        const auto load = [&](SchemaTopLevel top) {
            provider->setTopLevel(std::move(top));
            store.refresh();
            return QTest::qWaitFor([&] { return !store.isRefreshing(); });
        };
        QVERIFY(load(fullCatalogue()));
        model->setExpanded(
            {BrowseNodeID::schema(1), BrowseNodeID::relationGroup(1, RelationKind::table)});
        QVERIFY(describe(model->visibleNodes()).contains("    users [tablecells] tint =r10"));

        // The table that the old positions name is now a view's place.
        QVERIFY(load(catalogue(
            {schema(1, QStringLiteral("public"))},
            {relation(41, QStringLiteral("public"), QStringLiteral("summary"), RelationKind::view),
             relation(40, QStringLiteral("public"), QStringLiteral("invoices"))})));
        // The routines and types may still be the old ones then; the relations are the new.
        const auto relationRows = [](const QStringList &rows) {
            return rows.filter(QStringLiteral(" =r"));
        };
        QCOMPARE(relationRows(seen), QStringList {"    invoices [tablecells] tint =r40"});
        QCOMPARE(
            describe(model->visibleNodes()),
            QStringList({"public [folder.fill] tint #2 >", "  Tables [tablecells] #1 >",
                         "    invoices [tablecells] tint =r40", "  Views [rectangle.stack] #1 >"}));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code is included at the
// end, where the class is complete.
VANTOREL_TEST_MAIN(ExplorerModelTest)
#include "tst_explorer_model.moc"
