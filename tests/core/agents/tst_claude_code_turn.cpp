#include "AgentTurnSupport.h"
#include "fixtures/AnthropicFixture.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/TestSupport.h"

#include "core/agents/ClaudeCodeAgentError.h"
#include "core/agents/ClaudeCodeTurn.h"
#include "core/database/ConnectionParameters.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/mcp/VantorelMCPServer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace vantorel;
using namespace std::chrono_literals;

namespace {

using Event = ChatStreamEvent;

const QString kKeyMarker = QStringLiteral("sk-ant-marker-never-sent");
const QString kSystemPrompt = QStringLiteral("You are the fixture's database helper. sp-marker-31");

std::optional<QString> claudeProgram()
{
    const QString path = qEnvironmentVariable("VANTOREL_TEST_CLAUDE");
    if (path.isEmpty() || !QFileInfo(path).isExecutable())
        return std::nullopt;
    return path;
}

#define REQUIRE_CLAUDE(name)                                                                       \
    const std::optional<QString> name##Optional = claudeProgram();                                 \
    if (!name##Optional) {                                                                         \
        if (test::servicesRequired())                                                              \
            QFAIL("VANTOREL_TEST_CLAUDE is not set to a program");                                 \
        QSKIP("VANTOREL_TEST_CLAUDE is not set to a program");                                     \
    }                                                                                              \
    const QString name = *name##Optional

struct DriverMaker
{
    std::function<DatabaseDriverPtr()> make;
};

std::optional<ClaudeCodeAgentError::Kind> errorKind(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ClaudeCodeAgentError &agentError) {
        return agentError.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// The text of a request's last user message, its blocks joined.
QString lastUserText(const QJsonObject &body)
{
    const QJsonArray messages = body["messages"].toArray();
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages[i].toObject();
        if (message["role"].toString() != "user")
            continue;
        if (message["content"].isString())
            return message["content"].toString();
        QString text;
        for (const QJsonValue &block : message["content"].toArray())
            text += block["text"].toString();
        return text;
    }
    return {};
}

QString systemText(const QJsonObject &body)
{
    if (body["system"].isString())
        return body["system"].toString();
    QString text;
    for (const QJsonValue &block : body["system"].toArray())
        text += block["text"].toString() + "\n";
    return text;
}

// One turn of the real Claude Code against the model fixture, in folders of the test's own.
struct RealTurn
{
    QTemporaryDir root;
    test::AnthropicFixture model;
    AgentTurnOptions options;
    std::shared_ptr<VantorelMCPServer> server;
    QList<QByteArray> statuses;
    ChatEventStream stream;
    test::CollectedTurn collected;

    RealTurn(const QString &program, MCPToolbox::Source source = MCPToolbox::Live {})
        : server(std::make_shared<VantorelMCPServer>(std::make_shared<MCPToolbox>(std::move(source))))
    {
        model.listen();
        QDir(root.path()).mkpath("home");
        QDir(root.path()).mkpath("tmp");
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        environment.insert("HOME", root.filePath("home"));
        environment.insert("ANTHROPIC_BASE_URL", model.baseURL().toString());
        environment.insert("ANTHROPIC_AUTH_TOKEN", "fixture-token");
        environment.insert("ANTHROPIC_API_KEY", kKeyMarker);
        // Else it resolves outside hosts.
        environment.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        environment.insert("CLAUDE_CODE_MAX_RETRIES", "0");
        options.environment = environment;
        options.executable = [program] { return std::optional<QString>(program); };
        options.temporaryRoot = root.filePath("tmp");
        QObject::connect(server.get(), &VantorelMCPServer::answered,
                         [this](const QByteArray &status) { statuses.append(status); });
    }

