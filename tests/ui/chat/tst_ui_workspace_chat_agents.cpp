/*
 * Drives the real workspace chat with a coding agent as its assistant, while the model that agent
 * talks to is a scripted loopback fixture. AgentChat brings together the settings row, a SQLite
 * file, a connected session and the view; the test class puts links to the agents' programs on
 * PATH before the first row. A row builds an AgentChat, calls open(), scripts the fixture and only
 * then asks, after which it waits on the transcript and the chat's state. A row whose program is
 * absent is skipped, or fails when services are required.
 */
#include "fixtures/AgentPrograms.h"
#include "fixtures/AnthropicFixture.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/ResponsesFixture.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/SettingsStoreFile.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"
#include "WorkspaceChatDriving.h"

#include "core/agents/AgentTurnRouter.h"
#include "core/ai/AssistantSettings.h"
#include "core/ai/ChatStore.h"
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
#include "ui/workspace/WorkspaceView.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;

namespace {

// Milliseconds allowed to each wait. The limit starts afresh at every step, so a slow row can take
// longer than this in total.
constexpr int kLong = 120000;

// Gives an empty string both when the variable is unset and when its path is not executable, so
// callers need only test isEmpty().
QString programOf(const char *variable)
{
    const QString path = qEnvironmentVariable(variable);
    return QFileInfo(path).isExecutable() ? path : QString();
}

// The real workspace view on a SQLite file holding two people, its assistant set to a coding
// agent whose program talks to the loopback model fixture.
class AgentChat
{
public:
    // Prepares the keychain, the fixture and the assistant's row, but creates no workspace; open()
    // does that, and by then the row must be saved.
    AgentChat(const QString &provider, const QString &program)
        : m_defaults(m_dir.filePath(QStringLiteral("defaults.ini")))
    {
        KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>());
        const bool isCodex = provider == QLatin1String("codex");
        // Both fixtures are members, but only the chosen one listens. The casts give the two
        // branches one common type.
        fixture = isCodex ? static_cast<ModelFixture *>(&responses)
                          : static_cast<ModelFixture *>(&anthropic);
        // Listening comes first because the agent's options below take the fixture's address.
        fixture->listen();
        if (isCodex)
            m_agents.codex = codexOptions(program, m_dir.path(), fixture->baseURL());
        else
            m_agents.claudeCode = claudeOptions(program, m_dir.path(), fixture->baseURL());
        LLMSettings *row = AssistantSettings::currentForWriting(store.context());
        row->setProviderID(provider);
        row->setModelID(QStringLiteral("default"));
        row->setAiAutoRun(true);
        row->setAiReadResults(true);
        store.context().save();
    }

    // The order matters. The chat is stopped first, since a running turn uses m_agents, then the
    // view goes while the state it shows still exists. Leaving the view to its member destructor
    // would be too late: m_defaults, which it was given, is declared after it and so is destroyed
    // before it. The state is null when open() was not called or failed early.
    ~AgentChat()
    {
        if (state) {
            state->chat()->stop();
            view.reset();
            state->cancelAllTasks();
        }
        KeychainStore::setBackend(nullptr);
    }

    // Returns false when the file can't be made or no view comes back. Until it has returned true,
    // chatView() and the methods built on it must not be called, as they dereference the view.
    bool open()
    {
        const QString path = m_dir.filePath(QStringLiteral("people.db"));
        if (!makeSQLiteFile(path,
                            {QStringLiteral("CREATE TABLE people (id integer primary key, name text)"),
                             QStringLiteral("INSERT INTO people VALUES (1, 'ada'), (2, 'grace')")}))
            return false;
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::sqlite);
        EngineConnection options;
        options.sqlitePath = path;
        vantorel::test::waitFor(
            session->connect(engineParameters(DatabaseEngine::sqlite, options), nullptr));
        // The row carries the session's own connection ID, so both stand for the same connection.
        // Host and port stay empty because SQLite needs only the path.
        auto *connection = new Connection(QStringLiteral("People"), DatabaseEngine::sqlite,
                                          QString(), 0, QString(), QString(), SSLMode::prefer,
                                          false, path, std::nullopt, session->connectionID());
        store.context().insert(connection);
        store.context().save();
        WorkspaceOptions workspace;
        workspace.chatServices.relievePressure = [] {
        };
        // The lambda captures this and reads m_agents on each turn, so no turn may outlive the
        // AgentChat.
        workspace.chatServices.agents
            = [this](ChatEventStream::Continuation out, const AgentTurnRequest &request) {
                  return routeAgentTurn(std::move(out), request, m_agents);
              };
        state = WorkspaceState::create(connection->id(), session, false, workspace);
        view = showWorkspace(state, connection, m_defaults);
        return view != nullptr;
    }

    WorkspaceChatView *chatView() const { return view->findChild<WorkspaceChatView *>(); }

    void ask(const QString &question) const { askInChat(chatView(), question); }
    QList<ToolActivityRow *> toolRows() const { return transcriptToolRows(chatView()); }

    // Whether the transcript's first card shows its grid with this many rows.
    bool firstCardShows(int rows) const
    {
        // The list is read anew on each call and may be empty, because the test polls this before
        // the first card has arrived.
        const QList<SQLResultCard *> cards = transcriptCards(chatView());
        return !cards.isEmpty() && cardShowsRows(cards.first(), rows);
    }

    AnthropicFixture anthropic;
    ResponsesFixture responses;
    // Points at one of the two members above and owns nothing.
    ModelFixture *fixture = nullptr;
    SettingsStoreFile store;
    WorkspaceStatePtr state;
    std::unique_ptr<WorkspaceView> view;

