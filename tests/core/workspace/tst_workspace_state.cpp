/*
 * Exercises WorkspaceState against a fake driver and a scripted catalogue, so no database server
 * is needed. sessionIn() brings a session to the wanted state and openWorkspace() builds a
 * workspace over it, handing back the provider that the workspace's factory made. The console sink
 * ties them together: the workspace passes it to the provider, and a scripted load writes through
 * it, so the console shows whether a load ran. Refreshes are waited for through isRefreshing()
 * before their results are read. The spool and release tests depend on who holds the last shared
 * pointer, so the order of their reset() calls matters.
 */
#include "fixtures/FakeDriver.h"
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/workspace/WorkspaceState.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace vantorel;
using SessionState = DatabaseSession::State;
using Load = test::FakeSchemaProvider::Load;
using Change = std::function<void(WorkspaceState &)>;

// QTest::addColumn and QFETCH carry values in a QVariant, so both types must be declared here, at
// global scope, before the test class uses them as columns.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(SessionState::Kind)

namespace {

// Compared verbatim with the first console entry of a new workspace, so it has to match the text
// the workspace writes.
const QString kOpened = QStringLiteral("Workspace opened");
const QString kCatalogueLine = QStringLiteral("catalogue read");

// A scripted catalogue that logs one line to its console for every snapshot it answers.
class LoggingSchemaProvider : public test::FakeSchemaProvider
{
public:
    // Both lists are marked loaded although they are empty, which lets the opening test tell a
    // finished load (isLoaded) from one that never started (isIdle).
    explicit LoggingSchemaProvider(ConsoleSink console) : m_console(std::move(console))
    {
        SchemaTopLevel snapshot;
        snapshot.schemas = Loaded<QList<SchemaInfo>>::loaded({});
        snapshot.relations = Loaded<QList<RelationInfo>>::loaded({});
        setTopLevel(snapshot);
    }

    // This is a plain function returning the base class's task, not a coroutine, so the line is
    // logged during the call itself, before anyone awaits the result. The using-declaration below
    // keeps the base overloads visible; the override would otherwise hide the one callable without
    // a token.
    QCoro::Task<SchemaTopLevel> loadTopLevel(CancellationToken token) override
    {
        m_console(ConsoleEntry(ConsoleEntry::Kind::query, kCatalogueLine));
        return FakeSchemaProvider::loadTopLevel(std::move(token));
    }
    using FakeSchemaProvider::loadTopLevel;

    // Lets a test write through the sink directly, even once the workspace that supplied it has
    // been released.
    const ConsoleSink &console() const { return m_console; }

private:
    ConsoleSink m_console;
};

struct FakeConfig
{
    std::shared_ptr<test::FakeDriver> driver;
};

// The factory returns the driver stored in the config instead of building one, so whatever was
// scripted on that driver beforehand applies to the connection made from these parameters.
ConnectionParameters fakeParameters(std::shared_ptr<test::FakeDriver> driver)
{
    return ConnectionParameters::make<FakeConfig>(
        DatabaseEngine::postgres, FakeConfig {std::move(driver)},
        [](const FakeConfig &c) { return DatabaseDriverPtr(c.driver); });
}

// Idle means connect() is never called, failed means it is refused, and any other kind takes the
// successful path. Each call uses a fresh connection ID, so tests that need two workspaces on one
// connection must share the returned session.
DatabaseSessionPtr sessionIn(SessionState::Kind kind)
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    auto driver = std::make_shared<test::FakeDriver>();
    // The refusal has to be scripted before connect() runs below, and waitFor() then blocks so
    // that callers receive a settled session.
    if (kind == SessionState::Kind::failed)
        driver->failConnect(QStringLiteral("connection refused"));
    if (kind != SessionState::Kind::idle)
        test::waitFor(session->connect(fakeParameters(driver), nullptr));
    return session;
}

// Keeps the console's order and drops the entry kinds, so whole consoles can be compared as string
// lists.
QStringList messages(const WorkspaceState &workspace)
{
    QStringList texts;
    for (const ConsoleEntry &entry : workspace.consoleEntries())
        texts.append(entry.message);
    return texts;
}

