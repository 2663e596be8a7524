/*
 * Tests how ChatStore folds a streamed answer into its messages and how ChatEventStream carries
 * events from a producer to a reader within limits. RunningTurn joins the two: it begins a turn in
 * the store, keeps the producer's end and hands the reader's end to consumeStream(). A test then
 * pushes events, ends the turn by finishing, stopping, clearing or destroying the store, and
 * awaits the reading task before it looks at the outcome. Other tests call the store's setters,
 * proposals and result lists directly, or use a stream without a store to check back pressure, the
 * single termination call and yielding to the event loop.
 */
#include "fixtures/AwaitTask.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/ai/ChatEventStream.h"
#include "core/ai/ChatStore.h"
#include "core/platform/UserFacingError.h"

#include <QCoroTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <chrono>

using namespace vantorel;
using namespace std::chrono_literals;

// Test columns of these types pass through Qt's meta-type system. The macro specialises a
// template, so it stands outside the namespaces and spells the types out in full.
Q_DECLARE_METATYPE(QList<vantorel::ChatStreamEvent>)
Q_DECLARE_METATYPE(vantorel::ChatEventStream::Limits)

namespace {

using Events = QList<ChatStreamEvent>;
using Termination = ChatEventStream::Termination;

// Takes the literal as UTF-8, so a row can hold characters beyond ASCII.
ChatStreamEvent text(const char *piece)
{
    return ChatStreamEvent::text(QString::fromUtf8(piece));
}

// One line per segment. A tool row reads "tool:t1:run:done:-", with its failure in place of the
// dash, and a prose row "prose:Hello:1 blocks", or "unparsed" while it has no blocks.
QStringList describeSegments(const ChatMessage &message)
{
    QStringList lines;
    for (const ChatSegment &segment : message.segments) {
        if (const ToolActivity *tool = segment.toolActivity()) {
            lines.append(QStringLiteral("tool:%1:%2:%3:%4")
                             .arg(tool->callID, tool->name,
                                  tool->done ? QStringLiteral("done") : QStringLiteral("open"),
                                  tool->failure.value_or(QStringLiteral("-"))));
        } else {
            // A segment without tool activity is taken as prose and dereferenced, so a third kind
            // of segment would need a branch of its own.
            const ProseSegment *prose = segment.proseSegment();
            const auto &blocks = prose->blocks();
            lines.append(QStringLiteral("prose:%1:%2")
                             .arg(prose->text(),
                                  blocks ? QStringLiteral("%1 blocks").arg(blocks->size())
                                         : QStringLiteral("unparsed")));
        }
    }
    return lines;
}

// The number fills the first field and the rest is zero, so equal numbers give equal ids. Zero
// would give the null id; the rows start at 1.
QUuid idOf(int n)
{
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

QList<QUuid> idsOf(const QList<int> &numbers)
{
    QList<QUuid> ids;
    for (int n : numbers)
        ids.append(idOf(n));
    return ids;
}

// A turn of the store reading a stream whose producer the test drives.
struct RunningTurn
{
    // The message is begun before the stream exists, so a test can check the target and the
    // streaming state as soon as this returns.
    explicit RunningTurn(ChatStore &store, ChatEventStream::Limits limits = {})
        : target(store.beginTurnMessage(task))
    {
        ChatEventStream stream(limits);
        producer = std::make_unique<ChatEventStream::Continuation>(stream.continuation());
        // The handler captures this, so a turn must stay at its address for as long as the stream
        // can end. That is why a turn that may be absent is held by pointer.
        producer->onTermination([this](Termination reason) {
            terminations.fetch_add(1);
            ended = reason;
        });
        // The stream moves into the store's task. From here on the test reaches it through the
        // producer alone.
        reading = store.consumeStream(target, std::move(stream));
    }

    // Text and a tool start folded, then a last piece pushed that the turn has not read yet.
    bool foldTextAndTool(const ChatStore &store, const char *piece)
    {
        producer->tryPush(text(piece));
        producer->tryPush(
            ChatStreamEvent::toolStarted(QStringLiteral("t1"), QStringLiteral("run")));
        // Waiting runs the event loop, which lets the store read. Two segments mean that the prose
        // and the tool row have both been folded.
        const bool folded = QTest::qWaitFor(
            [&] { return store.messages().value(target.assistantIndex).segments.size() == 2; });
        // The event loop does not run between this push and the return, so what the caller does
        // next, a stop or a clear, meets an event that is still waiting.
        producer->tryPush(text(" late"));
        return folded;
    }

    // Must be declared before target: members are initialised in the order of their declaration,
    // and target is made from this token.
    CancellationToken task;
    ChatStore::TurnTarget target;
    std::unique_ptr<ChatEventStream::Continuation> producer;
    std::atomic<int> terminations {0};
    std::optional<Termination> ended;
    QCoro::Task<> reading;
};

} // namespace

class ChatStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void foldsScriptedStreams_data()
    {
        QTest::addColumn<Events>("events");
        // Empty for a normal end.
        QTest::addColumn<QString>("failure");
        // The text pieces of the whole turn run together without a separator, even across a tool
        // row: "Hello world" and "Found:" give "Hello worldFound:".
        QTest::addColumn<QString>("rawText");
        QTest::addColumn<QString>("reasoning");
        QTest::addColumn<QStringList>("segments");

