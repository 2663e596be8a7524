/*
 * Tests the explorer's widgets separately: the tree, the ranked hit list, the delegates that lay
 * out their rows, and the detail pane. Tests that need a catalogue load explorerCatalogue() into
 * an ExplorerFixture and pass its store, and for the tree its model too, to the widget. Results
 * are read back from the model, from callbacks, from delegate geometry, or from the labels and
 * object names of the detail pane. Tests that click on rows show the widget and wait for its
 * exposure first, because the click points come from laid out rows. Expected values rely on the
 * fixture's fixed ids, such as schema 1 for public and relation 11 for orders.
 */
#include "ExplorerFixture.h"
#include "fixtures/TestSupport.h"

#include "ui/explorer/ExplorerDetail.h"
#include "ui/explorer/ExplorerHitDelegate.h"
#include "ui/explorer/ExplorerRankedList.h"
#include "ui/explorer/ExplorerTree.h"
#include "ui/explorer/ExplorerTreeDelegate.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitSymbols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>

using namespace vantorel;
using test::explorerCatalogue;
using test::explorerUuid;

namespace {

// Only the four parameters vary between rows; id, title and icon are fixed, so a difference in
// geometry can come only from depth, count, trailing text or expandability.
BrowseNode node(int depth, std::optional<int> count, std::optional<QString> trailing,
                bool expandable)
{
    BrowseNode n {BrowseNodeID::schema(1),
                  depth,
                  QStringLiteral("public"),
                  QStringLiteral("folder.fill"),
                  true,
                  count,
                  trailing,
                  expandable,
                  std::nullopt};
    return n;
}

// visualRect answers in viewport coordinates, so the point can go straight into a click on
// viewport(). The row has to exist: an invalid index has an empty rectangle and no useful centre.
QPoint centreOf(const QListView &view, int row)
{
    return view.visualRect(view.model()->index(row, 0)).center();
}

// The whole row rectangle must lie inside the viewport, so a row cut by an edge counts as not
// visible. A row of -1 gives a null rectangle and is also reported as not visible.
bool rowFullyVisible(const QListView &view, int row)
{
    return view.viewport()->rect().contains(view.visualRect(view.model()->index(row, 0)));
}

// Callers that care only about the kind leave the name at its default. The schema is always
// public, which is why titles in the detail tests begin with "public.".
SchemaObject relationObject(qint64 id, RelationKind kind, const QString &name = QStringLiteral("t"))
{
    return SchemaObject(test::explorerRelation(id, QStringLiteral("public"), name, kind));
}

SavedQuerySummary savedQuery(std::optional<QString> shortcut)
{
    return {explorerUuid(1), QStringLiteral("Daily revenue"), shortcut,
            QStringLiteral("SELECT sum(total) FROM orders")};
}

// Tile names count from 1, so board(2) holds "tile 1" and "tile 2", and board(0) has an empty
// list. boardPane finds the rows again by the "tile " prefix.
BoardSummary board(int tiles)
{
    QStringList names;
    for (int i = 0; i < tiles; ++i)
        names.append(QStringLiteral("tile %1").arg(i + 1));
    return {explorerUuid(2), QStringLiteral("Sales board"), names};
}

// Ids start at 100 and names at orders_0, so each hit is a distinct table. The ranges are empty,
// meaning no part of a name is marked as matched.
QList<ObjectHit> tableHits(int count)
{
    QList<ObjectHit> hits;
    for (int i = 0; i < count; ++i)
        hits.append(
            {relationObject(100 + i, RelationKind::table, QStringLiteral("orders_%1").arg(i)), {}});
    return hits;
}

// Every label text of a pane, in the order the pane made them.
QStringList texts(const QWidget *root)
{
    // findChildren searches the whole subtree and includes hidden labels, but not root itself. A
    // text that is missing from the result therefore belongs to no label at all, rather than to
    // one that is merely hidden.
    QStringList all;
    for (const QLabel *label : root->findChildren<QLabel *>())
        all.append(label->text());
    return all;
}

// The result always has four entries in the order columns, indexes, constraints, triggers, so
// callers can use at(1) for the indexes. For example, the texts "Indexes", "None", "Constraints"
// give "None" at position 1. A title that is absent or is the very last text gives "?".
QStringList sectionStates(const ExplorerDetail &detail)
{
    // What follows each section title: its first row's text, "None", the error or "Loading…".
    const QStringList all = texts(detail.widget());
    QStringList states;
    for (const QString &title : {QStringLiteral("Columns"), QStringLiteral("Indexes"),
                                 QStringLiteral("Constraints"), QStringLiteral("Triggers")}) {
        // indexOf takes the first exact match, so an object, column or index named exactly like a
        // section title would mislead this lookup. Sample data has to avoid such names.
        const qsizetype at = all.indexOf(title);
        states.append(at >= 0 && at + 1 < all.size() ? all.at(at + 1) : QStringLiteral("?"));
    }
    return states;
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the slot of the
// same name. Fixtures and widgets are locals of each test, so no catalogue, selection or request
// log carries over to the next one.
class UiExplorerViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every symbol the explorer draws has an image that loads.
    void symbolsDraw_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"chevron.down",
                                 "chevron.right",
                                 "tablecells",
                                 "rectangle.stack",
                                 "square.stack.3d.up",
                                 "number",
                                 "link.circle",
                                 "function",
                                 "play.rectangle",
                                 "sum",
                                 "rectangle.split.3x1",
                                 "list.bullet.rectangle",
                                 "scope",
                                 "square.on.square",
                                 "puzzlepiece.extension",
                                 "puzzlepiece.extension.fill",
                                 "bookmark",
                                 "bookmark.fill",
                                 "folder.fill",
                                 "square.grid.2x2",
                                 "square.grid.2x2.fill",
                                 "sidebar.left",
                                 "return",
                                 "key.fill",
                                 "key",
                                 "link",
                                 "circle.dotted",
                                 "list.dash",
                                 "bolt"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void symbolsDraw()
    {
        QFETCH(QString, name);
        const QImage image = KitSymbols::tinted(name, 16, Qt::black).toImage();
        QVERIFY(!image.isNull());
        // An image can be non-null and still fully transparent, so one pixel with alpha above 0 is
        // required. Both loops stop at the first such pixel.
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = qAlpha(image.pixel(x, y)) > 0;
        }
        QVERIFY(inked);
    }