// A workspace over a scripted catalogue that the test can reach.
struct Opened
{
    // A separate share of the provider, so it can still be called after the workspace is reset.
    std::shared_ptr<LoggingSchemaProvider> provider;
    WorkspaceStatePtr workspace;
};

// Replaces any makeSchemaProvider the caller set in the options; the other options pass through
// unchanged.
Opened openWorkspace(DatabaseSessionPtr session, WorkspaceState::Options options = {})
{
    // The provider comes into being only inside create(), so the factory stores it in this slot
    // for the return below. The slot is shared rather than a captured local reference, so it stays
    // valid for as long as a copy of the factory exists.
    auto provider = std::make_shared<std::shared_ptr<LoggingSchemaProvider>>();
    options.makeSchemaProvider = [provider](ConsoleSink console) {
        *provider = std::make_shared<LoggingSchemaProvider>(std::move(console));
        return *provider;
    };
    // Read before the call because argument evaluation order is unspecified: session could already
    // be moved from when its ID is asked for.
    const QUuid connectionID = session->connectionID();
    WorkspaceStatePtr workspace
        = WorkspaceState::create(connectionID, std::move(session), false, options);
    return {*provider, workspace};
}

// Everything but the identity is fixed, so two rows built with equal identities hold equal values
// and a difference comes from the identity alone.
InspectedRowSnapshot orderRow(std::optional<RowIdentity> identity)
{
    ColumnInfo id;
    id.name = QStringLiteral("id");
    id.isPrimaryKey = true;
    return {QStringLiteral("public"), QStringLiteral("orders"), 3, {id},
            {QStringLiteral("7")},    std::move(identity)};
}

// The key value 7 matches the id cell in orderRow().
RowIdentity orderKey()
{
    ColumnInfo id;
    id.name = QStringLiteral("id");
    id.isPrimaryKey = true;
    return RowIdentity::primaryKey({{id, QStringLiteral("7")}});
}

// Built anew with the same content on every call, so a restored result can be checked against a
// second call.
QueryResult smallResult()
{
    QueryResult result;
    result.columns = {{QStringLiteral("n"), QStringLiteral("int4")}};
    result.rows = RowStore::fromRows({{QStringLiteral("1")}});
    result.sql = QStringLiteral("select 1 as n");
    return result;
}

} // namespace