        // Texts in a row grow one prose segment, and a text after a tool starts another. At a
        // normal end the prose is parsed: the first has one text block, the second a text and an
        // SQL block.
        QTest::newRow("text, tool, text, finish")
            << Events {text("Hello "), text("world"), ChatStreamEvent::toolStarted("t1", "schema"),
                       text("Found:\n```sql\nselect 1\n```"),
                       ChatStreamEvent::toolFinished("t1", "x")}
            << ""
            << "Hello worldFound:\n```sql\nselect 1\n```"
            << ""
            << QStringList {"prose:Hello world:1 blocks", "tool:t1:schema:done:-",
                            "prose:Found:\n```sql\nselect 1\n```:2 blocks"};
        // Two open rows share the id. The failure closes the second, which started last, and the
        // finish then closes the first, although both events name "t1".
        QTest::newRow("duplicate call ids close the latest first")
            << Events {ChatStreamEvent::toolStarted("t1", "first"),
                       ChatStreamEvent::toolStarted("t1", "second"),
                       ChatStreamEvent::toolFailed("t1", "second", "denied"),
                       ChatStreamEvent::toolFinished("t1", "first")}
            << ""
            << ""
            << "" << QStringList {"tool:t1:first:done:-", "tool:t1:second:done:denied"};
        // "t9" matches no row, and once "t1" is closed the late failure finds nothing open, so the
        // row keeps "-".
        QTest::newRow("unknown and finished ids are ignored")
            << Events {ChatStreamEvent::toolStarted("t1", "run"),
                       ChatStreamEvent::toolFinished("t9", "run"),
                       ChatStreamEvent::toolFinished("t1", "run"),
                       ChatStreamEvent::toolFailed("t1", "run", "late")}
            << ""
            << ""
            << "" << QStringList {"tool:t1:run:done:-"};
        // A row still open at the end is closed with "Didn't complete", even when the stream ended
        // normally. "t2" had already failed and keeps its own reason.
        QTest::newRow("open tool rows after the end")
            << Events {ChatStreamEvent::reasoning("let me "), ChatStreamEvent::reasoning("look"),
                       ChatStreamEvent::toolStarted("t1", "a"),
                       ChatStreamEvent::toolStarted("t2", "b"),
                       ChatStreamEvent::toolFailed("t2", "b", "denied")}
            << ""
            << ""
            << "let me look"
            << QStringList {"tool:t1:a:done:Didn't complete", "tool:t2:b:done:denied"};
        // The answer keeps what arrived. The message goes to the store's error text and not into
        // rawText, and the prose stays unparsed.
        QTest::newRow("failure after text")
            << Events {text("partial"), ChatStreamEvent::toolStarted("t1", "a")} << "Network down"
            << "partial"
            << "" << QStringList {"prose:partial:unparsed", "tool:t1:a:done:Didn't complete"};
        // Reasoning does not count as an answer here, so the failure itself becomes the raw text,
        // behind a warning sign and without a segment.
        QTest::newRow("failure before text")
            << Events {ChatStreamEvent::reasoning("thinking")} << "No API key"
            << "⚠️ No API key"
            << "thinking" << QStringList {};
        QTest::newRow("no events") << Events {} << ""
                                   << ""
                                   << "" << QStringList {};
    }

