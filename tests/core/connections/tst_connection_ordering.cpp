/*
 * Checks the rules that order connections and groups: section keys, drag payloads, moves,
 * filtering and range selection. Most tests write their starting state as short text, which Board
 * turns into real ConnectionGroup and Connection objects plus the two pointer lists the ordering
 * functions take. The function under test changes sort orders on those shared objects, or returns
 * sections or a selection, and the result is turned back into text for comparison. No store is
 * involved, so the Board must outlive the pointers read from it.
 */
#include "core/connections/ConnectionOrdering.h"
#include "core/store/Connection.h"
#include "core/store/ConnectionGroup.h"

#include <QLocale>
#include <QtTest>
#include <memory>

using namespace vantorel;
namespace Ordering = ConnectionOrdering;

namespace {

// Groups and connections written as text, as the home's two queries answer them.
// Groups: "Alpha:0 Beta:1". Connections: "name@group:sortOrder", "name:sortOrder" when
// ungrouped, listed oldest first (the query's newest-first order is made from that).
struct Board
{
    // The owned vectors keep the objects alive while groups and connections hold plain pointers to
    // them. A growing vector moves the unique_ptrs but not the objects, so the plain pointers stay
    // valid as long as the Board.
    std::vector<std::unique_ptr<ConnectionGroup>> ownedGroups;
    std::vector<std::unique_ptr<Connection>> ownedConnections;
    QList<ConnectionGroup *> groups;
    QList<Connection *> connections;

    Board(const QString &groupText, const QString &connectionText)
    {
        // Groups must exist before the second loop, which looks them up by name. An entry without
        // a colon gets order 0, since toLongLong() gives 0 for an empty string.
        for (const QString &entry : groupText.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(u':');
            ownedGroups.push_back(
                std::make_unique<ConnectionGroup>(parts[0], parts.value(1).toLongLong()));
            groups.append(ownedGroups.back().get());
        }
        // Stable, so groups with equal orders keep the order of the text: "A:5 B:5 C:9" stays A,
        // B, C.
        std::stable_sort(groups.begin(), groups.end(),
                         [](const ConnectionGroup *a, const ConnectionGroup *b) {
                             return a->sortOrder() < b->sortOrder();
                         });
        // Counts seconds after 09:00, so the later an entry stands in the text, the newer its
        // connection. In "a:0 b:1", b is one second newer than a.
        int created = 0;
        for (const QString &entry : connectionText.split(u' ', Qt::SkipEmptyParts)) {
            const QString nameAndGroup = entry.section(u':', 0, 0);
            const qint64 order = entry.section(u':', 1, 1).toLongLong();
            // The tests look at the name, creation time, order and group; the server details are
            // filler. The id is random, so tests fetch it through id().
            auto connection = std::make_unique<Connection>(
                nameAndGroup.section(u'@', 0, 0), DatabaseEngine::postgres,
                QStringLiteral("db.example.com"), 5432, QStringLiteral("app"),
                QStringLiteral("me"), SSLMode::prefer, false, QString(), std::nullopt,
                QUuid::createUuid(), QDateTime(QDate(2026, 1, 1), QTime(9, 0)).addSecs(created++));
            connection->setSortOrder(order);
            if (nameAndGroup.contains(u'@'))
                connection->setGroup(group(nameAndGroup.section(u'@', 1, 1)));
            // Prepending turns "a b c" into c, b, a. The plain pointer is taken before the move on
            // the next line empties the local unique_ptr.
            connections.prepend(connection.get());
            ownedConnections.push_back(std::move(connection));
        }
    }
    // An empty name finds nothing while no group is nameless, so rows can write "" for Ungrouped
    // and pass on the nullptr.
    ConnectionGroup *group(const QString &name) const
    {
        for (ConnectionGroup *g : groups) {
            if (g->name() == name)
                return g;
        }
        return nullptr;
    }
    Connection *connection(const QString &name) const
    {
        for (Connection *c : connections) {
            if (c->name() == name)
                return c;
        }
        return nullptr;
    }
    // Connections are searched before groups, so a name used by both means the connection. An
    // unknown name gets a new random id on each call, which lets "Nobody" stand for something no
    // longer on the board.
    QUuid id(const QString &name) const
    {
        if (const Connection *c = connection(name))
            return c->id();
        if (const ConnectionGroup *g = group(name))
            return g->id();
        return QUuid::createUuid();
    }
    // "Beta:0 Alpha:1" in the order the groups now sort.
    QString groupOrder() const
    {
        // Sorts a copy, so the text reflects the orders now stored in the groups while the Board's
        // own list stays as it is.
        QList<ConnectionGroup *> sorted = groups;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const ConnectionGroup *a, const ConnectionGroup *b) {
                             return a->sortOrder() < b->sortOrder();
                         });
        QStringList out;
        for (const ConnectionGroup *g : sorted)
            out.append(g->name() + u':' + QString::number(g->sortOrder()));
        return out.join(u' ');
    }
    // "a:0 b:1" for the section of the named group (empty for Ungrouped).
    QString section(const QString &groupName) const
    {
        QStringList out;
        // nullptr stands for Ungrouped. An unknown group name ends up there too.
        const ConnectionGroup *g = groupName.isEmpty() ? nullptr : group(groupName);
        for (const Connection *c : Ordering::sectionConnections(connections, g))
            out.append(c->name() + u':' + QString::number(c->sortOrder()));
        return out.join(u' ');
    }
    QStringList names(const QList<Connection *> &list) const
    {
        QStringList out;
        for (const Connection *c : list)
            out.append(c->name());
        return out;
    }
    QSet<QUuid> ids(const QString &namesText) const
    {
        QSet<QUuid> out;
        for (const QString &name : namesText.split(u' ', Qt::SkipEmptyParts))
            out.insert(id(name));
        return out;
    }
};

