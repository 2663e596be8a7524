/*
 * Drives the real workspace chat over three database engines and three model providers, nine rows
 * for each test. ServedChat starts loopback fixtures for the providers, writes the assistant's
 * row, fills a small table and shows the view over it. In one test the model answers with an SQL
 * block, in the other it calls run_sql as a tool; both expect a card with two rows and a second
 * model request that carries the table's data. A test calls open(), scripts the fixture and then
 * asks. The keychain backend and the key presence are shared by the process, so each ServedChat
 * sets them up anew.
 */
#include "fixtures/AnthropicFixture.h"
#include "fixtures/ChatCompletionsFixture.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/ResponsesFixture.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/SettingsStoreFile.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"
#include "WorkspaceChatDriving.h"

#include "core/ai/AIService.h"
#include "core/ai/AssistantSettings.h"
#include "core/ai/ChatStore.h"
#include "core/ai/OllamaModelStore.h"
#include "core/ai/OllamaService.h"
#include "core/ai/RunState.h"
#include "core/chat/SQLCardRun.h"
#include "core/platform/UserDefaults.h"
#include "core/sessions/DatabaseSession.h"
#include "core/store/Connection.h"
#include "core/store/KeychainStore.h"
#include "core/store/LLMSettings.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/chat/ChatAskField.h"
#include "ui/chat/ChatComposerBox.h"
#include "ui/chat/ChatMessageBubble.h"
#include "ui/chat/ChatTranscript.h"
#include "ui/chat/SQLCardSuccessView.h"
#include "ui/chat/SQLResultCard.h"
#include "ui/chat/ToolActivityRow.h"
#include "ui/chat/WorkspaceChatView.h"
#include "ui/results/DataTableView.h"
#include "ui/results/RowStoreTableModel.h"
#include "ui/workspace/EditorTabsContainer.h"
#include "ui/workspace/WorkspaceView.h"

#include <QJsonDocument>
#include <QLabel>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Milliseconds for each single wait, not for the whole test.
constexpr int kLong = 30000;

// Waits for the connect to finish before returning, so open() can run its statements on the
// session straight away.
DatabaseSessionPtr openSession(DatabaseEngine engine, const EngineConnection &options = {})
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), engine);
    vantorel::test::waitFor(session->connect(engineParameters(engine, options), nullptr));
    return session;
}

// Anything but the two named providers falls through to the Ollama model, so a further hosted
// provider would need its own branch.
QString modelFor(const QString &provider)
{
    if (provider == QLatin1String("anthropic"))
        return QStringLiteral("claude-haiku-4-5-20251001");
    if (provider == QLatin1String("openai"))
        return QStringLiteral("gpt-5-mini");
    return QStringLiteral("llama3.2");
}

// Crosses the lists into rows named like "postgres, openai". The engine travels as an int, which
// QFETCH can read without registering the enum, and the tests cast it back.
void addRows()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("provider");
    const QList<std::pair<const char *, DatabaseEngine>> engines {
        {"sqlite", DatabaseEngine::sqlite},
        {"postgres", DatabaseEngine::postgres},
        {"mariadb", DatabaseEngine::mysql}};
    for (const auto &[engineName, engine] : engines) {
        for (const char *provider : {"anthropic", "openai", "ollama"})
            QTest::addRow("%s, %s", engineName, provider) << int(engine) << QString::fromLatin1(provider);
    }
}

// The real workspace view with no tab open, so its editor area shows the chat, over a real
// database holding a small people table, with its assistant on the loopback fixture of the
// provider (Ollama's address pointing at the Chat Completions one).
class ServedChat
{
public:
    // The initialisers rely on the order of the private members: m_dir before m_defaults, whose
    // file is in it, and both m_defaults and m_ollamaModels before m_ollama, which is built from
    // them.
    ServedChat(DatabaseEngine engine, const QString &provider)
        : m_engine(engine), m_defaults(m_dir.filePath(QStringLiteral("defaults.ini"))),
          m_ollama(m_defaults, m_ollamaModels)
    {
        keychain = std::make_shared<InMemoryKeychainBackend>();
        KeychainStore::setBackend(keychain);
        // All three listen whatever the provider, because open() and the defaults below hand out
        // every one of their addresses.
        anthropic.listen();
        responses.listen();
        completions.listen();
        // Ollama's address goes through the defaults, while the other two are set in the workspace
        // options by open().
        m_defaults.setValue(QStringLiteral("ollama.baseURL"), completions.baseURL().toString());
        // Ollama gets no key. The others have theirs stored under the provider's name, in the
        // in-memory backend set above.
        if (provider != QLatin1String("ollama"))
            KeychainStore::saveSecret(QStringLiteral("sk-test"), AIService::kKeychainService,
                                      provider);
        // This object outlives a single row, so it is refreshed after the new backend and the key
        // are in place; earlier, it would look before the key was there.
        ProviderKeyPresence::shared().refresh(provider);
        fixture = provider == QLatin1String("anthropic") ? static_cast<ModelFixture *>(&anthropic)
            : provider == QLatin1String("openai")        ? static_cast<ModelFixture *>(&responses)
                                                         : static_cast<ModelFixture *>(&completions);
        LLMSettings *row = AssistantSettings::currentForWriting(store.context());
        row->setProviderID(provider);
        row->setModelID(modelFor(provider));
        // The query mode control takes the workspace's switches from the row.
        row->setAiAutoRun(true);
        row->setAiReadResults(true);
        store.context().save();
    }