    void foldsScriptedStreams()
    {
        QFETCH(Events, events);
        QFETCH(QString, failure);
        QFETCH(QString, rawText);
        QFETCH(QString, reasoning);
        QFETCH(QStringList, segments);

        ChatStore store;
        // A message stands before the answer, so the turn writes at index 1 and a fold into the
        // wrong position would show.
        store.setMessages({ChatMessage::make(ChatRole::user, QStringLiteral("question"))});
        QSignalSpy changed(&store, &ChatStore::messageChanged);
        RunningTurn turn(store);
        QCOMPARE(turn.target.assistantIndex, 1);
        QVERIFY(store.isStreaming());
        // The rows are far shorter than the buffer, so each push has to be accepted; "full" here
        // would mean a lost event.
        for (const ChatStreamEvent &event : events)
            QCOMPARE(turn.producer->tryPush(event), ChatEventStream::PushResult::accepted);
        if (failure.isEmpty())
            turn.producer->finish();
        else
            turn.producer->finish(std::make_exception_ptr(UserFacingError(failure)));
        // Runs until the store has read the end of the stream. Before that the message may still
        // lack events.
        test::await(std::move(turn.reading));

        const ChatMessage &answer = store.messages().at(1);
        QCOMPARE(answer.role, ChatRole::assistant);
        QCOMPARE(answer.rawText, rawText);
        QCOMPARE(answer.reasoning, reasoning);
        QCOMPARE(describeSegments(answer), segments);
        QCOMPARE(store.errorText(), failure.isEmpty() ? std::nullopt : std::optional(failure));
        QVERIFY(!store.isStreaming());
        // A turn that ends by itself leaves its task in place, while stop() clears it.
        QCOMPARE(store.streamTask(), std::optional(turn.task));
        QCOMPARE(store.messages().at(0).rawText, QStringLiteral("question"));
        // Every event is applied on its own, never coalesced.
        QVERIFY(changed.count() >= events.size());
        for (const QList<QVariant> &signal : changed)
            QCOMPARE(signal.at(0).toInt(), 1);
    }

    void finishedTurnKeepsAnEarlierError()
    {
        ChatStore store;
        // Neither the start of a turn nor its normal end clears an error that was there before.
        store.setErrorText(QStringLiteral("earlier"));
        RunningTurn turn(store);
        turn.producer->tryPush(text("ok"));
        turn.producer->finish();
        test::await(std::move(turn.reading));
        QCOMPARE(store.errorText(), std::optional(QStringLiteral("earlier")));
        QCOMPARE(turn.ended, std::optional(Termination::finished));
    }

    void equalTextChangesNoSegment()
    {
        ChatStore store;
        // Folds events by hand, without a stream, so the signals of a single event can be counted.
        const auto target = store.beginTurnMessage(CancellationToken());
        QVERIFY(store.foldEvent(target, text("a")));
        // The pointer is used across the later folds. That works because the text grows this same
        // segment, which the size check below confirms.
        ProseSegment *segment = store.messages().at(0).segments.at(0).proseSegment();
        QSignalSpy segmentText(segment, &ProseSegment::textChanged);
        QSignalSpy messages(&store, &ChatStore::messagesChanged);
        // An empty piece is still folded and reported for the messages, but the segment's text
        // stays equal and so stays silent.
        QVERIFY(store.foldEvent(target, text("")));
        QCOMPARE(segmentText.count(), 0);
        QCOMPARE(messages.count(), 1);
        QVERIFY(store.foldEvent(target, text("b")));
        QCOMPARE(segmentText.count(), 1);
        QCOMPARE(store.messages().at(0).segments.size(), 1);
        QCOMPARE(segment->text(), QStringLiteral("ab"));
    }

    void settersNotifyOnlyOnChange()
    {
        ChatStore store;
        QSignalSpy streaming(&store, &ChatStore::isStreamingChanged);
        QSignalSpy error(&store, &ChatStore::errorTextChanged);
        QSignalSpy task(&store, &ChatStore::streamTaskChanged);
        QSignalSpy messages(&store, &ChatStore::messagesChanged);
        store.setIsStreaming(false);
        store.setErrorText(std::nullopt);
        store.setStreamTask(std::nullopt);
        QCOMPARE(streaming.count() + error.count() + task.count(), 0);
        // Copies of one token compare equal, so setting it twice notifies once. A newly made token
        // is another task and notifies again.
        const CancellationToken token;
        store.setStreamTask(token);
        store.setStreamTask(token);
        QCOMPARE(task.count(), 1);
        store.setStreamTask(CancellationToken());
        QCOMPARE(task.count(), 2);
        store.setErrorText(QStringLiteral("e"));
        store.setErrorText(QStringLiteral("e"));
        QCOMPARE(error.count(), 1);
        store.setMessages({});
        // The list notifies at each set, even from empty to empty, unlike the three properties
        // above.
        store.setMessages({});
        QCOMPARE(messages.count(), 2);
    }

