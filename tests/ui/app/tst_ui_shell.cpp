/*
 * Runs the app's shell inside the test process: windows, menus, shortcuts, Settings, the store
 * banner and the root view. Two tests also launch the real binary. AppFixture supplies a store
 * folder, defaults, a usage reporter and an updater, and its start() builds the app over them.
 * Commands travel as named posts through AppNotifications and the store's condition through
 * StoreStatus::shared(). Those and the hooks on RootView and StorageCommands are process-wide, so
 * init and cleanup reset the store's health, the banner's dismissal and the hooks around each
 * test.
 */
#include "fixtures/TestSupport.h"

#include "core/app/AppUpdater.h"
#include "core/app/DailyUsageReporter.h"
#include "core/app/ShortcutCatalogue.h"
#include "core/app/SingleInstance.h"
#include "core/app/UsageCounters.h"
#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/store/ModelContainer.h"
#include "core/store/StoreDiagnostics.h"
#include "core/store/StoreLocator.h"
#include "core/store/StoreStatus.h"
#include "ui/app/KeyboardShortcutsSheet.h"
#include "ui/app/LauncherWindow.h"
#include "ui/app/RootView.h"
#include "ui/app/StorageCommands.h"
#include "ui/app/StoreHealthBanner.h"
#include "ui/app/VantorelApp.h"
#include "ui/app/WindowChrome.h"
#include "ui/kit/KitGradient.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ShortcutsSettingsPane.h"
#include "ui/settings/StorageSettingsSection.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace vantorel;

namespace {

struct Posted
{
    QString name;
    QVariantMap payload;
};

// Records every notification posted while it lives.
class NotificationLog : public QObject
{
public:
    // The log is also the context object of the connection, so recording stops when the log is
    // destroyed. Posts made before it was built are not in it, which is why tests create it just
    // before the step they check.
    NotificationLog()
    {
        connect(&AppNotifications::instance(), &AppNotifications::posted, this,
                [this](const QString &name, const QVariantMap &payload) {
                    posted.append({name, payload});
                });
    }
    QList<Posted> posted;
};

// An app over a store in a temporary folder, with its own defaults, no usage service and
// no update feed unless given one.
class AppFixture
{
public:
    // Members are initialised in the order of their declaration: dir has to exist before the
    // defaults file inside it, and defaults before the counters and the reporter that use it.
    explicit AppFixture(const QUrl &feed = {})
        : defaults(dir.filePath("defaults.ini")),
          counters(defaults),
          reporter(counters, defaults, reporterOptions()),
          updater(updaterOptions(feed))
    {
        // Only the root is moved. The folder and file names below it remain those of the default
        // locator, so storeURL() has the app's usual layout inside the temporary folder.
        locator = StoreLocator::defaultLocator();
        locator.root = dir.path();
    }

    VantorelApp &start()
    {
        app = std::make_unique<VantorelApp>(locator,
                                            VantorelAppServices {&defaults, &reporter, &updater});
        return *app;
    }

    static DailyUsageReporterOptions reporterOptions()
    {
        DailyUsageReporterOptions options;
        // With no address the reporter has nowhere to send to. It is still started by the first
        // window, which a test below checks.
        options.baseAddress.clear();
        return options;
    }
    static AppUpdaterOptions updaterOptions(const QUrl &feed)
    {
        AppUpdaterOptions options;
        options.feedUrl = feed;
        return options;
    }
    // A loopback feed nothing answers: checks can run and fail quietly.
    static QUrl unansweredFeed() { return QUrl(QStringLiteral("http://127.0.0.1:9/feed")); }

