#include "AgentTurnSupport.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/PgTestConfiguration.h"
#include "fixtures/ResponsesFixture.h"
#include "fixtures/TestSupport.h"

#include "core/agents/ClaudeCodeAgentError.h"
#include "core/agents/CodexTurn.h"
#include "core/database/ConnectionParameters.h"
#include "core/drivers/postgres/PostgresDriver.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/PrivateFiles.h"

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

const QString kKeyMarker = QStringLiteral("sk-openai-marker-never-passed");

std::optional<QString> codexProgram()
{
    const QString path = qEnvironmentVariable("VANTOREL_TEST_CODEX");
    if (path.isEmpty() || !QFileInfo(path).isExecutable())
        return std::nullopt;
    return path;
}

#define REQUIRE_CODEX(name)                                                                        \
    const std::optional<QString> name##Optional = codexProgram();                                  \
    if (!name##Optional) {                                                                         \
        if (test::servicesRequired())                                                              \
            QFAIL("VANTOREL_TEST_CODEX is not set to a program");                                  \
        QSKIP("VANTOREL_TEST_CODEX is not set to a program");                                      \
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

// The texts of the user messages of a Responses request's input.
QString userText(const QJsonObject &body)
{
    QString text;
    for (const QJsonValue &item : body["input"].toArray()) {
        if (item["role"].toString() != "user")
            continue;
        if (item["content"].isString())
            text += item["content"].toString();
        for (const QJsonValue &part : item["content"].toArray())
            text += part["text"].toString();
    }
    return text;
}

QList<Event> nonTextEvents(const QList<Event> &events)
{
    QList<Event> found;
    for (const Event &event : events)
        if (!std::holds_alternative<Event::Text>(event.value))
            found.append(event);
    return found;
}

// One turn of the real Codex against the Responses fixture, with a home of its own whose
// configuration names the fixture as the model provider and keeps Codex off outside hosts.
struct RealTurn
{
    QTemporaryDir root;
    test::ResponsesFixture model;
    AgentTurnOptions options;
    std::shared_ptr<VantorelMCPServer> server;
    ChatEventStream stream;
    test::CollectedTurn collected;

    RealTurn(const QString &program, MCPToolbox::Source source = MCPToolbox::Live {}, int retries = 0)
        : server(std::make_shared<VantorelMCPServer>(std::make_shared<MCPToolbox>(std::move(source))))
    {
        model.listen();
        QDir(root.path()).mkpath("home");
        QDir(root.path()).mkpath("tmp");
        const QString config = QStringLiteral(
            "model = \"fixture-model\"\nmodel_provider = \"fx\"\n\n"
            "[model_providers.fx]\nname = \"fixture\"\nbase_url = \"%1/v1\"\nwire_api = \"responses\"\n"
            "env_key = \"FIXTURE_API_KEY\"\nrequest_max_retries = %2\nstream_max_retries = 0\n\n"
            "[features]\nplugins = false\n\n[analytics]\nenabled = false\n\n"
            "[otel]\nmetrics_exporter = \"none\"\n")
                                   .arg(model.baseURL().toString())
                                   .arg(retries);
        PrivateFiles::writeFileAtomically(root.filePath("home/config.toml"), config.toUtf8());
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        environment.insert("HOME", root.filePath("home"));
        environment.insert("CODEX_HOME", root.filePath("home"));
        environment.insert("FIXTURE_API_KEY", "sk-test");
        environment.insert("OPENAI_API_KEY", kKeyMarker);
        options.environment = environment;
        options.executable = [program] { return std::optional<QString>(program); };
        options.temporaryRoot = root.filePath("tmp");
    }

    void run(const QString &prompt, std::function<bool(const Event &)> onEvent = {})
    {
        streamCodexTurn(stream.continuation(), server, "default", prompt, options);
        test::await(test::collectTurn(&stream, &collected, std::move(onEvent)));
    }
    bool cleanedUp()
    {
        return QTest::qWaitFor(
            [this] { return test::turnFolders(options.temporaryRoot).isEmpty() && !server->isListening(); },
            20000);
    }
    bool endpointRefuses() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        return !socket.waitForConnected(2000);
    }
    bool keySeen()
    {
        for (const test::HttpRequest &request : model.server().requests())
            if (request.header("authorization").contains(kKeyMarker.toUtf8())
                || request.body.contains(kKeyMarker.toUtf8()))
                return true;
        return false;
    }
};

test::FixtureToolCall sqlCall(const QString &sql)
{
    test::FixtureToolCall call {"call_pg1", "run_sql", QJsonObject {{"sql", sql}}};
    call.callNamespace = "mcp__vantorel";
    return call;
}

} // namespace

class CodexTurnTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsSQLOnPostgreSQLWithSecretsOffTheCommandLine()
    {
        REQUIRE_CODEX(codex);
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
        RealTurn turn(codex, MCPToolbox::Fixed {nullptr, bridge});
        turn.model.script({test::FixtureReply::calling({sqlCall("select 'pg-cell-' || 4711 as v")}),
                           test::FixtureReply::answer("The cell is pg-cell-4711.")});
        QString prompt = "SYSTEM: you help with the database. old-question-marker\n";
        for (int i = 0; prompt.size() < 300 * 1024; ++i)
            prompt += QStringLiteral("User: line %1 of an old question\nAssistant: answer %1\n").arg(i);
        prompt += "User: What is in the cell? \u00e9";

        QList<pid_t> children;
        QList<QByteArray> cmdline;
        QList<QByteArray> environ;
        turn.run(prompt, [&](const Event &event) {
            if (std::holds_alternative<Event::ToolStarted>(event.value)) {
                children = test::childProcesses();
                if (children.size() == 1) {
                    cmdline = test::procStrings(children.first(), "cmdline");
                    environ = test::procStrings(children.first(), "environ");
                }
            }
            return true;
        });
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.collected.text(), QString("The cell is pg-cell-4711."));
        const QList<Event> tools = nonTextEvents(turn.collected.events);
        QCOMPARE(tools.size(), 2);
        const QString id = std::get<Event::ToolStarted>(tools[0].value).id;
        QCOMPARE(tools, (QList<Event> {Event::toolStarted(id, "run_sql"), Event::toolFinished(id, "run_sql")}));
        QCOMPARE(cards.size(), 1);
        QVERIFY(cards.first()->run().isSuccess());

        const QList<QJsonObject> bodies = turn.model.requestBodies();
        QCOMPARE(bodies.size(), 2);
        QVERIFY(userText(bodies.first()).contains(prompt));
        QVERIFY(QJsonDocument(bodies.last()).toJson(QJsonDocument::Compact).contains("pg-cell-4711"));
        QVERIFY(!turn.keySeen());

        QCOMPARE(children.size(), 1);
        const QByteArray joined = cmdline.join(' ');
        QVERIFY(joined.contains("exec"));
        QVERIFY(!joined.contains("old-question-marker"));
        QVERIFY(!joined.contains(turn.server->bearerToken().toUtf8()));
        QVERIFY(!environ.isEmpty());
        for (const QByteArray &variable : environ)
            QVERIFY(!variable.startsWith("OPENAI_API_KEY="));
        QVERIFY(environ.contains("VANTOREL_MCP_TOKEN=" + turn.server->bearerToken().toUtf8()));

        QVERIFY(turn.cleanedUp());
        QVERIFY(turn.endpointRefuses());
    }

    void refusesAShellCallThatWrites()
    {
        REQUIRE_CODEX(codex);
        RealTurn turn(codex);
        const QString probe = turn.root.filePath("sandbox-probe");
        turn.model.script({test::FixtureReply::calling(
                               {{"call_sh1", "exec_command",
                                 QJsonObject {{"cmd", QStringLiteral("touch '%1'; echo probe-ran").arg(probe)}}}}),
                           test::FixtureReply::answer("Tried.")});
        turn.run("Make a file.");
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.collected.text(), QString("Tried."));
        QVERIFY(!QFileInfo::exists(probe));
        const QList<QJsonObject> bodies = turn.model.requestBodies();
        QCOMPARE(bodies.size(), 2);
        QVERIFY2(QJsonDocument(bodies.last()).toJson(QJsonDocument::Compact).contains("Read-only file system"),
                 QJsonDocument(bodies.last()).toJson(QJsonDocument::Compact).right(3000).constData());
        QVERIFY(turn.cleanedUp());
    }

    void reportsTheProgramsFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("500") << 500 << "We\u2019re currently experiencing high demand";
        QTest::newRow("429") << 429 << "exceeded retry limit, last status: 429";
        QTest::newRow("cut") << 0 << "stream disconnected before completion";
    }
    void reportsTheProgramsFailures()
    {
        REQUIRE_CODEX(codex);
        QFETCH(int, status);
        QFETCH(QString, message);
        RealTurn turn(codex);
        if (status) {
            test::FixtureReply failing = test::FixtureReply::failing(status, QStringLiteral("fixture %1").arg(status));
            if (status == 429)
                failing.headers = {{"retry-after", "1"}};
            turn.model.setDefaultReply(failing);
        } else {
            test::FixtureReply cut = test::FixtureReply::answer("cut short here");
            cut.cutAfterEvents = 3;
            turn.model.setDefaultReply(cut);
        }
        turn.run("Say hi.");
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind::failed);
        QVERIFY2(turn.collected.errorMessage().startsWith(message), qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.collected.text(), QString());
        QVERIFY(!turn.keySeen());
        QVERIFY(turn.cleanedUp());
    }

    // Codex reports the failed try as an error line, then gets its answer: the turn succeeds.
    void aRetriedFailureIsNotTheEnd()
    {
        REQUIRE_CODEX(codex);
        RealTurn turn(codex, MCPToolbox::Live {}, 1);
        turn.model.script({test::FixtureReply::failing(500, "fixture 500"), test::FixtureReply::answer("after the retry")});
        turn.run("Say hi.");
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.collected.text(), QString("after the retry"));
        QCOMPARE(turn.model.requestBodies().size(), 2);
        QVERIFY(turn.cleanedUp());
    }
};

VANTOREL_TEST_MAIN(CodexTurnTest)
#include "tst_codex_turn.moc"
