/*
 * Tests the explorer drawer from the outside: it is opened through the workspace's quick-open
 * flag, driven with key and mouse events, and judged by its state, its left column page, its
 * visibility and the tabs in the workspace. Most tests build a workspace fixture, load a catalogue
 * into it and place the drawer in a Host window. Showing the window and opening the drawer are
 * separate steps, and the focus arrives after the opening call returns, so a test waits for open()
 * before it types. Tests that skip the catalogue look at the loading state, the fade or the
 * drawer's own construction and look.
 */
#include "fixtures/ExplorerWorkspace.h"
#include "fixtures/TestSupport.h"

#include "core/store/SavedQuery.h"
#include "ui/explorer/ExplorerDetail.h"
#include "ui/explorer/ExplorerDrawer.h"
#include "ui/explorer/ExplorerRankedList.h"
#include "ui/explorer/ExplorerTree.h"
#include "ui/workspace/WorkspaceContentViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vantorel;

namespace {

const QDateTime kNoon = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

// A focusable widget that notes the keys it receives and claims no shortcut.
class KeyRecorder : public QWidget
{
public:
    // Strong focus lets setFocus() work on it, and the minimum size keeps it from collapsing in a
    // layout.
    explicit KeyRecorder(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(40, 20);
    }
    QList<int> keys;

protected:
    // The base class is not called, since it would ignore the event and pass the key on to the
    // parent.
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// A window holding one drawer over the fixture's workspace, as the workspace view holds it.
struct Host
{
    // Held by reference, so the fixture must be declared before the Host and outlive it.
    test::ExplorerWorkspace &f;
    QWidget window;
    ExplorerDrawer *drawer;

    // The default fade of 0 lets tests check that the drawer is hidden right after closing it.
    // Tests about the fade pass a duration. The drawer is a child of the window and is deleted
    // with it.
    explicit Host(test::ExplorerWorkspace &fixture, int fadeDuration = 0) : f(fixture)
    {
        ExplorerDrawer::Options options;
        options.fadeDuration = fadeDuration;
        drawer = new ExplorerDrawer(f.workspace, &f.context(), options, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(drawer);
        window.resize(1100, 640);
    }

    // Waits for the window to be active, not just exposed, because a widget in an inactive window
    // does not report the focus.
    [[nodiscard]] bool show()
    {
        window.show();
        return QTest::qWaitForWindowActive(&window);
    }
    // Opens the drawer and waits for the field to take the focus.
    [[nodiscard]] bool open()
    {
        f.workspace->setQuickOpenActive(true);
        return QTest::qWaitFor([this] { return drawer->field()->hasFocus(); });
    }
    QLineEdit *field() const { return drawer->field(); }
    // A snapshot of the tree's rows at the time of the call; take it again after the tree has
    // changed.
    QStringList treeLabels() const
    {
        QStringList labels;
        for (const BrowseNode &node : drawer->tree()->rows().rows())
            labels.append(node.label);
        return labels;
    }
};

} // namespace

class UiExplorerDrawerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingStartsEmptyAndFocusesTheFieldOnTheNextTurn()
    {
        test::ExplorerWorkspace f;
        f.addQuery(QStringLiteral("Revenue"), QStringLiteral("SELECT 42"), kNoon);
        f.addBoard(QStringLiteral("Sales board"), 0);
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Host host(f);
        QVERIFY(host.show());
        // Kept in the window but hidden and out of the focus chain while closed.
        QVERIFY(host.drawer->isHidden());
        QVERIFY(!host.drawer->takesKeys());

        f.workspace->setQuickOpenActive(true);
        QVERIFY(host.drawer->isVisible());
        QVERIFY(host.drawer->takesKeys());
        // The flag shows the drawer at once, but the focus is set later from the event loop.
        // Checking for it right here proves the delay, and the next line waits for it.
        QVERIFY(!host.field()->hasFocus());
        QTRY_VERIFY(host.field()->hasFocus());

        QTest::keyClicks(host.field(), QStringLiteral("ord"));
        QCOMPARE(host.drawer->state()->query(), QStringLiteral("ord"));
        QTest::keyClick(host.field(), Qt::Key_Down);
        // The selection starts at 0, so one Down gives 1. The state and the list are both checked
        // because they have to stay in step.
        QCOMPARE(host.drawer->state()->selectedIndex(), 1);
        QCOMPARE(host.drawer->hitList()->selectedIndex(), 1);
        // Both groups are collapsed so that the last checks cover a reopening after a collapse:
        // their entries must be listed again.
        host.drawer->state()->model()->removeExpanded(BrowseNodeID::savedQueriesGroup());
        host.drawer->state()->model()->removeExpanded(BrowseNodeID::boardsGroup());

