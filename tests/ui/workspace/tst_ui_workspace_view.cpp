/*
 * Tests the workspace view's layout and its reactions to shared state, stored preferences and
 * posted notifications. Each test makes a stored connection, a workspace state and a view at a
 * known size, changes one of those inputs, then reads widget geometry and visibility. Animation
 * durations are zero unless a test asks for others, so most results can be compared right after
 * the change. Fresh defaults in a fresh folder are made before each test, which keeps a stored
 * width or flag from reaching the next one.
 */
#include "fixtures/GalleryShots.h"
#include "fixtures/SavedQueryStore.h"
#include "fixtures/TestSupport.h"

#include "core/app/WorkspaceCommands.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseSession.h"
#include "core/store/Connection.h"
#include "core/store/SavedQuery.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/editor/SaveQuerySheet.h"
#include "ui/editor/SavedQueriesSheet.h"
#include "ui/results/SQLTabView.h"
#include "ui/tables/RowInsertPane.h"
#include "ui/tables/RowInspectorPane.h"
#include "ui/workspace/AIChatViewPlaceholder.h"
#include "ui/workspace/CardChrome.h"
#include "ui/workspace/ChatResizeHandle.h"
#include "ui/workspace/ConsolePanel.h"
#include "ui/workspace/EditorTabsContainer.h"
#include "ui/workspace/WorkspaceView.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

using namespace vantorel;
using namespace WorkspaceNotification;
using namespace WorkspacePreferences;

namespace {

// A workspace of a stored connection, with a view made for it at the given size.
struct Shown
{
    // The store is declared first and so destroyed last, after the state and view that work with
    // its connection.
    test::SavedQueryStore store;
    Connection *connection = nullptr;
    DatabaseSessionPtr session;
    WorkspaceStatePtr state;
    std::unique_ptr<WorkspaceView> view;

    // Opens as many boards as asked before the view is made. With zero tabs the view starts empty,
    // which also hides the chat column.
    Shown(UserDefaults &defaults, int tabs, QSize size = {1600, 900})
    {
        connection = new Connection(QStringLiteral("Shop"), DatabaseEngine::postgres,
                                    QStringLiteral("db.example.com"), 5432, QStringLiteral("shop"),
                                    QStringLiteral("alice"), SSLMode::prefer, false, QString());
        store.context().insert(connection);
        store.context().save();
        // The session is created but never connected here, and the empty schema provider below
        // replaces a real one, so no database is needed.
        session = std::make_shared<DatabaseSession>(connection->id(), DatabaseEngine::postgres);
        WorkspaceOptions options;
        options.makeSchemaProvider = [](ConsoleSink) {
            return std::make_shared<EmptySchemaProvider>();
        };
        state = WorkspaceState::create(connection->id(), session, false, options);
        for (int i = 0; i < tabs; ++i)
            state->openBoard(QUuid::createUuid(), QStringLiteral("Board %1").arg(i + 1));
        makeView(defaults, size);
    }

    // The view goes first, so it no longer watches the state while the tasks are cancelled.
    // Settling then lets cancelled work and deferred deletions finish before the members are
    // destroyed.
    ~Shown()
    {
        view.reset();
        state->cancelAllTasks();
        settle();
    }

    // Can be called again to replace the view over the same state, as when the user switches away
    // and back. Zero durations make changes land at once.
    void makeView(UserDefaults &defaults, QSize size, WorkspaceViewDurations durations = {0, 0, 0})
    {
        // Without this reset the new view would be built while the old one is still alive, since
        // the assignment below destroys the old one last. Both would then react to the same state.
        view.reset();
        view = std::make_unique<WorkspaceView>(state, connection, defaults, durations);
        view->resize(size);
        view->show();
    }

    // Key presses, focus and exact visibility need an active window, so tests that rely on them
    // must check this result first.
    bool showAndActivate()
    {
        view->activateWindow();
        return QTest::qWaitForWindowActive(view.get());
    }

