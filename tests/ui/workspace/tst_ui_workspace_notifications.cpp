/*
 * Checks how the receiver installed by a workspace view answers posted workspace notifications.
 * ShownWorkspace stands for one such view: it builds a state with a fake schema provider and
 * attaches a WorkspaceNotifications object to a plain QObject. The tests post a name and then read
 * the selected tab, the sheet flags, the defaults or the provider's call counts. Several tests
 * show two workspaces over the same defaults, to tell actions that run per workspace from those
 * that must happen once per post.
 */
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/TestSupport.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseSession.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/workspace/WorkspaceNotifications.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

using namespace vantorel;
using namespace WorkspaceNotification;
using Load = test::FakeSchemaProvider::Load;

namespace {

// One window's workspace view: the workspace, its catalogue reader, its sheet flags and the
// receiver that the view installs.
struct ShownWorkspace
{
    // The same provider the state loads from, kept so that tests can count its loads.
    std::shared_ptr<test::FakeSchemaProvider> provider;
    WorkspaceStatePtr state;
    // Parent of the receiver, so resetting it deletes the receiver, as closing a real view would.
    std::unique_ptr<QObject> view = std::make_unique<QObject>();
    bool showingSavedQueries = false;
    bool showingBoards = false;
    // Owned by the view through the parent link; the pointer must not be used once the view is
    // reset.
    WorkspaceNotifications *notifications = nullptr;

    ShownWorkspace(UserDefaults &defaults, int tabCount)
    {
        // The factory is stored in the options and may be copied, so it writes its result through
        // a shared slot and not into a local variable. Every copy then fills the same slot.
        auto made = std::make_shared<std::shared_ptr<test::FakeSchemaProvider>>();
        WorkspaceState::Options options;
        options.makeSchemaProvider = [made](ConsoleSink) {
            *made = std::make_shared<test::FakeSchemaProvider>();
            return *made;
        };
        auto session
            = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        state = WorkspaceState::create(session->connectionID(), session, false, options);
        // The slot is filled while the state is being created, so it can be read just after that
        // and not before.
        provider = *made;
        for (int i = 0; i < tabCount; ++i)
            state->openBoard(QUuid::createUuid(), QStringLiteral("Board %1").arg(i + 1));
        WorkspaceNotificationBindings bindings;
        // Both bindings capture this, so a ShownWorkspace has to stay where it was built for as
        // long as its view lives.
        bindings.setShowingSavedQueries = [this](bool shown) {
            showingSavedQueries = shown;
        };
        bindings.setShowingBoards = [this](bool shown) {
            showingBoards = shown;
        };
        notifications = new WorkspaceNotifications(state, defaults, bindings, view.get());
    }

    // Turns the selected id into a position the data rows can name. Returns -1 when no tab
    // matches, which includes the case of no selection.
    int selectedPosition() const
    {
        for (qsizetype i = 0; i < state->tabs().size(); ++i) {
            if (state->selectedTabID() == state->tabs().at(i).id)
                return int(i);
        }
        return -1;
    }

    // A negative position clears the selection. Other values must be below the number of tabs,
    // since they index the list directly.
    void selectPosition(int position)
    {
        state->setSelectedTabID(position < 0 ? std::nullopt
                                             : std::optional<QUuid>(state->tabs().at(position).id));
    }
};

} // namespace

class UiWorkspaceNotificationsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The last test's defaults write what is pending as they go, so they go before their folder.
        m_defaults.reset();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_defaults = std::make_unique<UserDefaults>(m_home->filePath(QStringLiteral("d.ini")));
    }

    void adjacentTabsWrapAtBothEnds_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("selected"); // -1: nothing selected
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected");
        QTest::newRow("second, next") << 3 << 1 << workspaceNextTab << 2;
        QTest::newRow("third, next wraps") << 3 << 2 << workspaceNextTab << 0;
        QTest::newRow("first, previous wraps") << 3 << 0 << workspacePreviousTab << 2;
        // With nothing selected, the step is taken as if the first tab were selected: of three
        // tabs, next gives 0 + 1 = 1 and previous wraps from 0 to 2.
        QTest::newRow("none, next") << 3 << -1 << workspaceNextTab << 1;
        QTest::newRow("none, previous") << 3 << -1 << workspacePreviousTab << 2;
        QTest::newRow("one tab, next") << 1 << 0 << workspaceNextTab << 0;
        QTest::newRow("one tab, previous") << 1 << 0 << workspacePreviousTab << 0;
    }

    void adjacentTabsWrapAtBothEnds()
    {
        QFETCH(int, tabs);
        QFETCH(int, selected);
        QFETCH(QString, name);
        QFETCH(int, expected);
        ShownWorkspace shown(*m_defaults, tabs);
        // Opening boards changes the selection, so the starting tab is set explicitly after the
        // workspace is built.
        shown.selectPosition(selected);
        postWorkspaceNotification(name);
        QCOMPARE(shown.selectedPosition(), expected);
    }

    // Tab selection belongs to each workspace, so a single post has to move both of them.
    void oneNextTabAdvancesEveryShownWorkspace()
    {
        ShownWorkspace first(*m_defaults, 3);
        ShownWorkspace second(*m_defaults, 2);
        first.selectPosition(0);
        second.selectPosition(0);
        postWorkspaceNotification(workspaceNextTab);
        QCOMPARE(first.selectedPosition(), 1);
        QCOMPARE(second.selectedPosition(), 1);
    }

    void selectTabTakesOnlyIntegers_data()
    {
        QTest::addColumn<QVariant>("object");
        QTest::addColumn<int>("expected");
        // Numbers count from 1, so 2 selects position 1. 9 is special and means the last tab, here
        // position 4 of five. Other numbers out of range, such as 0 and 6, leave the selection
        // alone.
        QTest::newRow("9 is the last") << QVariant(9) << 4;
        QTest::newRow("2") << QVariant(2) << 1;
        QTest::newRow("6 beyond five tabs") << QVariant(6) << 0;
        QTest::newRow("0") << QVariant(0) << 0;
        // The text "3" could be converted to a number, but it is not an integer, so the selection
        // stays at the first tab.
        QTest::newRow("text") << QVariant(QStringLiteral("3")) << 0;
        QTest::newRow("none") << QVariant() << 0;
    }

    void selectTabTakesOnlyIntegers()
    {
        QFETCH(QVariant, object);
        QFETCH(int, expected);
        ShownWorkspace shown(*m_defaults, 5);
        // Starts at position 0, so a rejected value shows up as an unchanged 0.
        shown.selectPosition(0);
        QVariantMap payload;
        // The last row leaves the key out of the payload altogether, which is not the same as
        // sending an empty value under it.
        if (object.isValid())
            payload.insert(objectKey, object);
        AppNotifications::instance().post(workspaceSelectTab, payload);
        QCOMPARE(shown.selectedPosition(), expected);
    }

    // Showing the pane is followed by a focus post; hiding it is not, because there would be no
    // chat to focus.
    void toggleChatFocusesOnlyWhenItShowsThePane()
    {
        ShownWorkspace shown(*m_defaults, 1);
        m_defaults->setValue(WorkspacePreferences::showRightPaneKey, false);
        QSignalSpy posts(&AppNotifications::instance(), &AppNotifications::posted);

        postWorkspaceNotification(workspaceToggleChat);
        QVERIFY(showRightPane());
        QCOMPARE(postsNamed(posts, workspaceFocusChat), 1);

        // Cleared so that the focus post of the first toggle is not counted for the second.
        posts.clear();
        postWorkspaceNotification(workspaceToggleChat);
        QVERIFY(!showRightPane());
        QCOMPARE(postsNamed(posts, workspaceFocusChat), 0);
    }

    void assistantToggleNeverPostsAndFocusShowsThePane()
    {
        ShownWorkspace shown(*m_defaults, 1);
        QSignalSpy posts(&AppNotifications::instance(), &AppNotifications::posted);
        postWorkspaceNotification(workspaceToggleAssistant);
        QVERIFY(!showRightPane()); // true until first written
        postWorkspaceNotification(workspaceToggleAssistant);
        QVERIFY(showRightPane());
        // The two posts are the test's own toggles, so the receiver added none.
        QCOMPARE(posts.size(), 2);

        m_defaults->setValue(WorkspacePreferences::showRightPaneKey, false);
        // Created after the pane is hidden again, so that write is not counted. The first focus
        // writes true and the second finds it already true, which leaves one write.
        QSignalSpy writes(m_defaults.get(), &UserDefaults::valueChanged);
        postWorkspaceNotification(workspaceFocusChat);
        QVERIFY(showRightPane());
        postWorkspaceNotification(workspaceFocusChat);
        QCOMPARE(writes.size(), 1); // an unchanged value is not written again
    }

    void consoleAndSheetFlags()
    {
        ShownWorkspace shown(*m_defaults, 1);
        postWorkspaceNotification(workspaceToggleConsole);
        // The fallback is the opposite of the expected value, so the check fails if the key was
        // never written. The same holds for the check after the second toggle.
        QVERIFY(m_defaults->boolValue(WorkspacePreferences::showConsoleKey, false));
        postWorkspaceNotification(workspaceToggleConsole);
        QVERIFY(!m_defaults->boolValue(WorkspacePreferences::showConsoleKey, true));

        postWorkspaceNotification(workspaceShowSavedQueries);
        QVERIFY(shown.showingSavedQueries);
        QVERIFY(!shown.showingBoards);
        postWorkspaceNotification(workspaceShowBoards);
        QVERIFY(shown.showingBoards);

        // Opening the browser is a toggle as well: the second post closes it.
        postWorkspaceNotification(workspaceOpenBrowse);
        QVERIFY(shown.state->quickOpenActive());
        postWorkspaceNotification(workspaceOpenBrowse);
        QVERIFY(!shown.state->quickOpenActive());
    }

    // Both receivers hear the post and share one defaults object. If each flipped the value, false
    // would go to true and back to false, and nothing would seem to happen.
    void sharedTogglesActOncePerPostWithTwoWorkspacesShown()
    {
        ShownWorkspace first(*m_defaults, 1);
        ShownWorkspace second(*m_defaults, 1);
        postWorkspaceNotification(workspaceToggleConsole);
        QVERIFY(m_defaults->boolValue(WorkspacePreferences::showConsoleKey, false));
        postWorkspaceNotification(workspaceToggleConsole);
        QVERIFY(!m_defaults->boolValue(WorkspacePreferences::showConsoleKey, true));

        postWorkspaceNotification(workspaceToggleAssistant);
        QVERIFY(!showRightPane());

        QSignalSpy posts(&AppNotifications::instance(), &AppNotifications::posted);
        postWorkspaceNotification(workspaceToggleChat);
        QVERIFY(showRightPane());
        // One focus post, although two receivers hear the toggle.
        QCOMPARE(postsNamed(posts, workspaceFocusChat), 1);
        postWorkspaceNotification(workspaceToggleChat);
        QVERIFY(!showRightPane());
    }

    void refreshReloadsTheShownOrTheNamedWorkspace()
    {
        ShownWorkspace first(*m_defaults, 1);
        ShownWorkspace second(*m_defaults, 1);
        QCOMPARE(first.provider->callCount(Load::topLevel), 0);

        // Without a named workspace the refresh reaches both. The loads run asynchronously, hence
        // the retrying comparisons.
        postWorkspaceNotification(workspaceRefresh);
        QTRY_COMPARE(first.provider->callCount(Load::topLevel), 1);
        QTRY_COMPARE(second.provider->callCount(Load::topLevel), 1);

        // A named workspace is refreshed alone. Waiting for its second load first gives a wrong
        // reload of the other one time to show up before that count is checked.
        postWorkspaceRefresh(second.state.get());
        QTRY_COMPARE(second.provider->callCount(Load::topLevel), 2);
        QCOMPARE(first.provider->callCount(Load::topLevel), 1);
    }

    void filtersToggleAndAGoneViewChangeNothing()
    {
        ShownWorkspace shown(*m_defaults, 3);
        shown.selectPosition(0);
        QSignalSpy writes(m_defaults.get(), &UserDefaults::valueChanged);
        // This receiver does not act on the filter toggle: it writes no setting and leaves the
        // selection and the drawer as they were.
        postWorkspaceNotification(workspaceToggleFilters);
        QCOMPARE(writes.size(), 0);
        QCOMPARE(shown.selectedPosition(), 0);
        QVERIFY(!shown.state->quickOpenActive());

        // Deleting the view deletes the receiver while the state lives on, so later posts find
        // nobody to move the tab or write the console flag.
        shown.view.reset();
        postWorkspaceNotification(workspaceNextTab);
        postWorkspaceNotification(workspaceToggleConsole);
        QCOMPARE(shown.selectedPosition(), 0);
        QCOMPARE(writes.size(), 0);
    }

private:
    // Reads with the same default the application uses, so an unwritten key counts as the pane's
    // normal state.
    bool showRightPane() const
    {
        return m_defaults->boolValue(WorkspacePreferences::showRightPaneKey,
                                     WorkspacePreferences::showRightPaneDefault);
    }

    static int postsNamed(const QSignalSpy &posts, const QString &name)
    {
        int count = 0;
        for (const QList<QVariant> &post : posts)
            count += post.at(0).toString() == name;
        return count;
    }

    // Destroyed after the defaults, which may still write into this folder as they go.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<UserDefaults> m_defaults;
};

VANTOREL_WIDGET_TEST_MAIN(UiWorkspaceNotificationsTest)
#include "tst_ui_workspace_notifications.moc"