// Gives names in alphabetical order, because a QSet has no fixed order to compare. Ids that belong
// to no connection on the board are dropped silently.
QString named(const Board &board, const QSet<QUuid> &ids)
{
    QStringList out;
    for (const Connection *c : board.connections) {
        if (ids.contains(c->id()))
            out.append(c->name());
    }
    out.sort();
    return out.join(u' ');
}

} // namespace

// Qt Test calls a slot once for each row of the slot with the same name plus _data. Tests build
// their own Board, so no row sees the changes of another.
class TestConnectionOrdering : public QObject
{
    Q_OBJECT

private slots:
    void keysAndPayloads()
    {
        ConnectionGroup group(QStringLiteral("Alpha"), 0,
                              QUuid(QStringLiteral("{6f1c2a3b-0d4e-4f5a-8b9c-0a1b2c3d4e5f}")));
        // The id goes in as lower case with braces and must come out in upper case without them.
        QCOMPARE(Ordering::sectionKey(&group),
                 QStringLiteral("6F1C2A3B-0D4E-4F5A-8B9C-0A1B2C3D4E5F"));
        QCOMPARE(Ordering::sectionKey(nullptr), QStringLiteral("ungrouped"));
        QCOMPARE(Ordering::groupPayload(group),
                 QStringLiteral("group:6F1C2A3B-0D4E-4F5A-8B9C-0A1B2C3D4E5F"));
        QCOMPARE(Ordering::countText(1), QStringLiteral("1 connection"));
        QCOMPARE(Ordering::countText(0), QStringLiteral("0 connections"));
        QCOMPARE(Ordering::bulkDeleteTitle(1), QStringLiteral("Delete 1 connection?"));
        QCOMPARE(Ordering::bulkDeleteTitle(3), QStringLiteral("Delete 3 connections?"));
        // Counts grouped as the user's locale writes numbers.
        const QLocale before;
        // The default locale belongs to the whole process, so the one saved in before is set again
        // at the end. Later tests would otherwise format numbers the German way.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(Ordering::bulkDeleteTitle(1200), QStringLiteral("Delete 1,200 connections?"));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(Ordering::countText(1200), QStringLiteral("1.200 connections"));
        QLocale::setDefault(before);
    }

