/*
 * Runs turns against a scripted Python agent, whose mode picks how it behaves: normal, failing,
 * flooding or hanging. FakeACPTurn passes the mode and a report path through the environment,
 * run() starts the turn and collects its events, and report() then reads what the agent noted of
 * the messages it got. The tests thus see both sides: the events in the chat and the requests and
 * answers at the agent. Most also check that the turn's folder, server and processes are gone, and
 * options must be changed before run(), which hands them over.
 */
#include "AgentTurnSupport.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/TestSupport.h"

#include "core/agents/ACPTurn.h"
#include "core/agents/ClaudeCodeAgentError.h"
#include "core/mcp/VantorelMCPServer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace vantorel;

namespace {

using Event = ChatStreamEvent;

// Gives an empty string when the script isn't found; initTestCase() checks for that before the
// other tests run.
QString fakeAgent()
{
    return QFINDTESTDATA("../../fixtures/agents/fake_acp.py");
}

// Rethrowing is the way to get at the type behind an exception_ptr. No error and an error of
// another type both give nullopt, so a comparison with a kind fails for either.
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

QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// One turn against the fake agent, started through python3 as an ACP definition would.
struct FakeACPTurn
{
    // Declared first, so it is destroyed last, after the members that use paths inside it.
    QTemporaryDir root;
    ACPAgentDef def {"fake", "Fake Agent", {"python3", fakeAgent()}};
    AgentTurnOptions options;
    std::shared_ptr<VantorelMCPServer> server
        = std::make_shared<VantorelMCPServer>(std::make_shared<MCPToolbox>(MCPToolbox::Live {}));
    ChatEventStream stream;
    test::CollectedTurn collected;

    // The rest of the system's environment is kept, unlike the two variables added here, so that
    // python3 still finds what it needs.
    explicit FakeACPTurn(const QString &mode)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FAKE_ACP_MODE", mode);
        environment.insert("FAKE_ACP_REPORT", reportPath());
        options.environment = environment;
        options.temporaryRoot = root.path();
        options.processLimits.stopGrace = std::chrono::milliseconds(300);
    }
    // The report lies beside the turn's folder and not in it, so it can still be read after the
    // turn has removed that folder.
    QString reportPath() const { return root.filePath("report.json"); }
    // A missing report gives an empty object, so the checks on its members fail instead of the
    // reading.
    QJsonObject report() const
    {
        QFile file(reportPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    void run(const QString &prompt = "the prompt", std::function<bool(const Event &)> onEvent = {})
    {
        streamACPTurn(stream.continuation(), def, server, prompt, options);
        test::await(test::collectTurn(&stream, &collected, std::move(onEvent)));
    }
    // The cleanup goes on after the stream has ended, so this keeps the event loop running until
    // the folder is gone and the server has stopped. It needs a server, so a turn without one
    // can't call it.
    bool cleanedUp(int ms = 10000)
    {
        return QTest::qWaitFor(
            [this] { return test::turnFolders(root.path()).isEmpty() && !server->isListening(); }, ms);
    }
};

} // namespace

class ACPTurnsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot first, and a failure here keeps the other tests from running.
    void initTestCase()
    {
        QVERIFY2(QFileInfo(fakeAgent()).exists(), "the fake agent is missing");
    }