    // The transcript shows each fragment while the backend is still producing the next.
    void textReachesTheTranscriptAsItArrives()
    {
        ChatStore store;
        RunningTurn turn(store);
        QSemaphore firstSeen;
        // The thread gets its own copy of the continuation and does not reach into the turn.
        const auto producer = *turn.producer;
        std::unique_ptr<QThread> backend(QThread::create([producer, &firstSeen] {
            producer.push(ChatStreamEvent::text(QStringLiteral("first")));
            // Holds the thread back until the test has seen "first". Without this both pieces
            // could arrive before the test looks, and the check would prove nothing about
            // streaming.
            firstSeen.acquire();
            producer.push(ChatStreamEvent::text(QStringLiteral(" second")));
            producer.finish();
        }));
        backend->start();
        // Retries while the event loop runs, since the piece comes from another thread.
        QTRY_COMPARE(store.messages().at(0).rawText, QStringLiteral("first"));
        QVERIFY(store.isStreaming());
        firstSeen.release();
        test::await(std::move(turn.reading));
        // The thread must have ended before the semaphore and the QThread object are destroyed, as
        // Qt aborts when a running QThread is destroyed.
        QVERIFY(backend->wait(5000));
        QCOMPARE(store.messages().at(0).rawText, QStringLiteral("first second"));
        QVERIFY(!store.isStreaming());
    }

    void stopEndsTheTurnOnWhatArrived()
    {
        ChatStore store;
        RunningTurn turn(store);
        QVERIFY(turn.foldTextAndTool(store, "Hello"));
        // The store's state changes within the call itself: the three checks below run before the
        // reading task is awaited.
        store.stop();
        QVERIFY(!store.isStreaming());
        QVERIFY(!store.streamTask());
        // The turn's own copy of the token sees the cancellation, as copies share one state.
        QVERIFY(turn.task.isCancelled());
        test::await(std::move(turn.reading));

        // " late" was pushed but not read, so it must be missing. Unlike a failed turn, a stopped
        // one has its prose parsed, and its open tool row is closed.
        QCOMPARE(describeSegments(store.messages().at(0)),
                 (QStringList {"prose:Hello:1 blocks", "tool:t1:run:done:Didn't complete"}));
        QCOMPARE(store.messages().at(0).rawText, QStringLiteral("Hello"));
        QCOMPARE(turn.terminations.load(), 1);
        QCOMPARE(turn.ended, std::optional(Termination::cancelled));
        // A producer that goes on after the stop learns of it from the result of its next push.
        QCOMPARE(turn.producer->tryPush(text("x")), ChatEventStream::PushResult::closed);
    }

