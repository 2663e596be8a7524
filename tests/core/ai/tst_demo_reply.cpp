/*
 * Checks the canned chat replies of ChatStore, from their script data to playback. Table-driven
 * cases first compare the scripts of the different engines, then run their statements on live
 * servers against throwaway tables. The playback cases build a store with a fixed script and
 * shortened pauses, send a message, spin the event loop until the reply reaches a wanted point,
 * and then read the message list: index 0 is the question and index 1 the reply. The timing-based
 * cases rely on the pauses being long enough to act within and the later waits being longer than
 * the pauses left.
 */
#include "fixtures/EngineConnections.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/ai/ChatStore.h"
#include "core/ai/DemoScript.h"
#include "core/sessions/DatabaseSession.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

// Short pauses, and the script the test names.
std::unique_ptr<ChatStore> demoStore(qsizetype script, std::chrono::milliseconds pause = 150ms,
                                     std::chrono::milliseconds word = 1ms)
{
    // The three pauses share one value, so a case can reason about the whole timeline with one
    // number: with 300ms, a reply spends about 900ms pausing, plus its typing.
    ChatStore::Limits limits;
    limits.demoFirstPause = pause;
    limits.demoCardPause = pause;
    limits.demoClosingPause = pause;
    limits.demoWordPause = word;
    ChatStore::Services services;
    services.relievePressure = [] {
    };
    // Pins the script that the store would otherwise choose among. The assertion ties the index to
    // the three scripts that exist; a fourth would trip it in builds with assertions on.
    services.pickDemo = [script](qsizetype count) {
        Q_ASSERT(count == 3);
        return script;
    };
    return std::make_unique<ChatStore>(limits, std::move(services));
}

// Returns an empty list until the reply exists, so wait predicates can poll this from the start.
// Callers that need the first segment test value(0), which is null on an empty list, before
// calling at(0).
QList<std::shared_ptr<ProseSegment>> segmentsOf(const ChatStore &store)
{
    return store.messages().size() < 2 ? QList<std::shared_ptr<ProseSegment>>()
                                       : store.messages().at(1).proseSegments();
}

// Returns null unless the segment holds exactly one block and that block is SQL, so a non-null
// result also proves that nothing else sits beside the card.
std::shared_ptr<SQLProposal> onlyCard(const ProseSegment &segment)
{
    if (!segment.blocks() || segment.blocks()->size() != 1)
        return nullptr;
    if (const auto *sql = std::get_if<ChatBlock::SQL>(&segment.blocks()->first().value))
        return sql->proposal;
    return nullptr;
}

// Runs the event loop while waiting, which the reply needs to advance. False means the reply was
// still streaming after ten seconds, so callers must wrap this in QVERIFY.
bool ended(const ChatStore &store)
{
    return QTest::qWaitFor([&] { return !store.isStreaming(); }, 10000);
}

} // namespace

