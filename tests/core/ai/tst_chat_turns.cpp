/*
 * Tests how a ChatStore runs a chat turn: what it sends to the model, what it writes into the
 * transcript, and what is left when a turn fails, is stopped or is cleared. Turn cases build a
 * TurnBench, whose store talks to a local Anthropic fixture; they script replies, call send, wait
 * for streaming to end, then check the messages and the recorded request bodies. Cases about
 * history, table lists and digests use a bare ChatStore. Cases against a real database skip or
 * fail when the server is missing. Before each case init installs a fresh in-memory keychain with
 * a key, because a turn without one fails.
 */
#include "fixtures/AnthropicFixture.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/ai/ChatStore.h"
#include "core/ai/ResultTextForModel.h"
#include "core/app/MemoryStats.h"
#include "core/chat/SQLCardRun.h"
#include "core/database/EmptySchemaProvider.h"
#include "core/database/PostgresDialect.h"
#include "core/platform/UserFacingError.h"
#include "core/schema/SchemaIndexStore.h"
#include "core/store/KeychainStore.h"
#include "core/workspace/WorkspaceState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

const QString kModel = QStringLiteral("claude-haiku-4-5-20251001");
// Written out here rather than taken from the store, so a change of wording there shows up as a
// failing history row.
const QString kNote
    = QStringLiteral("[earlier result omitted to save context — re-run the query to inspect it]");

// One message of a transcript a case starts from.
struct MessageSpec
{
    // The rows below fill this struct by position: role, text, manual SQL, digest, demo.
    // Reordering the fields changes what those brace lists mean, and two neighbouring optional
    // strings could swap without a compile error.
    ChatRole role = ChatRole::user;
    QString rawText;
    std::optional<QString> manualSQL;
    std::optional<QString> digest;
    bool demo = false;
};

// The nullopt fills the manual SQL slot, so the digest lands in the fourth field and not the
// third.
MessageSpec user(const QString &text, std::optional<QString> digest = std::nullopt)
{
    return {ChatRole::user, text, std::nullopt, std::move(digest)};
}

MessageSpec assistant(const QString &text)
{
    return {ChatRole::assistant, text};
}

MessageSpec manual(const QString &sql, std::optional<QString> digest = std::nullopt)
{
    return {ChatRole::user, QString(), sql, std::move(digest)};
}

QList<ChatMessage> transcript(const QList<MessageSpec> &specs)
{
    QList<ChatMessage> messages;
    for (const MessageSpec &spec : specs) {
        ChatMessage message = ChatMessage::make(spec.role, spec.rawText);
        // The proposal is made only when the spec has SQL, so other messages keep a manualSQL that
        // is not set.
        if (spec.manualSQL)
            message.manualSQL = SQLProposal::make(*spec.manualSQL);
        message.resultDigest = spec.digest;
        message.isDemo = spec.demo;
        // A demo message gets a visible segment while its rawText may stay empty, so it shows
        // something in the chat yet has no text to send.
        if (spec.demo)
            message.segments.append(ChatSegment::prose(ProseSegment::make(QStringLiteral("Demo"))));
        messages.append(std::move(message));
    }
    return messages;
}

// Builds the smallest result with data in it: one text column and one row. Passing "n" and "1"
// gives column n with the single value 1.
QueryResult oneCell(const QString &column, const QString &value)
{
    QueryResult result;
    result.columns.append({column, QStringLiteral("text")});
    result.rows = RowStore::fromRows({Row {value}});
    return result;
}

// The text of an Anthropic request's system prompt or message content, string or blocks.
QString textOf(const QJsonValue &value)
{
    // The API accepts either a plain string or an array of blocks here, so both shapes are reduced
    // to one string and the cases need not know which one was sent. Blocks without a text field,
    // such as tool calls, add nothing, and a missing value gives an empty string.
    if (value.isString())
        return value.toString();
    QString text;
    for (const QJsonValue &block : value.toArray())
        text += block[QStringLiteral("text")].toString();
    return text;
}

// Turns a recorded request body back into the same ChatTurn list that buildHistory returns, so a
// case can compare what was sent with what was expected. Whatever role is not "user" counts as
// assistant.
QList<ChatTurn> turnsOf(const QJsonObject &body)
{
    QList<ChatTurn> turns;
    for (const QJsonValue &message : body.value(QStringLiteral("messages")).toArray()) {
        const ChatRole role = message[QStringLiteral("role")].toString() == QLatin1String("user")
            ? ChatRole::user
            : ChatRole::assistant;
        turns.append({role, textOf(message[QStringLiteral("content")])});
    }
    return turns;
}

QString systemOf(const QJsonObject &body)
{
    return textOf(body.value(QStringLiteral("system")));
}

// Frames one server-sent event: the event name, one data line, and the blank line that ends it.
// Compact JSON matters, since an indented document would spread over several lines and only the
// first would carry the "data: " prefix.
QByteArray sse(const QByteArray &event, const QJsonObject &data)
{
    return "event: " + event + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact)
        + "\n\n";
}

// Callers pick the id themselves, and it is the key under which the table's columns are filed, so
// both places must use the same number.
RelationInfo relation(qint64 id, const char *schema, const char *name)
{
    RelationInfo r;
    r.id = id;
    r.schema = QString::fromLatin1(schema);
    r.name = QString::fromLatin1(name);
    r.kind = RelationKind::table;
    return r;
}

// A schema index of one loaded table, public.users(email).
std::unique_ptr<SchemaIndexStore> usersSchema()
{
    auto provider = std::make_shared<FakeSchemaProvider>();
    SchemaTopLevel top;
    // Wrapped as already loaded, so the provider hands the index a finished list instead of one
    // still pending.
    top.relations = Loaded<QList<RelationInfo>>::loaded({relation(1, "public", "users")});
    ColumnInfo email;
    email.name = QStringLiteral("email");
    email.dataType = QStringLiteral("text");
    // The key 1 is the id given to public.users above. With another key the email column would
    // belong to no listed table.
    top.allColumns.insert(1, {email});
    provider->setTopLevel(top);
    auto store = std::make_unique<SchemaIndexStore>(provider, std::make_shared<PostgresDialect>());
    // Only starts the load. Callers have to wait until relations().isLoaded() before they ask for
    // a digest or send a turn that needs the schema.
    store->refresh();
    return store;
}

// A chat store whose turns reach an Anthropic fixture, with the memory reliefs it asks for
// counted instead of run.
class TurnBench
{
public:
    explicit TurnBench(ChatStore::Limits limits = {})
    {
        // The fixture must listen before its baseURL is read below, since the store is given that
        // address when it is built.
        anthropic.listen();
        ChatStore::Services services;
        services.ai.anthropicBaseURL = anthropic.baseURL();
        // With no retries a failing reply ends the turn at once, and one scripted failure means
        // one request, which the cases counting requests rely on.
        services.ai.modelLimits.maxRetries = 0;
        // Captures a copy of the shared pointer, not the bench, so the callback keeps the relief
        // alive by itself however long the store holds on to it.
        services.relievePressure = [relief = relief] {
            relief->schedule();
        };
        store = std::make_unique<ChatStore>(limits, std::move(services));
    }