    void run(const QString &prompt, const QString &modelName = "default",
             std::function<bool(const Event &)> onEvent = {})
    {
        streamClaudeCodeTurn(stream.continuation(), prompt, kSystemPrompt, modelName, server, options);
        test::await(test::collectTurn(&stream, &collected, std::move(onEvent)));
    }
    bool cleanedUp()
    {
        return QTest::qWaitFor(
            [this] { return test::turnFolders(options.temporaryRoot).isEmpty() && !server->isListening(); },
            20000);
    }
    bool keySeen()
    {
        for (const test::HttpRequest &request : model.server().requests())
            if (request.header("x-api-key").contains(kKeyMarker.toUtf8())
                || request.header("authorization").contains(kKeyMarker.toUtf8())
                || request.body.contains(kKeyMarker.toUtf8()))
                return true;
        return false;
    }
    bool endpointRefuses() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        return !socket.waitForConnected(2000);
    }
};

} // namespace

class ClaudeCodeTurnTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsSecretsOffTheCommandLine()
    {
        REQUIRE_CLAUDE(claude);
        RealTurn turn(claude);
        test::FixtureReply held = test::FixtureReply::answer("first words, then a long wait");
        held.stallAfterEvents = 3;
        turn.model.setDefaultReply(held);
        QString history;
        for (int i = 0; history.size() < 300 * 1024; ++i)
            history += QStringLiteral("User: line %1 of an old question\n---\nAssistant: answer %1\n").arg(i);
        const QString prompt = flattenConversation({{ChatRole::user, history},
                                                    {ChatRole::assistant, "Sure."},
                                                    {ChatRole::user, "And now?"}});

        QList<pid_t> children;
        QList<QByteArray> cmdline;
        QList<QByteArray> environ;
        QString folderMode;
        QStringList fileModes;
        turn.run(prompt, "default", [&](const Event &) {
            children = test::childProcesses();
            if (children.size() == 1) {
                cmdline = test::procStrings(children.first(), "cmdline");
                environ = test::procStrings(children.first(), "environ");
            }
            const QStringList folders = test::turnFolders(turn.options.temporaryRoot);
            if (folders.size() == 1) {
                const QDir folder(QDir(turn.options.temporaryRoot).filePath(folders.first()));
                folderMode = QString::number(QFileInfo(folder.path()).permissions(), 16);
                for (const QFileInfo &file : folder.entryInfoList(QDir::Files))
                    fileModes.append(file.fileName() + ":" + QString::number(file.permissions(), 16));
            }
            return false; // the user stops the turn while the model holds its answer
        });
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.collected.events, (QList<Event> {Event::text("first words, then a long wait")}));

        QCOMPARE(children.size(), 1);
        const QByteArray joined = cmdline.join(' ');
        QVERIFY(!joined.isEmpty());
        QVERIFY(!joined.contains("old question"));
        QVERIFY(!joined.contains("sp-marker-31"));
        QVERIFY(!joined.contains(turn.server->bearerToken().toUtf8()));
        QVERIFY(!environ.isEmpty());
        for (const QByteArray &variable : environ)
            QVERIFY(!variable.startsWith("ANTHROPIC_API_KEY="));
        QCOMPARE(folderMode, QString("7700")); // owner read, write and search only
        fileModes.sort();
        QCOMPARE(fileModes, (QStringList {"mcp.json:6600", "system-prompt.txt:6600"}));

        const QList<QJsonObject> bodies = turn.model.requestBodies();
        QVERIFY(!bodies.isEmpty());
        QCOMPARE(lastUserText(bodies.last()), prompt);
        QVERIFY(systemText(bodies.last()).contains(kSystemPrompt));
        QVERIFY(!bodies.last()["model"].toString().contains("sonnet"));
        QVERIFY(!turn.keySeen());

        // Stopped: the agent's whole group is gone, and so are the endpoint and the folder.
        QVERIFY(turn.cleanedUp());
        QVERIFY(!test::processExists(children.first()));
        QVERIFY(QTest::qWaitFor([&] { return !test::groupHasLiveMembers(children.first()); }, 5000));
        QVERIFY(turn.endpointRefuses());
    }

    void runsSQLOnPostgreSQL()
    {
        REQUIRE_CLAUDE(claude);
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        const PgConfiguration config = test::pgConfiguration(pg);
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
        test::await(session->connect(ConnectionParameters::make<DriverMaker>(
                                         DatabaseEngine::postgres,
                                         DriverMaker {[config] { return std::make_shared<PostgresDriver>(config, 15s); }},
                                         [](const DriverMaker &m) { return m.make(); }),
                                     nullptr));
        QList<std::shared_ptr<SQLProposal>> cards;
        auto bridge = std::make_shared<SQLRunBridge>(
            session, true, [&cards](std::shared_ptr<SQLProposal> card) { cards.append(card); }, nullptr);
        RealTurn turn(claude, MCPToolbox::Fixed {nullptr, bridge});
        test::FixtureReply answer = test::FixtureReply::answer("The cell is pg-cell-4711.");
        answer.reasoning = "The tool said so.";
        turn.model.script({test::FixtureReply::calling(
                               {{"toolu_pg1", "mcp__vantorel__run_sql",
                                 QJsonObject {{"sql", "select 'pg-cell-' || 4711 as v"}}}},
                               "Let me look."),
                           answer});
        turn.run("What is in the cell?", "sonnet");
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));

        QCOMPARE(turn.collected.text(), QString("Let me look.The cell is pg-cell-4711."));
        QList<Event> nonTextEvents;
        for (const Event &event : turn.collected.events)
            if (!std::holds_alternative<Event::Text>(event.value))
                nonTextEvents.append(event);
        QCOMPARE(nonTextEvents, (QList<Event> {Event::toolStarted("toolu_pg1", "run_sql"),
                                            Event::toolFinished("toolu_pg1", ""),
                                            Event::reasoning("The tool said so.")}));
        QCOMPARE(cards.size(), 1);
        QVERIFY(cards.first()->run().isSuccess());
        QVERIFY(!turn.statuses.isEmpty());
        for (const QByteArray &status : turn.statuses)
            QVERIFY2(!status.startsWith("401"), status.constData());
        const QList<QJsonObject> bodies = turn.model.requestBodies();
        QCOMPARE(bodies.size(), 2);
        QVERIFY(bodies.first()["model"].toString().contains("sonnet"));
        // Our tools are offered directly, the disallowed built-in ones not at all.
        QStringList offered;
        for (const QJsonValue &tool : bodies.first()["tools"].toArray())
            offered.append(tool["name"].toString());
        QVERIFY2(offered.contains("mcp__vantorel__run_sql"), qPrintable(offered.join(' ')));
        for (const char *name : {"Bash", "Read", "Write", "ToolSearch", "WebFetch"})
            QVERIFY2(!offered.contains(name), name);
        QVERIFY(QJsonDocument(bodies.last()).toJson(QJsonDocument::Compact).contains("pg-cell-4711"));
        QVERIFY(!turn.keySeen());

        QVERIFY(turn.cleanedUp());
        QVERIFY(turn.endpointRefuses());
    }

    // The statement an agent runs through the endpoint ends on the server with its turn.
    void stoppingMidStatementCancelsItOnTheServer()
    {
        REQUIRE_CLAUDE(claude);
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        const PgConfiguration config = test::pgConfiguration(pg);
        const auto open = [&config] {
            auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::postgres);
            test::await(session->connect(ConnectionParameters::make<DriverMaker>(
                                             DatabaseEngine::postgres,
                                             DriverMaker {[config] { return std::make_shared<PostgresDriver>(config, 15s); }},
                                             [](const DriverMaker &m) { return m.make(); }),
                                         nullptr));
            return session;
        };
        const auto session = open();
        const auto observer = open();
        const QString marker = QUuid::createUuid().toString(QUuid::Id128);
        auto bridge = std::make_shared<SQLRunBridge>(session, true, nullptr, nullptr);
        RealTurn turn(claude, MCPToolbox::Fixed {nullptr, bridge});
        turn.model.script({test::FixtureReply::calling(
                               {{"toolu_sleep", "mcp__vantorel__run_sql",
                                 QJsonObject {{"sql", QString("select pg_sleep(60) /* %1 */").arg(marker)}}}}),
                           test::FixtureReply::answer("slept")});
        const QString running = QString("select count(*) from pg_stat_activity where query like '%%1%' "
                                        "and state = 'active' and pid <> pg_backend_pid()")
                                    .arg(marker);
        const auto runningCount = [&] {
            const QueryResult result = test::await(observer->run(running));
            return result.rows.count() ? result.rows.row(0).value(0).value_or(QString()) : QString();
        };
        bool sawItRun = false;
        turn.run("Sleep.", "default", [&](const Event &event) {
            if (!std::holds_alternative<Event::ToolStarted>(event.value))
                return true;
            sawItRun = QTest::qWaitFor([&] { return runningCount() == "1"; }, 20000);
            return false;
        });
        QVERIFY(sawItRun);
        QVERIFY(turn.cleanedUp());
        QTRY_COMPARE_WITH_TIMEOUT(runningCount(), QString("0"), 10000);
    }

    void reportsTheProgramsFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("500") << 500 << "API Error: 500 fixture 500";
        QTest::newRow("429") << 429 << "API Error: Request rejected (429) \u00b7 fixture 429";
        QTest::newRow("cut, fallback dropped") << 0 << "API Error: ";
    }
    void reportsTheProgramsFailures()
    {
        REQUIRE_CLAUDE(claude);
        QFETCH(int, status);
        QFETCH(QString, message);
        RealTurn turn(claude);
        if (status) {
            test::FixtureReply failing = test::FixtureReply::failing(status, QStringLiteral("fixture %1").arg(status));
            if (status == 429)
                failing.headers = {{"retry-after", "1"}};
            turn.model.setDefaultReply(failing);
        } else {
            test::FixtureReply cut = test::FixtureReply::answer("cut short here");
            cut.cutAfterEvents = 3;
            turn.model.setDefaultReply(cut);
            // The whole-answer fallback gets half an answer.
            turn.model.server().setHandler([](const test::HttpRequest &) {
                return std::optional<test::HttpResponse>(test::HttpResponse::json("{\"id\":\"msg_", 200));
            });
        }
        turn.run("Say hi.");
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind::failed);
        QVERIFY2(turn.collected.errorMessage().startsWith(message), qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.collected.text(), QString(status ? "" : "cut short here"));
        QVERIFY(!turn.keySeen());
        QVERIFY(turn.cleanedUp());
    }

    // Cut before or after its text delta, the answer comes again whole without streaming; what
    // the stream did not carry still reaches the chat, and only once.
    void recoversFromACutStream_data()
    {
        QTest::addColumn<int>("cutAfter");
        QTest::newRow("before the text") << 2;
        QTest::newRow("after its first delta") << 3;
    }
    void recoversFromACutStream()
    {
        REQUIRE_CLAUDE(claude);
        QFETCH(int, cutAfter);
        RealTurn turn(claude);
        test::FixtureReply cut = test::FixtureReply::answer("all of the answer");
        cut.cutAfterEvents = cutAfter;
        turn.model.setDefaultReply(cut);
        turn.run("Say hi.");
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.collected.text(), QString("all of the answer"));
        QCOMPARE(turn.model.requestBodies().size(), 2);
        QCOMPARE(turn.model.requestBodies().last()["stream"], QJsonValue(false));
        QVERIFY(turn.cleanedUp());
    }
};

VANTOREL_TEST_MAIN(ClaudeCodeTurnTest)
#include "tst_claude_code_turn.moc"