    // Runs several rounds because handling one event may post another. Deferred deletions are sent
    // explicitly, as processEvents alone doesn't deliver them outside a running event loop.
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Uses the one type text for both the data type and the type name.
ColumnInfo column(int id, const QString &name, const QString &type)
{
    ColumnInfo info;
    info.id = id;
    info.name = name;
    info.dataType = type;
    info.typeName = type;
    return info;
}

// Makes a draft for a table in "public" with columns c1, c2 and so on. The count lets a test
// change the columns while the table stays the same.
NewRowDraft draftOf(const QString &table, int columns = 1)
{
    NewRowDraft draft;
    draft.schema = QStringLiteral("public");
    draft.table = table;
    for (int i = 1; i <= columns; ++i)
        draft.columns.append(column(i, QStringLiteral("c%1").arg(i), QStringLiteral("text")));
    return draft;
}

// The values line up with the columns by position: id is 7 and status is paid. No row identity is
// set, which makes the inspector show its "No identity" badge.
InspectedRowSnapshot ordersRow()
{
    InspectedRowSnapshot row;
    row.schema = QStringLiteral("public");
    row.table = QStringLiteral("orders");
    row.columns = {column(1, QStringLiteral("id"), QStringLiteral("int4")),
                   column(2, QStringLiteral("status"), QStringLiteral("text"))};
    row.values = {QStringLiteral("7"), QStringLiteral("paid")};
    return row;
}

// Mouse events on the handle whose global position moves while the local one stays put, as
// when the handle follows the column it resizes.
void sendMouse(QWidget *widget, QEvent::Type type, QPointF global, Qt::MouseButtons buttons)
{
    // A handle that measured the drag by local position would see no movement at all here, so a
    // passing drag test proves that it uses the global one.
    const QPointF local(5, 100);
    // A move event has no button of its own; the held ones are passed in buttons.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Moves in two steps, so a drag of -120 passes through -60. Both offsets count from the press, not
// from the previous move. The last step also drifts 3 down, which must not affect the width.
void drag(QWidget *handle, double dx)
{
    const QPointF from(1000, 300);
    sendMouse(handle, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, from + QPointF(dx / 2, 0), Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, from + QPointF(dx, 3), Qt::LeftButton);
    sendMouse(handle, QEvent::MouseButtonRelease, from + QPointF(dx, 3), Qt::NoButton);
}

// Accepts either way of keeping a closed drawer from taking clicks, so the tests don't depend on
// which one the view uses.
bool inertOrHidden(const QWidget *widget)
{
    return !widget->isVisible() || widget->testAttribute(Qt::WA_TransparentForMouseEvents);
}

// Walks up the parents, counting the widget itself as inside. A null widget, as childAt returns
// where no child lies, gives false.
bool isInside(const QWidget *widget, const QWidget *ancestor)
{
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

} // namespace

class UiWorkspaceViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so every row starts from defaults with nothing
    // stored.
    void init()
    {
        // The last test's defaults write what is pending as they go, so they go before their folder.
        m_defaults.reset();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_defaults = std::make_unique<UserDefaults>(m_home->filePath(QStringLiteral("d.ini")));
    }

    // Goes the whole way from the tab's save button through the sheet to the store, which shows
    // that the view hands the tab the right context.
    void anSQLTabSavesIntoItsConnectionsStore()
    {
        Shown shown(*m_defaults, 0);
        QueryResult result;
        result.sql = QStringLiteral("select 1");
        shown.state->openSQLTab(QStringLiteral("select 1"), result);
        // The tab's content may be created after the tab is opened, so it is waited for before it
        // is cast and used.
        QTRY_VERIFY(qobject_cast<SQLTabView *>(shown.view->tabsContainer()->contentView()));
        auto *tab = qobject_cast<SQLTabView *>(shown.view->tabsContainer()->contentView());
        QVERIFY(tab->saveButton());
        tab->saveButton()->click();
        QVERIFY(tab->saveSheet());
        tab->saveSheet()->nameField()->setText(QStringLiteral("One"));
        tab->saveSheet()->save();
        // The count is checked first, because value(0) on an empty list would give a null pointer
        // to the line below.
        QCOMPARE(shown.store.context().fetch<SavedQuery>().size(), 1);
        QCOMPARE(shown.store.context().fetch<SavedQuery>().value(0)->sql(),
                 QStringLiteral("select 1"));
        QCOMPARE(shown.state->consoleEntries().constLast().message,
                 QStringLiteral("Saved query \"One\""));
    }

    // The chat needs both the preference and an open tab. With no tab the column is hidden
    // although the preference still reads true.
    void freshDefaultsShowTheChatBesideTabsOnly()
    {
        Shown shown(*m_defaults, 0);
        WorkspaceView &view = *shown.view;
        QVERIFY(!view.chatColumnVisible());
        QCOMPARE(view.chatColumn()->width(), 0);
        QVERIFY(view.chatColumn()->isHidden());
        QVERIFY(view.resizeHandle()->isHidden());
        // The fallback passed here is true, so this holds if nothing was stored as well as if true
        // was. Hiding the chat for lack of tabs must not write false.
        QVERIFY(m_defaults->boolValue(showRightPaneKey, true));
        QCOMPARE(view.card()->width(), view.available());

        shown.state->openBoard(QUuid::createUuid(), QStringLiteral("Revenue"));
        QVERIFY(view.chatColumnVisible());
        // The column is 408 wide: the chat at its 400 minimum plus a gap of 8 before it. The card
        // gives up the whole 408, not just the chat's 400.
        QCOMPARE(view.chatColumn()->width(), 408);
        QCOMPARE(view.chatView()->width(), 400);
        QCOMPARE(view.chatView()->x(), 8);
        QVERIFY(!view.resizeHandle()->isHidden());
        QCOMPARE(view.card()->width(), view.available() - 408);
        // Over the card's trailing edge, moved 4 into the gap before the column.
        QCOMPARE(view.resizeHandle()->geometry().right() + 1,
                 view.card()->geometry().right() + 1 + 4);
        QCOMPARE(view.resizeHandle()->width(), 10);
        QCOMPARE(view.resizeHandle()->height(), view.card()->height());
        QVERIFY(!view.showsConsole());

        // Hidden, the chat is narrowed away but kept, with what was typed into it.
        auto *chat = qobject_cast<AIChatViewPlaceholder *>(view.chatView());
        QVERIFY(chat);
        chat->composer()->setText(QStringLiteral("half a question"));
        m_defaults->setValue(showRightPaneKey, false);
        QCOMPARE(view.chatColumn()->width(), 0);
        QVERIFY(view.chatColumn()->isHidden());
        QVERIFY(view.resizeHandle()->isHidden());
        m_defaults->setValue(showRightPaneKey, true);
        // The same widget must come back, not a new one, or the half-typed text would be lost.
        QCOMPARE(view.chatView(), chat);
        QCOMPARE(chat->composer()->text(), QStringLiteral("half a question"));
    }

    // The bound is what the row leaves beside the editor's minimum of 738 and the gap of 8. For
    // 1300 that is 554, so a stored 800 shows as 554. For 1000 it is 254, below the minimum, so
    // 400 wins. For 2400 it would be 1654, so the 960 there is a separate cap.
    void storedWidthsAreClampedToTheRow_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("shown");
        QTest::newRow("too narrow") << 100.0 << 1600 << 400;
        QTest::newRow("too wide") << 5000.0 << 2400 << 960;
        QTest::newRow("bound 554") << 800.0 << 1300 << 554;
        QTest::newRow("bound raised to 400") << 700.0 << 1000 << 400;
    }

