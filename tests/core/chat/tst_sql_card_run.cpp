/*
 * Drives SQL cards against a scripted database driver and a local Anthropic fixture, and checks
 * when a statement runs, by which road it is sent and what the chat learns of its outcome. A bench
 * builds the workspace, puts a statement into the transcript as a proposal object, and makes card
 * controllers on that object. The run state lives in the proposal, so several cards can share one
 * run and a run outlives the card that started it. Tests script the driver first, then bring the
 * card on screen or click it, wait for the run and any chat answer to end, and count driver calls
 * and model requests.
 */
#include "fixtures/AnthropicFixture.h"
#include "fixtures/FakeDriver.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/chat/SQLCardRun.h"
#include "core/database/QueryRunError.h"
#include "core/store/KeychainStore.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Where a statement sits in the transcript: in an SQL block of an assistant's prose, as the manual
// SQL of a user message, or among an assistant message's tool runs.
enum class CardKind { proposal, manual, assistantRun };

// Builds one int4 column named n holding the numbers from 0 as text: a count of 3 gives "0", "1"
// and "2", and a count of 0 gives the column without rows.
QueryResult rowsOf(int count)
{
    QueryResult result;
    result.columns.append({QStringLiteral("n"), QStringLiteral("int4")});
    QList<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.append(Row {QString::number(i)});
    result.rows = RowStore::fromRows(rows);
    return result;
}

// A follow-up about a failure is told from other user messages by its opening words alone, so this
// prefix has to match the prompt the chat writes.
bool isFailureFollowUp(const ChatMessage &message)
{
    return message.role == ChatRole::user
        && message.rawText.startsWith(QLatin1String("The previous query failed:"));
}

// A workspace on a scripted driver whose chat reaches an Anthropic fixture, and the cards of
// the statements put into its transcript.
class CardBench
{
public:
    // The order of steps matters: the keychain backend is set before the key is saved, the fixture
    // listens before its address is read, and the workspace exists before the session connects.
    explicit CardBench(bool readOnly = false, ChatStore::Limits limits = {})
    {
        // The fixture's key, in a keychain of the bench's own.
        KeychainStore::setBackend(keychain);
        // Goes to whichever backend is set at this moment, hence after the line above.
        KeychainStore::saveSecret(QStringLiteral("sk-card-key"), AIService::kKeychainService,
                                  QStringLiteral("anthropic"));
        anthropic.listen();
        // This answer holds no SQL block, so a follow-up ends after one request unless a test sets
        // another reply.
        anthropic.setDefaultReply(FixtureReply::answer(QStringLiteral("Noted.")));
        WorkspaceOptions options;
        options.chatLimits = limits;
        options.chatServices.ai.anthropicBaseURL = anthropic.baseURL();
        // Without retries one turn makes one request, which lets the tests compare request counts
        // exactly.
        options.chatServices.ai.modelLimits.maxRetries = 0;
        // Made before connecting, so no catalogue load asks the scripted driver.
        workspace = WorkspaceState::create(session->connectionID(), session, readOnly, options);
        test::waitFor(session->connect(fakeConnectionParameters(driver), nullptr));
        // Most tests never send a message themselves, so a follow-up started by a card needs a
        // configuration already stored in the chat.
        chat().setLastConfig(config());
    }

    // The backend is shared by the whole process, so it is taken out again before this bench's
    // keychain member goes away.
    ~CardBench() { KeychainStore::setBackend(nullptr); }

    ChatStore &chat() { return *workspace->chat(); }

    // Takes a snapshot: the reading permission is copied as it stands now, and a configuration
    // handed out earlier does not follow later changes.
    ChatStore::TurnConfig config() const
    {
        ChatStore::TurnConfig config;
        config.session = session;
        config.readResults = workspace->aiReadResults();
        config.providerID = QStringLiteral("anthropic");
        config.modelID = QStringLiteral("claude-haiku-4-5-20251001");
        return config;
    }

    // Sets the permission in both places that hold it, the workspace and the chat's stored
    // configuration. Changing the workspace alone would leave the chat with the old snapshot.
    void setReadResults(bool on)
    {
        workspace->setAiReadResults(on);
        chat().setLastConfig(config());
    }

    // The statement as a card of the given kind, in a message of the transcript.
    std::shared_ptr<SQLProposal> add(const QString &sql, CardKind kind)
    {
        // The transcript and the caller share this one object, so a test sees the run through the
        // returned pointer while the chat finds the same statement in its messages.
        const auto proposal = SQLProposal::make(sql);
        ChatMessage message = ChatMessage::make(
            kind == CardKind::manual ? ChatRole::user : ChatRole::assistant);
        if (kind == CardKind::manual) {
            message.manualSQL = proposal;
        } else if (kind == CardKind::assistantRun) {
            message.toolRuns.append(proposal);
        } else {
            // The blocks are set by hand instead of being parsed from the text, so that the block
            // refers to this very proposal and not to a new one.
            auto prose = ProseSegment::make(sql);
            prose->setBlocks(QList {ChatBlock::sql(proposal)});
            message.segments.append(ChatSegment::prose(prose));
        }
        // The message is appended last, which lets a test find it at the index one below the
        // message count taken right after this call.
        chat().setMessages(chat().messages() + QList {message});
        return proposal;
    }

