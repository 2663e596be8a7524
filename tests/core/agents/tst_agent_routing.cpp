/*
 * Runs whole chat turns through a real ChatStore and checks which of them the agent router takes
 * and what the agent program then gets. RoutingBench ties the parts together: send() starts a
 * turn, the store calls the bench's hook, the hook calls routeAgentTurn, and the bench records the
 * provider and the tool endpoint of the turns taken. The ACP agents are shell shims around a fake
 * program, while Claude Code and Codex run as real programs against a local model fixture. The
 * order within a test matters: options and modes are set before send(), command lines are read
 * while the turn runs, and endpoints are checked after its end.
 */
#include "AgentTurnSupport.h"
#include "fixtures/AgentPrograms.h"
#include "fixtures/AnthropicFixture.h"
#include "fixtures/EngineConnections.h"
#include "fixtures/ResponsesFixture.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/agents/AgentTurnRouter.h"
#include "core/ai/ChatStore.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/PrivateFiles.h"
#include "core/store/KeychainStore.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

// The turn's settings the agents must never see.
constexpr int kOurTokenLimit = 7777;
// Kept as text because the tests search command lines and request bodies for these very
// characters; config() turns it into a number for the store.
const QString kOurTemperature = QStringLiteral("0.37");

// Gives the path held by the environment variable, or nothing when the variable is unset, empty or
// names no executable file. Callers thus have one case to handle for all of these.
std::optional<QString> program(const char *variable)
{
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty() || !QFileInfo(path).isExecutable())
        return std::nullopt;
    return path;
}

// Declares the variable `name` in the test that uses it, so it has to stand in the test function's
// own body: QFAIL and QSKIP both return from there. A missing program fails the run where services
// are required and skips the test elsewhere; the QSKIP is reached only when the QFAIL was not.
#define REQUIRE_PROGRAM(name, variable)                                                            \
    const std::optional<QString> name##Optional = program(variable);                               \
    if (!name##Optional) {                                                                         \
        if (test::servicesRequired())                                                              \
            QFAIL(qPrintable(QStringLiteral("%1 is not set to a program").arg(variable)));         \
        QSKIP(qPrintable(QStringLiteral("%1 is not set to a program").arg(variable)));             \
    }                                                                                              \
    const QString name = *name##Optional

// A chat store whose agent turns run in folders of the test's own: the ACP commands found on
// PATH are shims that log how they were started and run the fake agent.
struct RoutingBench
{
    // Declared first and so destroyed last: the store and the endpoints are gone before the folder
    // they worked in is removed.
    QTemporaryDir root;
    // Read by the hook at each turn, so a test may still change it after the bench is built, up to
    // its send().
    AgentTurnRouterOptions options;
    // Providers of the turns the router took, in order; a turn it declined leaves no entry.
    QStringList routed;
    // Kept after their turns, stopped, so that what they were can be read.
    QList<std::shared_ptr<VantorelMCPServer>> endpoints;
    std::unique_ptr<ChatStore> store;
    // Taken by the member initializer, before the constructor's body changes PATH.
    QByteArray savedPath = qgetenv("PATH");

