#include "fixtures/TestSupport.h"

#include "core/agents/ClaudeCodeAgentError.h"
#include "core/agents/CodexTurn.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

using namespace vantorel;

Q_DECLARE_METATYPE(std::optional<vantorel::AgentLineOutcome>)

namespace {

using Event = ChatStreamEvent;
using Outcome = std::optional<AgentLineOutcome>;

Outcome events(QList<ChatStreamEvent> list)
{
    return AgentLineOutcome::events(std::move(list));
}

} // namespace

class CodexLinesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void translatesEventLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<Outcome>("expected");
        QTest::newRow("not json") << QByteArray("Reading prompt from stdin...") << Outcome();
        QTest::newRow("not an object") << QByteArray("[1,2]") << Outcome();
        QTest::newRow("no type") << QByteArray(R"({"item":{}})") << Outcome();
        QTest::newRow("type not text") << QByteArray(R"({"type":3})") << Outcome();
        QTest::newRow("other type") << QByteArray(R"({"type":"thread.started","thread_id":"x"})") << Outcome();
        QTest::newRow("turn started") << QByteArray(R"({"type":"turn.started"})") << Outcome();
        QTest::newRow("message started")
            << QByteArray(R"({"type":"item.started","item":{"id":"i","type":"agent_message","text":"x"}})") << Outcome();
        QTest::newRow("message completed")
            << QByteArray(R"({"type":"item.completed","item":{"id":"i","type":"agent_message","text":"hi \u00e9"}})")
            << events({Event::text("hi \u00e9")});
        QTest::newRow("message without text")
            << QByteArray(R"({"type":"item.completed","item":{"type":"agent_message"}})") << Outcome();
        QTest::newRow("reasoning started")
            << QByteArray(R"({"type":"item.started","item":{"type":"reasoning","text":"x"}})") << Outcome();
        QTest::newRow("reasoning completed")
            << QByteArray(R"({"type":"item.completed","item":{"type":"reasoning","text":"think","summary":"s"}})")
            << events({Event::reasoning("think")});
        QTest::newRow("reasoning summary only")
            << QByteArray(R"({"type":"item.completed","item":{"type":"reasoning","summary":"short"}})")
            << events({Event::reasoning("short")});
        QTest::newRow("reasoning empty")
            << QByteArray(R"({"type":"item.completed","item":{"type":"reasoning","summary":[]}})") << Outcome();
        QTest::newRow("mcp call started")
            << QByteArray(R"({"type":"item.started","item":{"id":"item_1","type":"mcp_tool_call","server":"vantorel","tool":"run_sql","status":"in_progress"}})")
            << events({Event::toolStarted("item_1", "run_sql")});
        QTest::newRow("mcp call failed")
            << QByteArray(R"({"type":"item.completed","item":{"id":"item_1","type":"mcp_tool_call","tool":"run_sql","status":"failed","error":{"message":"x"}}})")
            << events({Event::toolFailed("item_1", "run_sql", "tool error")});
        QTest::newRow("mcp call completed")
            << QByteArray(R"({"type":"item.completed","item":{"id":"item_1","type":"mcp_tool_call","tool":"run_sql","status":"completed"}})")
            << events({Event::toolFinished("item_1", "run_sql")});
        QTest::newRow("tool call, no status")
            << QByteArray(R"({"type":"item.completed","item":{"id":"t","type":"tool_call","name":"vantorel__list_tables"}})")
            << events({Event::toolFinished("t", "list_tables")});
        QTest::newRow("command started")
            << QByteArray(R"({"type":"item.started","item":{"id":"c","type":"command_execution","command":"ls"}})")
            << events({Event::toolStarted("c", "tool")});
        QTest::newRow("other item") << QByteArray(R"({"type":"item.completed","item":{"id":"e","type":"error","message":"m"}})")
                                    << Outcome();
        QTest::newRow("item not an object") << QByteArray(R"({"type":"item.completed","item":"x"})") << Outcome();
        QTest::newRow("item without type") << QByteArray(R"({"type":"item.completed","item":{"text":"x"}})") << Outcome();
        QTest::newRow("turn completed") << QByteArray(R"({"type":"turn.completed","usage":{}})")
                                        << Outcome(AgentLineOutcome::finished());
        QTest::newRow("turn failed, nested message")
            << QByteArray(R"({"type":"turn.failed","message":"top","error":{"message":"nested"}})")
            << Outcome(AgentLineOutcome::failed("nested"));
        QTest::newRow("turn failed, top message")
            << QByteArray(R"({"type":"turn.failed","message":"top","error":{"code":1}})")
            << Outcome(AgentLineOutcome::failed("top"));
        QTest::newRow("turn failed, no message") << QByteArray(R"({"type":"turn.failed","message":7})")
                                                 << Outcome(AgentLineOutcome::failed(""));
        // Codex writes one before each retry; the turn goes on.
        QTest::newRow("error is a notice")
            << QByteArray(R"({"type":"error","message":"Reconnecting... 1/2, busy"})")
            << Outcome(AgentLineOutcome::notice("Reconnecting... 1/2, busy"));
        QTest::newRow("error with an object")
            << QByteArray(R"({"type":"error","error":{"message":"inner"},"message":"outer"})")
            << Outcome(AgentLineOutcome::notice("inner"));
    }
    void translatesEventLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(Outcome, expected);
        QCOMPARE(parseCodexEventLine(line), expected);
    }

    void aToolWithoutIdGetsAFreshOne()
    {
        const Outcome outcome = parseCodexEventLine(R"({"type":"item.started","item":{"type":"mcp_tool_call"}})");
        QVERIFY(outcome);
        const auto &list = std::get<AgentLineOutcome::Events>(outcome->value).events;
        QCOMPARE(list.size(), 1);
        const auto &started = std::get<Event::ToolStarted>(list.first().value);
        QVERIFY(!QUuid::fromString(started.id).isNull());
        QCOMPARE(started.name, QString("tool"));
    }

    void cleansToolNames_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tool as given") << QByteArray(R"({"tool":"vantorel__run_sql","name":"x"})") << "vantorel__run_sql";
        QTest::newRow("name without prefix") << QByteArray(R"({"name":"vantorel__list_tables"})") << "list_tables";
        QTest::newRow("prefix inside") << QByteArray(R"({"name":"mcp__vantorel__run_sql"})") << "run_sql";
        QTest::newRow("first prefix only") << QByteArray(R"({"name":"vantorel__vantorel__x"})") << "vantorel__x";
        QTest::newRow("name whole") << QByteArray(R"({"name":"shell"})") << "shell";
        QTest::newRow("tool not text") << QByteArray(R"({"tool":1,"name":"n"})") << "n";
        QTest::newRow("neither") << QByteArray(R"({"id":"x"})") << "tool";
    }
    void cleansToolNames()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, expected);
        QCOMPARE(cleanCodexToolName(QJsonDocument::fromJson(item).object()), expected);
    }

    void buildsTheCommandLine_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("withServer");
        QTest::addColumn<QStringList>("expected");
        const QStringList head {"exec", "--json", "--skip-git-repo-check", "--sandbox", "read-only"};
        const QStringList mcp {"-c", "mcp_servers.vantorel.url=http://127.0.0.1:51000/mcp",
                               "-c", "mcp_servers.vantorel.bearer_token_env_var=VANTOREL_MCP_TOKEN",
                               "-c", "mcp_servers.vantorel.default_tools_approval_mode=\"approve\""};
        const QStringList tail {"--", "-"};
        QTest::newRow("model and server") << "gpt-5-codex" << true
                                          << head + QStringList {"-m", "gpt-5-codex"} + mcp + tail;
        QTest::newRow("default model") << "default" << true << head + mcp + tail;
        QTest::newRow("empty model, no server") << "" << false << head + tail;
    }
    void buildsTheCommandLine()
    {
        QFETCH(QString, model);
        QFETCH(bool, withServer);
        QFETCH(QStringList, expected);
        const std::optional<QString> address
            = withServer ? std::optional<QString>("http://127.0.0.1:51000/mcp") : std::nullopt;
        QCOMPARE(codexArguments(model, address), expected);
    }

    void preparesTheEnvironment()
    {
        QProcessEnvironment base;
        base.insert("OPENAI_API_KEY", "sk-never");
        base.insert("VANTOREL_MCP_TOKEN", "stale");
        base.insert("KEPT", "1");
        const QProcessEnvironment with = codexEnvironment(base, QString("the-token"));
        QVERIFY(!with.contains("OPENAI_API_KEY"));
        QCOMPARE(with.value("VANTOREL_MCP_TOKEN"), QString("the-token"));
        QCOMPARE(with.value("KEPT"), QString("1"));
        base.remove("VANTOREL_MCP_TOKEN");
        const QProcessEnvironment without = codexEnvironment(base, std::nullopt);
        QVERIFY(!without.contains("OPENAI_API_KEY"));
        QVERIFY(!without.contains("VANTOREL_MCP_TOKEN"));
    }

    void errorsNameTheAgent()
    {
        QCOMPARE(ClaudeCodeAgentError::notFound("Codex", "codex").message(),
                 QString("Codex (`codex`) wasn\u2019t found. Install it and run `codex` once to sign in."));
        QCOMPARE(ClaudeCodeAgentError::launchFailed("no such file", "Codex").message(),
                 QString("Couldn\u2019t start Codex: no such file"));
        QCOMPARE(ClaudeCodeAgentError::failed("", "Codex").message(), QString("Codex returned an error."));
        QCOMPARE(ClaudeCodeAgentError::failed("boom", "Codex").message(), QString("boom"));
        // Claude Code's own texts stay.
        QCOMPARE(ClaudeCodeAgentError::notFound().message(),
                 QString("Claude Code (`claude`) wasn\u2019t found. Install it and run `claude` once to sign in."));
        QCOMPARE(ClaudeCodeAgentError::failed("").message(), QString("Claude Code returned an error."));
    }
};

VANTOREL_TEST_MAIN(CodexLinesTest)
#include "tst_codex_lines.moc"