private:
    // Declared before m_defaults, whose file lies inside it, so the directory exists first and is
    // removed last.
    QTemporaryDir m_dir;
    UserDefaults m_defaults;
    AgentTurnRouterOptions m_agents;
};

} // namespace

class UiWorkspaceChatAgentsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The process looks the agents' programs up once, on first use, so both links go on PATH
    // before anything asks and stay there until the last row.
    void initTestCase()
    {
        WorkspaceChatView::install();
        QVERIFY(QDir(m_bin.path()).exists());
        // Each pair is the command name the link gets and the variable holding the program's path;
        // the program's own file name may differ.
        const std::pair<const char *, const char *> programs[] {
            {"claude", "VANTOREL_TEST_CLAUDE"}, {"codex", "VANTOREL_TEST_CODEX"}};
        for (const auto &[command, variable] : programs) {
            const QString program = programOf(variable);
            if (!program.isEmpty())
                QVERIFY(QFile::link(program, m_bin.filePath(QLatin1String(command))));
        }
        // The links' directory goes in front, so they win over installed programs of the same
        // name, while the rest of PATH still works.
        qputenv("PATH", m_bin.path().toUtf8() + ":" + m_savedPath);
    }
    void cleanupTestCase() { qputenv("PATH", m_savedPath); }

    // The agent's run_sql call shows its tool row, then the card with the rows, then the answer.
    void anAgentsRunSQLCallShowsItsRowAndCard_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("variable");
        QTest::newRow("claude-code") << "claude-code" << "VANTOREL_TEST_CLAUDE";
        QTest::newRow("codex") << "codex" << "VANTOREL_TEST_CODEX";
    }
    void anAgentsRunSQLCallShowsItsRowAndCard()
    {
        QFETCH(QString, provider);
        QFETCH(QString, variable);
        const QString program = programOf(qPrintable(variable));
        if (program.isEmpty()) {
            if (servicesRequired())
                QFAIL(qPrintable(variable + QStringLiteral(" is not set to a program")));
            QSKIP(qPrintable(variable + QStringLiteral(" is not set to a program")));
        }
        AgentChat chat(provider, program);
        QVERIFY(chat.open());
        const bool isCodex = provider == QLatin1String("codex");
        // The two agents name the same tool differently. Claude Code gets the single name
        // mcp__vantorel__run_sql, while Codex gets run_sql with mcp__vantorel in a separate
        // namespace field.
        FixtureToolCall call {QStringLiteral("call_1"),
                              isCodex ? QStringLiteral("run_sql")
                                      : QStringLiteral("mcp__vantorel__run_sql"),
                              QJsonObject {{QStringLiteral("sql"),
                                            QStringLiteral("SELECT id, name FROM people ORDER BY id")}}};
        if (isCodex)
            call.callNamespace = QStringLiteral("mcp__vantorel");
        // Scripted before asking, so a reply is ready for the first request. The first reply makes
        // the agent call the tool, the second ends the turn.
        chat.fixture->script(
            {FixtureReply::calling({call}), FixtureReply::answer(QStringLiteral("Two people."))});

        chat.ask(QStringLiteral("count the people"));
        QTRY_VERIFY_WITH_TIMEOUT(chat.chatView()->showsTranscript(), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!chat.toolRows().isEmpty(), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(chat.firstCardShows(2), kLong);
        // The plain checks below don't wait, so they must come after the stream has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!chat.state->chat()->isStreaming(), kLong);
        QVERIFY2(!chat.state->chat()->errorText(),
                 qPrintable(chat.state->chat()->errorText().value_or(QString())));
        QCOMPARE(chat.toolRows().first()->state(), ChatBubbleRules::ToolRowState::done);
        QVERIFY(chat.state->chat()->messages().constLast().rawText.contains(
            QStringLiteral("Two people.")));
        // One request is answered with the tool call and one with the closing text; another count
        // means the agent left the scripted path.
        QCOMPARE(chat.fixture->requestBodies().size(), 2);
    }

private:
    QTemporaryDir m_bin;
    // Read when the test object is constructed, before initTestCase() changes PATH.
    QByteArray m_savedPath = qgetenv("PATH");
};

QTEST_MAIN(UiWorkspaceChatAgentsTest)
#include "tst_ui_workspace_chat_agents.moc"
