/*
 * Drives the chat's query mode button and menu as real widgets and compares three views of the
 * same two switches: what the control shows, what the workspace holds and what the settings store
 * has on disk or pending. Each test builds its own store, workspaces and window and shows the
 * window before acting, because controls pick up stored switches when they come on screen. Turning
 * reading on goes through a consent dialog, so those tests also follow the dialog until it is
 * gone.
 */
#include "fixtures/IdleWorkspace.h"
#include "fixtures/SettingsStoreFile.h"
#include "fixtures/TestSupport.h"

#include "ui/chat/QueryModeControl.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Compared with the name of a menu item's icon, since the mark is drawn as an icon and not read
// from QAction's checked state.
const QString kChecked = QStringLiteral("checkmark");

// Which items carry the checkmark, in menu order: Approval, Auto-run, Off, On.
QList<bool> checks(const QueryModeControl &control)
{
    // The first two entries are the execution pair and the last two the reading pair, so a valid
    // menu has one true in each half: {true, false, true, false} is Approval with reading off.
    QList<bool> marks;
    for (const QAction *item :
         {control.approvalItem(), control.autoRunItem(), control.offItem(), control.onItem()})
        marks.append(item->icon().name() == kChecked);
    return marks;
}

// Matches the whole text exactly and gives null when no button has it.
QPushButton *buttonNamed(QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

// Looks through the application's top-level widgets, not at one control, so a dialog left over
// from elsewhere counts too. A box that is hidden but not yet deleted does not count.
bool anyMessageBoxVisible()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
            return true;
    }
    return false;
}

// A window holding query mode controls, as a chat view's tool row would.
struct ToolRow
{
    // Declared before the layout, whose initializer takes its address. The window owns the layout
    // and the controls, so they are deleted with it.
    QWidget window;
    QHBoxLayout *layout = new QHBoxLayout(&window);

    QueryModeControl *add(const WorkspaceStatePtr &workspace, ModelContext *context)
    {
        auto *control = new QueryModeControl(workspace, context, &window);
        layout->addWidget(control);
        // A widget added to a window already on screen is not visible right away. Showing it here
        // lets a caller check what coming on screen did as soon as add() returns.
        if (window.isVisible())
            control->show();
        return control;
    }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

// A store, a workspace and its control in a window.
struct OneControl
{
    // Holds references, so unpacking it with auto still gives the original store and workspace,
    // not copies. They are valid only while the OneControl lives.
    struct Parts
    {
        SettingsStoreFile &store;
        const WorkspaceStatePtr &workspace;
        QueryModeControl *control;
    };

    // The member order matters: the control is built from the store and the workspace, and in
    // reverse order the window and its control are destroyed before either of them.
    SettingsStoreFile store;
    WorkspaceStatePtr workspace = idleWorkspace();
    ToolRow row;
    QueryModeControl *control = row.add(workspace, &store.context());
    Parts parts() { return {store, workspace, control}; }
};

} // namespace

class UiQueryModeTest : public QObject
{
    Q_OBJECT

    // Chooses On while reading is off and answers the dialog that comes up.
    static QMessageBox *askToRead(QueryModeControl &control)
    {
        // The dialog is looked up straight after the trigger, so it has to open without blocking.
        // Null comes back both when no dialog was made and when it never reached the screen.
        control.onItem()->trigger();
        QMessageBox *box = control.consentDialog();
        if (box && !QTest::qWaitForWindowExposed(box))
            return nullptr;
        return box;
    }

private Q_SLOTS:
    // Runs after every test and data row. A dialog still closing would otherwise be seen by the
    // next test's check for visible message boxes.
    void cleanup() { QTRY_VERIFY_WITH_TIMEOUT(!anyMessageBoxVisible(), 10000); }

    void noStoredRowShowsApprovalWithoutReading()
    {
        OneControl one;
        QVERIFY(one.row.show());
        auto [store, workspace, control] = one.parts();
        QCOMPARE(control->label(), QStringLiteral("Approval · no read"));
        QCOMPARE(checks(*control), (QList<bool> {true, false, true, false}));
        QCOMPARE(control->symbol(), QStringLiteral("bolt.badge.automatic"));
        const QList<QAction *> items = control->popupMenu()->actions();
        // Section titles are disabled actions. Tagging them in the text lets one comparison cover
        // the order, the wording and which entries can be chosen.
        QStringList texts;
        for (const QAction *item : items)
            texts.append(item->text()
                         + (item->isEnabled() ? QString() : QStringLiteral(" (title)")));
        QCOMPARE(texts,
                 (QStringList {QStringLiteral("Execution (title)"),
                               QStringLiteral("Approval — you press ▶"),
                               QStringLiteral("Auto-run — assistant runs it"),
                               QStringLiteral("AI reads results (title)"),
                               QStringLiteral("Off — AI can't see results"),
                               QStringLiteral("On — AI reads result rows")}));
        // Showing the control must not write the defaults it displays.
        QCOMPARE(store.stored().rows, 0);
    }

