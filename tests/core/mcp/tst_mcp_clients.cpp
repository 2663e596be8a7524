/*
 * Runs real MCP clients as child processes against MCP servers living in this process, with a
 * scripted local fixture in place of the language model. A scripted reply makes the client call a
 * tool, the server answers, and the client passes the result back to the model, where the recorded
 * request bodies show what arrived. One fixture serves a single chat over a SQLite file, the other
 * the application-wide server with its hub, store and token. Both record the HTTP status of the
 * answers, so a test can tell a refused client from one that never called. The application-wide
 * fixture changes process-wide objects, so only one may exist at a time.
 */
#include "fixtures/AnthropicFixture.h"
#include "fixtures/ResponsesFixture.h"
#include "fixtures/SQLiteFiles.h"
#include "fixtures/TaskWaiting.h"
#include "fixtures/TestSupport.h"

#include "core/database/ConnectionParameters.h"
#include "core/drivers/sqlite/SQLiteDriver.h"
#include "core/mcp/AgentControlBridge.h"
#include "core/mcp/MCPApprovalCenter.h"
#include "core/mcp/SharedMCPServer.h"
#include "core/mcp/VantorelMCPServer.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/UuidText.h"
#include "core/platform/UserDefaults.h"
#include "core/store/KeychainStore.h"
#include "core/store/ModelContainer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

using namespace vantorel;

