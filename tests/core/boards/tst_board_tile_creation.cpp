/*
 * Exercises adding tiles to boards and creating or deleting boards, from the choice a user makes
 * to what the store holds afterwards. A pin is built as a draft, checked by canAdd and carried out
 * by add, while the sheet's path goes through addTableTile or addPasted. Refusals are judged by
 * their message together with pending changes, stored row counts and the tile counter, so a
 * half-done add shows up somewhere. Expected totals follow from the tile counts handed to the
 * Boards fixture, so the two have to be changed together.
 */
#include "fixtures/BoardStore.h"
#include "fixtures/TestSupport.h"

#include "core/app/UsageCounters.h"
#include "core/boards/BoardEditing.h"
#include "core/boards/BoardTileCreation.h"

#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
namespace C = BoardTileCreation;

namespace {

const QUuid kConnection
    = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QUuid kOther = QUuid::fromString(QStringLiteral("{99999999-2222-3333-4444-555555555555}"));

// The counter is shared and carries over from one test to the next, so tests take a reading first
// and compare the difference, not an absolute number.
qint64 tilesCreated()
{
    return UsageCounters::standard().count(UsageMetric::tilesCreated);
}

// Order and filtering come from the descriptor alone. Nothing is sorted here, so a test that
// compares names in order is testing C::boardsOf.
QList<Board *> boardsOf(ModelContext &context, const QUuid &connection = kConnection)
{
    return context.fetch<Board>(C::boardsOf(connection));
}

// Keeps order and duplicates, since two boards of one connection may share a name.
QStringList namesOf(const QList<Board *> &boards)
{
    QStringList names;
    for (const Board *board : boards)
        names.append(board->name());
    return names;
}

// Fills in a connection and SQL that cause no refusal, so only the tile name, the selection and
// the new board's name can. Tests that need other SQL or a chart overwrite those fields
// afterwards.
C::PinDraft draft(const QString &tileName, C::Selection selection, const QString &newBoardName = {})
{
    return {kConnection, QStringLiteral("select 1"), std::nullopt, tileName, selection,
            newBoardName};
}

// Two boards of the connection (the lowest one holding `lowTiles`) and one of another.
struct Boards
{
    BoardStore store;
    Board *low;
    Board *high;
    Board *foreign;

    // The other connection's board has order 0, the same as Ops, and would turn up among the first
    // if a fetch ignored the connection. It has no tiles, so the store starts with lowTiles +
    // highTiles of them on three boards.
    explicit Boards(int lowTiles = 0, int highTiles = 0)
    {
        low = store.addBoard(kConnection, QStringLiteral("Ops"), 0, lowTiles);
        high = store.addBoard(kConnection, QStringLiteral("Sales"), 1, highTiles);
        foreign = store.addBoard(kOther, QStringLiteral("Elsewhere"), 0);
    }
    // Fetches anew on each call. A test that needs the list as it was before a change has to keep
    // the returned value.
    QList<Board *> listed() { return boardsOf(store.context()); }
};

} // namespace