        // Escape closes with the query kept.
        QTest::keyClick(host.field(), Qt::Key_Escape);
        QVERIFY(!f.workspace->quickOpenActive());
        QVERIFY(host.drawer->isHidden());
        QVERIFY(!host.drawer->takesKeys());
        QCOMPARE(host.field()->text(), QStringLiteral("ord"));

        QVERIFY(host.open());
        // The text survived the closing, so it is the opening that clears it and sets the
        // selection back to the first row.
        QCOMPARE(host.field()->text(), QString());
        QCOMPARE(host.drawer->state()->selectedIndex(), 0);
        // The tree shares its page with the loading banner, so the current page is the tree's
        // parent and not the tree itself.
        QCOMPARE(host.drawer->leftColumnPage(), host.drawer->tree()->parentWidget());
        const QStringList labels = host.treeLabels();
        QVERIFY(labels.contains(QStringLiteral("Revenue")));
        QVERIFY(labels.contains(QStringLiteral("Sales board")));
    }

    void savedQueriesOfThisConnectionOnlyAndRenamesAtTheNextOpening()
    {
        test::ExplorerWorkspace f;
        SavedQuery *mine = f.addQuery(QStringLiteral("Revenue"), QStringLiteral("SELECT 1"), kNoon);
        // The random id stands for another connection, so this query must stay out of both the
        // tree and the hits.
        f.addQuery(QStringLiteral("Foreign revenue"), QStringLiteral("SELECT 2"), kNoon,
                   QUuid::createUuid());
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Host host(f);
        QVERIFY(host.show());
        QVERIFY(host.open());
        QVERIFY(host.treeLabels().contains(QStringLiteral("Revenue")));
        QVERIFY(!host.treeLabels().contains(QStringLiteral("Foreign revenue")));
        QTest::keyClicks(host.field(), QStringLiteral("revenue"));
        // Both names contain the typed word. A single hit shows that the search is limited to this
        // connection, as the tree is.
        QCOMPARE(host.drawer->hitList()->hits().size(), 1);

        // The new name is looked for after closing and reopening. Nothing is claimed about a
        // drawer that stays open during the rename.
        mine->setName(QStringLiteral("Revenue by day"));
        f.context().save();
        QTest::keyClick(host.field(), Qt::Key_Escape);
        QVERIFY(host.open());
        QVERIFY(host.treeLabels().contains(QStringLiteral("Revenue by day")));
    }

    // F8: the drawer takes keys from its own window only, and never keys with Ctrl, Alt or
    // Meta.
    void keysOfOtherWindowsAndModifiedKeysPass()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Host host(f);
        QVERIFY(host.show());
        QVERIFY(host.open());
        QTest::keyClicks(host.field(), QStringLiteral("ord"));

        // Window shortcuts do not take the drawer's keys, nor does the field see Return.
        QShortcut down(QKeySequence(Qt::Key_Down), &host.window);
        QShortcut escape(QKeySequence(Qt::Key_Escape), &host.window);
        QSignalSpy downShortcut(&down, &QShortcut::activated);
        QSignalSpy escapeShortcut(&escape, &QShortcut::activated);
        QSignalSpy returned(host.field(), &QLineEdit::returnPressed);
        QTest::keyClick(host.field(), Qt::Key_Down);
        QCOMPARE(host.drawer->state()->selectedIndex(), 1);
        QTest::keyClick(host.field(), Qt::Key_Up);
        QCOMPARE(host.drawer->state()->selectedIndex(), 0);
        QCOMPARE(downShortcut.size(), 0);