    void talksTheProtocol()
    {
        FakeACPTurn turn("normal");
        // At 300 KiB the prompt is larger than a usual pipe buffer, so it can't be written in one
        // go. The line breaks have to be escaped, as a raw one would split the message, and the
        // accented letter takes two bytes in UTF-8.
        const QString prompt = QString("User: first\n") + QString(300 * 1024, 'p') + "\u00e9\nlast line";
        turn.run(prompt);
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        // The permission requests and their answers leave no trace in this list; only updates make
        // events.
        QCOMPARE(turn.collected.events,
                 (QList<Event> {Event::reasoning("thinking"), Event::text("Hello "),
                                Event::toolStarted("t1", "run_sql"), Event::toolFinished("t1", ""),
                                Event::toolStarted("tc-edit", "t"), Event::toolStarted("tc-other", "t"),
                                Event::text("world")}));
        const QJsonObject report = turn.report();
        QCOMPARE(report["prompt"].toString(), prompt);
        // Only the owner may enter the folder that the agent works in.
        QCOMPARE(report["cwdMode"].toString(), QString("0o700"));
        // The requests are in the order they were sent: index 1 opens the session, and index 2
        // holds the prompt.
        const QJsonArray requests = report["requests"].toArray();
        QCOMPARE(requests.size(), 3);
        const QJsonObject session = requests[1]["params"].toObject();
        QVERIFY(QFileInfo(session["cwd"].toString()).fileName().startsWith("vantorel-acp-"));
        const QJsonObject entry = session["mcpServers"].toArray().at(0).toObject();
        QCOMPARE(entry["url"].toString(), turn.server->address());
        // This server was given no token, so the test reads the token back from it to compare it
        // with the header the agent received.
        QCOMPARE(entry["headers"].toArray(),
                 (QJsonArray {QJsonObject {{"name", "Authorization"}, {"value", "Bearer " + turn.server->bearerToken()}}}));

        // The id is a QJsonValue because the agent uses numbers, text and null as ids, and each
        // must come back unchanged.
        auto selected = [](const QJsonValue &id, const QString &option) {
            return QJsonObject {{"jsonrpc", "2.0"}, {"id", id},
                                {"result", QJsonObject {{"outcome", QJsonObject {{"outcome", "selected"}, {"optionId", option}}}}}};
        };
        const QJsonObject cancelled {{"jsonrpc", "2.0"}, {"id", 3},
                                     {"result", QJsonObject {{"outcome", QJsonObject {{"outcome", "cancelled"}}}}}};
        // The answers have to come in the order of the agent's requests. The first is the empty
        // result for a request that isn't about permission; the rest follow the rules for looking,
        // changing and unknown kinds.
        QJsonArray expected {json(R"({"jsonrpc":"2.0","id":"other-1","result":{}})"),
                             selected(0, "once-id"),        // read
                             selected("p-1", "reject-id"),  // edit, known from its update
                             selected(2, "never-id"),       // execute, reject_always only
                             cancelled,                     // delete, no reject option
                             selected(4, "reject-id"),      // no kind anywhere
                             selected(5, "reject-id"),      // other, from the last update
                             selected(6, "always-id"),      // search without allow_once
                             selected(7, ""),               // think, no options
                             selected(QJsonValue::Null, "once-id"), // no id
                             selected(8, "once-id")};       // other, our own MCP tool
        QCOMPARE(report["answers"].toArray(), expected);
        QVERIFY(turn.cleanedUp());
        // The agent ignores the end of its input; the turn ended it.
        QCOMPARE(test::childProcesses(), QList<pid_t>());
    }