// Qt Test runs the private slots as tests, once per row where a twin named with _data exists. Each
// run builds its own store, so no board or tile leaks from one row into the next.
class BoardTileCreationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theFirstSelectionIsTheLowestBoardOrANewOne()
    {
        BoardStore empty;
        QCOMPARE(C::initialSelection(boardsOf(empty.context())), C::Selection::newBoard());

        // The lowest board is chosen even when it is full; Add stays off until another row.
        Boards f(15);
        const QList<Board *> listed = f.listed();
        QCOMPARE(namesOf(listed), QStringList({"Ops", "Sales"}));
        const C::Selection first = C::initialSelection(listed);
        QCOMPARE(first, C::Selection::board(f.low->id()));
        // The same list and tile name are used for both checks, so the only difference is the
        // board: Ops holds 15 tiles, Sales none.
        QVERIFY(!C::canAdd(draft(QStringLiteral("Tile"), first), listed));
        QVERIFY(
            C::canAdd(draft(QStringLiteral("Tile"), C::Selection::board(f.high->id())), listed));
    }

    void addIsOfferedOnlyForACompleteChoice_data()
    {
        QTest::addColumn<QString>("tileName");
        // The number is an index into the selections array of the test below, so the two have to
        // keep the same order.
        QTest::addColumn<int>("choice"); // 0 none, 1 the 14-tile board, 2 the full board,
                                         // 3 another connection's board, 4 new
        QTest::addColumn<QString>("newBoardName");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("message");

        // Each refused row has one fault only. This one picks the board with room, so the message
        // can come from nothing but the name.
        QTest::newRow("blank tile name") << " \n\t" << 1 << "" << false << "Tile name is required.";
        QTest::newRow("nothing chosen") << "Tile" << 0 << "" << false << "Pick a board.";
        // The board exists in the store but is absent from the list passed in, and that counts the
        // same as no choice at all.
        QTest::newRow("a board not listed") << "Tile" << 3 << "" << false << "Pick a board.";
        QTest::newRow("new board, blank name") << "Tile" << 4 << "  \n"
                                               << false << "Board name is required.";
        QTest::newRow("full board") << "Tile" << 2 << "" << false << "Ops is full (15/15).";
        QTest::newRow("fourteen tiles") << "Tile" << 1 << "" << true << "";
        // Blanks around a name do not stop the add; only a name that is nothing but blanks does.
        QTest::newRow("new board") << "Tile" << 4 << " Q3 " << true << "";
    }

    // Holds canAdd and add to the same rules: whatever canAdd turns down, add must refuse with the
    // message that explains it. Rows that are offered stop after canAdd, as the tests below cover
    // what a successful add stores.
    void addIsOfferedOnlyForACompleteChoice()
    {
        QFETCH(QString, tileName);
        QFETCH(int, choice);
        QFETCH(QString, newBoardName);
        QFETCH(bool, offered);
        QFETCH(QString, message);

        // 15 + 14 gives the 29 stored tiles expected at the end. Ops is full and Sales has exactly
        // one place left.
        Boards f(15, 14);
        const QList<Board *> listed = f.listed();
        const C::Selection selections[]
            = {C::Selection::none(), C::Selection::board(f.high->id()),
               C::Selection::board(f.low->id()), C::Selection::board(f.foreign->id()),
               C::Selection::newBoard()};
        const C::PinDraft pin = draft(tileName, selections[choice], newBoardName);
        QCOMPARE(C::canAdd(pin, listed), offered);
        if (offered)
            return;
        const qint64 counted = tilesCreated();
        const auto outcome = C::add(f.store.context(), pin, listed);
        // std::get throws if the outcome holds a board instead, so this line also proves that the
        // add was refused.
        QCOMPARE(std::get<QString>(outcome), message);
        // A refused add stores nothing and leaves nothing pending.
        QVERIFY(!f.store.context().hasChanges());
        QCOMPARE(f.store.storedBoards(), 3);
        QCOMPARE(f.store.storedTiles(), 29);
        QCOMPARE(tilesCreated(), counted);
    }

    void aPinnedTileGoesLastAsTableOrChart_data()
    {
        QTest::addColumn<bool>("chart");
        QTest::newRow("table") << false;
        QTest::newRow("chart") << true;
    }

    // Runs the same pin twice, with and without a chart spec, because the spec's presence alone
    // decides whether the tile is stored as a chart or a table.
    void aPinnedTileGoesLastAsTableOrChart()
    {
        QFETCH(bool, chart);
        Boards f(0, 14);
        const ChartSpec spec {ChartSpec::Kind::line,
                              QStringLiteral("day"),
                              {QStringLiteral("total"), QStringLiteral("refunds")},
                              QStringLiteral("Daily")};
        const QDateTime before = f.high->updatedAt();
        // Thirty seconds past the board's present stamp, so the comparison below fails if add
        // leaves the old time in place or reads the clock itself.
        const QDateTime now = before.addSecs(30);
        const qint64 counted = tilesCreated();
        C::PinDraft pin = draft(QStringLiteral("  Revenue \n"), C::Selection::board(f.high->id()));
        // The line breaks and the semicolon are there to be kept. A pin trims the tile's name but
        // stores its SQL untouched, unlike the sheet.
        pin.sql = QStringLiteral("\n select sum(total) from orders ;\n");
        if (chart)
            pin.chartSpec = spec;

        // The capacity is spelled out only because the time comes after it in the parameter list;
        // the later call leaves both to their defaults.
        const auto outcome = C::add(f.store.context(), pin, f.listed(), C::kBoardCapacity, now);
        // The outcome is the very object the fixture holds, not a second one for the same row.
        QCOMPARE(std::get<Board *>(outcome), f.high);
        QCOMPARE(tilesCreated(), counted + 1);
        QCOMPARE(f.high->updatedAt(), now);

        // Read back from the file: the fifteenth tile, last, with the SQL as given.
        auto reopened = f.store.reopened();
        // Looked up by id in the reopened store, because f.high belongs to the first context and
        // could show values that were never saved.
        auto *board = reopened->mainContext()
                          .fetch<Board>(FetchDescriptor::of<Board>().where(
                              Board::Field::id, QVariant::fromValue(f.high->id())))
                          .first();
        QCOMPARE(board->tiles().size(), 15);
        QCOMPARE(board->updatedAt(), now);
        const BoardTile *tile = board->sortedTiles().last();
        QCOMPARE(tile->name(), QStringLiteral("Revenue"));
        QCOMPARE(tile->sql(), pin.sql);
        // Orders count from zero, so the fifteenth tile gets 14.
        QCOMPARE(tile->sortOrder(), 14);
        // The draft says nothing about width; 3 is what add gives a new tile.
        QCOMPARE(tile->columnSpan(), 3);
        QCOMPARE(tile->renderRaw(), chart ? QStringLiteral("chart") : QStringLiteral("table"));
        // For a table the stored JSON itself has to be absent. Checking only the decoded spec
        // would not tell a missing value from one that cannot be read.
        if (chart)
            QCOMPARE(tile->chartSpec(), std::optional(spec));
        else
            QVERIFY(!tile->chartSpecJSON());

        // Now full: a sixteenth is refused.
        const auto refused = C::add(f.store.context(), pin, f.listed());
        QCOMPARE(std::get<QString>(refused), QStringLiteral("Sales is full (15/15)."));
    }

    // Covers the add that makes two things at once: the board and its first tile.
    void aNewBoardComesAfterTheConnectionsBoards()
    {
        Boards f(3);
        const auto outcome = C::add(
            f.store.context(),
            draft(QStringLiteral("Tile"), C::Selection::newBoard(), QStringLiteral(" Q3  plan \n")),
            f.listed());
        Board *board = std::get<Board *>(outcome);
        // Only the ends are trimmed; the two blanks inside the name stay.
        QCOMPARE(board->name(), QStringLiteral("Q3  plan"));
        QCOMPARE(board->connectionID(), kConnection);
        // Two boards of this connection; the other connection's board does not count.
        QCOMPARE(board->sortOrder(), 2);
        // The tile lands on the new board alone and starts its numbering at 0.
        QCOMPARE(board->tiles().size(), 1);
        QCOMPARE(board->tiles().first()->sortOrder(), 0);
        // Order 2 puts the board behind Ops (0) and Sales (1), read from the file and not from the
        // context that made it.
        QCOMPARE(namesOf(boardsOf(f.store.reopened()->mainContext())),
                 QStringList({"Ops", "Sales", "Q3  plan"}));
    }

    // The boards are added in an order that matches no expected result. "first" has the latest
    // creation time but the lowest order, which shows that order outranks time; "earlier" and
    // "later" share order 1, so time decides between them.
    void equalOrdersSortByCreationThenID()
    {
        BoardStore store;
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-100);
        store.addBoard(kConnection, QStringLiteral("later"), 1, 0, t0.addSecs(10));
        store.addBoard(kConnection, QStringLiteral("first"), 0, 0, t0.addSecs(50));
        store.addBoard(kConnection, QStringLiteral("earlier"), 1, 0, t0);
        store.addBoard(kOther, QStringLiteral("other"), 0, 0, t0);
        QCOMPARE(namesOf(boardsOf(store.context())), QStringList({"first", "earlier", "later"}));
    }

    void theSearchMatchesNameOrSQL_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        // A blank search filters nothing, and the list keeps the order of the fetch: the query
        // stamped five seconds later comes first.
        QTest::newRow("blank keeps all") << "  " << QStringList({"Orders today", "Active users"});
        // The search text is trimmed and compared without regard to case.
        QTest::newRow("case and blanks") << "  ACTIVE " << QStringList({"Active users"});
        QTest::newRow("in the SQL only") << "created_at" << QStringList({"Orders today"});
        QTest::newRow("nothing") << "zebra" << QStringList();
    }

    // The connection is filtered by the fetch, the text by filteredQueries. "Active elsewhere"
    // would match the search for "ACTIVE", so it would appear if the fetch let another
    // connection's queries through.
    void theSearchMatchesNameOrSQL()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        BoardStore store;
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-60);
        store.add(kConnection, QStringLiteral("Active users"), std::nullopt,
                  QStringLiteral("select * from users"), t0);
        store.add(kConnection, QStringLiteral("Orders today"), std::nullopt,
                  QStringLiteral("select * from orders where created_at > now()"), t0.addSecs(5));
        store.add(kOther, QStringLiteral("Active elsewhere"), std::nullopt,
                  QStringLiteral("select 1"), t0.addSecs(9));
        const QList<SavedQuery *> queries
            = store.context().fetch<SavedQuery>(C::savedQueriesOf(kConnection));
        QStringList names;
        for (const SavedQuery *query : C::filteredQueries(queries, search))
            names.append(query->name());
        QCOMPARE(names, shown);
    }

    // The two ways in treat the name differently: addTableTile stores it as given, blanks
    // included, while addPasted trims it and falls back to "Untitled" when nothing is left.
    void theSheetAddsTrimmedTableTiles_data()
    {
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("message");
        QTest::newRow("saved query keeps its name") << false << " Spaced "
                                                    << "\n\nselect 2\n "
                                                    << " Spaced "
                                                    << "";
        QTest::newRow("pasted, blank name") << true << " \n"
                                            << "select 3"
                                            << "Untitled"
                                            << "";
        QTest::newRow("pasted, trimmed name") << true << "  Mine "
                                              << " select 4"
                                              << "Mine"
                                              << "";
        // The stored name is left empty because the test returns before reading it when a message
        // is expected.
        QTest::newRow("blank SQL") << false << "Blank"
                                   << " \n\t "
                                   << ""
                                   << "SQL is empty.";
    }

    void theSheetAddsTrimmedTableTiles()
    {
        QFETCH(bool, pasted);
        QFETCH(QString, name);
        QFETCH(QString, sql);
        QFETCH(QString, storedName);
        QFETCH(QString, message);
        // Fourteen tiles leave one place, so a successful row also fills the board for the check
        // at the end.
        Boards f(14);
        const qint64 counted = tilesCreated();
        // Both return no value on success and the message on failure, so an empty string stands
        // for success in the comparison below.
        const auto failure = pasted ? C::addPasted(f.store.context(), *f.low, name, sql)
                                    : C::addTableTile(f.store.context(), *f.low, name, sql);
        QCOMPARE(failure.value_or(QString()), message);
        QCOMPARE(tilesCreated(), counted + (message.isEmpty() ? 1 : 0));
        QCOMPARE(f.store.storedTiles(), message.isEmpty() ? 15 : 14);
        if (!message.isEmpty())
            return;
        const BoardTile *tile = f.low->sortedTiles().last();
        QCOMPARE(tile->name(), storedName);
        // The sheet trims SQL at both ends, where a pin keeps it as given.
        QCOMPARE(tile->sql(), sql.trimmed());
        QCOMPARE(tile->renderRaw(), QStringLiteral("table"));
        QVERIFY(!tile->chartSpecJSON());
        QCOMPARE(tile->sortOrder(), 14);
        // The fifteenth filled it.
        QCOMPARE(C::addTableTile(f.store.context(), *f.low, name, QStringLiteral("select 5")),
                 std::optional(QStringLiteral("Board is full.")));
    }

    void aRefusedSaveStoresAndCountsNothing_data()
    {
        QTest::addColumn<int>("path"); // 0 pin to a board, 1 pin to a new board, 2 sheet
        QTest::newRow("pin to a board") << 0;
        QTest::newRow("pin to a new board") << 1;
        QTest::newRow("add-tile sheet") << 2;
    }

    // Makes the store fail in the middle of an add and checks that memory goes back to what the
    // file holds, on each of the three paths.
    void aRefusedSaveStoresAndCountsNothing()
    {
        QFETCH(int, path);
        Boards f(2);
        // Another window's change, not saved yet: not the add's to undo.
        f.foreign->setName(QStringLiteral("Elsewhere, renamed"));
        // Only inserts of tiles fail. On the path with a new board, the board itself is not
        // refused, so it has to be taken back because its tile could not be stored.
        f.store.refuse("INSERT", "the disk said no", "BoardTile");
        const qint64 counted = tilesCreated();
        const QDateTime updated = f.low->updatedAt();
        QString message;
        if (path == 2) {
            message = C::addTableTile(f.store.context(), *f.low, QStringLiteral("T"),
                                      QStringLiteral("select 1"))
                          .value_or(QString());
        } else {
            const C::Selection to
                = path == 0 ? C::Selection::board(f.low->id()) : C::Selection::newBoard();
            // The board name "N" matters only when a new board is chosen.
            message = std::get<QString>(C::add(f.store.context(),
                                               draft(QStringLiteral("T"), to, QStringLiteral("N")),
                                               f.listed()));
        }
        QVERIFY2(message.startsWith(QStringLiteral("Couldn't save: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("the disk said no")), qPrintable(message));
        QCOMPARE(tilesCreated(), counted);
        // Undone: the context shows what the file holds, and keeps the other change.
        QCOMPARE(f.foreign->name(), QStringLiteral("Elsewhere, renamed"));
        // The rename is dropped first, so that hasChanges can then show it was the only thing
        // pending. Asked before this line, it would be true because of the rename.
        f.store.context().revert(f.foreign);
        QVERIFY(!f.store.context().hasChanges());
        QCOMPARE(f.low->tiles().size(), 2);
        // An add stamps the board as well as inserting a tile, so the stamp has to be put back
        // too.
        QCOMPARE(f.low->updatedAt(), updated);
        QCOMPARE(namesOf(f.listed()), QStringList({"Ops", "Sales"}));
        QCOMPARE(f.store.storedBoards(), 3);
        QCOMPARE(f.store.storedTiles(), 2);
    }

    // The board was deleted (another window) while the sheet or the popover was open: the add
    // says so, and no tile is stored as no board's or counted.
    void anAddToADeletedBoardStoresNothing_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::newRow("add-tile sheet") << true;
        QTest::newRow("pin") << false;
    }

    void anAddToADeletedBoardStoresNothing()
    {
        QFETCH(bool, sheet);
        Boards f(2);
        // Taken before the deletion on purpose. The stale list still contains the board, so the
        // pin passes the check for a listed board and the refusal has to come from finding the
        // board gone.
        const QList<Board *> listed = f.listed();
        // No value means that the deletion succeeded.
        QCOMPARE(BoardEditing::deleteBoard(f.store.context(), f.low), std::nullopt);
        const qint64 counted = tilesCreated();
        QString message;
        if (sheet)
            message = C::addTableTile(f.store.context(), *f.low, QStringLiteral("T"),
                                      QStringLiteral("select 1"))
                          .value_or(QString());
        else
            message = std::get<QString>(
                C::add(f.store.context(),
                       draft(QStringLiteral("T"), C::Selection::board(f.low->id())), listed));
        QCOMPARE(message, QStringLiteral("The board no longer exists."));
        QCOMPARE(tilesCreated(), counted);
        QVERIFY(!f.store.context().hasChanges());
        // The deletion removed the board's two tiles, and the add put none in their place.
        QCOMPARE(f.store.storedTiles(), 0);
    }

    void boardsAreCreatedAfterTheCount()
    {
        Boards f;
        // createBoard has three outcomes: nothing at all for a blank name, a message when saving
        // fails, and the board on success. A blank name is therefore no error to show.
        const auto blank
            = BoardEditing::createBoard(f.store.context(), kConnection, QStringLiteral(" \n "), 2);
        QVERIFY(std::holds_alternative<std::monostate>(blank));
        QVERIFY(!BoardEditing::canCreate(QStringLiteral(" \n ")));

        // The count, not the largest order plus one: after a deletion orders repeat.
        QCOMPARE(BoardEditing::deleteBoard(f.store.context(), f.low), std::nullopt);
        // With Ops gone, only Sales is left, at order 1. The count is also 1, so the new board
        // gets 1 and ties with it; the largest order plus one would have given 2.
        const auto made = BoardEditing::createBoard(f.store.context(), kConnection,
                                                    QStringLiteral("  Sales  "), f.listed().size());
        Board *board = std::get<Board *>(made);
        QCOMPARE(board->name(), QStringLiteral("Sales"));
        QCOMPARE(board->sortOrder(), 1);
        // Two boards of one connection may have the same name.
        QCOMPARE(namesOf(boardsOf(f.store.reopened()->mainContext())),
                 QStringList({"Sales", "Sales"}));
    }

    // Starts with 3 + 1 tiles. The one left is on Sales, so the deletion reaches the board's own
    // tiles and no others.
    void deletingABoardTakesItsTiles()
    {
        Boards f(3, 1);
        QCOMPARE(BoardEditing::deleteBoard(f.store.context(), f.low), std::nullopt);
        QCOMPARE(f.store.storedBoards(), 2);
        QCOMPARE(f.store.storedTiles(), 1);
    }

    // Deleting and creating are refused in turn. After each, the connection's list has to look as
    // it did before.
    void aRefusedBoardChangeIsRolledBack()
    {
        Boards f(3);
        f.foreign->setName(QStringLiteral("Elsewhere, renamed"));
        f.store.refuse("DELETE", "the disk said no", "Board");
        const auto failure = BoardEditing::deleteBoard(f.store.context(), f.low);
        QVERIFY(failure && failure->startsWith(QStringLiteral("Couldn't save: ")));
        QCOMPARE(f.foreign->name(), QStringLiteral("Elsewhere, renamed"));
        f.store.context().revert(f.foreign);
        QVERIFY(!f.store.context().hasChanges());
        QCOMPARE(namesOf(f.listed()), QStringList({"Ops", "Sales"}));
        // The tiles have to come back with their board, as deleting it takes them along.
        QCOMPARE(f.low->tiles().size(), 3);

        f.store.refuse("INSERT", "the disk said no", "Board");
        const auto made
            = BoardEditing::createBoard(f.store.context(), kConnection, QStringLiteral("New"), 2);
        // A refused save arrives as text, not as the empty outcome that a blank name gives.
        QVERIFY(std::get<QString>(made).contains(QStringLiteral("the disk said no")));
        QCOMPARE(namesOf(f.listed()), QStringList({"Ops", "Sales"}));
    }

    void tileCountsReadAsWords_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // Only one takes the singular; zero reads as a plural.
        QTest::newRow("0") << 0 << "0 tiles";
        QTest::newRow("1") << 1 << "1 tile";
        QTest::newRow("2") << 2 << "2 tiles";
    }

    void tileCountsReadAsWords()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(BoardEditing::tileCountText(count), text);
    }
};

// The test class is declared in a .cpp file, so its generated .moc has to be included after it, or
// the class's meta-object would be missing at link time.
VANTOREL_TEST_MAIN(BoardTileCreationTest)
#include "tst_board_tile_creation.moc"