    void readDrop_data()
    {
        // The read column holds the kind, a space and the upper-case id, or is empty when the
        // items give no payload.
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("read");
        const QString id = QStringLiteral("6F1C2A3B-0D4E-4F5A-8B9C-0A1B2C3D4E5F");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("connection") << QStringList {id} << QStringLiteral("connection ") + id;
        QTest::newRow("group") << QStringList {QStringLiteral("group:") + id}
                               << QStringLiteral("group ") + id;
        // The valid id in second place does not help: "hello" comes first and cannot be read, so
        // there is no payload.
        QTest::newRow("only the first item is read")
            << QStringList {QStringLiteral("hello"), id} << QString();
        QTest::newRow("group of no uuid") << QStringList {QStringLiteral("group:x")} << QString();
        QTest::newRow("text") << QStringList {QStringLiteral("Alpha")} << QString();
        QTest::newRow("empty group") << QStringList {QStringLiteral("group:")} << QString();
    }
    void readDrop()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, read);
        const std::optional<Ordering::DropPayload> payload = Ordering::readDrop(items);
        // Stays empty when readDrop() returns no value. QUuid writes lower-case hex, hence the
        // toUpper() below.
        QString got;
        if (payload)
            got = (payload->kind == Ordering::DropPayload::Kind::group ? QStringLiteral("group ")
                                                                       : QStringLiteral("connection "))
                + payload->id.toString(QUuid::WithoutBraces).toUpper();
        QCOMPARE(got, read);
    }

    void moveGroup_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("changed");
        const QString four = QStringLiteral("Alpha:0 Beta:1 Gamma:2 Delta:3");
        // Alpha is taken out, leaving Beta, Gamma, Delta, then put back before Gamma, and the
        // result is numbered from 0. Alpha therefore ends at 1, in front of the third and not in
        // its place.
        QTest::newRow("first onto the third")
            << four << "Alpha" << "Gamma" << "Beta:0 Alpha:1 Gamma:2 Delta:3" << true;
        QTest::newRow("onto Ungrouped goes last")
            << four << "Alpha" << "" << "Beta:0 Gamma:1 Delta:2 Alpha:3" << true;
        QTest::newRow("onto its own section") << four << "Beta" << "Beta" << four << false;
        // Orders need not start at 0 or differ. C goes before A, and 5, 5, 9 become 0, 1, 2 in the
        // order C, A, B.
        QTest::newRow("uneven values renumbered")
            << "A:5 B:5 C:9" << "C" << "A" << "C:0 A:1 B:2" << true;
        // An unknown dragged group changes nothing, whereas an unknown target, in the next row,
        // still moves the group to the end.
        QTest::newRow("unknown group") << four << "Nobody" << "Gamma" << four << false;
        QTest::newRow("before a group that went goes last")
            << four << "Beta" << "Nobody" << "Alpha:0 Gamma:1 Delta:2 Beta:3" << true;
    }
    void moveGroup()
    {
        QFETCH(QString, groups);
        QFETCH(QString, dragged);
        QFETCH(QString, before);
        QFETCH(QString, order);
        QFETCH(bool, changed);
        Board board(groups, QString());
        // Two inputs lead to the end of the list: empty text gives no value, and "Nobody" gives a
        // value that matches no group.
        const std::optional<QUuid> beforeID
            = before.isEmpty() ? std::nullopt : std::optional<QUuid>(board.id(before));
        QCOMPARE(Ordering::moveGroup(board.groups, board.id(dragged), beforeID), changed);
        QCOMPARE(board.groupOrder(), order);
    }

    void moveConnection_data()
    {
        QTest::addColumn<QString>("connections");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("targetSection");
        QTest::addColumn<QString>("sourceSection");
        // Both groups are numbered from 0 without gaps, so a gap afterwards comes from the move.
        // In the first row b leaves G1, which keeps a:0 and c:2: the source section is not
        // renumbered.
        const QString two = QStringLiteral("a@G1:0 b@G1:1 c@G1:2 d@G2:0 e@G2:1");
        // Source "" means the moved one's old section is not looked at.
        QTest::newRow("onto a card of another group")
            << two << "b" << "G2" << "e" << "d:0 b:1 e:2" << "G1=a:0 c:2";
        // The moved one is taken out first: b and c remain, a is added after them, and b, c, a get
        // 0, 1, 2.
        QTest::newRow("onto its own section's space")
            << two << "a" << "G1" << "" << "b:0 c:1 a:2" << "";
        QTest::newRow("move to its own group goes last")
            << two << "b" << "G1" << "" << "a:0 c:1 b:2" << "";
        // "G1=" has nothing after the equals sign but is not empty itself, so the test does check
        // that G1 has no members left.
        QTest::newRow("remove from group goes last in Ungrouped")
            << QStringLiteral("a@G1:0 u:0 v:1") << "a" << "" << "" << "u:0 v:1 a:2" << "G1=";
        // x, y and z share order 0 and show newest first as z, y, x. Putting w before y gives z,
        // w, y, x, and the new numbers 0 to 3 fix that order without help from the creation times.
        QTest::newRow("before a card among ties")
            << QStringLiteral("x:0 y:0 z:0 w@G1:0") << "w" << "" << "y" << "z:0 w:1 y:2 x:3"
            << "";
    }
    void moveConnection()
    {
        QFETCH(QString, connections);
        QFETCH(QString, moved);
        QFETCH(QString, target);
        QFETCH(QString, before);
        QFETCH(QString, targetSection);
        QFETCH(QString, sourceSection);
        Board board(QStringLiteral("G1:0 G2:1"), connections);
        const std::optional<QUuid> beforeID
            = before.isEmpty() ? std::nullopt : std::optional<QUuid>(board.id(before));
        // These rows expect a change; moves that return false have their own test below.
        QVERIFY(Ordering::moveConnection(board.connections, board.id(moved), board.group(target),
                                         beforeID));
        QCOMPARE(board.section(target), targetSection);
        if (!sourceSection.isEmpty())
            QCOMPARE(board.section(sourceSection.section(u'=', 0, 0)),
                     sourceSection.section(u'=', 1));
    }

    void moveConnectionThatChangesNothing()
    {
        // Three reasons for no change: a connection dropped before itself, an id that no
        // connection has, and a move to the end of the one already last. The orders are read once,
        // after the three calls.
        Board board(QStringLiteral("G1:0"), QStringLiteral("a@G1:0 b@G1:1"));
        QVERIFY(!Ordering::moveConnection(board.connections, board.id("a"), board.group("G1"),
                                          board.id("a")));
        QVERIFY(!Ordering::moveConnection(board.connections, QUuid::createUuid(),
                                          board.group("G1"), std::nullopt));
        // Already last, already numbered: nothing to save.
        QVERIFY(!Ordering::moveConnection(board.connections, board.id("b"), board.group("G1"),
                                          std::nullopt));
        QCOMPARE(board.section("G1"), QStringLiteral("a:0 b:1"));
    }

    void newestFirstAmongEqualOrders()
    {
        // Ordered 0, 1, 2 by hand; a new one starts at 0 and, being newer, shows first.
        Board board(QString(), QStringLiteral("a:0 b:1 c:2 fresh:0"));
        QCOMPARE(board.section(QString()), QStringLiteral("fresh:0 a:0 b:1 c:2"));
    }

    void moveSeveralIntoAGroup()
    {
        Board board(QStringLiteral("G:0"),
                    QStringLiteral("g0@G:0 g1@G:1 g2@G:2 m1:0 m2:0 m3:0 stay:0"));
        // The moved ones keep order 0 and are sorted in with the old members. m3, m2, m1 and g0
        // share 0 and come newest first, then g1 and g2, and the six are numbered 0 to 5. Unlike
        // moveConnection() without a target card, this does not add at the end.
        const QList<Connection *> moved {board.connection("m1"), board.connection("m2"),
                                         board.connection("m3")};
        QVERIFY(Ordering::moveConnections(board.connections, moved, board.group("G")));
        QCOMPARE(board.section("G"), QStringLiteral("m3:0 m2:1 m1:2 g0:3 g1:4 g2:5"));
        QCOMPARE(board.section(QString()), QStringLiteral("stay:0"));
    }

    void moveSeveralToUngroupedKeepsTheirOldOrders()
    {
        Board board(QStringLiteral("G:0"), QStringLiteral("u0:0 u1:1 g0@G:0 g1@G:5"));
        // g1 is passed first yet ends last, so the old orders decide and not the argument's. g0
        // and u0 share 0 with g0 newer, then comes u1 with 1 and g1 with 5.
        QVERIFY(Ordering::moveConnections(board.connections,
                                          {board.connection("g1"), board.connection("g0")},
                                          nullptr));
        QCOMPARE(board.section(QString()), QStringLiteral("g0:0 u0:1 u1:2 g1:3"));
    }

    void sections_data()
    {
        // In the shown column a bar separates sections, written as a title and the names. Without
        // groups there is one section with no header, filtering or not.
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("connections");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no group, no header")
            << "" << "a:0 b:1" << "" << "(headless) a b";
        QTest::newRow("no group, filtering") << "" << "a:0 ab:1" << "ab" << "(headless) ab";
        // An empty group stays visible while nothing is filtered, but an Ungrouped with no
        // connections is left out when groups exist.
        QTest::newRow("empty group shown, empty Ungrouped left out")
            << "G1:0 G2:1" << "a@G1:0" << "" << "G1 a | G2";
        QTest::newRow("filtering hides empty groups")
            << "G1:0 G2:1" << "a@G1:0 bx@G2:0 cx:0" << "x" << "G2 bx | Ungrouped cx";
        QTest::newRow("filter matching nothing in a group")
            << "G1:0" << "a@G1:0 b:0" << "b" << "Ungrouped b";
        // The query gives g, f, e, d, c, b, a with the groups mixed. G1's three share order 0 and
        // stay g, e, b; in G2 c at 0 goes before a at 1; in Ungrouped f at 1 goes before d at 2.
        QTest::newRow("members keep their order across interleaved groups")
            << "G1:0 G2:1" << "a@G2:1 b@G1:0 c@G2:0 d:2 e@G1:0 f:1 g@G1:0" << ""
            << "G1 g e b | G2 c a | Ungrouped f d";
        QTest::newRow("filtering interleaved groups")
            << "G1:0 G2:1 G3:2" << "ax@G2:1 b@G1:0 cx@G2:0 dx:2 ex@G3:0 f:1 gx@G3:0" << "x"
            << "G2 cx ax | G3 gx ex | Ungrouped dx";
    }
    void sections()
    {
        QFETCH(QString, groups);
        QFETCH(QString, connections);
        QFETCH(QString, filter);
        QFETCH(QString, shown);
        Board board(groups, connections);
        // A default Match stands for no filtering, which keeps empty groups. A Match with a
        // function hides the groups it leaves without connections.
        const Ordering::Match matches = filter.isEmpty()
            ? Ordering::Match()
            : Ordering::Match([filter](const Connection &c) { return c.name().contains(filter); });
        QStringList out;
        for (const Ordering::Section &section : Ordering::sections(board.connections,
                                                                   board.groups, matches)) {
            // headed is tested before group, because a headless section has no group either and
            // would be titled Ungrouped.
            QString title = !section.headed ? QStringLiteral("(headless)")
                : section.group               ? section.group->name()
                                              : QStringLiteral("Ungrouped");
            QCOMPARE(section.key, Ordering::sectionKey(section.group));
            const QStringList names = board.names(section.connections);
            out.append(names.isEmpty() ? title : title + u' ' + names.join(u' '));
        }
        QCOMPARE(out.join(QStringLiteral(" | ")), shown);
    }

    // Actions: "cmd X" (Ctrl-click), "shift X", "all", "collapse G" (a section key by group
    // name, "-" for Ungrouped). One, Two in G1; Three, Four in G2; Five, Six ungrouped.
    void selection_data()
    {
        // The selected column is alphabetical, as named() returns it, so the range One to Four
        // reads "Four One Three Two".
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("shift with nothing selected") << "shift Two" << "Two" << "Two";
        QTest::newRow("range from the anchor")
            << "cmd One, shift Four" << "Four One Three Two" << "One";
        // The anchor stays at One through both ranges, so shift Two drops Three and Four again.
        QTest::newRow("a second range replaces the first")
            << "cmd One, shift Four, shift Two" << "One Two" << "One";
        // The last toggled connection becomes the anchor even when the toggle deselected it, so
        // the anchor is Two while just One is selected.
        QTest::newRow("deselecting anchors")
            << "cmd One, cmd Two, cmd Two" << "One" << "Two";
        QTest::newRow("range from a deselected anchor includes it")
            << "cmd One, cmd One, shift Two" << "One Two" << "One";
        QTest::newRow("upwards") << "cmd Four, shift Two" << "Four Three Two" << "Four";
        // With G2 collapsed the visible list is One, Two, Five, Six, so the range from Two to Five
        // has two members.
        QTest::newRow("a collapsed section between is skipped")
            << "collapse G2, cmd Two, shift Five" << "Five Two" << "Two";
        // One is no longer visible, so no range can start there. Four alone replaces the selection
        // and becomes the anchor.
        QTest::newRow("the anchor's section collapsed")
            << "cmd One, collapse G1, shift Four" << "Four" << "Four";
        QTest::newRow("all leaves out collapsed sections")
            << "cmd One, collapse G2, all" << "Five One Six Two" << "One";
    }
    void selection()
    {
        QFETCH(QString, actions);
        QFETCH(QString, selected);
        QFETCH(QString, anchor);
        Board board(QStringLiteral("G1:0 G2:1"),
                    QStringLiteral("Six:1 Five:0 Four@G2:1 Three@G2:0 Two@G1:1 One@G1:0"));
        // Holds section keys, not names. "collapse -" finds no group, and sectionKey(nullptr) then
        // gives the key of Ungrouped.
        QSet<QString> collapsed;
        Ordering::Selection selection;
        for (const QString &action : actions.split(QStringLiteral(", "))) {
            const QString verb = action.section(u' ', 0, 0);
            const QString object = action.section(u' ', 1);
            // Worked out again for each action, since a collapse changes what later ranges run
            // over. The collapse itself leaves the selection alone.
            const QList<Connection *> visible = Ordering::visibleConnections(
                Ordering::sections(board.connections, board.groups), collapsed);
            if (verb == u"cmd")
                selection = Ordering::toggleSelection(selection, board.id(object));
            else if (verb == u"shift")
                selection = Ordering::extendSelection(selection, board.id(object), visible);
            else if (verb == u"all")
                selection = Ordering::selectAll(selection, visible);
            else if (verb == u"collapse")
                collapsed.insert(Ordering::sectionKey(board.group(object)));
        }
        QCOMPARE(named(board, selection.ids), selected);
        QCOMPARE(selection.anchor, std::optional<QUuid>(board.id(anchor)));
    }

    void rangeAfterSelectAllStartsAtAMember()
    {
        // Selecting all from an empty Selection brings no earlier anchor. A QSet does not promise
        // which member comes first, so the checks must hold for each start: from a the range is a,
        // b, c, and from c just c.
        Board board(QString(), QStringLiteral("a:0 b:1 c:2"));
        const QList<Connection *> visible = Ordering::visibleConnections(
            Ordering::sections(board.connections, board.groups), {});
        const Ordering::Selection all = Ordering::selectAll({}, visible);
        const Ordering::Selection range = Ordering::extendSelection(all, board.id("c"), visible);
        // Whichever member started it, the range ends at c and sets no anchor.
        QVERIFY(range.ids.contains(board.id("c")));
        QVERIFY(!range.anchor);
        QVERIFY(range.ids.size() <= 3);
    }

    void selectedConnectionsSkipsTheGoneInQueryOrder()
    {
        Board board(QString(), QStringLiteral("a:0 b:0 c:0"));
        QSet<QUuid> ids = board.ids(QStringLiteral("a c"));
        ids.insert(QUuid::createUuid());
        // The result follows board.connections, which is c, b, a, and skips the id that no
        // connection has. The extra parentheses keep the commas inside the braces from splitting
        // the macro's arguments.
        QCOMPARE(board.names(Ordering::selectedConnections(board.connections, ids)),
                 (QStringList {QStringLiteral("c"), QStringLiteral("a")}));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included after it because
// the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestConnectionOrdering)
#include "tst_connection_ordering.moc"
