/*
 * Drives single Claude Code and Codex turns, and the process class beneath them, against fake
 * programs whose behaviour a mode in the environment selects. FakeTurn and FakeCodexTurn each hold
 * a turn's folder, options, tool server and event stream; a test adjusts the options, starts the
 * turn, and collects the events until the stream ends or is stopped. The tests then compare the
 * events, the error and the report the fake program wrote about its start. Most of the rest is
 * about what a turn leaves behind: no process of the agent's group, no folder and no listening
 * server, whichever way it ended.
 */
#include "AgentTurnSupport.h"
#include "fixtures/AwaitTask.h"
#include "fixtures/TestSupport.h"

#include "core/agents/AgentProcess.h"
#include "core/agents/ClaudeCodeAgentError.h"
#include "core/agents/ClaudeCodeTurn.h"
#include "core/agents/CodexTurn.h"
#include "core/agents/LocalAgentLocator.h"
#include "core/mcp/VantorelMCPServer.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>

using namespace vantorel;

namespace {

using Event = ChatStreamEvent;

// QFINDTESTDATA gives an empty path when the file is not found; initTestCase() turns that into one
// clear failure ahead of the other tests.
QString fakeClaude()
{
    return QFINDTESTDATA("../../fixtures/agents/fake_claude.py");
}

// The mode travels in the environment because the arguments are the turn's own and are themselves
// compared. The rest of the system's environment is kept, so the fake program finds its
// interpreter.
QProcessEnvironment fakeEnvironment(const QString &mode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FAKE_CLAUDE_MODE", mode);
    return environment;
}

// A server not yet started, with a toolbox that has nothing behind it. The turn starts and stops
// it, so its port tells later whether the turn got that far.
std::shared_ptr<VantorelMCPServer> toollessServer()
{
    return std::make_shared<VantorelMCPServer>(std::make_shared<MCPToolbox>(MCPToolbox::Live {}));
}

// Rethrowing is the way to learn the type behind an exception_ptr. No error and an error of
// another type both give nothing, so a comparison with a kind fails for either.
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

// A report that is missing or only half written reads as an empty object, so a test can poll for a
// key until it is there.
QJsonObject readReport(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// One turn against the fake program in a folder of the test's own.
struct FakeTurn
{
    // Declared first and so removed last, after the stream and the server that may still use it.
    QTemporaryDir root;
    // Copied from nowhere else: what a test changes here before start() is what the turn is given.
    AgentTurnOptions options;
    std::shared_ptr<VantorelMCPServer> server = toollessServer();
    ChatEventStream stream;
    test::CollectedTurn collected;

    explicit FakeTurn(const QString &mode)
    {
        // A function and not a path, so a test can put in one that finds nothing or asks a
        // locator.
        options.executable = [] { return std::optional<QString>(fakeClaude()); };
        options.environment = fakeEnvironment(mode);
        options.temporaryRoot = root.path();
    }
    // Only of use before the turn starts, as the environment is handed to the program at its
    // launch.
    void setEnv(const QString &name, const QString &value) { options.environment->insert(name, value); }
    QString reportPath() const { return root.filePath("report.json"); }

    // Returns with the turn under way and nobody reading its stream yet; a test that uses it has
    // to collect or cancel the events itself.
    void start(const QString &prompt = "the prompt", const QString &model = "default")
    {
        streamClaudeCodeTurn(stream.continuation(), prompt, "the system prompt", model, server, options);
    }
    // Runs the turn to its end; onEvent may stop it early.
    void run(const QString &prompt = "the prompt", const QString &model = "default",
             std::function<bool(const Event &)> onEvent = {})
    {
        // Waits while events are handled, so the turn, its process and the reading all go on in
        // the one thread. A false from onEvent ends the reading and with it the turn.
        start(prompt, model);
        test::await(test::collectTurn(&stream, &collected, std::move(onEvent)));
    }
    // Polled, because the folder and the server may go a little after the stream's end. A server
    // that never listened passes as well; tests that care look at its port.
    bool cleanedUp(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return test::turnFolders(root.path()).isEmpty() && !server->isListening(); },
                               ms);
    }
};