    // A turn that lost its message, by a stop or a cleared chat, writes nothing into the next
    // turn's message at the same position and leaves that turn streaming.
    void supersededTurnWritesNothing_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("secondTurn");
        QTest::newRow("stopped, cleared, new turn") << true << true;
        QTest::newRow("cleared, new turn") << false << true;
        QTest::newRow("cleared only") << false << false;
    }

    void supersededTurnWritesNothing()
    {
        QFETCH(bool, stop);
        QFETCH(bool, secondTurn);

        ChatStore store;
        RunningTurn first(store);
        QVERIFY(first.foldTextAndTool(store, "one"));
        if (stop)
            store.stop();
        // Clearing the list takes the turn's message away. In the rows without a stop this alone
        // has to end the turn.
        store.setMessages({});

        std::unique_ptr<RunningTurn> second;
        if (secondTurn) {
            second = std::make_unique<RunningTurn>(store);
            // Both turns write at the same index, so the position cannot tell them apart and the
            // store needs something more to turn the first one away.
            QCOMPARE(second->target.assistantIndex, first.target.assistantIndex);
        }
        // The first producer now sends an event and ends, while the second turn may be running.
        // Neither may reach the new message or end its streaming.
        first.producer->tryPush(ChatStreamEvent::toolStarted("t2", "late"));
        first.producer->finish();
        test::await(std::move(first.reading));

        QCOMPARE(first.terminations.load(), 1);
        if (!secondTurn) {
            // Nothing replaced the cleared turn, so the list stays empty and the store must not be
            // left streaming.
            QVERIFY(store.messages().isEmpty());
            QVERIFY(!store.isStreaming());
            return;
        }
        QCOMPARE(store.messages().size(), 1);
        // The second turn has received nothing yet, so whatever stood here would have come from
        // the first.
        QCOMPARE(store.messages().at(0).rawText, QString());
        QVERIFY(store.messages().at(0).segments.isEmpty());
        QVERIFY(store.isStreaming());
        QCOMPARE(store.streamTask(), std::optional(second->task));

        // The second turn still works after the first has ended: its text is folded and its own
        // end stops the streaming.
        second->producer->tryPush(text("two"));
        second->producer->finish();
        test::await(std::move(second->reading));
        QCOMPARE(describeSegments(store.messages().at(0)), QStringList {"prose:two:1 blocks"});
        QVERIFY(!store.isStreaming());
    }

    void storeGoneEndsTheTurn()
    {
        // Held by pointer so that it can be destroyed in the middle of the turn.
        auto store = std::make_unique<ChatStore>();
        RunningTurn turn(*store);
        turn.producer->tryPush(text("a"));
        QTRY_COMPARE(store->messages().at(0).rawText, QStringLiteral("a"));
        // The reading task is still waiting for events at this point. It has to end without its
        // store, or the await below would not return.
        store.reset();
        test::await(std::move(turn.reading));
        QCOMPARE(turn.ended, std::optional(Termination::cancelled));
    }

    void addProposedQuery_data()
    {
        QTest::addColumn<std::optional<QString>>("request");
        QTest::addColumn<std::optional<QString>>("note");
        QTest::addColumn<QString>("sql");
        // Per message: role, rawText and segments.
        QTest::addColumn<QStringList>("messages");

        const std::optional<QString> none;
        // The request is trimmed before it becomes a user message. The note keeps its white space
        // in rawText while its prose segment is trimmed, and so is the SQL of the card.
        QTest::newRow("request, note and sql")
            << std::optional<QString>(" Top customers? \n")
            << std::optional<QString>("\n Here it is ") << "\n  select * from customers \t\n"
            << QStringList {"user|Top customers?|",
                            "assistant|\n Here it is |prose:Here it is:unparsed;card:select * from "
                            "customers"};
        // Without SQL nothing is added, not even the request or the note.
        QTest::newRow("blank sql") << std::optional<QString>("q") << std::optional<QString>("n")
                                   << " \n\t " << QStringList {};
        // A blank request gives no user message. A blank note, in the next row, gives no prose
        // segment but keeps its blanks in rawText.
        QTest::newRow("blank request") << std::optional<QString>("  \n") << none << "select 1"
                                       << QStringList {"assistant||card:select 1"};
        QTest::newRow("blank note") << none << std::optional<QString>("  ") << "select 1"
                                    << QStringList {"assistant|  |card:select 1"};
        // An agent's note is cut at 16K characters, never inside one, and never refused.
        const QString limit = QString(16 * 1024, u'a');
        // Exactly 16384 characters pass uncut and get no ellipsis.
        QTest::newRow("note at the limit")
            << none << std::optional<QString>(limit) << "select 1"
            << QStringList {"assistant|" + limit + "|prose:" + limit + ":unparsed;card:select 1"};
        // The emoji takes two UTF-16 units and starts after 16383 letters, so a cut at 16384 would
        // split it. It is kept whole, which makes the kept part 16385 units long, before the
        // ellipsis.
        const QString cut = QString(16 * 1024 - 1, u'a') + QString::fromUtf8("\U0001F600");
        QTest::newRow("long note cut between characters")
            << none << std::optional<QString>(cut + QString::fromUtf8("\U0001F600").repeated(50000))
            << "select 1"
            << QStringList {"assistant|" + cut + "…|prose:" + cut + "…:unparsed;card:select 1"};
        // A letter with 200000 combining marks is one character to a reader, so waiting for its
        // end would keep all of it. The cut then falls at 65536 units instead.
        const QString marks = QString::fromUtf8("e") + QString(200000, QChar(0x0301));
        QTest::newRow("one endless character is cut too")
            << none << std::optional<QString>(marks) << "select 1"
            << QStringList {"assistant|" + marks.left(64 * 1024) + "…|prose:" + marks.left(64 * 1024)
                            + "…:unparsed;card:select 1"};
    }

    void addProposedQuery()
    {
        QFETCH(std::optional<QString>, request);
        QFETCH(std::optional<QString>, note);
        QFETCH(QString, sql);
        QFETCH(QStringList, messages);

        ChatStore store;
        QSignalSpy streaming(&store, &ChatStore::isStreamingChanged);
        store.addProposedQuery(request, note, sql);
        QStringList described;
        for (const ChatMessage &message : store.messages()) {
            QStringList segments;
            for (const ChatSegment &segment : message.segments) {
                const ProseSegment *prose = segment.proseSegment();
                QVERIFY(prose);
                // A segment without blocks is the note. The card is the other form: prose with an
                // empty text and one SQL block that was set directly.
                if (!prose->blocks()) {
                    segments.append(QStringLiteral("prose:%1:unparsed").arg(prose->text()));
                    continue;
                }
                QCOMPARE(prose->text(), QString());
                QCOMPARE(prose->blocks()->size(), 1);
                const SQLProposal *proposal = prose->blocks()->at(0).proposal();
                QVERIFY(proposal);
                QVERIFY(proposal->run().isIdle());
                QVERIFY(!proposal->demo());
                // An agent's card waits for the user's Run whatever auto-run says.
                QVERIFY(proposal->requiresUserRun());
                segments.append(QStringLiteral("card:") + proposal->sql());
            }
            QVERIFY(!message.isDemo);
            described.append(
                QStringLiteral("%1|%2|%3")
                    .arg(rawValue(message.role), message.rawText, segments.join(u';')));
        }
        QCOMPARE(described, messages);
        // A proposed query is no turn, so it neither starts streaming nor leaves a task.
        QCOMPARE(streaming.count(), 0);
        QVERIFY(!store.streamTask());
    }

    void resultTableMemory_data()
    {
        // "n<id>" notes a result, "o<id>" opens one again.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("latest");
        QTest::addColumn<QList<int>>("opened");
        QTest::addColumn<int>("tick");

        // The fifth note pushes out 1, the oldest. The tick counts the notes, so it reads 5
        // although four ids remain.
        QTest::newRow("five notes keep the last four")
            << QStringList {"n1", "n2", "n3", "n4", "n5"} << QList<int> {2, 3, 4, 5}
            << QList<int> {} << 5;
        // 1 is taken from its old place and put last, so it is not listed twice: 1, 2, 3 becomes
        // 2, 3, 1.
        QTest::newRow("noting an older one moves it last")
            << QStringList {"n1", "n2", "n3", "n1"} << QList<int> {2, 3, 1} << QList<int> {} << 4;
        // 2 is already last, so the order stays, but the note still counts and the reopened 7 is
        // closed.
        QTest::newRow("re-noting the newest closes reopened tables")
            << QStringList {"n1", "n2", "o7", "n2"} << QList<int> {1, 2} << QList<int> {} << 3;
        // 1 is among the latest and 2 is already open at its second opening, so neither is added
        // again. Openings do not move the tick.
        QTest::newRow("opening a latest or open one changes nothing")
            << QStringList {"n1", "o1", "o2", "o2"} << QList<int> {1} << QList<int> {2} << 1;
        // Eight reopened tables are kept, in the order of opening, and the ninth pushes out 1.
        QTest::newRow("a ninth reopen drops the first")
            << QStringList {"o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9"} << QList<int> {}
            << QList<int> {2, 3, 4, 5, 6, 7, 8, 9} << 0;
    }

    void resultTableMemory()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, latest);
        QFETCH(QList<int>, opened);
        QFETCH(int, tick);

        ChatStore store;
        for (const QString &step : steps) {
            // The part after the letter is the number that idOf() turns into an id, so "n12" would
            // note id 12.
            const QUuid id = idOf(step.sliced(1).toInt());
            if (step.startsWith(u'n'))
                store.noteLatestResult(id);
            else
                store.openResult(id);
        }
        QCOMPARE(store.latestResultIDs(), idsOf(latest));
        QCOMPARE(store.manuallyOpenedIDs(), idsOf(opened));
        QCOMPARE(store.resultTick(), tick);
    }

    void renotingTheNewestLeavesTheListAlone()
    {
        ChatStore store;
        store.noteLatestResult(idOf(1));
        store.openResult(idOf(2));
        QSignalSpy latest(&store, &ChatStore::latestResultIDsChanged);
        QSignalSpy opened(&store, &ChatStore::manuallyOpenedIDsChanged);
        QSignalSpy tick(&store, &ChatStore::resultTickChanged);
        // The same newest result again: the list is equal and stays silent, the reopened table is
        // closed, and the tick is what tells of the repeat.
        store.noteLatestResult(idOf(1));
        QCOMPARE(latest.count(), 0);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(tick.count(), 1);
    }

    void streamBoundsItsBuffer_data()
    {
        QTest::addColumn<ChatEventStream::Limits>("limits");
        QTest::addColumn<bool>("workerThread");
        // In this row the count is the limit that binds: 64 numbers of at most five digits come
        // nowhere near a megabyte of text.
        QTest::newRow("event count, worker thread")
            << ChatEventStream::Limits {64, 1024 * 1024} << true;
        // The count limit equals the number of events sent, so here the text size has to do the
        // pausing.
        QTest::newRow("text size, worker thread") << ChatEventStream::Limits {100000, 4096} << true;
        QTest::newRow("event count, reader's thread")
            << ChatEventStream::Limits {64, 1024 * 1024} << false;
    }

    // A producer far faster than its reader is paused and resumed; nothing is lost or
    // reordered and the buffer never holds more than the limit.
    void streamBoundsItsBuffer()
    {
        QFETCH(ChatEventStream::Limits, limits);
        QFETCH(bool, workerThread);
        constexpr int total = 100000;

        ChatEventStream stream(limits);
        const ChatEventStream::Continuation producer = stream.continuation();
        std::atomic<int> fulls {0};
        std::atomic<int> rooms {0};
        std::atomic<bool> alternated {true};
        // Lives outside the function below so that a resumed call goes on where the last one
        // stopped.
        int next = 0;
        // A producer on the reader's thread pauses on "full" and goes on when told of room.
        std::function<void()> pump = [&] {
            // A push that finds the buffer full returns before the counter moves, so the refused
            // number is sent again after the pause and none is skipped.
            for (; next < total; ++next) {
                if (producer.tryPush(ChatStreamEvent::text(QString::number(next)))
                    == ChatEventStream::PushResult::full)
                    return;
            }
            producer.finish();
        };
        producer.onBackPressure(
            [&] {
                // Pauses and resumes must take turns. At the first "full" both counts are 0, and
                // the room that follows makes 1 against 1; two of a kind in a row would break the
                // equality.
                if (fulls.fetch_add(1) != rooms.load())
                    alternated = false;
            },
            [&] {
                if (rooms.fetch_add(1) + 1 != fulls.load())
                    alternated = false;
                // With no thread of its own, the producer goes on from inside this callback. On a
                // worker thread the blocked push() wakes by itself.
                if (!workerThread)
                    pump();
            });

        std::unique_ptr<QThread> backend;
        std::atomic<bool> refused {false};
        if (workerThread) {
            backend.reset(QThread::create([producer, &refused] {
                for (int i = 0; i < total; ++i) {
                    // push() waits for room instead of reporting "full", so false would mean that
                    // the stream was closed.
                    if (!producer.push(ChatStreamEvent::text(QString::number(i))))
                        refused = true;
                }
                producer.finish();
            }));
            backend->start();
        } else {
            // Fills the buffer until the first "full" and returns. The rest is sent from the room
            // callback as the reader makes progress.
            pump();
        }

        // The coroutine takes what it needs as parameters and captures nothing: captures live in
        // the lambda object and not in the coroutine's frame. The pointers refer to locals that
        // outlast the await below.
        auto read = [](ChatEventStream &events, int *count, bool *ordered) -> QCoro::Task<> {
            while (const auto event = co_await events.next()) {
                const auto *piece = std::get_if<ChatStreamEvent::Text>(&event->value);
                *ordered = *ordered && piece && piece->text == QString::number(*count);
                // A slow reader, so that the producer runs into the limit again and again.
                if (++*count % 2000 == 0)
                    co_await QCoro::sleepFor(2ms);
            }
        };
        int count = 0;
        bool ordered = true;
        test::await(read(stream, &count, &ordered));
        if (backend)
            QVERIFY(backend->wait(10000));

        QVERIFY(!refused.load());
        QCOMPARE(count, total);
        QVERIFY(ordered);
        // The peaks are what the stream recorded over the whole run, so a moment above the limit
        // would still show here.
        QVERIFY(stream.peakEvents() <= limits.maxEvents);
        QVERIFY(stream.peakTextBytes() <= limits.maxTextBytes);
        // Makes sure that the limit was hit repeatedly; otherwise the checks on pausing would have
        // nothing to check.
        QVERIFY(fulls.load() > 1);
        // Each pause is answered by a resume, except that the last one may still be open.
        QVERIFY(rooms.load() >= fulls.load() - 1);
        QVERIFY(alternated.load());
    }

    void streamTerminatesOnce_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("reason");
        // "drop" has no branch in the test and goes straight to destroying the stream.
        QTest::newRow("reader drops") << "drop" << int(Termination::cancelled);
        QTest::newRow("reader cancels, then drops") << "cancel" << int(Termination::cancelled);
        QTest::newRow("producer finishes, finishes again, reader drops")
            << "finish" << int(Termination::finished);
        // An end with an error also counts as finished. The reason tells which side ended the
        // stream, not whether it went well.
        QTest::newRow("producer fails, reader drops") << "fail" << int(Termination::finished);
    }

    void streamTerminatesOnce()
    {
        QFETCH(QString, ending);
        QFETCH(int, reason);

        std::atomic<int> calls {0};
        std::atomic<int> seen {-1};
        auto stream = std::make_unique<ChatEventStream>();
        const ChatEventStream::Continuation producer = stream->continuation();
        producer.onTermination([&](Termination why) {
            calls.fetch_add(1);
            seen = int(why);
        });
        QCOMPARE(producer.tryPush(text("a")), ChatEventStream::PushResult::accepted);
        if (ending == QLatin1String("cancel")) {
            stream->cancel();
        } else if (ending == QLatin1String("finish")) {
            producer.finish();
            // The stream has ended already, so this second end with its error must have no effect
            // on the count or the reason.
            producer.finish(std::make_exception_ptr(UserFacingError(QStringLiteral("late"))));
        } else if (ending == QLatin1String("fail")) {
            producer.finish(std::make_exception_ptr(UserFacingError(QStringLiteral("x"))));
        }
        // Runs in each row. After a cancel or a finish, destroying the stream must not call the
        // handler a second time.
        stream.reset();
        QCOMPARE(calls.load(), 1);
        QCOMPARE(seen.load(), reason);
        QCOMPARE(producer.tryPush(text("b")), ChatEventStream::PushResult::closed);
        QVERIFY(producer.isClosed());

        // The end is told once: a second handler does not run, a first one set late runs at once.
        int late = 0;
        producer.onTermination([&](Termination) { ++late; });
        QCOMPARE(late, 0);
        std::optional<Termination> unwatched;
        // The temporary stream is destroyed at the end of this statement, so it is already
        // cancelled when the handler is set.
        ChatEventStream::Continuation orphan = ChatEventStream().continuation();
        orphan.onTermination([&](Termination why) { unwatched = why; });
        QCOMPARE(unwatched, std::optional(Termination::cancelled));
    }

    void readerGetsEventsBeforeTheErrorOnce()
    {
        ChatEventStream stream;
        const ChatEventStream::Continuation producer = stream.continuation();
        producer.tryPush(text("a"));
        producer.finish(std::make_exception_ptr(UserFacingError(QStringLiteral("broken"))));
        // The error was set before anything was read, yet the waiting event comes first. The next
        // read raises the error, and the one after that reports a plain end.
        const auto first = test::await(stream.next());
        QCOMPARE(first, std::optional(text("a")));
        QCOMPARE(test::errorOf(stream.next()), QStringLiteral("broken"));
        QCOMPARE(test::await(stream.next()), std::nullopt);
    }

    // A full buffer is read in slices, so what else waits on the main thread runs in between.
    void readerYieldsToTheEventLoop()
    {
        ChatEventStream stream(ChatEventStream::Limits {256, 1024 * 1024, 32});
        const ChatEventStream::Continuation producer = stream.continuation();
        // The 256 events just fit the limit, so they and the end are all waiting before the reader
        // starts.
        for (int i = 0; i < 256; ++i)
            producer.tryPush(ChatStreamEvent::text(QString::number(i)));
        producer.finish();
        bool posted = false;
        // A queued call runs when the event loop next turns. It is posted before the reading
        // begins, so a reader that gives way lets it run before the buffer is empty.
        QMetaObject::invokeMethod(
            this, [&posted] { posted = true; }, Qt::QueuedConnection);
        auto read = [](ChatEventStream &events, bool *posted, int *readBefore) -> QCoro::Task<> {
            while (co_await events.next()) {
                if (!*posted)
                    ++*readBefore;
            }
        };
        int readBefore = 0;
        test::await(read(stream, &posted, &readBefore));
        QVERIFY(posted);
        // A reader that took everything in one go would have counted 256 before the posted call
        // ran.
        QVERIFY(readBefore < 256);
    }

    void blockedProducerWakesWhenTheReaderDrops()
    {
        // Room for one event, so the second push has to wait for a reader that does not come.
        auto stream = std::make_unique<ChatEventStream>(ChatEventStream::Limits {1, 1024});
        const ChatEventStream::Continuation producer = stream->continuation();
        std::atomic<bool> first {false};
        // -1 means that the second push has not returned, 0 that it was refused and 1 that it was
        // accepted.
        std::atomic<int> second {-1};
        std::unique_ptr<QThread> backend(QThread::create([&] {
            first = producer.push(text("a"));
            second = producer.push(text("b")) ? 1 : 0;
        }));
        backend->start();
        QTRY_VERIFY(first.load());
        // Gives the second push time to return wrongly; still -1 afterwards, it is waiting.
        QTest::qWait(20);
        QCOMPARE(second.load(), -1);
        // Destroying the reader's end must wake the waiting thread, whose push then returns false
        // and stores 0. Otherwise the wait below would run into its five seconds.
        stream.reset();
        QVERIFY(backend->wait(5000));
        QCOMPARE(second.load(), 0);
    }
};

VANTOREL_TEST_MAIN(ChatStoreTest)
#include "tst_chat_store.moc"