    // Tree rows.

    void treeRowGeometry_data()
    {
        // Expected indents follow 6 plus 14 per depth: 6 at depth 0, 20 at depth 1 and 34 at depth
        // 2. The end text is the count if there is one, otherwise the trailing text, otherwise
        // empty; the second row has both, and 12 wins over "1.3".
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("expandable");
        QTest::addColumn<std::optional<int>>("count");
        QTest::addColumn<std::optional<QString>>("trailing");
        QTest::addColumn<qreal>("indent");
        QTest::addColumn<QString>("endText");
        const std::optional<QString> none;
        QTest::newRow("group") << 0 << true << std::optional<int>(3) << none << qreal(6)
                               << QStringLiteral("3");
        QTest::newRow("kind group, count over trailing")
            << 1 << true << std::optional<int>(12) << std::optional<QString>(QStringLiteral("1.3"))
            << qreal(20) << QStringLiteral("12");
        QTest::newRow("object with trailing")
            << 2 << false << std::optional<int>() << std::optional<QString>(QStringLiteral("int"))
            << qreal(34) << QStringLiteral("int");
        QTest::newRow("object without end text")
            << 2 << false << std::optional<int>() << none << qreal(34) << QString();
    }

    void treeRowGeometry()
    {
        QFETCH(int, depth);
        QFETCH(bool, expandable);
        QFETCH(std::optional<int>, count);
        QFETCH(std::optional<QString>, trailing);
        QFETCH(qreal, indent);
        QFETCH(QString, endText);
        const BrowseNode row = node(depth, count, trailing, expandable);
        // Geometry is computed from a row and a rectangle alone, so no view has to be shown. The
        // checks below compare the parts with each other rather than with absolute positions,
        // apart from the fixed widths.
        const auto g = ExplorerTreeDelegate::geometry(row, QRectF(0, 0, 300, 26));
        QCOMPARE(g.chevron.left() - g.background.left(), indent);
        // The chevron keeps its width whether or not it is drawn.
        QCOMPARE(g.chevron.width(), qreal(12));
        QCOMPARE(g.icon.left(), g.chevron.right() + 4);
        QCOMPARE(g.icon.width(), qreal(18));
        QCOMPARE(ExplorerTreeDelegate::endText(row), endText);
        // Without end text the end rectangle has no width, but its right edge still sits 8 before
        // the background's edge. The label can then be held to the same limit, 4 before the end
        // rectangle, in both cases.
        QCOMPARE(g.end.width() > 0, !endText.isEmpty());
        QVERIFY(g.label.right() <= g.end.left() - 4);
        QCOMPARE(g.end.right(), g.background.right() - 8);
    }

    void clickSelectsAndTogglesARow()
    {
        test::ExplorerFixture f;
        QVERIFY(f.load(explorerCatalogue()));
        ExplorerTree tree(&f.store, &f.model);
        tree.resize(320, 500);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        const BrowseNodeID schema = BrowseNodeID::schema(1);
        // Showing the tree over loaded schemas seeds the model, which expands schema 1. The first
        // click below is therefore a collapse, not an expansion.
        QVERIFY(f.model.expanded().contains(schema));

        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, centreOf(tree, tree.rowOf(schema)));
        QCOMPARE(f.model.treeSelection(), schema);
        QVERIFY(!f.model.expanded().contains(schema));
        // rowOf gives -1 for a node that is not among the current rows. Relation 10 lies under the
        // schema just folded, so its row has to be gone.
        QCOMPARE(tree.rowOf(BrowseNodeID::relation(10)), -1);

        // The schema is already the selected row at this point, so this click shows that toggling
        // does not depend on the selection changing.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, centreOf(tree, tree.rowOf(schema)));
        QVERIFY(f.model.expanded().contains(schema));
        QVERIFY(tree.rowOf(BrowseNodeID::relation(10)) >= 0);