namespace {

// Stored only as a table value and absent from prompts and scripted calls, so finding it in a
// model request proves that the row travelled through the tool.
const QString kCell = QStringLiteral("mcp-cell-4711");

// Payload for the connection parameters: it carries a factory, so a session can be opened on a
// driver built by the test.
struct DriverMaker
{
    std::function<DatabaseDriverPtr()> make;
};

// A real program given by an environment variable, or the reason the test cannot run.
std::optional<QString> programFrom(const char *variable)
{
    // An unset variable reads as an empty path. Only a regular file is asked for, not an
    // executable one, because the inspector is a script handed to node.
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

// Expands to several statements that declare a variable in the calling function and may return
// from it, so it belongs at the top level of a test body, before any fixture is built. The second
// argument must be a string literal, as it is joined to the message. When services are required a
// missing program fails the test; otherwise the test is skipped.
#define REQUIRE_PROGRAM(name, variable)                                                            \
    const std::optional<QString> name##Optional = programFrom(variable);                           \
    if (!name##Optional) {                                                                         \
        if (test::servicesRequired())                                                              \
            QFAIL(variable " is not set to a program");                                            \
        QSKIP(variable " is not set to a program");                                                \
    }                                                                                              \
    const QString name = *name##Optional

// A per-chat server over a SQLite file, recording its cards and the status of every answer.
struct ChatServer
{
    // Declared first and so destroyed last: the database file stays in place until the server is
    // gone.
    QTemporaryDir dir;
    QList<std::shared_ptr<SQLProposal>> cards;
    QList<QByteArray> statuses;
    // Stays null when the SQLite file cannot be made, so tests check it before use. As the last
    // member it is destroyed before the lists its callbacks append to.
    std::unique_ptr<VantorelMCPServer> server;

    ChatServer()
    {
        const QString path = dir.filePath(QStringLiteral("chat.sqlite"));
        if (!test::makeSQLiteFile(path, {"create table t (v text)",
                                         QStringLiteral("insert into t values ('%1')").arg(kCell)}))
            return;
        auto session = std::make_shared<DatabaseSession>(QUuid::createUuid(), DatabaseEngine::sqlite);
        test::waitFor(session->connect(
            ConnectionParameters::make<DriverMaker>(
                DatabaseEngine::sqlite,
                DriverMaker {[path] {
                    // The path is captured by value, because the factory may be called after the
                    // enclosing scope's variable is gone.
                    return std::make_shared<SQLiteDriver>(path, false, std::nullopt, std::nullopt,
                                                          SQLiteCipherParams());
                }},
                [](const DriverMaker &m) { return m.make(); }),
            nullptr));
        // The callback receives the card of each proposed statement, and keeping it lets a test
        // ask later how the run ended.
        auto bridge = std::make_shared<SQLRunBridge>(
            session, true, [this](std::shared_ptr<SQLProposal> card) { cards.append(card); }, nullptr);
        server = std::make_unique<VantorelMCPServer>(
            std::make_shared<MCPToolbox>(MCPToolbox::Fixed {nullptr, bridge}));
        // Connected before the start, so that the very first answer is recorded too.
        QObject::connect(server.get(), &VantorelMCPServer::answered,
                         [this](const QByteArray &status) { statuses.append(status); });
        server->start();
    }

    QStringList refusals() const
    {
        // Collects the 4xx answers in the order they were sent: "401 Unauthorized" is kept, "200
        // OK" is not, and a 5xx status is not counted as a refusal either.
        QStringList found;
        for (const QByteArray &status : statuses)
            if (status.startsWith('4'))
                found.append(QString::fromLatin1(status));
        return found;
    }
    bool ranTheQuery() const
    {
        // Exactly one card is demanded, so a client that runs the statement twice fails just as
        // one that never runs it.
        return cards.size() == 1 && cards.first()->run().isSuccess();
    }
};

// Answers every request of the shared approval centre as told, and counts them.
struct ApprovalAnswer
{
    // Counts requests when they appear, not when they are resolved, so a test can demand exactly
    // one.
    int asked = 0;
    QMetaObject::Connection connection;

    explicit ApprovalAnswer(bool answer)
    {
        MCPApprovalCenter &center = MCPApprovalCenter::shared();
        connection = QObject::connect(&center, &MCPApprovalCenter::pendingChanged, &center,
                                      [this, &center, answer] {
                                          // The signal reports any change of the pending request.
                                          // Without this check a change back to nothing pending
                                          // would count as another request.
                                          if (!center.pending())
                                              return;
                                          ++asked;
                                          // The answer waits for the next turn of the event loop,
                                          // so the centre is not re-entered from inside its own
                                          // signal. The inner lambda does not capture this object,
                                          // so a queued answer does not depend on its lifetime.
                                          QTimer::singleShot(0, &center, [&center, answer] {
                                              center.resolve(answer);
                                          });
                                      });
    }
    // The centre outlives this object, and the slot would otherwise go on using a destroyed
    // counter.
    ~ApprovalAnswer() { QObject::disconnect(connection); }
};

// The shared server switched on over its own settings and keychain, the shared bridge on a
// window whose store holds one SQLite connection, "Local".
struct SharedServer
{
    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();
    // The shared server is built on a reference to these settings, so they are declared before it
    // and destroyed after it.
    std::unique_ptr<UserDefaults> defaults;
    DatabaseService service;
    std::unique_ptr<ModelContainer> container
        = std::make_unique<ModelContainer>(makeModelSchema(), ModelConfiguration::inMemory());
    std::unique_ptr<WorkspaceHub> hub = std::make_unique<WorkspaceHub>(service);
    std::unique_ptr<SharedMCPServer> shared;
    // Stays null when the SQLite file cannot be made; the constructor then returns early and the
    // shared server is null as well.
    Connection *local = nullptr;
    QList<QByteArray> statuses;

    SharedServer()
    {
        // Installed before the shared server is created, so whatever it stores goes to memory and
        // not to the user's keychain.
        KeychainStore::setBackend(keychain);
        defaults = std::make_unique<UserDefaults>(dir.filePath("settings.ini"));
        const QString path = dir.filePath("local.sqlite");
        if (!test::makeSQLiteFile(path, {"create table shared_orders (id integer primary key)"}))
            return;
        // A file engine needs no host, port, database or user; the last argument is the path of
        // its file.
        local = new Connection("Local", DatabaseEngine::sqlite, QString(), 0, QString(), QString(),
                               SSLMode::prefer, false, path);
        container->mainContext().insert(local);
        container->mainContext().save();
        // Hub and container are attached before the server starts, so that the first tool call
        // already finds the window.
        AgentControlBridge::shared().setHub(hub.get());
        AgentControlBridge::shared().setContainer(container.get());
        // A port free a moment ago, never the preferred one; a restart binds it again.
        QTcpServer probe;
        // Port 0 lets the system choose a free port, which is then read back.
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        // Has to be closed before the shared server can listen on the same port.
        probe.close();
        shared = std::make_unique<SharedMCPServer>(*defaults, port);
        start();
    }
    ~SharedServer()
    {
        // The server goes first, so no client request can reach the hub while its workspaces are
        // closing.
        shared.reset();
        // Iterates over a copy, since each close can remove an entry from the hub's list.
        for (const WorkspaceStatePtr &workspace : QList(hub->workspaces()))
            test::waitFor(hub->close(workspace->connectionID()));
        AgentControlBridge::shared().setHub(nullptr);
        AgentControlBridge::shared().setContainer(nullptr);
        KeychainStore::setBackend(nullptr);
    }
    void start()
    {
        // Switching on only begins the start. The wait of at most 5 seconds lets it finish, and
        // its result is dropped because the tests check for a listening server themselves.
        // Watching comes last, when there is a server object to connect to.
        shared->setEnabled(true);
        (void)QTest::qWaitFor([this] { return !shared->isStarting(); }, 5000);
        watch();
    }
    void regenerate()
    {
        // Watches again after the change, so that the server now in place is recorded. Clearing
        // comes last: the list then holds only answers given under the new token.
        shared->regenerateToken();
        watch();
        statuses.clear();
    }
    void watch()
    {
        // Without a server nothing is connected and the list stays empty. The connection ends with
        // the server object, so a second call is meant for a new one.
        if (shared->server())
            QObject::connect(shared->server(), &VantorelMCPServer::answered,
                             [this](const QByteArray &status) { statuses.append(status); });
    }
    QString snippet(SharedMCPServer::Client client) const
    {
        // A missing set-up text becomes an empty string, which then shows up as a client without
        // the server.
        return shared->setupSnippet(client).value_or(QString());
    }
    bool onlyRefused() const
    {
        // Also true for an empty list, so callers first check that something was answered at all.
        for (const QByteArray &status : statuses)
            if (!status.startsWith("401"))
                return false;
        return true;
    }
};

// Exit code -1 stands for a program that crashed or had to be killed. Output and error text are
// kept apart because the clients' event streams are searched in the output alone.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program while the event loop serves the endpoint.
Run runProgram(const QString &program, const QStringList &arguments, const QString &folder,
               const QProcessEnvironment &environment, int ms = 60000)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    // A client that reads its standard input meets the end at once instead of waiting for text
    // nobody types.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // Server and model fixture answer from this process's event loop, so the wait has to keep it
    // running. A blocking wait would leave the client waiting for an answer that cannot be sent.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms)) {
        // On a timeout the program is killed. Blocking is fine from here on, as a killed client
        // needs no more answers, and the wait makes the exit status final before it is read below.
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QProcessEnvironment cleanEnvironment(const QString &home)
{
    // Starts out empty rather than from the system environment, so the user's own keys and
    // settings do not reach the client. The given home keeps it away from the user's real
    // configuration in the same way.
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("HOME", home);
    return environment;
}

// Whether any request the model fixture got (from the given one on) carries the text (our tool
// result, passed on).
bool modelSaw(test::ModelFixture &fixture, const QString &text, qsizetype from = 0)
{
    // Bodies are searched as compact JSON, so the text must be written as it is escaped there. A
    // tool result is JSON inside a JSON string: its "posted":true appears with a backslash before
    // each quote. A start index at or past the end finds nothing.
    const QList<QJsonObject> bodies = fixture.requestBodies();
    for (qsizetype i = from; i < bodies.size(); ++i)
        if (QString::fromUtf8(QJsonDocument(bodies[i]).toJson(QJsonDocument::Compact)).contains(text))
            return true;
    return false;
}

} // namespace

// The model tests share one order: start the server and the model fixture, write the client's
// configuration into a temporary home, queue the model's replies, run the client, then check its
// output, the model's requests and the server's own record. Replies must be queued first, because
// the client asks for them as soon as it runs.
class MCPClientsTest : public QObject
{
    Q_OBJECT