// Qt Test runs the private slots; one whose name ends in _data supplies the rows for the slot
// without that suffix.
class WorkspaceStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingFollowsTheSessionState_data()
    {
        QTest::addColumn<SessionState::Kind>("state");
        QTest::addColumn<int>("loads");
        QTest::newRow("idle") << SessionState::Kind::idle << 0;
        QTest::newRow("failed") << SessionState::Kind::failed << 0;
        // Of the three states only a connected session triggers a catalogue load on opening.
        QTest::newRow("connected") << SessionState::Kind::connected << 1;
    }

    void openingFollowsTheSessionState()
    {
        QFETCH(SessionState::Kind, state);
        QFETCH(int, loads);
        DatabaseSessionPtr session = sessionIn(state);
        // Checks the fixture first, so a wrong session state is not mistaken for a workspace
        // failure.
        QCOMPARE(session->state().kind, state);
        const Opened opened = openWorkspace(session);
        WorkspaceState &workspace = *opened.workspace;

        QCOMPARE(workspace.consoleEntries().first().message, kOpened);
        QCOMPARE(workspace.consoleEntries().first().kind, ConsoleEntry::Kind::system);
        QCOMPARE(workspace.schemaStore()->provider(), SchemaProviderPtr(opened.provider));
        // Runs the event loop until the opening refresh ends; with no refresh under way it passes
        // at once.
        QTRY_VERIFY(!workspace.schemaStore()->isRefreshing());
        QCOMPARE(opened.provider->callCount(Load::topLevel), loads);
        if (loads == 0) {
            QCOMPARE(messages(workspace), QStringList {kOpened});
            QVERIFY(workspace.schemaStore()->relations().isIdle());
        } else {
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(messages(workspace), (QStringList {kOpened, kCatalogueLine}));
            QVERIFY(workspace.schemaStore()->relations().isLoaded());
        }

        // A later refresh (the workspace's refresh command) logs to this console too.
        workspace.schemaStore()->refresh();
        QTRY_VERIFY(!workspace.schemaStore()->isRefreshing());
        // An explicit refresh loads whatever the session state: idle and failed go from 0 to 1,
        // connected from 1 to 2.
        QCOMPARE(opened.provider->callCount(Load::topLevel), loads + 1);
        QCOMPARE(messages(workspace).last(), kCatalogueLine);
    }

    void initialValues()
    {
        const Opened opened = openWorkspace(sessionIn(SessionState::Kind::idle));
        const WorkspaceState &w = *opened.workspace;
        QCOMPARE(w.composerMode(), ComposerMode::ask);
        QVERIFY(!w.readOnly() && !w.aiAutoRun() && !w.aiReadResults());
        QVERIFY(!w.inspectedRow() && !w.newRowDraft() && !w.selectedTabID());
        QVERIFY(!w.quickOpenActive() && !w.refocusComposerOnNextResult());
        QVERIFY(w.tabs().isEmpty());
        QVERIFY(w.chat() && w.chat()->messages().isEmpty() && !w.chat()->isStreaming());
        // openWorkspace() was given no options here, so 500 and 2 are the defaults.
        QCOMPARE(w.consoleCap(), 500);
        QCOMPARE(w.hydratedSQLTabLimit(), 2);

        // The third argument of create() is the initial read-only flag, which openWorkspace()
        // fixes at false.
        const WorkspaceStatePtr readOnly = WorkspaceState::create(
            QUuid::createUuid(), sessionIn(SessionState::Kind::idle), true);
        QVERIFY(readOnly->readOnly());
    }

    // Each row holds a change, the signal to watch and how often it must fire. Changes run after
    // this function has returned, so tab and tabID are captured by value.
    void settersNotifyOnlyOnChange_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("notifications");

        const QUuid tabID = QUuid::createUuid();
        WorkspaceTab tab;
        tab.id = tabID;
        tab.title = QStringLiteral("Query 1");

        QTest::newRow("composer mode, same")
            << Change([](WorkspaceState &w) { w.setComposerMode(ComposerMode::ask); })
            << QByteArray(SIGNAL(composerModeChanged())) << 0;
        // The first call moves from the initial ask to sql and notifies; the second finds sql
        // already set, giving 1.
        QTest::newRow("composer mode, changed twice to one value") << Change([](WorkspaceState &w) {
            w.setComposerMode(ComposerMode::sql);
            w.setComposerMode(ComposerMode::sql);
        }) << QByteArray(SIGNAL(composerModeChanged())) << 1;
        QTest::newRow("read-only, same") << Change([](WorkspaceState &w) { w.setReadOnly(false); })
                                         << QByteArray(SIGNAL(readOnlyChanged())) << 0;
        // Ending on the starting value does not cancel out: false to true and true to false are
        // two notifications.
        QTest::newRow("auto-run, on and off") << Change([](WorkspaceState &w) {
            w.setAiAutoRun(true);
            w.setAiAutoRun(false);
        }) << QByteArray(SIGNAL(aiAutoRunChanged()))
                                              << 2;
        QTest::newRow("quick open, on")
            << Change([](WorkspaceState &w) { w.setQuickOpenActive(true); })
            << QByteArray(SIGNAL(quickOpenActiveChanged())) << 1;
        QTest::newRow("inspected row, absent to absent")
            << Change([](WorkspaceState &w) { w.setInspectedRow(std::nullopt); })
            << QByteArray(SIGNAL(inspectedRowChanged())) << 0;
        // The two snapshots are separate objects, so a count of 1 shows that they are compared by
        // value.
        QTest::newRow("inspected row, absent to a snapshot and an equal one")
            << Change([](WorkspaceState &w) {
                   w.setInspectedRow(orderRow(orderKey()));
                   w.setInspectedRow(orderRow(orderKey()));
               })
            << QByteArray(SIGNAL(inspectedRowChanged())) << 1;
        QTest::newRow("inspected row, a snapshot and back to absent")
            << Change([](WorkspaceState &w) {
                   w.setInspectedRow(orderRow(orderKey()));
                   w.setInspectedRow(std::nullopt);
               })
            << QByteArray(SIGNAL(inspectedRowChanged())) << 2;
        // Same table and cells, but the second snapshot has no identity, and that alone must count
        // as a change.
        QTest::newRow("inspected row, identity lost") << Change([](WorkspaceState &w) {
            w.setInspectedRow(orderRow(orderKey()));
            w.setInspectedRow(orderRow(std::nullopt));
        }) << QByteArray(SIGNAL(inspectedRowChanged()))
                                                      << 2;
        QTest::newRow("new-row draft, equal twice") << Change([](WorkspaceState &w) {
            w.setNewRowDraft(NewRowDraft {QStringLiteral("public"), QStringLiteral("orders"), {}});
            w.setNewRowDraft(NewRowDraft {QStringLiteral("public"), QStringLiteral("orders"), {}});
        }) << QByteArray(SIGNAL(newRowDraftChanged()))
                                                    << 1;
        QTest::newRow("tabs, the same list twice") << Change([tab](WorkspaceState &w) {
            w.setTabs({tab});
            w.setTabs({tab});
        }) << QByteArray(SIGNAL(tabsChanged())) << 1;
        // The ID stays the same and only the title differs, so comparing tabs by ID would miss the
        // second notification.
        QTest::newRow("tabs, a retitled tab") << Change([tab](WorkspaceState &w) {
            w.setTabs({tab});
            WorkspaceTab renamed = tab;
            renamed.title = QStringLiteral("Orders");
            w.setTabs({renamed});
        }) << QByteArray(SIGNAL(tabsChanged()))
                                              << 2;
        QTest::newRow("selected tab, none to none")
            << Change([](WorkspaceState &w) { w.setSelectedTabID(std::nullopt); })
            << QByteArray(SIGNAL(selectedTabIDChanged())) << 0;
        QTest::newRow("selected tab, one id twice") << Change([tabID](WorkspaceState &w) {
            w.setSelectedTabID(tabID);
            w.setSelectedTabID(tabID);
        }) << QByteArray(SIGNAL(selectedTabIDChanged()))
                                                    << 1;
        // Unlike the other setters here, this one notifies even when given the list it already
        // holds.
        QTest::newRow("console, the same list")
            << Change([](WorkspaceState &w) { w.setConsoleEntries(w.consoleEntries()); })
            << QByteArray(SIGNAL(consoleEntriesChanged())) << 1;
    }

    void settersNotifyOnlyOnChange()
    {
        QFETCH(Change, change);
        QFETCH(QByteArray, signal);
        QFETCH(int, notifications);
        const Opened opened = openWorkspace(sessionIn(SessionState::Kind::idle));
        // Attached after opening, so signals from the opening line are not counted; the idle
        // session also keeps a catalogue load from adding console lines.
        QSignalSpy spy(opened.workspace.get(), signal.constData());
        change(*opened.workspace);
        QCOMPARE(spy.count(), notifications);
    }

    void consoleKeepsTheNewestEntries()
    {
        WorkspaceState::Options options;
        // The opening line, a and b fill the cap of 3 exactly; c then makes four, and the oldest,
        // the opening line, is dropped.
        options.consoleCap = 3;
        const Opened opened = openWorkspace(sessionIn(SessionState::Kind::idle), options);
        WorkspaceState &w = *opened.workspace;
        w.appendConsole(ConsoleEntry(ConsoleEntry::Kind::query, QStringLiteral("a")));
        w.appendConsole(ConsoleEntry(ConsoleEntry::Kind::query, QStringLiteral("b")));
        QCOMPARE(messages(w), (QStringList {kOpened, QStringLiteral("a"), QStringLiteral("b")}));

        QSignalSpy spy(&w, &WorkspaceState::consoleEntriesChanged);
        w.appendConsole(ConsoleEntry(ConsoleEntry::Kind::error, QStringLiteral("c")));
        QCOMPARE(messages(w),
                 (QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(spy.count(), 2); // the append, then the trim
    }

    void workspacesOfOneConnectionKeepTheirOwnSpool()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        WorkspaceState::Options options;
        options.spool = ResultSpool(root.path());
        // One session for both workspaces gives them the same connection ID, so only their spool
        // group IDs can keep their files apart.
        DatabaseSessionPtr session = sessionIn(SessionState::Kind::connected);
        Opened first = openWorkspace(session, options);
        Opened second = openWorkspace(session, options);
        QCOMPARE(first.workspace->connectionID(), second.workspace->connectionID());
        QVERIFY(first.workspace->spoolGroupID() != second.workspace->spoolGroupID());

        // The same tab ID goes to both, so the differing paths cannot come from the tab.
        const QUuid tab = QUuid::createUuid();
        const QString firstFile = first.workspace->spoolFile(tab);
        const QString secondFile = second.workspace->spoolFile(tab);
        QVERIFY(firstFile != secondFile);
        test::waitFor(first.workspace->spool().save(smallResult(), firstFile));
        test::waitFor(second.workspace->spool().save(smallResult(), secondFile));
        // The group directories are worked out now because the workspaces are gone when their
        // removal is checked.
        const QString firstGroup = QFileInfo(firstFile).absolutePath();
        const QString secondGroup = QFileInfo(secondFile).absolutePath();

        // This is the last share of the first workspace, so its group must be gone as soon as
        // reset() returns.
        first.workspace.reset();
        QVERIFY(!QFileInfo::exists(firstGroup));
        QVERIFY(QFileInfo::exists(secondFile));
        // Reading through a separate spool on the same root shows that the second file is still
        // usable, not merely present.
        QCOMPARE(test::waitFor(ResultSpool(root.path()).restore(secondFile)).sql,
                 smallResult().sql);

        // A view still holding the workspace keeps its results; the last holder removes them.
        WorkspaceStatePtr view = second.workspace;
        second.workspace.reset();
        QVERIFY(QFileInfo::exists(secondFile));
        view.reset();
        QVERIFY(!QFileInfo::exists(secondGroup));
        // An empty root means both group directories were removed, with nothing left beside them.
        QVERIFY(QDir(root.path()).isEmpty());
    }

    void releasingWithoutCachedResultsRemovesNothingElse()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Lies directly in the spool root, outside any workspace's group, so releasing a workspace
        // must leave it alone.
        const QString other = QDir(root.path()).filePath(QStringLiteral("keep.txt"));
        QFile keep(other);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        WorkspaceState::Options options;
        options.spool = ResultSpool(root.path());
        Opened opened = openWorkspace(sessionIn(SessionState::Kind::idle), options);
        opened.workspace.reset();
        QVERIFY(QFileInfo::exists(other));
    }

    void consoleLinesAfterTheReleaseGoNowhere()
    {
        Opened opened = openWorkspace(sessionIn(SessionState::Kind::connected));
        // Lets the opening load finish first, so the release is tested with no refresh under way.
        QTRY_VERIFY(!opened.workspace->schemaStore()->isRefreshing());
        const std::weak_ptr<WorkspaceState> gone = opened.workspace;
        opened.workspace.reset();
        QVERIFY(gone.expired()); // the provider's sink did not keep it alive
        // The sink now outlives its workspace: calling it, here or through the load below, must
        // return without touching the destroyed object.
        opened.provider->console()(ConsoleEntry(ConsoleEntry::Kind::error, QStringLiteral("late")));
        test::waitFor(opened.provider->loadTopLevel());
    }

    void sessionProviderLogsBelowTheOpeningLine()
    {
        // The session's own catalogue reader, whose driver is not a real server's.
        DatabaseSessionPtr session = sessionIn(SessionState::Kind::connected);
        // Calls create() without options, so no scripted factory replaces the session's own
        // provider.
        const WorkspaceStatePtr workspace
            = WorkspaceState::create(session->connectionID(), session, false);
        QTRY_VERIFY(!workspace->schemaStore()->isRefreshing());
        // Only the first line is checked, since what follows depends on how that provider fares
        // against the fake driver.
        QCOMPARE(messages(*workspace).first(), kOpened);
    }
};

// The moc include below must follow the class, because a Q_OBJECT class defined in a .cpp file
// needs its generated code compiled in the same unit.
VANTOREL_TEST_MAIN(WorkspaceStateTest)
#include "tst_workspace_state.moc"
