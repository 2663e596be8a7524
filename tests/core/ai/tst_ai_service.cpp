/*
 * Tests the service that turns a chat history into a streamed model answer, by running it against
 * fixture servers that speak the Anthropic, OpenAI Responses and Chat Completions interfaces. A
 * typical case builds a Servers, scripts a fixture's replies, drains the service's stream into an
 * Outcome, and then compares the events read, the requests the fixture recorded and the entry left
 * in the shared LLMLogger. The keychain backend and the logger are shared by the whole process, so
 * init() resets both before each test row. A key has to be stored before the turn starts, and the
 * Servers object has to outlive the services and streams made from it.
 */
#include "fixtures/AnthropicFixture.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/ChatCompletionsFixture.h"
#include "fixtures/FakeSchemaProvider.h"
#include "fixtures/ResponsesFixture.h"
#include "fixtures/ScriptedLanguageModel.h"
#include "fixtures/TestSupport.h"

#include "core/ai/AIService.h"
#include "core/ai/AssistantTools.h"
#include "core/ai/ChatStore.h"
#include "core/ai/LLMLogger.h"
#include "core/ai/OllamaModelStore.h"
#include "core/ai/OllamaProvider.h"
#include "core/ai/OllamaService.h"
#include "core/ai/llm/LLMTextStream.h"
#include "core/database/PostgresDialect.h"
#include "core/platform/UserDefaults.h"
#include "core/schema/SchemaIndexStore.h"
#include "core/store/KeychainStore.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

// The tests search bodies, log entries and log lines for this text, so no other prompt, reply or
// message in these tests may contain it.
const QString kKey = QStringLiteral("sk-test-SECRET-90210");
const QString kSystem = QStringLiteral("You are terse.");

QList<ChatTurn> history()
{
    // Several tests count on this shape: three turns, an assistant turn in the middle, and a user
    // turn at the end, whose text is what the log records as the user prompt.
    return {{ChatRole::user, QStringLiteral("first question")},
            {ChatRole::assistant, QStringLiteral("first answer")},
            {ChatRole::user, QStringLiteral("how many users?")}};
}

// Everything a turn's stream gave, up to its end.
struct Outcome
{
    // Holds the events in reading order, those that came before a failure included.
    QList<ChatStreamEvent> events;
    std::exception_ptr error;

    QString text() const
    {
        // Joins the text events alone. Separators between steps arrive as text too, so they are
        // part of the result, while reasoning and tool events are skipped.
        QString text;
        for (const ChatStreamEvent &event : events) {
            if (const auto *piece = std::get_if<ChatStreamEvent::Text>(&event.value))
                text += piece->text;
        }
        return text;
    }
    QString errorText() const { return error ? errorDescription(error) : QString(); }
};

// Reads until next() gives no value, which is the normal end, or throws, which is a failed turn.
// The stream and the outcome are passed as pointers and must stay alive until the task finishes.
QCoro::Task<> readAll(ChatEventStream *stream, Outcome *outcome, int pauseEvery = 0)
{
    int seen = 0;
    try {
        while (std::optional<ChatStreamEvent> event = co_await stream->next()) {
            outcome->events.append(*event);
            // The count moves only when pausing is asked for, because the left side of the && is
            // tested first. With pauseEvery 5 the reader sleeps after events 5, 10, 15 and so on,
            // which makes it slower than the server.
            if (pauseEvery > 0 && ++seen % pauseEvery == 0)
                co_await QCoro::sleepFor(1ms);
        }
    } catch (...) {
        // Keeps the exception as data, so the task itself ends normally and a test can look at
        // both the error and the events read before it.
        outcome->error = std::current_exception();
    }
}

// Owns the stream for the whole read: the parameter lives until this function returns, so the
// pointer given to readAll stays valid while the task runs. Tests that need the stream afterwards
// call readAll themselves.
Outcome readToEnd(ChatEventStream stream, int pauseEvery = 0)
{
    Outcome outcome;
    awaitTask(readAll(&stream, &outcome, pauseEvery));
    return outcome;
}

// Takes its input by value, so the coroutine frame holds its own copy even if the caller's value
// is gone by the time the body runs.
QCoro::Task<QJsonValue> echo(QJsonValue input)
{
    co_return QJsonObject {{QStringLiteral("echo"), input.toObject().value(QStringLiteral("text"))}};
}

LLMToolSet echoTools()
{
    LLMTool tool;
    tool.description = QStringLiteral("Echoes its text.");
    tool.inputSchema = QJsonObject {{QStringLiteral("type"), QStringLiteral("object")}};
    tool.execute = [](QJsonValue input) { return echo(std::move(input)); };
    // The tool's name exists only as the key of the set. It has to match the name in echoCall(),
    // otherwise the call counts as one the model was not offered.
    return {{QStringLiteral("echo"), tool}};
}

FixtureToolCall echoCall(const QString &id, const QString &text = QStringLiteral("x"))
{
    return {id, QStringLiteral("echo"), QJsonObject {{QStringLiteral("text"), text}}};
}