    void storedWidthsAreClampedToTheRow()
    {
        QFETCH(double, stored);
        QFETCH(int, available);
        QFETCH(int, shown);
        m_defaults->setValue(chatWidthKey, stored);
        // The margins are added to the window's width so that the row itself comes out at exactly
        // the width the data row names.
        Shown workspace(*m_defaults, 1,
                        {available + WorkspaceView::leadingMargin + WorkspaceView::margin, 900});
        QCOMPARE(workspace.view->available(), available);
        QCOMPARE(workspace.view->chatView()->width(), shown);
        QCOMPARE(workspace.view->chatColumn()->width(), shown + 8);
        // The clamp is shown, never stored.
        QCOMPARE(m_defaults->doubleValue(chatWidthKey, 0), stored);
    }

    void draggingTheHandleSetsTheStoredWidth_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("expected");
        // Moving left widens, since the chat is on the right: 500 + 120 = 620. Moving right by 300
        // would give 200, which is raised to 400.
        QTest::newRow("left widens") << -120.0 << 620.0;
        QTest::newRow("right narrows to the minimum") << 300.0 << 400.0;
    }

    void draggingTheHandleSetsTheStoredWidth()
    {
        QFETCH(double, dx);
        QFETCH(double, expected);
        m_defaults->setValue(chatWidthKey, 500.0);
        Shown shown(*m_defaults, 1);
        drag(shown.view->resizeHandle(), dx);
        QCOMPARE(m_defaults->doubleValue(chatWidthKey, 0), expected);
        // Unlike a width clamped by a small window, the result of a drag is stored already
        // limited, so the stored and shown widths agree.
        QCOMPARE(shown.view->chatView()->width(), int(expected));
        // The start width is held only during a drag. If it stayed after the release, the next
        // drag would measure from an old value.
        QVERIFY(!shown.view->resizeHandle()->startWidth());
    }