    QTemporaryDir dir;
    StoreLocator locator;
    UserDefaults defaults;
    UsageCounters counters;
    DailyUsageReporter reporter;
    AppUpdater updater;
    // Declared last and so destroyed first, while the defaults, the reporter and the updater it
    // was given pointers to still exist.
    std::unique_ptr<VantorelApp> app;
};

// Stores a PostgreSQL connection with the given theme. The theme is set before the insert and the
// save, so views that react to the save already find it.
Connection *storedConnection(ModelContainer &container, const QString &themeID)
{
    auto *connection = new Connection(QStringLiteral("db"), DatabaseEngine::postgres,
                                      QStringLiteral("localhost"), 5432, QStringLiteral("app"),
                                      QStringLiteral("me"), SSLMode::prefer, false, QString());
    connection->setThemeID(themeID);
    container.mainContext().insert(connection);
    container.mainContext().save();
    return connection;
}

// Handling one event can post another, such as a layout request after a resize, so several rounds
// are run. It does not wait for timers or animations; tests use QTRY for those.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class UiShellTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A test that leaves the store degraded or the banner dismissed would change what the next
        // test's windows show.
        StoreStatus::shared().setHealth(StoreHealth::ok());
        StoreStatus::shared().setBannerDismissed(false);
    }

    void cleanup()
    {
        // QtTest runs this after a failed test too. Several hooks capture local variables of a
        // test by reference and must not be called once that test has returned.
        StorageCommands::setRevealer({});
        RootView::setHomeFactory({});
        RootView::setWorkspaceFactory({});
        RootView::setAgentHook({});
        RootView::setOnboardingPresenter({});
    }

    // A new window opens at its default size where the screen holds it, and within the
    // screen where it is smaller (1280 × 800).
    void newWindowsFitTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::newRow("large") << QRect(0, 0, 1920, 1080) << QSize(1280, 820);
        // 20 pixels short of the default height of 820, so the height drops to 800 and the width
        // stays.
        QTest::newRow("1280 x 800") << QRect(0, 0, 1280, 800) << QSize(1280, 800);
        // A panel of 24 pixels leaves 776 of the 800. The size must come from the free area's
        // height, not from its bottom edge.
        QTest::newRow("under a panel") << QRect(0, 24, 1280, 776) << QSize(1280, 776);
    }

    void newWindowsFitTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        QCOMPARE(LauncherWindow::defaultSize(available), size);
    }

    void firstStartOpensOneWindowOverANewStore()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        QVERIFY(app.sharedModelContainer());
        // The store file is there after start(), before a window is opened.
        QVERIFY(QFile::exists(fixture.locator.storeURL()));
        QCOMPARE(StoreStatus::shared().url(), std::optional(fixture.locator.storeURL()));

        LauncherWindow *window = app.openWindow();
        QCOMPARE(app.windows().size(), 1);
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantorel"));
        // Only the width is compared with the default size, since the height is held at 520 for a
        // home screen without connections.
        QCOMPARE(window->width(),
                 LauncherWindow::defaultSize(window->screen()->availableGeometry()).width());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle();
        // No stored connection: the home screen is held short and at least 960 wide.
        QCOMPARE(window->height(), 520);
        QCOMPARE(window->maximumHeight(), 520);
        QCOMPARE(window->minimumWidth(), 960);
        QVERIFY(window->rootView()->banner()->isHidden());
        QCOMPARE(window->rootView()->content()->objectName(), QStringLiteral("ContentView"));
        QCOMPARE(window->launchTaskRuns(), 1);
        QVERIFY(fixture.reporter.isStarted());
    }

    void menusPostTheirNotifications_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<QString>("notification");
        // 0 means that the post must carry no payload. Another number is expected under objectKey:
        // "Tab 1" sends 1 and "Last Tab" sends 9, whatever number of tabs is open.
        QTest::addColumn<int>("tab");
        using namespace WorkspaceNotification;
        QTest::newRow("refresh") << "Refresh" << QKeySequence("Ctrl+R") << workspaceRefresh << 0;
        QTest::newRow("chat") << "Toggle Chat" << QKeySequence("Ctrl+I") << workspaceToggleChat
                              << 0;
        QTest::newRow("filters") << "Toggle Filters" << QKeySequence("Ctrl+F")
                                 << workspaceToggleFilters << 0;
        // An empty sequence is compared like the others, so this row fails if the item is given a
        // shortcut.
        QTest::newRow("console") << "Toggle Console" << QKeySequence() << workspaceToggleConsole
                                 << 0;
        QTest::newRow("previous") << "Previous Tab" << QKeySequence("Ctrl+PgUp")
                                  << workspacePreviousTab << 0;
        QTest::newRow("next") << "Next Tab" << QKeySequence("Ctrl+PgDown") << workspaceNextTab << 0;
        QTest::newRow("tab 1") << "Tab 1" << QKeySequence("Ctrl+1") << workspaceSelectTab << 1;
        QTest::newRow("last tab") << "Last Tab" << QKeySequence("Ctrl+9") << workspaceSelectTab
                                  << 9;
        QTest::newRow("saved queries")
            << "Saved Queries…" << QKeySequence("Ctrl+Shift+S") << workspaceShowSavedQueries << 0;
        QTest::newRow("boards") << "Boards…" << QKeySequence("Ctrl+B") << workspaceShowBoards << 0;
        QTest::newRow("check for updates") << "Check for Updates…" << QKeySequence()
                                           << AppUpdater::checkForUpdatesNotification << 0;
        QTest::newRow("keyboard shortcuts")
            << "Keyboard Shortcuts" << QKeySequence(Qt::CTRL | Qt::Key_Question)
            << QStringLiteral("vantorel.showKeyboardShortcuts") << 0;
    }

    void menusPostTheirNotifications()
    {
        QFETCH(QString, title);
        QFETCH(QKeySequence, shortcut);
        QFETCH(QString, notification);
        QFETCH(int, tab);
        // The update check is only offered with a feed to ask.
        AppFixture fixture(AppFixture::unansweredFeed());
        LauncherWindow *window = fixture.start().openWindow();
        QAction *action = window->findAction(title);
        QVERIFY2(action, qPrintable(title));
        QVERIFY(action->isEnabled());
        QCOMPARE(action->shortcut(), shortcut);
        // Created once the window is open, so posts made while opening do not count and the first
        // entry belongs to the action.
        NotificationLog log;
        action->trigger();
        // Guards the calls of first() below, which need a list that is not empty.
        QVERIFY(!log.posted.isEmpty());
        QCOMPARE(log.posted.first().name, notification);
        if (tab)
            QCOMPARE(log.posted.first().payload.value(WorkspaceNotification::objectKey).toInt(),
                     tab);
        else
            QVERIFY(log.posted.first().payload.isEmpty());
    }

    // The reference's window-wide keys, read from it and pressed in a window, reach their
    // commands. Ctrl+P ("Toggle Explorer") is the workspace view's own key and is pressed
    // there by its tests.
    void theReferencesWindowKeysWork_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("notification");
        QTest::addColumn<int>("tab");
        using namespace WorkspaceNotification;
        // The reference lists these keys as one entry, so eight rows share its label. n is both
        // the digit to press and the tab expected in the post.
        for (int n = 1; n <= 8; ++n)
            QTest::addRow("tab %d", n) << "Switch to tab 1–8" << workspaceSelectTab << n;
        QTest::newRow("last tab") << "Switch to the last tab" << workspaceSelectTab << 9;
        QTest::newRow("next tab") << "Next tab" << workspaceNextTab << 0;
        QTest::newRow("previous tab") << "Previous tab" << workspacePreviousTab << 0;
        QTest::newRow("refresh") << "Refresh schema" << workspaceRefresh << 0;
        QTest::newRow("chat") << "Toggle chat" << workspaceToggleChat << 0;
        QTest::newRow("filters") << "Toggle filters" << workspaceToggleFilters << 0;
        QTest::newRow("saved queries") << "Saved queries…" << workspaceShowSavedQueries << 0;
        QTest::newRow("shortcuts") << "Keyboard shortcuts (this window)"
                                   << QStringLiteral("vantorel.showKeyboardShortcuts") << 0;
    }

    void theReferencesWindowKeysWork()
    {
        QFETCH(QString, label);
        QFETCH(QString, notification);
        QFETCH(int, tab);
        AppFixture fixture;
        LauncherWindow *window = fixture.start().openWindow();
        window->activateWindow();
        // Qt delivers window shortcuts only in the active window, so the key must not be pressed
        // before the window has become active.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QStringList caps;
        // The keys come from the reference the user sees, not from a list in the test. A reference
        // that names a wrong key therefore fails as much as a menu that lacks it.
        for (const ShortcutSection &section : shortcutCatalogue(fixture.defaults)) {
            for (const ShortcutItem &item : section.items) {
                if (item.label == label)
                    caps = item.keys;
            }
        }
        QVERIFY2(!caps.isEmpty(), qPrintable(label));
        // Replaces the range by the row's own digit. For tab 3 the caps "Ctrl" and "1–8" become
        // "Ctrl" and "3", which join to "Ctrl+3".
        if (caps.constLast() == QStringLiteral("1–8"))
            caps.last() = QString::number(tab);
        // The caps hold key names as the platform shows them, so they are read back in the native
        // format.
        const QKeySequence key
            = QKeySequence::fromString(caps.join(QLatin1Char('+')), QKeySequence::NativeText);
        // A single chord is expected, since one key click can press no more. It also makes sure
        // that key[0] exists.
        QCOMPARE(key.count(), 1);
        NotificationLog log;
        QTest::keyClick(window, key[0].key(), key[0].keyboardModifiers());
        QVERIFY2(!log.posted.isEmpty(), qPrintable(key.toString()));
        QCOMPARE(log.posted.first().name, notification);
        if (tab)
            QCOMPARE(log.posted.first().payload.value(WorkspaceNotification::objectKey).toInt(),
                     tab);
    }

    void menusAreOrderedAndCarryNewWindow()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        LauncherWindow *window = app.openWindow();
        QStringList workspace;
        // Separators become "-", so the comparison covers the grouping as well as the order. A
        // submenu such as "Go to Tab" counts as one entry.
        for (QAction *action : window->workspaceMenu()->actions())
            workspace.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(workspace,
                 (QStringList {"Refresh", "Toggle Chat", "Toggle Filters", "Toggle Console", "-",
                               "Previous Tab", "Next Tab", "Go to Tab", "-", "Saved Queries…",
                               "Boards…"}));
        // Triggered through the first window's menu, the command adds a window with its own
        // Workspace menu and leaves the first one in place.
        window->findAction("New Window")->trigger();
        QCOMPARE(app.windows().size(), 2);
        QVERIFY(app.windows().at(1) != window);
        QVERIFY(app.windows().at(1)->workspaceMenu() != window->workspaceMenu());
    }

    void workspaceMenuFollowsStoredShortcuts()
    {
        AppFixture fixture;
        LauncherWindow *window = fixture.start().openWindow();
        // The stored text may have outer spaces and mixed case. Writing it to the defaults is
        // enough: the open window's menu changes without a restart.
        fixture.defaults.setValue("shortcut.refresh", " CMD+Shift+R ");
        // The action is looked up again after each change. The menu may rebuild its items, and a
        // pointer kept from before could then be stale.
        QCOMPARE(window->findAction("Refresh")->shortcut(), QKeySequence("Ctrl+Shift+R"));
        fixture.defaults.setValue("shortcut.savedQueries", "cmd+opt+q");
        QCOMPARE(window->findAction("Saved Queries…")->shortcut(), QKeySequence("Ctrl+Alt+Q"));
        // In stored text ctrl is the control key, which Qt calls Meta here, and opt is Alt. The
        // stored cmd is what becomes Ctrl.
        fixture.defaults.setValue("shortcut.toggleChat", "ctrl+opt+space");
        QCOMPARE(window->findAction("Toggle Chat")->shortcut(), QKeySequence("Meta+Alt+Space"));
        // Text that cannot be parsed counts as none, so the item goes back to its default Ctrl+R
        // and is not left without a key.
        fixture.defaults.setValue("shortcut.refresh", "+++");
        QCOMPARE(window->findAction("Refresh")->shortcut(), QKeySequence("Ctrl+R"));
        // Triggering a rebuilt item still posts.
        NotificationLog log;
        window->findAction("Saved Queries…")->trigger();
        QCOMPARE(log.posted.size(), 1);
        QCOMPARE(log.posted.first().name, WorkspaceNotification::workspaceShowSavedQueries);
    }

    // Recorded in Settings, a shortcut reaches every window's Workspace menu; a refused one
    // leaves the stored text alone; Reset brings the default back.
    void recordedShortcutReachesTheWorkspaceMenu()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        LauncherWindow *window = app.openWindow();
        app.showSettings();
        SettingsView *settings = app.settingsWindow();
        ShortcutsSettingsPane *pane = settings->shortcutsPane();
        settings->panes()->setCurrentWidget(pane);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QPushButton *record = pane->recordButton(ShortcutAction::refresh);
        // Nothing is stored yet, so there is nothing to reset.
        QVERIFY(!pane->resetButton(ShortcutAction::refresh)->isEnabled());
        record->click();
        // While recording, the button itself takes the key press. Ctrl is written as "cmd", the
        // same form that is read back for the menu.
        QTest::keyClick(record, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(fixture.defaults.stringValue("shortcut.refresh"),
                 std::optional<QString>("cmd+shift+k"));
        QCOMPARE(window->findAction("Refresh")->shortcut(), QKeySequence("Ctrl+Shift+K"));
        QCOMPARE(pane->capsShown(ShortcutAction::refresh),
                 shortcutKeyCaps(*parseShortcut("cmd+shift+k")));
        QVERIFY(!pane->recording());

        record->click();
        QTest::keyClick(record, Qt::Key_I, Qt::ControlModifier);
        QVERIFY(!pane->refusalLabel()->isHidden());
        QCOMPARE(pane->refusalLabel()->text(), QStringLiteral("Already used by “Toggle chat”."));
        QCOMPARE(fixture.defaults.stringValue("shortcut.refresh"),
                 std::optional<QString>("cmd+shift+k"));
        // A refusal does not end the recording, so the user can press another chord at once.
        // Escape ends it without a change.
        QCOMPARE(pane->recording(), std::optional(ShortcutAction::refresh));
        QTest::keyClick(record, Qt::Key_Escape);
        QVERIFY(!pane->recording());
        QCOMPARE(record->text(), QStringLiteral("Record"));

        pane->resetButton(ShortcutAction::refresh)->click();
        // Reset removes the stored entry and does not write the default's text, so the action
        // follows the default from then on.
        QVERIFY(!fixture.defaults.contains("shortcut.refresh"));
        QCOMPARE(window->findAction("Refresh")->shortcut(), QKeySequence("Ctrl+R"));
        QCOMPARE(pane->capsShown(ShortcutAction::refresh),
                 shortcutKeyCaps(defaultShortcut(ShortcutAction::refresh)));

        // Closing the window ends it; the next call opens a new one.
        settings->close();
        // The window is let go through the event loop after it closes, so its end is waited for
        // before a new one is asked for.
        QTRY_VERIFY(!app.settingsWindow());
        app.showSettings();
        QVERIFY(app.settingsWindow());
        QVERIFY(app.settingsWindow()->isVisible());
    }

    // Settings opens centred on the window it was asked from.
    void settingsOpenOverTheirWindow()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        LauncherWindow *window = app.openWindow();
        window->setGeometry(340, 120, 900, 640);
        // Made active directly, because the active window is the one Settings is placed over.
        QApplication::setActiveWindow(window);
        app.showSettings();
        SettingsView *settings = app.settingsWindow();
        QVERIFY(settings);
        // Allows one pixel of rounding on each axis. QRect's centre is a whole number: for this
        // window it is (340 + 1239) / 2 = 789 across and (120 + 759) / 2 = 439 down.
        QVERIFY((settings->geometry().center() - window->geometry().center()).manhattanLength()
                <= 2);
    }

    // A build with no feed address (or one the checker refuses) offers neither the menu's
    // check nor the Settings' Updates section; one with a feed offers both.
    void updatesAreOfferedOnlyWhereTheyCanBeChecked_data()
    {
        QTest::addColumn<QUrl>("feed");
        QTest::addColumn<bool>("offered");
        QTest::newRow("no feed") << QUrl() << false;
        // Plain http to another host is refused and counts as no feed, while the row below shows
        // that http to the loopback address is accepted.
        QTest::newRow("refused feed") << QUrl("http://updates.example/feed") << false;
        QTest::newRow("feed") << AppFixture::unansweredFeed() << true;
    }

    void updatesAreOfferedOnlyWhereTheyCanBeChecked()
    {
        QFETCH(QUrl, feed);
        QFETCH(bool, offered);
        AppFixture fixture(feed);
        VantorelApp &app = fixture.start();
        LauncherWindow *window = app.openWindow();
        // findAction gives null where the menu has no such item, so the item must be missing and
        // not merely disabled.
        QCOMPARE(window->findAction(QStringLiteral("Check for Updates…")) != nullptr, offered);
        QVERIFY(window->findAction(QStringLiteral("Settings…")));
        // No two separators run together where the check was left out.
        const QList<QAction *> actions = window->applicationMenu()->actions();
        // Compares each item with the one before it, since the check's place in the menu may lie
        // between two separators.
        for (int i = 1; i < actions.size(); ++i)
            QVERIFY(!(actions.at(i)->isSeparator() && actions.at(i - 1)->isSeparator()));
        app.showSettings();
        SettingsView *settings = app.settingsWindow();
        QVERIFY(settings);
        // isVisible() is true only once the window around the widget is shown. Checked earlier,
        // the offered row would fail.
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        GeneralSettingsPane *general = settings->generalPane();
        QCOMPARE(general->updatesSection()->isVisible(), offered);
        QCOMPARE(general->betaUpdatesBox()->isVisible(), offered);
        QCOMPARE(general->checkForUpdatesButton()->isVisible(), offered);
        settings->close();
    }

    void everyWindowAsksForTheUpdateCheck()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        QSignalSpy asked(&fixture.updater, &AppUpdater::checkFailed); // no feed in tests
        // No window is open, so nothing passes the request on to the updater. With two windows
        // below, one post leads to two checks.
        AppNotifications::instance().post(AppUpdater::checkForUpdatesNotification);
        QCOMPARE(asked.size(), 0);
        app.openWindow();
        app.openWindow();
        AppNotifications::instance().post(AppUpdater::checkForUpdatesNotification);
        QCOMPARE(asked.size(), 2);
        // The launch task belongs to the window: a second window runs it once for itself.
        QCOMPARE(app.windows().at(1)->launchTaskRuns(), 1);
    }

    void shortcutSheetOpensInEveryWindowAndFilters()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        LauncherWindow *first = app.openWindow();
        LauncherWindow *second = app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        // Ctrl+Shift+/ reaches shortcuts as Ctrl+? where ? is the shifted /.
        QTest::keyClick(first, Qt::Key_Question, Qt::ControlModifier);
        // The key was pressed in the first window only. It posts a request that both windows
        // receive, so both show a sheet of their own.
        for (LauncherWindow *window : {first, second}) {
            KeyboardShortcutsSheet *sheet = window->rootView()->shortcutSheet();
            QVERIFY(sheet);
            QVERIFY(sheet->isVisible());
            QCOMPARE(sheet->search(), QString());
            // Counts the whole reference, not the matches: it still reads 30 below when the filter
            // finds nothing.
            QCOMPARE(sheet->countLabel()->text(), QStringLiteral("30 shortcuts"));
            QCOMPARE(sheet->leftColumnTitles(),
                     (QStringList {"Tabs", "SQL Editor", "Row Inspector", "Connections"}));
        }
        KeyboardShortcutsSheet *sheet = first->rootView()->shortcutSheet();
        QTest::keyClicks(sheet->filterField(), "save");
        // Sections without a match drop out and the rest are spread over the columns again, so
        // "SQL Editor" moves from the left column to the right one.
        QCOMPARE(sheet->leftColumnTitles(), (QStringList {"Global", "Row Inspector"}));
        QCOMPARE(sheet->rightColumnTitles(), (QStringList {"SQL Editor"}));
        sheet->setSearch("no such shortcut");
        QVERIFY(sheet->showsEmptyState());
        QCOMPARE(sheet->countLabel()->text(), QStringLiteral("30 shortcuts"));

        // A reassigned shortcut shows the next time the sheet draws.
        fixture.defaults.setValue("shortcut.refresh", "cmd+opt+r");
        // Setting the search makes the sheet build its sections again, and that is when the
        // changed default is read.
        sheet->setSearch("refresh");
        QCOMPARE(sheet->filteredSections().first().items.first().keys,
                 (QStringList {"Ctrl", "Alt", "R"}));

        // Becomes null when the sheet is deleted, which tells a closed sheet from a hidden one.
        // The plain pointer must not be used after this.
        QPointer<KeyboardShortcutsSheet> closing(sheet);
        sheet->doneButton()->click();
        QTRY_VERIFY(!closing);
        // A new request gets a fresh sheet with an empty search.
        AppNotifications::instance().post(QStringLiteral("vantorel.showKeyboardShortcuts"));
        QVERIFY(first->rootView()->shortcutSheet());
        QCOMPARE(first->rootView()->shortcutSheet()->search(), QString());
    }

    void bannerShowsOnlyWhenTheStoreNeedsAttention_data()
    {
        // An index into the list of healths in the test below. The rows and that list must keep
        // the same order.
        QTest::addColumn<int>("health");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("icon");
        QTest::newRow("ok") << 0 << false << QString();
        QTest::newRow("migrated") << 1 << false << QString();
        QTest::newRow("degraded") << 2 << true << "exclamationmark.triangle.fill";
        QTest::newRow("recovered") << 3 << true << "info.circle.fill";
        QTest::newRow("legacy unreadable") << 4 << true << "info.circle.fill";
    }

    void bannerShowsOnlyWhenTheStoreNeedsAttention()
    {
        QFETCH(int, health);
        QFETCH(bool, shown);
        QFETCH(QString, icon);
        const QList<StoreHealth> healths
            = {StoreHealth::ok(), StoreHealth::migrated("/old/default.store"),
               StoreHealth::degraded("disk full"),
               StoreHealth::recoveredFromCorruption("/a/Vantorel.store.corrupt"),
               StoreHealth::legacyUnreadable("unreadable")};
        AppFixture fixture;
        LauncherWindow *window = fixture.start().openWindow();
        StoreStatus::shared().setHealth(healths.at(health));
        StoreHealthBanner *banner = window->rootView()->banner();
        // Asks whether the banner would show if its window did, so the result does not depend on
        // the window being on the screen yet.
        QCOMPARE(banner->isVisibleTo(window), shown);
        // A banner that is not shown has no icon or title to compare, which is why those rows
        // leave the icon empty.
        if (shown) {
            QCOMPARE(banner->iconName(), icon);
            QCOMPARE(banner->titleText(), healths.at(health).title());
            QCOMPARE(banner->dismissButton()->toolTip(),
                     QStringLiteral("Dismiss until the next launch"));
        }
    }

    void dismissHidesTheBannerInEveryWindow()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        LauncherWindow *first = app.openWindow();
        LauncherWindow *second = app.openWindow();
        // Set after both windows are open, so the banners must react to the change and not only
        // read the health when they are built.
        StoreStatus::shared().setHealth(StoreHealth::degraded("disk full"));
        QVERIFY(second->rootView()->banner()->isVisibleTo(second));
        first->rootView()->banner()->dismissButton()->click();
        // The dismissal is kept in the shared status and not in the banner, which is how it
        // reaches the other window.
        QVERIFY(StoreStatus::shared().bannerDismissed());
        // Each banner leaves with its removal transition.
        QTRY_VERIFY(!first->rootView()->banner()->isVisibleTo(first));
        QTRY_VERIFY(!second->rootView()->banner()->isVisibleTo(second));
        // A window opened later in the run stays without it.
        QVERIFY(!app.openWindow()->rootView()->banner()->isVisibleTo(app.windows().last()));
    }

    // The banner slides in from the top edge with a fade and leaves the same way when
    // dismissed: 0.2 s, ease-out.
    void bannerComesAndGoesWithItsTransition()
    {
        AppFixture fixture;
        LauncherWindow *window = fixture.start().openWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        StoreHealthBanner *banner = window->rootView()->banner();
        QVERIFY(!banner->isVisibleTo(window));
        StoreStatus::shared().setHealth(StoreHealth::degraded("disk full"));
        QVERIFY(banner->isVisibleTo(window));
        QVariantAnimation *transition = banner->transition();
        QCOMPARE(transition->duration(), StoreHealthBanner::kTransitionMs);
        QCOMPARE(transition->easingCurve().type(), QEasingCurve::OutQuad);
        QCOMPARE(transition->endValue().toDouble(), 1.0);
        // Presence runs from 0, gone, to 1, fully shown. The resting height and title position
        // below are measured only once it has arrived at 1.
        QTRY_COMPARE(banner->presence(), 1.0);
        QCOMPARE(banner->opacity(), 1.0);
        QTRY_VERIFY(banner->height() > 20);
        const int fullHeight = banner->height();
        // The second label in the banner's order of children. A label added before it would change
        // what is measured here.
        const QLabel *title = banner->findChildren<QLabel *>().at(1);
        const int restingTop = title->y();

        banner->dismissButton()->click();
        QCOMPARE(transition->state(), QAbstractAnimation::Running);
        QCOMPARE(transition->endValue().toDouble(), 0.0);
        // Paused so that the halfway state holds still while the layout catches up. On a running
        // animation the checks below would depend on timing.
        transition->pause();
        transition->setCurrentTime(StoreHealthBanner::kTransitionMs / 2);
        QApplication::processEvents();
        const double halfway = banner->presence();
        // Ease-out covers three quarters of the way in half the time, so going from 1 to 0 the
        // presence is about 0.25 here. A linear run would give 0.5 and fail.
        QVERIFY2(halfway > 0.0 && halfway < 0.5, qPrintable(QString::number(halfway))); // ease-out
        QCOMPARE(banner->opacity(), halfway);
        QTRY_VERIFY(banner->height() < fullHeight);
        // The title moving up shows that the banner slides out at the top edge and is not just cut
        // off from below.
        QTRY_VERIFY(title->y() < restingTop);
        transition->resume();
        QTRY_VERIFY(!banner->isVisibleTo(window));
        QCOMPARE(banner->presence(), 0.0);
    }

    void bannerCopiesAndReveals()
    {
        AppFixture fixture;
        LauncherWindow *window = fixture.start().openWindow();
        StoreStatus::shared().setHealth(StoreHealth::recoveredFromCorruption("/x.corrupt"));
        QList<StorageProbe::RevealTarget> revealed;
        // The revealer takes the target in place of the desktop's file manager. It captures a
        // local list by reference, so cleanup has to remove it.
        StorageCommands::setRevealer(
            [&revealed](const StorageProbe::RevealTarget &target) { revealed.append(target); });
        // Known other text, so that the comparison below cannot pass on what an earlier test left
        // on the clipboard.
        QGuiApplication::clipboard()->setText("something else");
        window->rootView()->banner()->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), storageDiagnosticsText());
        QVERIFY(QGuiApplication::clipboard()->text().contains(fixture.locator.storeURL()));
        window->rootView()->banner()->revealButton()->click();
        QCOMPARE(revealed.size(), 1);
        // The new store file is selected, not the set-aside one.
        QCOMPARE(revealed.first().path, fixture.locator.storeURL());
        QVERIFY(revealed.first().selectFile);
    }

    // A long store path takes at most three lines of the label's width, shortened in the
    // middle, and shows more of itself when the window grows.
    void storageLocationTakesThreeLinesAtMost()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        const QString path = QStringLiteral("/home/someone/") + QString(90, QLatin1Char('a'))
            + QLatin1Char('/') + QString(90, QLatin1Char('b')) + QLatin1Char('/')
            + QString(90, QLatin1Char('c')) + QStringLiteral("/Vantorel.store");
        // Changes only the path in the status. The label works on the text, so no such file has to
        // exist.
        StoreStatus::shared().setURL(path);
        app.showSettings();
        QWidget *settings = app.settingsWindow();
        settings->resize(480, settings->height());
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        StorageSettingsSection *section = app.settingsWindow()->storageSection();
        QLabel *label = section->locationLabel();
        // Built from the label's own font, so the widths measured are those the label draws with.
        const QFontMetrics metrics(label->font());
        // Reads the label afresh at each call, so it can be retried until the layout is done.
        // Three lines at most, none wider than the label, and both ends of the path must be
        // intact.
        auto check = [&] {
            const QStringList lines = label->text().split(QLatin1Char('\n'));
            if (lines.size() > 3)
                return false;
            for (const QString &line : lines)
                if (metrics.horizontalAdvance(line) > label->contentsRect().width())
                    return false;
            return label->text().startsWith(QStringLiteral("/home/someone/"))
                && label->text().endsWith(QStringLiteral("Vantorel.store"));
        };
        QTRY_VERIFY(check());
        // U+2026 is the ellipsis. The path has 301 characters, and this shows that it was
        // shortened and did not simply fit.
        QVERIFY(label->text().contains(QChar(0x2026)));
        const qsizetype narrowLength = label->text().size();
        settings->resize(1400, settings->height());
        // More width leaves room for more of the path, so the label must compute its text again on
        // a resize and not keep the narrow one.
        QTRY_VERIFY(label->text().size() > narrowLength);
        QTRY_VERIFY(check());
        // The tooltip keeps the full path, however much the label leaves out.
        QCOMPARE(label->toolTip(), path);
    }

    void storageSectionFollowsTheStatus()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        app.showSettings();
        StorageSettingsSection *section = app.settingsWindow()->storageSection();
        QCOMPARE(section->title(), QStringLiteral("Data"));
        // Compared through the tooltip because the label's text may be shortened or broken into
        // lines.
        QCOMPARE(section->locationLabel()->toolTip(), fixture.locator.storeURL());
        QVERIFY(!section->locationIsWarning());
        QVERIFY(section->detailLabel()->isHidden());
        QVERIFY(section->probeLabel()->isHidden());
        section->checkButton()->click();
        // The check names the folder, not the store file. Its result must be there as soon as the
        // click returns.
        QCOMPARE(section->probeLabel()->text(),
                 QStringLiteral("✓ ") + QFileInfo(fixture.locator.storeURL()).absolutePath()
                     + QStringLiteral(" is writable."));
        QVERIFY(!section->probeLabel()->isHidden());
        QGuiApplication::clipboard()->clear();
        section->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), storageDiagnosticsText());

        StoreStatus::shared().setHealth(StoreHealth::degraded("disk full"));
        // A status without a path means that the store is in memory, which turns the location into
        // a warning.
        StoreStatus::shared().setURL(std::nullopt);
        QCOMPARE(section->locationLabel()->text(),
                 QStringLiteral("In-memory (nothing is being saved)"));
        QVERIFY(section->locationIsWarning());
        QCOMPARE(section->detailLabel()->text(), StoreHealth::degraded("disk full").detail());
        QVERIFY(!section->detailLabel()->isHidden());
        section->checkNow();
        QCOMPARE(section->probeResult(),
                 std::optional(QStringLiteral("✗ No file on disk — the app is running in memory "
                                              "and nothing is saved.")));
        QList<StorageProbe::RevealTarget> revealed;
        StorageCommands::setRevealer(
            [&revealed](const StorageProbe::RevealTarget &target) { revealed.append(target); });
        QCOMPARE(section->revealButton()->text(), QStringLiteral("Show in Folder"));
        section->revealButton()->click();
        QCOMPARE(revealed.size(), 1);
        // With no file to select, the default store folder is revealed. This is the default
        // locator's folder and not the fixture's, since the status has no path to go by.
        QCOMPARE(revealed.first().path, StoreLocator::defaultLocator().directory());
        QVERIFY(!revealed.first().selectFile);
        // One Settings window for the process.
        SettingsView *settings = app.settingsWindow();
        app.showSettings();
        QCOMPARE(app.settingsWindow(), settings);
    }

    void rootViewShowsTheWorkspaceOfAStoredConnection()
    {
        // The factory builds the workspace content in place of the full view. It is set before the
        // window opens, and its object name is what the checks below look for.
        RootView::setWorkspaceFactory([](RootView &root) {
            auto *label = new QLabel("workspace", &root);
            label->setObjectName("Workspace");
            return label;
        });
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        LauncherWindow *window = app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        RootView *root = window->rootView();
        // A workspace whose connection is not stored does not count.
        const QUuid missing = QUuid::createUuid();
        root->setActiveWorkspace(RootView::ActiveWorkspace {missing, 1});
        QVERIFY(!root->showsWorkspace());
        QCOMPARE(root->activeThemeID(), QStringLiteral("default"));
        QCOMPARE(root->content()->objectName(), QStringLiteral("ContentView"));

        Connection *connection = storedConnection(*app.sharedModelContainer(), "emerald");
        // The same call as above, now with a stored id. The root view takes both the content and
        // the theme from the stored connection.
        root->setActiveWorkspace(RootView::ActiveWorkspace {connection->id(), 1});
        settle();
        QVERIFY(root->showsWorkspace());
        QCOMPARE(root->content()->objectName(), QStringLiteral("Workspace"));
        QCOMPARE(root->activeThemeID(), QStringLiteral("emerald"));
        QCOMPARE(root->backdrop()->theme().id, ConnectionTheme::lookup("emerald").id);
        // A connection is stored, so the height cap is lifted: the window is as high as it
        // was, within the screen with its frame; the workspace holds its minimum.
        QCOMPARE(window->maximumHeight(), WindowLimits::kNoLimit);
        const QRect available = window->screen()->availableGeometry();
        // The height that the title bar and borders add. The screen has to hold the window
        // together with them.
        const int frame = window->frameGeometry().height() - window->height();
        // On a 1280 × 800 screen with a frame of 30 the default height is 800 and the free height
        // 770, so the window ends at 770.
        QTRY_COMPARE(
            window->height(),
            std::min(LauncherWindow::defaultSize(available).height(), available.height() - frame));
        QCOMPARE(window->minimumSize(), QSize(1240, 600));

        // The same connection with a tab count of 0: the minimum width falls from 1240 to 832,
        // while the minimum height stays 600.
        root->setActiveWorkspace(RootView::ActiveWorkspace {connection->id(), 0});
        settle();
        QCOMPARE(window->minimumSize(), QSize(832, 600));

        // The active workspace is not cleared here. Removing its connection from the store must be
        // enough to bring back the home screen and the default theme.
        app.sharedModelContainer()->mainContext().remove(connection);
        app.sharedModelContainer()->mainContext().save();
        settle();
        QVERIFY(!root->showsWorkspace());
        QCOMPARE(root->content()->objectName(), QStringLiteral("ContentView"));
        QCOMPARE(root->activeThemeID(), QStringLiteral("default"));
    }

    // The content a window leaves is out of its layout at once: its minimum never adds to
    // the next content's and grows the window.
    void switchingContentKeepsTheWindowsSize()
    {
        RootView::setWorkspaceFactory([](RootView &root) {
            auto *tall = new QWidget(&root);
            tall->setObjectName("Workspace");
            tall->setMinimumHeight(520);
            return tall;
        });
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        Connection *connection = storedConnection(*app.sharedModelContainer(), "default");
        LauncherWindow *window = app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle();
        RootView *root = window->rootView();
        QWidget *home = root->content();
        QCOMPARE(home->objectName(), QStringLiteral("ContentView"));
        // Makes sure that the home content has a minimum of its own. Without one, a leftover in
        // the layout could not make the window grow and the test would prove nothing.
        QVERIFY(home->minimumSizeHint().height() > 0);
        // A height between the factory content's minimum of 520 and the 600 that a window with a
        // workspace needs.
        window->resize(window->width(), 560);
        settle();
        const QSize before = window->size();
        root->setActiveWorkspace(RootView::ActiveWorkspace {connection->id(), 0});
        // Checked before events are processed: the old content must leave the layout within the
        // call itself.
        QCOMPARE(root->layout()->indexOf(home), -1);
        settle();
        QCOMPARE(root->content()->objectName(), QStringLiteral("Workspace"));
        // The expected height is max(560, 600) = 600. If the home content's minimum were added to
        // the 520 of the new one, the window could be pushed beyond that.
        QCOMPARE(window->size().height(), std::max(before.height(), 600));
    }

    void windowsReachTheAgentServicesAndTheFirstRunWindow()
    {
        QList<std::pair<RootView *, bool>> handed;
        // Set before the app starts, so that the first hand-over, made while the window opens, is
        // recorded too.
        RootView::setAgentHook([&handed](RootView &root, bool firstShow) {
            handed.append({&root, firstShow});
        });
        QList<ModelContainer *> presented;
        RootView::setOnboardingPresenter(
            [&presented](ModelContainer *container) { presented.append(container); });
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        LauncherWindow *first = app.openWindow();
        QCOMPARE(handed.size(), 1);
        QCOMPARE(handed.first().first, first->rootView());
        QVERIFY(handed.first().second);
        // The first-run window is asked for after the view is shown, once per window shown.
        QVERIFY(presented.isEmpty());
        settle();
        QCOMPARE(presented, QList<ModelContainer *> {app.sharedModelContainer().get()});
        app.openWindow();
        settle();
        QCOMPARE(presented.size(), 2);

        // Later changes of the active connection hand the workspace over again; tab counts
        // alone do not.
        const QUuid id = QUuid::createUuid();
        // Two windows have made two entries so far. A new id adds the third, the tab count
        // changing from 0 to 2 adds none, and clearing the workspace adds the fourth.
        first->rootView()->setActiveWorkspace(RootView::ActiveWorkspace {id, 0});
        first->rootView()->setActiveWorkspace(RootView::ActiveWorkspace {id, 2});
        first->rootView()->setActiveWorkspace(std::nullopt);
        QCOMPARE(handed.size(), 4);
        QVERIFY(!handed.at(2).second && !handed.at(3).second);

        // Read again when a window is shown, so the next one no longer asks for the first-run
        // window and the count stays at 2.
        fixture.defaults.setValue("onboarding.completed", true);
        app.openWindow();
        settle();
        QCOMPARE(presented.size(), 2);
    }

    void launchWithAnExportRequestWritesItAndEnds()
    {
        QTemporaryDir home;
        const QString target = home.filePath("connections.json");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the variables that locate a user's files into the temporary folder, so the
        // launched app works on a new store and leaves the real one alone.
        for (const char *variable :
             {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(variable, home.filePath(variable));
        // In a build with the address sanitizer, leaks reported at exit would turn the exit code
        // checked below into a failure.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        environment.insert("VANTOREL_EXPORT_CONNECTIONS", target);
        QProcess launch;
        launch.setProcessEnvironment(environment);
        launch.start(QStringLiteral(VANTOREL_APP_BINARY), {});
        // Nothing in the test process has to answer this launch, so it can block until the app has
        // ended.
        QVERIFY(launch.waitForFinished(60000));
        QCOMPARE(launch.exitCode(), 0);
        QVERIFY(QFile::exists(target));
        // The store was opened first, in the launch's own Application Support.
        QVERIFY(QFile::exists(home.filePath("XDG_DATA_HOME/Vantorel/Vantorel.store")));
    }

    void secondLaunchOpensAWindowInTheRunningProcess()
    {
        AppFixture fixture;
        VantorelApp &app = fixture.start();
        app.openWindow();
        const QString runtime = QDir(test::isolatedHome()).filePath("launch-runtime");
        QVERIFY(QDir().mkpath(runtime));
        // For the owner alone, as the XDG rules ask of a runtime directory.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SingleInstance instance(QDir(runtime).filePath("Vantorel"));
        // The claim comes before the launch, so the new process finds a running instance under the
        // same runtime directory.
        QVERIFY(instance.claim());
        // Does what the running app does on a request from a second launch: it opens one more
        // window.
        connect(&instance, &SingleInstance::openWindowRequested, &app,
                [&app] { app.openWindow(); });

        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        launch.setProcessEnvironment(environment);
        launch.start(QStringLiteral(VANTOREL_APP_BINARY), {});
        QVERIFY(launch.waitForStarted());
        // The wait runs the event loop, which the test needs to receive the launched process's
        // request. A blocking wait for its end would leave the request unanswered.
        QTRY_COMPARE_WITH_TIMEOUT(app.windows().size(), 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(launch.state(), QProcess::NotRunning, 30000);
        // The exit code has a meaning only after a normal exit, so a crash is ruled out first.
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), 0);
    }
};

VANTOREL_WIDGET_TEST_MAIN(UiShellTest)
#include "tst_ui_shell.moc"