    explicit RoutingBench(ChatStore::Limits limits = {})
    {
        QDir(root.path()).mkpath("bin");
        QDir(root.path()).mkpath("tmp");
        // Each shim logs its own name and arguments as one line, such as "gemini
        // --experimental-acp", and then becomes the fake agent. The exec keeps the process id, so
        // the process that was started is the agent itself and not a shell waiting for it.
        for (const char *command : {"gemini", "copilot", "qwen"}) {
            const QString shim = root.filePath(QStringLiteral("bin/") + QLatin1String(command));
            const QByteArray script = "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '"
                + launchLog().toUtf8() + "'\nexec python3 '"
                + QFINDTESTDATA("../../fixtures/agents/fake_acp.py").toUtf8() + "' \"$@\"\n";
            PrivateFiles::writeFileAtomically(shim, script);
            // The shim needs its execute bit, or the search on PATH would pass over it.
            QFile::setPermissions(
                shim, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // The shims come ahead of the old folders, so they win over installed programs of the same
        // names. The old folders stay, because the shims need basename and python3 from them.
        qputenv("PATH", root.filePath("bin").toUtf8() + ":" + savedPath);
        // Copied after PATH was changed, so the agent's own environment has the shims' folder too.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FAKE_ACP_REPORT", root.filePath("report.json"));
        options.acp.environment = environment;
        options.acp.temporaryRoot = root.filePath("tmp");
        // A short grace keeps the tests that end a running agent quick.
        options.acp.processLimits.stopGrace = 300ms;
        // Captures the bench by its address, as the hook below does, so a bench must stay where it
        // was built.
        options.endpointMade = [this](const std::shared_ptr<VantorelMCPServer> &server) {
            endpoints.append(server);
        };
        ChatStore::Services services;
        services.relievePressure = [] {
        };
        // Without retries a failing model request ends its turn at the first error.
        services.ai.modelLimits.maxRetries = 0;
        // The store asks this hook about a turn; false means that the turn is not an agent's, and
        // the store goes on with its streaming service.
        services.agents
            = [this](ChatEventStream::Continuation out, const AgentTurnRequest &request) {
                  const bool taken = routeAgentTurn(std::move(out), request, options);
                  if (taken)
                      routed.append(request.providerID);
                  return taken;
              };
        store = std::make_unique<ChatStore>(limits, std::move(services));
    }
    ~RoutingBench() { qputenv("PATH", savedPath); }

    QString launchLog() const { return root.filePath("launches"); }
    // One entry for each start of a shim. A log that was never written reads as an empty list,
    // which is how a test sees that no agent was started.
    QStringList launches() const
    {
        QFile file(launchLog());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // What the fake agent wrote about its run, or an empty object when there is no report.
    QJsonObject report() const
    {
        QFile file(root.filePath("report.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // Takes effect for turns sent afterwards. With lines at 0 the variable is left alone, and the
    // fake agent keeps its own count.
    void setACPMode(const QString &mode, int lines = 0)
    {
        options.acp.environment->insert("FAKE_ACP_MODE", mode);
        if (lines)
            options.acp.environment->insert("FAKE_ACP_LINES", QString::number(lines));
    }

    // The settings of every turn here. Without a session the turn has no database to run
    // statements on, and the tool lists checked below must then lack run_sql.
    ChatStore::TurnConfig config(const QString &provider, DatabaseSessionPtr session = nullptr,
                                 SchemaIndexStore *schema = nullptr) const
    {
        ChatStore::TurnConfig config;
        config.providerID = provider;
        config.modelID = QStringLiteral("default");
        config.session = std::move(session);
        config.schemaStore = schema;
        // Nobody is there to approve a statement or the sharing of its result, so both are allowed
        // beforehand.
        config.executionAuto = true;
        config.readResults = true;
        // Values odd enough that finding them in an agent's arguments or requests can only mean
        // that they were passed on.
        config.maxTokens = kOurTokenLimit;
        config.temperature = kOurTemperature.toDouble();
        return config;
    }
    // Only starts the turn; the answer comes while the event loop runs, so waitForTurnEnd() has to
    // follow.
    bool send(const QString &provider, const QString &text = QStringLiteral("How many users?"),
              DatabaseSessionPtr session = nullptr)
    {
        return store->send(text, config(provider, std::move(session)));
    }
    // The agent's command line, read while the turn runs.
    QByteArray childCommandLine()
    {
        // Stays empty when the turn ends before the agent was seen, so callers check for that
        // first: the absence of a word in an empty line would prove nothing.
        QList<QByteArray> cmdline;
        (void)QTest::qWaitFor(
            [&] {
                // With no child yet, or more than one, it is not clear which is the agent, so the
                // wait goes on.
                const QList<pid_t> children = test::childProcesses();
                if (children.size() == 1)
                    cmdline = test::procStrings(children.first(), "cmdline");
                return !cmdline.isEmpty() || !store->isStreaming();
            },
            60000);
        return cmdline.join(' ');
    }
    // False when the turn is still streaming after the given time.
    bool waitForTurnEnd(int ms = 60000)
    {
        return QTest::qWaitFor([this] { return !store->isStreaming(); }, ms);
    }
    // True once every endpoint has been started, has stopped and takes no connection. An empty
    // list passes too, so it says something only when a turn made an endpoint.
    bool endpointsRefuse() const
    {
        for (const auto &server : endpoints) {
            // A stopped server still tells the port it had; port 0 is a server that was never
            // started, which must not pass for a closed one.
            if (server->isListening() || server->port() == 0)
                return false;
            // The server's own word is not enough, so the port is tried from outside as well.
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, server->port());
            if (socket.waitForConnected(1000))
                return false;
        }
        return true;
    }
};

// Lists the tools a model request offers. A plain tool gives its name; a namespace gives its own
// name and one entry for each function in it, so "mcp__vantorel" holding "list_tables" gives
// "mcp__vantorel" and "mcp__vantorel.list_tables".
QStringList toolNames(const QJsonObject &body)
{
    QStringList names;
    for (const QJsonValue &tool : body["tools"].toArray()) {
        names.append(tool["name"].toString());
        // Codex's namespaces of functions.
        for (const QJsonValue &inner : tool["tools"].toArray())
            names.append(tool["name"].toString() + "." + inner["name"].toString());
    }
    return names;
}

// Without blanks between key and value, so that a search for "temperature":0.37 finds the setting
// if it is there.
QString compact(const QJsonObject &body)
{
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Waits for the connection, so the session can be used by a turn as soon as it is returned.
DatabaseSessionPtr openPostgres()
{
    auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
    test::waitFor(session->connect(test::engineParameters(DatabaseEngine::postgres), nullptr));
    return session;
}

} // namespace

class AgentRoutingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fresh keychain in memory for each test: no key of the user's is found, and the turns that
    // go to the streaming service end in an error instead of reaching a provider.
    void init() { KeychainStore::setBackend(std::make_shared<InMemoryKeychainBackend>()); }
    void cleanup() { KeychainStore::setBackend(nullptr); }

    // Whole identifiers only: the ACP agents by their built-in definitions, everything else
    // to the streaming service.
    void routesByTheWholeIdentifier_data()
    {
        QTest::addColumn<QString>("provider");
        // The one line expected in the launch log; empty for a provider that is not an agent here.
        QTest::addColumn<QString>("launch");
        QTest::newRow("gemini") << "gemini"
                                << "gemini --experimental-acp";
        QTest::newRow("copilot") << "copilot"
                                 << "copilot --acp";
        QTest::newRow("qwen") << "qwen"
                              << "qwen --experimental-acp";
        // Case counts: only the lower-case identifier is the agent's.
        QTest::newRow("Gemini") << "Gemini"
                                << "";
        QTest::newRow("anthropic") << "anthropic"
                                   << "";
        QTest::newRow("openai") << "openai"
                                << "";
        QTest::newRow("ollama") << "ollama"
                                << "";
        // An agent's identifier at the start of a longer one does not make it that agent.
        QTest::newRow("unknown") << "gemini-pro"
                                 << "";
    }
    void routesByTheWholeIdentifier()
    {
        QFETCH(QString, provider);
        QFETCH(QString, launch);
        RoutingBench bench;
        bench.setACPMode("normal");
        // The store accepts the turn even for an unknown provider; the error comes as the turn's
        // outcome.
        QVERIFY(bench.send(provider));
        QVERIFY(bench.waitForTurnEnd());
        // Message 0 is the question, message 1 the reply to it.
        const ChatMessage &reply = bench.store->messages().at(1);
        if (launch.isEmpty()) {
            QVERIFY(bench.routed.isEmpty());
            QVERIFY(bench.launches().isEmpty());
            QVERIFY(bench.endpoints.isEmpty());
            // The streaming service's own answer: no key stored, or no such provider.
            QVERIFY(bench.store->errorText());
            return;
        }
        QCOMPARE(bench.routed, QStringList {provider});
        QCOMPARE(bench.launches(), QStringList {launch});
        QVERIFY2(!bench.store->errorText(), qPrintable(bench.store->errorText().value_or("")));
        QCOMPARE(reply.rawText, QStringLiteral("Hello world"));
        QCOMPARE(reply.reasoning, QStringLiteral("thinking"));
        const QString prompt = bench.report()["prompt"].toString();
        QVERIFY(prompt.contains(QStringLiteral("How many users?")));
        // The prompt names the database engine although this turn has no session.
        QVERIFY(prompt.contains(QStringLiteral("PostgreSQL")));
        QVERIFY(!prompt.contains(QString::number(kOurTokenLimit)));
        QCOMPARE(bench.endpoints.size(), 1);
        // Polled, because the endpoint may close shortly after the store has stopped streaming.
        QVERIFY(QTest::qWaitFor([&] { return bench.endpointsRefuse(); }, 10000));
    }

    // Every agent turn gets an endpoint of its own, with a token of its own, gone after it.
    void eachTurnHasItsOwnEndpoint()
    {
        RoutingBench bench;
        bench.setACPMode("normal");
        QVERIFY(bench.send("gemini"));
        QVERIFY(bench.waitForTurnEnd());
        QVERIFY(bench.send("copilot", "And now?"));
        QVERIFY(bench.waitForTurnEnd());
        QCOMPARE(bench.endpoints.size(), 2);
        QVERIFY(QTest::qWaitFor([&] { return bench.endpointsRefuse(); }, 10000));
        QSet<QString> tokens;
        // A set drops equal entries, so two endpoints sharing a token would leave one and not two.
        for (const auto &server : bench.endpoints) {
            QVERIFY(!QUuid::fromString(server->bearerToken()).isNull());
            tokens.insert(server->bearerToken());
        }
        QCOMPARE(tokens.size(), 2);
        // The second prompt carries the first exchange and the new question last.
        const QString prompt = bench.report()["prompt"].toString();
        // The report is read after the second turn, so this is the prompt of copilot, which never
        // saw the first turn itself: the history has to come with the prompt.
        QVERIFY(prompt.contains("How many users?"));
        QVERIFY(prompt.contains("Hello world"));
        QVERIFY(prompt.trimmed().endsWith("And now?"));
    }

    // Past the answer limit the turn stops with its error and the agent is ended.
    void anAgentThatNeverStopsIsCutOff()
    {
        ChatStore::Limits limits;
        // 64 KiB, or 65536 bytes, which the flood passes long before it would end.
        limits.maxAnswerBytes = 64 * 1024;
        RoutingBench bench(limits);
        bench.setACPMode("flood", 4000);
        QVERIFY(bench.send("qwen"));
        QVERIFY(bench.waitForTurnEnd());
        QCOMPARE(bench.store->errorText(), std::optional<QString>(ChatStore::kAnswerTooLong));
        const QString text = bench.store->messages().at(1).rawText;
        // The piece that crosses the limit is kept, so the text is somewhat longer than the limit.
        // The upper bound shows that the turn stopped soon after and did not take in the whole
        // flood.
        QVERIFY(text.size() > 64 * 1024);
        QVERIFY(text.size() < 1024 * 1024);
        QVERIFY(QTest::qWaitFor([] { return test::childProcesses().isEmpty(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return bench.endpointsRefuse(); }, 10000));
    }

    // The real programs: our tools only as the endpoint's, none of our limits, and without a
    // session no run_sql.
    void claudeCodeGetsTheEndpointOnly()
    {
        REQUIRE_PROGRAM(claude, "VANTOREL_TEST_CLAUDE");
        RoutingBench bench;
        test::AnthropicFixture model;
        model.listen();
        // Set after listen(), because the base URL is needed here, and before send(), because the
        // hook reads the options then.
        bench.options.claudeCode = test::claudeOptions(claude, bench.root.path(), model.baseURL());
        model.setDefaultReply(test::FixtureReply::answer("Claude here."));
        QVERIFY(bench.send("claude-code"));
        // Has to come before the wait for the turn's end, as the command line is gone with the
        // process.
        const QByteArray arguments = bench.childCommandLine();
        QVERIFY(!arguments.isEmpty());
        QVERIFY(!arguments.contains(QByteArray::number(kOurTokenLimit)));
        QVERIFY(!arguments.contains(kOurTemperature.toUtf8()));
        QVERIFY(!arguments.contains("How many users?"));
        QVERIFY(bench.waitForTurnEnd());
        QVERIFY2(!bench.store->errorText(), qPrintable(bench.store->errorText().value_or("")));
        QCOMPARE(bench.routed, QStringList {"claude-code"});
        QCOMPARE(bench.store->messages().at(1).rawText, QStringLiteral("Claude here."));
        const QJsonObject body = model.requestBodies().last();
        const QStringList tools = toolNames(body);
        QVERIFY2(tools.contains("mcp__vantorel__list_tables"), qPrintable(tools.join(' ')));
        QVERIFY2(tools.contains("mcp__vantorel__describe_table"), qPrintable(tools.join(' ')));
        // Without a session the endpoint offers the schema tools but no run_sql.
        QVERIFY(!tools.contains("mcp__vantorel__run_sql"));
        // The bare name would mean that the tool was also offered outside the endpoint.
        QVERIFY(!tools.contains("describe_table"));
        // The program sends a limit of its own choosing; it just must not be ours.
        QVERIFY(body["max_tokens"].toInt() != kOurTokenLimit);
        QVERIFY(!compact(body).contains("\"temperature\":" + kOurTemperature));
        QVERIFY(QTest::qWaitFor([&] { return bench.endpointsRefuse(); }, 20000));
    }

    void codexGetsTheEndpointOnly()
    {
        REQUIRE_PROGRAM(codex, "VANTOREL_TEST_CODEX");
        RoutingBench bench;
        test::ResponsesFixture model;
        model.listen();
        bench.options.codex = test::codexOptions(codex, bench.root.path(), model.baseURL());
        model.setDefaultReply(test::FixtureReply::answer("Codex here."));
        QVERIFY(bench.send("codex"));
        const QByteArray arguments = bench.childCommandLine();
        QVERIFY(!arguments.isEmpty());
        QVERIFY(!arguments.contains(QByteArray::number(kOurTokenLimit)));
        QVERIFY(!arguments.contains(kOurTemperature.toUtf8()));
        QVERIFY(!arguments.contains("How many users?"));
        QVERIFY(bench.waitForTurnEnd());
        QVERIFY2(!bench.store->errorText(), qPrintable(bench.store->errorText().value_or("")));
        QCOMPARE(bench.routed, QStringList {"codex"});
        QCOMPARE(bench.store->messages().at(1).rawText, QStringLiteral("Codex here."));
        const QJsonObject body = model.requestBodies().last();
        const QString all = compact(body);
        const QStringList tools = toolNames(body);
        QVERIFY2(tools.contains("mcp__vantorel.list_tables"), qPrintable(tools.join(' ')));
        QVERIFY2(!tools.contains("mcp__vantorel.run_sql"), qPrintable(tools.join(' ')));
        // Catches a tool offered in any other place too: "mcp__vantorel.describe_table" passes, as
        // it starts with the namespace, while a bare "describe_table" or any name ending in
        // "run_sql" fails.
        for (const QString &tool : tools)
            QVERIFY2(!tool.endsWith("run_sql") && !tool.startsWith("describe"), qPrintable(tool));
        QVERIFY(!all.contains(QString::number(kOurTokenLimit)));
        QVERIFY(!all.contains("\"temperature\":" + kOurTemperature));
        QVERIFY(QTest::qWaitFor([&] { return bench.endpointsRefuse(); }, 20000));
    }

    // Six statements through the endpoint on the real database: five run and become the
    // answer's cards, the sixth is refused, and the model hears so.
    void spendsTheTurnsBudget_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("codex") << "codex";
        QTest::newRow("claude-code") << "claude-code";
    }
    void spendsTheTurnsBudget()
    {
        QFETCH(QString, provider);
        const bool isCodex = provider == QLatin1String("codex");
        const char *variable = isCodex ? "VANTOREL_TEST_CODEX" : "VANTOREL_TEST_CLAUDE";
        REQUIRE_PROGRAM(agent, variable);
        VANTOREL_REQUIRE_ENGINE(DatabaseEngine::postgres);
        const DatabaseSessionPtr session = openPostgres();
        RoutingBench bench;
        test::AnthropicFixture claudeModel;
        test::ResponsesFixture codexModel;
        // The two fixtures are of different types, so both are cast to their common base to let
        // one reference stand for either.
        test::ModelFixture &model = isCodex ? static_cast<test::ModelFixture &>(codexModel)
                                            : static_cast<test::ModelFixture &>(claudeModel);
        model.listen();
        if (isCodex)
            bench.options.codex = test::codexOptions(agent, bench.root.path(), model.baseURL());
        else
            bench.options.claudeCode
                = test::claudeOptions(agent, bench.root.path(), model.baseURL());
        QList<test::FixtureReply> replies;
        // Each scripted reply asks for a single statement, so the agent has to come back with its
        // result before it gets the next one.
        for (int i = 1; i <= 6; ++i) {
            test::FixtureToolCall call {
                QStringLiteral("call_%1").arg(i), isCodex ? "run_sql" : "mcp__vantorel__run_sql",
                QJsonObject {{"sql", QStringLiteral("select %1 as n").arg(i)}}};
            // Codex names the function and its namespace apart; Claude Code has both in the one
            // name above.
            if (isCodex)
                call.callNamespace = "mcp__vantorel";
            replies.append(test::FixtureReply::calling({call}));
        }
        replies.append(test::FixtureReply::answer("Done."));
        model.script(replies);

        QVERIFY(bench.send(provider, "Run six.", session));
        // Longer than the usual wait, as the turn takes seven rounds with the model.
        QVERIFY(bench.waitForTurnEnd(120000));
        QVERIFY2(!bench.store->errorText(), qPrintable(bench.store->errorText().value_or("")));
        const ChatMessage &reply = bench.store->messages().at(1);
        // The refused sixth statement leaves no card.
        QCOMPARE(reply.toolRuns.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(reply.toolRuns.at(i)->run().isSuccess());
            QCOMPARE(reply.toolRuns.at(i)->sql(), QStringLiteral("select %1 as n").arg(i + 1));
        }
        const QList<QJsonObject> bodies = model.requestBodies();
        // One request opens the turn and one follows each of the six calls. The body at index 5 is
        // therefore the first to carry the fifth call's result, and the one at index 6 the first
        // to carry the sixth's.
        QCOMPARE(bodies.size(), 7);
        QVERIFY(compact(bodies.at(5)).contains("select 5")
                || compact(bodies.at(5)).contains("call_5"));
        // Together with the next check this places the refusal exactly at the sixth call: a budget
        // of four would show here already, a budget of six would not show there.
        QVERIFY(!compact(bodies.at(5)).contains("limit_reached"));
        QVERIFY2(compact(bodies.at(6)).contains("limit_reached"),
                 qPrintable(compact(bodies.at(6)).right(2000)));
        QVERIFY(QTest::qWaitFor([&] { return bench.endpointsRefuse(); }, 20000));
    }
};

VANTOREL_TEST_MAIN(AgentRoutingTest)
#include "tst_agent_routing.moc"