// Qt Test runs a slot once per row of its matching _data slot, and QFETCH finds columns by name
// and type, so a column renamed or retyped must change in both places.
class DemoReplyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scriptsHaveTheirShapes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("sqlLines");
        QTest::addColumn<int>("duration");
        QTest::newRow("newest customers") << 0 << 3 << 5 << 4 << 12;
        QTest::newRow("latest orders") << 1 << 4 << 5 << 5 << 18;
        QTest::newRow("revenue by month") << 2 << 2 << 6 << 6 << 21;
    }
    void scriptsHaveTheirShapes()
    {
        QFETCH(int, index);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, sqlLines);
        QFETCH(int, duration);
        for (const DatabaseEngine engine : allDatabaseEngines()) {
            // Checked before the at(index) below, which requires an index in range.
            QCOMPARE(DemoScript::all(engine).size(), 3);
            const DemoScript &script = DemoScript::all(engine).at(index);
            QCOMPARE(script.columns.size(), columns);
            QCOMPARE(script.rows.size(), rows);
            for (const Row &row : script.rows) {
                QCOMPARE(row.size(), columns);
                // A cell is optional text: the first half of the check rules out NULL, the second
                // an empty string.
                for (const CellText &cell : row)
                    QVERIFY(cell && !cell->isEmpty());
            }
            // Needed for the line counts below: split would return an extra empty part after a
            // final newline.
            QVERIFY(!script.sql.endsWith(QLatin1Char('\n')));
            // SQL Server keeps the first rows with TOP, on the first line; the others close
            // with a LIMIT line.
            if (engine == DatabaseEngine::sqlserver) {
                // The table counts lines with the closing LIMIT line included. For the newest
                // customers that is 4, so SQL Server, with its limit moved into the first line as
                // "SELECT TOP 5 ", must have 3.
                QCOMPARE(script.sql.split(QLatin1Char('\n')).size(), sqlLines - 1);
                QVERIFY(script.sql.startsWith(QStringLiteral("SELECT TOP %1 ").arg(rows)));
                QVERIFY(!script.sql.contains(QLatin1String("LIMIT")));
            } else {
                QCOMPARE(script.sql.split(QLatin1Char('\n')).size(), sqlLines);
                QVERIFY(script.sql.endsWith(QStringLiteral("\nLIMIT %1;").arg(rows)));
            }
            QCOMPARE(script.durationMS, duration);
            QVERIFY(script.intro.endsWith(QStringLiteral(" \U0001F447")));
            QVERIFY(script.intro.contains(QChar(0x2014)));
            // Intro and rows must equal those of the default list for each engine. The sample
            // answer therefore stays the same whichever server the user has; the SQL is what may
            // differ.
            QCOMPARE(script.intro, DemoScript::all().at(index).intro);
            QCOMPARE(script.rows, DemoScript::all().at(index).rows);
            // What no other engine knows stays on PostgreSQL.
            if (engine != DatabaseEngine::postgres)
                QVERIFY2(!script.sql.contains(QLatin1String("date_trunc")), qPrintable(script.sql));
            // Applies to PostgreSQL too, unlike the check above: its scripts may use date_trunc
            // but not the double-colon cast.
            QVERIFY2(!script.sql.contains(QLatin1String("::")), qPrintable(script.sql));
        }
    }

    // Each engine's examples are statements its server runs: on the real servers, over
    // tables of the shape the scripts name.
    void statementsRunOnTheirEngine_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("SQLite") << DatabaseEngine::sqlite;
        QTest::newRow("PostgreSQL") << DatabaseEngine::postgres;
        QTest::newRow("MariaDB") << DatabaseEngine::mysql;
    }
    void statementsRunOnTheirEngine()
    {
        QFETCH(DatabaseEngine, engine);
        VANTOREL_REQUIRE_ENGINE(engine);
        // Declared before the session, so it is destroyed after this function's handle to the
        // session, and the SQLite file's directory is removed last.
        QTemporaryDir dir;
        EngineConnection options;
        options.sqlitePath = dir.filePath(QStringLiteral("shop.sqlite"));
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(session->connect(test::engineParameters(engine, options), nullptr));
        // Tables of the case's own, so cases running at once on one server never meet.
        const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(10);
        const QString customers = QStringLiteral("customers_") + suffix;
        const QString orders = QStringLiteral("orders_") + suffix;
        // PostgreSQL has no datetime type, while SQLite and MariaDB accept that name in a column
        // definition.
        const QString timestamp = engine == DatabaseEngine::postgres ? QStringLiteral("timestamptz")
                                                                     : QStringLiteral("datetime");
        test::waitFor(session->run(
            QStringLiteral("create table %1 (id integer primary key, name varchar(80), "
                           "email varchar(80), created_at %2)")
                .arg(customers, timestamp)));
        test::waitFor(session->run(
            QStringLiteral("create table %1 (id integer primary key, customer_id integer, "
                           "total decimal(12, 2), status varchar(20), created_at %2)")
                .arg(orders, timestamp)));
        test::waitFor(session->run(
            QStringLiteral("insert into %1 values (1, 'Maren Holt', 'maren@example.com', "
                           "'2026-07-07 09:14:00')")
                .arg(customers)));
        // The customer_id of 1 matches the single customer inserted above, so a join of the two
        // tables finds exactly one pair.
        test::waitFor(
            session->run(QStringLiteral("insert into %1 values (10482, 1, 1240.00, 'shipped', "
                                        "'2026-07-06 17:42:00')")
                             .arg(orders)));
        for (const DemoScript &script : DemoScript::all(engine)) {
            QString sql = script.sql;
            // The word boundaries keep the replacement to whole table names: customer_id is left
            // alone. The underscore before the suffix counts as a word character, so a name
            // already replaced is not matched again.
            sql.replace(QRegularExpression(QStringLiteral("\\bcustomers\\b")), customers);
            sql.replace(QRegularExpression(QStringLiteral("\\borders\\b")), orders);
            const QueryResult result = test::waitFor(session->run(sql));
            // Column names are compared as the server reports them, so the aliases in the SQL must
            // agree with the headings of the canned result.
            QCOMPARE(result.columns.size(), script.columns.size());
            for (qsizetype c = 0; c < result.columns.size(); ++c)
                QCOMPARE(result.columns.at(c).name, script.columns.at(c).name);
            // With one customer and one order there is one row to list or one month to group, so
            // each script must return a single row. An empty result would mean a filter or join
            // that loses the data.
            QCOMPARE(result.rows.count(), 1);
        }
        test::waitFor(session->run(QStringLiteral("drop table %1").arg(orders)));
        test::waitFor(session->run(QStringLiteral("drop table %1").arg(customers)));
    }

    // The sample customers: the local part is the first name, every domain another, and the
    // orders list them second, first, third, fourth, fifth.
    void theSampleCustomers()
    {
        const DemoScript &customers = DemoScript::all().at(0);
        const DemoScript &orders = DemoScript::all().at(1);
        QSet<QString> domains;
        for (const Row &row : customers.rows) {
            const QString name = *row.at(0);
            const QString email = *row.at(1);
            QCOMPARE(name.split(QLatin1Char(' ')).size(), 2);
            QCOMPARE(email.section(QLatin1Char('@'), 0, 0),
                     name.section(QLatin1Char(' '), 0, 0).toLower());
            // Collects what follows the at sign. Five distinct entries in the set mean no domain
            // was used twice.
            domains.insert(email.section(QLatin1Char('@'), 1));
        }
        QCOMPARE(domains.size(), 5);
        // Position is the order's row, value the customer's row: the first order belongs to
        // customer 1, the second to customer 0, and the rest line up.
        const int order[] = {1, 0, 2, 3, 4};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(orders.rows.at(i).at(1), customers.rows.at(order[i]).at(0));
        QCOMPARE(*customers.rows.at(0).at(2), QStringLiteral("2026-07-07 09:14"));
        QCOMPARE(DemoScript::all().at(2).sql.split(QLatin1Char('\n')).at(1),
                 QStringLiteral("       SUM(total) AS revenue"));
    }

    // A whole reply: the typed intro, the finished card, the typed closing; no database.
    void playsAWholeReply_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::newRow("newest customers") << 0 << DatabaseEngine::postgres;
        QTest::newRow("latest orders, SQL Server") << 1 << DatabaseEngine::sqlserver;
        QTest::newRow("revenue by month") << 2 << DatabaseEngine::postgres;
        QTest::newRow("revenue by month, SQLite") << 2 << DatabaseEngine::sqlite;
        QTest::newRow("revenue by month, MariaDB") << 2 << DatabaseEngine::mysql;
    }
    void playsAWholeReply()
    {
        QFETCH(int, index);
        QFETCH(DatabaseEngine, engine);
        const auto store = demoStore(index, 20ms);
        const DemoScript &script = DemoScript::all(engine).at(index);
        // A leftover error is planted so that the check after sending proves that a new demo
        // clears it.
        store->setErrorText(QStringLiteral("old"));
        QVERIFY(store->sendDemo(QStringLiteral("  show me customers \n"), engine));
        QVERIFY(store->isStreaming());
        QVERIFY(!store->errorText());
        QCOMPARE(store->messages().size(), 2);
        QCOMPARE(store->messages().at(0).rawText, QStringLiteral("show me customers"));
        QVERIFY(!store->messages().at(0).isDemo);
        QVERIFY(store->messages().at(1).isDemo);
        QVERIFY(ended(*store));

        const ChatMessage &reply = store->messages().at(1);
        QCOMPARE(reply.role, ChatRole::assistant);
        // The reply's text lives in its segments alone; rawText stays empty even after the reply
        // has finished.
        QVERIFY(reply.rawText.isEmpty());
        QVERIFY(reply.toolRuns.isEmpty());
        const auto segments = reply.proseSegments();
        // Equal counts here and on the next line show that the reply consists of prose segments
        // only. The card travels inside the middle one, as a block of a segment without text.
        QCOMPARE(reply.segments.size(), 3);
        QCOMPARE(segments.size(), 3);
        QCOMPARE(segments.at(0)->text(), script.intro);
        QVERIFY(!segments.at(0)->blocks());
        QVERIFY(segments.at(1)->text().isEmpty());
        QCOMPARE(segments.at(2)->text(), script.closing);
        QVERIFY(!segments.at(2)->blocks());

        const auto card = onlyCard(*segments.at(1));
        QVERIFY(card);
        QVERIFY(card->demo());
        QCOMPARE(card->sql(), script.sql);
        QVERIFY(card->run().isSuccess());
        const QueryResult &result = *card->run().result();
        QCOMPARE(result.columns, script.columns);
        QCOMPARE(result.rows.count(), script.rows.size());
        for (qsizetype i = 0; i < script.rows.size(); ++i)
            QCOMPARE(result.rows.row(i), script.rows.at(i));
        QCOMPARE(result.durationMS, script.durationMS);
        QCOMPARE(result.sql, script.sql);
        // The canned result must look like a complete read: no affected-row count, not truncated,
        // and a full row count equal to the rows shown.
        QVERIFY(!result.rowsAffected);
        QVERIFY(!result.truncated);
        QCOMPARE(result.fullRowCount, script.rows.size());
        // The finished card registers as the latest result under its own id, and the tick moves
        // once for the whole reply.
        QCOMPARE(store->latestResultIDs(), QList<QUuid> {card->id()});
        QCOMPARE(store->resultTick(), 1);

        // A later real turn hears the question, not the canned answer.
        QCOMPARE(store->buildHistory(int(store->messages().size())),
                 (QList<ChatTurn> {{ChatRole::user, QStringLiteral("show me customers")}}));
    }

    // Stopping keeps what the reply had begun: the card and the closing segment still come
    // after a stop in the pause before them.
    void stopsWhereItWas_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("segments");
        QTest::newRow("first pause") << "first pause" << 1;
        QTest::newRow("typing the intro") << "intro" << 1;
        QTest::newRow("second pause") << "second pause" << 2;
        QTest::newRow("third pause") << "third pause" << 3;
    }
    void stopsWhereItWas()
    {
        QFETCH(QString, when);
        QFETCH(int, segments);
        const bool typing = when == QLatin1String("intro");
        // Slower words widen the window for stopping in mid-intro. The other cases type at 1ms a
        // word, so the intro is over quickly and the 400ms pauses are the part to hit.
        const auto store = demoStore(0, 400ms, typing ? 40ms : 1ms);
        const DemoScript &script = DemoScript::all().at(0);
        QVERIFY(store->sendDemo(QStringLiteral("hi")));
        // The first pause needs no branch: stop() is then called straight after sending, before
        // any word is typed.
        if (when == QLatin1String("intro")) {
            QVERIFY(QTest::qWaitFor([&] {
                return segmentsOf(*store).size() == 1
                    && segmentsOf(*store).at(0)->text().size() > 10;
            }));
        } else if (when == QLatin1String("second pause")) {
            QVERIFY(QTest::qWaitFor([&] {
                return segmentsOf(*store).value(0)
                    && segmentsOf(*store).at(0)->text() == script.intro;
            }));
            // Past the last word's pause, into the one before the card.
            QTest::qWait(100);
        } else if (when == QLatin1String("third pause")) {
            // Two segments mean that the card is in place and the closing one has not begun, so
            // the reply is in its last pause.
            QVERIFY(QTest::qWaitFor([&] { return segmentsOf(*store).size() == 2; }));
        }
        store->stop();
        QVERIFY(!store->isStreaming());
        // Longer than the two 400ms pauses that could still follow, so a reply that went on after
        // the stop would show up in the checks below.
        QTest::qWait(1000);
        QVERIFY(!store->isStreaming());
        const auto found = segmentsOf(*store);
        QCOMPARE(found.size(), segments);
        const QString intro = found.at(0)->text();
        if (when == QLatin1String("first pause"))
            QVERIFY(intro.isEmpty());
        else if (typing) {
            // A stop must fall between words. The text so far is a strict prefix of the intro, and
            // the next character in the script is a space, so no word is cut and no trailing space
            // is left behind.
            QVERIFY(intro.size() < script.intro.size());
            QVERIFY(script.intro.startsWith(intro));
            QCOMPARE(script.intro.at(intro.size()), QLatin1Char(' '));
        } else {
            QCOMPARE(intro, script.intro);
        }
        if (segments >= 2)
            QVERIFY(onlyCard(*found.at(1)));
        if (segments == 3)
            QVERIFY(found.at(2)->text().isEmpty());
    }

    // New Chat in any pause: the reply adds nothing more.
    void newChatEndsTheReply_data()
    {
        QTest::addColumn<int>("pause");
        QTest::newRow("first") << 1;
        QTest::newRow("second") << 2;
        QTest::newRow("third") << 3;
    }
    void newChatEndsTheReply()
    {
        QFETCH(int, pause);
        const auto store = demoStore(1, 300ms);
        QVERIFY(store->sendDemo(QStringLiteral("hi")));
        if (pause == 2) {
            QVERIFY(QTest::qWaitFor([&] {
                return segmentsOf(*store).value(0)
                    && segmentsOf(*store).at(0)->text() == DemoScript::all().at(1).intro;
            }));
        } else if (pause == 3) {
            QVERIFY(QTest::qWaitFor([&] { return segmentsOf(*store).size() == 2; }));
        }
        // Created just before newChat(), so it counts only from there. The one change expected is
        // the clearing itself; a late addition by the old reply would make it two.
        QSignalSpy changes(store.get(), &ChatStore::messagesChanged);
        store->newChat();
        QVERIFY(store->messages().isEmpty());
        QVERIFY(!store->isStreaming());
        // Outlasts all three 300ms pauses, even when the chat is replaced during the first.
        QTest::qWait(1200);
        QVERIFY(store->messages().isEmpty());
        QCOMPARE(changes.count(), 1);
        QVERIFY(!store->isStreaming());
        QVERIFY(store->latestResultIDs().isEmpty());
    }

    void typesBackEverySpace()
    {
        const auto store = demoStore(0, 1ms);
        const auto segment = ProseSegment::make();
        // Leading, doubled and trailing spaces are the places where splitting into words and
        // joining again would lose characters.
        const QString text = QStringLiteral(" two  spaces, then one ");
        bool done = false;
        // The coroutine reads its captures through this closure, so the closure must outlive it;
        // it is therefore a named local rather than a temporary. The flag lets the plain test
        // function wait for the end.
        auto typing = [&]() -> QCoro::Task<> {
            QCoro::Task<> typed = store->typeOut(text, segment, CancellationToken());
            co_await std::move(typed);
            done = true;
        };
        QCoro::Task<> task = typing();
        QVERIFY(QTest::qWaitFor([&] { return done; }));
        QCOMPARE(segment->text(), text);

        // A token cancelled before the call must keep even the first word from being written.
        const CancellationToken stopped;
        stopped.cancel();
        const auto untouched = ProseSegment::make();
        QCoro::Task<> none = store->typeOut(text, untouched, stopped);
        QVERIFY(untouched->text().isEmpty());
    }

    void aBlankOrSecondSendAddsNothing()
    {
        // The 200ms pause keeps the first reply in flight while the further sends are tried.
        const auto store = demoStore(2, 200ms);
        QVERIFY(!store->sendDemo(QStringLiteral(" \n\t ")));
        QVERIFY(store->messages().isEmpty());
        QVERIFY(!store->streamTask());
        QVERIFY(store->sendDemo(QStringLiteral("first")));
        const auto task = store->streamTask();
        QVERIFY(!store->sendDemo(QStringLiteral("second")));
        ChatStore::TurnConfig config;
        config.providerID = QStringLiteral("anthropic");
        // A real send is refused as well while a demo streams, and the refusals leave both the two
        // messages and the running task as they were.
        QVERIFY(!store->send(QStringLiteral("real"), config));
        QCOMPARE(store->messages().size(), 2);
        QCOMPARE(store->streamTask(), task);
        store->stop();
    }

    void clearDemoChatEndsTheDemo()
    {
        const auto store = demoStore(0, 1ms);
        QVERIFY(store->sendDemo(QStringLiteral("hi")));
        QVERIFY(ended(*store));
        QCOMPARE(store->messages().size(), 2);
        const int generation = store->chatGeneration();
        store->clearDemoChat();
        QVERIFY(store->messages().isEmpty());
        // Clearing a demo chat raises the generation by exactly one. The second half shows the
        // opposite case: a chat holding just a plain user question keeps its message and its
        // generation.
        QCOMPARE(store->chatGeneration(), generation + 1);

        store->setMessages({ChatMessage::make(ChatRole::user, QStringLiteral("q"))});
        store->clearDemoChat();
        QCOMPARE(store->messages().size(), 1);
        QCOMPARE(store->chatGeneration(), generation + 1);
    }
};

// The moc include that follows is required because the Q_OBJECT class is defined in a source file,
// not in a header.
VANTOREL_TEST_MAIN(DemoReplyTest)
#include "tst_demo_reply.moc"