    // A view exists only once open() has set the state, so the first check covers both. The view
    // is reset by hand because m_defaults and m_ollama are declared after it and would otherwise
    // be destroyed first. The state gets its own check since it can exist without a view.
    ~ServedChat()
    {
        if (view)
            state->chat()->stop();
        view.reset();
        if (state)
            state->cancelAllTasks();
        // Server tables outlast the test, so they are dropped once the workspace's tasks are
        // cancelled; the SQLite file goes with m_dir. The name is set before the session, so it is
        // filled in whenever this runs.
        if (session && m_engine != DatabaseEngine::sqlite)
            vantorel::test::waitFor(session->run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table)));
        KeychainStore::setBackend(nullptr);
    }

    // Returns false when the SQLite file can't be made or no view comes back. The accessors below
    // dereference the state and the view, so they need a successful call first.
    bool open()
    {
        // Id128 gives 32 hex digits without dashes, of which ten are kept, as in
        // chat_people_3f9a1c0b7e. The random part keeps runs that share a server from meeting in
        // one table.
        table = QStringLiteral("chat_people_%1")
                    .arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
        EngineConnection options;
        options.sqlitePath = m_dir.filePath(QStringLiteral("people.db"));
        // The file starts without statements, as the loop below creates the table through the
        // session for all engines alike.
        if (m_engine == DatabaseEngine::sqlite && !makeSQLiteFile(options.sqlitePath, {}))
            return false;
        session = openSession(m_engine, options);
        // Each statement is waited for, so the table exists before the insert.
        for (const QString &sql :
             {QStringLiteral("CREATE TABLE %1 (id integer primary key, name varchar(40))"),
              QStringLiteral("INSERT INTO %1 (id, name) VALUES (1, 'ada'), (2, 'grace')")})
            vantorel::test::waitFor(session->run(sql.arg(table)));
        auto *connection = new Connection(QStringLiteral("People"), m_engine, QString(), 0,
                                          QString(), QString(), SSLMode::prefer, false,
                                          options.sqlitePath, std::nullopt, session->connectionID());
        store.context().insert(connection);
        store.context().save();
        WorkspaceOptions workspace;
        workspace.chatServices.ai.anthropicBaseURL = anthropic.baseURL();
        workspace.chatServices.ai.openAIBaseURL = responses.baseURL();
        workspace.chatServices.ai.ollama = &m_ollama;
        // Without retries a failed request is not repeated, which keeps the tests' count of two
        // requests meaningful.
        workspace.chatServices.ai.modelLimits.maxRetries = 0;
        workspace.chatServices.relievePressure = [] {
        };
        state = WorkspaceState::create(connection->id(), session, false, workspace);
        view = showWorkspace(state, connection, m_defaults);
        return view != nullptr;
    }

    WorkspaceChatView *chatView() const { return view->findChild<WorkspaceChatView *>(); }
    ChatStore &chat() const { return *state->chat(); }

    void ask(const QString &question) const { askInChat(chatView(), question); }
    QList<SQLResultCard *> cards() const { return transcriptCards(chatView()); }
    QList<ToolActivityRow *> toolRows() const { return transcriptToolRows(chatView()); }

    static bool showsRows(SQLResultCard *card, int rows) { return cardShowsRows(card, rows); }

    // What the first card shows, for a failure's message.
    QString firstCardState() const
    {
        const QString chatFacts = QStringLiteral(" (requests %1, demo %2, last: %3)")
                                      .arg(fixture->requestBodies().size())
                                      .arg(chat().messages().constLast().isDemo)
                                      .arg(chat().messages().constLast().rawText.left(80));
        if (cards().isEmpty())
            return QStringLiteral("no card") + chatFacts;
        const RunState &run = cards().first()->run().proposal()->run();
        if (const auto *failed = std::get_if<RunState::Failed>(&run.value))
            return QStringLiteral("failed: ") + failed->message;
        if (std::holds_alternative<RunState::Success>(run.value)) {
            SQLCardSuccessView *success = cards().first()->successView();
            // The number is 1 for a visible grid, 0 for a hidden one and -1 when the success view
            // or its grid is missing.
            return QStringLiteral("succeeded; grid %1")
                .arg(success && success->grid() ? (success->grid()->isVisible() ? 1 : 0) : -1);
        }
        // A state that is neither failed, succeeded nor running is reported as idle.
        return (std::holds_alternative<RunState::Running>(run.value) ? QStringLiteral("running")
                                                                     : QStringLiteral("idle"))
            + chatFacts;
    }

    // Uses the table name set by open(), so a script that includes this statement has to be built
    // after it.
    QString selectPeople() const
    {
        return QStringLiteral("SELECT id, name FROM %1 ORDER BY id").arg(table);
    }

    AnthropicFixture anthropic;
    ResponsesFixture responses;
    ChatCompletionsFixture completions;
    ModelFixture *fixture = nullptr;
    std::shared_ptr<InMemoryKeychainBackend> keychain;
    SettingsStoreFile store;
    DatabaseSessionPtr session;
    WorkspaceStatePtr state;
    std::unique_ptr<WorkspaceView> view;
    QString table;

