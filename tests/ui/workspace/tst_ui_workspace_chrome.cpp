/*
 * Checks the workspace header and status bar against a real workspace state and session, with a
 * fake driver in place of a server. Chrome bundles one connection, session and state. The tests
 * build widgets on top of it, change the state, the defaults or the session, and read back icons,
 * texts and hidden flags. Clicks are checked through the posts they make on the shared
 * AppNotifications instance. The gallery test renders both widgets for two engines and saves the
 * picture. Each test gets fresh defaults from init().
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseSession.h"
#include "core/store/Connection.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/kit/KitStyle.h"
#include "ui/kit/KitSymbols.h"
#include "ui/workspace/WorkspaceHeader.h"
#include "ui/workspace/WorkspaceStatusBar.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace vantorel;
using namespace WorkspaceNotification;

namespace {

// Holds what one header and one status bar need. The widgets are given the state and, for the bar,
// a raw pointer to the connection, so a Chrome has to outlive the widgets built on it.
struct Chrome
{
    DatabaseSessionPtr session;
    WorkspaceStatePtr state;
    std::unique_ptr<Connection> connection;
    std::shared_ptr<test::FakeDriver> driver = std::make_shared<test::FakeDriver>();
    // Keeps the running connect between connect() and finishConnecting(). It is empty before the
    // first connect and again after a finished one, which lets the same Chrome connect a second
    // time.
    std::optional<QCoro::Task<>> connecting;

    // Connects through the fake driver; held, the session stays connecting.
    void connect(std::optional<QString> version, bool hold = false)
    {
        // The driver is prepared before the session connects, because the task starts running as
        // soon as it is created and would otherwise meet the old version or hold flag.
        driver->setServerVersion(std::move(version));
        driver->setHoldConnect(hold);
        connecting.emplace(session->connect(test::fakeConnectionParameters(driver), nullptr));
        if (!hold)
            finishConnecting();
    }

    // Needs a connect() before it, since it dereferences the stored task.
    void finishConnecting()
    {
        // Releasing comes before waiting: a held connect cannot finish until it is released, so
        // the wait would have nothing to end it.
        driver->releaseConnect();
        test::waitFor(std::move(*connecting));
        connecting.reset();
    }
};

// Fills in both the host fields and a file path, so the same helper serves Postgres and SQLite.
// The connection and the workspace state start with the same read-only flag but keep separate
// copies of it.
Chrome makeChrome(DatabaseEngine engine, bool readOnly)
{
    Chrome chrome;
    chrome.connection = std::make_unique<Connection>(
        QStringLiteral("Shop"), engine, QStringLiteral("db.example.com"), 5432,
        QStringLiteral("shop"), QStringLiteral("alice"), SSLMode::prefer, readOnly,
        QStringLiteral("/data/orders.sqlite"));
    // The session and the state take their id from the connection, so the connection has to be
    // made first.
    chrome.session = std::make_shared<DatabaseSession>(chrome.connection->id(), engine);
    chrome.state = WorkspaceState::create(chrome.connection->id(), chrome.session, readOnly);
    return chrome;
}

int postsNamed(const QSignalSpy &posts, const QString &name)
{
    int count = 0;
    // The first argument of the posted signal is the notification's name. The comparison yields 0
    // or 1, so the sum is the number of matches.
    for (const QList<QVariant> &post : posts)
        count += post.at(0).toString() == name;
    return count;
}

} // namespace

class UiWorkspaceChromeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so values
    // written by one row do not reach the next.
    void init()
    {
        // The last test's defaults write what is pending as they go, so they go before their folder.
        m_defaults.reset();
        m_home = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaults>(m_home->filePath(QStringLiteral("d.ini")));
    }

    void theBadgeShowsTheWorkspacesOwnFlag()
    {
        Chrome chrome = makeChrome(DatabaseEngine::postgres, true);
        WorkspaceHeader header(chrome.state, *m_defaults);
        // The header is never shown on screen, so isVisible() would be false in both cases.
        // isHidden() reports the badge's own flag.
        QVERIFY(!header.readOnlyBadge()->isHidden());
        // Editing the saved connection does not change what the open session enforces.
        chrome.connection->setReadOnly(false);
        QVERIFY(!header.readOnlyBadge()->isHidden());
        chrome.state->setReadOnly(false);
        QVERIFY(header.readOnlyBadge()->isHidden());
    }

    void explorerButtonFollowsTheDrawerAndTheShortcut()
    {
        Chrome chrome = makeChrome(DatabaseEngine::postgres, false);
        WorkspaceHeader header(chrome.state, *m_defaults);
        HeaderActionButton *explorer = header.explorerButton();
        QCOMPARE(explorer->iconName(), QStringLiteral("rectangle.topthird.inset.filled"));
        QCOMPARE(explorer->title(), QStringLiteral("Explorer"));
        QCOMPARE(explorer->toolTip(), QStringLiteral("Explorer (Ctrl+P)"));

        // The stored text is translated for display: "cmd+shift+e" comes out as "Ctrl+Shift+E".
        // The header already exists, so this also checks that it listens for changes to the
        // defaults.
        m_defaults->setValue(QStringLiteral("shortcut.toggleExplorer"),
                             QStringLiteral("cmd+shift+e"));
        QCOMPARE(explorer->shortcut(), QStringLiteral("Ctrl+Shift+E"));
        // A text with a separator but no key in it is not a shortcut, and the button falls back to
        // its default, Ctrl+P.
        m_defaults->setValue(QStringLiteral("shortcut.toggleExplorer"), QStringLiteral(" + "));
        QCOMPARE(explorer->shortcut(), QStringLiteral("Ctrl+P"));

        chrome.state->setQuickOpenActive(true);
        QCOMPARE(explorer->iconName(), QStringLiteral("xmark.rectangle.fill"));
        QCOMPARE(explorer->toolTip(), QStringLiteral("Close Explorer (ESC)"));
        for (const QString &icon : {QStringLiteral("rectangle.topthird.inset.filled"),
                                    QStringLiteral("xmark.rectangle.fill"),
                                    QStringLiteral("sidebar.right"), QStringLiteral("lock.fill")})
            QVERIFY2(KitSymbols::has(icon), qPrintable(icon));
    }

    // The button is present in one case out of the four: a tab is open and the pane was explicitly
    // hidden. An unwritten setting counts as shown, so the third row expects no button.
    void chatButtonOnlyWithTabsAndTheHiddenPane_data()
    {
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<QVariant>("paneShown"); // invalid: never written (shown)
        QTest::addColumn<bool>("present");
        QTest::newRow("no tabs, pane hidden") << false << QVariant(false) << false;
        QTest::newRow("tabs, pane shown") << true << QVariant(true) << false;
        QTest::newRow("tabs, pane by default") << true << QVariant() << false;
        QTest::newRow("tabs, pane hidden") << true << QVariant(false) << true;
    }

    void chatButtonOnlyWithTabsAndTheHiddenPane()
    {
        QFETCH(bool, tabs);
        QFETCH(QVariant, paneShown);
        QFETCH(bool, present);
        Chrome chrome = makeChrome(DatabaseEngine::postgres, false);
        // An invalid variant means the key stays unwritten, which is different from writing false.
        if (paneShown.isValid())
            m_defaults->setValue(WorkspacePreferences::showRightPaneKey, paneShown);
        WorkspaceHeader header(chrome.state, *m_defaults);
        // The tab is opened after the header is built, so the button has to react to the change
        // and not just read the tabs at construction.
        if (tabs)
            chrome.state->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        QCOMPARE(!header.chatButton()->isHidden(), present);
        QCOMPARE(header.chatButton()->toolTip(), QStringLiteral("Chat (Ctrl+I)"));
    }

    void clicksPostTheirNotifications()
    {
        Chrome chrome = makeChrome(DatabaseEngine::postgres, false);
        m_defaults->setValue(WorkspacePreferences::showRightPaneKey, false);
        chrome.state->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        WorkspaceHeader header(chrome.state, *m_defaults);
        // The spy starts after the setup, so the total of 3 below covers just the clicks.
        QSignalSpy posts(&AppNotifications::instance(), &AppNotifications::posted);
        header.explorerButton()->click();
        // Nothing in this test receives the posts, so the first click does not open the drawer.
        // The flag is set by hand to check that the button posts the same name when it reads as a
        // close button.
        chrome.state->setQuickOpenActive(true);
        header.explorerButton()->click();
        header.chatButton()->click();
        QCOMPARE(postsNamed(posts, workspaceOpenBrowse), 2);
        QCOMPARE(postsNamed(posts, workspaceToggleChat), 1);
        QCOMPARE(posts.size(), 3);
    }

    void statusBarFollowsTheSession()
    {
        Chrome chrome = makeChrome(DatabaseEngine::postgres, false);
        WorkspaceStatusBar bar(chrome.state, chrome.connection.get());
        // Position 1 of the shown texts is the session's state; the server version, once known, is
        // the last entry.
        QCOMPARE(bar.shownTexts().at(1), QStringLiteral("Idle"));
        // Held, the connect stays unfinished, which gives the bar a stable connecting state to
        // check. The long server banner is later cut down to "Postgres 15.4".
        chrome.connect(QStringLiteral("PostgreSQL 15.4 (Debian 15.4-1) on x86_64-pc-linux-gnu"),
                       true);
        QCOMPARE(bar.shownTexts().at(1), QStringLiteral("Connecting\u2026"));
        chrome.finishConnecting();
        QCOMPARE(bar.shownTexts().last(), QStringLiteral("Postgres 15.4"));
        QVERIFY(bar.shownTexts().contains(QStringLiteral("alice@db.example.com:5432")));

        // The bar was built with the old database name, so it has to follow edits to the
        // connection as well as to the state and the session.
        chrome.connection->setDatabase(QStringLiteral("warehouse"));
        QVERIFY(bar.shownTexts().contains(QStringLiteral("warehouse")));
        chrome.state->setReadOnly(true);
        QVERIFY(bar.shownTexts().contains(QStringLiteral("Read-only")));
        test::waitFor(chrome.session->disconnect());
        QCOMPARE(bar.shownTexts().at(1), QStringLiteral("Idle"));
        // The failure is set up before the second connect, which reuses the same driver. A failed
        // connect reads "Disconnected", while a session that was closed on purpose reads "Idle".
        chrome.driver->failConnect(QStringLiteral("password authentication failed"));
        chrome.connect(std::nullopt);
        QCOMPARE(bar.shownTexts().at(1), QStringLiteral("Disconnected"));
        // The driver's error message must not reach the bar, so the joined texts are searched for
        // a word from it.
        QVERIFY(!bar.shownTexts().join(QString()).contains(QStringLiteral("password")));
    }

    void gallery_data() { test::addSchemeRows(); }

    void gallery()
    {
        const bool dark = test::applySchemeRow();
        // With the pane hidden and a board open, the Postgres header shows its chat button in the
        // picture.
        m_defaults->setValue(WorkspacePreferences::showRightPaneKey, false);
        Chrome postgres = makeChrome(DatabaseEngine::postgres, true);
        postgres.state->openBoard(QUuid::createUuid(), QStringLiteral("Board"));
        postgres.connect(QStringLiteral("PostgreSQL 15.4 (Debian 15.4-1) on x86_64-pc-linux-gnu"));
        Chrome sqlite = makeChrome(DatabaseEngine::sqlite, true);
        sqlite.connect(QStringLiteral("3.40.1"));

        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new WorkspaceHeader(postgres.state, *m_defaults, &page));
        column->addStretch(1);
        // Cleared after the first header is built, so that header drops its badge while the SQLite
        // one keeps it. The picture then shows both variants.
        postgres.state->setReadOnly(false);
        column->addWidget(new WorkspaceStatusBar(postgres.state, postgres.connection.get(), &page));
        column->addWidget(new WorkspaceStatusBar(sqlite.state, sqlite.connection.get(), &page));
        auto *readOnlyHeader = new WorkspaceHeader(sqlite.state, *m_defaults, &page);
        // Index 1 lies between the first header and the stretch, so both headers sit at the top
        // and both status bars at the bottom.
        column->insertWidget(1, readOnlyHeader);
        page.resize(720, 200);
        QVERIFY(test::saveShot(page, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR),
                               QStringLiteral("chrome"), dark));
    }

private:
    // Declared before the defaults and therefore destroyed after them, so the folder still exists
    // when they write for the last time.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<UserDefaults> m_defaults;
};

VANTOREL_WIDGET_TEST_MAIN(UiWorkspaceChromeTest)
#include "tst_ui_workspace_chrome.moc"