// A clock that has moved 1500.7 ms at every look after the first.
MonotonicClock steppingClock()
{
    // The counter is behind a shared pointer, so copies of the returned function go on counting
    // together instead of each starting again at zero.
    auto looks = std::make_shared<int>(0);
    // The first look gives 0, the second 1500.7 ms, the third 3001.4 ms. The cast comes before the
    // multiplication because twice 1'500'700'000 no longer fits a 32-bit int.
    return [looks] { return std::chrono::nanoseconds(qint64((*looks)++) * 1'500'700'000); };
}

// One Chat Completions chunk of content, as an OpenAI-compatible server streams it.
QByteArray contentChunk(const QString &text)
{
    // The null finish_reason tells the client that the answer goes on, so a stream made of these
    // chunks alone stays unfinished until closingChunks() follows.
    const QJsonObject data {
        {QStringLiteral("choices"),
         QJsonArray {QJsonObject {{QStringLiteral("index"), 0},
                                  {QStringLiteral("delta"), QJsonObject {{QStringLiteral("content"), text}}},
                                  {QStringLiteral("finish_reason"), QJsonValue::Null}}}}};
    // The blank line ends one server-sent event. Without it a client would join this chunk with
    // the next one.
    return "data: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray closingChunks()
{
    // An empty delta with a finish reason ends the answer without adding text, and the [DONE] line
    // after it ends the stream.
    const QJsonObject data {
        {QStringLiteral("choices"),
         QJsonArray {QJsonObject {{QStringLiteral("index"), 0},
                                  {QStringLiteral("delta"), QJsonObject()},
                                  {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}}};
    return "data: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\ndata: [DONE]\n\n";
}

// Every text field of a log entry, to look for what must never be in one.
QString entryText(const LLMLogEntry &entry)
{
    QString failure;
    if (const auto *f = std::get_if<LLMLogEntry::Failure>(&entry.status))
        failure = f->message;
    // Absent optional fields count as empty. The newline keeps the end of one field and the start
    // of the next from forming a match together. A text field added to LLMLogEntry has to be added
    // here too, or the key test will not look at it.
    return QStringList {entry.providerID, entry.modelID, entry.systemPrompt, entry.userPrompt,
                        entry.rawRequestBody.value_or(QString()),
                        entry.responseText.value_or(QString()),
                        entry.rawResponseBody.value_or(QString()), failure}
        .join(QLatin1Char('\n'));
}

// Log lines of every category, debug included, while it lives.
class CapturedLog
{
public:
    CapturedLog()
    {
        // The rule switches on debug output for every category, since lines that are filtered out
        // would never reach the handler and could not be checked.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        // Set before the handler is installed, so the first line that arrives already has a list
        // to go to. The pointer is static, so only one CapturedLog may live at a time.
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog()
    {
        // Gives the previous handler back first, so new messages go there before the list is let
        // go.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList lines() const
    {
        // Copies the list under the lock, because Qt may call a message handler from other threads
        // while the test reads.
        QMutexLocker lock(&s_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&s_mutex);
        // A message that comes in when no CapturedLog is active is dropped.
        if (s_lines)
            s_lines->append(message);
    }
    // Static because Qt takes a plain function as its message handler, which cannot carry an
    // object along. The handler reaches the current object's list through s_lines.
    static inline QMutex s_mutex;
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The three fixture servers, and an Ollama service whose address (with a trailing slash the
// service trims) points at the Chat Completions one.
class Servers
{
public:
    Servers()
        : m_defaults(m_dir.filePath(QStringLiteral("defaults.ini"))), m_ollama(m_defaults, m_models)
    {
        // The fixtures have to listen before service() or the setting below asks them for their
        // addresses.
        anthropic.listen();
        responses.listen();
        chat.listen();
        // Written after m_ollama was constructed, so the service has to read the address later
        // than in its constructor for the Ollama turns to reach the chat fixture.
        m_defaults.setValue(QStringLiteral("ollama.baseURL"),
                            chat.baseURL().toString() + QLatin1Char('/'));
    }

    // Takes the options by value and overwrites only the addresses, the Ollama service and the
    // retry limit, so a caller's clock, provider lookup or stream limits stay in force. The result
    // holds a pointer into this object.
    AIService service(AIServiceOptions options = {})
    {
        options.anthropicBaseURL = anthropic.baseURL();
        options.openAIBaseURL = responses.baseURL();
        options.ollama = &m_ollama;
        // Without retries a failing reply costs exactly one request, which the tests that count
        // requests depend on.
        options.modelLimits.maxRetries = 0;
        return AIService(std::move(options));
    }

    ModelFixture &fixture(const QString &providerID)
    {
        if (providerID == QLatin1String("anthropic"))
            return anthropic;
        if (providerID == QLatin1String("openai"))
            return responses;
        // Everything that is not Anthropic or OpenAI goes to the Chat Completions fixture, which
        // is where the Ollama service points.
        return chat;
    }

    // Sums over all three fixtures, so a zero proves that no interface was called, not just that
    // the expected one was left alone.
    int modelCalls() const
    {
        return int(anthropic.requestBodies().size() + responses.requestBodies().size()
                   + chat.requestBodies().size());
    }

    AnthropicFixture anthropic;
    ResponsesFixture responses;
    ChatCompletionsFixture chat;

private:
    // The order of these members matters: the defaults file lies in the directory, and the Ollama
    // service is built from the defaults and the models. Members are destroyed in reverse, so the
    // service goes before what it was built from.
    QTemporaryDir m_dir;
    UserDefaults m_defaults;
    OllamaModelStore m_models;
    OllamaService m_ollama;
};

// For tests that treat the three providers alike. The row's value is used both as the provider id
// and to pick the fixture and the model.
void addProviderRows()
{
    QTest::addColumn<QString>("provider");
    QTest::newRow("anthropic") << QStringLiteral("anthropic");
    QTest::newRow("openai") << QStringLiteral("openai");
    QTest::newRow("ollama") << QStringLiteral("ollama");
}

QString modelFor(const QString &provider)
{
    if (provider == QLatin1String("anthropic"))
        return QStringLiteral("claude-haiku-4-5-20251001");
    if (provider == QLatin1String("openai"))
        return QStringLiteral("gpt-5-mini");
    // Any id other than the two hosted ones gets the Ollama model name, matching the fallback of
    // Servers::fixture().
    return QStringLiteral("llama3.2");
}

QJsonArray chatMessages(const QJsonObject &body)
{
    return body.value(QStringLiteral("messages")).toArray();
}

RelationInfo relation(qint64 id, const char *schema, const char *name)
{
    // Sets only the fields the assistant tools test needs. The id has to be the one its columns
    // are filed under.
    RelationInfo r;
    r.id = id;
    r.schema = QString::fromLatin1(schema);
    r.name = QString::fromLatin1(name);
    r.kind = RelationKind::table;
    return r;
}

} // namespace

// Lets these types be columns of a test data table. The declarations have to come before the first
// addColumn or QFETCH that uses them, and at global scope.
Q_DECLARE_METATYPE(FixtureReply)
Q_DECLARE_METATYPE(std::optional<QString>)

class AIServiceTest : public QObject
{
    Q_OBJECT

private:
    // The same object KeychainStore works on, kept here so a test can make its next call fail.
    std::shared_ptr<InMemoryKeychainBackend> m_keychain;

    static const LLMLogEntry &onlyEntry()
    {
        // Gives the last entry and does not check that it is the only one. Tests to which the
        // number matters compare the size first. The log must not be empty here, because
        // constLast() needs an element.
        return LLMLogger::shared().entries().constLast();
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and again before each of its data rows, so keys
    // and log entries of one row cannot reach the next.
    void init()
    {
        m_keychain = std::make_shared<InMemoryKeychainBackend>();
        KeychainStore::setBackend(m_keychain);
        LLMLogger::shared().setEntries({});
    }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    // Each provider's turn reaches its interface with the stored key where the interface
    // wants it, and Ollama's with none at all.
    void streamsWithTheStoredKey_data() { addProviderRows(); }
    void streamsWithTheStoredKey()
    {
        QFETCH(QString, provider);
        Servers servers;
        ModelFixture &fixture = servers.fixture(provider);
        fixture.setDefaultReply(FixtureReply::answer(QStringLiteral("There are 42 users.")));
        // Ollama gets no key on purpose: the turn has to succeed without one, and the header check
        // below has to find none.
        if (provider != QLatin1String("ollama"))
            KeychainStore::saveSecret(kKey, AIService::kKeychainService, provider);

        // The arguments after the history are the tools, the output token limit and the
        // temperature. The temporary service lives until the whole statement ends, so it is still
        // there while readToEnd() drains the stream.
        const Outcome outcome = readToEnd(servers.service().stream(
            provider, modelFor(provider), kSystem, history(), std::nullopt, 512, 0.2));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.text(), QStringLiteral("There are 42 users."));

        QCOMPARE(fixture.server().requests().size(), 1);
        const HttpRequest &request = fixture.server().requests().first();
        if (provider == QLatin1String("anthropic")) {
            QCOMPARE(request.path(), QStringLiteral("/v1/messages"));
            QCOMPARE(request.header("x-api-key"), kKey.toUtf8());
        } else if (provider == QLatin1String("openai")) {
            QCOMPARE(request.path(), QStringLiteral("/v1/responses"));
            QCOMPARE(request.header("authorization"), "Bearer " + kKey.toUtf8());
        } else {
            QCOMPARE(request.path(), QStringLiteral("/v1/chat/completions"));
            QVERIFY(!request.headers.contains("authorization"));
            const QJsonObject body = fixture.requestBodies().first();
            QVERIFY(!body.contains(QStringLiteral("stream_options")));
            QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("llama3.2"));
            // The system prompt travels first, then the history in order.
            const QJsonArray messages = chatMessages(body);
            // One system message and the three turns of history(). That puts the assistant's turn
            // at index 2 and the last question at index 3.
            QCOMPARE(messages.size(), 4);
            QCOMPARE(messages.at(0)[QStringLiteral("content")].toString(), kSystem);
            QCOMPARE(messages.at(2)[QStringLiteral("role")].toString(), QStringLiteral("assistant"));
            QCOMPARE(messages.at(3)[QStringLiteral("content")].toString(), QStringLiteral("how many users?"));
        }
    }

    // Problems of the key and the provider end the stream with their text before anything is
    // sent; a keychain that fails counts as one without the key.
    void refusesWithoutAKeyOrAProvider_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<std::optional<QString>>("storedKey");
        // A status for the fake keychain to fail with. Zero means the keychain works.
        QTest::addColumn<qint32>("keychainFailure");
        QTest::addColumn<QString>("message");
        const QString missing = QStringLiteral("No API key set for this provider — add one in Settings.");
        QTest::newRow("anthropic, no key") << QStringLiteral("anthropic") << std::optional<QString>()
                                           << qint32(0) << missing;
        QTest::newRow("openai, empty key") << QStringLiteral("openai") << std::optional<QString>(QString())
                                           << qint32(0) << missing;
        QTest::newRow("keychain fails") << QStringLiteral("anthropic") << std::optional<QString>(kKey)
                                        << KeychainStore::kStatusAuthFailed << missing;
        // Shows the order of the checks: an unknown id without a key gets the message about the
        // key, so the key is asked for before the provider is looked up. The next row stores a key
        // and gets as far as the lookup.
        QTest::newRow("unknown id, no key") << QStringLiteral("x") << std::optional<QString>()
                                            << qint32(0) << missing;
        QTest::newRow("unknown id with a key") << QStringLiteral("x") << std::optional<QString>(kKey)
                                               << qint32(0) << QStringLiteral("Unknown AI provider “x”.");
    }
    void refusesWithoutAKeyOrAProvider()
    {
        QFETCH(QString, provider);
        QFETCH(std::optional<QString>, storedKey);
        QFETCH(qint32, keychainFailure);
        QFETCH(QString, message);
        Servers servers;
        if (storedKey)
            KeychainStore::saveSecret(*storedKey, AIService::kKeychainService, provider);
        // Armed after the key is saved. Set earlier, the failure would hit saveSecret() instead of
        // the service's own read.
        if (keychainFailure != 0)
            m_keychain->failNextCall(keychainFailure);

        const Outcome outcome = readToEnd(servers.service({.clock = steppingClock()}).stream(
            provider, QStringLiteral("m"), kSystem, history(), std::nullopt, 512, 0.2));
        QCOMPARE(outcome.errorText(), message);
        QVERIFY(outcome.events.isEmpty());
        QCOMPARE(servers.modelCalls(), 0);

        // A refused turn is logged as well, once, with the same text the reader gets. It has no
        // response text at all, which differs from an empty one.
        QCOMPARE(LLMLogger::shared().entries().size(), 1);
        QCOMPARE(onlyEntry().status, LLMLogEntry::Status(LLMLogEntry::Failure {message}));
        QCOMPARE(onlyEntry().providerID, provider);
        QCOMPARE(onlyEntry().responseText, std::nullopt);
    }

    // The key requirement is the catalogue's: a keyless backend that does not stream through
    // this service (a coding agent) is an unknown provider here, with or without a key.
    void readsTheKeyRequirementFromTheCatalogue()
    {
        Servers servers;
        AIServiceOptions options;
        // The lookup does find a provider for this id, so the refusal below cannot come from an
        // empty lookup.
        options.providers = [](const QString &id) -> std::shared_ptr<const LLMProvider> {
            if (id == QLatin1String("claude-code"))
                return std::make_shared<const OllamaProvider>(OllamaProviderOptions {.id = id});
            return nullptr;
        };
        const Outcome outcome = readToEnd(servers.service(options).stream(
            QStringLiteral("claude-code"), QStringLiteral("sonnet"), kSystem, history(),
            std::nullopt, 512, 0.2));
        // No key was stored, yet the message is not the one about a missing key. The id therefore
        // passed the key check as keyless and was refused as a provider.
        QCOMPARE(outcome.errorText(), QStringLiteral("Unknown AI provider “claude-code”."));
        QCOMPARE(servers.modelCalls(), 0);
    }

    // Text blocks of later steps keep a blank line from the text before them, adding only what
    // the earlier text lacks, and the separator reaches the chat as text of its own.
    void separatesTextBlocks_data()
    {
        QTest::addColumn<QString>("firstText");
        // The exact text events in order. For "Checking.\n" the earlier text already ends in one
        // newline, so the separator is a single "\n", and for "Checking.\n\n" there is none.
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("no earlier text") << QString() << QStringList {QStringLiteral("Done.")};
        QTest::newRow("ending without a newline")
            << QStringLiteral("Checking.") << QStringList {QStringLiteral("Checking."), QStringLiteral("\n\n"), QStringLiteral("Done.")};
        QTest::newRow("ending with one newline")
            << QStringLiteral("Checking.\n") << QStringList {QStringLiteral("Checking.\n"), QStringLiteral("\n"), QStringLiteral("Done.")};
        QTest::newRow("ending with a blank line")
            << QStringLiteral("Checking.\n\n") << QStringList {QStringLiteral("Checking.\n\n"), QStringLiteral("Done.")};
    }
    void separatesTextBlocks()
    {
        QFETCH(QString, firstText);
        QFETCH(QStringList, pieces);
        Servers servers;
        // The tool call in the first reply is what makes a second step happen, and with it a
        // second block of text that may need a separator.
        servers.chat.script({FixtureReply::calling({echoCall(QStringLiteral("c1"))}, firstText),
                             FixtureReply::answer(QStringLiteral("Done."))});

        const Outcome outcome = readToEnd(servers.service().stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, history(),
            echoTools(), 512, 0.2));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        // Collects the pieces one by one instead of using Outcome::text(), which would hide
        // whether the separator was an event of its own.
        QStringList texts;
        for (const ChatStreamEvent &event : outcome.events) {
            if (const auto *piece = std::get_if<ChatStreamEvent::Text>(&event.value))
                texts.append(piece->text);
        }
        QCOMPARE(texts, pieces);
        // The logged answer is the joined pieces, separators included, so log and chat show the
        // same text.
        QCOMPARE(onlyEntry().responseText, std::optional<QString>(pieces.join(QString())));
    }

    // The in-app tools run between steps: a described table finishes, a tool the model was not
    // offered fails, and the turn goes on to its answer.
    void runsTheAssistantTools()
    {
        auto provider = std::make_shared<FakeSchemaProvider>();
        SchemaTopLevel top;
        top.relations = Loaded<QList<RelationInfo>>::loaded({relation(1, "public", "users")});
        ColumnInfo email;
        email.name = QStringLiteral("email");
        email.dataType = QStringLiteral("text");
        // The key is the relation's id: 1 ties the email column to public.users.
        top.allColumns.insert(1, {email});
        provider->setTopLevel(top);
        SchemaIndexStore store(provider, std::make_shared<PostgresDialect>());
        store.refresh();
        // Loading finishes after refresh() has returned, so the event loop has to run until the
        // relations are there. The tools read this store.
        QTRY_VERIFY(store.relations().isLoaded());
        // Shared with the tools, which record in it the tables they looked at. The test reads it
        // after the turn.
        const InspectedTablesPtr inspected = std::make_shared<InspectedTables>();

        Servers servers;
        // Both calls belong to one model step, so the first reply covers them together and the
        // second reply answers the step after it.
        servers.chat.script(
            {FixtureReply::calling({{QStringLiteral("c1"), QStringLiteral("describe_table"),
                                     QJsonObject {{QStringLiteral("table"), QStringLiteral("users")}}},
                                    {QStringLiteral("c2"), QStringLiteral("drop_everything"), QJsonObject()}}),
             FixtureReply::answer(QStringLiteral("users has an email column."))});

        const Outcome outcome = readToEnd(servers.service().stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, history(),
            makeAssistantTools(&store, inspected, nullptr), 512, 0.2));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        // Both tools are announced before either result arrives, and results keep the order of the
        // calls. A failed tool is an event, not an error of the stream.
        const QList<ChatStreamEvent> expected {
            ChatStreamEvent::toolStarted(QStringLiteral("c1"), QStringLiteral("describe_table")),
            ChatStreamEvent::toolStarted(QStringLiteral("c2"), QStringLiteral("drop_everything")),
            ChatStreamEvent::toolFinished(QStringLiteral("c1"), QStringLiteral("describe_table")),
            ChatStreamEvent::toolFailed(QStringLiteral("c2"), QStringLiteral("drop_everything"),
                                        QStringLiteral("The model called the tool “drop_everything”, "
                                                       "which it was not offered.")),
            ChatStreamEvent::text(QStringLiteral("users has an email column."))};
        QCOMPARE(outcome.events, expected);
        // The model asked for "users", but the table is recorded under its schema-qualified name.
        QVERIFY(inspected->names().contains(QStringLiteral("public.users")));

        // The second step read the table's description and the failure.
        const QJsonArray messages = chatMessages(servers.chat.requestBodies().at(1));
        // Results come back as separate messages with the role tool, so their contents are joined
        // before searching for the column and the failure.
        QString toolAnswers;
        for (const QJsonValue &message : messages) {
            if (message[QStringLiteral("role")].toString() == QLatin1String("tool"))
                toolAnswers += message[QStringLiteral("content")].toString();
        }
        QVERIFY2(toolAnswers.contains(QStringLiteral("email")), qPrintable(toolAnswers));
        QVERIFY2(toolAnswers.contains(QStringLiteral("not offered")), qPrintable(toolAnswers));
    }

    // A turn without tools is one model call; with tools it stops after six, whatever the
    // model still wants to call.
    void stopsAfterItsSteps_data()
    {
        QTest::addColumn<bool>("withTools");
        QTest::addColumn<int>("calls");
        QTest::newRow("no tools") << false << 1;
        // The number is written out instead of taken from AIService::kMaxStepsWithTools, so a
        // change of that limit has to be made here as well.
        QTest::newRow("tools") << true << 6;
    }
    void stopsAfterItsSteps()
    {
        QFETCH(bool, withTools);
        QFETCH(int, calls);
        Servers servers;
        // Every reply asks for another call, so the model never ends the turn by itself and only
        // the step limit can.
        servers.chat.setDefaultReply(FixtureReply::calling({echoCall(QStringLiteral("again"))}));
        const Outcome outcome = readToEnd(servers.service().stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, history(),
            withTools ? std::optional<LLMToolSet>(echoTools()) : std::nullopt, 512, 0.2));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(servers.chat.requestBodies().size(), qsizetype(calls));
        // Running out of steps counts as a success, not as a failure or a cancellation.
        QCOMPARE(onlyEntry().status, LLMLogEntry::Status(LLMLogEntry::Success {}));
    }

    void logsASuccessfulTurn()
    {
        Servers servers;
        KeychainStore::saveSecret(kKey, AIService::kKeychainService, QStringLiteral("anthropic"));
        FixtureReply reply = FixtureReply::answer(QStringLiteral("42."));
        // Differs from the answer text, so the test can tell that the reader gets the reasoning as
        // its own event while the log keeps only the answer.
        reply.reasoning = QStringLiteral("Count the rows.");
        reply.inputTokens = 321;
        reply.outputTokens = 17;
        servers.anthropic.setDefaultReply(reply);

        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Outcome outcome = readToEnd(servers.service({.clock = steppingClock()}).stream(
            QStringLiteral("anthropic"), QStringLiteral("claude-haiku-4-5-20251001"), kSystem,
            history(), std::nullopt, 512, 0.2));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QVERIFY(outcome.events.contains(ChatStreamEvent::reasoning(QStringLiteral("Count the rows."))));

        QCOMPARE(LLMLogger::shared().entries().size(), 1);
        const LLMLogEntry &entry = onlyEntry();
        QVERIFY(!entry.id.isNull());
        // The lower bound has a millisecond of slack, so a timestamp rounded down does not fail
        // the test.
        QVERIFY(entry.timestamp >= before.addMSecs(-1) && entry.timestamp <= QDateTime::currentDateTimeUtc());
        QCOMPARE(entry.source, LLMLogEntry::Source::chat);
        QCOMPARE(entry.providerID, QStringLiteral("anthropic"));
        QCOMPARE(entry.modelID, QStringLiteral("claude-haiku-4-5-20251001"));
        QCOMPARE(entry.systemPrompt, kSystem);
        // Only the last user turn is logged as the prompt, not the first question or the whole
        // history.
        QCOMPARE(entry.userPrompt, QStringLiteral("how many users?"));
        // A chat turn leaves the raw bodies and the HTTP status unset, even when it succeeds.
        QCOMPARE(entry.rawRequestBody, std::nullopt);
        QCOMPARE(entry.rawResponseBody, std::nullopt);
        QCOMPARE(entry.httpStatus, std::nullopt);
        // Reasoning is shown, never logged as the answer.
        QCOMPARE(entry.responseText, std::optional<QString>(QStringLiteral("42.")));
        QCOMPARE(entry.inputTokens, std::optional<qint64>(321));
        QCOMPARE(entry.outputTokens, std::optional<qint64>(17));
        // The clock gives 0 at the start and 1500.7 ms at the end, and the fraction is cut off,
        // not rounded to 1501. A further look at the clock during the turn would make this 3001,
        // so the value also checks that only two are taken.
        QCOMPARE(entry.durationMS, std::optional<qint64>(1500));
        QCOMPARE(entry.status, LLMLogEntry::Status(LLMLogEntry::Success {}));
    }

    // An empty history logs an empty user prompt; an answer without text logs none.
    void logsAnEmptyTurn()
    {
        Servers servers;
        servers.chat.setDefaultReply(FixtureReply::answer(QString()));
        const Outcome outcome = readToEnd(servers.service().stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, {}, std::nullopt,
            512, 0.2));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(onlyEntry().userPrompt, QString());
        QCOMPARE(onlyEntry().responseText, std::nullopt);
    }

    // A failure the provider reports mid-answer ends the stream with its text, after the text
    // that came before it, and the log keeps both.
    void failsWithTheProvidersError_data()
    {
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("textBefore");
        FixtureReply midAnswer = FixtureReply::answer(QStringLiteral("Half an ans"));
        // The error follows text that was already sent, so this row ends after a partial answer.
        // The status row below fails before any text.
        midAnswer.errorEvent = true;
        midAnswer.errorMessage = QStringLiteral("model crashed");
        midAnswer.errorType = QStringLiteral("server_error");
        QTest::newRow("error event") << midAnswer << QStringLiteral("model crashed")
                                     << QStringLiteral("Half an ans");
        QTest::newRow("error status") << FixtureReply::failing(400, QStringLiteral("bad model name"))
                                      << QStringLiteral("bad model name") << QString();
    }
    void failsWithTheProvidersError()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(QString, message);
        QFETCH(QString, textBefore);
        Servers servers;
        servers.chat.setDefaultReply(reply);
        const Outcome outcome = readToEnd(servers.service().stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, history(),
            std::nullopt, 512, 0.2));
        QVERIFY(outcome.error);
        // Only asks that the provider's message is contained, since the error text may say more
        // around it. The log check below is strict: it has to hold exactly what the reader saw.
        QVERIFY2(outcome.errorText().contains(message), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.text(), textBefore);

        const LLMLogEntry &entry = onlyEntry();
        QCOMPARE(entry.status, LLMLogEntry::Status(LLMLogEntry::Failure {outcome.errorText()}));
        // A failure without earlier text is logged with no response text, not with an empty one.
        QCOMPARE(entry.responseText, textBefore.isEmpty() ? std::nullopt : std::optional<QString>(textBefore));
    }

    // A reader that drops the stream mid-answer stops the turn: the request is aborted, the
    // log says cancelled and keeps the text so far.
    void droppingTheStreamCancelsTheTurn()
    {
        Servers servers;
        FixtureReply reply = FixtureReply::answer(QStringLiteral("The first part"));
        // The reply stops partway, after its text is out but before it is finished. The turn can
        // then end only because the reader leaves.
        reply.stallAfterEvents = 2;
        servers.chat.setDefaultReply(reply);

        // Held by pointer so the test can destroy the stream at a chosen moment. The service is a
        // temporary that is gone after this statement, so the turn has to go on without it.
        auto stream = std::make_unique<ChatEventStream>(servers.service().stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, history(),
            std::nullopt, 512, 0.2));
        // The stream comes in as a parameter because a coroutine copies its parameters into its
        // frame, while a lambda's captures stay in the lambda object.
        auto firstEvent = [](ChatEventStream *events) -> QCoro::Task<std::optional<ChatStreamEvent>> {
            co_return co_await events->next();
        };
        const std::optional<ChatStreamEvent> first = test::await(firstEvent(stream.get()));
        QCOMPARE(first, std::optional<ChatStreamEvent>(ChatStreamEvent::text(QStringLiteral("The first part"))));
        // The entry is written when the turn ends, so none may exist while the answer is still
        // open.
        QVERIFY(LLMLogger::shared().entries().isEmpty());

        stream.reset();
        QVERIFY(servers.chat.server().waitForClosedStreams(1));
        // The turn winds up after the stream is destroyed, on the event loop, so the entry has to
        // be waited for.
        QTRY_COMPARE(LLMLogger::shared().entries().size(), 1);
        QCOMPARE(onlyEntry().status, LLMLogEntry::Status(LLMLogEntry::Cancelled {}));
        QCOMPARE(onlyEntry().responseText, std::optional<QString>(QStringLiteral("The first part")));
    }

    // Cancelling before the answer began ends the stream normally, without an error.
    void cancellingEndsTheStreamNormally()
    {
        Servers servers;
        FixtureReply reply = FixtureReply::answer(QStringLiteral("never read"));
        // Nothing of the answer is sent, so no text can slip into the events before the
        // cancellation.
        reply.stallAfterEvents = 0;
        servers.chat.setDefaultReply(reply);
        ChatEventStream stream = servers.service().stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, history(),
            std::nullopt, 512, 0.2);
        // Cancelling only after the request has arrived makes sure there is an open request to
        // abort, which the closed stream below confirms.
        QVERIFY(servers.chat.server().waitForRequests(1));
        stream.cancel();
        // The stream stays readable after cancel(). Reading it gives the end at once, with no
        // events and no exception.
        const Outcome outcome = readToEnd(std::move(stream));
        QVERIFY(!outcome.error);
        QVERIFY(outcome.events.isEmpty());
        QVERIFY(servers.chat.server().waitForClosedStreams(1));
        QTRY_COMPARE(LLMLogger::shared().entries().size(), 1);
        QCOMPARE(onlyEntry().status, LLMLogEntry::Status(LLMLogEntry::Cancelled {}));
    }

    // A multi-step Ollama turn whose model thinks aloud: the reasoning reaches the chat, the
    // next step gets the first step's text and tool call, and the history stays as it was.
    void ollamaTurnWithReasoning()
    {
        Servers servers;
        FixtureReply first = FixtureReply::calling({echoCall(QStringLiteral("c1"), QStringLiteral("users"))},
                                                   QStringLiteral("Let me look."));
        first.reasoning = QStringLiteral("Which table holds users?");
        FixtureReply second = FixtureReply::answer(QStringLiteral("Found it."));
        second.reasoning = QStringLiteral("The echo answered.");
        servers.chat.script({first, second});

        const Outcome outcome = readToEnd(servers.service().stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, history(),
            echoTools(), 512, 0.2));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        // The blank line comes after the second step's reasoning and directly before its text. It
        // is sent when new text begins, not when the step does.
        const QList<ChatStreamEvent> expected {
            ChatStreamEvent::reasoning(QStringLiteral("Which table holds users?")),
            ChatStreamEvent::text(QStringLiteral("Let me look.")),
            ChatStreamEvent::toolStarted(QStringLiteral("c1"), QStringLiteral("echo")),
            ChatStreamEvent::toolFinished(QStringLiteral("c1"), QStringLiteral("echo")),
            ChatStreamEvent::reasoning(QStringLiteral("The echo answered.")),
            ChatStreamEvent::text(QStringLiteral("\n\n")),
            ChatStreamEvent::text(QStringLiteral("Found it."))};
        QCOMPARE(outcome.events, expected);
        QCOMPARE(onlyEntry().responseText, std::optional<QString>(QStringLiteral("Let me look.\n\nFound it.")));

        const QJsonArray messages = chatMessages(servers.chat.requestBodies().at(1));
        // The system prompt, three turns of history, the first step's assistant message and the
        // tool's result make six. History turn i is therefore at index i + 1, the step at 4 and
        // the result at 5.
        QCOMPARE(messages.size(), 6);
        const QList<ChatTurn> turns = history();
        for (int i = 0; i < turns.size(); ++i)
            QCOMPARE(messages.at(i + 1)[QStringLiteral("content")].toString(), turns.at(i).text);
        const QJsonObject step = messages.at(4).toObject();
        QCOMPARE(step.value(QStringLiteral("content")).toString(), QStringLiteral("Let me look."));
        const QJsonObject call = step.value(QStringLiteral("tool_calls")).toArray().at(0).toObject();
        QCOMPARE(call.value(QStringLiteral("id")).toString(), QStringLiteral("c1"));
        QCOMPARE(call[QStringLiteral("function")][QStringLiteral("name")].toString(), QStringLiteral("echo"));
        QCOMPARE(messages.at(5)[QStringLiteral("role")].toString(), QStringLiteral("tool"));
        // Searches the whole serialised list, so the first step's reasoning would be found under
        // any field name.
        QVERIFY(!QJsonDocument(messages).toJson().contains("Which table holds users?"));
    }

    // What the client hands each step: Ollama's later steps lose the reasoning parts, the
    // hosted providers keep them (they send them back as the provider needs); the history's
    // own messages are never touched.
    void laterStepsOfOllamaLoseTheirReasoning_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("reasoningKept");
        QTest::newRow("ollama") << QStringLiteral("ollama") << false;
        QTest::newRow("anthropic") << QStringLiteral("anthropic") << true;
        QTest::newRow("openai") << QStringLiteral("openai") << true;
    }
    void laterStepsOfOllamaLoseTheirReasoning()
    {
        QFETCH(QString, provider);
        QFETCH(bool, reasoningKept);
        // One inner list per model step. The tool call in the first makes the second step happen,
        // and the metadata on the reasoning stands beside its text as a hosted provider would send
        // it.
        auto model = std::make_shared<ScriptedLanguageModel>(QList<QList<LLMStreamPart>> {
            {ScriptedLanguageModel::reasoning(QStringLiteral("hmm"), {{QStringLiteral("signature"), QStringLiteral("s1")}}),
             ScriptedLanguageModel::text(QStringLiteral("Let me look.")),
             ScriptedLanguageModel::call(QStringLiteral("c1"), QStringLiteral("echo"), QStringLiteral("{\"text\":\"a\"}"))},
            {ScriptedLanguageModel::text(QStringLiteral("Done."))}});
        // Checks the request the service builds without going through stream(), so no keychain,
        // server or provider is involved.
        const LLMStreamRequest request = AIService::generationRequest(
            provider, kSystem, history(), echoTools(), 256, 0.5);
        QCOMPARE(request.maxSteps, AIService::kMaxStepsWithTools);
        QCOMPARE(request.maxOutputTokens, std::optional<int>(256));
        QCOMPARE(request.temperature, std::optional<double>(0.5));
        // The hook that rewrites messages between steps is set only for the provider whose
        // reasoning has to go. The others get no hook at all.
        QCOMPARE(bool(request.prepareStep), !reasoningKept);

        LLMTextStream stream(model, request);
        auto drain = [](LLMTextStream *parts) -> QCoro::Task<> {
            // Reads the parts and throws them away. The stream has to be read to its end for the
            // second step to be requested.
            while (co_await parts->next()) { }
        };
        QVERIFY(awaitTask(drain(&stream)));
        QCOMPARE(model->requests().size(), 2);
        const QList<LLMMessage> sent = model->requests().at(1).messages;
        // Three history messages, the first step's assistant message and the tool result. The
        // system prompt is not in this list, unlike in the body sent over HTTP.
        QCOMPARE(sent.size(), 5);
        QCOMPARE(sent.first(3), (QList<LLMMessage> {LLMMessage::user(QStringLiteral("first question")),
                                                    LLMMessage::assistant(QStringLiteral("first answer")),
                                                    LLMMessage::user(QStringLiteral("how many users?"))}));
        QList<LLMContentPart::Kind> kinds;
        for (const LLMContentPart &part : sent.at(3).parts())
            kinds.append(part.kind);
        QList<LLMContentPart::Kind> expected {LLMContentPart::Kind::text, LLMContentPart::Kind::toolCall};
        // The step began with reasoning, so where it is kept it comes before the text and the
        // call.
        if (reasoningKept)
            expected.prepend(LLMContentPart::Kind::reasoning);
        QCOMPARE(kinds, expected);
        QCOMPARE(sent.at(3).parts().constLast().toolCallID, QStringLiteral("c1"));
        QCOMPARE(sent.at(4).role, LLMMessage::Role::tool);
    }

    void stripReasoningPartsRewritesOnlyWhatItMust()
    {
        const QJsonObject options {{QStringLiteral("cache"), true}};
        // Reasoning stands on both sides of the text, so the test fails if only the first or only
        // the leading part is removed.
        LLMMessage thinking = LLMMessage::assistant(QList<LLMContentPart> {
            LLMContentPart::reasoningPart(QStringLiteral("hmm")), LLMContentPart::textPart(QStringLiteral("A")),
            LLMContentPart::reasoningPart(QStringLiteral("more"))});
        thinking.providerOptions = options;
        const LLMMessage plain = LLMMessage::assistant(QStringLiteral("plain"));
        const LLMMessage parts = LLMMessage::assistant(QList<LLMContentPart> {LLMContentPart::textPart(QStringLiteral("B"))});
        const LLMMessage user = LLMMessage::user(QStringLiteral("q"));

        // No value means there was nothing to strip and the messages can be used as they are.
        QVERIFY(!stripReasoningParts({0, {user, plain, parts}}));
        // Once a message has reasoning, the whole list comes back, with the messages that had none
        // equal to the originals and in their places.
        const std::optional<QList<LLMMessage>> rewritten = stripReasoningParts({1, {user, thinking, plain}});
        QVERIFY(rewritten);
        LLMMessage expected = LLMMessage::assistant(QList<LLMContentPart> {LLMContentPart::textPart(QStringLiteral("A"))});
        // The message's own options have to survive the rewriting of its parts.
        expected.providerOptions = options;
        QCOMPARE(*rewritten, (QList<LLMMessage> {user, expected, plain}));
    }

    // The chat shows text as it arrives: the server holds the rest of its answer until the
    // first piece is in the transcript.
    void textReachesTheStoreAsItArrives()
    {
        Servers servers;
        servers.chat.server().setStreamHandler([](const HttpRequest &) -> std::optional<StreamedResponse> {
            StreamedResponse response;
            response.chunks = {contentChunk(QStringLiteral("Hello "))};
            // Keeps the response open after its one chunk, so the answer stays unfinished until
            // the test pushes the rest.
            response.closeAtEnd = false;
            return response;
        });
        ChatStore store;
        const CancellationToken task;
        const ChatStore::TurnTarget target = store.beginTurnMessage(task);
        // A QCoro task starts running when it is called, so consuming goes on in the event loop
        // while the test checks the store. The task is kept so its end can be awaited below.
        QCoro::Task<> consuming = store.consumeStream(
            target, servers.service().stream(QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")),
                                             kSystem, history(), std::nullopt, 512, 0.2));

        QTRY_COMPARE(store.messages().at(target.assistantIndex).rawText, QStringLiteral("Hello "));
        // The server is still holding the answer, so the text above cannot have waited for its
        // end.
        QCOMPARE(servers.chat.server().openStreamCount(), 1);
        servers.chat.server().pushToStream(contentChunk(QStringLiteral("world")) + closingChunks());
        servers.chat.server().closeStream();
        QVERIFY(awaitTask(std::move(consuming)));
        QCOMPARE(store.messages().at(target.assistantIndex).rawText, QStringLiteral("Hello world"));
        QVERIFY(!store.errorText());
    }

    // A reader slower than the model is caught up with, never flooded: the service waits for
    // room in the stream and nothing is lost or reordered.
    void waitsForRoomInTheStream()
    {
        Servers servers;
        // Built up as one block with its closing chunks, so the server sends all 400 pieces at
        // once and the slow reader is the only brake.
        QByteArray answer;
        QString expected;
        for (int i = 0; i < 400; ++i) {
            answer += contentChunk(QStringLiteral("w%1 ").arg(i));
            expected += QStringLiteral("w%1 ").arg(i);
        }
        answer += closingChunks();
        servers.chat.server().setStreamHandler([answer](const HttpRequest &) -> std::optional<StreamedResponse> {
            StreamedResponse response;
            response.chunks = {answer};
            return response;
        });
        AIServiceOptions options;
        options.streamLimits.maxEvents = 8;
        ChatEventStream stream = servers.service(options).stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, history(),
            std::nullopt, 512, 0.2);
        Outcome outcome;
        // The test keeps the stream itself, since its peak has to be read after the turn. The
        // reader pauses after every fifth event.
        QVERIFY(awaitTask(readAll(&stream, &outcome, 5)));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.text(), expected);
        // The stream may hold at most eight events at any moment, although 400 pieces passed
        // through it.
        QVERIFY(stream.peakEvents() <= 8);
        QCOMPARE(onlyEntry().responseText, std::optional<QString>(expected));
    }

    // A reader that gives up while the service waits for room stops the turn all the same.
    void droppingAFullStreamCancelsTheTurn()
    {
        Servers servers;
        QByteArray answer;
        for (int i = 0; i < 100; ++i)
            answer += contentChunk(QStringLiteral("w%1 ").arg(i));
        // The answer is complete on the server's side, so it is the lack of room and not a waiting
        // model that holds this turn open.
        answer += closingChunks();
        servers.chat.server().setStreamHandler([answer](const HttpRequest &) -> std::optional<StreamedResponse> {
            StreamedResponse response;
            response.chunks = {answer};
            return response;
        });
        AIServiceOptions options;
        options.streamLimits.maxEvents = 4;
        auto stream = std::make_unique<ChatEventStream>(servers.service(options).stream(
            QStringLiteral("ollama"), modelFor(QStringLiteral("ollama")), kSystem, history(),
            std::nullopt, 512, 0.2));
        // Nobody reads, so w0 to w3 fill the four places and the service waits with w4 in hand.
        // The later pieces never get that far, which is why the logged text ends at w4.
        QTRY_COMPARE(stream->peakEvents(), 4);
        // Gives the turn time to end wrongly. If it did not wait for room, it would finish and
        // leave an entry here.
        QTest::qWait(20);
        QVERIFY(LLMLogger::shared().entries().isEmpty());
        stream.reset();
        QTRY_COMPARE(LLMLogger::shared().entries().size(), 1);
        QCOMPARE(onlyEntry().status, LLMLogEntry::Status(LLMLogEntry::Cancelled {}));
        // The log keeps what the model sent, the piece that found no room included.
        QCOMPARE(onlyEntry().responseText, std::optional<QString>(QStringLiteral("w0 w1 w2 w3 w4 ")));
    }

    // The key goes into the provider's header and nowhere else: not into a body, a log entry
    // or a log line, also when the provider refuses it.
    void keepsTheKeyOutOfBodiesAndLogs_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("anthropic") << QStringLiteral("anthropic");
        QTest::newRow("openai") << QStringLiteral("openai");
    }
    void keepsTheKeyOutOfBodiesAndLogs()
    {
        QFETCH(QString, provider);
        Servers servers;
        ModelFixture &fixture = servers.fixture(provider);
        // The first turn uses two replies, the tool call and the answer after it, and the second
        // turn gets the refusal. The order has to match the order of the two turns below.
        fixture.script({FixtureReply::calling({echoCall(QStringLiteral("c1"))}, QStringLiteral("Looking.")),
                        FixtureReply::answer(QStringLiteral("Done.")),
                        FixtureReply::failing(401, QStringLiteral("invalid x-api-key"))});
        KeychainStore::saveSecret(kKey, AIService::kKeychainService, provider);

        // Installed after the key is stored and alive until the end of the test, so it sees the
        // lines of both turns.
        CapturedLog log;
        const AIService service = servers.service();
        const Outcome good = readToEnd(service.stream(provider, modelFor(provider), kSystem,
                                                      history(), echoTools(), 512, 0.2));
        QVERIFY2(!good.error, qPrintable(good.errorText()));
        const Outcome refused = readToEnd(service.stream(provider, modelFor(provider), kSystem,
                                                         history(), std::nullopt, 512, 0.2));
        QVERIFY(refused.error);
        QVERIFY(!refused.errorText().contains(kKey));

        // Two steps of the good turn and one refused request, which is not repeated because
        // retries are off.
        QCOMPARE(fixture.server().requests().size(), 3);
        for (const HttpRequest &request : fixture.server().requests()) {
            QVERIFY(!request.body.contains(kKey.toUtf8()));
            // Each request did carry the key in its headers, so the checks that it is absent
            // elsewhere are about a key that was really in use.
            QVERIFY(request.headerLines.join('\n').contains(kKey.toUtf8()));
        }
        // One entry per turn, not per request: the two steps of the first turn share one.
        QCOMPARE(LLMLogger::shared().entries().size(), 2);
        for (const LLMLogEntry &entry : LLMLogger::shared().entries())
            QVERIFY(!entryText(entry).contains(kKey));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(kKey), qPrintable(line));
    }
};

// The class has Q_OBJECT but is declared in a .cpp file, so the code moc generates for it has to
// be included below, after the class.
VANTOREL_TEST_MAIN(AIServiceTest)
#include "tst_ai_service.moc"