    // A session answer that names no id doesn't end the turn: the prompt is still sent, with an
    // empty session id.
    void aSessionWithoutIdStillPrompts()
    {
        FakeACPTurn turn("empty-session");
        turn.run();
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.report()["requests"].toArray().at(2)["params"]["sessionId"].toString(), QString(""));
    }

    void withoutAServerTheSessionHoldsOnlyTheFolder()
    {
        FakeACPTurn turn("empty-session");
        // Must be done before run(), which passes the pointer on.
        turn.server = nullptr;
        turn.run();
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        const QJsonObject params = turn.report()["requests"].toArray().at(1)["params"].toObject();
        // Compares the keys, so even an empty "mcpServers" member would fail.
        QCOMPARE(params.keys(), QStringList {"cwd"});
    }

    // The "text" column holds what the agent said before it failed. It has to stay in the stream
    // ahead of the error, as with "partial" when the prompt is answered by an error.
    void failuresEndTheTurn_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("error answer to the session") << "error-new" << "Authentication required" << "";
        QTest::newRow("error answer to the prompt") << "error-prompt" << "Internal error: the model" << "partial";
        // For an agent that exits, the message is what it wrote to standard error, with its line
        // break kept.
        QTest::newRow("exit at start: standard error") << "exit-start" << "cannot start\n" << "";
        QTest::newRow("crash before the answer") << "crash" << "crashed\n" << "partial";
    }
    void failuresEndTheTurn()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(QString, text);
        FakeACPTurn turn(mode);
        turn.run();
        // An error answer and a dead process are reported as the same kind; only the message tells
        // them apart.
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind::failed);
        QCOMPARE(turn.collected.errorMessage(), message);
        QCOMPARE(turn.collected.text(), text);
        QVERIFY(turn.cleanedUp());
        QCOMPARE(test::childProcesses(), QList<pid_t>());
    }

    void skipsGarbageAndTakesAFlood()
    {
        FakeACPTurn garbage("garbage");
        // Lowers the longest accepted line to 1000 bytes for this turn.
        garbage.options.processLimits.maxLineBytes = 1000;
        garbage.run();
        QVERIFY2(!garbage.collected.error, qPrintable(garbage.collected.errorMessage()));
        // The good messages must come through as two separate events, without an error for what
        // was skipped.
        QCOMPARE(garbage.collected.events, (QList<Event> {Event::text("one"), Event::text("two")}));

        FakeACPTurn flood("flood");
        flood.run();
        QVERIFY2(!flood.collected.error, qPrintable(flood.collected.errorMessage()));
        // Each of the 3000 events must arrive singly: none lost, none joined with its neighbour.
        QCOMPARE(flood.collected.events.size(), 3000);
        QVERIFY(flood.cleanedUp());
    }

    // Our answers to an agent that never reads them would pile up without end.
    void anAgentThatReadsNoAnswersIsStopped()
    {
        FakeACPTurn turn("request-flood");
        // With a limit of 1 MiB against some 10 MB of answers, the limit is reached long before
        // the agent stops asking.
        turn.options.processLimits.maxPendingInputBytes = 1024 * 1024;
        // Doesn't use run(), which would wait without a limit. Reading goes on in its own task, so
        // the test can give up after 20 seconds.
        streamACPTurn(turn.stream.continuation(), turn.def, turn.server, "p", turn.options);
        QCoro::Task<> reading = test::collectTurn(&turn.stream, &turn.collected);
        // The agent asks for about 10 MB of answers, then waits for a minute.
        QVERIFY(QTest::qWaitFor([&] { return turn.collected.ended; }, 20000));
        // The task holds pointers to the stream and the collected events, so it is finished here
        // before the turn goes out of scope.
        test::await(std::move(reading));
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind::failed);
        QVERIFY(turn.cleanedUp());
        QCOMPARE(test::childProcesses(), QList<pid_t>());
    }

    void stoppingTheStreamStopsTheAgentsGroup()
    {
        FakeACPTurn turn("hang");
        QList<pid_t> running;
        // The first event of any type stops the turn. The child processes are noted before
        // returning false, while the agent is still running.
        turn.run("p", [&running](const Event &) {
            running = test::childProcesses();
            return false;
        });
        QVERIFY(!turn.collected.error);
        // The helper is started by the agent, so it isn't a direct child of the test and doesn't
        // count here.
        QCOMPARE(running.size(), 1);
        QVERIFY(turn.cleanedUp());
        const pid_t helper = pid_t(turn.report()["helper"].toInt());
        // A report without the helper's id reads as 0, which would make the checks below
        // meaningless.
        QVERIFY(helper > 0);
        QVERIFY(!test::processExists(running.first()));
        QVERIFY(QTest::qWaitFor([&] { return !test::groupHasLiveMembers(running.first()); }, 5000));
        // The test isn't the helper's parent and can't collect its exit status, so a helper that
        // has ended may linger as a zombie. That counts as stopped.
        QVERIFY(!test::processExists(helper) || test::isZombie(helper));
    }

    // Contrasts two failures: a command that isn't found stops the turn before anything is set up,
    // while one that can't be started fails when the server is already running.
    void refusesBeforeRunning()
    {
        FakeACPTurn missing("normal");
        missing.def = ACPAgentDef {"gemini", "Gemini CLI", {"vantorel-no-such-agent-command"}};
        missing.run();
        QCOMPARE(errorKind(missing.collected.error), ClaudeCodeAgentError::Kind::notFound);
        // The message names the agent by its display name and twice by its command, both taken
        // from the definition.
        QCOMPARE(missing.collected.errorMessage(),
                 QString("Gemini CLI (`vantorel-no-such-agent-command`) wasn\u2019t found. Install it and run "
                         "`vantorel-no-such-agent-command` once to sign in."));
        // Port 0 shows that the server was never started, and the next line that no folder was
        // made, so there is nothing to clean up.
        QCOMPARE(missing.server->port(), quint16(0));
        QCOMPARE(test::turnFolders(missing.root.path()), QStringList());

        FakeACPTurn unlaunchable("normal");
        const QString plain = unlaunchable.root.filePath("plain.txt");
        QFile file(plain);
        // Opening for writing creates the file, without the right to execute it. It therefore
        // exists, but can't be launched.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Replaces the search for the command with this path. The error still names `python3`,
        // because its text comes from the definition.
        unlaunchable.options.executable = [plain] { return std::optional<QString>(plain); };
        unlaunchable.run();
        QCOMPARE(errorKind(unlaunchable.collected.error), ClaudeCodeAgentError::Kind::launchFailed);
        QVERIFY2(unlaunchable.collected.errorMessage().startsWith("Couldn\u2019t start Fake Agent (`python3`): "),
                 qPrintable(unlaunchable.collected.errorMessage()));
        // Here the server had been started before the launch failed, so the failing turn has to
        // stop it and remove its folder, which the next line waits for.
        QVERIFY(unlaunchable.server->port() != 0);
        QVERIFY(unlaunchable.cleanedUp());
    }
};

VANTOREL_TEST_MAIN(ACPTurnsTest)
#include "tst_acp_turns.moc"