        // Ctrl+Left moves the caret a word back in the field, plain Left one character.
        host.field()->setText(QStringLiteral("orders table"));
        // The text has 12 characters, so the caret starts at its end. A word back is 7, the start
        // of "table", and one more character back is 6, just after "orders".
        host.field()->setCursorPosition(12);
        QTest::keyClick(host.field(), Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(host.field()->cursorPosition(), 7);
        QTest::keyClick(host.field(), Qt::Key_Left);
        QCOMPARE(host.field()->cursorPosition(), 6);

        // Another window gets every key typed in it.
        QWidget other;
        auto *recorder = new KeyRecorder(&other);
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        recorder->setFocus();
        // The drawer is still open while these keys go to the other window. Had it reacted to
        // them, Return could have opened an object or Escape closed it.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Down, Qt::Key_Left, Qt::Key_Escape})
            QTest::keyClick(recorder, key);
        QCOMPARE(recorder->keys,
                 (QList<int> {Qt::Key_Return, Qt::Key_Down, Qt::Key_Left, Qt::Key_Escape}));
        QVERIFY(f.workspace->quickOpenActive());

        // A dialog of the drawer's window is a window of its own.
        QDialog dialog(&host.window);
        auto *dialogField = new QLineEdit(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialogField->setFocus();
        QSignalSpy dialogReturned(dialogField, &QLineEdit::returnPressed);
        // The dialog has the drawer's window as its parent, yet Return must reach the dialog's own
        // field and leave the drawer open.
        QTest::keyClick(dialogField, Qt::Key_Return);
        QCOMPARE(dialogReturned.size(), 1);
        QVERIFY(f.workspace->quickOpenActive());
        dialog.close();

        // The dialog had the activation, so the window and the field get it back before the last
        // key.
        host.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        host.field()->setFocus();
        QTest::keyClick(host.field(), Qt::Key_Escape);
        // Escape closed the drawer and did not set off the window's shortcut for the same key.
        QCOMPARE(escapeShortcut.size(), 0);
        QVERIFY(!f.workspace->quickOpenActive());
        QCOMPARE(returned.size(), 0);
        // No tab means that none of the Return presses in the other windows opened the selected
        // object.
        QVERIFY(f.workspace->tabs().isEmpty());
    }

    void keysAreLeftAloneWhileClosed()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Host host(f);
        // Unlike the other window above, this widget shares the drawer's window, so the closed
        // state is what must keep the drawer from taking its keys.
        auto *editor = new KeyRecorder(&host.window);
        host.window.layout()->addWidget(editor);
        QVERIFY(host.show());
        QVERIFY(host.open());
        QTest::keyClick(host.field(), Qt::Key_Escape);
        editor->setFocus();
        QShortcut down(QKeySequence(Qt::Key_Down), &host.window);
        QSignalSpy shortcut(&down, &QShortcut::activated);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClick(editor, Qt::Key_Down);
        // Return reaches the editor, while Down goes to the window's shortcut as usual. That is
        // the reverse of the open drawer, where the same shortcut stays silent.
        QCOMPARE(editor->keys, QList<int> {Qt::Key_Return});
        QCOMPARE(shortcut.size(), 1);
        QVERIFY(f.workspace->tabs().isEmpty());
    }

    void spacesShowTheTreeAndAFullStopListsEverything()
    {
        test::ExplorerWorkspace f;
        f.addQuery(QStringLiteral("Revenue"), QStringLiteral("SELECT 42"), kNoon);
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Host host(f);
        QVERIFY(host.show());
        QVERIFY(host.open());
        // A query of nothing but spaces counts as empty, so the tree stays and no search page
        // appears.
        QTest::keyClicks(host.field(), QStringLiteral("   "));
        QCOMPARE(host.drawer->leftColumnPage(), host.drawer->tree()->parentWidget());
        QVERIFY(host.drawer->loadingBanner()->isHidden());

        host.field()->setText(QStringLiteral("."));
        QCOMPARE(host.drawer->leftColumnPage(), host.drawer->hitList());
        QCOMPARE(host.drawer->hitList()->hits().size(),
                 host.drawer->state()->model()->allObjects().size());
        // The fixed number backs up the comparison above, which would also hold if both lists were
        // empty. It includes the saved query and changes whenever the fixture's catalogue gains or
        // loses an object.
        QCOMPARE(host.drawer->hitList()->hits().size(), 11);
    }

    void noMatchShowsTheQueryAsTyped()
    {
        test::ExplorerWorkspace f;
        // The catalogue has to be loaded, because a query typed before that brings up the loading
        // page and not the page for no match.
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Host host(f);
        QVERIFY(host.show());
        QVERIFY(host.open());
        // The leading spaces must come back in the message, whatever the search itself does with
        // them.
        QTest::keyClicks(host.field(), QStringLiteral("  zq"));
        QCOMPARE(host.drawer->leftColumnPage()->objectName(),
                 QStringLiteral("ExplorerDrawerNoMatch"));
        QCOMPARE(host.drawer->noMatchLabel()->text(),
                 QStringLiteral("No objects match \u201C  zq\u201D"));
    }