    void aLaterDragStartsFromTheStoredWidthAndADoubleClickResets()
    {
        m_defaults->setValue(chatWidthKey, 500.0);
        Shown shown(*m_defaults, 1);
        ChatResizeHandle *handle = shown.view->resizeHandle();
        QSignalSpy writes(m_defaults.get(), &UserDefaults::valueChanged);
        drag(handle, -120);
        // The drag sends two moves, so two writes also show that the press and the release store
        // nothing themselves.
        QCOMPARE(writes.size(), 2); // every change of the drag is written at once
        // The first drag left 620, so another 30 to the left gives 650. Starting again from 500
        // would give 530.
        drag(handle, -30);
        QCOMPARE(m_defaults->doubleValue(chatWidthKey, 0), 650.0);
        // A press without movement is a click, not a drag.
        sendMouse(handle, QEvent::MouseButtonPress, {1000, 300}, Qt::LeftButton);
        sendMouse(handle, QEvent::MouseMove, {1000, 300}, Qt::LeftButton);
        sendMouse(handle, QEvent::MouseButtonRelease, {1000, 300}, Qt::NoButton);
        QCOMPARE(m_defaults->doubleValue(chatWidthKey, 0), 650.0);

        // The reset goes to 400, the default width, and not back to the 500 the test began with.
        QTest::mouseDClick(handle, Qt::LeftButton);
        QCOMPARE(m_defaults->doubleValue(chatWidthKey, 0), 400.0);
        QCOMPARE(shown.view->chatView()->width(), 400);
        QCOMPARE(handle->cursor().shape(), Qt::SizeHorCursor);
    }

    void theHandleShowsItsCapsuleOnHover()
    {
        Shown shown(*m_defaults, 1);
        ChatResizeHandle *handle = shown.view->resizeHandle();
        // The enter and leave events are sent by hand, so the test doesn't depend on where the
        // real pointer is.
        QEnterEvent enter(QPointF(5, 100), QPointF(5, 100), QPointF(5, 100));
        QCoreApplication::sendEvent(handle, &enter);
        QVERIFY(handle->hovering());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(handle, &leave);
        QVERIFY(!handle->hovering());
    }

    // The side pane follows two pieces of state, the inspected row and the new row draft. While
    // both are set, the draft decides what is shown.
    void theInsertPaneWinsAndANewTableGetsAFreshOne()
    {
        Shown shown(*m_defaults, 1);
        WorkspaceView &view = *shown.view;
        QVERIFY(!view.sidePane());
        QVERIFY(view.sidePaneColumn()->isHidden());
        // Without a pane the editor column must be at least 738 wide. With one, its minimum drops
        // to 438 and the pane's is 300, so the two together still need 738 and the window's
        // minimum needn't change.
        QCOMPARE(view.editorColumn()->minimumWidth(), 738);

        shown.state->setInspectedRow(ordersRow());
        shown.state->setNewRowDraft(draftOf(QStringLiteral("orders")));
        // A guarded pointer, so the test can later see that the replaced pane was really deleted
        // and not just hidden.
        QPointer<QWidget> pane = view.sidePane();
        QVERIFY(qobject_cast<RowInsertPane *>(pane));
        QVERIFY(!view.sidePaneColumn()->isHidden());
        QCOMPARE(view.editorColumn()->minimumWidth(), 438);
        QCOMPARE(view.sidePaneColumn()->minimumWidth(), 300);
        QCOMPARE(view.sidePaneColumn()->maximumWidth(), 560);
        // The pane opens at 360, between its limits of 300 and 560.
        QCOMPARE(view.splitArea()->sizes().last(), 360);

        // The same table keeps its form; another table gets a fresh one.
        shown.state->setNewRowDraft(draftOf(QStringLiteral("orders"), 2));
        QCOMPARE(view.sidePane(), pane.data());
        shown.state->setNewRowDraft(draftOf(QStringLiteral("customers")));
        QVERIFY(view.sidePane() != pane.data());
        QVERIFY(qobject_cast<RowInsertPane *>(view.sidePane()));
        // The old pane is deleted through the event loop, so the guarded pointer is cleared only
        // after this.
        Shown::settle();
        QVERIFY(!pane);

        // The inspected row was never cleared, so the inspector takes the place of the form once
        // the draft is gone. It sits inside the pane, hence the search for a child.
        shown.state->setNewRowDraft(std::nullopt);
        QVERIFY(view.sidePane()->findChild<RowInspectorPane *>());
    }