QString fakeCodex()
{
    return QFINDTESTDATA("../../fixtures/agents/fake_codex.py");
}

// One Codex turn against the fake program.
struct FakeCodexTurn
{
    // Like FakeTurn, but the report's path is always set, so each Codex test can read it.
    QTemporaryDir root;
    AgentTurnOptions options;
    std::shared_ptr<VantorelMCPServer> server = toollessServer();
    ChatEventStream stream;
    test::CollectedTurn collected;

    explicit FakeCodexTurn(const QString &mode)
    {
        options.executable = [] { return std::optional<QString>(fakeCodex()); };
        options.environment = QProcessEnvironment::systemEnvironment();
        options.environment->insert("FAKE_CODEX_MODE", mode);
        // The path is made from root, which is already there because members are initialized
        // before this body runs.
        options.environment->insert("FAKE_CODEX_REPORT", reportPath());
        options.temporaryRoot = root.path();
    }
    QString reportPath() const { return root.filePath("report.json"); }
    void run(const QString &prompt = "the prompt", const QString &model = "default",
             std::function<bool(const Event &)> onEvent = {})
    {
        // There is no separate system prompt here, unlike in the Claude Code turn: all the text
        // goes in the prompt.
        streamCodexTurn(stream.continuation(), server, model, prompt, options);
        test::await(test::collectTurn(&stream, &collected, std::move(onEvent)));
    }
    bool cleanedUp(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return test::turnFolders(root.path()).isEmpty() && !server->isListening(); },
                               ms);
    }
};

// Reads lines slowly: a pause every so many.
QCoro::Task<> readSlowly(AgentProcess *process, qint64 *lines, qint64 *bytes)
{
    // Counts lines and their bytes until the output ends. The caller's counters are written
    // through pointers, so they have to outlive the task.
    for (;;) {
        QCoro::Task<std::optional<QByteArray>> reading = process->nextLine();
        // No value means the end of the output; an empty line is still a value and is counted.
        const std::optional<QByteArray> line = co_await std::move(reading);
        if (!line)
            co_return;
        ++*lines;
        *bytes += line->size();
        // The 50001 lines of the flood test give 25 pauses. In each the event loop runs on while
        // nothing is taken, which is when an unbounded buffer would grow.
        if (*lines % 2000 == 0) {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(2));
            co_await std::move(pause);
        }
    }
}

} // namespace

class AgentTurnsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Checked once here, since a missing program would otherwise show up as a puzzling launch
        // error in nearly every test.
        QVERIFY2(QFileInfo(fakeClaude()).isExecutable(), "the fake claude program is missing");
        QVERIFY2(QFileInfo(fakeCodex()).isExecutable(), "the fake codex program is missing");
    }

    void runsTheProgramWithFilesAndStandardInput()
    {
        FakeTurn turn("report");
        turn.setEnv("FAKE_CLAUDE_REPORT", turn.reportPath());
        // One variable that must be held back and one that must get through, so that neither an
        // emptied nor an untouched environment passes.
        turn.setEnv("ANTHROPIC_API_KEY", "sk-marker-never-passed");
        turn.setEnv("VANTOREL_PASSED_ON", "yes");
        // Over 300 KiB, more than a pipe usually holds, so the prompt cannot be written in one go
        // and the writing has to continue while the program reads. The last character takes two
        // bytes in UTF-8 and shows that the encoding survives.
        const QString prompt = QString("User: first\n---\n") + QString(300 * 1024, 'p') + "\u00e9";
        turn.run(prompt, "sonnet");
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        // The whole list is compared, so an extra, missing or misplaced event fails too.
        QCOMPARE(turn.collected.events,
                 (QList<Event> {Event::text("a"), Event::toolStarted("t1", "run_sql"),
                                Event::toolFinished("t1", ""), Event::text("b")}));

        const QJsonObject report = readReport(turn.reportPath());
        QCOMPARE(report["stdin"].toString(), prompt);
        const QString folder = report["cwd"].toString();
        QVERIFY(QFileInfo(folder).fileName().startsWith("vantorel-claude-"));
        // The turn's folder lies directly in the root the test gave.
        QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(turn.root.path()).absoluteFilePath());
        QStringList argv;
        for (const QJsonValue &value : report["argv"].toArray())
            argv.append(value.toString());
        // The expected list comes from the same function the turn's arguments are made with, so
        // this checks that they reach the program unchanged and with the right paths, not which
        // options are in the list.
        QCOMPARE(argv, claudeCodeArguments(folder + "/system-prompt.txt", "sonnet",
                                           folder + "/mcp.json"));
        // The fake program reports the contents and modes of the files, because the folder is gone
        // by the time the test could look.
        const QJsonObject files = report["files"].toObject();
        QCOMPARE(files["--system-prompt-file"].toString(), QString("the system prompt"));
        const QJsonObject config = QJsonDocument::fromJson(files["--mcp-config"].toString().toUtf8()).object();
        const QJsonObject vantorel = config["mcpServers"]["vantorel"].toObject();
        QCOMPARE(vantorel["url"].toString(), turn.server->address());
        // The token is handed over in the configuration file, next to the address of this turn's
        // server.
        QCOMPARE(vantorel["headers"]["Authorization"].toString(), "Bearer " + turn.server->bearerToken());
        const QJsonObject modes = report["modes"].toObject();
        // Written the way Python writes octal: the folder is open to its owner only, and the files
        // can be read and written by the owner only.
        QCOMPARE(modes["."].toString(), QString("0o700"));
        QCOMPARE(modes["system-prompt.txt"].toString(), QString("0o600"));
        QCOMPARE(modes["mcp.json"].toString(), QString("0o600"));
        const QJsonObject environ = report["environ"].toObject();
        QVERIFY(!environ.contains("ANTHROPIC_API_KEY"));
        QCOMPARE(environ["VANTOREL_PASSED_ON"].toString(), QString("yes"));
        // The agent leads a group of its own.
        QCOMPARE(report["pgid"].toInt(), report["pid"].toInt());

        QVERIFY(turn.cleanedUp());
        QVERIFY(!QFileInfo::exists(folder));
    }

    void failuresEndTheTurn_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("signal mid-stream") << "signal" << "going down\n" << "partial";
        // Both lines are expected, not just the one that looks like the error.
        QTest::newRow("exit 1, standard error whole") << "exit1" << "first line\nError: the last line\n"
                                                      << "partial";
        // The message comes from the result line itself, not from standard error.
        QTest::newRow("failed result ends at once") << "fail-result" << "API Error: nope" << "";
        // Without its result line the answer was cut, whatever the exit status says.
        QTest::newRow("exit 0 mid-answer") << "exit0-cut" << "lost the model\n" << "The answer is";
        // With nothing on standard error and no result there is no text to show, so a fixed
        // sentence takes its place.
        QTest::newRow("exit 0 at once, nothing said") << "exit0-silent" << "Claude Code returned an error." << "";
    }
    void failuresEndTheTurn()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(QString, text);
        FakeTurn turn(mode);
        turn.run();
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind::failed);
        QCOMPARE(turn.collected.errorMessage(), message);
        // What was said before the failure stays with the turn; only the error is added.
        QCOMPARE(turn.collected.text(), text);
        QVERIFY(turn.cleanedUp());
        QCOMPARE(test::childProcesses(), QList<pid_t>());
    }

    void keepsTheTailOfAStandardErrorFlood()
    {
        FakeTurn turn("stderr-flood");
        // Small enough for the flood to run far past it.
        turn.options.processLimits.standardErrorTailBytes = 1000;
        turn.run();
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind::failed);
        const QByteArray message = turn.collected.errorMessage().toUtf8();
        // The end is kept and the beginning dropped, as the last lines tell most about a failure.
        QVERIFY(message.endsWith("eeeTHE END \u00e9\n"));
        // Measured in UTF-8 bytes, because the limit is in bytes and the accented letter alone
        // counts for two.
        QCOMPARE(message.size(), 1000);
    }

    void skipsGarbageAndOverlongLines()
    {
        FakeTurn turn("garbage");
        // A line over 1000 bytes cannot arrive in one read of 300: it takes at least four. The
        // reader thus has to remember across reads that it is dropping a line, and find the start
        // of the next one.
        turn.options.processLimits.maxLineBytes = 1000;
        turn.options.processLimits.readChunkBytes = 300;
        turn.setEnv("FAKE_CLAUDE_LONG", "5000");
        turn.run();
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        // The three good lines come through in order, and what lies between them neither ends the
        // turn nor becomes text.
        QCOMPARE(turn.collected.events,
                 (QList<Event> {Event::text("one"), Event::text("two"), Event::text("three")}));
    }

    void stoppingAHangingAgentKillsItsGroup()
    {
        QTemporaryDir dir;
        const QString reportPath = dir.filePath("hang.json");
        AgentProcessLimits limits;
        // Long enough to be told apart from an immediate kill by the clock below.
        limits.stopGrace = std::chrono::milliseconds(300);
        AgentProcess process(limits);
        AgentLaunch launch {fakeClaude(), {}, dir.path(), fakeEnvironment("hang"), QByteArray()};
        launch.environment.insert("FAKE_CLAUDE_REPORT", reportPath);
        // start() gives an error text or nothing, so nothing means success.
        QCOMPARE(process.start(launch), std::nullopt);
        // The first line is awaited before the report is read, since the program needs time to get
        // going.
        const std::optional<QByteArray> first = test::await(process.nextLine());
        QVERIFY(first && first->contains("waiting"));
        const QJsonObject report = readReport(reportPath);
        const pid_t pid = pid_t(report["pid"].toInt());
        const pid_t helper = pid_t(report["helper"].toInt());
        QCOMPARE(qint64(pid), process.processId());
        // Makes sure there is something to stop, or the checks after the stop would pass without
        // meaning.
        QVERIFY(test::groupHasLiveMembers(pid));

        process.stop();
        // The clock starts just after stop(), hence 250 and not the full 300. An agent that went
        // at the first request would be back much sooner, so this shows that it outlasted the
        // grace and had to be killed.
        QElapsedTimer clock;
        clock.start();
        const AgentExit exit = test::await(process.waitForExit());
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY(exit.crashed);
        QVERIFY(!process.isRunning());
        // Reading after the end gives the end again and does not wait forever.
        QCOMPARE(test::await(process.nextLine()), std::nullopt);
        // The agent is our child and has been waited for, so not even a zombie is left of it.
        QVERIFY(!test::processExists(pid));
        // The helper is not our child; it goes when the system gets to it, so the group is given
        // some time.
        QVERIFY(QTest::qWaitFor([&] { return !test::groupHasLiveMembers(pid); }, 5000));
        // A killed helper may stay a zombie until its new parent collects it, which is no longer a
        // running process.
        QVERIFY(!test::processExists(helper) || test::isZombie(helper));
    }

    void aSlowReaderHoldsBackAFlood()
    {
        AgentProcess process;
        // At about 4100 bytes a line, far more than may ever be held in memory at once.
        const qint64 lines = 50000; // about 205 MB
        AgentLaunch launch {fakeClaude(), {}, QDir::tempPath(), fakeEnvironment("flood"), QByteArray()};
        launch.environment.insert("FAKE_CLAUDE_LINES", QString::number(lines));
        QCOMPARE(process.start(launch), std::nullopt);
        qint64 read = 0;
        qint64 bytes = 0;
        // Reads to the end, so that the flood is held back without a line being lost.
        test::await(readSlowly(&process, &read, &bytes));
        // And the result line.
        QCOMPARE(read, lines + 1);
        QVERIFY(bytes > 200 * 1000 * 1000);
        const AgentProcessLimits limits;
        // At most one read's worth and one unfinished line, for which 5000 bytes are enough. The
        // default limits are used on both sides: the process above was made without any.
        QVERIFY2(process.bufferHighWater() <= limits.readChunkBytes + 5000,
                 qPrintable(QString::number(process.bufferHighWater())));
        QVERIFY(test::await(process.waitForExit()).succeeded());
    }

    void aSlowChatHoldsBackTheAgent()
    {
        // The same restraint one level up: here the reader of the event stream is slow, and the
        // turn has to stop reading from the agent.
        FakeTurn turn("flood");
        turn.setEnv("FAKE_CLAUDE_LINES", "3000");
        turn.start();
        int seen = 0;
        QCoro::Task<> reading = test::collectTurn(&turn.stream, &turn.collected, [&seen](const Event &) {
            // 3000 events give 15 pauses of 5 ms. Each handles events while the reader takes
            // nothing, so the turn is free to put in more than it should.
            if (++seen % 200 == 0)
                QTest::qWait(5);
            return true;
        });
        test::await(std::move(reading));
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        QCOMPARE(turn.collected.events.size(), 3000);
        // The stream's own limit may be passed by 2 * 4096 * 2 = 16384 bytes and no more, as the
        // turn notices the limit only after adding to the stream.
        QVERIFY(turn.stream.peakTextBytes() <= ChatEventStreamLimits().maxTextBytes + 2 * 4096 * 2);
    }

    void stoppingTheStreamStopsTheAgent()
    {
        FakeTurn turn("hang");
        turn.setEnv("FAKE_CLAUDE_REPORT", turn.reportPath());
        turn.options.processLimits.stopGrace = std::chrono::milliseconds(200);
        QList<pid_t> running;
        turn.run("p", "default", [&running](const Event &) {
            // Noted at the first event, while the agent surely runs; the false below then stops
            // the turn.
            running = test::childProcesses();
            return false;
        });
        // Being stopped by the reader is not a failure, so the stream ends without an error.
        QVERIFY(!turn.collected.error);
        QCOMPARE(running.size(), 1);
        QVERIFY(turn.cleanedUp());
        QVERIFY(!test::processExists(running.first()));
        QVERIFY(QTest::qWaitFor([&] { return !test::groupHasLiveMembers(running.first()); }, 5000));
    }

    // Stop reaches an agent that closed its output but still runs.
    void stoppingAfterTheOutputEndedStopsTheAgent()
    {
        FakeTurn turn("close-output");
        turn.setEnv("FAKE_CLAUDE_REPORT", turn.reportPath());
        turn.options.processLimits.stopGrace = std::chrono::milliseconds(200);
        turn.start();
        QCoro::Task<> reading = test::collectTurn(&turn.stream, &turn.collected);
        // The first event shows that the program is running, and that its report can be read.
        QVERIFY(QTest::qWaitFor([&] { return !turn.collected.events.isEmpty(); }, 20000));
        const QJsonObject report = readReport(turn.reportPath());
        const pid_t pid = pid_t(report["pid"].toInt());
        QVERIFY(pid > 0);
        // The output's end reaches the turn; the agent is still there.
        QTest::qWait(300);
        // Both are needed: the end of the output alone neither ends the turn nor the process, so
        // the turn is still waiting for the exit when the stop comes.
        QVERIFY(test::groupHasLiveMembers(pid));
        QVERIFY(!turn.collected.ended);

        // Cancels from the outside while the collecting is still pending; the await after it
        // returns only if the cancelling ends the stream.
        turn.stream.cancel();
        test::await(std::move(reading));
        QVERIFY(!turn.collected.error);
        QCOMPARE(turn.collected.text(), QString("said"));
        QVERIFY(turn.cleanedUp());
        QVERIFY(QTest::qWaitFor([&] { return !test::groupHasLiveMembers(pid); }, 5000));
    }

    // The app's turns are coroutines that are never resumed once its event loop ended.
    void quittingEndsARunningAgent()
    {
        FakeTurn turn("hang");
        turn.setEnv("FAKE_CLAUDE_REPORT", turn.reportPath());
        turn.options.processLimits.stopGrace = std::chrono::milliseconds(200);
        turn.start();
        // Waits for the helper's entry, so that there are two processes of the group to end.
        QVERIFY(QTest::qWaitFor([&] { return readReport(turn.reportPath()).contains("helper"); }, 20000));
        const QJsonObject report = readReport(turn.reportPath());
        const pid_t pid = pid_t(report["pid"].toInt());
        const pid_t helper = pid_t(report["helper"].toInt());
        QVERIFY(test::groupHasLiveMembers(pid));
        // The folder is there now, which gives the check for its absence below its meaning.
        QCOMPARE(test::turnFolders(turn.root.path()).size(), 1);

        // exit() does nothing before the event loop runs, so it is called from the loop's first
        // round.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        // Checked before any further event is handled, as the app ends right after.
        QVERIFY(!test::groupHasLiveMembers(pid));
        QVERIFY(!test::processExists(helper) || test::isZombie(helper));
        QCOMPARE(test::turnFolders(turn.root.path()), QStringList());
        QVERIFY(!turn.server->isListening());

        // The stream has to have its end even so, or whoever reads it later would wait forever.
        test::await(test::collectTurn(&turn.stream, &turn.collected));
        QVERIFY(turn.collected.ended);
    }

    void codexGetsItsPromptOnStandardInput()
    {
        FakeCodexTurn turn("report");
        // Must be missing from the environment the program reports below.
        turn.options.environment->insert("OPENAI_API_KEY", "sk-marker-never-passed");
        const QString prompt = QString("User: first\n---\n") + QString(300 * 1024, 'p') + "\u00e9";
        turn.run(prompt, "gpt-5-codex");
        // Standard error held text, and the exit was a success: a normal end.
        QVERIFY2(!turn.collected.error, qPrintable(turn.collected.errorMessage()));
        // The finished event carries the tool's name here, where the one of Claude Code has an
        // empty text.
        QCOMPARE(turn.collected.events,
                 (QList<Event> {Event::toolStarted("i1", "run_sql"), Event::toolFinished("i1", "run_sql"),
                                Event::text("done")}));
        const QJsonObject report = readReport(turn.reportPath());
        QCOMPARE(report["stdin"].toString(), prompt);
        QStringList argv;
        for (const QJsonValue &value : report["argv"].toArray())
            argv.append(value.toString());
        // Only the model and the address are in the arguments; the token goes by the environment,
        // as checked below.
        QCOMPARE(argv, codexArguments("gpt-5-codex", turn.server->address()));
        QVERIFY(QFileInfo(report["cwd"].toString()).fileName().startsWith("vantorel-codex-"));
        QCOMPARE(report["cwdMode"].toString(), QString("0o700"));
        const QJsonObject environ = report["environ"].toObject();
        QVERIFY(!environ.contains("OPENAI_API_KEY"));
        QCOMPARE(environ["VANTOREL_MCP_TOKEN"].toString(), turn.server->bearerToken());
        QCOMPARE(report["pgid"].toInt(), report["pid"].toInt());
        QVERIFY(turn.cleanedUp());
    }

    void codexFailuresEndTheTurn_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        // The sources of the message in turn: standard error when it has text, else the last
        // notice the program gave. What was said before the crash is kept.
        QTest::newRow("crash: standard error") << "crash" << "thread main panicked\n" << "partial";
        QTest::newRow("exit 1: standard error") << "exit1" << "fatal: no sign-in\n" << "";
        QTest::newRow("exit 1 after notices: the last") << "notice-exit1" << "the last notice" << "";
        // The program reports the failure without a reason, so the notice ahead of it has to serve
        // as one.
        QTest::newRow("failed turn without a message, at once") << "turn-failed-bare" << "the notice before" << "";
        // A successful exit is not enough: without the line that completes the turn, the answer
        // counts as cut.
        QTest::newRow("exit 0 without a completed turn") << "exit0-cut" << "stream disconnected" << "partial";
    }
    void codexFailuresEndTheTurn()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(QString, text);
        FakeCodexTurn turn(mode);
        turn.run();
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind::failed);
        QCOMPARE(turn.collected.errorMessage(), message);
        QCOMPARE(turn.collected.text(), text);
        QVERIFY(turn.cleanedUp());
        // Checked after the cleanup, when the agent has been collected too.
        QCOMPARE(test::childProcesses(), QList<pid_t>());
    }

    void codexSkipsGarbageAndTakesAFlood()
    {
        FakeCodexTurn garbage("garbage");
        // Same limit as in the Claude Code test; the reads keep their default size, so a line can
        // also be found too long within a single read.
        garbage.options.processLimits.maxLineBytes = 1000;
        garbage.run();
        QVERIFY2(!garbage.collected.error, qPrintable(garbage.collected.errorMessage()));
        QCOMPARE(garbage.collected.events,
                 (QList<Event> {Event::text("one"), Event::text("two"), Event::text("three")}));

        FakeCodexTurn flood("flood");
        flood.options.environment->insert("FAKE_CODEX_LINES", "3000");
        flood.run();
        QVERIFY2(!flood.collected.error, qPrintable(flood.collected.errorMessage()));
        // One event for each line asked for: holding the agent back must not lose any.
        QCOMPARE(flood.collected.events.size(), 3000);
        QVERIFY(flood.cleanedUp());
    }

    void stoppingACodexTurnStopsItsGroup()
    {
        FakeCodexTurn turn("hang");
        turn.options.processLimits.stopGrace = std::chrono::milliseconds(200);
        QList<pid_t> running;
        // Stops at the first event, as in the Claude Code test, after noting the agent's process.
        turn.run("p", "default", [&running](const Event &) {
            running = test::childProcesses();
            return false;
        });
        QVERIFY(!turn.collected.error);
        QCOMPARE(running.size(), 1);
        QVERIFY(turn.cleanedUp());
        // The report lies beside the turn's folder and not in it, so it is still there after the
        // cleanup.
        const pid_t helper = pid_t(readReport(turn.reportPath())["helper"].toInt());
        QVERIFY(!test::processExists(running.first()));
        QVERIFY(QTest::qWaitFor([&] { return !test::groupHasLiveMembers(running.first()); }, 5000));
        QVERIFY(!test::processExists(helper) || test::isZombie(helper));
    }

    void codexRefusesBeforeRunning()
    {
        FakeCodexTurn missing("report");
        missing.options.executable = [] { return std::optional<QString>(); };
        missing.run();
        QCOMPARE(errorKind(missing.collected.error), ClaudeCodeAgentError::Kind::notFound);
        QCOMPARE(missing.collected.errorMessage(), ClaudeCodeAgentError::notFound("Codex", "codex").message());
        // Port 0 shows that the program is looked for before the server is started.
        QCOMPARE(missing.server->port(), quint16(0));

        FakeCodexTurn badModel("report");
        // Refused because it could be read as an option of the program: it starts with a dash and
        // holds a blank.
        badModel.run("p", "-c x");
        QCOMPARE(badModel.collected.errorMessage(),
                 QString("Couldn\u2019t start Codex: the model name isn\u2019t valid."));
        QCOMPARE(badModel.server->port(), quint16(0));
        QCOMPARE(test::turnFolders(badModel.root.path()), QStringList());
        // The fake program writes its report in every run of this mode, so no report means that it
        // never ran.
        QVERIFY(!QFile::exists(badModel.reportPath()));
    }

    void refusesBeforeRunning_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("model");
        // The kind goes through the table as a number and is cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // An empty program stands for a search that found nothing; see the function set in the
        // test.
        QTest::newRow("not found") << "" << "default" << int(ClaudeCodeAgentError::Kind::notFound)
                                   << ClaudeCodeAgentError::notFound().message();
        QTest::newRow("model read as an option")
            << fakeClaude() << "--dangerously-skip-permissions" << int(ClaudeCodeAgentError::Kind::launchFailed)
            << QString("Couldn\u2019t start Claude Code: the model name isn\u2019t valid.");
        // No leading dash here: a blank alone is enough for the refusal.
        QTest::newRow("model with a blank") << fakeClaude() << "sonnet x"
                                            << int(ClaudeCodeAgentError::Kind::launchFailed)
                                            << QString("Couldn\u2019t start Claude Code: the model name isn\u2019t valid.");
    }
    void refusesBeforeRunning()
    {
        QFETCH(QString, program);
        QFETCH(QString, model);
        QFETCH(int, kind);
        QFETCH(QString, message);
        FakeTurn turn("report");
        // Captures its own copy of the path, since the turn calls it later.
        turn.options.executable = [program]() -> std::optional<QString> {
            return program.isEmpty() ? std::nullopt : std::optional<QString>(program);
        };
        turn.run("p", model);
        // The model's name is checked before anything is started, yet it counts as a failed
        // launch, apart from a program that was not found.
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind(kind));
        QCOMPARE(turn.collected.errorMessage(), message);
        // Nothing was started: no endpoint, no folder.
        QCOMPARE(turn.server->port(), quint16(0));
        QCOMPARE(test::turnFolders(turn.root.path()), QStringList());
    }

    void aMissingProgramStaysMissing()
    {
        QTemporaryDir dir;
        const QByteArray path = qgetenv("PATH");
        // Only an empty folder is searched, so an installed program cannot be found in place of
        // the test's own.
        qputenv("PATH", dir.path().toUtf8());
        AgentSearchFolders folders;
        folders.claudeFolders = {dir.filePath("opt")};
        const LocalAgentLocator locator {AgentExecutableFinder(folders)};
        // The first search finds nothing, and the locator remembers that.
        QCOMPARE(locator.claudeExecutablePath(), std::nullopt);
        // Now the program does exist on the searched path. The turn below still gets "not found",
        // because the locator answers from its first search and does not look again.
        QFile::copy(fakeClaude(), dir.filePath("claude"));
        QVERIFY(QFileInfo(dir.filePath("claude")).isExecutable());
        FakeTurn turn("report");
        turn.options.executable = [&locator] { return locator.claudeExecutablePath(); };
        turn.run();
        qputenv("PATH", path);
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind::notFound);
    }

    // A plain file where the program or the turn folder should be.
    void launchFailuresCleanUp_data()
    {
        // Two points of failure, one after the folder was made and one at its making, with the
        // same kind of error and the same cleanup.
        QTest::addColumn<bool>("asProgram");
        QTest::newRow("program not executable") << true;
        QTest::newRow("folder cannot be made") << false;
    }
    void launchFailuresCleanUp()
    {
        QFETCH(bool, asProgram);
        FakeTurn turn("report");
        const QString plain = turn.root.filePath("plain.txt");
        // An empty file without execute permission: as a program it cannot be run, and as a root
        // no folder can be made in it.
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (asProgram)
            turn.options.executable = [plain] { return std::optional<QString>(plain); };
        else
            turn.options.temporaryRoot = plain;
        turn.setEnv("FAKE_CLAUDE_REPORT", turn.reportPath());
        turn.run();
        QCOMPARE(errorKind(turn.collected.error), ClaudeCodeAgentError::Kind::launchFailed);
        QVERIFY2(turn.collected.errorMessage().startsWith("Couldn\u2019t start Claude Code: "),
                 qPrintable(turn.collected.errorMessage()));
        // With the report's path set, a program that ran would have left the file.
        QVERIFY(!QFile::exists(turn.reportPath()));
        // The endpoint was started for the turn and stopped with it; no folder is left.
        QVERIFY(turn.server->port() != 0);
        QVERIFY(!turn.server->isListening());
        QCOMPARE(test::turnFolders(turn.root.path()), QStringList());
    }
};

// The moc output is included after it because the class with Q_OBJECT is declared in this source
// and not in a header.
VANTOREL_TEST_MAIN(AgentTurnsTest)
#include "tst_agent_turns.moc"