    void whileTheCatalogueLoads()
    {
        test::ExplorerWorkspace f;
        f.addQuery(QStringLiteral("Revenue"), QStringLiteral("SELECT 42"), kNoon);
        // No catalogue has been loaded at this point, which is what puts the drawer in its loading
        // state.
        Host host(f);
        QVERIFY(host.show());
        QVERIFY(host.open());
        // Saved work shows in the tree, with the banner above it.
        QCOMPARE(host.drawer->leftColumnPage(), host.drawer->tree()->parentWidget());
        QVERIFY(host.drawer->loadingBanner()->isVisible());
        QTest::keyClicks(host.field(), QStringLiteral("orders"));
        // With a query but no catalogue, the column says that it is loading and does not claim
        // that nothing matches.
        QCOMPARE(host.drawer->leftColumnPage()->objectName(),
                 QStringLiteral("ExplorerDrawerLoading"));

        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        // The hits replace the loading page as soon as the catalogue arrives, without the query
        // being typed again.
        QCOMPARE(host.drawer->leftColumnPage(), host.drawer->hitList());
        QCOMPARE(host.drawer->hitList()->hits().first().object.name(), QStringLiteral("orders"));
        host.field()->clear();
        // Clearing the field brings back the tree page, where the banner would be if loading were
        // still going on.
        QVERIFY(host.drawer->loadingBanner()->isHidden());
    }