    // The button changes the state and the view follows from that, so the row, the pane and the
    // editor's minimum width must all be back as they were.
    void theInspectorsCloseButtonClearsTheRow()
    {
        Shown shown(*m_defaults, 1);
        shown.state->setInspectedRow(ordersRow());
        QWidget *pane = shown.view->sidePane();
        QVERIFY(pane && pane->findChild<RowInspectorPane *>());
        auto *close = pane->findChild<QToolButton *>(QStringLiteral("CloseInspectorButton"));
        QVERIFY(close);
        QCOMPARE(close->toolTip(), QStringLiteral("Close inspector"));
        close->click();
        QVERIFY(!shown.state->inspectedRow());
        QVERIFY(!shown.view->sidePane());
        QVERIFY(shown.view->sidePaneColumn()->isHidden());
        QCOMPARE(shown.view->editorColumn()->minimumWidth(), 738);
    }

    // The close button lies over the inspector's corner: the header's badge must stay readable.
    void theInspectorsCloseButtonLeavesTheBadgeClear()
    {
        Shown shown(*m_defaults, 1);
        shown.state->setInspectedRow(ordersRow()); // no identity: the header shows its badge
        // The overlap check compares real positions, which are final only once the window has been
        // shown and laid out.
        QVERIFY(shown.showAndActivate());
        QWidget *pane = shown.view->sidePane();
        QVERIFY(pane);
        auto *close = pane->findChild<QToolButton *>(QStringLiteral("CloseInspectorButton"));
        QVERIFY(close && close->isVisible());
        QLabel *badge = nullptr;
        for (QLabel *label : pane->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("No identity") && label->isVisible())
                badge = label;
        QVERIFY(badge);
        // The badge and the button may have different parents, so both are mapped into the pane's
        // coordinates before they are compared.
        const QRect badgeArea(badge->mapTo(pane, QPoint()), badge->size());
        const QRect closeArea(close->mapTo(pane, QPoint()), close->size());
        QVERIFY2(!badgeArea.intersects(closeArea),
                 qPrintable(QStringLiteral("badge %1,%2 %3x%4 under the button at %5,%6")
                                .arg(badgeArea.x())
                                .arg(badgeArea.y())
                                .arg(badgeArea.width())
                                .arg(badgeArea.height())
                                .arg(closeArea.x())
                                .arg(closeArea.y())));
    }