        // An object row is only selected.
        const QSet<BrowseNodeID> expanded = f.model.expanded();
        // Relation 11 can be clicked only while its table group is open as well as its schema. The
        // return of relation 10, a table of the same schema, has just shown that the group kept
        // its expansion.
        const BrowseNodeID table = BrowseNodeID::relation(11);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, centreOf(tree, tree.rowOf(table)));
        QCOMPARE(f.model.treeSelection(), table);
        QCOMPARE(f.model.expanded(), expanded);
    }

    void doubleClickOpensOnlyOpenableRows_data()
    {
        QTest::addColumn<BrowseNodeID>("row");
        QTest::addColumn<bool>("opens");
        QTest::newRow("table") << BrowseNodeID::relation(11) << true;
        QTest::newRow("view") << BrowseNodeID::relation(14) << true;
        // A sequence is a relation like the table and the view above, yet it must not open: the
        // kind of the relation decides, not merely the type of the node.
        QTest::newRow("sequence") << BrowseNodeID::relation(13) << false;
        QTest::newRow("routine") << BrowseNodeID::routine(20) << false;
        QTest::newRow("type") << BrowseNodeID::type(30) << false;
        QTest::newRow("extension") << BrowseNodeID::ext(QStringLiteral("pgcrypto")) << false;
        QTest::newRow("schema") << BrowseNodeID::schema(1) << false;
        QTest::newRow("group") << BrowseNodeID::relationGroup(1, RelationKind::table) << false;
    }

    void doubleClickOpensOnlyOpenableRows()
    {
        QFETCH(BrowseNodeID, row);
        QFETCH(bool, opens);
        test::ExplorerFixture f;
        QVERIFY(f.load(explorerCatalogue()));
        // A node has a row only while its ancestors are expanded, so the schema and the group
        // around each tested node are opened first. A new data row of another kind needs its group
        // added here, or rowOf below returns -1.
        f.model.setExpanded(
            {BrowseNodeID::schema(1), BrowseNodeID::relationGroup(1, RelationKind::table),
             BrowseNodeID::relationGroup(1, RelationKind::view),
             BrowseNodeID::relationGroup(1, RelationKind::sequence),
             BrowseNodeID::routineGroup(1, RoutineKind::function),
             BrowseNodeID::typeGroup(1, TypeKind::enumType), BrowseNodeID::extensionsGroup()});
        ExplorerTree tree(&f.store, &f.model);
        QList<SchemaObject> opened;
        tree.setOnOpen([&](const SchemaObject &object) { opened.append(object); });
        tree.resize(320, 900);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        const int index = tree.rowOf(row);
        QVERIFY(index >= 0);
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, centreOf(tree, index));
        // The double click selects the row whether or not it can be opened; only the callback
        // depends on the kind.
        QCOMPARE(f.model.treeSelection(), row);
        QCOMPARE(opened.size(), opens ? 1 : 0);
        // The opened object is compared with the one the tree's own rows hold for that node, so a
        // callback that fires with a neighbouring object fails too.
        if (opens)
            QCOMPARE(opened.first(), *tree.rows().row(tree.rowOf(row)).object);
    }

    void aSelectionMovedOffScreenIsScrolledIntoView()
    {
        test::ExplorerFixture f;
        QVERIFY(f.load(explorerCatalogue(40)));
        f.model.setExpanded(
            {BrowseNodeID::schema(2), BrowseNodeID::relationGroup(2, RelationKind::table)});
        ExplorerTree tree(&f.store, &f.model);
        tree.resize(320, 200);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        // Relation 139 is a table of schema 2 and starts out of view in a tree only 200 high, so
        // selecting it cannot succeed without a scroll.
        const BrowseNodeID last = BrowseNodeID::relation(139);
        QVERIFY(!rowFullyVisible(tree, tree.rowOf(last)));

        f.model.setTreeSelection(last);
        // The tree may scroll only after control returns to the event loop, so visibility is
        // polled here. The ranked list is held to a stricter rule in selectionIsKeptInViewAtOnce.
        QTRY_VERIFY(rowFullyVisible(tree, tree.rowOf(last)));
        // The smallest scroll: the row sits at the bottom edge.
        const QRect rect = tree.visualRect(tree.model()->index(tree.rowOf(last), 0));
        // bottom() is the last pixel inside the row, so in a viewport 200 high a row that touches
        // the edge has bottom 199 and a gap of 1. A row scrolled to the centre or the top would
        // leave a gap of more than one row height.
        QVERIFY(tree.viewport()->height() - rect.bottom() <= rect.height());

        // Clearing the selection leaves the scroll where it is.
        const int value = tree.verticalScrollBar()->value();
        f.model.setTreeSelection(std::nullopt);
        // A scroll could have been queued by the change of selection. Running the pending events
        // first gives it the chance to happen before the value is compared.
        QCoreApplication::processEvents();
        QCOMPARE(tree.verticalScrollBar()->value(), value);
    }

    void seedsOnceWhenTheSchemasLoad()
    {
        test::ExplorerFixture f;
        ExplorerTree tree(&f.store, &f.model);
        tree.resize(320, 400);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        // The tree is visible but no schemas are loaded yet, so there is nothing to choose a
        // default from. The model has to remain unseeded, or the default would be used up before
        // the load.
        QVERIFY(!f.model.seeded());

        // Nothing here calls seedIfNeeded(): the tree itself has to react to the load and seed the
        // model, and then bring the chosen row into view.
        QVERIFY(f.load(explorerCatalogue()));
        // The first table by name of public.
        QTRY_COMPARE(f.model.treeSelection(), BrowseNodeID::relation(10));
        QTRY_VERIFY(rowFullyVisible(tree, tree.rowOf(BrowseNodeID::relation(10))));

        // A later refresh with another schema count does not apply the default again.
        f.model.removeExpanded(BrowseNodeID::schema(1));
        SchemaTopLevel more = explorerCatalogue();
        // The list is copied out, extended and wrapped as loaded again. Dereferencing value() is
        // valid only because the sample catalogue holds its schemas in the loaded state.
        QList<SchemaInfo> schemas = *more.schemas.value();
        schemas.append({3, QStringLiteral("audit"), QStringLiteral("owner")});
        more.schemas = Loaded<QList<SchemaInfo>>::loaded(schemas);
        QVERIFY(f.load(more));
        // The row for the new schema shows that the refresh reached the tree. Without it, the next
        // check could pass on rows that were never updated.
        QVERIFY(tree.rowOf(BrowseNodeID::schema(3)) >= 0);
        QVERIFY(!f.model.expanded().contains(BrowseNodeID::schema(1)));
    }

    void expandingAGroupKeepsTheScrollPosition()
    {
        test::ExplorerFixture f;
        QVERIFY(f.load(explorerCatalogue(40)));
        // Seeded already, so showing the tree leaves public folded.
        f.model.seedIfNeeded();
        f.model.setExpanded(
            {BrowseNodeID::schema(2), BrowseNodeID::relationGroup(2, RelationKind::table)});
        ExplorerTree tree(&f.store, &f.model);
        tree.resize(320, 200);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        tree.verticalScrollBar()->setValue(300);
        // A persistent index follows its row when others are inserted or removed, and becomes
        // invalid when the model is reset. That lets the test tell incremental updates from a
        // rebuild, which would also lose the scroll position.
        const QPersistentModelIndex top = tree.indexAt(QPoint(20, 5));
        // The node id is kept beside the index because a valid index alone does not prove that it
        // still stands for the same node.
        const BrowseNodeID topID = tree.rows().row(top.row()).id;

        // Rows come in as inserts: the rows on screen stay the same rows, the view stays put.
        f.model.insertExpanded(BrowseNodeID::schema(1));
        QVERIFY(tree.rowOf(BrowseNodeID::relationGroup(1, RelationKind::table)) >= 0);
        QVERIFY(top.isValid());
        QCOMPARE(tree.rows().row(top.row()).id, topID);
        QCOMPARE(tree.verticalScrollBar()->value(), 300);
        // Folding takes the same rows out again. The index survives because its own row is not
        // among those removed, and its id must still match.
        f.model.removeExpanded(BrowseNodeID::schema(1));
        QVERIFY(top.isValid());
        QCOMPARE(tree.rows().row(top.row()).id, topID);
    }

    // Hit list.

    void boldRunsFollowTheRanges_data()
    {
        // A range is a start and a length within "order_items", which has 11 characters: {6, 2}
        // covers "it" and {0, 11} the whole name.
        QTest::addColumn<QList<TextRange>>("ranges");
        QTest::addColumn<QList<TextRange>>("bold");
        const QList<TextRange> none;
        QTest::newRow("prefix and inner run")
            << QList<TextRange> {{0, 3}, {6, 2}} << QList<TextRange> {{0, 3}, {6, 2}};
        QTest::newRow("whole name") << QList<TextRange> {{0, 11}} << QList<TextRange> {{0, 11}};
        QTest::newRow("no ranges") << none << none;
        // {9, 5} would end at 14, past the 11 characters of the name. It is dropped whole, not
        // shortened to the last two letters, while the valid {0, 2} before it is kept.
        QTest::newRow("past the end skipped")
            << QList<TextRange> {{0, 2}, {9, 5}} << QList<TextRange> {{0, 2}};
        QTest::newRow("negative start skipped") << QList<TextRange> {{-1, 2}} << none;
    }

    void boldRunsFollowTheRanges()
    {
        QFETCH(QList<TextRange>, ranges);
        QFETCH(QList<TextRange>, bold);
        const ObjectHit hit {relationObject(1, RelationKind::table, QStringLiteral("order_items")),
                             ranges};
        QTextLayout layout;
        ExplorerHitDelegate::prepareName(layout, hit, false);
        QCOMPARE(layout.text(), QStringLiteral("order_items"));
        QList<TextRange> drawn;
        // The layout's formats are turned back into start and length pairs, so the comparison
        // covers the number and order of the runs as well as their positions.
        for (const QTextLayout::FormatRange &format : layout.formats()) {
            QVERIFY(format.format.font().bold());
            drawn.append({format.start, format.length});
        }
        QCOMPARE(drawn, bold);
        // The base font has to stay regular. If it were bold, the entire name would be drawn bold
        // and the matched runs would no longer stand out.
        QVERIFY(!layout.font().bold());
    }

    void aCutNameKeepsOnlyTheRunsThatFit()
    {
        // The name has 24 characters and {20, 4} is the "2024" at its end. At a width of 90 the
        // tail gives way to an ellipsis, so that range has no text left to mark and only the run
        // at the start remains.
        const ObjectHit hit {
            relationObject(1, RelationKind::table, QStringLiteral("order_items_archive_2024")),
            {{0, 3}, {20, 4}}};
        QTextLayout layout;
        ExplorerHitDelegate::prepareName(layout, hit, false, 90);
        QVERIFY(layout.text().endsWith(QChar(0x2026)));
        QCOMPARE(layout.formats().size(), 1);
        QCOMPARE(layout.formats().first().start, 0);
    }

    void selectedIndexIsClamped_data()
    {
        QTest::addColumn<int>("hitCount");
        QTest::addColumn<int>("selectedIndex");
        // This is the row expected to be highlighted, or -1 for none. With 12 hits the valid rows
        // are 0 to 11, so -3 becomes 0 and 500 becomes 11.
        QTest::addColumn<int>("marked");
        QTest::newRow("negative marks the first") << 12 << -3 << 0;
        QTest::newRow("past the end marks the last") << 12 << 500 << 11;
        QTest::newRow("inside") << 12 << 4 << 4;
        QTest::newRow("no hits mark nothing") << 0 << 3 << -1;
    }

    void selectedIndexIsClamped()
    {
        QFETCH(int, hitCount);
        QFETCH(int, selectedIndex);
        QFETCH(int, marked);
        ExplorerRankedList list;
        list.setHits(tableHits(hitCount));
        list.setSelectedIndex(selectedIndex);
        // Each row is asked, not just the expected one, so a second highlighted row fails the test
        // as well.
        for (int row = 0; row < hitCount; ++row)
            QCOMPARE(list.isRowSelected(row), row == marked);
        // With no hits the loop above never runs. This asks about row 0, which does not exist, and
        // the list has to answer false.
        if (marked < 0)
            QVERIFY(!list.isRowSelected(0));
    }

    void selectionIsKeptInViewAtOnce()
    {
        ExplorerRankedList list;
        list.resize(400, 200);
        list.setHits(tableHits(40));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.verticalScrollBar()->value(), 0);
        // No events are processed between this call and the check, so the scroll has to be
        // complete when setSelectedIndex returns.
        list.setSelectedIndex(30);
        QVERIFY(rowFullyVisible(list, 30));
        // A shorter ranking moves the highlight to its last row, which is brought back.
        list.setHits(tableHits(3));
        QVERIFY(list.isRowSelected(2));
        QVERIFY(rowFullyVisible(list, 2));
    }

    void doubleClickOpensOnlyOpenableHits_data()
    {
        // This is a position in the objects list of the test below, from 0 for the table to 7 for
        // the extension. The two lists have to change together, or a row would test a different
        // object than its name says.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("opens");
        QTest::newRow("table") << 0 << true;
        QTest::newRow("view") << 1 << true;
        QTest::newRow("saved query") << 2 << true;
        QTest::newRow("board") << 3 << true;
        QTest::newRow("sequence") << 4 << false;
        QTest::newRow("routine") << 5 << false;
        QTest::newRow("type") << 6 << false;
        QTest::newRow("extension") << 7 << false;
    }

    void doubleClickOpensOnlyOpenableHits()
    {
        QFETCH(int, which);
        QFETCH(bool, opens);
        const QList<SchemaObject> objects {
            relationObject(1, RelationKind::table),
            relationObject(2, RelationKind::view),
            SchemaObject(savedQuery(std::nullopt)),
            SchemaObject(board(1)),
            relationObject(3, RelationKind::sequence),
            SchemaObject(RoutineInfo {4, QStringLiteral("public"), QStringLiteral("f"),
                                      RoutineKind::function, QStringLiteral("int"), QString(),
                                      false}),
            SchemaObject(
                TypeInfo {5, QStringLiteral("public"), QStringLiteral("mood"), TypeKind::enumType}),
            SchemaObject(ExtensionInfo {QStringLiteral("pgcrypto"), QStringLiteral("1.3"),
                                        QStringLiteral("public")}),
        };
        QList<ObjectHit> hits;
        for (const SchemaObject &object : objects)
            hits.append({object, {}});
        ExplorerRankedList list;
        QList<int> selected;
        QList<SchemaObject> opened;
        list.setOnSelect([&](int index) { selected.append(index); });
        list.setOnOpen([&](const SchemaObject &object) { opened.append(object); });
        list.resize(400, 600);
        list.setHits(hits);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centreOf(list, which));
        // all_of is true for an empty list, so the callback must first be shown to have run. The
        // number of calls is left open, since one double click may report its row more than once;
        // each report has to name the clicked row.
        QVERIFY(!selected.isEmpty());
        QVERIFY(std::all_of(selected.cbegin(), selected.cend(), [&](int i) { return i == which; }));
        // Comparing whole lists checks the count and the object together: exactly one entry for an
        // openable hit and an empty list for the others.
        QCOMPARE(opened, opens ? QList<SchemaObject> {objects.at(which)} : QList<SchemaObject>());
        // The list never moves its own selection.
        QCOMPARE(list.selectedIndex(), 0);
    }

    void subtitlesOfSavedWork()
    {
        const QRectF rect(0, 0, 400, 34);
        const auto boardRow = ExplorerHitDelegate::geometry({SchemaObject(board(2)), {}}, rect);
        // The board has two tiles and still gets no subtitle, so its width is exactly 0. A saved
        // query does get one, and its badge has to end at least 4 before the subtitle starts.
        QCOMPARE(boardRow.subtitle.width(), qreal(0));
        const auto withShortcut = ExplorerHitDelegate::geometry(
            {SchemaObject(savedQuery(QStringLiteral("rev"))), {}}, rect);
        QVERIFY(withShortcut.subtitle.width() > 0);
        QVERIFY(withShortcut.badge.right() + 4 <= withShortcut.subtitle.left());
    }

    // Detail pane.

    void noObjectShowsThePlaceholder()
    {
        test::ExplorerFixture f;
        ExplorerDetail detail(&f.store);
        // Comparing with a list of one means the placeholder is the pane's only label, not just
        // one of several.
        QCOMPARE(texts(detail.widget()), QStringList {QStringLiteral("Select an object")});
        detail.setObject(SchemaObject(board(0)));
        QVERIFY(!texts(detail.widget()).contains(QStringLiteral("Select an object")));
        // Going back to no object has to remove the board's labels at once. texts() would still
        // find them if they were only hidden or waiting for deletion in the pane.
        detail.setObject(std::nullopt);
        QCOMPARE(texts(detail.widget()), QStringList {QStringLiteral("Select an object")});
    }

    void sectionsFollowTheLoads()
    {
        test::ExplorerFixture f;
        QVERIFY(f.load(explorerCatalogue()));
        // Columns and triggers get one entry each, constraints are made to fail and indexes are
        // given nothing. One pass thus covers a filled section, an empty one and a failed one.
        f.provider->setColumns(11,
                               {ColumnInfo {1, QStringLiteral("id"), QStringLiteral("integer"),
                                            true, std::nullopt, true}});
        f.provider->setTriggers(
            11, {TriggerInfo {5, QStringLiteral("orders_audit"), QString(), QStringLiteral("O")}});
        // The repetition makes the message far too long for two lines in a pane 360 wide, which
        // the height checks at the end depend on.
        const QString longError
            = QStringLiteral("permission denied for table pg_constraint; ").repeated(12);
        f.provider->failLoad(test::FakeSchemaProvider::Load::constraints, 11, longError);
        // The hold begins after the catalogue has loaded and before an object is set, so it
        // catches the section loads. Set any earlier, it could hold up the catalogue; set any
        // later, the "Loading…" state could be missed.
        f.provider->setHoldLoads(true);
        ExplorerDetail detail(&f.store);
        detail.resize(360, 600);
        detail.show();
        detail.setObject(relationObject(11, RelationKind::table, QStringLiteral("orders")));
        const QString loading = QStringLiteral("Loading\u2026");
        QCOMPARE(sectionStates(detail), QStringList(4, loading));

        f.provider->releaseLoads();
        // Each section settles by itself: the failed constraints must neither block nor clear the
        // other three. The order is the one sectionStates uses.
        QTRY_COMPARE(sectionStates(detail),
                     (QStringList {QStringLiteral("id"), QStringLiteral("None"), longError,
                                   QStringLiteral("orders_audit")}));
        const auto *error
            = detail.widget()->findChild<QLabel *>(QStringLiteral("ExplorerDetailError"));
        QVERIFY(error);
        QCOMPARE(error->palette().color(QPalette::WindowText).red(), 0xFF);
        QVERIFY(error->wordWrap());
        // The label is at most two lines high, while heightForWidth shows that the full text would
        // need more at the same width. Together they prove that the message really is cut, which
        // is why the tooltip has to carry it whole.
        QVERIFY(error->height() <= 2 * error->fontMetrics().lineSpacing());
        QVERIFY(error->heightForWidth(error->width()) > 2 * error->fontMetrics().lineSpacing());
        QCOMPARE(error->toolTip(), longError);
    }

    void switchingRelationsRetriesOnlyWhatFailed()
    {
        test::ExplorerFixture f;
        QVERIFY(f.load(explorerCatalogue()));
        // Only the indexes of relation 11 fail; its other three loads succeed. The request counts
        // at the end tell these two cases apart.
        f.provider->failLoad(test::FakeSchemaProvider::Load::indexes, 11,
                             QStringLiteral("connection lost"));
        ExplorerDetail detail(&f.store);
        const SchemaObject orders
            = relationObject(11, RelationKind::table, QStringLiteral("orders"));
        detail.setObject(orders);
        QTRY_COMPARE(sectionStates(detail).at(1), QStringLiteral("connection lost"));
        // The cause of the failure is removed and an index is supplied, so a new request for
        // relation 11 would succeed. The pane has not asked again yet.
        f.provider->clearFailures();
        f.provider->setIndexes(
            11, {IndexInfo {7, QStringLiteral("orders_pkey"), true, true, QString()}});

        detail.setObject(relationObject(12, RelationKind::table, QStringLiteral("order_items")));
        // This is checked without waiting, so the columns of relation 12 have to be requested
        // during setObject itself.
        QCOMPARE(f.provider->requestedRelations(test::FakeSchemaProvider::Load::columns),
                 (QList<qint64> {11, 12}));
        // A redraw of the same relation asks nothing.
        detail.setObject(relationObject(12, RelationKind::table, QStringLiteral("order_items")));
        // An empty column list is a finished load shown as "None", not an error or a load still
        // running.
        QTRY_COMPARE(sectionStates(detail).at(0), QStringLiteral("None"));

        detail.setObject(orders);
        QTRY_COMPARE(sectionStates(detail).at(1), QStringLiteral("orders_pkey"));
        // The log reads 11 for the failed load, 12 for the other table and 11 again for the retry.
        // Setting relation 12 a second time left no entry.
        QCOMPARE(f.provider->requestedRelations(test::FakeSchemaProvider::Load::indexes),
                 (QList<qint64> {11, 12, 11}));
        // The other three sections of relation 11 had already succeeded, so returning to it must
        // reuse their results. A second 11 in one of these logs would mean that finished loads are
        // being repeated.
        for (auto load :
             {test::FakeSchemaProvider::Load::columns, test::FakeSchemaProvider::Load::constraints,
              test::FakeSchemaProvider::Load::triggers})
            QCOMPARE(f.provider->requestedRelations(load), (QList<qint64> {11, 12}));
    }

    void openButtonOfRelations_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hasOpen");
        QTest::addColumn<QString>("icon");
        // Table, view and foreign table can be opened; a sequence cannot, although it is a
        // relation and shows the same four sections. The same split applies to double clicks in
        // the tree and the list.
        QTest::newRow("table") << int(RelationKind::table) << true << QStringLiteral("tablecells");
        QTest::newRow("view") << int(RelationKind::view) << true
                              << QStringLiteral("rectangle.stack");
        QTest::newRow("foreign table")
            << int(RelationKind::foreignTable) << true << QStringLiteral("link.circle");
        QTest::newRow("sequence") << int(RelationKind::sequence) << false
                                  << QStringLiteral("number");
    }

    void openButtonOfRelations()
    {
        QFETCH(int, kind);
        QFETCH(bool, hasOpen);
        QFETCH(QString, icon);
        // No catalogue is loaded into this store. The title, section headings, icon and button
        // therefore have to come from the object alone, without waiting for a load.
        test::ExplorerFixture f;
        ExplorerDetail detail(&f.store);
        QList<SchemaObject> opened;
        detail.setOnOpen([&](const SchemaObject &object) { opened.append(object); });
        const SchemaObject shown = relationObject(40, RelationKind(kind), QStringLiteral("thing"));
        detail.setObject(shown);
        const QStringList all = texts(detail.widget());
        QVERIFY(all.contains(QStringLiteral("public.thing")));
        for (const QString &section : {QStringLiteral("Columns"), QStringLiteral("Indexes"),
                                       QStringLiteral("Constraints"), QStringLiteral("Triggers")})
            QVERIFY(all.contains(section));
        const auto symbols = detail.widget()->findChildren<KitSymbolView *>();
        QVERIFY(!symbols.isEmpty());
        // Sections may add symbols of their own later in the pane, so only the first one is
        // compared with the icon of the relation's kind.
        QCOMPARE(symbols.first()->symbol(), icon);
        auto *open
            = detail.widget()->findChild<QAbstractButton *>(QStringLiteral("ExplorerDetailOpen"));
        // For a sequence the button must be missing altogether, not just disabled. The block below
        // then has nothing to click.
        QCOMPARE(open != nullptr, hasOpen);
        if (open) {
            QCOMPARE(open->text(), QStringLiteral("Open"));
            open->click();
            QCOMPARE(opened, QList<SchemaObject> {shown});
        }
    }

    void aPrimaryKeyThatIsAlsoAForeignKey()
    {
        test::ExplorerFixture f;
        QVERIFY(f.load(explorerCatalogue()));
        // The last two flags make this column part of the primary key and a foreign key at once.
        // The target is assigned separately below, and the second column has neither role.
        ColumnInfo both {
            1,   QStringLiteral("customer_id"), QStringLiteral("integer"), true, std::nullopt, true,
            true};
        both.fkTarget
            = FKTarget {QStringLiteral("crm"), QStringLiteral("customers"), QStringLiteral("id")};
        ColumnInfo plain {2, QStringLiteral("note"), QStringLiteral("text")};
        f.provider->setColumns(12, {both, plain});
        ExplorerDetail detail(&f.store);
        detail.setObject(relationObject(12, RelationKind::table, QStringLiteral("order_items")));
        QTRY_COMPARE(sectionStates(detail).at(0), QStringLiteral("customer_id"));
        QStringList markers;
        for (const auto *marker : detail.widget()->findChildren<KitSymbolView *>(
                 QStringLiteral("ExplorerDetailColumnMarker")))
            markers.append(marker->symbol());
        // There is one marker per column, not one per role: the primary key wins over the foreign
        // key, and a column without a role gets the dotted circle.
        QCOMPARE(markers,
                 (QStringList {QStringLiteral("key.fill"), QStringLiteral("circle.dotted")}));
        const QStringList all = texts(detail.widget());
        // The foreign key still shows through its target, although the marker does not mention it.
        // The label has to match exactly, so the target's schema crm is left out of it.
        QVERIFY(all.contains(QStringLiteral("\u2192 customers.id")));
        // Only the first column is declared not null, so a second label would mean that the note
        // column was marked by mistake.
        QCOMPARE(all.count(QStringLiteral("NOT NULL")), 1);
    }

    // Thousands of sibling labels made each placement scan them all: showing a table of 1,500
    // columns took seconds. Every column is still listed, in order.
    void aWideTableListsEveryColumnInOrder()
    {
        test::ExplorerFixture f;
        QVERIFY(f.load(explorerCatalogue()));
        QList<ColumnInfo> columns;
        QStringList names;
        for (int i = 0; i < 1500; ++i) {
            // Padding to four digits makes the names c0000 to c1499, so each is unique and none is
            // the beginning of another.
            names.append(QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')));
            columns.append({i + 1, names.last(), QStringLiteral("text")});
        }
        f.provider->setColumns(12, columns);
        ExplorerDetail detail(&f.store);
        detail.resize(400, 600);
        detail.show();
        detail.setObject(relationObject(12, RelationKind::table, QStringLiteral("wide")));
        QTRY_COMPARE(sectionStates(detail).at(0), names.first());
        const QStringList all = texts(detail.widget());
        const qsizetype first = all.indexOf(names.first());
        QStringList listed;
        // Each of these plain columns adds two labels, its name and its type, so the names stand
        // at every second position: c0000 at first, "text" at first + 1, c0001 at first + 2. A
        // column with a NOT NULL label or a target would add another and break this step.
        for (qsizetype i = first; i < all.size() && listed.size() < names.size(); i += 2)
            listed.append(all.at(i));
        QCOMPARE(listed, names);
        // This finds the largest number of direct children under a single object. With 1,500
        // columns side by side in one parent it would be at least 1,500, so staying below 400
        // requires the rows to be split among nested containers.
        int widest = 0;
        for (const QWidget *widget : detail.widget()->findChildren<QWidget *>())
            widest = std::max(widest, int(widget->children().size()));
        // findChildren does not return the widget it is called on, so the pane's own children are
        // counted separately.
        widest = std::max(widest, int(detail.widget()->children().size()));
        QVERIFY2(widest < 400, qPrintable(QString::number(widest)));
    }

    void fieldsOfRoutinesTypesAndExtensions_data()
    {
        // This is a position in the objects list of the test below. The shown texts must occur in
        // the given order, with others allowed between them; an absent text must not occur at all,
        // and an empty one turns that check off.
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("absent");
        QTest::newRow("routine without arguments")
            << 0
            << QStringList {QStringLiteral("public.now_utc"), QStringLiteral("Returns"),
                            QStringLiteral("timestamptz"), QStringLiteral("Arguments"),
                            QStringLiteral("\u2014")}
            << QString();
        QTest::newRow("enum with values")
            << 1
            << QStringList {QStringLiteral("public.order_status"), QStringLiteral("Kind"),
                            QStringLiteral("Enums"), QStringLiteral("Values"),
                            QStringLiteral("open, paid, shipped")}
            << QString();
        // Both this type and the one before it are enums, but the catalogue has values only for
        // the earlier one. Without an entry the whole "Values" field is left out, whereas a
        // routine without arguments keeps its field and shows a dash.
        QTest::newRow("enum without an entry")
            << 2 << QStringList {QStringLiteral("Kind"), QStringLiteral("Enums")}
            << QStringLiteral("Values");
        QTest::newRow("domain") << 3
                                << QStringList {QStringLiteral("Kind"), QStringLiteral("Domains")}
                                << QStringLiteral("Values");
        // An extension is titled by its bare name, with its schema in a field of its own. The
        // qualified form must therefore not appear.
        QTest::newRow("extension")
            << 4
            << QStringList {QStringLiteral("pgcrypto"), QStringLiteral("Version"),
                            QStringLiteral("1.3"), QStringLiteral("Schema"),
                            QStringLiteral("public")}
            << QStringLiteral("public.pgcrypto");
    }

    void fieldsOfRoutinesTypesAndExtensions()
    {
        QFETCH(int, which);
        QFETCH(QStringList, shown);
        QFETCH(QString, absent);
        const QString pub = QStringLiteral("public");
        const QList<SchemaObject> objects {
            SchemaObject(RoutineInfo {20, pub, QStringLiteral("now_utc"), RoutineKind::function,
                                      QStringLiteral("timestamptz"), QString(), false}),
            SchemaObject(TypeInfo {30, pub, QStringLiteral("order_status"), TypeKind::enumType}),
            SchemaObject(TypeInfo {32, pub, QStringLiteral("mood"), TypeKind::enumType}),
            SchemaObject(TypeInfo {31, pub, QStringLiteral("email"), TypeKind::domain}),
            SchemaObject(ExtensionInfo {QStringLiteral("pgcrypto"), QStringLiteral("1.3"), pub}),
        };
        test::ExplorerFixture f;
        QVERIFY(f.load(explorerCatalogue()));
        ExplorerDetail detail(&f.store);
        detail.setObject(objects.at(which));
        const QStringList all = texts(detail.widget());
        // Each search starts just after the previous match, which enforces the order. For the
        // extension, "public" counts only if it comes after "Schema", so a value is tied to the
        // heading before it.
        qsizetype from = 0;
        for (const QString &text : shown) {
            const qsizetype at = all.indexOf(text, from);
            // On failure the message gives the text that was not found and all labels of the pane,
            // joined by bars.
            QVERIFY2(at >= 0, qPrintable(text + QStringLiteral(" in ") + all.join(u'|')));
            from = at + 1;
        }
        if (!absent.isEmpty())
            QVERIFY(!all.contains(absent));
        QVERIFY(
            !detail.widget()->findChild<QAbstractButton *>(QStringLiteral("ExplorerDetailOpen")));
    }

    void savedQueryPane()
    {
        test::ExplorerFixture f;
        ExplorerDetail detail(&f.store);
        QList<SchemaObject> opened;
        detail.setOnOpen([&](const SchemaObject &object) { opened.append(object); });
        const SchemaObject query(savedQuery(std::nullopt));
        detail.setObject(query);
        // The query has no shortcut, so the badge must not exist at all; an empty badge would fail
        // here too.
        QVERIFY(!detail.widget()->findChild<QLabel *>(QStringLiteral("ExplorerDetailBadge")));
        const auto *sql = detail.widget()->findChild<QLabel *>(QStringLiteral("ExplorerDetailSQL"));
        QVERIFY(sql);
        QCOMPARE(sql->text(), QStringLiteral("SELECT sum(total) FROM orders"));
        QVERIFY(sql->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        auto *run
            = detail.widget()->findChild<QAbstractButton *>(QStringLiteral("ExplorerDetailOpen"));
        QVERIFY(run);
        // The button has the same object name and uses the same callback as "Open" on a relation;
        // only its text differs for a saved query.
        QCOMPARE(run->text(), QStringLiteral("Run"));
        run->click();
        QCOMPARE(opened, QList<SchemaObject> {query});

        // The id is the same as before and only the shortcut differs, so the pane has to refresh
        // when the content changes, not just when another object is chosen.
        detail.setObject(SchemaObject(savedQuery(QStringLiteral("rev"))));
        const auto *badge
            = detail.widget()->findChild<QLabel *>(QStringLiteral("ExplorerDetailBadge"));
        QVERIFY(badge);
        QCOMPARE(badge->text(), QStringLiteral("rev"));
    }

    // A saved script of megabytes shows its beginning: a label lays out its whole text at
    // once, and the window held for minutes on 10 MB. The pane is laid out here.
    void savedQueryPaneShowsTheBeginningOfAHugeScript()
    {
        test::ExplorerFixture f;
        ExplorerDetail detail(&f.store);
        SavedQuerySummary huge = savedQuery(std::nullopt);
        const QString statement = QStringLiteral("SELECT id, note FROM events WHERE id = 1;\n");
        // The statement has 42 characters with its line break, which makes 4,200,000 characters in
        // total.
        huge.sql = statement.repeated(100000);
        detail.setObject(SchemaObject(huge));
        detail.widget()->resize(480, 600);
        // Asking for the size hint forces the pane to measure its labels, so an uncut script would
        // already cost its full layout time here.
        QVERIFY(detail.widget()->sizeHint().isValid());
        const auto *sql = detail.widget()->findChild<QLabel *>(QStringLiteral("ExplorerDetailSQL"));
        QVERIFY(sql);
        // The label holds the first 10,000 characters plus the ellipsis. Taking off that last
        // character must leave an exact beginning of the script.
        QCOMPARE(sql->text().size(), 10001);
        QVERIFY(huge.sql.startsWith(sql->text().chopped(1)));
        QVERIFY(sql->text().endsWith(QChar(0x2026)));
    }

    void boardPane_data()
    {
        QTest::addColumn<int>("tiles");
        QTest::addColumn<QString>("badge");
        // The badge reads tiles out of 15, and the two rows cover both ends of that range.
        QTest::newRow("empty") << 0 << QStringLiteral("0/15");
        QTest::newRow("full") << 15 << QStringLiteral("15/15");
    }

    void boardPane()
    {
        QFETCH(int, tiles);
        QFETCH(QString, badge);
        test::ExplorerFixture f;
        ExplorerDetail detail(&f.store);
        detail.setObject(SchemaObject(board(tiles)));
        const auto *count
            = detail.widget()->findChild<QLabel *>(QStringLiteral("ExplorerDetailBadge"));
        QVERIFY(count);
        QCOMPARE(count->text(), badge);
        const QStringList all = texts(detail.widget());
        // The hint appears exactly when there are no tiles; a full board that still showed it
        // would fail as well.
        QCOMPARE(all.contains(QStringLiteral("No tiles yet.")), tiles == 0);
        QStringList tileRows;
        // The title, the badge and the "No tiles yet." hint do not begin with lower case "tile ",
        // so only tile rows are collected. Comparing them with the board's own list checks number
        // and order, and with no tiles both lists are empty.
        for (const QString &text : all) {
            if (text.startsWith(QStringLiteral("tile ")))
                tileRows.append(text);
        }
        QCOMPARE(tileRows, board(tiles).tileNames);
        // The button is required in both cases, so even an empty board can be opened from its
        // pane.
        QVERIFY(
            detail.widget()->findChild<QAbstractButton *>(QStringLiteral("ExplorerDetailOpen")));
    }
};

// A Q_OBJECT class defined in a source file needs its .moc file included after it, as done below;
// without that its meta-object and test slots would be undefined.
VANTOREL_WIDGET_TEST_MAIN(UiExplorerViewsTest)

#include "tst_ui_explorer_views.moc"