private:
    DatabaseEngine m_engine;
    QTemporaryDir m_dir;
    UserDefaults m_defaults;
    OllamaModelStore m_ollamaModels;
    OllamaService m_ollama;
};

// Flattens a request to one line of JSON, so a test can search it for a word without knowing where
// each provider's format puts the rows.
QString bodyText(const QJsonObject &body)
{
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

class UiWorkspaceChatServersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { WorkspaceChatView::install(); }

    // An answer's SQL block runs by itself, shows its grid, and with reading on the follow-up
    // request carries the rows.
    void anAnswersStatementRunsAndItsRowsGoBack_data() { addRows(); }
    void anAnswersStatementRunsAndItsRowsGoBack()
    {
        QFETCH(int, engine);
        QFETCH(QString, provider);
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine(engine));
        ServedChat served(DatabaseEngine(engine), provider);
        QVERIFY(served.open());
        QVERIFY(served.state->tabs().isEmpty());
        QVERIFY(served.chatView());
        QVERIFY(served.chatView()->isVisible());
        // The chat is asked only once, so the second reply is used up by the follow-up request
        // that the chat sends itself after the statement has run.
        served.fixture->script(
            {FixtureReply::answer(QStringLiteral("Here they are:\n\n```sql\n%1\n```\n")
                                      .arg(served.selectPeople())),
             FixtureReply::answer(QStringLiteral("Ada and Grace."))});

        served.ask(QStringLiteral("who is in the people table?"));
        QTRY_VERIFY_WITH_TIMEOUT(served.chatView()->showsTranscript(), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!served.cards().isEmpty(), kLong);
        // The wait above makes first() valid here. The cards are looked up again on each poll.
        QTRY_VERIFY2_WITH_TIMEOUT(ServedChat::showsRows(served.cards().first(), 2),
                                  qPrintable(served.firstCardState()), kLong);
        // Waiting for the count makes at(1) valid; index 0 is the request with the question.
        QTRY_COMPARE_WITH_TIMEOUT(served.fixture->requestBodies().size(), 2, kLong);
        const QString followUp = bodyText(served.fixture->requestBodies().at(1));
        // The search is case-sensitive, and "grace" is in neither the question, the statement nor
        // the first answer, so finding it shows that the rows were sent.
        QVERIFY2(followUp.contains(QStringLiteral("grace")), qPrintable(followUp));
        // The last message is read only once the stream has ended, when its text is complete.
        QTRY_VERIFY_WITH_TIMEOUT(!served.chat().isStreaming(), kLong);
        QVERIFY(served.chat().messages().constLast().rawText.contains(QStringLiteral("Ada and")));
    }

    // A run_sql call shows its row, then done, and its card with the rows.
    void aRunSQLCallShowsItsRowAndCard_data() { addRows(); }
    void aRunSQLCallShowsItsRowAndCard()
    {
        QFETCH(int, engine);
        QFETCH(QString, provider);
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine(engine));
        ServedChat served(DatabaseEngine(engine), provider);
        QVERIFY(served.open());
        // Unlike the coding agents' call, this one uses the bare tool name for every provider.
        FixtureToolCall call;
        call.id = QStringLiteral("call_1");
        call.name = QStringLiteral("run_sql");
        call.input = QJsonObject {{QStringLiteral("sql"), served.selectPeople()}};
        // The first reply has no text, so the card can only come from the tool call.
        served.fixture->script({FixtureReply::calling({call}),
                                FixtureReply::answer(QStringLiteral("Two people."))});

        served.ask(QStringLiteral("count the people"));
        QTRY_VERIFY_WITH_TIMEOUT(!served.toolRows().isEmpty(), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!served.chat().isStreaming(), kLong);
        // The row exists before its call is finished, so its state is polled rather than compared
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(served.toolRows().first()->state(),
                                  ChatBubbleRules::ToolRowState::done, kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!served.cards().isEmpty(), kLong);
        QTRY_VERIFY2_WITH_TIMEOUT(ServedChat::showsRows(served.cards().first(), 2),
                                  qPrintable(served.firstCardState()), kLong);
        // Streaming is over by now, so the count is compared without waiting: one request for the
        // call and one returning its result.
        QCOMPARE(served.fixture->requestBodies().size(), 2);
        QVERIFY(bodyText(served.fixture->requestBodies().at(1)).contains(QStringLiteral("grace")));
    }
};

QTEST_MAIN(UiWorkspaceChatServersTest)
#include "tst_ui_workspace_chat_servers.moc"