    Run inspector(const QString &script, ChatServer &chat, const QString &token,
                  const QStringList &method)
    {
        return inspector(script, chat.server->address(), token, method);
    }
    Run inspector(const QString &script, const QString &address, const QString &token,
                  const QStringList &method)
    {
        // The script comes first because node runs it; the options that choose the method are
        // appended after the header.
        QStringList arguments {script, address, "--transport", "http", "--header",
                               "Authorization: Bearer " + token};
        // Run from its own folder: it looks for its package file relative to the working folder.
        return runProgram("node", arguments + method, QFileInfo(script).absolutePath(),
                          QProcessEnvironment::systemEnvironment());
    }

private Q_SLOTS:
    void inspectorListsAndCalls()
    {
        REQUIRE_PROGRAM(script, "VANTOREL_TEST_MCP_INSPECTOR");
        ChatServer chat;
        QVERIFY(chat.server);
        // The inspector takes headers only as arguments, so this server gets a throw-away token.
        const Run listed = inspector(script, chat, chat.server->bearerToken(), {"--method", "tools/list"});
        QVERIFY2(listed.exitCode == 0, listed.err.constData());
        QStringList names;
        for (const QJsonValue &tool : QJsonDocument::fromJson(listed.out).object()["tools"].toArray())
            names.append(tool["name"].toString());
        // Names and order are both fixed, so adding or moving a tool in the per-chat set means
        // changing this list.
        QCOMPARE(names, (QStringList {"list_tables", "describe_table", "list_foreign_keys", "run_sql"}));

        const Run called = inspector(script, chat, chat.server->bearerToken(),
                                     {"--method", "tools/call", "--tool-name", "run_sql",
                                      "--tool-arg", "sql=select v from t"});
        QVERIFY2(called.exitCode == 0, called.err.constData());
        const QJsonObject result = QJsonDocument::fromJson(called.out).object();
        // A missing key would be an undefined value and not false, so this also proves that the
        // field was sent.
        QCOMPARE(result["isError"], QJsonValue(false));
        // The tool's answer is itself JSON, held as text in the first content item, so it needs a
        // second parse.
        const QJsonObject text = QJsonDocument::fromJson(
            result["content"].toArray().at(0)["text"].toString().toUtf8()).object();
        // One row with one cell, in nested arrays: [["mcp-cell-4711"]].
        QCOMPARE(text["rows"].toArray(), QJsonArray {QJsonArray {kCell}});
        QVERIFY(chat.ranTheQuery());
        // Nothing refused so far, so the single refusal expected at the end can only come from the
        // wrong token.
        QCOMPARE(chat.refusals(), QStringList());

        // The wrong token must end the client with exit code 1 after exactly one refused request.
        const Run refused = inspector(script, chat, "wrong", {"--method", "tools/list"});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(chat.refusals(), QStringList {"401 Unauthorized"});
    }