    // Makes a controller on an existing proposal and starts nothing. It may be called repeatedly
    // for one proposal, as when the transcript rebuilds a card.
    std::unique_ptr<SQLCardRun> card(std::shared_ptr<SQLProposal> proposal, CardKind kind,
                                     bool compact = false, bool latest = true)
    {
        SQLCardRun::Inputs inputs;
        inputs.proposal = std::move(proposal);
        inputs.state = workspace;
        // An assistant run is neither proposed nor manual, so both flags stay false for it.
        inputs.proposed = kind == CardKind::proposal;
        inputs.manual = kind == CardKind::manual;
        // The latest mark applies to proposals alone; for the other kinds the argument has no
        // effect.
        inputs.isLatest = latest && kind == CardKind::proposal;
        inputs.compact = compact;
        return std::make_unique<SQLCardRun>(std::move(inputs));
    }

    int failureFollowUps()
    {
        const QList<ChatMessage> &messages = chat().messages();
        return int(std::count_if(messages.cbegin(), messages.cend(), isFailureFollowUp));
    }

    // Waits for the run first and the chat second, because the end of a run is what may start a
    // follow-up answer. An idle run counts as settled, so a card that never started returns at
    // once. The result is false if either wait passes 15 seconds.
    bool settles(const SQLProposal &proposal)
    {
        return QTest::qWaitFor([&] { return !proposal.run().isRunning(); }, 15000)
            && QTest::qWaitFor([&] { return !chat().isStreaming(); }, 15000);
    }

    // Members are destroyed in reverse order, so the bench lets go of the workspace before the
    // session, the driver, the fixture and the keychain.
    std::shared_ptr<InMemoryKeychainBackend> keychain
        = std::make_shared<InMemoryKeychainBackend>();
    AnthropicFixture anthropic;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    DatabaseSessionPtr session
        = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    WorkspaceStatePtr workspace;
};

// The plain pair used across the tests: the first may run without a question, the second has to be
// confirmed on a writable connection.
const QString kSelect = QStringLiteral("SELECT 1");
const QString kUpdate = QStringLiteral("UPDATE t SET a = 1");

} // namespace

// Lets Qt Test carry the enum in a data column. It has to stand at global scope and before the
// first addColumn or QFETCH of this type.
Q_DECLARE_METATYPE(CardKind)

class SQLCardRunTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a statement with the expected answer of the text check. The check leans to
    // caution: a row may be expected to ask although the statement only reads.
    void asksBeforeWhatMayWrite_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("update") << kUpdate << false;
        // Only reads, yet counts as a possible write, because the text does not begin with a known
        // keyword; leading spaces, as in the next row, do no harm.
        QTest::newRow("leading comment") << QStringLiteral("-- c\nSELECT 1") << false;
        QTest::newRow("spaces then with")
            << QStringLiteral("  WITH x AS (SELECT 1) SELECT * FROM x") << true;
        QTest::newRow("table") << QStringLiteral("TABLE t") << true;
        QTest::newRow("table, lower") << QStringLiteral("table t") << true;
        QTest::newRow("table, mixed") << QStringLiteral("TaBlE t") << true;
        // The first word alone would pass here; the rest of the text has to be looked at as well.
        QTest::newRow("second statement") << QStringLiteral("SELECT 1; DELETE FROM t") << false;
        QTest::newRow("data-changing cte")
            << QStringLiteral("WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d") << false;
        // EXPLAIN ANALYZE really executes the statement it explains, so the DELETE would take
        // effect.
        QTest::newRow("explain analyze of a write")
            << QStringLiteral("EXPLAIN ANALYZE DELETE FROM t") << false;
        // In PostgreSQL this form creates the table t2, although it begins with SELECT.
        QTest::newRow("select into") << QStringLiteral("SELECT * INTO t2 FROM t") << false;
        // Takes row locks, so it is not treated as a plain read.
        QTest::newRow("for update") << QStringLiteral("SELECT * FROM t FOR UPDATE") << false;
    }
    // Checks the text check itself and then the card's use of it: a click on a read starts at
    // once, while a click on a possible write raises the question and leaves the run idle.
    void asksBeforeWhatMayWrite()
    {
        QFETCH(QString, sql);
        QFETCH(bool, readOnly);
        QCOMPARE(looksReadOnly(sql), readOnly);

        CardBench bench;
        const auto proposal = bench.add(sql, CardKind::proposal);
        const auto card = bench.card(proposal, CardKind::proposal);
        QSignalSpy asked(card.get(), &SQLCardRun::writeConfirmationRequested);
        card->cameOnScreen();
        card->runTapped();
        // Checked without waiting, since the click decides before it returns: for the UPDATE there
        // is one signal, confirmWrite is true and the run is idle; for TABLE t it is the reverse.
        QCOMPARE(asked.size(), readOnly ? 0 : 1);
        QCOMPARE(card->confirmWrite(), !readOnly);
        QCOMPARE(proposal->run().isIdle(), !readOnly);
    }

    // On a read-only connection nothing asks; what may write is not sent and fails.
    void readOnlyWorkspaceAsksNothing()
    {
        CardBench bench(true);
        const auto write = bench.add(kUpdate, CardKind::manual);
        const auto card = bench.card(write, CardKind::manual);
        // The spy has to exist before the card comes on screen, because a typed statement tries to
        // run at that moment.
        QSignalSpy asked(card.get(), &SQLCardRun::writeConfirmationRequested);
        card->cameOnScreen();
        QVERIFY(bench.settles(*write));
        QCOMPARE(asked.size(), 0);
        QVERIFY(write->run().isFailed());
        QCOMPARE(std::get<RunState::Failed>(write->run().value).message,
                 SQLCardRun::kReadOnlyRefusal);
        // The refusal is made before the driver is reached, so a failed run and an empty call list
        // belong together.
        QVERIFY(bench.driver->calls().isEmpty());

        const auto read = bench.add(kSelect, CardKind::manual);
        // The card is a temporary that is gone at the end of this line; the run goes on in the
        // proposal, and that is what the next line waits for.
        bench.card(read, CardKind::manual)->cameOnScreen();
        QVERIFY(bench.settles(*read));
        QVERIFY(read->run().isSuccess());
        QCOMPARE(bench.driver->calls().size(), 1);
        // Typed or clicked, a statement on a read-only connection takes the read-only road, and
        // one that road refuses is not sent.
        QVERIFY(bench.driver->calls().at(0).readOnly);
        const auto clicked = bench.add(kSelect, CardKind::proposal);
        bench.card(clicked, CardKind::proposal)->runTapped();
        QVERIFY(bench.settles(*clicked));
        QVERIFY(clicked->run().isSuccess());
        QCOMPARE(bench.driver->calls().size(), 2);
        QVERIFY(bench.driver->calls().at(1).readOnly);
        // A SELECT by its form, but the function ends another server process, so the stricter
        // check of the read-only road refuses it.
        const auto terminate
            = bench.add(QStringLiteral("SELECT pg_terminate_backend(1)"), CardKind::proposal);
        bench.card(terminate, CardKind::proposal)->runTapped();
        QVERIFY(bench.settles(*terminate));
        QCOMPARE(std::get<RunState::Failed>(terminate->run().value).message,
                 SQLCardRun::kReadOnlyRefusal);
        // Still the two earlier reads: the refused statement added no call.
        QCOMPARE(bench.driver->calls().size(), 2);
    }

    // Declining returns the card to its state before the click, with nothing sent, and a later
    // click asks afresh. Accepting sends the statement once by the session's own road.
    void writeConfirmationDecides()
    {
        CardBench bench;
        const auto proposal = bench.add(kUpdate, CardKind::proposal);
        const auto card = bench.card(proposal, CardKind::proposal);
        card->cameOnScreen();
        card->runTapped();
        card->answerWriteConfirmation(false);
        QVERIFY(!card->confirmWrite());
        QVERIFY(proposal->run().isIdle());
        QVERIFY(bench.driver->calls().isEmpty());

        card->runTapped();
        card->answerWriteConfirmation(true);
        QVERIFY(bench.settles(*proposal));
        QVERIFY(proposal->run().isSuccess());
        QCOMPARE(bench.driver->calls().size(), 1);
        QVERIFY(!bench.driver->calls().at(0).readOnly);
    }

    // Who hands which outcome to the chat: noted, digest, follow-up, and observed.
    void handsOutcomesToTheChat_data()
    {
        // After the kind and the scripted outcome come the expectations: noted means the chat's
        // result tick and latest result IDs, digest the summary on the card's own message,
        // followUps the number of turns sent to the model.
        QTest::addColumn<CardKind>("kind");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<bool>("noted");
        QTest::addColumn<bool>("digest");
        QTest::addColumn<int>("followUps");
        QTest::addColumn<bool>("observed");
        // A typed statement's result is left as a digest on its message and marked observed, but
        // starts no turn of its own.
        QTest::newRow("manual, success, reading on")
            << CardKind::manual << false << true << true << true << 0 << true;
        QTest::newRow("manual, success, reading off")
            << CardKind::manual << false << false << true << false << 0 << false;
        QTest::newRow("manual, failure")
            << CardKind::manual << true << true << false << false << 0 << false;
        QTest::newRow("proposal, success, reading on")
            << CardKind::proposal << false << true << true << false << 1 << true;
        QTest::newRow("proposal, success, reading off")
            << CardKind::proposal << false << false << true << false << 0 << false;
        // Failures are handed on even with reading off; the permission governs results, not error
        // messages.
        QTest::newRow("proposal, failure, reading off")
            << CardKind::proposal << true << false << false << false << 1 << true;
        // For a tool run the card only notes the result; it neither writes a digest nor starts a
        // follow-up.
        QTest::newRow("assistant run, success, reading on")
            << CardKind::assistantRun << false << true << true << false << 0 << false;
        QTest::newRow("assistant run, failure")
            << CardKind::assistantRun << true << true << false << false << 0 << false;
    }
    // Runs one statement through a card of the given kind and compares what each receiver got: the
    // driver, the chat's notes, the message's digest, the model fixture and the proposal's
    // observed mark.
    void handsOutcomesToTheChat()
    {
        QFETCH(CardKind, kind);
        QFETCH(bool, fails);
        QFETCH(bool, reading);
        QFETCH(bool, noted);
        QFETCH(bool, digest);
        QFETCH(int, followUps);
        QFETCH(bool, observed);
        CardBench bench;
        // Set before the run, because the outcome is handed over as the run ends.
        bench.setReadResults(reading);
        if (fails)
            bench.driver->enqueueError(QStringLiteral("relation \"t\" does not exist"));
        else
            bench.driver->enqueueResult(rowsOf(3));
        const auto proposal = bench.add(kSelect, kind);
        // Counted after the card's message was added, so that message is at before - 1 and
        // whatever follows it came from the run.
        const int before = int(bench.chat().messages().size());
        QSignalSpy ticks(&bench.chat(), &ChatStore::resultTickChanged);
        const auto card = bench.card(proposal, kind);
        // A typed statement runs as its card comes on screen; the others wait for a click.
        card->cameOnScreen();
        if (kind != CardKind::manual)
            card->runTapped();
        QVERIFY(bench.settles(*proposal));

        QCOMPARE(bench.driver->calls().size(), 1);
        QCOMPARE(proposal->run().isFailed(), fails);
        QCOMPARE(!ticks.isEmpty(), noted);
        QCOMPARE(bench.chat().latestResultIDs().contains(proposal->id()), noted);
        const ChatMessage &own = bench.chat().messages().at(before - 1);
        QCOMPARE(own.resultDigest.has_value(), digest);
        // One follow-up is expected to add 2 messages and 1 request, none adds 0 and 0.
        const qsizetype added = bench.chat().messages().size() - before;
        // A follow-up is the user message and the assistant's answer.
        QCOMPARE(added, qsizetype(2 * followUps));
        if (fails && followUps)
            QCOMPARE(bench.failureFollowUps(), 1);
        QCOMPARE(bench.anthropic.requestBodies().size(), followUps);
        QCOMPARE(proposal->observed(), observed);
        if (!fails)
            QCOMPARE(std::get<RunState::Success>(proposal->run().value).shown, qint64(3));

        // Reading turned on later sends nothing for the run that is over.
        bench.setReadResults(true);
        // That nothing is sent cannot be waited for as a condition, so a short pause gives a stray
        // request time to arrive.
        QTest::qWait(50);
        QCOMPARE(bench.anthropic.requestBodies().size(), followUps);
    }

    // Compares the two ways to repeat a failed statement. The failure follow-ups go 1, 1, 2 over
    // three runs, while the driver is called each time.
    void replayAsksForAFixAgain()
    {
        CardBench bench;
        // A handler answers every call, unlike a queued error that serves a single one; all three
        // runs here must fail.
        bench.driver->setHandler([](const QString &, const BindValues &) -> QueryResult {
            throw QueryRunError::withMessage(QStringLiteral("syntax error"));
        });
        const auto proposal = bench.add(QStringLiteral("SELECT nope"), CardKind::proposal);
        const auto card = bench.card(proposal, CardKind::proposal);
        card->cameOnScreen();
        QVERIFY(proposal->run().isIdle());
        QCOMPARE(card->runRow().title, QStringLiteral("Run this query"));
        // Goes through the run row, the way that clears an outcome already handed over.
        card->runDraft();
        QVERIFY(bench.settles(*proposal));
        QCOMPARE(bench.failureFollowUps(), 1);
        QCOMPARE(card->runRow().title, QStringLiteral("Replay query"));
        QCOMPARE(card->runRow().symbol, QStringLiteral("arrow.clockwise"));

        // "Run again" keeps the outcome handed over; Replay clears it.
        card->runTapped();
        QVERIFY(bench.settles(*proposal));
        QCOMPARE(bench.failureFollowUps(), 1);
        card->runDraft();
        QVERIFY(bench.settles(*proposal));
        QCOMPARE(bench.failureFollowUps(), 2);
        // The middle run did reach the driver; only its handover was left out.
        QCOMPARE(bench.driver->calls().size(), 3);
        QCOMPARE(bench.driver->calls().last().sql, QStringLiteral("SELECT nope"));
    }

    // The cap depends on the card's layout, 10 rows when compact and 50 otherwise; a result below
    // the cap is shown whole, as the row with 3 has it.
    void showsAtMostTheCardsRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<qint64>("shown");
        QTest::newRow("120, compact") << 120 << true << qint64(10);
        QTest::newRow("120, full") << 120 << false << qint64(50);
        QTest::newRow("3, compact") << 3 << true << qint64(3);
    }
    // Separates what the card shows from what it keeps: of 120 rows a compact card shows 10, while
    // the stored result still holds 120.
    void showsAtMostTheCardsRows()
    {
        QFETCH(int, rows);
        QFETCH(bool, compact);
        QFETCH(qint64, shown);
        CardBench bench;
        bench.driver->enqueueResult(rowsOf(rows));
        const auto proposal = bench.add(kSelect, CardKind::manual);
        bench.card(proposal, CardKind::manual, compact)->cameOnScreen();
        QVERIFY(bench.settles(*proposal));
        const auto &success = std::get<RunState::Success>(proposal->run().value);
        QCOMPARE(success.shown, shown);
        QCOMPARE(success.result.rows.count(), qint64(rows));
    }

    // When each kind starts by itself: demo never, typed at once in both modes, proposals only
    // in auto-run, an outside agent's never, and each at most once.
    void startsByItself_data()
    {
        // The last two columns are expectations: whether the driver gets a call without a click,
        // and whether the run row is offered afterwards.
        QTest::addColumn<CardKind>("kind");
        QTest::addColumn<bool>("autoRun");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("agents");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<bool>("runRow");
        QTest::newRow("manual, approval") << CardKind::manual << false << false << false << true
                                          << false;
        QTest::newRow("manual, auto-run") << CardKind::manual << true << false << false << true
                                          << false;
        QTest::newRow("proposal, approval")
            << CardKind::proposal << false << false << false << false << true;
        QTest::newRow("proposal, auto-run")
            << CardKind::proposal << true << false << false << true << false;
        // A demo card neither runs nor offers the run row, in either mode.
        QTest::newRow("demo, auto-run") << CardKind::proposal << true << true << false << false
                                        << false;
        QTest::newRow("demo, approval") << CardKind::proposal << false << true << false << false
                                        << false;
        // With the user's own run required, auto-run is overruled and the card waits with its
        // button, just as in approval mode.
        QTest::newRow("agent's, auto-run")
            << CardKind::proposal << true << false << true << false << true;
    }
    // Brings a card on screen without a click, checks call count and run row, then repeats with a
    // second card on the same proposal to see that nothing starts twice.
    void startsByItself()
    {
        QFETCH(CardKind, kind);
        QFETCH(bool, autoRun);
        QFETCH(bool, demo);
        QFETCH(bool, agents);
        QFETCH(bool, runs);
        QFETCH(bool, runRow);
        CardBench bench;
        // Has to come before the card is shown, since the setting is read at that moment.
        bench.workspace->setAiAutoRun(autoRun);
        const auto proposal = bench.add(kSelect, kind);
        proposal->setDemo(demo);
        proposal->setRequiresUserRun(agents);
        const auto card = bench.card(proposal, kind);
        card->cameOnScreen();
        // Returns at once in the rows where nothing started, because an idle run counts as
        // settled.
        QVERIFY(bench.settles(*proposal));
        QCOMPARE(bench.driver->calls().size(), runs ? 1 : 0);
        QCOMPARE(card->runRow().shown, runRow);
        if (runRow) {
            QVERIFY(card->runRow().prominent);
            QCOMPARE(card->runRow().title, QStringLiteral("Run this query"));
            QCOMPARE(card->runRow().symbol, QStringLiteral("play.fill"));
        }
        // Runs nobody clicked take the read-only road; typed ones the session's own.
        if (runs)
            QCOMPARE(bench.driver->calls().at(0).readOnly, kind == CardKind::proposal);

        // A card rebuilt, or shown again, starts nothing more.
        proposal->setRun(RunState::idle());
        bench.card(proposal, kind)->cameOnScreen();
        QVERIFY(bench.settles(*proposal));
        QCOMPARE(bench.driver->calls().size(), runs ? 1 : 0);
    }

    // A read that the assistant's stricter check refuses never starts by itself: it asks on a
    // writable connection and fails, unsent, on a read-only one, which says why.
    void automaticRunKeepsToTheReadOnlyRoad_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable") << false;
        QTest::newRow("read-only") << true;
    }
    // Covers the gap between the two checks: the text passes the loose one, so a click would run
    // it, but an automatic start has to pass the stricter one too.
    void automaticRunKeepsToTheReadOnlyRoad()
    {
        QFETCH(bool, readOnly);
        CardBench bench(readOnly);
        bench.workspace->setAiAutoRun(true);
        const QString sql = QStringLiteral("SELECT pg_read_file('/etc/passwd')");
        // Guards the test's premise. If the loose check refused this text, the card would ask for
        // another reason and the test would prove nothing.
        QVERIFY(looksReadOnly(sql));
        const auto proposal = bench.add(sql, CardKind::proposal);
        const auto card = bench.card(proposal, CardKind::proposal);
        card->cameOnScreen();
        QVERIFY(bench.settles(*proposal));
        QCOMPARE(card->confirmWrite(), !readOnly);
        // Holds for both rows: neither the question nor the refusal lets the statement reach the
        // driver.
        QVERIFY(bench.driver->calls().isEmpty());
        if (readOnly) {
            QCOMPARE(std::get<RunState::Failed>(proposal->run().value).message,
                     SQLCardRun::kReadOnlyRefusal);
        } else {
            // "Run anyway" is a click: the session's own road.
            card->answerWriteConfirmation(true);
            QVERIFY(bench.settles(*proposal));
            QCOMPARE(bench.driver->calls().size(), 1);
            QVERIFY(!bench.driver->calls().at(0).readOnly);
        }
    }

    // Turning auto-run on leaves cards already on screen alone.
    void autoRunIsReadWhenTheCardComesOnScreen()
    {
        // The proposal stays idle while the first card is up, and a second card on it then starts
        // the run. What blocks a start is an earlier start, not an earlier showing.
        CardBench bench;
        const auto proposal = bench.add(kSelect, CardKind::proposal);
        const auto first = bench.card(proposal, CardKind::proposal);
        first->cameOnScreen();
        bench.workspace->setAiAutoRun(true);
        // The row follows the current setting even on a card that was shown before the change and
        // does not run.
        QVERIFY(!first->runRow().shown);
        QVERIFY(bench.driver->calls().isEmpty());
        bench.card(proposal, CardKind::proposal)->cameOnScreen();
        QVERIFY(bench.settles(*proposal));
        QCOMPARE(bench.driver->calls().size(), 1);
    }

    // Follows one card through its states: fresh, run, edited, run again and blank. The shortcut
    // is offered only while the card is the latest and the composer is in ask mode; a success
    // takes it away too.
    void runRowFollowsTheDraft()
    {
        CardBench bench;
        const auto proposal = bench.add(kSelect, CardKind::proposal);
        const auto card = bench.card(proposal, CardKind::proposal);
        card->cameOnScreen();
        QCOMPARE(card->draft(), kSelect);
        QVERIFY(!card->isEdited() && card->canRunDraft());
        QVERIFY(card->runRow().shortcut);
        bench.workspace->setComposerMode(ComposerMode::sql);
        QVERIFY(!card->runRow().shortcut);
        bench.workspace->setComposerMode(ComposerMode::ask);
        card->setIsLatest(false);
        QVERIFY(!card->runRow().shortcut);
        card->setIsLatest(true);

        card->runDraft();
        QVERIFY(bench.settles(*proposal));
        QVERIFY(proposal->run().isSuccess());
        // After a success the button stays quiet until the draft changes.
        QVERIFY(!card->runRow().prominent);
        QVERIFY(!card->runRow().shortcut);
        // The surrounding blanks are trimmed on running: the driver and the proposal both get
        // "SELECT 2", which replaces the proposal's earlier text.
        card->setDraft(QStringLiteral("  SELECT 2 \n"));
        QVERIFY(card->isEdited());
        QVERIFY(card->runRow().prominent);
        QCOMPARE(card->runRow().title, QStringLiteral("Run edited"));
        QCOMPARE(card->runRow().symbol, QStringLiteral("play.fill"));
        card->runDraft();
        QVERIFY(bench.settles(*proposal));
        QCOMPARE(proposal->sql(), QStringLiteral("SELECT 2"));
        QCOMPARE(bench.driver->calls().last().sql, QStringLiteral("SELECT 2"));

        // A draft of blanks counts as empty: it cannot be run, and a call to run it anyway is
        // ignored, so the driver stays at its two calls.
        card->setDraft(QStringLiteral("   "));
        QVERIFY(!card->canRunDraft());
        card->runDraft();
        QCOMPARE(bench.driver->calls().size(), 2);
    }

    // After Cancel and a new run, the old run's backend id arriving late changes nothing, and
    // Cancel reaches the new statement's server process only.
    void lateBackendIDOfACancelledRun()
    {
        CardBench bench;
        // Held statements stay in the driver until they are cancelled or released, which keeps a
        // run going for as long as the test needs.
        bench.driver->setHoldExecutes(true);
        // Deferred IDs are kept back until the test asks for them, so the ID of the first run can
        // arrive during the second.
        bench.driver->setBackendIDReport(FakeDriver::BackendIDReport::deferred);
        bench.driver->setBackendID(101);
        const auto proposal = bench.add(kSelect, CardKind::manual);
        const auto card = bench.card(proposal, CardKind::manual);
        card->cameOnScreen();
        // The statement has to be in the driver before the cancel; otherwise no late ID would be
        // left to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(bench.driver->waitingExecutes(), 1, 15000);
        card->cancelRun();
        // Checked without waiting: cancelling resets the run and drops its task at once, whatever
        // the driver still has to do.
        QVERIFY(proposal->run().isIdle());
        QVERIFY(!proposal->runTask());
        // The old statement has to be gone first, or the count of 1 awaited below could be met by
        // it instead of by the new one.
        QTRY_COMPARE_WITH_TIMEOUT(bench.driver->waitingExecutes(), 0, 15000);

        bench.driver->setBackendID(202);
        card->runTapped();
        QTRY_COMPARE_WITH_TIMEOUT(bench.driver->waitingExecutes(), 1, 15000);
        // Delivers what was kept back for both runs: 101 belongs to the cancelled one and has to
        // be dropped, 202 to the current one.
        bench.driver->reportDeferredBackendIDs();
        QTRY_VERIFY_WITH_TIMEOUT(proposal->backendPID().has_value(), 15000);
        // Gives the stale ID time to do damage, as it might arrive after the right one and
        // overwrite it.
        QTest::qWait(50);
        QCOMPARE(proposal->backendPID(), std::optional<qint32>(202));
        QVERIFY(proposal->run().isRunning());

        card->cancelRun();
        // The list holds 202 alone, because the first cancel came before any ID was known and so
        // had no server process to name.
        QTRY_COMPARE_WITH_TIMEOUT(bench.driver->cancelledBackendIDs(), QList<qint32> {202}, 15000);
        QVERIFY(proposal->run().isIdle());
        QVERIFY(!proposal->backendPID());
    }

    // The cancelled statement's end arrives after the new run started: no failure is shown or
    // handed over, and the new run ends as its own statement does.
    void lateEndAfterANewRun()
    {
        CardBench bench;
        // Keeps the first statement unfinished, so that its end can fall into the time of the
        // second run.
        bench.driver->setHoldExecutes(true);
        const auto proposal = bench.add(kSelect, CardKind::proposal);
        const auto card = bench.card(proposal, CardKind::proposal);
        card->cameOnScreen();
        card->runDraft();
        QTRY_COMPARE_WITH_TIMEOUT(bench.driver->waitingExecutes(), 1, 15000);
        card->cancelRun();
        card->setDraft(QStringLiteral("SELECT 2"));
        card->runDraft();
        // Both waits are needed: a single waiting statement could still be the old one, and two
        // calls alone do not show that the old one has left.
        QTRY_COMPARE_WITH_TIMEOUT(bench.driver->calls().size(), 2, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(bench.driver->waitingExecutes(), 1, 15000);
        QTest::qWait(50);
        QVERIFY(proposal->run().isRunning());
        // The old run's end must not clear the new run's task either, or Cancel would have nothing
        // to act on.
        QVERIFY(proposal->runTask());
        QCOMPARE(bench.failureFollowUps(), 0);

        // Queued only now, with the old statement gone, so the two rows can belong to the new run
        // alone.
        bench.driver->enqueueResult(rowsOf(2));
        bench.driver->release();
        QVERIFY(bench.settles(*proposal));
        QVERIFY(proposal->run().isSuccess());
        QCOMPARE(proposal->run().result()->rows.count(), qint64(2));
        QCOMPARE(bench.chat().latestResultIDs(), QList<QUuid> {proposal->id()});
        QCOMPARE(bench.failureFollowUps(), 0);
    }

    // Uses three separate cards on one proposal to start, cancel and show it again. Both the
    // cancel and the memory of the earlier start therefore work through the proposal, not through
    // the card.
    void cancelledStatementNeverStartsAgain()
    {
        CardBench bench;
        bench.workspace->setAiAutoRun(true);
        bench.driver->setHoldExecutes(true);
        const auto proposal = bench.add(kSelect, CardKind::proposal);
        bench.card(proposal, CardKind::proposal)->cameOnScreen();
        QTRY_COMPARE_WITH_TIMEOUT(bench.driver->waitingExecutes(), 1, 15000);
        // Cancel can name the server process only once its ID is known, and the check at the end
        // depends on that.
        QTRY_VERIFY_WITH_TIMEOUT(proposal->backendPID().has_value(), 15000);
        bench.card(proposal, CardKind::proposal)->cancelRun();
        QVERIFY(proposal->run().isIdle());
        bench.card(proposal, CardKind::proposal)->cameOnScreen();
        QTest::qWait(50);
        QCOMPARE(bench.driver->calls().size(), 1);
        QVERIFY(proposal->run().isIdle());
        // No ID is set in this test, so 42 is the one the fake driver reports by itself.
        QCOMPARE(bench.driver->cancelledBackendIDs(), QList<qint32> {42});
        bench.driver->release();
    }

    // Each user message allows three follow-ups of runs nobody clicked; then the card keeps
    // its failure and hands nothing, until the user writes again.
    // The transcript puts an answer's cards on screen as its blocks are parsed, before the
    // store has ended the turn; a statement that ends at once still reaches the model.
    void aCardOfTheEndingTurnHandsItsOutcomeOn_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("result") << false;
        QTest::newRow("failure") << true;
    }
    // Plays the assistant's turn by hand, without a request to the fixture. The single request
    // counted at the end can therefore only be the follow-up to the card's run.
    void aCardOfTheEndingTurnHandsItsOutcomeOn()
    {
        QFETCH(bool, fails);
        CardBench bench;
        bench.workspace->setAiAutoRun(true);
        bench.setReadResults(true);
        // Queued before the turn ends, because the card starts from within finishTurn and would
        // find no scripted outcome later.
        if (fails)
            bench.driver->enqueueError(QStringLiteral("relation \"t\" does not exist"));
        else
            bench.driver->enqueueResult(rowsOf(2));
        const CancellationToken task;
        const ChatStore::TurnTarget target = bench.chat().beginTurnMessage(task);
        // Feeds a closed SQL fence as streamed text; the proposal is created when this text is
        // parsed, not by the bench.
        QVERIFY(bench.chat().foldEvent(
            target, ChatStreamEvent::text(QStringLiteral("```sql\n%1\n```\n").arg(kSelect))));
        std::unique_ptr<SQLCardRun> card;
        const auto segment
            = bench.chat().messages().at(target.assistantIndex).proseSegments().constFirst();
        // A direct connection: the card comes on screen inside the emission, while finishTurn is
        // still at work. A queued one would run after the turn and miss the case under test.
        QObject::connect(segment.get(), &ProseSegment::blocksChanged, &bench.chat(), [&] {
            const auto &block = segment->blocks().value().constFirst();
            card = bench.card(std::get<ChatBlock::SQL>(block.value).proposal, CardKind::proposal);
            card->cameOnScreen();
        });
        bench.chat().finishTurn(target);
        // Shows that the blocks were parsed during finishTurn; the lines below rely on the card
        // being there.
        QVERIFY(card);
        QVERIFY(bench.settles(*card->proposal()));
        QTRY_COMPARE_WITH_TIMEOUT(bench.anthropic.requestBodies().size(), 1, 15000);
        QVERIFY(card->proposal()->observed());
        QCOMPARE(bench.failureFollowUps(), fails ? 1 : 0);
    }

    // The sent message makes request 1, and the failures of the first three cards make requests 2,
    // 3 and 4. The fourth card fails too and hands nothing on, which leaves 4 requests and 4
    // cards.
    void automaticFollowUpsAreCapped()
    {
        CardBench bench;
        bench.workspace->setAiAutoRun(true);
        // Every answer offers the same broken statement again, so the exchange would go on without
        // end if nothing capped it.
        bench.anthropic.setDefaultReply(FixtureReply::answer(
            QStringLiteral("Try this:\n\n```sql\nSELECT broken\n```\n")));
        bench.driver->setHandler([](const QString &, const BindValues &) -> QueryResult {
            throw QueryRunError::withMessage(QStringLiteral("column \"broken\" does not exist"));
        });
        // The transcript's part: every new SQL block of a finished answer comes on screen.
        std::vector<std::unique_ptr<SQLCardRun>> cards;
        // Keyed by proposal, because the handler walks the whole transcript after each answer and
        // would otherwise build new cards for old statements.
        QSet<QUuid> shown;
        QObject::connect(
            &bench.chat(), &ChatStore::isStreamingChanged, &bench.chat(),
            [&] {
                // The signal comes at the start and at the end of streaming, and the delivery is
                // queued, so the state is read now.
                if (bench.chat().isStreaming())
                    return;
                for (const ChatMessage &message : bench.chat().messages()) {
                    for (const auto &segment : message.proseSegments()) {
                        // A segment may have no blocks yet; it then counts as empty.
                        for (const ChatBlock &block : segment->blocks().value_or(QList<ChatBlock>())) {
                            const auto *sql = std::get_if<ChatBlock::SQL>(&block.value);
                            if (!sql || shown.contains(sql->proposal->id()))
                                continue;
                            shown.insert(sql->proposal->id());
                            cards.push_back(bench.card(sql->proposal, CardKind::proposal));
                            cards.back()->cameOnScreen();
                        }
                    }
                }
            },
            Qt::QueuedConnection);

        QVERIFY(bench.chat().send(QStringLiteral("show me the broken column"), bench.config()));
        QTRY_COMPARE_WITH_TIMEOUT(bench.anthropic.requestBodies().size(), 4, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(int(cards.size()), 4, 30000);
        QVERIFY(bench.settles(*cards.back()->proposal()));
        // Long enough for a fifth request to show up if the cap did not hold.
        QTest::qWait(300);
        QCOMPARE(bench.anthropic.requestBodies().size(), 4);
        QVERIFY(cards.back()->proposal()->run().isFailed());
        // The observed mark stays off, since the model was never told of this failure.
        QVERIFY(!cards.back()->proposal()->observed());

        QVERIFY(bench.chat().send(QStringLiteral("again, please"), bench.config()));
        // A new user message restores the allowance: one request and three follow-ups more make 4
        // + 4 = 8.
        QTRY_COMPARE_WITH_TIMEOUT(bench.anthropic.requestBodies().size(), 8, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(int(cards.size()), 8, 30000);
        QVERIFY(bench.settles(*cards.back()->proposal()));
        QTest::qWait(300);
        QCOMPARE(bench.anthropic.requestBodies().size(), 8);

        // A click is never capped.
        cards.back()->runDraft();
        QTRY_COMPARE_WITH_TIMEOUT(bench.anthropic.requestBodies().size(), 9, 30000);
        // Its answer's card starts by itself and, the follow-ups spent, hands nothing on.
        QTRY_COMPARE_WITH_TIMEOUT(int(cards.size()), 9, 30000);
        QVERIFY(bench.settles(*cards.back()->proposal()));
        QTest::qWait(300);
        QCOMPARE(bench.anthropic.requestBodies().size(), 9);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source
// file, and it has to come after the class.
VANTOREL_TEST_MAIN(SQLCardRunTest)
#include "tst_sql_card_run.moc"
