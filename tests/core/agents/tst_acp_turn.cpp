/*
 * Runs whole turns of a real adapter and a real agent, with only the model replaced by a local
 * fixture. RealTurn sets up the folders, environment, model and server; a test scripts the model's
 * replies, calls run(), and then looks at the collected events and at what the turn left behind.
 * One test lets the agent run a query on PostgreSQL through the turn's server, the other stops
 * reading in the middle of an answer. Both end by checking that folder, server and processes are
 * gone, which has to wait for the cleanup that follows the stream's end.
 */
#include "AgentTurnSupport.h"
#include "fixtures/AnthropicFixture.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/TestSupport.h"

#include "core/agents/ACPTurn.h"
#include "core/database/ConnectionParameters.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/mcp/VantorelMCPServer.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

using Event = ChatStreamEvent;

// An unset or empty variable and a path that is a folder or doesn't exist all give nullopt.
std::optional<QString> programFrom(const char *variable)
{
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

// This has to be a macro: QFAIL and QSKIP return from the function they stand in, which must be
// the test itself. It also declares the variable in the test's scope. Where services are required,
// a missing program fails the test instead of skipping it.
#define REQUIRE_PROGRAM(name, variable)                                                            \
    const std::optional<QString> name##Optional = programFrom(variable);                           \
    if (!name##Optional) {                                                                         \
        if (test::servicesRequired())                                                              \
            QFAIL(variable " is not set to a program");                                            \
        QSKIP(variable " is not set to a program");                                                \
    }                                                                                              \
    const QString name = *name##Optional

// Carries the factory function as the value inside ConnectionParameters; the lambda passed along
// with it calls make() to get the driver.
struct DriverMaker
{
    std::function<DatabaseDriverPtr()> make;
};

// Global because a Qt message handler is a plain function pointer and can't capture a list.
QStringList acpLog;

// Messages of other categories are dropped while this handler is installed, since nothing is
// passed on to the previous one.
void keepACPLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "com.vantorel.acp")
        acpLog.append(message);
}

// Text is checked apart, as one joined string, so these lists can be compared without regard to
// how the answer was split.
QList<Event> nonTextEvents(const QList<Event> &events)
{
    QList<Event> found;
    for (const Event &event : events)
        if (!std::holds_alternative<Event::Text>(event.value))
            found.append(event);
    return found;
}

// One turn of the real Claude Code ACP adapter, run by node, driving the pinned Claude Code
// against the model fixture, in folders of the test's own.
struct RealTurn
{
    // Declared first and so destroyed last, after the members whose files lie in it.
    QTemporaryDir root;
    test::AnthropicFixture model;
    ACPAgentDef def;
    AgentTurnOptions options;
    std::shared_ptr<VantorelMCPServer> server;
    QList<QByteArray> statuses;
    ChatEventStream stream;
    test::CollectedTurn collected;

    RealTurn(const QString &adapter, const QString &claude, MCPToolbox::Source source = MCPToolbox::Live {})
        : def {"claude-acp", "Claude Code over ACP", {"node", adapter}},
          server(std::make_shared<VantorelMCPServer>(std::make_shared<MCPToolbox>(std::move(source))))
    {
        // The model must be listening before its address is put in the environment below.
        model.listen();
        QDir(root.path()).mkpath("home");
        QDir(root.path()).mkpath("tmp");
        // Starts empty instead of from the system's environment, so the user's own settings and
        // keys don't reach the agent.
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        // A home inside the test's folder keeps the agent away from the user's real one.
        environment.insert("HOME", root.filePath("home"));
        environment.insert("ANTHROPIC_BASE_URL", model.baseURL().toString());
        environment.insert("ANTHROPIC_API_KEY", "sk-test");
        // Else it resolves outside hosts; its bundled copy of Claude Code does even so.
        environment.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        environment.insert("CLAUDE_CODE_EXECUTABLE", claude);
        environment.insert("CLAUDE_CODE_MAX_RETRIES", "0");
        environment.insert("ENABLE_TOOL_SEARCH", "false");
        options.environment = environment;
        options.temporaryRoot = root.filePath("tmp");
        options.processLimits.stopGrace = 2000ms;
        // Keeps the status of each answer the server gives, so a test can check that no call was
        // turned away with a 401.
        QObject::connect(server.get(), &VantorelMCPServer::answered,
                         [this](const QByteArray &status) { statuses.append(status); });
    }

    // Hands the writing end of the stream to the turn, then reads until the stream ends or onEvent
    // returns false. The stream and the collected events belong to one run, so the tests make a
    // new object for each turn.
    void run(const QString &prompt, std::function<bool(const Event &)> onEvent = {})
    {
        streamACPTurn(stream.continuation(), def, server, prompt, options);
        test::await(test::collectTurn(&stream, &collected, std::move(onEvent)));
    }
    // The folder and the server go away after the stream has ended, so this waits up to 20 seconds
    // with the event loop running, which the cleanup needs.
    bool cleanedUp()
    {
        return QTest::qWaitFor(
            [this] { return test::turnFolders(options.temporaryRoot).isEmpty() && !server->isListening(); },
            20000);
    }
    // Call it after cleanedUp(), when the server has stopped. A connection that doesn't come about
    // within 2 seconds counts as refused too.
    bool endpointRefuses() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        return !socket.waitForConnected(2000);
    }
};

} // namespace

class ACPTurnTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsSQLOnPostgreSQL()
    {
        REQUIRE_PROGRAM(adapter, "VANTOREL_TEST_ACP_ADAPTER");
        REQUIRE_PROGRAM(claude, "VANTOREL_TEST_CLAUDE");
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        const PgConfiguration config = test::pgConfiguration(pg);
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        // The session is connected before the turn starts. The factory copies the configuration,
        // so it doesn't depend on when the driver gets made.
        test::await(session->connect(ConnectionParameters::make<DriverMaker>(
                                         DatabaseEngine::postgres,
                                         DriverMaker {[config] { return std::make_shared<PostgresDriver>(config, 15s); }},
                                         [](const DriverMaker &m) { return m.make(); }),
                                     nullptr));
        QList<std::shared_ptr<SQLProposal>> cards;
        // Each proposal made through the bridge lands in cards, which lets the test check later
        // that exactly one query was proposed and that it ran.
        auto bridge = std::make_shared<SQLRunBridge>(
            session, true, [&cards](std::shared_ptr<SQLProposal> card) { cards.append(card); }, nullptr);
        RealTurn turn(adapter, claude, MCPToolbox::Fixed {nullptr, bridge});
        // The first reply calls the tool and the second gives the answer. The SQL joins 'pg-cell-'
        // and 4711 in the database, so the value "pg-cell-4711" isn't in the call's own text;
        // finding it in the last request shows that the query's result reached the model.
        turn.model.script({test::FixtureReply::calling(
                               {{"toolu_pg1", "mcp__vantorel__run_sql",
                                 QJsonObject {{"sql", "select 'pg-cell-' || 4711 as v"}}}}),
                           test::FixtureReply::answer("The cell is pg-cell-4711.")});
        QLoggingCategory::setFilterRules("com.vantorel.acp.debug=true");
        acpLog.clear();
        // The old handler is put back right after the run, before any check: a failing check
        // returns at once and would leave this one installed.
        const QtMessageHandler previous = qInstallMessageHandler(keepACPLog);
        turn.run("What is in the cell?");
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        // The agent offered "allow_always" first; the turn allows this call only.
        QVERIFY2(acpLog.contains("permission for toolu_pg1 answered allow"), qPrintable(acpLog.join('\n')));
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));

        QCOMPARE(turn.collected.text(), QString("The cell is pg-cell-4711."));
        QList<Event> tools = nonTextEvents(turn.collected.events);
        // The adapter announces the call again once its input is known.
        tools.removeAll(Event::toolStarted("toolu_pg1", "mcp__vantorel__run_sql"));
        // removeAll() is content with finding nothing, so this makes sure that the start was
        // announced at least once.
        QVERIFY(nonTextEvents(turn.collected.events).contains(Event::toolStarted("toolu_pg1", "mcp__vantorel__run_sql")));
        // What remains must be one finish and nothing else, so a failed call or a stray event
        // would show here.
        QCOMPARE(tools, (QList<Event> {Event::toolFinished("toolu_pg1", "")}));
        QCOMPARE(cards.size(), 1);
        QVERIFY(cards.first()->run().isSuccess());
        // Without this the loop below would pass when the server was never called.
        QVERIFY(!turn.statuses.isEmpty());
        for (const QByteArray &status : turn.statuses)
            QVERIFY2(!status.startsWith("401"), status.constData());
        QVERIFY(QJsonDocument(turn.model.requestBodies().last()).toJson(QJsonDocument::Compact).contains("pg-cell-4711"));
        // Comes before the two checks below because it waits, while they look only once.
        QVERIFY(turn.cleanedUp());
        QVERIFY(turn.endpointRefuses());
        QCOMPARE(test::childProcesses(), QList<pid_t>());
    }

    void stoppingMidAnswerEndsTheAgentsGroup()
    {
        REQUIRE_PROGRAM(adapter, "VANTOREL_TEST_ACP_ADAPTER");
        REQUIRE_PROGRAM(claude, "VANTOREL_TEST_CLAUDE");
        RealTurn turn(adapter, claude);
        test::FixtureReply held = test::FixtureReply::answer("first words, then a long wait");
        // The reply stops after three events and stays open, so the turn can't reach its own end
        // before the test stops it.
        held.stallAfterEvents = 3;
        turn.model.setDefaultReply(held);
        QList<pid_t> children;
        // Returns true to read on until the first text that isn't empty, then notes the child
        // processes and returns false to stop. They have to be noted here, while the agent still
        // runs.
        turn.run("Say something long.", [&](const Event &event) {
            if (const auto *text = std::get_if<Event::Text>(&event.value); !text || text->text.isEmpty())
                return true;
            children = test::childProcesses();
            return false;
        });
        // Stopping by the reader is a normal end and not an error.
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.collected.text(), QString("first words, then a long wait"));
        // Only the process started by the turn is a direct child of the test; what it starts
        // itself belongs to its group and is checked below through that process's id.
        QCOMPARE(children.size(), 1);
        QVERIFY(turn.cleanedUp());
        QVERIFY(!test::processExists(children.first()));
        // Other members of the group may take a little longer to end than its leader, hence the
        // wait.
        QVERIFY(QTest::qWaitFor([&] { return !test::groupHasLiveMembers(children.first()); }, 5000));
        QVERIFY(turn.endpointRefuses());
    }
};

VANTOREL_TEST_MAIN(ACPTurnTest)
#include "tst_acp_turn.moc"