    // Gives the settings under which everything is allowed: auto-run on and result reading on. A
    // case that tests a limit switches off one field of the returned copy. The schema store is
    // passed as a raw pointer, so the caller must keep it alive while the chat store may use it.
    ChatStore::TurnConfig config(SchemaIndexStore *schema = nullptr,
                                 DatabaseSessionPtr session = nullptr) const
    {
        ChatStore::TurnConfig config;
        config.schemaStore = schema;
        config.session = std::move(session);
        config.executionAuto = true;
        config.readResults = true;
        config.providerID = QStringLiteral("anthropic");
        config.modelID = kModel;
        config.maxTokens = 512;
        return config;
    }

    // Runs the event loop until the store stops streaming and returns false when the time runs
    // out. It also returns true at once if no turn has started, so call it only after send or a
    // follow-up has begun one.
    bool waitForTurnEnd(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return !store->isStreaming(); }, timeoutMs);
    }

    // Declaration order matters in this group. The relief's initialiser reads the counter, so the
    // counter comes first, and the store comes last so that it is destroyed while the fixture it
    // talks to still exists.
    AnthropicFixture anthropic;
    std::shared_ptr<int> reliefs = std::make_shared<int>(0);
    // The last argument takes the place of a timer: it adds one to the counter and drops the
    // callback it was handed, so the relief's work never runs. It captures the counter by shared
    // pointer and so does not depend on the bench.
    std::shared_ptr<PressureRelief> relief = std::make_shared<PressureRelief>(
        1s, [] {},
        [reliefs = reliefs](std::chrono::milliseconds, std::function<void()>) { ++*reliefs; });
    std::unique_ptr<ChatStore> store;
};

// Returns the proposal of the first SQL block in the message's prose, or null when there is none.
// The proposal is shared with the message, so setting its run here changes what the chat holds
// too.
std::shared_ptr<SQLProposal> sqlBlockOf(const ChatMessage &message)
{
    for (const auto &segment : message.proseSegments()) {
        // Prose may have no parsed blocks yet; that is treated like an empty list and the search
        // moves on to the next segment.
        for (const ChatBlock &block : segment->blocks().value_or(QList<ChatBlock>())) {
            if (const auto *sql = std::get_if<ChatBlock::SQL>(&block.value))
                return sql->proposal;
        }
    }
    return nullptr;
}

// A card of the chat views running its proposal on the session and reporting back. It
// reports a failure even when it was cancelled, so the store alone must keep it out.
QCoro::Task<> runCard(ChatStore *store, DatabaseSessionPtr session,
                      std::shared_ptr<SQLProposal> proposal)
{
    // The token is handed both to the proposal and to the session's run. That link lets the store
    // cancel a statement it did not start, by way of the proposal.
    const CancellationToken token;
    proposal->setRunTask(token);
    proposal->setRun(RunState::running());
    // The callback may outlive the card, so it holds the proposal weakly and does not keep it
    // alive.
    const std::weak_ptr<SQLProposal> weak = proposal;
    BackendIDCallback onBackendID = [weak](qint32 pid) {
        SQLRunBridge::reportBackendPID(weak, pid);
    };
    // The outcome is stored in locals and reported after the try block, so an exception thrown
    // while reporting is not mistaken for a failed query.
    std::optional<QueryResult> result;
    QString failure;
    try {
        auto running = session->run(proposal->sql(), {}, std::move(onBackendID), token);
        // The coroutine is suspended here while the statement runs. The session and the proposal
        // are by-value parameters and live on in its frame, but the store is a raw pointer, so the
        // caller must finish the task before the store goes away.
        result = co_await std::move(running);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (result) {
        // The run is set before the store is told, so the proposal already shows its final state
        // when a follow-up turn starts.
        proposal->setRun(RunState::success(*result, 0));
        store->noteLatestResult(proposal->id());
        store->continueAfterResult(proposal->id(), proposal->sql(), *result);
    } else {
        proposal->setRun(RunState::failed(failure));
        store->continueAfterFailure(proposal->id(), proposal->sql(), failure);
    }
}

// Returns an empty string for a result with no rows and for a first cell without a value, so
// polling code can compare strings directly without checking first.
QString firstCell(const QueryResult &result)
{
    return result.rows.count() ? result.rows.row(0).value(0).value_or(QString()) : QString();
}

// Each call opens a separate connection. The cases about stopping a statement need two: one is
// busy with the sleep while the other asks the server what is running.
DatabaseSessionPtr openPostgres()
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    test::waitFor(session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
    return session;
}

// A macro and not a function, because QFAIL and QSKIP return from the function they are written
// in, and that has to be the test itself. Missing services fail the case where they are required
// and skip it elsewhere. Put it before the first openPostgres call.
#define REQUIRE_POSTGRES()                                                                         \
    if (const auto missing = test::missingEngineService(DatabaseEngine::postgres)) {               \
        if (test::servicesRequired())                                                              \
            QFAIL(qPrintable(*missing));                                                           \
        QSKIP(qPrintable(*missing));                                                               \
    }

} // namespace

// These macros have to stand at global scope, so they follow the end of the unnamed namespace.
// They let the types travel through addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<MessageSpec>)
Q_DECLARE_METATYPE(QList<ChatTurn>)
Q_DECLARE_METATYPE(vantorel::test::FixtureReply)

class ChatTurnsTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<InMemoryKeychainBackend> m_keychain;

