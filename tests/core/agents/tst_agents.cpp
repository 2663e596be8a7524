/*
 * Checks how agent programs are found on disk, and how what is found shapes the provider list,
 * provider look-up and model menu labels. For each test or data row, init() makes a fresh
 * temporary root, points HOME into it and empties PATH, and cleanup() puts the process state back.
 * In between, most tests place fake programs with install(), set PATH, build a finder or locator
 * over the standard folders moved under that root, and compare its answers. Expected paths in the
 * data tables are written with a {root} mark, which is filled in only when the row runs.
 */
#include "fixtures/TestSupport.h"

#include "core/agents/ACPAgentDef.h"
#include "core/agents/AgentExecutableFinder.h"
#include "core/agents/LocalAgentLocator.h"
#include "core/agents/ProviderCatalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vantorel;

namespace {

// The standard folder lists moved under root, so programs installed on this machine stay out
// of the way while the lists themselves are the real ones.
AgentSearchFolders rooted(const QString &root)
{
    // Takes the list by value, so the prefix goes onto a copy. With root "/tmp/t", "/usr/bin"
    // becomes "/tmp/t/usr/bin"; plain joining works because the folders are absolute and root has
    // no slash at its end.
    const auto under = [&root](QStringList paths) {
        for (QString &path : paths)
            path.prepend(root);
        return paths;
    };
    // Default construction yields the real lists, so a change to them reaches these tests without
    // an edit here. The folders below the user's home need no prefix, as init() points HOME into
    // the root.
    const AgentSearchFolders standard;
    AgentSearchFolders folders;
    folders.agentFolders = under(standard.agentFolders);
    folders.claudeFolders = under(standard.claudeFolders);
    folders.codexFolders = under(standard.codexFolders);
    folders.codexAppPaths = under(standard.codexAppPaths);
    return folders;
}

// Keeps the order of the list, so comparing the result checks which provider comes first as well
// as which ones are present.
QStringList idsOf(const ProviderList &providers)
{
    QStringList ids;
    for (const auto &provider : providers)
        ids.append(provider->id());
    return ids;
}

} // namespace

// Qt Test runs a _data function once, before init(), and then init(), the test and cleanup() for
// each row. A row therefore never sees programs or cached look-ups left by the one before it.
class AgentsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_root = nullptr;
    // PATH and the current folder belong to the whole process, so both are kept here for cleanup()
    // to put back.
    QByteArray m_savedPath;
    QString m_savedCurrent;

    // Valid only between init() and cleanup(), since m_root is null outside them. A _data function
    // runs before init() and must not call this.
    QString root() const { return m_root->path(); }
    // Fills in the temporary folder late, which lets data rows name paths in a folder that does
    // not exist yet. Text without the mark comes back unchanged, so absolute and plain names can
    // both pass through.
    QString placed(QString text) const { return text.replace(QStringLiteral("{root}"), root()); }

    // "path" installs an executable program; "path 644" a plain file; "path dir" a folder.
    void install(const QString &spec) const
    {
        // Only the last piece after a space can be a kind, so paths with spaces work: "ChatGPT
        // Classic.app/Contents/Resources/codex" ends in neither "644" nor "dir" and stays whole as
        // a program's path.
        const QStringList parts = placed(spec).split(QLatin1Char(' '));
        const QString kind = parts.size() > 1
                && (parts.last() == QLatin1String("644") || parts.last() == QLatin1String("dir"))
            ? parts.last()
            : QString();
        // The extra one is the space before the kind: "/A/qwen 644" loses four characters and
        // leaves "/A/qwen".
        const QString path = kind.isEmpty() ? placed(spec) : placed(spec).chopped(kind.size() + 1);
        if (kind == QLatin1String("dir")) {
            // A new folder normally carries execute bits, so a finder that tested only for those
            // would take it for a program.
            QVERIFY(QDir().mkpath(path));
            return;
        }
        // A file cannot be opened for writing in a folder that is missing, so the parents are made
        // first. Callers can then name any depth, such as an app bundle's Resources folder.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // These flags make mode 644, and the three execute flags below raise it to 755. They are
        // set outright because a newly created file has no execute bit.
        QFile::Permissions permissions
            = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (kind.isEmpty())
            permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QVERIFY(file.setPermissions(permissions));
    }

    // Changes the environment of the whole process, so it has to come before the look-up under
    // test. An empty text leaves PATH set but without folders.
    void setPath(const QString &path) const { qputenv("PATH", placed(path).toUtf8()); }

