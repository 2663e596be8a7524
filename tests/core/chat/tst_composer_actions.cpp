/*
 * Runs the composer's actions against a workspace, chat store and settings store, with an
 * in-memory keychain and a local Anthropic fixture in place of outside services. A test prepares a
 * bench (model row, key, workspace flags), calls an action such as send, submitSQL or selectModel,
 * then reads the outcome from the chat, the usage counter, the keychain's read log or the requests
 * the fixture received. Key lookups and replies arrive through the event loop, so tests wait with
 * a timeout before reading them. The rules that need no workspace, such as field keys, focus and
 * heights, are checked from tables without a bench.
 */
#include "fixtures/AnthropicFixture.h"
#include "fixtures/ChatWorkspace.h"
#include "fixtures/IdleWorkspace.h"
#include "fixtures/RecordingKeychain.h"
#include "fixtures/SettingsStoreFile.h"
#include "fixtures/TestSupport.h"

#include "core/ai/AIService.h"
#include "core/ai/AssistantSettings.h"
#include "core/ai/DemoScript.h"
#include "core/app/UsageCounters.h"
#include "core/chat/ComposerActions.h"
#include "core/editor/SQLCompletionRows.h"
#include "core/store/LLMSettings.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

// The assistant pane's composer: its own model choice, saved queries with questions, no
// quick-open check.
ComposerOptions paneOptions()
{
    ComposerOptions options;
    // With this off, send goes ahead while quick open is active.
    // paneSavedQueriesGoWithQuestionsOnly relies on that, as it raises the flag before it asks.
    options.checksQuickOpen = false;
    options.passesSavedQueries = true;
    // Lets the actions keep a provider and model of their own, which adoptStoredModel takes from
    // the settings row. An empty id falls back to the row's present value.
    options.ownsModelChoice = true;
    return options;
}

// Used both as the provider id in the settings row and as the name the key is stored under, so the
// two uses must stay the same string.
const QString kAnthropic = QStringLiteral("anthropic");
const QString kModel = QStringLiteral("claude-haiku-4-5-20251001");

// The counters are shared, and earlier rows may already have raised this one, so tests read it
// before an action and compare the difference, not the total.
qint64 messagesCounted()
{
    return UsageCounters::standard().count(UsageMetric::messages);
}

// A workspace whose chat reaches an Anthropic fixture, a settings store, an in-memory keychain
// and a key-presence map of its own, and the composer's actions over them.
class ComposerBench
{
public:
    // The order matters: the keychain backend is in place and the fixture listens before the
    // workspace is built, because the fixture's base URL goes into the chat options, and the
    // workspace must exist before the actions over it.
    explicit ComposerBench(ComposerOptions composerOptions = {},
                           std::function<QList<SavedQuerySummary>()> savedQueries = {},
                           DatabaseEngine engine = DatabaseEngine::postgres)
    {
        KeychainStore::setBackend(keychain);
        anthropic.listen();
        // A test that scripts no reply of its own gets this text, and
        // turnCarriesWorkspaceAndSettings looks for it in the chat.
        anthropic.setDefaultReply(FixtureReply::answer(QStringLiteral("Here you are.")));
        workspace = idleWorkspace(quickChatOptions(anthropic.baseURL()), engine);
        ComposerServices services;
        services.presence = &presence;
        services.savedQueries = std::move(savedQueries);
        actions = std::make_unique<ComposerActions>(workspace, &store.context(), services,
                                                    composerOptions);
    }
    ~ComposerBench()
    {
        // Ends a turn that a test may have left running while the store, fixture and presence map
        // are still there, since members are destroyed after this body has run.
        workspace->chat()->stop();
        // The backend is set through a static call and would otherwise outlast the bench, so it is
        // taken out here.
        KeychainStore::setBackend(nullptr);
    }

    // Writes the settings row directly and not through selectModel, so the pane's own choice stays
    // as it is. paneChoiceOverTheRow uses this to change the row behind the pane's back.
    // currentForWriting also works on a store that has no row yet.
    void useModel(const QString &providerID, const QString &modelID)
    {
        LLMSettings *row = AssistantSettings::currentForWriting(store.context());
        row->setProviderID(providerID);
        row->setModelID(modelID);
        store.context().save();
    }
    // Fills the keychain but not the presence map. The map learns of the key through a lookup or
    // noteStored, so hasKey() stays empty right after this call for a provider that was not looked
    // up before.
    void storeKey(const QString &key = QStringLiteral("sk-test"),
                  const QString &providerID = kAnthropic)
    {
        KeychainStore::saveSecret(key, AIService::kKeychainService, providerID);
    }
    // The key check once the current provider's key was looked up.
    std::optional<bool> settledHasKey()
    {
        // Without a provider hasKey() is false at once and the wait below ends immediately. A wait
        // that runs out gives an empty result, which differs from a false one, so a test that
        // expects "no key" fails on a lookup that hangs.
        presence.request(actions->currentProviderID());
        if (!QTest::qWaitFor([this] { return actions->hasKey().has_value(); }, 20000))
            return std::nullopt;
        return actions->hasKey();
    }
    ChatStore &chat() const { return *workspace->chat(); }
    bool waitForQuiet() const
    {
        // Also true when no turn has started yet. Tests that await a reply therefore wait for the
        // messages or the config first, and for quiet after that.
        return QTest::qWaitFor([this] { return !chat().isStreaming(); }, 20000);
    }

