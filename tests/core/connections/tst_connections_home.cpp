/*
 * Exercises ConnectionsHome as a whole: what it lists, how it opens connections, and how drops,
 * selection and collapsing change its state. HomeFixture puts a home on top of the shared
 * fixture's store context, hub, defaults and launcher; tests act on the home, the context or the
 * notifications and then read the home back. Opening is asynchronous, so scripted preparation
 * steps are queued before open() and the outcome is read after settled() turns true. A held step
 * keeps an attempt running until release(), which leaves time to check the state in between.
 */
#include "fixtures/ConnectionsHomeFixture.h"
#include "fixtures/TestSupport.h"

#include "core/app/WorkspaceCommands.h"
#include "core/connections/ConnectionsHome.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/platform/UuidText.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelContext.h"
#include "core/workspace/WorkspaceHub.h"

#include <QSignalSpy>
#include <QTest>

using namespace vantorel;
using test::ScriptedPrepare;
using Content = ConnectionsHome::Content;

namespace {

// The home over the shared fixture's store, registry and scripted preparation.
struct HomeFixture : test::ConnectionsHomeFixture
{
    // The base's context, hub, defaults and launcher exist by now, because a base is constructed
    // before the members of the class derived from it.
    std::unique_ptr<ConnectionsHome> home
        = std::make_unique<ConnectionsHome>(context, hub, defaults, launcher());

    // The home goes while the objects it was built from are still there; the base is destroyed
    // after this body has run.
    ~HomeFixture() { home.reset(); }

    QStringList listedNames() const
    {
        QStringList names;
        for (const Connection *connection : home->listedConnections())
            names.append(connection->name());
        return names;
    }
    ConnectionGroup *addGroup(const QString &name, qint64 sortOrder)
    {
        auto *group = new ConnectionGroup(name, sortOrder);
        context.insert(group);
        context.save();
        return group;
    }
    Connection *addTo(ConnectionGroup *group, const QString &name, qint64 sortOrder)
    {
        Connection *connection = add(name, QStringLiteral("h"), sortOrder);
        // The group is set on a connection that add() has already made, so it needs the save()
        // that follows.
        connection->setGroup(group);
        context.save();
        return connection;
    }
    // Both parts are needed: cancelling clears connectingID at once, while the task may still be
    // winding down.
    bool settled() const
    {
        return !home->launcher().connectingID() && !home->launcher().connectTask();
    }
};

// An invalid QVariant leaves the object key out of the payload. A null QUuid still makes a valid
// QVariant and is sent, which keeps the "no payload" and "null UUID" rows apart.
void postOpen(const QVariant &object)
{
    QVariantMap payload;
    if (object.isValid())
        payload.insert(WorkspaceNotification::objectKey, object);
    AppNotifications::instance().post(WorkspaceNotification::openConnection, payload);
}

} // namespace

class ConnectionsHomeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contentFollowsTheFilter_data()
    {
        // names and hosts are paired by position, so a row needs as many of one as of the other.
        // listed is in display order, with the one added last in front.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("content");
        QTest::addColumn<QStringList>("listed");

        QTest::newRow("nothing stored")
            << QStringList() << QStringList() << "" << int(Content::empty) << QStringList();
        // With nothing stored the content is empty and not noMatch, even though a filter is set.
        QTest::newRow("nothing stored, filtering")
            << QStringList() << QStringList() << "prod" << int(Content::empty) << QStringList();
        // Spaces and tabs are trimmed away, and the empty filter that remains lists everything.
        QTest::newRow("spaces only list everything")
            << QStringList {"a", "b"} << QStringList {"h1", "h2"} << "  \t "
            << int(Content::listing) << QStringList {"b", "a"};
        // The filter becomes "Prod" and ignores case: production matches by name and staging by
        // its host PROD-DB. staging was added later, so it is listed first.
        QTest::newRow("name or host, trimmed, any case")
            << QStringList {"production", "staging", "reports", "Über"}
            << QStringList {"10.0.0.1", "PROD-DB", "reports.local", "uber.local"} << " Prod "
            << int(Content::listing) << QStringList {"staging", "production"};
        // Case is ignored but accents are not: "über" finds Über and leaves uber out.
        QTest::newRow("accents count") << QStringList {"Über", "uber"} << QStringList {"h", "h"}
                                       << "über" << int(Content::listing) << QStringList {"Über"};
        // A line break is not trimmed, so it stays part of the filter and nothing matches.
        // QString::trimmed() would remove it as well and make this row fail.
        QTest::newRow("line breaks are not trimmed")
            << QStringList {"prod"} << QStringList {"h"} << "prod\n"
            << int(Content::noMatch) << QStringList();
        QTest::newRow("a miss") << QStringList {"a"} << QStringList {"h"} << "zzz"
                                << int(Content::noMatch) << QStringList();
    }

    void contentFollowsTheFilter()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, hosts);
        QFETCH(QString, filter);
        QFETCH(int, content);
        QFETCH(QStringList, listed);

        HomeFixture f;
        for (qsizetype at = 0; at < names.size(); ++at)
            f.add(names[at], hosts[at]);
        f.home->setSearchText(filter);
        QCOMPARE(int(f.home->content()), content);
        QCOMPARE(f.listedNames(), listed);
        // The text comes back as it was set, outer spaces included; trimming affects the matching
        // alone.
        QCOMPARE(f.home->searchText(), filter);
    }

    void sectionOrderIsSortOrderThenNewest()
    {
        HomeFixture f;
        f.add(QStringLiteral("old-1"), QStringLiteral("h"), 1);
        f.add(QStringLiteral("old-0"), QStringLiteral("h"), 0);
        f.add(QStringLiteral("new-1"), QStringLiteral("h"), 1);
        f.add(QStringLiteral("new-0"), QStringLiteral("h"), 0);
        // Order 0 goes before 1, and within one order the connection added later goes first.
        QCOMPARE(f.listedNames(), (QStringList {"new-0", "old-0", "new-1", "old-1"}));
        // The live query itself is newest first.
        QCOMPARE(f.home->connections().first()->name(), QStringLiteral("new-0"));
    }

    void lastDeletedWhileFilteringThenANewOne()
    {
        HomeFixture f;
        Connection *only = f.add(QStringLiteral("prod"));
        f.home->setSearchText(QStringLiteral("prod"));
        QSignalSpy changed(f.home.get(), &ConnectionsHome::connectionsChanged);
        // The filter stays "prod" throughout. Removing the last connection must give empty and not
        // noMatch, and the pointer is not used again after this.
        f.context.remove(only);
        f.context.save();
        QVERIFY(changed.count() >= 1);
        QCOMPARE(f.home->content(), Content::empty);
        // The kept filter applies to what is added next: production contains "prod" and is listed,
        // while other is stored but not listed.
        f.add(QStringLiteral("production"));
        QCOMPARE(f.home->content(), Content::listing);
        QCOMPARE(f.home->searchText(), QStringLiteral("prod"));
        QCOMPARE(f.listedNames(), QStringList {"production"});
        f.add(QStringLiteral("other"));
        QCOMPARE(f.listedNames(), QStringList {"production"});
    }

    void viewModes_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("list");
        // Nothing stored means the list. Among stored texts the match is exact: "List" with a
        // capital does not count as list.
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("list") << QVariant(QStringLiteral("list")) << true;
        QTest::newRow("cards") << QVariant(QStringLiteral("cards")) << false;
        QTest::newRow("grid") << QVariant(QStringLiteral("grid")) << false;
        QTest::newRow("List") << QVariant(QStringLiteral("List")) << false;
    }

    void viewModes()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, list);
        HomeFixture f;
        // Stored after the home was built, so viewMode() cannot rest on a value read at
        // construction. The absent row writes nothing.
        if (stored.isValid())
            f.defaults.setValue(ConnectionsHome::kViewModeKey, stored);
        QCOMPARE(f.home->viewMode() == ConnectionsViewMode::list, list);
        QSignalSpy changed(f.home.get(), &ConnectionsHome::viewModeChanged);
        // Switches to the opposite mode, so each row makes a real change with one signal and a new
        // text in the defaults.
        f.home->setViewMode(list ? ConnectionsViewMode::cards : ConnectionsViewMode::list);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.defaults.stringValue(ConnectionsHome::kViewModeKey),
                 std::optional<QString>(list ? QStringLiteral("cards") : QStringLiteral("list")));
    }

    void openConnectionFindsItsConnection_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("opens");
        QTest::newRow("listed id") << "listed" << true;
        QTest::newRow("inserted, not saved yet") << "unsaved" << true;
        QTest::newRow("unknown id") << "unknown" << false;
        QTest::newRow("payload no UUID") << "text" << false;
        QTest::newRow("no payload") << "none" << false;
        QTest::newRow("null UUID") << "null" << false;
    }

    void openConnectionFindsItsConnection()
    {
        QFETCH(QString, how);
        QFETCH(bool, opens);
        HomeFixture f;
        Connection *listed = f.add(QStringLiteral("listed"));
        Connection *target = listed;
        // Stays invalid in the "none" row, which no branch below handles, and postOpen() then
        // leaves the object key out.
        QVariant payload;
        if (how == u"listed") {
            payload = QVariant::fromValue(listed->id());
        } else if (how == u"unsaved") {
            // Inserted a moment ago and not saved yet.
            target = new Connection(QStringLiteral("fresh"), DatabaseEngine::postgres,
                                    QStringLiteral("h"), 5432, QStringLiteral("d"),
                                    QStringLiteral("u"), SSLMode::prefer, false, QString());
            // There is no save() here, so the home must find a connection that exists in the
            // context but has not been saved.
            f.context.insert(target);
            payload = QVariant::fromValue(target->id());
        } else if (how == u"unknown") {
            payload = QVariant::fromValue(QUuid::createUuid());
        } else if (how == u"text") {
            payload = QStringLiteral("not a uuid");
        } else if (how == u"null") {
            payload = QVariant::fromValue(QUuid());
        }
        postOpen(payload);
        // Checked without waiting, because an accepted post has already set connectingID when it
        // returns, as the check further down for the opening rows shows.
        if (!opens) {
            QVERIFY(!f.home->launcher().connectingID());
            QVERIFY(f.prepare.calls().isEmpty());
            return;
        }
        QCOMPARE(f.home->launcher().connectingID(), std::optional<QUuid>(target->id()));
        // Runs the event loop until the attempt has ended. The workspace and the time of last use
        // are in place after that.
        QTRY_VERIFY(f.settled());
        QVERIFY(f.hub.hasWorkspace(target->id()));
        QVERIFY(target->lastUsedAt());
    }

    void secondOpenDuringAnAttemptIsIgnored()
    {
        HomeFixture f;
        Connection *first = f.add(QStringLiteral("first"));
        Connection *second = f.add(QStringLiteral("second"));
        ScriptedPrepare::Step held;
        // Holding the step keeps the first attempt running while the second connection is tried.
        held.hold = true;
        f.prepare.enqueue(held);
        f.home->open(*first);
        QCOMPARE(f.home->connectingConnection(), first);
        f.home->open(*second);
        // The second is tried both directly and through the notification, and neither may replace
        // the attempt in progress.
        postOpen(QVariant::fromValue(second->id()));
        QCOMPARE(f.home->connectingConnection(), first);
        // Waits until the preparation has been called, so that release() has a held call to let
        // go.
        QTRY_COMPARE(f.prepare.calls().size(), 1);
        f.prepare.release();
        QTRY_VERIFY(f.settled());
        QVERIFY(f.hub.hasWorkspace(first->id()));
        // The ignored opens are not kept for later either: once the first is done, second still
        // has no workspace.
        QVERIFY(!f.hub.hasWorkspace(second->id()));
    }

    void openEmptiesTheSelection()
    {
        HomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        f.home->setSelection({a->id()}, a->id());
        f.home->open(*a);
        // Selection and anchor are gone by the time open() returns. The wait at the end lets the
        // attempt finish before the fixture is destroyed.
        QVERIFY(f.home->selection().isEmpty());
        QVERIFY(!f.home->selectionAnchor());
        QTRY_VERIFY(f.settled());
    }

    void connectingConnectionOnlyWhenListed()
    {
        HomeFixture f;
        Connection *gone = f.add(QStringLiteral("gone"));
        ScriptedPrepare::Step held;
        held.hold = true;
        f.prepare.enqueue(held);
        f.home->open(*gone);
        QCOMPARE(f.home->connectingConnection(), gone);
        QTRY_COMPARE(f.prepare.calls().size(), 1);
        // Deleted while its attempt runs: the attempt goes on, no listed connection shows it.
        const QUuid id = gone->id();
        // The id is copied beforehand, so gone need not be read after its removal.
        f.context.remove(gone);
        f.context.save();
        // The launcher still reports the attempt by its id, while connectingConnection() needs a
        // listed connection and finds none.
        QCOMPARE(f.home->launcher().connectingID(), std::optional<QUuid>(id));
        QCOMPARE(f.home->connectingConnection(), nullptr);
        f.prepare.release();
        QTRY_VERIFY(f.settled());
    }

    void failureActions()
    {
        HomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        ScriptedPrepare::Step failing;
        failing.error = QStringLiteral("no route to host");
        // One failing step for each attempt below: open(), retry() and the second open().
        for (int attempt = 0; attempt < 3; ++attempt)
            f.prepare.enqueue(failing);
        f.home->open(*a);
        QTRY_VERIFY(f.home->launcher().failure());
        // The retry fails with the same message, so the id is what tells the two failures apart.
        const QUuid firstFailure = f.home->launcher().failure()->id;
        QCOMPARE(f.home->launcher().failure()->message, QStringLiteral("no route to host"));

        // Retry clears the failure and tries again; the same message is a new failure.
        // The new attempt may fail before retry returns (a keychain read that finished before
        // it was awaited), so the clearing is watched rather than looked at afterwards.
        bool cleared = false;
        // cleared turns true once the signal arrives with no failure present, and a later failure
        // cannot turn it back. The lambda refers to a local variable, so the connection is cut
        // right after retry().
        const QMetaObject::Connection watch
            = connect(&f.home->launcher(), &ConnectionLauncher::failureChanged, this,
                      [&] { cleared = cleared || !f.home->launcher().failure(); });
        f.home->retry();
        disconnect(watch);
        QVERIFY(cleared);
        // Waits for the attempt to end as well as for the failure, so that editFailed() does not
        // run into a task still going.
        QTRY_VERIFY(f.home->launcher().failure() && f.settled());
        QVERIFY(f.home->launcher().failure()->id != firstFailure);
        QCOMPARE(f.prepare.calls().size(), 2);

        // Edit closes the failure and opens the edit sheet in one step.
        QSignalSpy sheets(f.home.get(), &ConnectionsHome::sheetsChanged);
        f.home->editFailed();
        QVERIFY(!f.home->launcher().failure());
        QCOMPARE(f.home->editingConnection(), a);
        QCOMPARE(sheets.count(), 1);

        // Closes the sheet again, so the later check on editingConnection() shows that
        // dismissFailure() opens none.
        f.home->setEditingConnection(nullptr);
        f.home->open(*a);
        QTRY_VERIFY(f.home->launcher().failure() && f.settled());
        f.home->dismissFailure();
        QVERIFY(!f.home->launcher().failure());
        QVERIFY(!f.home->editingConnection());
        // The attempts all failed, so no time of last use was recorded; a successful open sets it.
        QVERIFY(!a->lastUsedAt());
    }

    void cancelWhileConnectingRecordsNoFailure()
    {
        HomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        ScriptedPrepare::Step held;
        held.hold = true;
        f.prepare.enqueue(held);
        f.home->open(*a);
        // Cancelled without waiting for the preparation to be called. connectingID is cleared on
        // return, the task may need the event loop to end, and neither step may leave a failure
        // behind.
        f.home->cancelConnecting();
        QVERIFY(!f.home->launcher().connectingID());
        QTRY_VERIFY(f.settled());
        QVERIFY(!f.home->launcher().failure());
        QCOMPARE(f.service.session(*a)->state().kind, DatabaseSession::State::Kind::idle);
    }

    void isConnectedRegistersNoSession()
    {
        HomeFixture f;
        Connection *a = f.add(QStringLiteral("a"));
        QVERIFY(!f.home->isConnected(*a));
        // isConnected() has just been asked, so a session found here would have been registered by
        // the question.
        QVERIFY(!f.service.existingSession(a->id()));
        f.home->open(*a);
        QTRY_VERIFY(f.settled());
        QVERIFY(f.home->isConnected(*a));
    }

    // What a section's drop reads, and that it clears the drag kind whether taken or not.
    void dropOnSection_data()
    {
        // taken is the answer of the drop, and saves counts the writes. They can differ: a group
        // dropped on its own section, or one that has gone, is taken but saves nothing.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("groupOrder");
        QTest::addColumn<QString>("ungrouped");
        QTest::addColumn<int>("saves");
        QTest::newRow("nothing") << "" << "Beta" << false << "Alpha Beta" << "loose" << 0;
        QTest::newRow("unreadable") << "hello" << "Beta" << false << "Alpha Beta" << "loose" << 0;
        QTest::newRow("bad group payload")
            << "group:nope" << "Beta" << false << "Alpha Beta" << "loose" << 0;
        QTest::newRow("group before a group")
            << "group Beta" << "Alpha" << true << "Beta Alpha" << "loose" << 1;
        QTest::newRow("group on its own section")
            << "group Alpha" << "Alpha" << true << "Alpha Beta" << "loose" << 0;
        QTest::newRow("group on Ungrouped goes last")
            << "group Alpha" << "" << true << "Beta Alpha" << "loose" << 1;
        QTest::newRow("a group that went") << "group gone" << "" << true << "Alpha Beta"
                                            << "loose" << 0;
        // loose has order 4 and member has 0, so a member that kept its order would come first.
        // "loose member" shows that it was given a place after loose.
        QTest::newRow("connection to the end of Ungrouped")
            << "member" << "" << true << "Alpha Beta" << "loose member" << 1;
    }
    void dropOnSection()
    {
        QFETCH(QString, payload);
        QFETCH(QString, section);
        QFETCH(bool, taken);
        QFETCH(QString, groupOrder);
        QFETCH(QString, ungrouped);
        QFETCH(int, saves);
        HomeFixture f;
        ConnectionGroup *alpha = f.addGroup(QStringLiteral("Alpha"), 0);
        ConnectionGroup *beta = f.addGroup(QStringLiteral("Beta"), 1);
        f.addTo(alpha, QStringLiteral("member"), 0);
        f.add(QStringLiteral("loose"), QStringLiteral("h"), 4);
        // Turns a name into the text of its id. An unknown name such as "gone" gets a random id,
        // well formed but belonging to nothing.
        const auto idOf = [&](const QString &name) -> QString {
            if (name == u"Alpha")
                return uuidText(alpha->id());
            if (name == u"Beta")
                return uuidText(beta->id());
            for (const Connection *c : f.home->connections()) {
                if (c->name() == name)
                    return uuidText(c->id());
            }
            return uuidText(QUuid::createUuid());
        };
        QStringList items;
        // "group Beta" with a space is shorthand, replaced by the prefix and the real id.
        // "group:nope" with a colon does not match it and is passed on as it stands.
        if (payload.startsWith(QStringLiteral("group ")))
            items = {QStringLiteral("group:") + idOf(payload.mid(6))};
        else if (payload == u"member")
            items = {idOf(payload)};
        else if (!payload.isEmpty())
            items = {payload};
        // Set in the rows that drag a connection or nothing readable too, so that each row shows
        // the drop clearing it.
        f.home->setDragKind(ConnectionsHome::DragKind::group);
        // Created after the setup, so the saves of addGroup() and addTo() are not counted.
        QSignalSpy saved(&f.context, &ModelContext::didSave);
        // An empty section name gives nullptr, which means Ungrouped.
        ConnectionGroup *target = section == u"Alpha" ? alpha : section == u"Beta" ? beta : nullptr;
        QCOMPARE(f.home->dropOnSection(items, target), taken);
        QCOMPARE(f.home->dragKind(), std::nullopt);
        QCOMPARE(saved.size(), saves);
        QStringList groups;
        for (const ConnectionGroup *g : f.home->groups())
            groups.append(g->name());
        QCOMPARE(groups.join(u' '), groupOrder);
        QStringList loose;
        for (const Connection *c : f.home->sectionConnections(nullptr))
            loose.append(c->name());
        QCOMPARE(loose.join(u' '), ungrouped);
    }

    void dropOnACardGoesBeforeItInItsSection()
    {
        HomeFixture f;
        ConnectionGroup *g = f.addGroup(QStringLiteral("G"), 0);
        Connection *one = f.addTo(g, QStringLiteral("one"), 0);
        Connection *two = f.addTo(g, QStringLiteral("two"), 1);
        Connection *loose = f.add(QStringLiteral("loose"));
        f.home->setDragKind(ConnectionsHome::DragKind::connection);
        // loose starts outside the group, so the drop has to change its group as well as its
        // place: one, two becomes one, loose, two.
        f.home->dropBefore(*two, loose->id());
        QCOMPARE(f.home->dragKind(), std::nullopt);
        QCOMPARE(f.home->sectionConnections(g), (QList<Connection *> {one, loose, two}));
        QCOMPARE(loose->group(), g);
    }

    void targetedSectionIsKeptByANeighbour()
    {
        HomeFixture f;
        QSignalSpy changed(f.home.get(), &ConnectionsHome::sectionsChanged);
        f.home->targetSection(QStringLiteral("A"));
        f.home->targetSection(QStringLiteral("B"));
        // The leave for A arrives after B was entered and must not clear B. It sends no signal
        // either: the three counted are for A, for B and for the final clearing.
        f.home->untargetSection(QStringLiteral("A"));
        QCOMPARE(f.home->targetedSection(), QStringLiteral("B"));
        f.home->untargetSection(QStringLiteral("B"));
        QCOMPARE(f.home->targetedSection(), std::nullopt);
        QCOMPARE(changed.size(), 3);
    }

    void selectAllWhileFilteringTakesTheShownOnes()
    {
        HomeFixture f;
        ConnectionGroup *shut = f.addGroup(QStringLiteral("Shut"), 0);
        ConnectionGroup *open = f.addGroup(QStringLiteral("Open"), 1);
        f.addTo(shut, QStringLiteral("prod-shut"), 0);
        Connection *shown = f.addTo(open, QStringLiteral("prod-open"), 0);
        f.addTo(open, QStringLiteral("staging"), 1);
        Connection *loose = f.add(QStringLiteral("prod-loose"));
        // prod-shut matches the filter but sits in a collapsed section, and staging is in an open
        // one but does not match. That leaves prod-open and prod-loose for selectAll().
        f.home->toggleCollapsed(ConnectionOrdering::sectionKey(shut));
        f.home->setSearchText(QStringLiteral(" prod\t"));
        f.home->selectAll();
        QCOMPARE(f.home->selection(), (QSet<QUuid> {shown->id(), loose->id()}));
        QCOMPARE(f.home->visibleConnections(), (QList<Connection *> {shown, loose}));
        // Collapsing again brings it back expanded.
        f.home->toggleCollapsed(ConnectionOrdering::sectionKey(shut));
        // prod-shut joins the other two, while staging is still held back by the filter.
        QCOMPARE(f.home->visibleConnections().size(), 3);
    }

    void newConnectionRequestReachesEveryHome()
    {
        HomeFixture f;
        // Shares the first home's context, hub, defaults and launcher. Being declared after f, it
        // is destroyed before them.
        ConnectionsHome other(f.context, f.hub, f.defaults, f.launcher());
        AppNotifications::instance().post(ConnectionsHome::kNewConnectionRequested);
        // One post reaches both homes before it returns, as nothing here runs the event loop.
        QVERIFY(f.home->showingNewConnection());
        QVERIFY(other.showingNewConnection());
    }
};

VANTOREL_TEST_MAIN(ConnectionsHomeTest)
#include "tst_connections_home.moc"