    void autoRunFromTheOpenMenu()
    {
        OneControl one;
        QVERIFY(one.row.show());
        auto [store, workspace, control] = one.parts();
        // The menu opens on a press of the button; the item is clicked where it is drawn.
        bool clicked = false;
        // The timer is started before the press because an open menu may run its own event loop,
        // in which case mouseClick() returns only after the menu has closed. The timer still fires
        // inside such a loop and can click the item.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, control, [&] {
            QMenu *menu = control->popupMenu();
            if (clicked || !menu->isVisible())
                return;
            // Set before the click, which can process events and let the timer fire again while
            // the menu is still visible.
            clicked = true;
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(control->autoRunItem()).center());
        });
        poll.start(50);
        QTest::mouseClick(control, Qt::LeftButton);
        // The menu is also hidden before it opens, so its visibility alone would not show that the
        // item was clicked.
        QTRY_VERIFY_WITH_TIMEOUT(clicked && !control->popupMenu()->isVisible(), 10000);
        QVERIFY(workspace->aiAutoRun());
        QCOMPARE(control->label(), QStringLiteral("Auto-run · no read"));
        QCOMPARE(checks(*control), (QList<bool> {false, true, true, false}));
        // Both switches live in one row, so saving auto-run also stores reading, here still off.
        const StoredSwitches stored = store.stored();
        QCOMPARE(stored.rows, 1);
        QVERIFY(stored.autoRun);
        QVERIFY(!stored.readResults);
    }

    void dismissingConsentWritesNothing_data()
    {
        QTest::addColumn<QString>("how");
        // Return belongs with the ways to decline because Cancel is the button that has the focus.
        QTest::newRow("Cancel") << QStringLiteral("cancel");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("Return") << QStringLiteral("return");
        QTest::newRow("window closed") << QStringLiteral("close");
    }

    void dismissingConsentWritesNothing()
    {
        QFETCH(QString, how);
        OneControl one;
        QVERIFY(one.row.show());
        auto [store, workspace, control] = one.parts();
        QMessageBox *box = askToRead(*control);
        QVERIFY(box);
        QVERIFY(control->confirmRead());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->windowTitle(), QStringLiteral("Let the assistant read your data?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("Query results — including any personal data — will be sent to "
                                "your AI provider so the assistant can read them. Writes always "
                                "require your approval."));
        // Asking changes nothing by itself: while the dialog is up, the workspace flag is still
        // off and no row exists.
        QVERIFY(!workspace->aiReadResults());
        QCOMPARE(store.stored().rows, 0);

        if (how == QLatin1String("cancel")) {
            QTest::mouseClick(buttonNamed(*box, QStringLiteral("Cancel")), Qt::LeftButton);
        } else if (how == QLatin1String("close")) {
            box->close();
        } else {
            // The key goes where a person's would: the dialog's focused button.
            QVERIFY(QTest::qWaitForWindowActive(box));
            QWidget *focused = QApplication::focusWidget();
            // Return presses the focused button, so this check is what makes the Return row a
            // refusal and not a consent.
            QCOMPARE(focused, buttonNamed(*box, QStringLiteral("Cancel")));
            QTest::keyClick(focused,
                            how == QLatin1String("escape") ? Qt::Key_Escape : Qt::Key_Return);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!control->confirmRead(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!anyMessageBoxVisible(), 10000);
        QVERIFY(!workspace->aiReadResults());
        QCOMPARE(checks(*control), (QList<bool> {true, false, true, false}));
        QCOMPARE(store.stored().rows, 0);
        // An empty store is not enough: a change left pending in the context would be written by
        // the next save.
        QVERIFY(!store.context().hasChanges());
    }

    void enableTurnsReadingOnAndSaves()
    {
        OneControl one;
        QVERIFY(one.row.show());
        auto [store, workspace, control] = one.parts();
        QMessageBox *box = askToRead(*control);
        QVERIFY(box);
        QTest::mouseClick(buttonNamed(*box, QStringLiteral("Enable")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!anyMessageBoxVisible(), 10000);
        QVERIFY(!control->confirmRead());
        QVERIFY(workspace->aiReadResults());
        QCOMPARE(control->label(), QStringLiteral("Approval · AI reads"));
        QCOMPARE(checks(*control), (QList<bool> {true, false, false, true}));
        // Reopening first means the switches are not judged by the state the store was in when the
        // button was clicked.
        store.reopen();
        const StoredSwitches stored = store.stored();
        QCOMPARE(stored.rows, 1);
        QVERIFY(stored.readResults);
        QVERIFY(!stored.autoRun);
    }

    void onWhileOnAndOffNeverAsk()
    {
        OneControl one;
        QVERIFY(one.row.show());
        auto [store, workspace, control] = one.parts();
        // Reading on in this workspace only: On asks nothing and writes nothing.
        workspace->setAiReadResults(true);
        control->onItem()->trigger();
        QVERIFY(!control->confirmRead());
        QVERIFY(!control->consentDialog());
        QCOMPARE(store.stored().rows, 0);
        QVERIFY(!store.context().hasChanges());

        // Off needs no consent and takes effect at once. It also saves: the row count goes from 0
        // to 1, although the label reads the same as with no row at all.
        control->offItem()->trigger();
        QVERIFY(!control->confirmRead());
        QVERIFY(!anyMessageBoxVisible());
        QVERIFY(!workspace->aiReadResults());
        QCOMPARE(control->label(), QStringLiteral("Approval · no read"));
        const StoredSwitches stored = store.stored();
        QCOMPARE(stored.rows, 1);
        QVERIFY(!stored.readResults);
    }

    void controlsOnScreenTakeTheStoredSwitches()
    {
        SettingsStoreFile store;
        // Two workspaces share one store: chat and pane belong to the first, other to the second.
        // That separates what passes through the workspace at once from what is only read from the
        // store later.
        const WorkspaceStatePtr first = idleWorkspace();
        const WorkspaceStatePtr second = idleWorkspace();
        ToolRow row;
        QueryModeControl *chat = row.add(first, &store.context());
        QueryModeControl *pane = row.add(first, &store.context());
        QueryModeControl *other = row.add(second, &store.context());
        QVERIFY(row.show());

        chat->autoRunItem()->trigger();
        // Two controls of one workspace always agree.
        QCOMPARE(pane->label(), QStringLiteral("Auto-run · no read"));
        QCOMPARE(checks(*pane), checks(*chat));
        // The other workspace keeps its own values while its control stays on screen.
        QVERIFY(!second->aiAutoRun());
        QCOMPARE(other->label(), QStringLiteral("Approval · no read"));

        // Hiding and showing the control makes it take the stored switches, and it passes them on
        // to its workspace, not just to its own label.
        other->hide();
        other->show();
        QVERIFY(second->aiAutoRun());
        QCOMPARE(other->label(), QStringLiteral("Auto-run · no read"));

        // A workspace opened later takes them when its control first comes on screen.
        const WorkspaceStatePtr later = idleWorkspace();
        // The window is already visible, so add() shows the control and the new workspace has
        // auto-run on before any event is processed.
        QueryModeControl *late = row.add(later, &store.context());
        QVERIFY(later->aiAutoRun());
        QCOMPARE(late->label(), QStringLiteral("Auto-run · no read"));
        QCOMPARE(checks(*late), (QList<bool> {false, true, true, false}));
    }

    void refusedSaveShowsNothing()
    {
        OneControl one;
        QVERIFY(one.row.show());
        auto [store, workspace, control] = one.parts();
        store.refuseWrites();
        // Has to be set before the trigger. It also makes the warning a requirement, since QtTest
        // fails a test whose expected message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("query mode")));
        control->autoRunItem()->trigger();
        // A failed save does not undo the choice: the workspace and label keep auto-run, the
        // change stays pending in the context, and the store still has no row.
        QVERIFY(workspace->aiAutoRun());
        QCOMPARE(control->label(), QStringLiteral("Auto-run · no read"));
        QVERIFY(store.context().hasChanges());
        QCOMPARE(store.stored().rows, 0);
        // Gives a dialog opened through a posted event the chance to appear before the check that
        // there is none.
        QCoreApplication::processEvents();
        QVERIFY(!anyMessageBoxVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiQueryModeTest)
#include "tst_ui_query_mode.moc"