private Q_SLOTS:
    void init()
    {
        // Made on the heap so that each row gets a new, empty folder; cleanup() deletes the
        // object, which also removes the folder and its contents.
        m_root = new QTemporaryDir;
        m_savedPath = qgetenv("PATH");
        m_savedCurrent = QDir::currentPath();
        QVERIFY(QDir().mkpath(root() + QStringLiteral("/home")));
        qputenv("HOME", (root() + QStringLiteral("/home")).toUtf8());
        // Tests that never call setPath() must not pick up programs from the machine's own PATH.
        qputenv("PATH", QByteArray());
        // A value inherited from the shell that starts the tests would hide the agents in
        // catalogue rows that expect them.
        qunsetenv("VANTOREL_FORCE_NO_AGENTS");
    }

    void cleanup()
    {
        // Comes before the folder is deleted, because finders() makes the temporary root the
        // current folder and the process should not be left standing in a removed one.
        QDir::setCurrent(m_savedCurrent);
        qputenv("PATH", m_savedPath);
        // HOME goes back to the test support's isolated folder, not to a value saved in init(), so
        // code running between tests stays away from the user's real home.
        qputenv("HOME", test::isolatedHome().toUtf8());
        qunsetenv("VANTOREL_FORCE_NO_AGENTS");
        delete m_root;
        m_root = nullptr;
    }

    // --- Executable look-up ----------------------------------------------------------------

    void finders_data()
    {
        // The finder column picks the method: "agent" uses the name column, while "claude" and
        // "codex" leave it empty. An empty found column means that no program is expected.
        QTest::addColumn<QString>("finder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("found");

        // A does not exist and the piece between the two colons is empty; the search must pass
        // over both and reach B, which still comes before the fixed /usr/local/bin.
        QTest::newRow("PATH first, empty piece skipped")
            << "agent"
            << "gemini"
            << "{root}/A::{root}/B"
            << QStringList {"{root}/B/gemini", "{root}/usr/local/bin/gemini"} << "{root}/B/gemini";
        QTest::newRow("non-executable file skipped")
            << "agent"
            << "qwen"
            << "{root}/A" << QStringList {"{root}/A/qwen 644", "{root}/usr/bin/qwen"}
            << "{root}/usr/bin/qwen";
        QTest::newRow("folder of the name skipped")
            << "agent"
            << "qwen"
            << "{root}/A:{root}/B" << QStringList {"{root}/A/qwen dir", "{root}/B/qwen"}
            << "{root}/B/qwen";
        // finders() makes the root the current folder, so "." and "bin" would lead to real
        // programs here if relative pieces were followed. Only the absolute B may answer.
        QTest::newRow("relative pieces skipped")
            << "agent"
            << "qwen"
            << ".:bin:{root}/B" << QStringList {"{root}/qwen", "{root}/bin/qwen", "{root}/B/qwen"}
            << "{root}/B/qwen";
        QTest::newRow("home's .local/bin after PATH")
            << "agent"
            << "copilot"
            << "{root}/A" << QStringList {"{root}/home/.local/bin/copilot", "{root}/A/copilot"}
            << "{root}/A/copilot";
        QTest::newRow("home's .local/bin before the fixed folders")
            << "agent"
            << "copilot"
            << "{root}/A"
            << QStringList {"{root}/home/.local/bin/copilot", "{root}/opt/homebrew/bin/copilot"}
            << "{root}/home/.local/bin/copilot";
        // With PATH empty and nothing in the home folder, the search has to run through the fixed
        // folders as far as /bin.
        QTest::newRow("last fixed folder")
            << "agent"
            << "gemini"
            << "" << QStringList {"{root}/bin/gemini"} << "{root}/bin/gemini";
        QTest::newRow("nowhere") << "agent"
                                 << "gemini"
                                 << "{root}/A" << QStringList() << "";
        QTest::newRow("absolute name taken as it is")
            << "agent"
            << "{root}/tools/my-agent"
            << "" << QStringList {"{root}/tools/my-agent"} << "{root}/tools/my-agent";
        // A gemini lies on PATH, yet the result must be empty: an absolute name stands for that
        // one file, and its last part is not used for a search.
        QTest::newRow("absolute name missing, not searched")
            << "agent"
            << "{root}/tools/gemini"
            << "{root}/A" << QStringList {"{root}/A/gemini"} << "";
        QTest::newRow("absolute name not executable")
            << "agent"
            << "{root}/tools/gemini"
            << "" << QStringList {"{root}/tools/gemini 644"} << "";

        // The empty pieces at both ends of PATH are passed over, and A wins against a fixed folder
        // and the home folder, which hold the program too.
        QTest::newRow("claude: first PATH piece wins")
            << "claude"
            << ""
            << "::{root}/A:"
            << QStringList {"{root}/A/claude", "{root}/usr/local/bin/claude",
                            "{root}/home/.local/bin/claude"}
            << "{root}/A/claude";
        QTest::newRow("claude: home before homebrew")
            << "claude"
            << ""
            << "" << QStringList {"{root}/opt/homebrew/bin/claude", "{root}/home/.local/bin/claude"}
            << "{root}/home/.local/bin/claude";
        // Differs from the general agent search, which does accept programs in /usr/bin and /bin,
        // as the qwen and gemini rows above show.
        QTest::newRow("claude: never the system folders")
            << "claude"
            << ""
            << "" << QStringList {"{root}/usr/bin/claude", "{root}/bin/claude"} << "";

        QTest::newRow("codex: .local/bin before .codex/bin")
            << "codex"
            << ""
            << "" << QStringList {"{root}/home/.codex/bin/codex", "{root}/home/.local/bin/codex"}
            << "{root}/home/.local/bin/codex";
        QTest::newRow("codex: .codex/bin before the fixed folders")
            << "codex"
            << ""
            << "" << QStringList {"{root}/usr/local/bin/codex", "{root}/home/.codex/bin/codex"}
            << "{root}/home/.codex/bin/codex";
        // Both classic spellings are installed and the plain ChatGPT.app is not, so the row also
        // fixes the order of the two: the name without brackets comes first.
        QTest::newRow("codex: the classic app when the first is missing")
            << "codex"
            << ""
            << "{root}/A"
            << QStringList {"{root}/Applications/ChatGPT Classic.app/Contents/Resources/codex",
                            "{root}/Applications/ChatGPT (Classic).app/Contents/Resources/codex"}
            << "{root}/Applications/ChatGPT Classic.app/Contents/Resources/codex";
        // The app bundle is only a fallback: a codex in a PATH folder wins even when the app is
        // there.
        QTest::newRow("codex: folders before the apps")
            << "codex"
            << ""
            << "{root}/A"
            << QStringList {"{root}/Applications/ChatGPT.app/Contents/Resources/codex",
                            "{root}/A/codex"}
            << "{root}/A/codex";
        QTest::newRow("codex: never the system folders")
            << "codex"
            << ""
            << "" << QStringList {"{root}/usr/bin/codex"} << "";
    }

    void finders()
    {
        QFETCH(QString, finder);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QStringList, installed);
        QFETCH(QString, found);
        for (const QString &spec : installed)
            install(spec);
        setPath(path);
        // Gives the relative PATH pieces something to find. Without it they would point into
        // whatever folder the tests were started from, and that row would prove nothing.
        QVERIFY(QDir::setCurrent(root()));

        const AgentExecutableFinder finders(rooted(root()));
        std::optional<QString> result;
        if (finder == QLatin1String("agent"))
            result = finders.findAgentExecutable(placed(name));
        else if (finder == QLatin1String("claude"))
            result = finders.findClaudeExecutable();
        else
            result = finders.findCodexExecutable();
        // Both branches must have the same optional type. An empty found becomes an empty
        // optional, which is not equal to an optional holding an empty string.
        QCOMPARE(result, found.isEmpty() ? std::optional<QString>() : std::optional(placed(found)));
    }

    // Claude Code and Codex are looked up once; an ACP agent at every call.
    void lookupIsCachedForClaudeAndCodexOnly()
    {
        setPath(QStringLiteral("{root}/A"));
        const LocalAgentLocator locator {AgentExecutableFinder(rooted(root()))};
        // These first calls run while A holds nothing, so "not found" is the answer that gets kept
        // for Claude Code and Codex. Installing the programs before this point would leave the
        // test nothing to show.
        QCOMPARE(locator.localAgentExecutablePath(QStringLiteral("claude-code")), std::nullopt);
        QCOMPARE(locator.localAgentExecutablePath(QStringLiteral("codex")), std::nullopt);
        QCOMPARE(locator.localAgentExecutablePath(QStringLiteral("gemini")), std::nullopt);

        for (const QString &name :
             {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")})
            install(QStringLiteral("{root}/A/") + name);
        // A missing program is remembered just like a found one. claudeExecutablePath() must agree
        // with the look-up by id, even though it is first called after the install.
        QCOMPARE(locator.localAgentExecutablePath(QStringLiteral("claude-code")), std::nullopt);
        QCOMPARE(locator.claudeExecutablePath(), std::nullopt);
        QCOMPARE(locator.localAgentExecutablePath(QStringLiteral("codex")), std::nullopt);
        QCOMPARE(locator.localAgentExecutablePath(QStringLiteral("gemini")),
                 std::optional(placed(QStringLiteral("{root}/A/gemini"))));
        // A new process would see them.
        const LocalAgentLocator restarted {AgentExecutableFinder(rooted(root()))};
        QCOMPARE(restarted.localAgentExecutablePath(QStringLiteral("claude-code")),
                 std::optional(placed(QStringLiteral("{root}/A/claude"))));
    }

    void onlyLocalAgentsHaveExecutables_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("ollama") << QStringLiteral("ollama");
        QTest::newRow("empty") << QString();
        // Ids are matched with their case: "gemini" is a local agent and "Gemini" is not.
        QTest::newRow("upper-case Gemini") << QStringLiteral("Gemini");
        QTest::newRow("anthropic") << QStringLiteral("anthropic");
    }

    void onlyLocalAgentsHaveExecutables()
    {
        QFETCH(QString, id);
        // Even a program of that very name on PATH does not make it a local agent.
        install(QStringLiteral("{root}/A/") + (id.isEmpty() ? QStringLiteral("x") : id));
        setPath(QStringLiteral("{root}/A"));
        const LocalAgentLocator locator {AgentExecutableFinder(rooted(root()))};
        QCOMPARE(locator.localAgentExecutablePath(id), std::nullopt);
        QCOMPARE(ACPAgentDef::builtIn(id), std::nullopt);
    }

    void builtInAgents()
    {
        const std::optional<ACPAgentDef> qwen = ACPAgentDef::builtIn(QStringLiteral("qwen"));
        // Stops the test before the optional is read through the arrow below, which is not allowed
        // when it is empty.
        QVERIFY(qwen);
        // The outer brackets are needed: the commas inside the braces would otherwise split the
        // list into extra macro arguments.
        QCOMPARE(qwen->launch,
                 (QStringList {QStringLiteral("qwen"), QStringLiteral("--experimental-acp")}));
        // Claude Code is a local agent but has no built-in ACP definition, so the set of ids below
        // is wider than what builtIn() knows.
        QCOMPARE(ACPAgentDef::builtIn(QStringLiteral("claude-code")), std::nullopt);
        QCOMPARE(localAgentProviderIDs(),
                 (QSet<QString> {QStringLiteral("claude-code"), QStringLiteral("codex"),
                                 QStringLiteral("gemini"), QStringLiteral("copilot"),
                                 QStringLiteral("qwen")}));
    }

    // --- The catalogue -----------------------------------------------------------------------

    void catalogue_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<std::optional<QByteArray>>("forceNoAgents");
        QTest::addColumn<QStringList>("ids");

        // These are program names, not provider ids: the program "claude" stands behind the id
        // "claude-code", while the other four share one text for both.
        const QStringList everything {"claude", "codex", "gemini", "copilot", "qwen"};
        // The providers expected in every row, whatever is installed. Ollama is among them
        // although it runs locally, because it is not looked up as an agent program.
        const QStringList hosted {"anthropic", "openai", "ollama"};
        QTest::newRow("nothing installed")
            << QStringList() << std::optional<QByteArray>() << hosted;
        QTest::newRow("every agent")
            << everything << std::optional<QByteArray>()
            << QStringList {"claude-code", "codex", "gemini", "copilot", "qwen"} + hosted;
        // Installed as qwen, then claude, but expected the other way round: the catalogue has its
        // own order, with agents ahead of the hosted providers.
        QTest::newRow("claude and qwen")
            << QStringList {"qwen", "claude"} << std::optional<QByteArray>()
            << QStringList {"claude-code", "qwen"} + hosted;
        // An empty optional leaves the variable unset, while an optional holding an empty value
        // sets it to nothing. The second must already hide the agents, so what counts is that the
        // variable exists; the next row shows that "0" hides them too.
        QTest::newRow("no agents, empty value")
            << everything << std::optional(QByteArray()) << hosted;
        QTest::newRow("no agents, any value")
            << everything << std::optional(QByteArray("0")) << hosted;
    }

    void catalogue()
    {
        QFETCH(QStringList, installed);
        QFETCH(std::optional<QByteArray>, forceNoAgents);
        QFETCH(QStringList, ids);
        for (const QString &name : installed)
            install(QStringLiteral("{root}/A/") + name);
        setPath(QStringLiteral("{root}/A"));
        if (forceNoAgents)
            qputenv("VANTOREL_FORCE_NO_AGENTS", *forceNoAgents);
        const LocalAgentLocator locator {AgentExecutableFinder(rooted(root()))};
        QCOMPARE(idsOf(availableProviders(locator)), ids);
    }

    void providerLookup_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("shortLabel");
        QTest::addColumn<QString>("keyHint");

        QTest::newRow("qwen installed") << "qwen"
                                        << "Qwen Code (ACP)"
                                        << "Qwen"
                                        << "Uses your installed agent — no API key.";
        QTest::newRow("claude code installed") << "claude-code"
                                               << "Claude Code"
                                               << "Claude Code"
                                               << "Uses your installed Claude Code — no API key.";
        QTest::newRow("codex installed") << "codex"
                                         << "ChatGPT Codex"
                                         << "Codex"
                                         << "Uses your installed ChatGPT Codex — no API key.";
        QTest::newRow("ollama") << "ollama"
                                << "Ollama (local)"
                                << "Ollama"
                                << "Runs locally — no API key needed.";
        // The id is a known one, but providerLookup() installs no gemini, so the look-up must give
        // nothing, just as it does for an unknown id. Empty texts in a row mean that no provider
        // is expected.
        QTest::newRow("gemini not installed") << "gemini"
                                              << ""
                                              << ""
                                              << "";
        QTest::newRow("case differs") << "Anthropic"
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("unknown") << "mistral"
                                 << ""
                                 << ""
                                 << "";
    }

    void providerLookup()
    {
        QFETCH(QString, id);
        QFETCH(QString, displayName);
        QFETCH(QString, shortLabel);
        QFETCH(QString, keyHint);
        for (const QString &name :
             {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("qwen")})
            install(QStringLiteral("{root}/A/") + name);
        setPath(QStringLiteral("{root}/A"));
        const LocalAgentLocator locator {AgentExecutableFinder(rooted(root()))};

        const auto provider = llmProvider(id, locator);
        // A row without a display name ends here, as there is no provider whose fields could be
        // read.
        if (displayName.isEmpty()) {
            QVERIFY(!provider);
            return;
        }
        QVERIFY(provider);
        QCOMPARE(provider->id(), id);
        QCOMPARE(provider->displayName(), displayName);
        QCOMPARE(provider->shortLabel(), shortLabel);
        QCOMPARE(provider->keyHint(), keyHint);
        // These last checks are the same for every row that finds a provider, so the table suits
        // only providers that work without a key. One that needs a key would call for further
        // columns.
        QCOMPARE(provider->keyPrefix(), QString());
        QVERIFY(!provider->requiresAPIKey());
        QVERIFY(provider->consoleKeyURL().isValid());
    }

    void modelMenuLabel_data()
    {
        QTest::addColumn<QString>("providerID");
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<QString>("label");

        // The label falls back in steps: no provider and no model gives "Model", a provider that
        // cannot be found gives the bare model id, and a known provider gives its short label, a
        // dot and the model's name.
        QTest::newRow("nothing chosen") << ""
                                        << ""
                                        << "Model";
        QTest::newRow("unknown provider") << "mistral"
                                          << "mistral-large"
                                          << "mistral-large";
        QTest::newRow("agent no longer installed") << "gemini"
                                                   << "default"
                                                   << "default";
        // An empty model id under a known provider reads as "Default", unlike the first row, where
        // the provider is empty as well.
        QTest::newRow("codex default") << "codex"
                                       << ""
                                       << "Codex · Default";
        QTest::newRow("codex model") << "codex"
                                     << "gpt-5"
                                     << "Codex · GPT-5";
        QTest::newRow("claude code alias") << "claude-code"
                                           << "opus"
                                           << "Claude Code · Opus";
        QTest::newRow("anthropic model") << "anthropic"
                                         << "claude-haiku-4-5-20251001"
                                         << "Claude · Haiku 4.5";
        // The provider is known but the model is not, so the raw id "claude-2" takes the place of
        // a display name after the provider's label.
        QTest::newRow("model not listed") << "anthropic"
                                          << "claude-2"
                                          << "Claude · claude-2";
    }

    void modelMenuLabel()
    {
        QFETCH(QString, providerID);
        QFETCH(QString, modelID);
        QFETCH(QString, label);
        // Both programs must be there for the codex and claude-code rows; without them those
        // providers would not be found and only the model id would show, as in the gemini row.
        install(QStringLiteral("{root}/A/codex"));
        install(QStringLiteral("{root}/A/claude"));
        setPath(QStringLiteral("{root}/A"));
        const LocalAgentLocator locator {AgentExecutableFinder(rooted(root()))};
        // The namespace is needed because this test method has the same name and would hide the
        // free function inside the class.
        QCOMPARE(vantorel::modelMenuLabel(providerID, modelID, locator), label);
    }
};

Q_DECLARE_METATYPE(std::optional<QByteArray>)

VANTOREL_TEST_MAIN(AgentsTest)

#include "tst_agents.moc"