    // The drawer stays in place below the card, and opening it slides the card down. What can be
    // clicked at a point therefore depends on the card's position and on the drawer's own mouse
    // flag.
    void theDrawerLiesUnderTheCardUntilItOpens()
    {
        Shown shown(*m_defaults, 1);
        WorkspaceView &view = *shown.view;
        QVERIFY(shown.showAndActivate());
        QWidget *drawer = view.drawer();
        // The drawer begins at the card's top edge, 8, and is 506 high, so it ends at 514. The
        // card moves down by 520 to 528, which leaves a gap of 14 between them.
        QCOMPARE(drawer->geometry(), QRect(10, 8, view.card()->width(), 506));
        QCOMPARE(view.card()->y(), 8);
        QVERIFY(inertOrHidden(drawer));
        // This point lies in both the drawer and the closed card, so the same hit test must find
        // the card now and the drawer after opening.
        const QPoint inDrawer(200, 100);
        QVERIFY(isInside(view.childAt(inDrawer), view.card()));

        shown.state->setQuickOpenActive(true);
        QCOMPARE(view.cardOffset(), 520);
        QCOMPARE(view.card()->y(), 8 + 520);
        // The card's background and shadow are drawn by a separate widget, which has to move with
        // the card and reach past it by the shadow's margins.
        QCOMPARE(view.chrome()->geometry(),
                 view.card()->geometry().marginsAdded(CardChrome::shadowMargins()));
        QVERIFY(drawer->isVisible());
        QVERIFY(!drawer->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(isInside(view.childAt(inDrawer), drawer));
        // Still under the card, which slides back over it.
        QVERIFY(view.children().indexOf(drawer) < view.children().indexOf(view.card()));

        // The browse notification toggles the drawer, so posting it while the drawer is open
        // closes it.
        postWorkspaceNotification(workspaceOpenBrowse);
        QVERIFY(!shown.state->quickOpenActive());
        QCOMPARE(view.card()->y(), 8);
        QVERIFY(inertOrHidden(drawer));
    }

    // The open flag lives in the state, which outlasts the view, so a new view finds it still set
    // and has to clear it.
    void aDrawerLeftOpenIsClosedWhenTheViewReturns()
    {
        Shown shown(*m_defaults, 1);
        shown.state->setQuickOpenActive(true);
        // Switching away drops the view; coming back makes a fresh one.
        QSignalSpy changes(shown.state.get(), &WorkspaceState::quickOpenActiveChanged);
        shown.makeView(*m_defaults, {1600, 900});
        QVERIFY(!shown.state->quickOpenActive());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(shown.view->cardOffset(), 0);
        QCOMPARE(shown.view->card()->y(), 8);
    }

    // Uses durations of 60 instead of 0. Checks made right after a change see it under way, and
    // the waiting ones see the same end values as in the other tests.
    void animatedChangesEndWhereTheyWouldAtOnce()
    {
        Shown shown(*m_defaults, 1);
        shown.state->setQuickOpenActive(true);
        shown.makeView(*m_defaults, {1600, 900}, {60, 60, 60});
        WorkspaceView &view = *shown.view;
        // Coming on screen closes the drawer at once.
        QVERIFY(!shown.state->quickOpenActive());
        QCOMPARE(view.card()->y(), 8);

        postWorkspaceNotification(workspaceOpenBrowse);
        // Straight after the post the card must not yet have reached its end at 528, which shows
        // that it slides and doesn't jump.
        QVERIFY(view.card()->y() < 8 + 520);
        QTRY_COMPARE(view.card()->y(), 8 + 520);
        postWorkspaceNotification(workspaceOpenBrowse);
        QTRY_COMPARE(view.card()->y(), 8);

        // Hiding has an order: the handle goes at once, while the column stays visible until it
        // has finished narrowing. Hiding the column first would cut the animation short.
        postWorkspaceNotification(workspaceToggleAssistant);
        QVERIFY(view.resizeHandle()->isHidden());
        QVERIFY(!view.chatColumn()->isHidden()); // still narrowing
        QTRY_VERIFY(view.chatColumn()->isHidden());
        QCOMPARE(view.card()->width(), view.available());
        postWorkspaceNotification(workspaceToggleAssistant);
        // Showing works the other way round: the column has to be visible before it can widen.
        QVERIFY(!view.chatColumn()->isHidden());
        QTRY_COMPARE(view.chatColumn()->width(), 408);
        // Compared only after the column has reached 408, since the card's width changes along
        // with it.
        QCOMPARE(view.card()->width(), view.available() - 408);
    }

    void theExplorerShortcutFollowsTheStoredText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QKeySequence>("toggles");
        QTest::addColumn<QKeySequence>("ignored");
        // A null string means that nothing is stored, so the default of Ctrl+P applies.
        QTest::newRow("fresh defaults") << QString() << QKeySequence(Qt::CTRL | Qt::Key_P)
                                        << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
        QTest::newRow("stored shortcut")
            << QStringLiteral("cmd+shift+e") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)
            << QKeySequence(Qt::CTRL | Qt::Key_P);
        // Text that has a plus sign but names no key falls back to the default and doesn't leave
        // the explorer without a shortcut.
        QTest::newRow("no key") << QStringLiteral(" + ") << QKeySequence(Qt::CTRL | Qt::Key_P)
                                << QKeySequence(Qt::CTRL | Qt::Key_E);
    }

    void theExplorerShortcutFollowsTheStoredText()
    {
        QFETCH(QString, stored);
        QFETCH(QKeySequence, toggles);
        QFETCH(QKeySequence, ignored);
        Shown shown(*m_defaults, 1);
        QVERIFY(shown.showAndActivate());
        // Written after the view exists: the shortcut is rebuilt from the new text.
        if (!stored.isNull())
            m_defaults->setValue(QStringLiteral("shortcut.toggleExplorer"), stored);
        QCOMPARE(shown.view->explorerShortcut()->key(), toggles);

        // The ignored keys go first, while the drawer is closed, so a wrong match would show as an
        // opened drawer.
        QTest::keySequence(shown.view.get(), ignored);
        QVERIFY(!shown.state->quickOpenActive());
        QTest::keySequence(shown.view.get(), toggles);
        QVERIFY(shown.state->quickOpenActive());
        QCOMPARE(shown.view->card()->y(), 8 + 520);
        // Opening the drawer may move the focus into it, so the keys are sent to whichever widget
        // has the focus now. The shortcut must work from there too.
        QTest::keySequence(
            QApplication::focusWidget() ? QApplication::focusWidget() : shown.view.get(), toggles);
        QVERIFY(!shown.state->quickOpenActive());
    }

    void theSheetsOpenOnTheirNotificationsAndClearTheirFlags()
    {
        Shown shown(*m_defaults, 1);
        // One saved query for this connection, so the sheet has exactly one entry to list.
        shown.store.add(shown.connection->id(), QStringLiteral("Paid orders"), std::nullopt,
                        QStringLiteral("select 1"));
        WorkspaceView &view = *shown.view;
        QVERIFY(shown.showAndActivate());

        postWorkspaceNotification(workspaceShowSavedQueries);
        QVERIFY(view.showingSavedQueries());
        // The pointer is guarded because a closed sheet is deleted a little later. The view's flag
        // is cleared at once, but the pointer has to be waited for.
        QPointer<QDialog> sheet = view.savedQueriesSheet();
        auto *saved = qobject_cast<SavedQueriesSheet *>(sheet);
        QVERIFY(saved);
        QVERIFY(sheet->isVisible());
        QCOMPARE(saved->queries().size(), 1);
        postWorkspaceNotification(workspaceShowSavedQueries);
        QCOMPARE(view.savedQueriesSheet(), sheet.data()); // one sheet at a time
        saved->doneButton()->click();
        QVERIFY(!view.showingSavedQueries());
        QTRY_VERIFY(!sheet);

        // Dismissed by the system (Escape).
        postWorkspaceNotification(workspaceShowSavedQueries);
        sheet = view.savedQueriesSheet();
        QVERIFY(sheet);
        // Rejecting skips the Done button, so the flag must be cleared by the dialog's closing and
        // not only by that button.
        sheet->reject();
        QVERIFY(!view.showingSavedQueries());
        QTRY_VERIFY(!sheet);

        postWorkspaceNotification(workspaceShowBoards);
        QVERIFY(view.showingBoards());
        QPointer<QDialog> boards = view.boardsSheet();
        QVERIFY(boards && boards->isVisible());
        QVERIFY(boards->findChild<QWidget *>(QStringLiteral("BoardsSheetPlaceholder")));
        // The two sheets have separate flags, and opening the boards must not set the other one.
        QVERIFY(!view.showingSavedQueries());
        boards->reject();
        QVERIFY(!view.showingBoards());
        QTRY_VERIFY(!boards);
    }

    // Both views hear the same post, yet the stored preference must flip only once. If each view
    // flipped it, two views would bring it back to false.
    void theConsolePreferenceIsSharedByEveryView()
    {
        Shown first(*m_defaults, 1);
        Shown second(*m_defaults, 1);
        QVERIFY(!first.view->showsConsole());
        QVERIFY(!second.view->showsConsole());

        postWorkspaceNotification(workspaceToggleConsole);
        QVERIFY(m_defaults->boolValue(showConsoleKey, false));
        for (WorkspaceView *view : {first.view.get(), second.view.get()}) {
            QVERIFY(view->showsConsole());
            // The console sits inside the editor column, below the tabs, so it takes height from
            // them and not width from the chat. The minimums of 120 and 200 keep both usable.
            QCOMPARE(view->consolePanel()->parentWidget(), view->editorColumn());
            QCOMPARE(view->consolePanel()->minimumHeight(), 120);
            QCOMPARE(view->tabsContainer()->minimumHeight(), 200);
        }
        // The console is the last part of the column and opens at 180, above its minimum of 120.
        QCOMPARE(first.view->editorColumn()->sizes().last(), 180);

        postWorkspaceNotification(workspaceToggleConsole);
        QVERIFY(!first.view->showsConsole());
        QVERIFY(!second.view->showsConsole());
    }

    void theChatTakesTheFocusUnlessTheDrawerIsOpen()
    {
        // The chat starts hidden although a tab is open, so the toggle has to show it before it
        // can give it the focus.
        m_defaults->setValue(showRightPaneKey, false);
        Shown shown(*m_defaults, 1);
        QVERIFY(shown.showAndActivate());
        auto *chat = qobject_cast<AIChatViewPlaceholder *>(shown.view->chatView());
        QVERIFY(chat);
        postWorkspaceNotification(workspaceToggleChat);
        QVERIFY(shown.view->chatColumnVisible());
        // The focus may arrive after the column appears, so it is waited for.
        QTRY_COMPARE(QApplication::focusWidget(), chat->composer());

        chat->toggleButton()->click();
        QVERIFY(!m_defaults->boolValue(showRightPaneKey, true));
        QVERIFY(shown.view->chatColumn()->isHidden());

        // Takes the focus away from the chat first; otherwise the last check couldn't tell a
        // refused request from a focus that had never moved.
        shown.view->setFocus();
        m_defaults->setValue(showRightPaneKey, true);
        shown.state->setQuickOpenActive(true);
        postWorkspaceNotification(workspaceFocusChat);
        // Gives a delayed focus change the chance to happen. Without it the check could pass just
        // because the change was still queued.
        QCoreApplication::processEvents();
        QVERIFY(QApplication::focusWidget() != chat->composer());
    }

    void cardColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("shadow");
        QTest::newRow("light") << false << QColor(Qt::white) << QColor(255, 255, 255, 128)
                               << QColor(0, 0, 0, 46);
        QTest::newRow("dark") << true << QColor::fromRgbF(0.13f, 0.13f, 0.13f)
                              << QColor(255, 255, 255, 15) << QColor(0, 0, 0, 115);
    }

    void cardColours()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        QFETCH(QColor, shadow);
        const CardChrome::Colors colors = CardChrome::colors(dark);
        QCOMPARE(colors.fill.rgba(), fill.rgba());
        // Alpha may differ by one, because a fraction can round either way: 0.45 of 255 is 114.75,
        // which gives 114 or 115. rgb() leaves alpha out, so the colour itself is still compared
        // exactly.
        QVERIFY(std::abs(colors.border.alpha() - border.alpha()) <= 1);
        QCOMPARE(colors.border.rgb(), border.rgb());
        QVERIFY(std::abs(colors.shadow.alpha() - shadow.alpha()) <= 1);
        QCOMPARE(colors.shadow.rgb(), shadow.rgb());
    }

    void minimumSize()
    {
        Shown shown(*m_defaults, 1);
        QCOMPARE(shown.view->minimumHeight(), 600);
        // The sum is the 10 before the card, the editor column's 738 and the 8 after it, 756 in
        // all. The chat isn't counted, as it can be hidden.
        QVERIFY(shown.view->minimumWidth() >= 10 + 738 + 8);
    }

    void gallery_data() { test::addSchemeRows(); }

    void gallery()
    {
        const bool dark = test::applySchemeRow();
        // Stored before the view is made, so the console is already open when the first shot is
        // taken.
        m_defaults->setValue(showConsoleKey, true);
        Shown shown(*m_defaults, 3, {1560, 940});
        // Selects the second of the three boards, so the shot has unselected tabs on both sides.
        shown.state->setSelectedTabID(shown.state->tabs().at(1).id);
        for (int i = 0; i < 4; ++i)
            shown.state->appendConsole(
                ConsoleEntry(ConsoleEntry::Kind::query,
                             QStringLiteral("select * from orders limit %1").arg(100 * (i + 1))));
        // Opens the inspector as well, so the first shot has the tabs, console, side pane and chat
        // together at 1560 by 940.
        shown.state->setInspectedRow(ordersRow());
        const QString dir = QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR);
        QVERIFY(test::saveShot(*shown.view, dir, QStringLiteral("workspace-view"), dark));
        shown.state->setQuickOpenActive(true);
        // The drawer fades in by itself.
        QTRY_VERIFY(!shown.view->drawer()->graphicsEffect()
                    || !shown.view->drawer()->graphicsEffect()->isEnabled());
        QVERIFY(test::saveShot(*shown.view, dir, QStringLiteral("workspace-view-drawer"), dark));
    }

private:
    // The folder is declared before the defaults and so outlives them when the test object is
    // destroyed, the same order that init keeps by hand.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<UserDefaults> m_defaults;
};

VANTOREL_WIDGET_TEST_MAIN(UiWorkspaceViewTest)
#include "tst_ui_workspace_view.moc"