    void claudeCodeRunsSQL()
    {
        REQUIRE_PROGRAM(claude, "VANTOREL_TEST_CLAUDE");
        ChatServer chat;
        QVERIFY(chat.server);
        test::AnthropicFixture model;
        QVERIFY(model.listen());
        // Two replies make one full turn: the first asks for the tool, the second ends the run
        // once the result has been sent back. The client knows the tool as "mcp__", the server
        // name, "__" and the tool name.
        model.script({test::FixtureReply::calling(
                          {{"toolu_sql1", "mcp__vantorel__run_sql", QJsonObject {{"sql", "select v from t"}}}}),
                      test::FixtureReply::answer("Done.")});
        QTemporaryDir folder;
        QDir(folder.path()).mkpath("home");
        QDir(folder.path()).mkpath("work");
        // The token lives in a file only we may read, never on the command line.
        const QJsonObject config {{"mcpServers",
                                   QJsonObject {{VantorelMCPServer::serverName(),
                                                 QJsonObject {{"type", "http"},
                                                              {"url", chat.server->address()},
                                                              {"headers", QJsonObject {{"Authorization",
                                                                                        "Bearer " + chat.server->bearerToken()}}}}}}}};
        const QString configPath = folder.filePath("mcp.json");
        QVERIFY(PrivateFiles::writeFileAtomically(configPath, QJsonDocument(config).toJson()));
        // Masking with the group and other read bits must leave nothing, whatever the owner's bits
        // are.
        QCOMPARE(QFileInfo(configPath).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QProcessEnvironment environment = cleanEnvironment(folder.filePath("home"));
        // Sends the client's model requests to the fixture in this process.
        environment.insert("ANTHROPIC_BASE_URL", model.baseURL().toString());
        environment.insert("ANTHROPIC_API_KEY", "sk-test");
        environment.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        environment.insert("ENABLE_TOOL_SEARCH", "false");
        // Without retries a failed model request ends the run instead of being repeated.
        environment.insert("CLAUDE_CODE_MAX_RETRIES", "0");
        // The strict option limits the client to the servers in this file. The tool is allowed in
        // advance because nobody can answer a permission question in a run without a terminal.
        const Run run = runProgram(claude,
                                   {"-p", "Read the table.", "--output-format", "stream-json", "--verbose",
                                    "--mcp-config", configPath, "--strict-mcp-config",
                                    "--allowedTools", "mcp__vantorel__run_sql"},
                                   folder.filePath("work"), environment);
        QVERIFY2(run.exitCode == 0, run.out.right(2000).constData());
        // Compared as raw text, so it depends on the key order and the missing spaces in the
        // client's stream.
        QVERIFY(run.out.contains(R"("mcp_servers":[{"name":"vantorel","status":"connected")"));
        // In the request body the quotes of the tool's JSON are escaped, so the literal needs a
        // backslash as well as a quote at each place.
        QVERIFY(modelSaw(model, "\\\"status\\\":\\\"ok\\\""));
        QVERIFY(modelSaw(model, kCell));
        QVERIFY(chat.ranTheQuery());
        // Its first request, a discovery probe, names a protocol version the server does not
        // speak: refused as such, and the client goes on with initialize.
        QCOMPARE(chat.refusals(), QStringList {"400 Bad Request"});
    }

    void codexRunsSQL()
    {
        REQUIRE_PROGRAM(codex, "VANTOREL_TEST_CODEX");
        ChatServer chat;
        QVERIFY(chat.server);
        test::ResponsesFixture model;
        QVERIFY(model.listen());
        // Here the tool goes by its plain name and the server part travels separately as the
        // namespace, unlike the joined name that Claude Code expects.
        test::FixtureToolCall call {"call_sql1", "run_sql", QJsonObject {{"sql", "select v from t"}}};
        call.callNamespace = "mcp__vantorel";
        model.script({test::FixtureReply::calling({call}), test::FixtureReply::answer("Done.")});
        QTemporaryDir folder;
        QDir(folder.path()).mkpath("codex-home");
        QDir(folder.path()).mkpath("work");
        // The two model keys stand before the first table header, since TOML would otherwise count
        // them as part of that table. Both addresses are filled in by one call, so a percent sign
        // in the first is not taken as the place of the second. Approval mode "approve" lets the
        // tool run without a question.
        const QString config = QStringLiteral(
            "model = \"fixture-model\"\nmodel_provider = \"fx\"\n\n"
            "[model_providers.fx]\nname = \"fixture\"\nbase_url = \"%1/v1\"\nwire_api = \"responses\"\n"
            "env_key = \"FIXTURE_API_KEY\"\nrequest_max_retries = 0\nstream_max_retries = 0\n\n"
            "[mcp_servers.vantorel]\nurl = \"%2\"\nbearer_token_env_var = \"VANTOREL_MCP_TOKEN\"\n"
            "default_tools_approval_mode = \"approve\"\n")
                                   .arg(model.baseURL().toString(), chat.server->address());
        QVERIFY(PrivateFiles::writeFileAtomically(folder.filePath("codex-home/config.toml"), config.toUtf8()));
        // Home and Codex home are the same temporary folder, so the configuration written above is
        // the one that is read.
        QProcessEnvironment environment = cleanEnvironment(folder.filePath("codex-home"));
        environment.insert("CODEX_HOME", folder.filePath("codex-home"));
        environment.insert("FIXTURE_API_KEY", "sk-test");
        // The token goes in the environment, never on the command line.
        environment.insert("VANTOREL_MCP_TOKEN", chat.server->bearerToken());
        // The work folder is a plain directory, so the check for a git repository has to be
        // switched off.
        const Run run = runProgram(codex,
                                   {"exec", "--json", "--skip-git-repo-check", "--sandbox", "read-only",
                                    "--disable", "plugins", "-c", "analytics.enabled=false",
                                    "-c", "otel.metrics_exporter=\"none\"", "Read the table."},
                                   folder.filePath("work"), environment);
        QVERIFY2(run.exitCode == 0, run.err.right(2000).constData());
        QVERIFY2(run.out.contains(R"("type":"mcp_tool_call","server":"vantorel")"), run.out.constData());
        QVERIFY(modelSaw(model, kCell));
        QVERIFY(chat.ranTheQuery());
        // No refusal is expected here, in contrast to the one that Claude Code's first request
        // causes.
        QCOMPARE(chat.refusals(), QStringList());
    }

    void inspectorListsTheLiveTools()
    {
        REQUIRE_PROGRAM(script, "VANTOREL_TEST_MCP_INSPECTOR");
        SharedServer shared;
        QVERIFY(shared.shared->isListening());
        // Address and token are optional values; they are dereferenced only after the server is
        // known to listen.
        const Run listed = inspector(script, *shared.shared->url(), *shared.shared->token(),
                                     {"--method", "tools/list"});
        QVERIFY2(listed.exitCode == 0, listed.err.constData());
        QStringList names;
        for (const QJsonValue &tool : QJsonDocument::fromJson(listed.out).object()["tools"].toArray())
            names.append(tool["name"].toString());
        // The live set offers propose_query where the per-chat set has run_sql, and adds the tools
        // that manage connections. The order counts here too.
        QCOMPARE(names, (QStringList {"list_connections", "open_connection", "propose_query",
                                      "list_tables", "describe_table", "list_foreign_keys",
                                      "create_connections", "update_connections",
                                      "delete_connections"}));
    }

    // The set-up texts as the user pastes them: the Claude Code command run as it stands, and the
    // JSON file given as Claude Code's MCP configuration.
    void claudeCodeFromTheSetupTexts()
    {
        REQUIRE_PROGRAM(claude, "VANTOREL_TEST_CLAUDE");
        SharedServer shared;
        QVERIFY(shared.local && shared.shared->isListening());
        test::AnthropicFixture model;
        QVERIFY(model.listen());
        QTemporaryDir folder;
        QDir(folder.path()).mkpath("home");
        QDir(folder.path()).mkpath("work");
        QProcessEnvironment environment = cleanEnvironment(folder.filePath("home"));
        // The client's own folder leads the path, so that the shell can find it by name when it
        // runs the set-up command.
        environment.insert("PATH", QFileInfo(claude).absolutePath() + ":/usr/bin:/bin");
        environment.insert("ANTHROPIC_BASE_URL", model.baseURL().toString());
        environment.insert("ANTHROPIC_API_KEY", "sk-test");
        environment.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        environment.insert("ENABLE_TOOL_SEARCH", "false");
        environment.insert("CLAUDE_CODE_MAX_RETRIES", "0");
        // Uses the same home and work folder as the later run, so that what the command registers
        // is found again there.
        const Run added = runProgram("/bin/sh", {"-c", shared.snippet(SharedMCPServer::Client::claudeCode)},
                                     folder.filePath("work"), environment);
        QVERIFY2(added.exitCode == 0, (added.out + added.err).constData());

        // No configuration file is named, so the server can only come from the registration made
        // by the set-up command.
        const QStringList prompt {"-p", "Propose a query.", "--output-format", "stream-json", "--verbose",
                                  "--allowedTools",
                                  "mcp__vantorel__list_connections,mcp__vantorel__propose_query"};
        // Three replies for two tool calls and a final answer. The proposal names no connection;
        // the checks below expect it in the workspace of "Local", the only one in the store.
        model.script({test::FixtureReply::calling({{"toolu_list1", "mcp__vantorel__list_connections", QJsonObject()}}),
                      test::FixtureReply::calling({{"toolu_prop1", "mcp__vantorel__propose_query",
                                                    QJsonObject {{"sql", "select count(*) from shared_orders"},
                                                                 {"request", "How many orders?"},
                                                                 {"message", "Counting them."}}}}),
                      test::FixtureReply::answer("Done.")});
        const Run run = runProgram(claude, prompt, folder.filePath("work"), environment);
        QVERIFY2(run.exitCode == 0, run.out.right(2000).constData());
        QVERIFY(run.out.contains(R"("mcp_servers":[{"name":"vantorel","status":"connected")"));
        QVERIFY(modelSaw(model, uuidText(shared.local->id())));
        QVERIFY(modelSaw(model, "\\\"posted\\\":true"));
        // Proposing the query must have opened a workspace, since this fixture starts without one.
        const WorkspaceStatePtr workspace = shared.hub->workspace(shared.local->id());
        QVERIFY(workspace);
        const QList<ChatMessage> messages = workspace->chat()->messages();
        // The request becomes the first message; the second is the reply, whose last segment holds
        // the card.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.first().rawText, "How many orders?");
        const ProseSegment *card = messages.last().segments.last().proseSegment();
        // Each part guards the next, so the proposal is reached in the following check only when
        // the segment and its blocks exist.
        QVERIFY(card && card->blocks() && card->blocks()->first().proposal());
        QCOMPARE(card->blocks()->first().proposal()->sql(), "select count(*) from shared_orders");
        // The stream shows our answers as the tool results.
        QVERIFY2(run.out.contains(R"(\"posted\":true)"), run.out.right(3000).constData());
        QVERIFY(run.out.contains(uuidText(shared.local->id()).toUtf8()));

        // The JSON text as Claude Code's configuration file lists the same connections.
        const QString configPath = folder.filePath("mcp.json");
        // The text is written to the file unchanged, so the test fails if it is not a valid
        // configuration by itself.
        QVERIFY(PrivateFiles::writeFileAtomically(configPath,
                                                  shared.snippet(SharedMCPServer::Client::json).toUtf8()));
        model.script({test::FixtureReply::calling({{"toolu_list2", "mcp__vantorel__list_connections", QJsonObject()}}),
                      test::FixtureReply::answer("Listed.")});
        // The strict option makes the client ignore the earlier registration, so the connection
        // can only come from the file.
        const QStringList fromFile {"-p", "List them.", "--output-format", "stream-json", "--verbose",
                                    "--mcp-config", configPath, "--strict-mcp-config",
                                    "--allowedTools", "mcp__vantorel__list_connections"};
        const Run listed = runProgram(claude, fromFile, folder.filePath("work"), environment);
        QVERIFY2(listed.exitCode == 0, listed.out.right(2000).constData());
        QVERIFY(listed.out.contains(R"("mcp_servers":[{"name":"vantorel","status":"connected")"));
        QCOMPARE(model.requestBodies().size() >= 2, true);
        QVERIFY(modelSaw(model, uuidText(shared.local->id())));

        // A new token: the configuration set up with the old one is refused, and only refused.
        shared.regenerate();
        // One plain answer is enough: with the server refused there is no tool to call.
        model.script({test::FixtureReply::answer("Nothing.")});
        // The exit code is not checked, because a client may finish its run without the server.
        // What counts is that it does not report a connection and that the server answered only
        // with refusals.
        const Run refused = runProgram(claude, fromFile, folder.filePath("work"), environment);
        QVERIFY(!refused.out.contains(R"("mcp_servers":[{"name":"vantorel","status":"connected")"));
        // Needed before the next check, which an empty list would pass.
        QVERIFY(!shared.statuses.isEmpty());
        QVERIFY(shared.onlyRefused());
    }

    // Claude Code asks to create a connection; the user approves and the tool result says so.
    void claudeCodeCreatesAnApprovedConnection()
    {
        REQUIRE_PROGRAM(claude, "VANTOREL_TEST_CLAUDE");
        SharedServer shared;
        QVERIFY(shared.local && shared.shared->isListening());
        // Must exist before the client runs: the request arrives and is answered inside the event
        // loop that waits for the program.
        const ApprovalAnswer approving(true);
        test::AnthropicFixture model;
        QVERIFY(model.listen());
        QTemporaryDir folder;
        QDir(folder.path()).mkpath("home");
        QDir(folder.path()).mkpath("work");
        QProcessEnvironment environment = cleanEnvironment(folder.filePath("home"));
        environment.insert("PATH", QFileInfo(claude).absolutePath() + ":/usr/bin:/bin");
        environment.insert("ANTHROPIC_BASE_URL", model.baseURL().toString());
        environment.insert("ANTHROPIC_API_KEY", "sk-test");
        environment.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        environment.insert("ENABLE_TOOL_SEARCH", "false");
        environment.insert("CLAUDE_CODE_MAX_RETRIES", "0");
        const Run added = runProgram("/bin/sh", {"-c", shared.snippet(SharedMCPServer::Client::claudeCode)},
                                     folder.filePath("work"), environment);
        QVERIFY2(added.exitCode == 0, (added.out + added.err).constData());
        // The file need not exist: the item only describes a connection, and nothing in this test
        // opens it.
        const QJsonObject item {{"name", "Made by Claude"}, {"engine", "sqlite"},
                                {"file_path", folder.filePath("made.sqlite")}};
        model.script({test::FixtureReply::calling({{"toolu_make1", "mcp__vantorel__create_connections",
                                                    QJsonObject {{"connections", QJsonArray {item}}}}}),
                      test::FixtureReply::answer("Created.")});
        const QStringList prompt {"-p", "Add a connection.", "--output-format", "stream-json", "--verbose",
                                  "--allowedTools", "mcp__vantorel__create_connections"};
        const Run run = runProgram(claude, prompt, folder.filePath("work"), environment);
        QVERIFY2(run.exitCode == 0, run.out.right(2000).constData());
        // One question for the whole call; a second would mean that the client repeated it or the
        // server asked twice.
        QCOMPARE(approving.asked, 1);
        // The result is JSON inside the stream's JSON, hence the backslashes; the opening brace
        // after the bracket shows that the list is not empty.
        QVERIFY2(run.out.contains(R"(\"created\":[{)"), run.out.right(3000).constData());
        QVERIFY(modelSaw(model, "Made by Claude"));
        QStringList names;
        // Reads the connections back through the bridge, so the new one must be in the window's
        // store and not just in the answer.
        for (const Connection *connection : AgentControlBridge::shared().allConnections())
            names.append(connection->name());
        QCOMPARE(names, (QStringList {"Local", "Made by Claude"}));
    }

    // Codex, its tool timeout raised above the approval's, asks to delete; the user denies.
    void codexDeleteDeniedByTheUser()
    {
        REQUIRE_PROGRAM(codex, "VANTOREL_TEST_CODEX");
        SharedServer shared;
        QVERIFY(shared.local && shared.shared->isListening());
        const ApprovalAnswer denying(false);
        test::ResponsesFixture model;
        QVERIFY(model.listen());
        // The id comes from the stored connection, so the request is a valid one and only the
        // user's answer can stop it.
        test::FixtureToolCall call {"call_delete1", "delete_connections",
                                    QJsonObject {{"ids", QJsonArray {uuidText(shared.local->id())}}}};
        call.callNamespace = "mcp__vantorel";
        QTemporaryDir folder;
        QDir(folder.path()).mkpath("codex-home");
        QDir(folder.path()).mkpath("work");
        // The set-up text is appended after the address has been filled in, so a percent sign in
        // it cannot be taken as a placeholder.
        const QString text = QStringLiteral(
            "model = \"fixture-model\"\nmodel_provider = \"fx\"\n\n"
            "[model_providers.fx]\nname = \"fixture\"\nbase_url = \"%1/v1\"\nwire_api = \"responses\"\n"
            "env_key = \"FIXTURE_API_KEY\"\nrequest_max_retries = 0\nstream_max_retries = 0\n\n")
                                 .arg(model.baseURL().toString())
            + shared.snippet(SharedMCPServer::Client::codex) + u'\n';
        QVERIFY(PrivateFiles::writeFileAtomically(folder.filePath("codex-home/config.toml"), text.toUtf8()));
        QProcessEnvironment environment = cleanEnvironment(folder.filePath("codex-home"));
        environment.insert("CODEX_HOME", folder.filePath("codex-home"));
        environment.insert("FIXTURE_API_KEY", "sk-test");
        // The client itself approves the call in advance, so the refusal has to come from the
        // application's own approval centre.
        const QStringList arguments {"exec", "--json", "--skip-git-repo-check", "--sandbox", "read-only",
                                     "--disable", "plugins", "-c", "analytics.enabled=false",
                                     "-c", "otel.metrics_exporter=\"none\"",
                                     "-c", "mcp_servers.vantorel.default_tools_approval_mode=\"approve\"",
                                     "-c", "mcp_servers.vantorel.tool_timeout_sec=180",
                                     "Delete the connection."};
        model.script({test::FixtureReply::calling({call}), test::FixtureReply::answer("Done.")});
        const Run run = runProgram(codex, arguments, folder.filePath("work"), environment);
        // A declined tool call is an ordinary result for the model, so the run still has to end
        // normally.
        QVERIFY2(run.exitCode == 0, run.err.right(2000).constData());
        QCOMPARE(denying.asked, 1);
        bool declined = false;
        // The output holds one JSON object per line. A line that does not parse, or has no item,
        // gives an empty object and is passed over.
        for (const QByteArray &line : run.out.split('\n')) {
            const QJsonObject item = QJsonDocument::fromJson(line).object()["item"].toObject();
            if (item["type"] == "mcp_tool_call" && QJsonDocument(item).toJson().contains("user declined"))
                declined = true;
        }
        QVERIFY2(declined, run.out.right(3000).constData());
        // "Local" must still be in the store after the denial.
        QCOMPARE(AgentControlBridge::shared().allConnections().size(), 1);
    }

    void codexFromTheSetupText()
    {
        REQUIRE_PROGRAM(codex, "VANTOREL_TEST_CODEX");
        SharedServer shared;
        QVERIFY(shared.local && shared.shared->isListening());
        test::ResponsesFixture model;
        QVERIFY(model.listen());
        // Picks the connection by its name, where the delete test uses the id.
        test::FixtureToolCall call {"call_tables1", "list_tables", QJsonObject {{"connection", "Local"}}};
        call.callNamespace = "mcp__vantorel";
        QTemporaryDir folder;
        QDir(folder.path()).mkpath("codex-home");
        QDir(folder.path()).mkpath("work");
        const QString offline = QStringLiteral(
            "model = \"fixture-model\"\nmodel_provider = \"fx\"\n\n"
            "[model_providers.fx]\nname = \"fixture\"\nbase_url = \"%1/v1\"\nwire_api = \"responses\"\n"
            "env_key = \"FIXTURE_API_KEY\"\nrequest_max_retries = 0\nstream_max_retries = 0\n\n")
                                    .arg(model.baseURL().toString());
        // Called once, before the token changes, so the file keeps the old section for the second
        // run.
        const auto configure = [&] {
            // The set-up text as it stands after the offline model's settings.
            const QString text = offline + shared.snippet(SharedMCPServer::Client::codex) + u'\n';
            return PrivateFiles::writeFileAtomically(folder.filePath("codex-home/config.toml"), text.toUtf8());
        };
        QVERIFY(configure());
        QProcessEnvironment environment = cleanEnvironment(folder.filePath("codex-home"));
        environment.insert("CODEX_HOME", folder.filePath("codex-home"));
        environment.insert("FIXTURE_API_KEY", "sk-test");
        const QStringList arguments {"exec", "--json", "--skip-git-repo-check", "--sandbox", "read-only",
                                     "--disable", "plugins", "-c", "analytics.enabled=false",
                                     "-c", "otel.metrics_exporter=\"none\"",
                                     "-c", "mcp_servers.vantorel.default_tools_approval_mode=\"approve\"",
                                     "List the tables."};
        model.script({test::FixtureReply::calling({call}), test::FixtureReply::answer("Done.")});
        const Run run = runProgram(codex, arguments, folder.filePath("work"), environment);
        QVERIFY2(run.exitCode == 0, run.err.right(2000).constData());
        QVERIFY2(run.out.contains(R"("type":"mcp_tool_call","server":"vantorel")"), run.out.constData());
        // The table name is in neither the prompt nor the scripted call, so it can only come from
        // the tool's answer.
        QVERIFY(modelSaw(model, "shared_orders"));

        // The section written before the new token is refused, and only refused.
        shared.regenerate();
        // Marks where the second run's requests begin. The first run's requests already carry the
        // table name and would make the check below fail.
        const qsizetype before = model.requestBodies().size();
        // The same call is scripted again, so the model does ask for the tool and only the refused
        // token keeps the tables back.
        model.script({test::FixtureReply::calling({call}), test::FixtureReply::answer("Done.")});
        (void)runProgram(codex, arguments, folder.filePath("work"), environment);
        QVERIFY(!modelSaw(model, "shared_orders", before));
        QVERIFY(!shared.statuses.isEmpty());
        QVERIFY(shared.onlyRefused());
    }
};

// The generated meta-object code is included below because the class with the test slots is
// defined in this source file and not in a header.
VANTOREL_TEST_MAIN(MCPClientsTest)
#include "tst_mcp_clients.moc"