    void refreshReloadsTheCatalogue()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Host host(f);
        QVERIFY(host.show());
        QVERIFY(host.open());
        QCOMPARE(host.drawer->refreshButton()->toolTip(), QStringLiteral("Refresh schema"));
        QTest::keyClicks(host.field(), QStringLiteral("ord"));
        // Counted after the first load, so the click must add exactly one more.
        const int loads = f.provider->callCount(test::FakeSchemaProvider::Load::topLevel);
        QTest::mouseClick(host.drawer->refreshButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !f.store().isRefreshing(); }));
        QCOMPARE(f.provider->callCount(test::FakeSchemaProvider::Load::topLevel), loads + 1);
        // A refresh reloads the data underneath and leaves the query and the open drawer as they
        // were.
        QCOMPARE(host.field()->text(), QStringLiteral("ord"));
        QVERIFY(f.workspace->quickOpenActive());
    }

    void doubleClickOnAHitOpensItAndCloses()
    {
        test::ExplorerWorkspace f;
        QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        Host host(f);
        QVERIFY(host.show());
        QVERIFY(host.open());
        QTest::keyClicks(host.field(), QStringLiteral("customers"));
        ExplorerRankedList *list = host.drawer->hitList();
        // The row's rectangle is in viewport coordinates, which is why the double click is sent to
        // the viewport and not to the list.
        const QPoint first = list->visualRect(list->model()->index(0, 0)).center();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
        QVERIFY(!f.workspace->quickOpenActive());
        QCOMPARE(f.workspace->tabs().size(), 1);
        QCOMPARE(f.workspace->tabs().first().kind.table(), QStringLiteral("customers"));
    }

    void closingFadesOutIgnoringClicks()
    {
        test::ExplorerWorkspace f;
        // A real fade of 80 ms, so that the states during it can be seen. No catalogue is needed
        // for that.
        Host host(f, 80);
        QVERIFY(host.show());
        QVERIFY(host.open());
        // The effect is switched off once the fade-in is over. Waiting for this makes the fade-out
        // start from a settled drawer.
        QTRY_VERIFY(!host.drawer->graphicsEffect()->isEnabled());
        QVERIFY(!host.drawer->testAttribute(Qt::WA_TransparentForMouseEvents));
        f.workspace->setQuickOpenActive(false);
        // Right after closing the drawer is still on screen, but it already lets clicks through
        // and takes no keys. The mouse attribute is cleared again once it is hidden.
        QVERIFY(host.drawer->isVisible());
        QVERIFY(host.drawer->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!host.drawer->takesKeys());
        QTRY_VERIFY(host.drawer->isHidden());
        QVERIFY(!host.drawer->testAttribute(Qt::WA_TransparentForMouseEvents));

        // Opening again during a fade-out takes clicks at once.
        QVERIFY(host.open());
        // Closing and opening follow each other with no turn of the event loop between them, so
        // the fade-out is cut short.
        f.workspace->setQuickOpenActive(false);
        f.workspace->setQuickOpenActive(true);
        QVERIFY(!host.drawer->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Longer than the 80 ms fade, so an end of the old fade-out that still hid the drawer
        // would have shown up by now.
        QTest::qWait(200);
        QVERIFY(host.drawer->isVisible());
    }

    // The drawer's pane, as the window shows it once the fade-in is over, is what a fresh
    // paint of the window draws: nothing left faded from the fade's frames.
    void theDetailIsDrawnWholeAfterTheFade_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("an object's detail") << true;
        QTest::newRow("the placeholder") << false;
    }

    void theDetailIsDrawnWholeAfterTheFade()
    {
        QFETCH(bool, loaded);
        test::ExplorerWorkspace f;
        // Without the catalogue there is no object to select, and the pane shows its placeholder.
        if (loaded)
            QVERIFY(f.load(test::ExplorerWorkspace::catalogue()));
        // A backdrop far from the panel's colour, as the workspace's gradient is under it.
        class Backdrop : public QWidget
        {
        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter(this).fillRect(rect(), Qt::magenta);
            }
        } window;
        ExplorerDrawer::Options options;
        options.fadeDuration = 120;
        auto *drawer = new ExplorerDrawer(f.workspace, &f.context(), options, &window);
        drawer->setGeometry(20, 20, 1060, 500);
        window.resize(1100, 540);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        f.workspace->setQuickOpenActive(true);
        QTRY_VERIFY(drawer->field()->hasFocus());
        QTRY_VERIFY(!drawer->graphicsEffect()->isEnabled());
        // The last frames reach the window.
        QTest::qWait(100);
        QCoreApplication::processEvents();
        // The search goes through all descendants, so an effect on a nested widget counts too.
        // Each must be off or fully opaque.
        for (const auto *effect : window.findChildren<QGraphicsOpacityEffect *>())
            QVERIFY(!effect->isEnabled() || effect->opacity() == 1);

        // Widget geometry is in logical pixels but the images are in device pixels. At a ratio of
        // 2 the point (30, 40) is read at (60, 80).
        const qreal ratio = window.devicePixelRatioF();
        // grabWindow() reads what is on the screen, while grab() makes the widgets paint
        // themselves again. Any trace left by the fade shows up as a difference between the two.
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        const QImage fresh = window.grab().toImage();
        QVERIFY(!shown.isNull());
        const QRect pane(drawer->detail()->mapTo(&window, QPoint(0, 0)), drawer->detail()->size());
        int differing = 0;
        // Samples one point every 23 pixels and keeps 4 pixels away from the pane's edges.
        for (int y = pane.top() + 4; y < pane.bottom() - 4; y += 23) {
            for (int x = pane.left() + 4; x < pane.right() - 4; x += 23) {
                const QPoint at = (QPointF(x, y) * ratio).toPoint();
                const QColor a = shown.pixelColor(at);
                const QColor b = fresh.pixelColor(at);
                // The differences of the three channels are added up, and a sum of up to 6 is
                // allowed: 2 + 2 + 2 passes, 3 + 2 + 2 counts as differing.
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                        + std::abs(a.blue() - b.blue())
                    > 6)
                    ++differing;
            }
        }
        QCOMPARE(differing, 0);
        // And the pane is the panel's colour, not the backdrop showing through.
        const QColor middle
            = fresh.pixelColor((QPointF(pane.left() + 8, pane.top() + 8) * ratio).toPoint());
        // Magenta has no green, so a pane that lets it through loses green. White at half opacity
        // over it would give about 128 and fail; the limit expects a light panel.
        QVERIFY2(middle.green() > 150, qPrintable(middle.name()));
    }

    void theWorkspaceMakesTheDrawer()
    {
        test::ExplorerWorkspace f;
        QWidget window;
        QWidget *made
            = WorkspaceContentViews::makeExplorerDrawer(f.workspace, &f.context(), &window);
        // The factory returns a plain QWidget, so the cast checks the real type. The parent
        // matters because the window then owns the drawer.
        QVERIFY(qobject_cast<ExplorerDrawer *>(made));
        QCOMPARE(made->parentWidget(), &window);
    }

    void detailKeepsItsOpenButtonInANarrowDrawer_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1100;
        // What is left beside the chat column in a small window.
        QTest::newRow("beside the chat") << 700;
    }

    void detailKeepsItsOpenButtonInANarrowDrawer()
    {
        QFETCH(int, width);
        test::ExplorerWorkspace f;
        SchemaTopLevel top = test::ExplorerWorkspace::catalogue();
        // A copy of the loaded list, so after the append it has to be wrapped as loaded and put
        // back into the catalogue.
        QList<RelationInfo> relations = *top.relations.value();
        // The very long name is there to press on the width of the detail pane, where it could
        // push the button out of view.
        relations.append(test::ExplorerWorkspace::relation(
            17, QStringLiteral("customer_order_line_items_archived_by_quarter_and_region"),
            RelationKind::table));
        top.relations = Loaded<QList<RelationInfo>>::loaded(relations);
        QVERIFY(f.load(top));
        Host host(f);
        // Placed as the workspace view places it, by geometry under the card.
        host.window.layout()->removeWidget(host.drawer);
        host.window.resize(1140, 680);
        // Leaves a margin of 20 on each side of the 1140 pixel window. The "wide" row keeps this
        // width at the second opening.
        host.drawer->setGeometry(20, 20, 1100, 640);
        QVERIFY(host.show());
        // Opened once at full width, then narrowed while closed, as when the chat column opens.
        QVERIFY(host.open());
        f.workspace->setQuickOpenActive(false);
        // The new width is set after the drawer has hidden, so the second opening has to lay out
        // its contents for a size they have not been shown at.
        QTRY_VERIFY(host.drawer->isHidden());
        host.drawer->setGeometry(20, 20, width, 640);
        QVERIFY(host.open());
        QCOMPARE(host.drawer->width(), width);
        QTest::keyClicks(host.field(), QStringLiteral("customer_order_line"));
        // The button belongs to the pane's content, which appears after the search has selected an
        // object. It is looked up again once the wait has succeeded.
        QTRY_VERIFY(host.drawer->detail()->widget()->findChild<QAbstractButton *>(
            QStringLiteral("ExplorerDetailOpen")));
        auto *open = host.drawer->detail()->widget()->findChild<QAbstractButton *>(
            QStringLiteral("ExplorerDetailOpen"));
        QWidget *viewport = host.drawer->detail()->viewport();
        QTRY_VERIFY(open->isVisible());
        const QRect at(open->mapTo(viewport, QPoint(0, 0)), open->size());
        // The button must lie wholly inside the visible part of the pane. On failure the message
        // gives its right edge and the viewport's width.
        QVERIFY2(viewport->rect().contains(at),
                 qPrintable(QStringLiteral("%1 in %2").arg(at.right()).arg(viewport->width())));
        // Checked against the drawer as well, since the viewport itself could reach past the
        // drawer's edge.
        const QRect inDrawer(open->mapTo(host.drawer, QPoint(0, 0)), open->size());
        QVERIFY(host.drawer->rect().contains(inDrawer));
        QVERIFY(host.drawer->detail()->width() >= ExplorerDrawer::kDetailMinimumWidth);
        // The left column gives way by the drawer's own rule for the given width, while the detail
        // keeps at least its minimum.
        QCOMPARE(
            host.drawer->findChild<QWidget *>(QStringLiteral("ExplorerDrawerLeftColumn"))->width(),
            ExplorerDrawer::leftColumnWidth(host.drawer->width()));
    }

    void panelLook()
    {
        QCOMPARE(ExplorerDrawer::borderColor(true).rgb(), QColor(Qt::white).rgb());
        // QColor stores alpha as an integer, so a fraction such as 0.08 does not come back exactly
        // and is compared with a tolerance.
        QVERIFY(qAbs(ExplorerDrawer::borderColor(true).alphaF() - 0.08) < 0.005);
        QVERIFY(qAbs(ExplorerDrawer::borderColor(false).alphaF() - 0.5) < 0.005);
        test::ExplorerWorkspace f;
        Host host(f);
        QVERIFY(host.show());
        QVERIFY(host.open());
        // At the Host's default width the left column has its full width; the narrow case is
        // covered by the test above.
        QCOMPARE(
            host.drawer->findChild<QWidget *>(QStringLiteral("ExplorerDrawerLeftColumn"))->width(),
            ExplorerDrawer::kLeftColumnWidth);
        QCOMPARE(host.field()->placeholderText(), QStringLiteral("Find or browse\u2026"));
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiExplorerDrawerTest)
#include "tst_ui_explorer_drawer.moc"