private Q_SLOTS:
    // Qt Test calls init and cleanup around every data row, not just every function. That is why
    // the "no key" row can delete the key without spoiling the rows after it.
    void init()
    {
        m_keychain = std::make_shared<InMemoryKeychainBackend>();
        KeychainStore::setBackend(m_keychain);
        KeychainStore::saveSecret(QStringLiteral("sk-test-key"), AIService::kKeychainService,
                                  QStringLiteral("anthropic"));
    }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    void buildsTheHistory_data()
    {
        QTest::addColumn<QList<MessageSpec>>("messages");
        QTest::addColumn<QList<ChatTurn>>("expected");
        const QString manualText = QStringLiteral("I ran this SQL:\n```sql\nselect 1\n```");

        // Only the three newest digests are sent in full. With R1 to R4 present, R2, R3 and R4
        // stay and R1 is replaced by the note; the message it belonged to keeps its own text. The
        // assistant message in between carries no digest and is not counted.
        QTest::newRow("four digests: the oldest gets the note")
            << QList<MessageSpec> {manual(QStringLiteral("select 1"), QStringLiteral("R1")),
                                   assistant(QStringLiteral("a1")),
                                   user(QStringLiteral("q2"), QStringLiteral("R2")),
                                   user(QStringLiteral("q3"), QStringLiteral("R3")),
                                   user(QStringLiteral("q4"), QStringLiteral("R4"))}
            << QList<ChatTurn> {{ChatRole::user, manualText + "\n\n" + kNote},
                                {ChatRole::assistant, QStringLiteral("a1")},
                                {ChatRole::user, QStringLiteral("q2\n\nR2")},
                                {ChatRole::user, QStringLiteral("q3\n\nR3")},
                                {ChatRole::user, QStringLiteral("q4\n\nR4")}};
        QTest::newRow("manual SQL with its digest")
            << QList<MessageSpec> {manual(QStringLiteral("select 1"), QStringLiteral("n\n1"))}
            << QList<ChatTurn> {{ChatRole::user, manualText + QStringLiteral("\n\nn\n1")}};
        // Without a digest nothing follows the code block, not even the blank line that would
        // separate the two.
        QTest::newRow("manual SQL before it ran")
            << QList<MessageSpec> {manual(QStringLiteral("select 1"))}
            << QList<ChatTurn> {{ChatRole::user, manualText}};
        // Typed text wins over the SQL: the statement is left out entirely, not appended.
        QTest::newRow("manual SQL under typed text keeps the text")
            << QList<MessageSpec> {{ChatRole::user, QStringLiteral("look"),
                                    QStringLiteral("select 1")}}
            << QList<ChatTurn> {{ChatRole::user, QStringLiteral("look")}};
        // The separator is added even when there is no text before it, so the turn is the two
        // newlines and the digest. The message is not dropped as blank, because the digest gives
        // it content.
        QTest::newRow("empty text with a digest")
            << QList<MessageSpec> {user(QString(), QStringLiteral("R"))}
            << QList<ChatTurn> {{ChatRole::user, QStringLiteral("\n\nR")}};
        // A blank message is left out rather than sent as an empty turn, and the message after it
        // is still kept.
        QTest::newRow("whitespace only yields nothing")
            << QList<MessageSpec> {user(QStringLiteral(" \n\t ")), user(QStringLiteral("next"))}
            << QList<ChatTurn> {{ChatRole::user, QStringLiteral("next")}};
        // Blankness is judged on the trimmed text, but what is sent is untrimmed.
        QTest::newRow("surrounding whitespace kept")
            << QList<MessageSpec> {user(QStringLiteral("  hi \n"))}
            << QList<ChatTurn> {{ChatRole::user, QStringLiteral("  hi \n")}};
        // Nothing of the visible "Demo" segment reaches the model; only the user's message before
        // it does.
        QTest::newRow("demo reply yields nothing")
            << QList<MessageSpec> {user(QStringLiteral("hello")),
                                   {ChatRole::assistant, QString(), std::nullopt, std::nullopt,
                                    true}}
            << QList<ChatTurn> {{ChatRole::user, QStringLiteral("hello")}};
        // The text of a failed answer is sent like any other assistant turn, warning sign
        // included.
        QTest::newRow("failed turn passed back")
            << QList<MessageSpec> {user(QStringLiteral("q")),
                                   assistant(QStringLiteral("⚠️ Invalid API key."))}
            << QList<ChatTurn> {{ChatRole::user, QStringLiteral("q")},
                                {ChatRole::assistant, QStringLiteral("⚠️ Invalid API key.")}};
    }
    void buildsTheHistory()
    {
        QFETCH(QList<MessageSpec>, messages);
        QFETCH(QList<ChatTurn>, expected);
        ChatStore store;
        store.setMessages(transcript(messages));
        // The turn's own assistant message comes after and plays no part.
        store.setMessages(store.messages() + QList {ChatMessage::make(ChatRole::assistant, "x")});
        // The argument is the number of leading messages to use. With n messages from the row plus
        // the extra "x", passing n leaves "x" out, and passing 0 uses none at all.
        QCOMPARE(store.buildHistory(int(messages.size())), expected);
        QVERIFY(store.buildHistory(0).isEmpty());
    }

    // The note has 73 characters, and its long dash takes three bytes in UTF-8 instead of one,
    // which makes 75 bytes. The two newlines in front bring it to 77.
    void theOmittedNoteIsExact() { QCOMPARE((QStringLiteral("\n\n") + kNote).toUtf8().size(), 77); }

    // The given and inspected names meet once each; past the limit, the first in sorted order.
    void referencesTheFirstTablesInOrder()
    {
        ChatStore store;
        // Inserted out of order, so the sorted result cannot come from the order of insertion.
        for (const char *name : {"public.b", "public.k", "public.m", "public.a", "public.z"})
            store.inspected()->insert(QString::fromLatin1(name));
        QStringList given;
        for (const char *name : {"public.k", "public.c", "public.d", "public.e", "public.f",
                                 "public.g", "public.h", "public.i", "public.j", "public.l"})
            given.append(QString::fromLatin1(name));
        // Five inspected names and ten given ones share public.k, which leaves 14. The list stops
        // at 12, so a to l remain and m and z drop out, although both were inspected: sorting
        // decides, not where a name came from.
        QCOMPARE(
            store.referencedTableList(given),
            (QStringList {"public.a", "public.b", "public.c", "public.d", "public.e", "public.f",
                          "public.g", "public.h", "public.i", "public.j", "public.k", "public.l"}));
        // Below the limit all five inspected names come back, and public.b, both given and
        // inspected, appears once.
        QCOMPARE(store.referencedTableList({"public.b"}),
                 (QStringList {"public.a", "public.b", "public.k", "public.m", "public.z"}));
    }

    void startsNothingWithoutAConfigOrText()
    {
        TurnBench bench;
        ChatStore &store = *bench.store;
        // No config has been set yet, so startTurn must return without adding a message or
        // creating a task.
        store.startTurn();
        QVERIFY(store.messages().isEmpty());
        QVERIFY(!store.streamTask());
        QVERIFY(!store.isStreaming());

        QSignalSpy configs(&store, &ChatStore::lastConfigChanged);
        // Text that is blank after trimming is refused before the config is stored, hence no
        // lastConfig and no signal.
        QVERIFY(!store.send(QStringLiteral("  \n "), bench.config()));
        QVERIFY(store.messages().isEmpty());
        QVERIFY(!store.lastConfig());
        QCOMPARE(configs.count(), 0);

        // The reply stalls after three events, which keeps the first turn open while the second
        // send is tried. A reply that finished could let the second send through.
        FixtureReply stalled = FixtureReply::answer(QStringLiteral("thinking it over"));
        stalled.stallAfterEvents = 3;
        bench.anthropic.setDefaultReply(stalled);
        store.setErrorText(QStringLiteral("old failure"));
        QVERIFY(store.send(QStringLiteral("  first  "), bench.config()));
        // An accepted send adds two messages at once: the trimmed user text and the assistant
        // message the answer will be written into. It also clears the old error.
        QCOMPARE(store.messages().size(), 2);
        QCOMPARE(store.messages().at(0).rawText, QStringLiteral("first"));
        QVERIFY(!store.errorText());
        QVERIFY(store.isStreaming());
        const auto task = store.streamTask();
        // While a turn streams, send must change nothing: the same two messages, the same task,
        // and no second config signal.
        QVERIFY(!store.send(QStringLiteral("second"), bench.config()));
        QCOMPARE(store.messages().size(), 2);
        QCOMPARE(store.streamTask(), task);
        QCOMPARE(configs.count(), 1);
        store.stop();
    }

    // The model may run SQL only with a session to run it on and the auto-run switch on.
    void offersRunSQLOnlyWithASession_data()
    {
        QTest::addColumn<bool>("session");
        QTest::addColumn<bool>("executionAuto");
        QTest::addColumn<bool>("offered");
        QTest::newRow("auto-run without a session") << false << true << false;
        QTest::newRow("session without auto-run") << true << false << false;
        QTest::newRow("session and auto-run") << true << true << true;
    }
    void offersRunSQLOnlyWithASession()
    {
        QFETCH(bool, session);
        QFETCH(bool, executionAuto);
        QFETCH(bool, offered);
        TurnBench bench;
        // The session is never connected. Only its presence decides which tools are offered, and
        // this case looks at nothing beyond the tool list of the first request.
        ChatStore::TurnConfig config
            = bench.config(nullptr,
                           session ? std::make_shared<DatabaseSession>(QUuid::createUuid(),
                                                                       DatabaseEngine::postgres)
                                   : nullptr);
        config.executionAuto = executionAuto;
        QVERIFY(bench.store->send(QStringLiteral("count the users"), config));
        QVERIFY(bench.waitForTurnEnd());
        QStringList tools;
        for (const QJsonValue &tool :
             bench.anthropic.requestBodies().at(0).value(QStringLiteral("tools")).toArray())
            tools.append(tool[QStringLiteral("name")].toString());
        // The schema tool is offered in all three rows, which shows that the tool list was really
        // read and that only run_sql depends on the switches.
        QVERIFY(tools.contains(QStringLiteral("describe_table")));
        QCOMPARE(tools.contains(QStringLiteral("run_sql")), offered);
    }

    // A card's failure goes back as the five pieces, statement and error untouched, whether or
    // not results may be read.
    void reportsAFailureToTheModel()
    {
        TurnBench bench;
        ChatStore &store = *bench.store;
        ChatStore::TurnConfig config = bench.config();
        // Reading results is off here, yet the failure must still be sent; followUpGates checks
        // that a successful result is held back under the same setting.
        config.readResults = false;
        store.setLastConfig(config);
        store.addProposedQuery(std::nullopt, std::nullopt, QStringLiteral("select nope"));
        const auto proposal = sqlBlockOf(store.messages().last());
        // Differs from the proposal's own text in its line break, double spaces and semicolon. The
        // follow-up must quote the statement passed in, character for character, and not the one
        // stored on the proposal.
        const QString sql = QStringLiteral("select nope\n  from  t;");
        const QString error = QStringLiteral("column \"nope\" does not exist\nLINE 1");

        store.continueAfterFailure(proposal->id(), sql, error);
        const QString expected = QStringLiteral("The previous query failed:\n") + sql
            + QStringLiteral("\n\nError: ") + error
            + QStringLiteral("\n\nDon't ask the user to rephrase. Briefly tell them it failed and "
                             "immediately propose a corrected query (use the schema tools if "
                             "you're unsure of an identifier).");
        QCOMPARE(ChatStore::failureFollowUpText(sql, error), expected);
        // The three messages are the proposed query, the follow-up written as a user message, and
        // the assistant message of the turn it started.
        QCOMPARE(store.messages().size(), 3);
        QCOMPARE(store.messages().at(1).role, ChatRole::user);
        QCOMPARE(store.messages().at(1).rawText, expected);
        QVERIFY(bench.waitForTurnEnd());
        QCOMPARE(bench.anthropic.requestBodies().size(), 1);
        QCOMPARE(turnsOf(bench.anthropic.requestBodies().at(0)).last(),
                 (ChatTurn {ChatRole::user, expected}));
    }

    void followUpGates_data()
    {
        QTest::addColumn<QString>("gate");
        QTest::addColumn<bool>("failure");
        // Two kinds times three gates give six rows. "reading off" is added for results alone,
        // because a failure goes back to the model whatever that setting says.
        for (bool failure : {false, true}) {
            const char *kind = failure ? "failure" : "result";
            for (const char *gate : {"no config", "streaming", "cleared chat"})
                QTest::addRow("%s: %s", kind, gate) << QString::fromLatin1(gate) << failure;
        }
        QTest::newRow("result: reading off") << QStringLiteral("reading off") << false;
    }
    void followUpGates()
    {
        QFETCH(QString, gate);
        QFETCH(bool, failure);
        TurnBench bench;
        ChatStore &store = *bench.store;
        ChatStore::TurnConfig config = bench.config();
        config.readResults = gate != QLatin1String("reading off");
        if (gate != QLatin1String("no config"))
            store.setLastConfig(config);
        store.addProposedQuery(std::nullopt, std::nullopt, QStringLiteral("select 1"));
        auto proposal = sqlBlockOf(store.messages().last());
        // The old proposal no longer belongs to the chat after newChat. A second query is added so
        // the chat is not empty and an outcome for the old one would have a message to attach to
        // by mistake.
        if (gate == QLatin1String("cleared chat")) {
            store.newChat();
            store.addProposedQuery(std::nullopt, std::nullopt, QStringLiteral("select 2"));
        }
        // Only the flag is set, without a real turn, so the check below that no stream task exists
        // still means something.
        if (gate == QLatin1String("streaming"))
            store.setIsStreaming(true);
        // Taken after the gate is set up, so the comparison covers only what the continue call
        // does.
        const QList<ChatMessage> before = store.messages();

        if (failure)
            store.continueAfterFailure(proposal->id(), proposal->sql(), QStringLiteral("boom"));
        else
            store.continueAfterResult(proposal->id(), proposal->sql(), oneCell("n", "1"));
        QCOMPARE(store.messages().size(), before.size());
        QCOMPARE(store.messages().last().id, before.last().id);
        QVERIFY(!store.streamTask());
        // A request would arrive through the event loop, so the loop runs for a moment before the
        // count of zero is believed.
        QTest::qWait(50);
        QCOMPARE(bench.anthropic.requestBodies().size(), 0);
    }

    void recordsTheDigestOnTheNewestMessage()
    {
        ChatStore store;
        const auto shared = SQLProposal::make(QStringLiteral("select 1 as n"));
        QList<ChatMessage> messages
            = transcript({manual("select 0"), user("q"), manual("select 9")});
        messages[0].manualSQL = shared;
        messages[2].manualSQL = shared;
        messages[2].resultDigest = QStringLiteral("stale");
        store.setMessages(messages);
        const QueryResult result = oneCell("n", "1");

        store.recordResultDigest(shared->id(), shared->sql(), result);
        QVERIFY(!store.messages().at(2).resultDigest->isEmpty()); // no config: untouched
        QCOMPARE(*store.messages().at(2).resultDigest, QStringLiteral("stale"));

        // The next two calls must also leave "stale" in place: one has reading switched off, the
        // other has it on but passes an id that no message carries.
        ChatStore::TurnConfig config;
        config.readResults = false;
        store.setLastConfig(config);
        store.recordResultDigest(shared->id(), shared->sql(), result);
        QCOMPARE(*store.messages().at(2).resultDigest, QStringLiteral("stale"));

        config.readResults = true;
        store.setLastConfig(config);
        store.recordResultDigest(QUuid::createUuid(), shared->sql(), result);
        QCOMPARE(*store.messages().at(2).resultDigest, QStringLiteral("stale"));
        store.recordResultDigest(shared->id(), shared->sql(), result);
        // Only now do config, setting and id all fit. The newer message's old digest is
        // overwritten, the older message with the same proposal stays without one, and recording
        // alone starts no turn.
        QCOMPARE(store.messages().at(2).resultDigest, resultTextForModel(shared->sql(), result));
        QVERIFY(!store.messages().at(0).resultDigest);
        QVERIFY(!store.streamTask());
    }

    // New Chat mid-answer: nothing more is written, the next prompt forgets the described
    // tables, and one relief is asked for.
    void newChatDuringATurn()
    {
        TurnBench bench;
        ChatStore &store = *bench.store;
        const auto schema = usersSchema();
        // The digest below is built from the loaded index, so wait for the load; the check that it
        // is not empty guards the later "contains" tests, since every string contains an empty
        // one.
        QTRY_VERIFY(schema->relations().isLoaded());
        FixtureReply stalled = FixtureReply::answer(QStringLiteral("Let me look"));
        stalled.stallAfterEvents = 3;
        bench.anthropic.script({stalled});
        // Marks the table as already described, which is what puts its digest into the system
        // prompt of the next request.
        store.inspected()->insert(QStringLiteral("public.users"));
        const QString digest = schema->relationDigest({QStringLiteral("public.users")});
        QVERIFY(!digest.isEmpty());

        QVERIFY(store.send(QStringLiteral("what is in users?"), bench.config(schema.get())));
        // Waits until part of the answer is on screen, so that newChat really interrupts a stream
        // and does not merely precede it.
        QTRY_COMPARE(store.messages().value(1).rawText, QStringLiteral("Let me look"));
        QVERIFY(systemOf(bench.anthropic.requestBodies().at(0)).contains(digest));
        const int generation = store.chatGeneration();

        store.newChat();
        QVERIFY(store.messages().isEmpty());
        QVERIFY(!store.isStreaming());
        QVERIFY(!store.streamTask());
        QVERIFY(store.inspected()->names().isEmpty());
        QCOMPARE(store.chatGeneration(), generation + 1);
        QCOMPARE(*bench.reliefs, 1);
        // The server sees its stream closed, so the request was dropped and not just ignored. The
        // short wait after it gives a late write the chance to show up in the emptied transcript.
        QVERIFY(bench.anthropic.server().waitForClosedStreams(1));
        QTest::qWait(50);
        QVERIFY(store.messages().isEmpty());

        QVERIFY(store.send(QStringLiteral("again"), bench.config(schema.get())));
        QVERIFY(bench.waitForTurnEnd());
        const QJsonObject next = bench.anthropic.requestBodies().at(1);
        QVERIFY(!systemOf(next).contains(digest));
        // Only the new prompt is sent. Nothing from the chat before newChat may appear in the
        // history.
        QCOMPARE(turnsOf(next), (QList<ChatTurn> {{ChatRole::user, QStringLiteral("again")}}));
    }

    void clearDemoChatKeepsARealChat()
    {
        TurnBench bench;
        ChatStore &store = *bench.store;
        // Neither message is a demo, so the call must leave the chat alone and ask for no memory
        // relief.
        store.setMessages(transcript({user("q"), assistant("a")}));
        store.clearDemoChat();
        QCOMPARE(store.messages().size(), 2);
        QCOMPARE(*bench.reliefs, 0);

        // Only the reply is marked as demo here, and that is enough: the whole chat goes, the
        // user's message included, with one relief.
        store.setMessages(transcript({user("q"), {ChatRole::assistant, {}, {}, {}, true}}));
        store.clearDemoChat();
        QVERIFY(store.messages().isEmpty());
        QCOMPARE(*bench.reliefs, 1);
    }

    // A backend that never stops is cut off at the limit: what came stays, the error shows,
    // and the request is dropped.
    void stopsAnAnswerThatIsTooLong()
    {
        ChatStore::Limits limits;
        // The limit is 65536 bytes. The character é takes two bytes in UTF-8, so each piece of
        // 1000 characters adds 2000 bytes, and the 33rd piece takes the total to 66000, past the
        // limit.
        limits.maxAnswerBytes = 64 * 1024;
        TurnBench bench(limits);
        const QByteArray piece
            = sse("content_block_delta",
                  {{"type", "content_block_delta"},
                   {"index", 0},
                   {"delta", QJsonObject {{"type", "text_delta"}, {"text", QString(1000, u'é')}}}});
        bench.anthropic.server().setStreamHandler([piece](const HttpRequest &) {
            StreamedResponse response;
            response.chunks
                = {sse("message_start",
                       {{"type", "message_start"},
                        {"message",
                         QJsonObject {
                             {"id", "msg_1"},
                             {"type", "message"},
                             {"role", "assistant"},
                             {"model", kModel},
                             {"content", QJsonArray()},
                             {"stop_reason", QJsonValue::Null},
                             {"usage", QJsonObject {{"input_tokens", 1}, {"output_tokens", 1}}}}}}),
                   sse("content_block_start",
                       {{"type", "content_block_start"},
                        {"index", 0},
                        {"content_block", QJsonObject {{"type", "text"}, {"text", ""}}}})};
            // Returns the same piece each time it is asked, so the stream has no end of its own
            // and the turn can finish only if the store cuts it off.
            response.source = [piece] {
                return piece;
            };
            return std::optional<StreamedResponse>(response);
        });
        ChatStore &store = *bench.store;
        QVERIFY(store.send(QStringLiteral("go on forever"), bench.config()));
        QVERIFY(bench.waitForTurnEnd());
        // Two different texts are involved: the store's error says the answer was too long, while
        // the message itself carries the note that it was cut.
        QCOMPARE(store.errorText(), std::optional<QString>(ChatStore::kAnswerTooLong));
        const QString text = store.messages().at(1).rawText;
        // The bounds count characters, not bytes. Passing 65536 bytes takes more than 32768
        // two-byte characters, and a store that counted characters instead of bytes would run on
        // to about 65536 and fail the upper check.
        QVERIFY(text.size() > 32 * 1024);
        QVERIFY(text.size() < 64 * 1024);
        // Every character must still be é, so the cut may not leave half a character or other text
        // at the end.
        QCOMPARE(text, QString(text.size(), u'é'));
        // What came stays, with the note that the rest was cut.
        QCOMPARE(store.messages().at(1).failure, std::optional<QString>(ChatStore::kAnswerCut));
        QVERIFY(bench.anthropic.server().waitForClosedStreams(1));
    }

    // The whole road against the real database: the model describes a table, counts its rows
    // and answers; the next turn carries the table's digest and the answer.
    void runsATurnEndToEnd()
    {
        REQUIRE_POSTGRES();
        const DatabaseSessionPtr session = openPostgres();
        // Ten hex digits of a fresh UUID keep runs that share a server apart. The lower-case
        // prefix makes the name a valid identifier that Postgres does not fold, so it can go
        // unquoted into SQL and later match the indexed name.
        const QString table
            = QStringLiteral("turn_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        test::waitFor(session->run(
            QStringLiteral("create table %1 (id int primary key, label text)").arg(table)));
        test::waitFor(
            session->run(QStringLiteral("insert into %1 values (1, 'a'), (2, 'b')").arg(table)));
        // Declared before the bench so that it is destroyed after it: the turn config holds only a
        // raw pointer to this index. The table must exist before refresh, or the index would not
        // know it.
        SchemaIndexStore schema(session->makeSchemaProvider({}), session->dialect());
        schema.refresh();
        QTRY_VERIFY(schema.relations().isLoaded());

        TurnBench bench;
        const QString answer
            = QStringLiteral("There are 2 rows.\n```sql\nselect * from %1\n```").arg(table);
        // One reply answers one request: the first asks for describe_table, the second for
        // run_sql, the third is the final text. The turn goes on by itself after each tool call,
        // so a single send uses up all three.
        bench.anthropic.script(
            {FixtureReply::calling({{QStringLiteral("d1"), QStringLiteral("describe_table"),
                                     QJsonObject {{QStringLiteral("table"), table}}}}),
             FixtureReply::calling(
                 {{QStringLiteral("r1"), QStringLiteral("run_sql"),
                   QJsonObject {{QStringLiteral("sql"),
                                 QStringLiteral("select count(*) from %1").arg(table)}}}}),
             FixtureReply::answer(answer)});
        ChatStore &store = *bench.store;
        QVERIFY(store.send(QStringLiteral("How many rows?"), bench.config(&schema, session)));
        QVERIFY(bench.waitForTurnEnd());

        QVERIFY2(!store.errorText(), qPrintable(store.errorText().value_or(QString())));
        QCOMPARE(store.messages().size(), 2);
        const ChatMessage &reply = store.messages().at(1);
        QCOMPARE(reply.role, ChatRole::assistant);
        // The raw text is the final answer alone. Tool calls are kept as segments and runs, not
        // mixed into the text.
        QCOMPARE(reply.rawText, answer);
        int tools = 0;
        for (const ChatSegment &segment : reply.segments) {
            if (const ToolActivity *activity = segment.toolActivity()) {
                ++tools;
                QVERIFY(activity->done);
                QVERIFY2(!activity->failure, qPrintable(activity->failure.value_or(QString())));
            }
        }
        // Both calls leave an activity row, but only run_sql makes a run, which is why toolRuns
        // has one entry and not two.
        QCOMPARE(tools, 2);
        QCOMPARE(reply.toolRuns.size(), 1);
        QVERIFY(reply.toolRuns.at(0)->run().isSuccess());
        QCOMPARE(firstCell(*reply.toolRuns.at(0)->run().result()), QStringLiteral("2"));
        QCOMPARE(store.latestResultIDs(), QList<QUuid> {reply.toolRuns.at(0)->id()});
        // The fenced SQL in the answer has become a card with its own proposal, separate from the
        // statement the model ran itself.
        const auto card = sqlBlockOf(reply);
        QVERIFY(card);
        QCOMPARE(card->sql(), QStringLiteral("select * from %1").arg(table));
        // The model passed the bare table name, yet it is recorded with its schema, the form
        // relationDigest takes.
        QCOMPARE(store.inspected()->names(), QSet<QString> {QStringLiteral("public.") + table});

        QVERIFY(store.send(QStringLiteral("And now?"), bench.config(&schema, session)));
        QVERIFY(bench.waitForTurnEnd());
        const QJsonObject next = bench.anthropic.requestBodies().constLast();
        const QString digest = schema.relationDigest({QStringLiteral("public.") + table});
        QVERIFY(digest.contains(QStringLiteral("label")));
        QVERIFY(systemOf(next).contains(digest));
        // The list has exactly three turns: the tool calls and their results from the first turn
        // are not sent again, only its question and final text.
        QCOMPARE(turnsOf(next),
                 (QList<ChatTurn> {{ChatRole::user, QStringLiteral("How many rows?")},
                                   {ChatRole::assistant, answer},
                                   {ChatRole::user, QStringLiteral("And now?")}}));
        test::waitFor(session->run(QStringLiteral("drop table %1").arg(table)));
    }

    // A turn that fails says so in its answer: the failure itself when nothing had come, a
    // note that the answer is incomplete when some had; the set-up is offered for a key.
    void failuresShowInTheAnswer_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failureStart");
        QTest::addColumn<bool>("needsSetup");
        // The empty failureStart is not checked for rows without text; there the failure is
        // compared with the store's whole error instead.
        QTest::newRow("server error") << FixtureReply::failing(500, QStringLiteral("boom")) << true
                                      << QString() << QString() << false;
        QTest::newRow("no key") << FixtureReply::answer(QStringLiteral("unused")) << false
                                << QString() << QString() << true;
        // By the third event the whole text has arrived but the end of the message has not, so
        // text is kept and the answer still counts as incomplete.
        FixtureReply cut = FixtureReply::answer(QStringLiteral("The first half"));
        cut.cutAfterEvents = 3;
        QTest::newRow("dropped connection")
            << cut << true << QStringLiteral("The first half")
            << QString(ChatStore::kAnswerIncomplete) << false;
        // Unlike the dropped connection, this reply stops because of the token limit. Both must
        // end with the same incomplete note.
        FixtureReply limit = FixtureReply::answer(QStringLiteral("Cut at the limit"));
        limit.hitTokenLimit = true;
        QTest::newRow("output-token limit")
            << limit << true << QStringLiteral("Cut at the limit")
            << QString(ChatStore::kAnswerIncomplete) << false;
    }
    void failuresShowInTheAnswer()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(bool, withKey);
        QFETCH(QString, text);
        QFETCH(QString, failureStart);
        QFETCH(bool, needsSetup);
        // Undoes the key that init saved, for this row only.
        if (!withKey)
            KeychainStore::deleteSecret(AIService::kKeychainService, QStringLiteral("anthropic"));
        TurnBench bench;
        bench.anthropic.script({reply});
        ChatStore &store = *bench.store;
        QVERIFY(store.send(QStringLiteral("Hello"), bench.config()));
        QVERIFY(bench.waitForTurnEnd());
        const ChatMessage &answer = store.messages().at(1);
        QVERIFY(store.errorText());
        QVERIFY2(answer.failure, qPrintable(answer.rawText));
        QCOMPARE(answer.failureNeedsSetup, needsSetup);
        if (text.isEmpty()) {
            // Nothing had come: the failure is the answer.
            QCOMPARE(*answer.failure, *store.errorText());
            // With no answer text, the message shows the error behind a warning sign, while the
            // failure field holds the same error without it.
            QCOMPARE(answer.rawText, QStringLiteral("⚠️ ") + *store.errorText());
        } else {
            QVERIFY2(answer.rawText.startsWith(text), qPrintable(answer.rawText));
            QVERIFY2(answer.failure->startsWith(failureStart), qPrintable(*answer.failure));
        }
        QVERIFY(store.canRetry());
        // Retry runs the turn again in place of the failed answer.
        bench.anthropic.script({FixtureReply::answer(QStringLiteral("Fine now"))});
        // The key has to be back before retry, or the second attempt would fail for the same
        // reason as the first.
        if (!withKey)
            KeychainStore::saveSecret(QStringLiteral("sk-test-key"), AIService::kKeychainService,
                                      QStringLiteral("anthropic"));
        QVERIFY(store.retry());
        QVERIFY(bench.waitForTurnEnd());
        // Still two messages: the retry fills the failed answer's place instead of adding another
        // pair. The failure, the store's error and the offer to retry are all gone after it
        // succeeds.
        QCOMPARE(store.messages().size(), 2);
        QCOMPARE(store.messages().at(1).rawText, QStringLiteral("Fine now"));
        QVERIFY(!store.messages().at(1).failure);
        QVERIFY(!store.errorText());
        QVERIFY(!store.canRetry());
    }

    // A refused or failed tool call is a failed row with its reason, not a done one.
    void refusedToolCallsShowTheirReason()
    {
        REQUIRE_POSTGRES();
        const DatabaseSessionPtr session = openPostgres();
        TurnBench bench;
        // All three calls arrive in one reply, so the case also shows that a refused call and a
        // failed one do not keep the third from running.
        bench.anthropic.script(
            {FixtureReply::calling({{QStringLiteral("w1"), QStringLiteral("run_sql"),
                                     QJsonObject {{QStringLiteral("sql"),
                                                   QStringLiteral("delete from nowhere")}}},
                                    {QStringLiteral("f1"), QStringLiteral("run_sql"),
                                     QJsonObject {{QStringLiteral("sql"),
                                                   QStringLiteral("select * from no_such_t")}}},
                                    {QStringLiteral("ok"), QStringLiteral("run_sql"),
                                     QJsonObject {{QStringLiteral("sql"),
                                                   QStringLiteral("select 1")}}}}),
             FixtureReply::answer(QStringLiteral("Done."))});
        QVERIFY(bench.store->send(QStringLiteral("Go"), bench.config(nullptr, session)));
        QVERIFY(bench.waitForTurnEnd());
        // Keyed by call id, so each row can be looked up whatever order the segments are in.
        QMap<QString, ToolActivity> rows;
        for (const ChatSegment &segment : bench.store->messages().at(1).segments) {
            if (const ToolActivity *activity = segment.toolActivity())
                rows.insert(activity->callID, *activity);
        }
        QCOMPARE(rows.size(), 3);
        // The table does not exist either, but the reason speaks of a write statement, not of a
        // missing table. The refusal therefore comes from what the statement is, before the server
        // could object.
        QVERIFY(rows.value(QStringLiteral("w1")).failure.value_or(QString()).contains(
            QStringLiteral("write statement")));
        QVERIFY(rows.value(QStringLiteral("f1")).failure.value_or(QString()).contains(
            QStringLiteral("no_such_t")));
        QVERIFY(rows.value(QStringLiteral("ok")).done);
        QVERIFY(!rows.value(QStringLiteral("ok")).failure);
    }

    // A failing statement quotes the cell it failed on. While the model may not read results,
    // the request that carries the failure back holds none of it; the card shows it all. The
    // failure goes back as the model's own run_sql's answer, or in the automatic fix of an
    // answer's card the user ran. MariaDB answers a read's bad cell with a warning, never an
    // error quoting it; a strict-mode write does quote it.
    void failuresCarryNoValuesUnlessTheModelReads_data()
    {
        QTest::addColumn<DatabaseEngine>("engine");
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("readResults");
        // Each statement makes its engine fail on the stored text itself: Postgres cannot read it
        // as an integer, SQLite cannot use it as a JSON path, and MariaDB in strict mode cannot
        // store it in an int column.
        const QString pgCast = QStringLiteral("select cast(s as integer) from %1");
        const QString sqlitePath = QStringLiteral("select json_extract('{}', s) from %1");
        const QString strictWrite = QStringLiteral("update %1 set n = s");
        // Four engine and route pairs, each with reading off and on, give eight rows. The "on"
        // rows show that the value would reach the model if nothing held it back.
        for (const bool read : {false, true}) {
            const char *how = read ? "reading on" : "reading off";
            QTest::addRow("postgres, run_sql, %s", how)
                << DatabaseEngine::postgres << false << pgCast << read;
            QTest::addRow("sqlite, run_sql, %s", how)
                << DatabaseEngine::sqlite << false << sqlitePath << read;
            QTest::addRow("postgres, card, %s", how)
                << DatabaseEngine::postgres << true << pgCast << read;
            QTest::addRow("mariadb, card, %s", how)
                << DatabaseEngine::mysql << true << strictWrite << read;
        }
    }
    void failuresCarryNoValuesUnlessTheModelReads()
    {
        QFETCH(DatabaseEngine, engine);
        QFETCH(bool, card);
        QFETCH(QString, failing);
        QFETCH(bool, readResults);
        VANTOREL_REQUIRE_ENGINE(engine);
        // Declared before the session, so the session that may have its SQLite file open in here
        // is destroyed before the directory is removed.
        QTemporaryDir dir;
        EngineConnection options;
        options.sqlitePath = dir.filePath(QStringLiteral("secrets.sqlite"));
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
        test::waitFor(session->connect(test::engineParameters(engine, options), nullptr));
        const QString table
            = QStringLiteral("sec_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        // A fixed prefix followed by 32 random hex digits, so finding those digits in a request
        // can only mean that this cell was copied into it.
        const QString secret
            = QStringLiteral("SCRAM-SHA-256$4096:") + QUuid::createUuid().toString(QUuid::Id128);
        // The number column is left null by the insert and serves only the MariaDB update.
        test::waitFor(session->run(QStringLiteral("create table %1 (s text, n int)").arg(table)));
        test::waitFor(
            session->run(QStringLiteral("insert into %1 (s) values ('%2')").arg(table, secret)));
        const QString sql = failing.arg(table);

        TurnBench bench;
        QString shown;
        QList<QJsonObject> requests;
        if (card) {
            // This route uses the workspace's own chat store and not the bench's. The bench still
            // supplies the fixture, so the workspace's chat has to be pointed at the same address.
            WorkspaceOptions seams;
            seams.chatServices.ai.anthropicBaseURL = bench.anthropic.baseURL();
            seams.chatServices.ai.modelLimits.maxRetries = 0;
            seams.makeSchemaProvider = [](ConsoleSink) {
                return std::make_shared<EmptySchemaProvider>();
            };
            const WorkspaceStatePtr workspace
                = WorkspaceState::create(session->connectionID(), session, false, seams);
            // The setting is given both to the workspace and to the turn config below, so the two
            // cannot disagree about what the row tests.
            workspace->setAiReadResults(readResults);
            ChatStore &chat = *workspace->chat();
            ChatStore::TurnConfig config = bench.config(nullptr, session);
            config.readResults = readResults;
            chat.setLastConfig(config);
            bench.anthropic.script({FixtureReply::answer(QStringLiteral("It failed."))});
            const auto proposal = SQLProposal::make(sql);
            auto prose = ProseSegment::make(sql);
            // The blocks are set by hand so that the card and the chat hold the same proposal
            // object. The store finds the message for a follow-up by the proposal's id.
            prose->setBlocks(QList {ChatBlock::sql(proposal)});
            ChatMessage answer = ChatMessage::make(ChatRole::assistant);
            answer.segments.append(ChatSegment::prose(prose));
            chat.setMessages({ChatMessage::make(ChatRole::user, QStringLiteral("Fix it")), answer});
            SQLCardRun::Inputs inputs;
            inputs.proposal = proposal;
            inputs.state = workspace;
            inputs.proposed = true;
            inputs.isLatest = true;
            SQLCardRun run(std::move(inputs));
            run.cameOnScreen();
            run.runTapped();
            // A write asks first; the user says yes.
            if (run.confirmWrite())
                run.answerWriteConfirmation(true);
            // The two waits cannot be merged into a check of isStreaming. Right after the run
            // fails, the follow-up may not have started yet, so the second wait asks for the
            // request to have arrived as well as for the turn to be over.
            QVERIFY(QTest::qWaitFor([&] { return proposal->run().isFailed(); }, 15000));
            QVERIFY(QTest::qWaitFor(
                [&] { return bench.anthropic.requestBodies().size() == 1 && !chat.isStreaming(); },
                15000));
            shown = std::get<RunState::Failed>(proposal->run().value).message;
            requests = bench.anthropic.requestBodies();
        } else {
            bench.anthropic.script(
                {FixtureReply::calling({{QStringLiteral("r1"), QStringLiteral("run_sql"),
                                         QJsonObject {{QStringLiteral("sql"), sql}}}}),
                 FixtureReply::answer(QStringLiteral("It failed."))});
            ChatStore::TurnConfig config = bench.config(nullptr, session);
            config.readResults = readResults;
            QVERIFY(bench.store->send(QStringLiteral("Read it"), config));
            QVERIFY(bench.waitForTurnEnd());
            const ChatMessage &reply = bench.store->messages().at(1);
            QCOMPARE(reply.toolRuns.size(), 1);
            QVERIFY(reply.toolRuns.at(0)->run().isFailed());
            shown = std::get<RunState::Failed>(reply.toolRuns.at(0)->run().value).message;
            requests = bench.anthropic.requestBodies();
            // The first request holds the question, and the second carries the tool result back.
            // The check below reads the last one, which on both routes is the one with the
            // failure.
            QCOMPARE(requests.size(), 2);
        }
        // The user's card shows the whole error.
        QVERIFY2(shown.contains(secret), qPrintable(shown));
        const QString sent
            = QString::fromUtf8(QJsonDocument(requests.last()).toJson(QJsonDocument::Compact));
        // Makes sure the inspected request is the one that reports the failure; otherwise a
        // missing value would prove nothing.
        QVERIFY2(sent.contains(card ? QStringLiteral("The previous query failed")
                                    : QStringLiteral("tool_result")),
                 qPrintable(sent));
        // The value's own characters, whichever way JSON writes the "$".
        const QString tail = secret.section(u':', 1);
        // With reading off the digits must be absent, with reading on they must be present, so one
        // comparison covers both halves of the data table.
        QCOMPARE(sent.contains(tail), readResults);
        test::waitFor(session->run(QStringLiteral("drop table %1").arg(table)));
    }

    // Stop during the model's own run_sql ends the statement on the server, not only the wait.
    void stopEndsTheModelsStatementOnTheServer()
    {
        REQUIRE_POSTGRES();
        const DatabaseSessionPtr session = openPostgres();
        const DatabaseSessionPtr observer = openPostgres();
        // The marker goes into an SQL comment, so the server lists it as part of the running
        // query's text and the observer can find this one statement among others.
        const QString marker = QUuid::createUuid().toString(QUuid::Id128);
        TurnBench bench;
        bench.anthropic.script(
            {FixtureReply::calling(
                 {{QStringLiteral("r1"), QStringLiteral("run_sql"),
                   QJsonObject {{QStringLiteral("sql"),
                                 QStringLiteral("select pg_sleep(60) /* %1 */").arg(marker)}}}}),
             FixtureReply::answer(QStringLiteral("done"))});
        ChatStore &store = *bench.store;
        QVERIFY(store.send(QStringLiteral("Sleep"), bench.config(nullptr, session)));
        // After arg the pattern is the marker between two percent signs. The observer's own query
        // contains the marker too, so its backend is excluded; without that the count would never
        // fall to 0.
        const QString running
            = QStringLiteral("select count(*) from pg_stat_activity where query like '%%1%' and "
                             "state = 'active' and pid <> pg_backend_pid()")
                  .arg(marker);
        auto runningCount = [&] {
            return firstCell(test::waitFor(observer->run(running)));
        };
        // Waits until the server is executing the statement. Stopping earlier could pass simply
        // because it had never begun.
        QTRY_COMPARE_WITH_TIMEOUT(runningCount(), QStringLiteral("1"), 20000);

        store.stop();
        // The sleep lasts 60 seconds, while the waits allow at most 20 and 10, so a count of 0
        // means the statement was ended and did not just finish.
        QTRY_COMPARE_WITH_TIMEOUT(runningCount(), QStringLiteral("0"), 10000);
        QVERIFY(!store.isStreaming());
    }

    // New Chat resets only the runs that stand somewhere: each reset makes the chat's views
    // refresh, and thousands of cards never run froze the window for seconds.
    void newChatResetsOnlyRunsThatStandSomewhere()
    {
        TurnBench bench;
        ChatStore &store = *bench.store;
        QList<std::shared_ptr<SQLProposal>> proposals;
        for (int i = 0; i < 50; ++i) {
            store.addProposedQuery(std::nullopt, std::nullopt,
                                   QStringLiteral("select %1").arg(i));
            // The list holds its own references, so the proposals can still be inspected after
            // newChat has dropped the messages.
            proposals.append(sqlBlockOf(store.messages().last()));
        }
        proposals[7]->setRun(RunState::failed(QStringLiteral("no such table")));
        proposals[9]->setRun(RunState::success(QueryResult(), 0));
        int changes = 0;
        // Connected only after the two runs are set, so those changes are not counted. Of 50
        // proposals, 48 are idle already and must stay silent, which leaves exactly two signals.
        for (const auto &proposal : std::as_const(proposals))
            connect(proposal.get(), &SQLProposal::runChanged, this, [&changes] { ++changes; });

        store.newChat();
        QCOMPARE(changes, 2);
        for (const auto &proposal : std::as_const(proposals))
            QVERIFY(proposal->run().isIdle());
        QVERIFY(store.messages().isEmpty());
    }

    // New Chat stops a card's statement on the server, and its late outcome reaches nothing.
    void newChatStopsARunningCard()
    {
        REQUIRE_POSTGRES();
        const DatabaseSessionPtr session = openPostgres();
        const DatabaseSessionPtr observer = openPostgres();
        const QString marker = QUuid::createUuid().toString(QUuid::Id128);
        TurnBench bench;
        ChatStore &store = *bench.store;
        // This config allows follow-ups and result reading, so if nothing is sent below, it is
        // because the chat was cleared and not because a setting forbade it.
        store.setLastConfig(bench.config(nullptr, session));
        store.addProposedQuery(std::nullopt, std::nullopt,
                               QStringLiteral("select pg_sleep(30) /* %1 */").arg(marker));
        const auto proposal = sqlBlockOf(store.messages().last());
        // A QCoro task starts running when it is called, so the card is already marked as running
        // on return. The task is kept and awaited later, since it holds a raw pointer to the
        // store.
        QCoro::Task<> card = runCard(&store, session, proposal);
        const QString running
            = QStringLiteral("select count(*) from pg_stat_activity where query like '%%1%' and "
                             "state = 'active' and pid <> pg_backend_pid()")
                  .arg(marker);
        auto runningCount = [&] {
            return firstCell(test::waitFor(observer->run(running)));
        };
        // Both the reported backend id and the observer must confirm the statement is under way
        // before newChat is tried on it.
        QTRY_VERIFY(proposal->backendPID());
        QTRY_COMPARE(runningCount(), QStringLiteral("1"));

        store.newChat();
        QVERIFY(proposal->run().isIdle());
        // Once the task has finished, the card has delivered its late outcome to the store. The
        // checks that follow would prove little if they ran before that.
        QVERIFY(awaitTask(std::move(card)));
        // The statement would sleep for 30 seconds, so disappearing within 5 shows that it was
        // cancelled on the server.
        QTRY_COMPARE_WITH_TIMEOUT(runningCount(), QStringLiteral("0"), 5000);
        QVERIFY(store.messages().isEmpty());
        // Neither a message, a latest result, a new turn nor a request may come from the outcome
        // of a card whose chat is gone.
        QVERIFY(store.latestResultIDs().isEmpty());
        QVERIFY(!store.isStreaming());
        QCOMPARE(bench.anthropic.requestBodies().size(), 0);
    }
};

// The moc output has to be included below because the test class, with its Q_OBJECT macro, is
// defined in this source file and not in a header.
VANTOREL_TEST_MAIN(ChatTurnsTest)
#include "tst_chat_turns.moc"