    // Members are destroyed in reverse order: the actions go first, then the workspace, and after
    // them the presence map, store and fixture they were built on. Moving a member up or down
    // changes which of them outlives the others.
    std::shared_ptr<RecordingKeychain> keychain = std::make_shared<RecordingKeychain>();
    AnthropicFixture anthropic;
    SettingsStoreFile store;
    ProviderKeyPresence presence;
    WorkspaceStatePtr workspace;
    std::unique_ptr<ComposerActions> actions;
};

} // namespace

// Tests that need a workspace build their own bench on the stack, so the settings, keys and
// messages of one test do not reach the next.
class ComposerActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void askFieldKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<AskFieldKey>("expected");
        // A cell must have exactly the type its column was declared with, so the enum values are
        // converted by hand. The combined modifiers further down need no wrapping, since joining
        // two of them with | already gives the flags type.
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers()
                                << AskFieldKey::send;
        // The keypad's key has its own code and arrives with a modifier set, so a rule that asked
        // for Return without modifiers would miss it.
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << AskFieldKey::send;
        QTest::newRow("Alt+Return")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::AltModifier) << AskFieldKey::send;
        QTest::newRow("Ctrl+Return")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier)
            << AskFieldKey::send;
        QTest::newRow("Shift+Return")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier)
            << AskFieldKey::newline;
        // Shift wins over Ctrl: Ctrl+Return sends, but with Shift added the same key breaks the
        // line.
        QTest::newRow("Ctrl+Shift+Return")
            << int(Qt::Key_Return) << (Qt::ControlModifier | Qt::ShiftModifier)
            << AskFieldKey::newline;
        QTest::newRow("a letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << AskFieldKey::pass;
        // Shift matters for Return alone; with another key it still passes through to the field.
        QTest::newRow("Shift+Up") << int(Qt::Key_Up) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                  << AskFieldKey::pass;
    }

    void askFieldKeys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(AskFieldKey, expected);
        QCOMPARE(askFieldKey(key, modifiers), expected);
    }

    // The result has three values: true, false, and empty while the key has not been looked up. A
    // missing provider gives false, a provider that needs no key is decided by whether it has a
    // model, and for the others the presence state decides.
    void hasKeyByProviderAndPresence_data()
    {
        using State = ProviderKeyPresence::State;
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<std::optional<bool>>("requiresKey");
        QTest::addColumn<State>("presence");
        QTest::addColumn<std::optional<bool>>("expected");
        // Stands for two things in the rows: as requiresKey, that the catalogue has no entry for
        // the provider; as the expected result, that the answer is not known yet.
        const std::optional<bool> unknown;
        QTest::newRow("no provider") << QString() << QStringLiteral("m") << unknown
                                     << State::present << std::optional(false);
        // The presence is unknown, yet the answer is a firm false and not an empty one: for a
        // provider without keys the keychain has no say, and here the model is missing.
        QTest::newRow("local, no model")
            << QStringLiteral("ollama") << QString() << std::optional(false) << State::unknown
            << std::optional(false);
        QTest::newRow("local with model")
            << QStringLiteral("ollama") << QStringLiteral("llama3") << std::optional(false)
            << State::absent << std::optional(true);
        // The model is empty and the answer is still true, so for a provider that needs a key the
        // model is no part of this check.
        QTest::newRow("key stored") << kAnthropic << QString() << std::optional(true)
                                    << State::present << std::optional(true);
        QTest::newRow("key missing")
            << kAnthropic << kModel << std::optional(true) << State::absent << std::optional(false);
        QTest::newRow("key not read yet")
            << kAnthropic << kModel << std::optional(true) << State::unknown << unknown;
        // A provider the catalogue does not know is treated as one that needs a key. The stored
        // key makes this true, and paneChoiceOverTheRow has the same id without a key, which gives
        // false.
        QTest::newRow("not in catalogue, key stored")
            << QStringLiteral("elsewhere") << kModel << unknown << State::present
            << std::optional(true);
    }

    void hasKeyByProviderAndPresence()
    {
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(std::optional<bool>, requiresKey);
        QFETCH(ProviderKeyPresence::State, presence);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(assistantHasKey(provider, model, requiresKey, presence), expected);
    }

    void everyFocusFactAloneBlocks_data()
    {
        QTest::addColumn<int>("fact");
        // The index of a name here is the index into the array of member pointers in
        // everyFocusFactAloneBlocks. The two must keep the same order and length, and the loop
        // bound must match them, or a row would carry the wrong name or a fact would go unchecked.
        const char *names[] = {"key window is a sheet",
                               "sheet attached",
                               "text field edited",
                               "quick open",
                               "other mode",
                               "ask field busy",
                               "other window key",
                               "SQL editor focused"};
        for (int fact = 0; fact < 8; ++fact)
            QTest::newRow(names[fact]) << fact;
    }

    void everyFocusFactAloneBlocks()
    {
        QFETCH(int, fact);
        // Pointers to members let one test body set a single flag chosen by index: row 3, "quick
        // open", sets quickOpenActive and leaves the other flags at their defaults.
        bool ComposerFocusFacts::*const facts[]
            = {&ComposerFocusFacts::keyWindowIsSheet, &ComposerFocusFacts::keyWindowHasSheet,
               &ComposerFocusFacts::editingTextField, &ComposerFocusFacts::quickOpenActive,
               &ComposerFocusFacts::otherMode,        &ComposerFocusFacts::askFieldBusy,
               &ComposerFocusFacts::otherWindowKey,   &ComposerFocusFacts::sqlEditorFocused};
        // Without this check a rule that refused every attempt would pass all the rows.
        QVERIFY(focusAttemptAllowed(ComposerFocusFacts()));
        ComposerFocusFacts blocked;
        blocked.*facts[fact] = true;
        QVERIFY(!focusAttemptAllowed(blocked));
    }

    void sqlInputHeight_data()
    {
        QTest::addColumn<double>("measured");
        QTest::addColumn<bool>("large");
        QTest::addColumn<double>("height");
        // The measured height is kept between a floor of 21 and a cap of 120 docked or 132 large.
        // So 5 is raised to 21 in both sizes, 64 passes unchanged, and 500 is cut to 120 or 132.
        QTest::newRow("5 docked") << 5.0 << false << 21.0;
        QTest::newRow("5 large") << 5.0 << true << 21.0;
        QTest::newRow("64 docked") << 64.0 << false << 64.0;
        QTest::newRow("500 docked") << 500.0 << false << 120.0;
        QTest::newRow("500 large") << 500.0 << true << 132.0;
    }

    void sqlInputHeight()
    {
        QFETCH(double, measured);
        QFETCH(bool, large);
        QFETCH(double, height);
        QCOMPARE(composerSQLInputHeight(measured, large), height);
    }

    void suggestionListCap_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<int>("cap");
        // The cap is the number of rows times a row height, 30 for plain items and 44 once the
        // list holds a two-line one: 6 × 30 = 180, 7 × 30 = 210, 6 × 44 = 264 and 7 × 44 = 308.
        QTest::newRow("keywords, docked") << QString() << 6 << 180;
        QTest::newRow("keywords, large") << QString() << 7 << 210;
        QTest::newRow("with a join, docked") << QStringLiteral("join") << 6 << 264;
        QTest::newRow("with a saved query, large") << QStringLiteral("saved") << 7 << 308;
    }

    void suggestionListCap()
    {
        QFETCH(QString, extra);
        QFETCH(int, maxRows);
        QFETCH(int, cap);
        QList<SQLCompletionItem> items(3);
        for (SQLCompletionItem &item : items)
            item.label = QStringLiteral("SELECT");
        // One item with a join or a saved query among three keywords is enough to raise the height
        // used for every row of the list.
        if (!extra.isEmpty()) {
            SQLCompletionItem twoLines;
            twoLines.label = QStringLiteral("orders");
            if (extra == QLatin1String("join"))
                twoLines.joinPayload = SQLJoinSuggestion();
            else
                twoLines.savedQueryPayload = SavedQuerySummary();
            items.append(twoLines);
        }
        // The cap does not depend on how many items there are.
        QCOMPARE(maxListHeight(items, maxRows), cap);
        QCOMPARE(maxListHeight(items + items + items, maxRows), cap);
    }

    // What a send does before it reaches the chat store, for each way of stopping early and
    // each route.
    void sendRoutes_data()
    {
        // The setup names a step that sendRoutes takes before it sends; an empty one leaves the
        // bench as built, without a settings row. The counted column holds how much the message
        // counter rises.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("counted");
        QTest::addColumn<bool>("demo");
        QTest::newRow("quick open")
            << QStringLiteral("quickOpen") << QStringLiteral("hi") << false << 0 << false;
        QTest::newRow("blank") << QString() << QStringLiteral(" \n\t ") << false << 0 << false;
        QTest::newRow("streaming")
            << QStringLiteral("streaming") << QStringLiteral("hi") << false << 0 << false;
        // Without a provider the key check is false straight away, so the text goes to the demo.
        // It counts as a message all the same.
        QTest::newRow("no provider → demo")
            << QString() << QStringLiteral("hi") << true << 1 << true;
        QTest::newRow("key missing → demo")
            << QStringLiteral("noKey") << QStringLiteral("hi") << true << 1 << true;
        QTest::newRow("key stored → turn")
            << QStringLiteral("key") << QStringLiteral("hi") << true << 1 << false;
    }

    void sendRoutes()
    {
        QFETCH(QString, setup);
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QFETCH(int, counted);
        QFETCH(bool, demo);
        ComposerBench bench;
        if (setup == QLatin1String("quickOpen"))
            bench.workspace->setQuickOpenActive(true);
        // Raises the flag without a turn behind it, which is enough for send to refuse.
        if (setup == QLatin1String("streaming"))
            bench.chat().setIsStreaming(true);
        // Both setups choose the same provider and model and differ in the stored key alone.
        // Neither looks the key up beforehand, so send has to start the lookup and pick the route
        // from its answer.
        if (setup == QLatin1String("noKey") || setup == QLatin1String("key"))
            bench.useModel(kAnthropic, kModel);
        if (setup == QLatin1String("key"))
            bench.storeKey();
        const qint64 before = messagesCounted();

        QCOMPARE(bench.actions->send(typed), taken);
        // Holds as soon as send returns, even if the route still depends on a key lookup: the
        // count belongs to taking the text, not to the reply.
        QCOMPARE(messagesCounted() - before, counted);
        if (!taken) {
            QVERIFY(bench.chat().messages().isEmpty());
            return;
        }
        // The question and its reply make two messages. They may appear some time after send
        // returns, because the key may have to be looked up first.
        QTRY_VERIFY_WITH_TIMEOUT(bench.chat().messages().size() == 2, 20000);
        QCOMPARE(bench.chat().messages().at(0).rawText, QStringLiteral("hi"));
        QCOMPARE(bench.chat().messages().at(1).isDemo, demo);
        QVERIFY(bench.waitForQuiet());
        // The demo plays without a request to the provider, whereas a turn makes one. The count is
        // read after the chat is quiet, when a late request would have shown up.
        QCOMPARE(bench.anthropic.requestBodies().size(), demo ? 0 : 1);
    }

    // The demo's example is written for the engine of the connection the chat is on.
    void demoSpeaksTheConnectionsEngine()
    {
        ComposerBench bench({}, {}, DatabaseEngine::sqlserver);
        QVERIFY(bench.actions->send(QStringLiteral("hi")));
        QTRY_VERIFY_WITH_TIMEOUT(bench.chat().messages().size() == 2, 20000);
        QVERIFY(bench.waitForQuiet());
        QString shown;
        // Walks the reply down to its SQL block and keeps the last one found. A segment may have
        // no blocks to offer, and value_or turns that into an empty list.
        for (const auto &segment : bench.chat().messages().at(1).proseSegments()) {
            for (const ChatBlock &block : segment->blocks().value_or(QList<ChatBlock>())) {
                if (const auto *sql = std::get_if<ChatBlock::SQL>(&block.value))
                    shown = sql->proposal->sql();
            }
        }
        // Which script the demo picks is left open, so the statement shown is looked for among
        // those of the whole engine.
        const auto sqlOf = [](DatabaseEngine engine) {
            QStringList statements;
            for (const DemoScript &script : DemoScript::all(engine))
                statements.append(script.sql);
            return statements;
        };
        QVERIFY2(sqlOf(DatabaseEngine::sqlserver).contains(shown), qPrintable(shown));
        // A statement worded alike for both engines would pass the check above and prove nothing,
        // so it must also be absent from the PostgreSQL scripts.
        QVERIFY(!sqlOf(DatabaseEngine::postgres).contains(shown));
    }

    void turnCarriesWorkspaceAndSettings()
    {
        ComposerBench bench;
        bench.useModel(kAnthropic, kModel);
        // This is the row that useModel has just made. The values 777 and 0.25 differ from the
        // fallbacks of 1024 and 1.0 in turnConfigWithoutSettingsRow, so a config that ignored the
        // row would be noticed.
        LLMSettings *row = AssistantSettings::current(bench.store.context());
        row->setMaxTokens(777);
        row->setTemperature(0.25);
        bench.store.context().save();
        bench.storeKey();
        // The three workspace flags must arrive in the config as readOnly, executionAuto and
        // readResults. They are set before send, so that the turn it starts can pick them up.
        bench.workspace->setReadOnly(true);
        bench.workspace->setAiAutoRun(true);
        bench.workspace->setAiReadResults(true);

        QVERIFY(bench.actions->send(QStringLiteral("   latest customers\n\n")));
        // The config is there once the turn has begun, which is after the key lookup, and the
        // dereference on the next line needs it to have a value.
        QTRY_VERIFY_WITH_TIMEOUT(bench.chat().lastConfig().has_value(), 20000);
        const ChatStore::TurnConfig config = *bench.chat().lastConfig();
        QCOMPARE(config.schemaStore.data(), bench.workspace->schemaStore());
        QCOMPARE(config.session, bench.workspace->session());
        QVERIFY(config.readOnly && config.executionAuto && config.readResults);
        QCOMPARE(config.providerID, kAnthropic);
        QCOMPARE(config.modelID, kModel);
        QCOMPARE(config.maxTokens, 777);
        QCOMPARE(config.temperature, 0.25);
        QVERIFY(config.savedQueries.isEmpty());
        // The text is trimmed before it is posted: the three leading spaces and two line breaks
        // are gone.
        QCOMPARE(bench.chat().messages().at(0).rawText, QStringLiteral("latest customers"));
        QVERIFY(bench.waitForQuiet());
        QCOMPARE(bench.chat().messages().at(1).rawText, QStringLiteral("Here you are."));
        // Looks at what went over the wire, since a correct config alone would not show that its
        // values reach the request.
        const QJsonObject body = bench.anthropic.requestBodies().value(0);
        QCOMPARE(body.value(QStringLiteral("max_tokens")).toInt(), 777);
        QCOMPARE(body.value(QStringLiteral("model")).toString(), kModel);
    }

    void turnConfigWithoutSettingsRow()
    {
        ComposerBench bench;
        const ChatStore::TurnConfig config = bench.actions->turnConfig();
        // With no settings row the limits fall back to 1024 tokens and a temperature of 1.0, and
        // both ids are empty.
        QCOMPARE(config.maxTokens, 1024);
        QCOMPARE(config.temperature, 1.0);
        QCOMPARE(config.providerID, QString());
        QCOMPARE(bench.actions->currentModelID(), QString());
        // Asking for the config must not create a row as a side effect; the store is as empty as
        // before.
        QCOMPARE(bench.store.stored().rows, 0);
    }

    void sendWaitsForAnUnknownKey()
    {
        ComposerBench bench;
        bench.useModel(kAnthropic, kModel);
        bench.storeKey();
        // Holds the answer back, so that both sends below fall into the time when the key is
        // unknown.
        bench.keychain->setReadDelay(300ms);
        QVERIFY(!bench.actions->hasKey().has_value());

        const qint64 before = messagesCounted();
        QVERIFY(bench.actions->send(QStringLiteral("first")));
        // Like a streaming turn, a send waiting for its answer keeps the next text in its field.
        QVERIFY(!bench.actions->send(QStringLiteral("second")));
        // The first text is counted when it is taken, before its route is known. The refused one
        // adds nothing.
        QCOMPARE(messagesCounted() - before, 1);
        // Nothing is routed before the answer: a guess would play the demo to a user with a key.
        QVERIFY(bench.chat().messages().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!bench.chat().messages().isEmpty(), 20000);
        // The test requested no lookup itself, so this state shows that send did.
        QCOMPARE(bench.presence.state(kAnthropic), ProviderKeyPresence::State::present);
        QCOMPARE(bench.chat().messages().at(0).rawText, QStringLiteral("first"));
        QVERIFY(!bench.chat().messages().at(1).isDemo);
        QVERIFY(bench.waitForQuiet());
        // The second text was refused and not queued, so after the turn there is still just one
        // question with its reply.
        QCOMPARE(bench.chat().messages().size(), 2);
    }

    void presenceReadsOncePerUnknownProvider()
    {
        ComposerBench bench;
        bench.storeKey();
        QSignalSpy changed(&bench.presence, &ProviderKeyPresence::changed);
        // The second call finds the read still under way and starts no other.
        bench.presence.request(kAnthropic);
        bench.presence.request(kAnthropic);
        QVERIFY(bench.presence.isReading(kAnthropic));
        QTRY_COMPARE_WITH_TIMEOUT(bench.presence.state(kAnthropic),
                                  ProviderKeyPresence::State::present, 20000);
        // By now the state is known, so this third request reads nothing either.
        bench.presence.request(kAnthropic);
        QCOMPARE(bench.keychain->reads().size(), 1);
        // The signal comes once for the whole lookup, not once per request.
        QCOMPARE(changed.size(), 1);
        QVERIFY(!bench.presence.isReading(kAnthropic));
    }

    void failingReadCountsAsAbsent()
    {
        ComposerBench bench;
        bench.useModel(kAnthropic, kModel);
        bench.storeKey();
        // The key is there but reading it is refused. This must end in an answer too, or the send
        // that waits for it would stay waiting; it counts as absent and the text goes to the demo.
        bench.keychain->failReads(AIService::kKeychainService, KeychainStore::kStatusAuthFailed);
        QVERIFY(bench.actions->send(QStringLiteral("hello")));
        QTRY_COMPARE_WITH_TIMEOUT(bench.presence.state(kAnthropic),
                                  ProviderKeyPresence::State::absent, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(bench.chat().messages().size() == 2, 20000);
        QVERIFY(bench.chat().messages().at(1).isDemo);
        QVERIFY(bench.waitForQuiet());
    }

    void noteStoredFlipsHasKey()
    {
        ComposerBench bench;
        bench.useModel(kAnthropic, kModel);
        // Nothing was stored, so the lookup settles on false. This is the one keychain read of the
        // test.
        bench.actions->refreshKeyPresence();
        QTRY_COMPARE_WITH_TIMEOUT(bench.actions->hasKey(), std::optional(false), 20000);
        // Changes the presence map alone. The keychain still has no key, yet hasKey() follows the
        // note at once, without another read.
        bench.presence.noteStored(kAnthropic, true);
        QCOMPARE(bench.actions->hasKey(), std::optional(true));
        bench.presence.noteStored(kAnthropic, false);
        QCOMPARE(bench.actions->hasKey(), std::optional(false));
        QCOMPARE(bench.keychain->reads().size(), 1);
    }

    void submitSQLPostsACardWithoutATurn_data()
    {
        QTest::addColumn<bool>("streaming");
        QTest::newRow("idle") << false;
        QTest::newRow("while a turn streams") << true;
    }

    void submitSQLPostsACardWithoutATurn()
    {
        QFETCH(bool, streaming);
        ComposerBench bench;
        bench.useModel(kAnthropic, kModel);
        // Gives the streaming case a reply in progress for the card to be appended after, which is
        // why two messages are expected there and one when idle.
        if (streaming)
            bench.chat().setMessages({ChatMessage::make(ChatRole::assistant, QStringLiteral("…"))});
        bench.chat().setIsStreaming(streaming);
        const qint64 before = messagesCounted();

        // Whitespace is cut at the two ends only. The line break between the statements stays, and
        // both statements go into one card.
        QVERIFY(bench.actions->submitSQL(QStringLiteral("\n  SELECT 1;\nSELECT 2  \n")));
        const ChatMessage &posted = bench.chat().messages().constLast();
        QCOMPARE(posted.role, ChatRole::user);
        QVERIFY(posted.rawText.isEmpty());
        // Must hold before the next line dereferences it. The SQL lives here, while rawText stays
        // empty.
        QVERIFY(posted.manualSQL);
        QCOMPARE(posted.manualSQL->sql(), QStringLiteral("SELECT 1;\nSELECT 2"));
        QVERIFY(!posted.isDemo);
        QVERIFY(bench.workspace->refocusComposerOnNextResult());
        // Read without waiting: the config is set within submitSQL itself, though no key is stored
        // for the provider.
        QCOMPARE(bench.chat().lastConfig()->providerID, kAnthropic);
        QCOMPARE(bench.chat().messages().size(), streaming ? 2 : 1);
        // The flag stays as it was found, so a card neither starts a turn nor ends the one that is
        // running.
        QCOMPARE(bench.chat().isStreaming(), streaming);
        QCOMPARE(messagesCounted(), before);
        QCOMPARE(bench.actions->latestManualSQL(), std::optional(posted.manualSQL->sql()));
        // It was raised by hand and has no turn that would lower it.
        bench.chat().setIsStreaming(false);
    }

    void submitSQLRefusesBlankAndQuickOpen()
    {
        ComposerBench bench;
        // The default options check quick open, unlike the pane's. Both refusals come before any
        // side effect: no card, no request for focus and no latest statement.
        QVERIFY(!bench.actions->submitSQL(QStringLiteral(" \n ")));
        bench.workspace->setQuickOpenActive(true);
        QVERIFY(!bench.actions->submitSQL(QStringLiteral("SELECT 1")));
        QVERIFY(bench.chat().messages().isEmpty());
        QVERIFY(!bench.workspace->refocusComposerOnNextResult());
        QCOMPARE(bench.actions->latestManualSQL(), std::nullopt);
    }

    void latestManualSQLIsTheNewest()
    {
        ComposerBench bench;
        QVERIFY(bench.actions->submitSQL(QStringLiteral("SELECT 1")));
        // setMessages replaces the whole list, so the present messages are passed back with the
        // new one at the end.
        bench.chat().setMessages(bench.chat().messages()
                                 + QList {ChatMessage::make(ChatRole::user, QStringLiteral("q"))});
        QVERIFY(bench.actions->submitSQL(QStringLiteral("SELECT 2")));
        bench.chat().setMessages(
            bench.chat().messages()
            + QList {ChatMessage::make(ChatRole::assistant, QStringLiteral("a"))});
        // The newest message is now an assistant's plain text. The search has to step back over it
        // to the last card and must not stop at the older "SELECT 1".
        QCOMPARE(bench.actions->latestManualSQL(), std::optional(QStringLiteral("SELECT 2")));
    }

    void switchingWritesOnlyAChange()
    {
        ComposerBench bench;
        QSignalSpy modeChanged(bench.workspace.get(), &WorkspaceState::composerModeChanged);
        QSignalSpy focus(bench.actions.get(), &ComposerActions::focusRequested);
        // A new workspace is in ask mode already. Choosing it again writes nothing, but focus is
        // still requested, so choosing the present mode brings the cursor back.
        bench.actions->switchComposerMode(ComposerMode::ask);
        QCOMPARE(modeChanged.size(), 0);
        QCOMPARE(focus.size(), 1);
        QCOMPARE(focus.at(0).at(0).value<ComposerMode>(), ComposerMode::ask);
        bench.actions->switchComposerMode(ComposerMode::sql);
        QCOMPARE(modeChanged.size(), 1);
        QCOMPARE(bench.workspace->composerMode(), ComposerMode::sql);
        QCOMPARE(focus.at(1).at(0).value<ComposerMode>(), ComposerMode::sql);
    }

    void selectModelMakesAndSavesTheRow()
    {
        ComposerBench bench;
        // The bench starts without a row, so selectModel has to make one before it can save the
        // choice.
        QSignalSpy changed(bench.actions.get(), &ComposerActions::modelChanged);
        bench.actions->selectModel(kAnthropic, kModel);
        QCOMPARE(changed.size(), 1);
        // Reopening makes the checks below read what was saved, not what was still held in memory.
        // The row is fetched afterwards for the same reason.
        bench.store.reopen();
        QCOMPARE(bench.store.stored().rows, 1);
        const LLMSettings *row = AssistantSettings::current(bench.store.context());
        QCOMPARE(row->providerID(), kAnthropic);
        QCOMPARE(row->modelID(), kModel);
        // The choice is also remembered per provider, next to the current pair.
        QCOMPARE(row->lastModelByProvider().value(kAnthropic), kModel);
    }

    void failedModelSaveKeepsTheChoice()
    {
        ComposerBench bench;
        bench.useModel(QStringLiteral("ollama"), QStringLiteral("llama3"));
        bench.store.refuseWrites();
        // The save is refused here, yet the new choice stays in force for this run and does not
        // fall back to the earlier one.
        bench.actions->selectModel(kAnthropic, kModel);
        QCOMPARE(bench.actions->currentProviderID(), kAnthropic);
        QCOMPARE(bench.actions->turnConfig().modelID, kModel);
        // Lifted before the bench is torn down together with its store.
        bench.store.allowWrites();
    }

    // The pane's choice, taken from the row when it came on screen, wins over a row changed
    // since; each id falls back to the row's on its own.
    void paneChoiceOverTheRow_data()
    {
        // The adopted pair is in the row when the pane first shows, row is what it is changed to
        // afterwards, and keyFor names the provider that gets a key. An empty list or string
        // leaves that step out.
        QTest::addColumn<QStringList>("adopted");
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QString>("keyFor");
        QTest::addColumn<QStringList>("effective");
        QTest::addColumn<bool>("hasKey");
        const QString ollama = QStringLiteral("ollama");
        const QString llama = QStringLiteral("llama3");
        const QString unknown = QStringLiteral("elsewhere");
        const QStringList none;
        QTest::newRow("hosted without key")
            << QStringList {kAnthropic, kModel} << none << QString()
            << QStringList {kAnthropic, kModel} << false;
        QTest::newRow("hosted with key") << QStringList {kAnthropic, kModel} << none << kAnthropic
                                         << QStringList {kAnthropic, kModel} << true;
        // No key is stored anywhere and the answer is still true: the pane's provider needs none,
        // and the lack of a key for the row's provider does not count.
        QTest::newRow("keyless with model over a hosted row without key")
            << QStringList {ollama, llama} << QStringList {kAnthropic, kModel} << QString()
            << QStringList {ollama, llama} << true;
        QTest::newRow("keyless without model")
            << QStringList {ollama, QString()} << none << QString()
            << QStringList {ollama, QString()} << false;
        // The ids fall back separately, so this gives a mixed pair: the provider from the pane and
        // the model from the row. With a model in place the keyless provider becomes ready, unlike
        // in the row above.
        QTest::newRow("keyless, model from the row changed since")
            << QStringList {ollama, QString()} << QStringList {kAnthropic, kModel} << QString()
            << QStringList {ollama, kModel} << true;
        QTest::newRow("unknown id with key") << QStringList {unknown, kModel} << none << unknown
                                             << QStringList {unknown, kModel} << true;
        QTest::newRow("unknown id without key") << QStringList {unknown, kModel} << none
                                                << QString() << QStringList {unknown, kModel}
                                                << false;
        // A key for some provider is no help while none is chosen.
        QTest::newRow("no row") << none << none << kAnthropic
                                << QStringList {QString(), QString()} << false;
    }

    void paneChoiceOverTheRow()
    {
        QFETCH(QStringList, adopted);
        QFETCH(QStringList, row);
        QFETCH(QString, keyFor);
        QFETCH(QStringList, effective);
        QFETCH(bool, hasKey);
        ComposerBench bench(paneOptions());
        if (!adopted.isEmpty())
            bench.useModel(adopted.at(0), adopted.at(1));
        // Has to run between the two writes of the row: what it finds now becomes the pane's
        // choice, and the later write must not replace it.
        bench.actions->adoptStoredModel();
        if (!row.isEmpty())
            bench.useModel(row.at(0), row.at(1));
        // A second showing keeps the choice.
        bench.actions->adoptStoredModel();
        if (!keyFor.isEmpty())
            bench.storeKey(QStringLiteral("sk-test"), keyFor);
        QCOMPARE(bench.actions->currentProviderID(), effective.at(0));
        QCOMPARE(bench.actions->currentModelID(), effective.at(1));
        // Waits for the lookup, so a key that is still unknown cannot pass for either answer.
        QCOMPARE(bench.settledHasKey(), std::optional(hasKey));
        // The config must name the same provider the key was checked for, or a question could go
        // to a provider whose key nobody looked up.
        QCOMPARE(bench.actions->turnConfig().providerID, effective.at(0));
        QCOMPARE(bench.actions->turnConfig().modelID, effective.at(1));
    }

    void paneModelChoiceSetsItsOwnAndTheRow()
    {
        ComposerBench bench(paneOptions());
        bench.useModel(kAnthropic, kModel);
        bench.actions->adoptStoredModel();
        // One call has to write in two places: the pane's own ids, which are visible at once, and
        // the row, which is checked after reopening the store.
        bench.actions->selectModel(QStringLiteral("ollama"), QStringLiteral("llama3"));
        QCOMPARE(bench.actions->ownProviderID(), QStringLiteral("ollama"));
        QCOMPARE(bench.actions->ownModelID(), QStringLiteral("llama3"));
        bench.store.reopen();
        const LLMSettings *stored = AssistantSettings::current(bench.store.context());
        QCOMPARE(stored->providerID(), QStringLiteral("ollama"));
        QCOMPARE(stored->modelID(), QStringLiteral("llama3"));
    }

    // Questions carry the connection's saved queries; typed SQL carries none and needs no key.
    void paneSavedQueriesGoWithQuestionsOnly()
    {
        const QList<SavedQuerySummary> saved {SavedQuerySummary {
            QUuid::createUuid(), QStringLiteral("Top buyers"), std::nullopt,
            QStringLiteral("SELECT 1")}};
        ComposerBench bench(paneOptions(), [saved] { return saved; });
        bench.useModel(kAnthropic, kModel);
        bench.storeKey();
        // With the answer already known, send can route at once, and the config below is read
        // without a wait.
        QCOMPARE(bench.settledHasKey(), std::optional(true));
        // The default composer refuses to send in this state; the pane's options skip that check.
        bench.workspace->setQuickOpenActive(true);
        QVERIFY(bench.actions->send(QStringLiteral("who bought most?")));
        QCOMPARE(bench.chat().lastConfig()->savedQueries, saved);
        QVERIFY(bench.waitForQuiet());
        // The key is removed from both places, since the presence map would go on saying it is
        // present after a change to the keychain alone.
        KeychainStore::deleteSecret(AIService::kKeychainService, kAnthropic);
        bench.presence.noteStored(kAnthropic, false);
        QVERIFY(bench.actions->submitSQL(QStringLiteral("SELECT 2")));
        // The card has replaced the question's config, so an empty list here is its own and not
        // left over.
        QVERIFY(bench.chat().lastConfig()->savedQueries.isEmpty());
        QCOMPARE(bench.chat().messages().constLast().manualSQL->sql(), QStringLiteral("SELECT 2"));
    }
};

VANTOREL_TEST_MAIN(ComposerActionsTest)
#include "tst_composer_actions.moc"
