/*
 * Drives ExplorerDrawerState over a fixture workspace and checks what the left column shows, what
 * each key does, which tab opens and when saved queries and boards are read again. A typical test
 * fills the fixture, loads a catalogue, builds a Drawer, sets a query, then presses keys or moves
 * the selection. Drawer counts the choose and dismiss calls, and selectedTab turns the visible tab
 * into text that a data row can spell out. The workspace's quick open flag is shared state: the
 * drawer handles keys while it is on, and switching it on starts a new opening.
 */
#include "fixtures/ExplorerWorkspace.h"
#include "fixtures/TestSupport.h"

#include "core/explorer/ExplorerDrawerState.h"
#include "core/store/Board.h"
#include "core/store/SavedQuery.h"

#include <QSignalSpy>

using namespace vantorel;
using Column = ExplorerDrawerState::LeftColumn;
using Action = ExplorerDrawerState::KeyAction;
using Mode = ExplorerDrawerState::KeyMode;

// These types serve as test data columns, which requires them to be known metatypes. The macro has
// to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(vantorel::ExplorerDrawerState::LeftColumn)
Q_DECLARE_METATYPE(vantorel::ExplorerDrawerState::KeyAction)
Q_DECLARE_METATYPE(vantorel::ExplorerDrawerState::KeyMode)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// A fixed moment in UTC keeps the order of saved queries the same on each run; tests shift it to
// make a query older or newer.
const QDateTime kNoon = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

// A drawer over the fixture's workspace that counts its two actions.
struct Drawer
{
    // Held by reference, so the fixture must be declared before the Drawer and outlive it.
    test::ExplorerWorkspace &f;
    // Both counters stay at 0 when the drawer is built without counting actions.
    int chosen = 0;
    int dismissed = 0;
    std::unique_ptr<ExplorerDrawerState> state;

    // With countActions false the callbacks stay empty, which is how two tests reach the drawer's
    // own behaviour of closing on a choice and on Escape.
    explicit Drawer(test::ExplorerWorkspace &fixture, bool countActions = true) : f(fixture)
    {
        ExplorerDrawerState::Actions actions;
        if (countActions) {
            // The callbacks hold this, so a Drawer has to stay where it was built.
            actions.onChoose = [this] {
                ++chosen;
            };
            actions.onDismiss = [this] {
                ++dismissed;
            };
        }
        state = std::make_unique<ExplorerDrawerState>(f.workspace, &f.context(), actions);
    }
    // Lets a test write drawer->x for the state under test and drawer.x for the counters and name
    // lists of this wrapper.
    ExplorerDrawerState *operator->() const { return state.get(); }

    QStringList hitNames() const
    {
        QStringList names;
        for (const ObjectHit &hit : state->hits())
            names.append(hit.object.name());
        return names;
    }
    // Reads the summaries in the model and not the stored objects, so a test can see whether a
    // stored change has been synced yet.
    QStringList savedQueryNames() const
    {
        QStringList names;
        for (const SavedQuerySummary &query : state->model()->savedQueries())
            names.append(query.name);
        return names;
    }
    // Like savedQueryNames, this shows the last synced names in the model's order.
    QStringList boardNames() const
    {
        QStringList names;
        for (const BoardSummary &board : state->model()->boards())
            names.append(board.name);
        return names;
    }
};

// The tab the workspace shows: its kind's case and what names it, or "none".
QString selectedTab(const WorkspaceState &workspace)
{
    for (const WorkspaceTab &tab : workspace.tabs()) {
        if (tab.id != workspace.selectedTabID())
            continue;
        // Each case returns, so a kind without a case would leave the loop running and end up as
        // "none".
        switch (tab.kind.kindCase()) {
        case WorkspaceTab::Kind::Case::sql:
            // A saved query Revenue holding SELECT 42 reads "sql Revenue SELECT 42". Without
            // initial SQL the text ends in a space.
            return QStringLiteral("sql ") + tab.title + QLatin1Char(' ')
                + tab.initialSQL.value_or(QString());
        case WorkspaceTab::Kind::Case::tableData:
            return QStringLiteral("table ") + tab.kind.schema() + QLatin1Char('.')
                + tab.kind.table();
        case WorkspaceTab::Kind::Case::tableStructure:
            return QStringLiteral("structure");
        case WorkspaceTab::Kind::Case::board:
            return QStringLiteral("board ") + tab.title;
        }
    }
    return QStringLiteral("none");
}

} // namespace

class ExplorerDrawerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Spaces and tabs count as blank but line breaks do not. Testing trimmed().isEmpty() would get
    // the line feed and line separator rows wrong, since trimming removes those too.
    void blankQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("blank");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("spaces") << QStringLiteral("   ") << true;
        QTest::newRow("tab") << QStringLiteral(" \t ") << true;
        QTest::newRow("no-break space") << QStringLiteral("\u00A0") << true;
        QTest::newRow("ideographic space") << QStringLiteral("\u3000") << true;
        QTest::newRow("line feed") << QStringLiteral("\n") << false;
        QTest::newRow("line separator") << QStringLiteral("\u2028") << false;
        QTest::newRow("full stop") << QStringLiteral(" . ") << false;
        QTest::newRow("letter") << QStringLiteral(" a") << false;
    }

    void blankQueries()
    {
        QFETCH(QString, query);
        QFETCH(bool, blank);
        QCOMPARE(ExplorerDrawerState::isBlank(query), blank);
    }

    // What the left column shows for browsing or a query, tree rows or none, and the state of
    // the catalogue's relation list.
    void leftColumn_data()
    {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<bool>("savedQuery");
        QTest::addColumn<QString>("query");
        QTest::addColumn<Column>("column");
        QTest::addColumn<bool>("banner");
        // The saved query provides a tree row before the catalogue has any, so the tree stays and
        // the loading notice moves to the banner.
        QTest::newRow("rows, loading") << "idle" << true << "" << Column::tree << true;
        QTest::newRow("rows, failed") << "failed" << true << "" << Column::tree << true;
        QTest::newRow("rows, loaded") << "loaded" << false << "" << Column::tree << false;
        // A catalogue that loaded with nothing in it still shows the tree; the loading column is
        // for a list that is not loaded.
        QTest::newRow("no rows, loaded") << "empty" << false << "" << Column::tree << false;
        // A single space is a blank query, so this row counts as browsing and not as a search
        // without hits.
        QTest::newRow("no rows, loading")
            << "idle" << false << " " << Column::centredLoading << false;
        // A failed list shows the same column as one that is still loading.
        QTest::newRow("no rows, failed")
            << "failed" << false << "" << Column::centredLoading << false;
        QTest::newRow("hits") << "loaded" << false << "ord" << Column::hitList << false;
        // The text "rev" finds the saved query Revenue, which does not depend on the catalogue,
        // and hits are shown without a banner.
        QTest::newRow("hits while loading") << "idle" << true << "rev" << Column::hitList << false;
        QTest::newRow("no hit, loading")
            << "idle" << true << "zzz" << Column::centredLoading << false;
        QTest::newRow("no hit, failed")
            << "failed" << false << "zzz" << Column::centredLoading << false;
        // Only a loaded list can prove that nothing matches; the two rows above, with the same
        // query, get the loading column.
        QTest::newRow("no hit, loaded") << "loaded" << false << "zzz" << Column::noMatch << false;
    }

    void leftColumn()
    {
        QFETCH(QString, catalogue);
        QFETCH(bool, savedQuery);
        QFETCH(QString, query);
        QFETCH(Column, column);
        QFETCH(bool, banner);
        test::ExplorerWorkspace f;
        // The saved query and the catalogue are both in place before the Drawer is built, so this
        // covers the state it starts with.
        if (savedQuery)
            f.addQuery(QStringLiteral("Revenue"), QStringLiteral("SELECT 1"), kNoon);
        // The value "idle" matches none of these branches and leaves the catalogue unloaded.
        if (catalogue == QLatin1String("loaded"))
            QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        if (catalogue == QLatin1String("empty")) {
            SchemaTopLevel empty;
            empty.schemas = Loaded<QList<SchemaInfo>>::loaded({});
            empty.relations = Loaded<QList<RelationInfo>>::loaded({});
            QVERIFY(f.load(empty));
        }
        if (catalogue == QLatin1String("failed"))
            QVERIFY(f.loadFailing());
        Drawer drawer(f);
        drawer->setQuery(query);
        QCOMPARE(drawer->leftColumn(), column);
        QCOMPARE(drawer->showsLoadingBanner(), banner);
    }

    void leftColumnFollowsTheCatalogue()
    {
        test::ExplorerWorkspace f;
        // Built before the catalogue loads, so the new hits have to arrive through the drawer's
        // own updates.
        Drawer drawer(f);
        drawer->setQuery(QStringLiteral("orders"));
        QCOMPARE(drawer->leftColumn(), Column::centredLoading);
        // The spies start after setQuery, so signals from the typing are not counted. The checks
        // below ask for at least one signal, not an exact number.
        QSignalSpy column(drawer.state.get(), &ExplorerDrawerState::leftColumnChanged);
        QSignalSpy hits(drawer.state.get(), &ExplorerDrawerState::hitsChanged);
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        QVERIFY(!column.isEmpty());
        QVERIFY(!hits.isEmpty());
        QCOMPARE(drawer->leftColumn(), Column::hitList);
        QCOMPARE(drawer.hitNames().first(), QStringLiteral("orders"));
    }

    void keyTable_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<Action>("action");
        const Qt::KeyboardModifiers none;
        // Both modes get the same keys; b picks the expected action where browsing moves in the
        // tree and searching moves in the hits.
        for (const Mode mode : {Mode::browsing, Mode::searching}) {
            const bool b = mode == Mode::browsing;
            const QByteArray m = b ? "browsing " : "searching ";
            QTest::newRow(m + "Return")
                << mode << int(Qt::Key_Return) << none << Action::openSelected;
            // The keypad's Enter carries the keypad modifier, so that modifier must not turn the
            // key into an unknown combination.
            QTest::newRow(m + "keypad Enter")
                << mode << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                << Action::openSelected;
            QTest::newRow(m + "Escape") << mode << int(Qt::Key_Escape) << none << Action::dismiss;
            // Left and Right fold and unfold tree rows while browsing. A hit list has nothing to
            // fold, so the keys are let through while searching.
            QTest::newRow(m + "Left")
                << mode << int(Qt::Key_Left) << none << (b ? Action::collapse : Action::letThrough);
            QTest::newRow(m + "Right")
                << mode << int(Qt::Key_Right) << none << (b ? Action::expand : Action::letThrough);
            QTest::newRow(m + "Down")
                << mode << int(Qt::Key_Down) << none << (b ? Action::treeDown : Action::hitDown);
            QTest::newRow(m + "Up")
                << mode << int(Qt::Key_Up) << none << (b ? Action::treeUp : Action::hitUp);
            // macOS marks the arrows as keypad keys.
            QTest::newRow(m + "keypad Up")
                << mode << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                << (b ? Action::treeUp : Action::hitUp);
            // Shift is ignored on an arrow, whereas Control, Alt and Meta in the rows below make
            // the key pass through.
            QTest::newRow(m + "Shift+Down")
                << mode << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                << (b ? Action::treeDown : Action::hitDown);
            QTest::newRow(m + "Ctrl+Left")
                << mode << int(Qt::Key_Left) << Qt::KeyboardModifiers(Qt::ControlModifier)
                << Action::letThrough;
            QTest::newRow(m + "Alt+Return")
                << mode << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::AltModifier)
                << Action::letThrough;
            QTest::newRow(m + "Meta+Down")
                << mode << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::MetaModifier)
                << Action::letThrough;
            QTest::newRow(m + "letter") << mode << int(Qt::Key_A) << none << Action::letThrough;
            QTest::newRow(m + "Tab") << mode << int(Qt::Key_Tab) << none << Action::letThrough;
        }
        // Keys that do something in the other two modes must pass through when the drawer is
        // inactive.
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape), int(Qt::Key_Down),
                              int(Qt::Key_Left), int(Qt::Key_A)})
            QTest::newRow(QByteArray("inactive ") + QByteArray::number(key))
                << Mode::inactive << key << Qt::KeyboardModifiers() << Action::letThrough;
    }

    void keyTable()
    {
        QFETCH(Mode, mode);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(Action, action);
        // The mapping takes the mode as an argument, so the whole table runs without a workspace
        // or a drawer.
        QCOMPARE(ExplorerDrawerState::keyAction(mode, key, modifiers), action);
    }

    void keysDriveTheTreeWhileBrowsingAndTheHitsWhileSearching()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Drawer drawer(f);
        // Quick open is still off, so the drawer reports the key as not handled.
        QVERIFY(!drawer->handleKey(Qt::Key_Down, {}));
        f.workspace->setQuickOpenActive(true);
        QCOMPARE(drawer->keyMode(), Mode::browsing);
        // The schema has to be expanded, or there would be no group row below it for Down to
        // reach.
        drawer->model()->setExpanded({BrowseNodeID::schema(1)});
        drawer->model()->setTreeSelection(BrowseNodeID::schema(1));
        // Down enters the tables group, Right expands it, Left collapses it and Up returns to the
        // schema. Each step relies on the selection left by the one before.
        QVERIFY(drawer->handleKey(Qt::Key_Down, {}));
        QCOMPARE(drawer->model()->treeSelection(),
                 BrowseNodeID::relationGroup(1, RelationKind::table));
        QVERIFY(drawer->handleKey(Qt::Key_Right, {}));
        QVERIFY(drawer->model()->expanded().contains(
            BrowseNodeID::relationGroup(1, RelationKind::table)));
        QVERIFY(drawer->handleKey(Qt::Key_Left, {}));
        QVERIFY(!drawer->model()->expanded().contains(
            BrowseNodeID::relationGroup(1, RelationKind::table)));
        QVERIFY(drawer->handleKey(Qt::Key_Up, {}));
        QCOMPARE(drawer->model()->treeSelection(), BrowseNodeID::schema(1));

        drawer->setQuery(QStringLiteral("ord"));
        QCOMPARE(drawer->keyMode(), Mode::searching);
        // Remembered so that the unhandled Left below can be shown to leave the tree alone while
        // searching.
        const auto tree = drawer->model()->treeSelection();
        QVERIFY(drawer->handleKey(Qt::Key_Down, {}));
        QCOMPARE(drawer->selectedIndex(), 1);
        QVERIFY(!drawer->handleKey(Qt::Key_Left, {}));
        QCOMPARE(drawer->model()->treeSelection(), tree);
        QVERIFY(drawer->handleKey(Qt::Key_Escape, {}));
        QCOMPARE(drawer.dismissed, 1);
        // Dismissing keeps the query; it is cleared at the next opening.
        QCOMPARE(drawer->query(), QStringLiteral("ord"));
    }

    void hitSelectionIsClamped_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("expected");
        // "ord" finds six objects.
        QTest::newRow("down from the first") << 0 << 1 << 1;
        QTest::newRow("up on the first") << 0 << -1 << 0;
        QTest::newRow("down on the last") << 5 << 1 << 5;
        QTest::newRow("up from the last") << 5 << -1 << 4;
        // The stored index is brought into 0 to 5 before the step is added. So 40 becomes 5 and a
        // step down stays at 5, while a step up gives 4; adding first would give 39 and end at 5.
        QTest::newRow("down from beyond the end") << 40 << 1 << 5;
        QTest::newRow("up from beyond the end") << 40 << -1 << 4;
        // In the same way -3 becomes 0 first, and one step down gives 1.
        QTest::newRow("down from below zero") << -3 << 1 << 1;
    }

    void hitSelectionIsClamped()
    {
        QFETCH(int, stored);
        QFETCH(int, step);
        QFETCH(int, expected);
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Drawer drawer(f);
        drawer->setQuery(QStringLiteral("ord"));
        // The six are orders, open_orders, order_totals, orders_id_seq, order_total and
        // order_status. The expected indexes in the data rows depend on this count.
        QCOMPARE(drawer->hits().size(), 6);
        // The setter keeps the number as given, even out of range; the clamping happens when the
        // index is used.
        drawer->setSelectedIndex(stored);
        drawer->moveHitSelection(step);
        QCOMPARE(drawer->selectedIndex(), expected);
    }

    void noHitsLeaveTheSelectionAlone()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Drawer drawer(f);
        drawer->setQuery(QStringLiteral("zzz"));
        drawer->setSelectedIndex(3);
        drawer->moveHitSelection(1);
        QCOMPARE(drawer->selectedIndex(), 3);
        // Without hits the clamped index is 0 although no hit has that index, so callers must
        // check selectedObject before using it.
        QCOMPARE(drawer->clampedIndex(), 0);
        QVERIFY(!drawer->selectedObject());
    }

    void typingSelectsTheBestHit()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Drawer drawer(f);
        drawer->setQuery(QStringLiteral("or"));
        // Moves off the first hit so that the reset to 0 by the next setQuery can be seen.
        drawer->setSelectedIndex(2);
        drawer->setQuery(QStringLiteral("ord"));
        QCOMPARE(drawer->selectedIndex(), 0);
        QCOMPARE(drawer->selectedObject()->name(), drawer.hitNames().first());
    }

    // Each kind opened from the detail pane or a double click, and with Return on its hit.
    void openPerKind_data()
    {
        // The tab column uses the wording of selectedTab, and "none" marks a kind that has no tab
        // to open.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tab");
        QTest::newRow("table") << "customers"
                               << "customers"
                               << "table public.customers";
        QTest::newRow("partitioned table") << "events"
                                           << "events"
                                           << "table public.events";
        // Views, materialized views and foreign tables are expected in the same data tab as
        // ordinary tables.
        QTest::newRow("view") << "open_orders"
                              << "open_orders"
                              << "table public.open_orders";
        QTest::newRow("materialized view") << "order_totals"
                                           << "order_totals"
                                           << "table public.order_totals";
        QTest::newRow("foreign table") << "remote_items"
                                       << "remote_items"
                                       << "table public.remote_items";
        // The lower-case query finds the capitalised name, and the tab must carry the SQL stored
        // with it.
        QTest::newRow("saved query") << "revenue"
                                     << "Revenue"
                                     << "sql Revenue SELECT 42";
        QTest::newRow("board") << "sales board"
                               << "Sales board"
                               << "board Sales board";
        QTest::newRow("sequence") << "orders_id_seq"
                                  << "orders_id_seq"
                                  << "none";
        // The parenthesis makes the routine the best hit; the materialized view order_totals
        // begins with the same letters.
        QTest::newRow("routine") << "order_total("
                                 << "order_total"
                                 << "none";
        QTest::newRow("type") << "order_status"
                              << "order_status"
                              << "none";
        QTest::newRow("extension") << "pgcrypto"
                                   << "pgcrypto"
                                   << "none";
    }

    void openPerKind()
    {
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(QString, tab);
        const bool opens = tab != QLatin1String("none");
        // Each route gets its own workspace, so a tab opened by the first cannot satisfy the check
        // for the second.
        for (const bool withReturn : {false, true}) {
            test::ExplorerWorkspace f;
            f.addQuery(QStringLiteral("Revenue"), QStringLiteral("SELECT 42"), kNoon);
            f.addBoard(QStringLiteral("Sales board"), 0, {QStringLiteral("Daily")});
            QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
            Drawer drawer(f);
            // Needed for the Return route, since an inactive drawer does not handle keys.
            f.workspace->setQuickOpenActive(true);
            drawer->setQuery(query);
            // Checked first because the selected object is dereferenced next.
            QVERIFY(!drawer->hits().isEmpty());
            QCOMPARE(drawer->selectedObject()->name(), name);
            // Return counts as handled even for a kind that opens nothing.
            if (withReturn)
                QVERIFY(drawer->handleKey(Qt::Key_Return, {}));
            else
                drawer->open(*drawer->selectedObject());
            QCOMPARE(selectedTab(*f.workspace), tab);
            // The choose action must run once when a tab opens and not at all otherwise, so a
            // sequence or a type does not end the drawer's use.
            QCOMPARE(drawer.chosen, opens ? 1 : 0);
        }
    }

    void returnWithoutAnOpenableSelectionDoesNothing_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::newRow("nothing selected") << "none";
        QTest::newRow("schema row") << "schema";
        QTest::newRow("group row") << "group";
        // The relation is selected while its schema and group have not been expanded, so the
        // selection points at a row that is not on show.
        QTest::newRow("hidden row") << "hidden";
        QTest::newRow("no hits") << "no hits";
    }

    void returnWithoutAnOpenableSelectionDoesNothing()
    {
        QFETCH(QString, selection);
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Drawer drawer(f);
        f.workspace->setQuickOpenActive(true);
        if (selection == QLatin1String("schema"))
            drawer->model()->setTreeSelection(BrowseNodeID::schema(1));
        if (selection == QLatin1String("group")) {
            drawer->model()->setExpanded({BrowseNodeID::schema(1)});
            drawer->model()->setTreeSelection(BrowseNodeID::relationGroup(1, RelationKind::table));
        }
        // The same relation opens in returnOnATreeRowOpensIt, where its schema and group are
        // expanded first.
        if (selection == QLatin1String("hidden"))
            drawer->model()->setTreeSelection(BrowseNodeID::relation(11));
        if (selection == QLatin1String("no hits"))
            drawer->setQuery(QStringLiteral("zzz"));
        // The drawer takes the key although there is nothing to open, so Return does not travel on
        // to another handler.
        QVERIFY(drawer->handleKey(Qt::Key_Return, {}));
        QCOMPARE(selectedTab(*f.workspace), QStringLiteral("none"));
        QCOMPARE(drawer.chosen, 0);
        // Quick open stays on, which leaves the user free to pick something else.
        QVERIFY(f.workspace->quickOpenActive());
    }

    void returnOnATreeRowOpensIt()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        // No counting actions here, because the last check is about the default one.
        Drawer drawer(f, false);
        f.workspace->setQuickOpenActive(true);
        // Both levels above the relation must be expanded, or its row is hidden and Return does
        // nothing.
        drawer->model()->setExpanded(
            {BrowseNodeID::schema(1), BrowseNodeID::relationGroup(1, RelationKind::table)});
        drawer->model()->setTreeSelection(BrowseNodeID::relation(11));
        QVERIFY(drawer->handleKey(Qt::Key_Enter, Qt::KeypadModifier));
        QCOMPARE(selectedTab(*f.workspace), QStringLiteral("table public.orders"));
        // The default choice closes the drawer.
        QVERIFY(!f.workspace->quickOpenActive());
    }

    void afterTheHitsShrinkReturnOpensTheLastHit()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Drawer drawer(f);
        f.workspace->setQuickOpenActive(true);
        drawer->setQuery(QStringLiteral("ord"));
        // Index 4 is valid among the six hits of the full catalogue but lies beyond the two that
        // remain later.
        drawer->setSelectedIndex(4);
        // Of the relations kept, orders and open_orders match "ord" and customers does not, which
        // leaves two hits.
        SchemaTopLevel fewer = test::ExplorerWorkspace::catalogue();
        fewer.relations = Loaded<QList<RelationInfo>>::loaded(
            {test::ExplorerWorkspace::relation(10, QStringLiteral("customers"),
                                               RelationKind::table),
             test::ExplorerWorkspace::relation(11, QStringLiteral("orders"), RelationKind::table),
             test::ExplorerWorkspace::relation(14, QStringLiteral("open_orders"),
                                               RelationKind::view)});
        // The routine order_total and the type order_status would match as well, so both lists are
        // emptied.
        fewer.routines = Loaded<QList<RoutineInfo>>::loaded({});
        fewer.types = Loaded<QList<TypeInfo>>::loaded({});
        QVERIFY(f.load(fewer));
        QCOMPARE(drawer->hits().size(), 2);
        // The stored 4 is not rewritten when the list shrinks. Reading it through clampedIndex
        // gives 1, the last of two hits, and Return opens that one.
        QCOMPARE(drawer->selectedIndex(), 4);
        QCOMPARE(drawer->clampedIndex(), 1);
        const QString last = drawer.hitNames().last();
        QVERIFY(drawer->handleKey(Qt::Key_Return, {}));
        QCOMPARE(selectedTab(*f.workspace), QStringLiteral("table public.") + last);
    }

    void aQueryOfPunctuationListsEveryObject()
    {
        test::ExplorerWorkspace f;
        f.addQuery(QStringLiteral("Revenue"), QStringLiteral("SELECT 42"), kNoon);
        f.addBoard(QStringLiteral("Sales board"), 0);
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Drawer drawer(f);
        drawer->setQuery(QStringLiteral("."));
        // A full stop is not blank, so the drawer is searching, yet it holds no letter or digit
        // that could rule an object out.
        QVERIFY(!drawer->isBrowsing());
        QCOMPARE(drawer->hits().size(), drawer->model()->allObjects().size());
        // Ten catalogue objects plus one saved query and one board.
        QCOMPARE(drawer->hits().size(), 12);
    }

    void openingStartsAfresh()
    {
        test::ExplorerWorkspace f;
        f.addQuery(QStringLiteral("Revenue"), QStringLiteral("SELECT 42"), kNoon);
        f.addBoard(QStringLiteral("Sales board"), 0);
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        // Built without counting actions so that Escape really switches quick open off further
        // down.
        Drawer drawer(f, false);
        // Attached before the flag is switched on, so the first opening is counted too.
        QSignalSpy opened(drawer.state.get(), &ExplorerDrawerState::opened);
        // Entering the window lists the saved work with its groups open.
        QVERIFY(drawer->model()->expanded().contains(BrowseNodeID::savedQueriesGroup()));
        QVERIFY(drawer->model()->expanded().contains(BrowseNodeID::boardsGroup()));

        f.workspace->setQuickOpenActive(true);
        QCOMPARE(opened.size(), 1);
        // The query, the index and both groups are moved away from their starting values, which
        // gives the second opening something to reset.
        drawer->setQuery(QStringLiteral("ord"));
        drawer->setSelectedIndex(2);
        drawer->model()->removeExpanded(BrowseNodeID::savedQueriesGroup());
        drawer->model()->removeExpanded(BrowseNodeID::boardsGroup());
        QVERIFY(drawer->handleKey(Qt::Key_Escape, {}));
        QVERIFY(!f.workspace->quickOpenActive());
        QVERIFY(!drawer->isActive());
        // Closing leaves the old query in place, so the reset seen below belongs to the opening.
        QCOMPARE(drawer->query(), QStringLiteral("ord"));

        f.workspace->setQuickOpenActive(true);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(drawer->query(), QString());
        QCOMPARE(drawer->selectedIndex(), 0);
        QVERIFY(drawer->model()->expanded().contains(BrowseNodeID::savedQueriesGroup()));
        QVERIFY(drawer->model()->expanded().contains(BrowseNodeID::boardsGroup()));
    }

    void aDrawerMadeOpenSkipsTheOpeningSteps()
    {
        test::ExplorerWorkspace f;
        // Switched on before the Drawer exists, so the drawer finds itself active and sees no
        // change from off to on.
        f.workspace->setQuickOpenActive(true);
        Drawer drawer(f);
        QVERIFY(drawer->isActive());
        QSignalSpy opened(drawer.state.get(), &ExplorerDrawerState::opened);
        drawer->setQuery(QStringLiteral("x"));
        // Lets queued work run first; an opening step that was merely delayed would otherwise go
        // unnoticed by the next two checks.
        QCoreApplication::processEvents();
        QCOMPARE(opened.size(), 0);
        QCOMPARE(drawer->query(), QStringLiteral("x"));
    }

    void onlyThisConnectionsSavedWorkIsListed()
    {
        test::ExplorerWorkspace f;
        const QUuid other = QUuid::createUuid();
        // The items are added in an order that differs from the expected one. Queries come out
        // newest first, so noon precedes the day before, and boards come out by their number, 1
        // before 2.
        f.addQuery(QStringLiteral("Mine old"), QStringLiteral("SELECT 1"), kNoon.addDays(-1));
        f.addQuery(QStringLiteral("Theirs"), QStringLiteral("SELECT 2"), kNoon, other);
        f.addQuery(QStringLiteral("Mine new"), QStringLiteral("SELECT 3"), kNoon);
        f.addBoard(QStringLiteral("Second"), 2);
        f.addBoard(QStringLiteral("Their board"), 0, {}, other);
        f.addBoard(QStringLiteral("First"), 1);
        Drawer drawer(f);
        QCOMPARE(drawer.savedQueryNames(),
                 (QStringList {QStringLiteral("Mine new"), QStringLiteral("Mine old")}));
        QCOMPARE(drawer.boardNames(),
                 (QStringList {QStringLiteral("First"), QStringLiteral("Second")}));
        // The text occurs in both names of the other connection, so an empty result shows that the
        // search leaves them out as well.
        drawer->setQuery(QStringLiteral("their"));
        QVERIFY(drawer->hits().isEmpty());
    }

    void storedChangesSyncWhenTheListChanges()
    {
        test::ExplorerWorkspace f;
        SavedQuery *query
            = f.addQuery(QStringLiteral("Revenue"), QStringLiteral("SELECT 1"), kNoon);
        Board *board = f.addBoard(QStringLiteral("Sales"), 0, {QStringLiteral("Daily")});
        Drawer drawer(f);
        // The collapsed groups act as markers: a sync caused by a changed list opens its group
        // again, so a group still closed means no such sync took place.
        drawer->model()->removeExpanded(BrowseNodeID::savedQueriesGroup());
        drawer->model()->removeExpanded(BrowseNodeID::boardsGroup());

        // Same ids, order and tile counts: picked up at the next opening only.
        query->setName(QStringLiteral("Revenue by day"));
        board->setName(QStringLiteral("Sales overview"));
        // Saving alone must not bring the new names in, because the drawer compares list
        // signatures and a name is not part of them.
        f.context().save();
        QCOMPARE(drawer.savedQueryNames(), QStringList {QStringLiteral("Revenue")});
        QCOMPARE(drawer.boardNames(), QStringList {QStringLiteral("Sales")});
        QVERIFY(!drawer->model()->expanded().contains(BrowseNodeID::savedQueriesGroup()));

        // A new query changes the list: synced at once, its group open again.
        f.addQuery(QStringLiteral("Churn"), QStringLiteral("SELECT 2"), kNoon.addSecs(60));
        // Churn is a minute newer and comes first. Reading the list again also brings in the
        // earlier rename of Revenue.
        QCOMPARE(drawer.savedQueryNames(),
                 (QStringList {QStringLiteral("Churn"), QStringLiteral("Revenue by day")}));
        QVERIFY(drawer->model()->expanded().contains(BrowseNodeID::savedQueriesGroup()));
        // Queries and boards sync separately, so the board keeps its old name and its group stays
        // closed.
        QCOMPARE(drawer.boardNames(), QStringList {QStringLiteral("Sales")});
        QVERIFY(!drawer->model()->expanded().contains(BrowseNodeID::boardsGroup()));

        // A tile more changes the board list.
        f.addTile(board, QStringLiteral("Weekly"));
        // The tile count goes from 1 to 2, which changes the board's signature, and the waiting
        // rename arrives with it.
        QCOMPARE(drawer.boardNames(), QStringList {QStringLiteral("Sales overview")});
        QCOMPARE(drawer->model()->boards().first().tileNames,
                 (QStringList {QStringLiteral("Daily"), QStringLiteral("Weekly")}));
        QVERIFY(drawer->model()->expanded().contains(BrowseNodeID::boardsGroup()));

        // Deleting the last query empties the list without opening anything.
        drawer->model()->removeExpanded(BrowseNodeID::savedQueriesGroup());
        for (SavedQuery *stored : f.context().fetch<SavedQuery>())
            f.context().remove(stored);
        f.context().save();
        QVERIFY(drawer->model()->savedQueries().isEmpty());
        QVERIFY(!drawer->model()->expanded().contains(BrowseNodeID::savedQueriesGroup()));
    }

    void signatures()
    {
        test::ExplorerWorkspace f;
        Board *board
            = f.addBoard(QStringLiteral("Sales"), 0, {QStringLiteral("a"), QStringLiteral("b")});
        // A signature is the board's id in upper case without braces, a colon and the number of
        // tiles, so two tiles end in ":2". Renaming a board leaves it unchanged.
        QCOMPARE(ExplorerDrawerState::boardSignature({board}),
                 QStringList {board->id().toString(QUuid::WithoutBraces).toUpper()
                              + QStringLiteral(":2")});
    }

    void refreshReloadsOnlyTheCatalogue()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Drawer drawer(f);
        f.workspace->setQuickOpenActive(true);
        // The query, index and tree selection are set to values that an opening would not leave
        // behind, so a refresh that started afresh would show.
        drawer->setQuery(QStringLiteral("ord"));
        drawer->setSelectedIndex(3);
        drawer->model()->setTreeSelection(BrowseNodeID::schema(1));
        // Counted after the first load, so the difference below comes from refresh alone.
        const int loads = f.provider->callCount(test::FakeSchemaProvider::Load::topLevel);
        drawer->refresh();
        // The refresh completes later, so the count and the kept state are read once the store has
        // settled.
        QVERIFY(QTest::qWaitFor([&] { return !f.store().isRefreshing(); }));
        QCOMPARE(f.provider->callCount(test::FakeSchemaProvider::Load::topLevel), loads + 1);
        QCOMPARE(drawer->query(), QStringLiteral("ord"));
        QCOMPARE(drawer->selectedIndex(), 3);
        QCOMPARE(drawer->model()->treeSelection(), BrowseNodeID::schema(1));
        QVERIFY(drawer->isActive());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it.
VANTOREL_TEST_MAIN(ExplorerDrawerTest)
#include "tst_explorer_drawer.moc"
