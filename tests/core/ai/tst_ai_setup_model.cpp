#include "fixtures/AISetupFixture.h"
#include "fixtures/HeldKeychain.h"
#include "fixtures/RecordingKeychain.h"
#include "fixtures/StoreFileFaults.h"
#include "fixtures/TestSupport.h"

#include "core/agents/LocalAgentLocator.h"
#include "core/ai/AISetupModel.h"
#include "core/ai/ProviderKeyPresence.h"
#include "core/platform/UserDefaults.h"
#include "core/store/KeychainStore.h"
#include "core/store/LLMSettings.h"
#include "core/store/ModelContext.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace vantorel;
using namespace vantorel::test;
using Source = AISetupModel::Source;

Q_DECLARE_METATYPE(AISetupModel::Source)

namespace {

const QString kLLM = QStringLiteral("com.vantorel.llm");
constexpr int kWait = 20000;

// Counts the writes and removals that reached the keyring, to wait for them.
class CountingHeldKeychain : public HeldKeychain
{
public:
    qint32 write(const QString &service, const QString &account, const QByteArray &data) override
    {
        const qint32 status = HeldKeychain::write(service, account, data);
        ++changes;
        return status;
    }
    qint32 remove(const QString &service, const QString &account) override
    {
        const qint32 status = HeldKeychain::remove(service, account);
        ++changes;
        return status;
    }
    std::atomic<int> changes {0};
};

} // namespace

// The set-up over a store file, an in-memory keyring, fake agent programs on PATH and the
// hosted providers aimed at loopback fixtures.
class AISetupModelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AISetupFixture> f;

    ModelContext &context() { return f->context(); }
    QStringList storedChoice() { return f->storedChoice(); }
    std::optional<QString> storedKey(const QString &id) { return f->storedKey(id); }
    QList<QByteArray> keysSent() { return f->keysSent(); }
    qsizetype requestCount() { return f->anthropic().requestBodies().size(); }
    void storeRow(const QString &providerID, const QString &modelID,
                  const QMap<QString, QString> &remembered = {})
    {
        f->storeRow(providerID, modelID, remembered);
    }

    std::unique_ptr<AISetupModel> loaded()
    {
        auto made = std::make_unique<AISetupModel>(context(), f->services());
        made->loadInitialState();
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(made->pendingKeyReads(), 0, kWait);
        }();
        return made;
    }

    static bool settles(AISetupModel &model)
    {
        return QTest::qWaitFor([&] { return !model.keyChecking() && !model.isStoring(); }, kWait);
    }

    void typeKey(AISetupModel &model, const QString &key)
    {
        for (qsizetype n = 1; n <= key.size(); ++n) {
            model.setApiKey(key.left(n));
            QVERIFY(model.keyChecking());
            QVERIFY(!model.saveEnabled());
        }
    }

private Q_SLOTS:
    void init() { f = std::make_unique<AISetupFixture>(); }
    void cleanup()
    {
        // Keyring calls of a model still running finish before the keyring goes.
        QTest::qWait(50);
        f.reset();
    }

    void initialState_data()
    {
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<bool>("forceNoAgents");
        QTest::addColumn<QStringList>("row"); // provider, model, then remembered pairs
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("key");

        const QStringList both {"claude", "codex"};
        QTest::newRow("no row, agents: the first agent")
            << both << false << QStringList() << "claude-code"
            << "default" << Source::agent << "";
        QTest::newRow("no row, no agent: anthropic with its key")
            << QStringList() << false << QStringList() << "anthropic"
            << "claude-haiku-4-5-20251001" << Source::key << "sk-ant-stored";
        QTest::newRow("agents switched off")
            << both << true << QStringList() << "anthropic"
            << "claude-haiku-4-5-20251001" << Source::key << "sk-ant-stored";
        QTest::newRow("empty provider, remembered model decides")
            << both << false << QStringList {"", "", "claude-code", "opus"} << "claude-code"
            << "opus" << Source::agent << "";
        QTest::newRow("stored ollama")
            << both << false << QStringList {"ollama", "llama3:8b"} << "ollama"
            << "llama3:8b" << Source::local << "";
        QTest::newRow("stored openai with key")
            << both << false << QStringList {"openai", "gpt-4o"} << "openai"
            << "gpt-4o" << Source::key << "sk-openai-stored";
        QTest::newRow("stored agent gone")
            << QStringList {"claude"} << false << QStringList {"codex", "gpt-5"} << "codex"
            << "gpt-5" << Source::agent << "";
    }
    void initialState()
    {
        QFETCH(QStringList, programs);
        QFETCH(bool, forceNoAgents);
        QFETCH(QStringList, row);
        QFETCH(QString, provider);
        QFETCH(QString, modelID);
        QFETCH(Source, source);
        QFETCH(QString, key);
        QVERIFY(f->installAgents(programs));
        if (forceNoAgents)
            qputenv("VANTOREL_FORCE_NO_AGENTS", "1");
        KeychainStore::saveSecret(QStringLiteral("sk-ant-stored"), kLLM,
                                  QStringLiteral("anthropic"));
        KeychainStore::saveSecret(QStringLiteral("sk-openai-stored"), kLLM,
                                  QStringLiteral("openai"));
        if (!row.isEmpty()) {
            QMap<QString, QString> remembered;
            for (int i = 2; i + 1 < row.size(); i += 2)
                remembered.insert(row[i], row[i + 1]);
            storeRow(row[0], row[1], remembered);
        }
        auto setup = loaded();
        QCOMPARE(setup->providerID(), provider);
        QCOMPARE(setup->modelID(), modelID);
        QCOMPARE(setup->source(), source);
        QCOMPARE(setup->apiKey(), key);
        // A key loaded when the sheet opens is checked only on Save.
        QVERIFY(!setup->keyChecking());
        QVERIFY(!setup->keyCheck());
        QTest::qWait(300);
        QCOMPARE(requestCount(), 0);
    }

    void storedAgentNoLongerFoundSavesNothing()
    {
        QVERIFY(f->installAgents({QStringLiteral("claude")}));
        storeRow(QStringLiteral("codex"), QStringLiteral("gpt-5"));
        auto setup = loaded();
        QVERIFY(!setup->selectedProvider());
        QVERIFY(setup->canSave());
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        setup->save();
        QTest::qWait(300);
        QCOMPARE(saved.size(), 0);
        QVERIFY(!setup->keyChecking());
        QCOMPARE(requestCount(), 0);
        QCOMPARE(f->keychain().itemCount(), 0);
    }

    void switchingSources()
    {
        QVERIFY(f->installAgents({QStringLiteral("claude"), QStringLiteral("codex")}));
        KeychainStore::saveSecret(QStringLiteral("sk-ant-stored"), kLLM,
                                  QStringLiteral("anthropic"));
        auto setup = loaded();
        QCOMPARE(setup->providerID(), QStringLiteral("claude-code"));
        QCOMPARE(setup->agentModelChoices().size(), 4);

        setup->sourceChanged(Source::key);
        QCOMPARE(setup->providerID(), QStringLiteral("anthropic"));
        QVERIFY(!setup->keyCheck());
        QTRY_COMPARE_WITH_TIMEOUT(setup->apiKey(), QStringLiteral("sk-ant-stored"), kWait);
        // The loaded key differs from the empty field: it is checked.
        QVERIFY(setup->keyChecking());
        QVERIFY(settles(*setup));
        QVERIFY(setup->keyCheck() && setup->keyCheck()->isOK());

        setup->select(QStringLiteral("openai"));
        QVERIFY(!setup->keyCheck());
        QCOMPARE(setup->apiKey(), QString());
        QVERIFY(setup->agentModelChoices().isEmpty());

        setup->sourceChanged(Source::agent);
        QCOMPARE(setup->providerID(), QStringLiteral("claude-code"));
        setup->sourceChanged(Source::local);
        QCOMPARE(setup->providerID(), QStringLiteral("ollama"));
        QCOMPARE(setup->source(), Source::local);
    }

    void noAgentKeepsTheChoice()
    {
        auto setup = loaded();
        QCOMPARE(setup->providerID(), QStringLiteral("anthropic"));
        QVERIFY(setup->agentProviders().isEmpty());
        setup->sourceChanged(Source::agent);
        QCOMPARE(setup->source(), Source::agent);
        QCOMPARE(setup->providerID(), QStringLiteral("anthropic"));
        QVERIFY(!setup->canSave());
    }

    void canSavePerSource_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("modelID");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("expected");
        QTest::newRow("agent with a model") << "claude-code"
                                            << "opus"
                                            << "" << true;
        QTest::newRow("agent without a model") << "claude-code"
                                               << ""
                                               << "" << false;
        QTest::newRow("key of spaces and a line break") << "anthropic"
                                                        << "m"
                                                        << " \n " << false;
        QTest::newRow("any key, whatever the provider") << "anthropic"
                                                        << ""
                                                        << "x" << true;
        QTest::newRow("local without a model") << "ollama"
                                               << ""
                                               << "" << false;
        QTest::newRow("local with a model") << "ollama"
                                            << "llama3:8b"
                                            << "" << true;
    }
    void canSavePerSource()
    {
        QFETCH(QString, provider);
        QFETCH(QString, modelID);
        QFETCH(QString, key);
        QFETCH(bool, expected);
        QVERIFY(f->installAgents({QStringLiteral("claude")}));
        storeRow(provider, modelID);
        auto setup = loaded();
        setup->setApiKey(key);
        QVERIFY(settles(*setup));
        QCOMPARE(setup->canSave(), expected);
    }

    void saveWithoutKeyWritesTheChoiceAndCloses_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("modelID");
        QTest::newRow("agent") << "claude-code"
                               << "sonnet";
        QTest::newRow("local model") << "ollama"
                                     << "llama3:8b";
    }
    void saveWithoutKeyWritesTheChoiceAndCloses()
    {
        QFETCH(QString, provider);
        QFETCH(QString, modelID);
        QVERIFY(f->installAgents({QStringLiteral("claude")}));
        storeRow(QStringLiteral("anthropic"), QStringLiteral("claude-opus-4-7"));
        auto setup = loaded();
        setup->select(provider);
        setup->sourceChanged(AISetupModel::sourceOf(provider, localAgentProviderIDs()));
        setup->setModelID(modelID);
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        setup->save();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(f->keychain().itemCount(), 0);
        setup.reset();
        QCOMPARE(storedChoice(), (QStringList {provider, modelID}));
    }

    void typingChecksOnceAfterTheLastKey()
    {
        auto setup = loaded();
        typeKey(*setup, QStringLiteral("sk-ant-abc"));
        QVERIFY(settles(*setup));
        QCOMPARE(keysSent(), QList<QByteArray> {"sk-ant-abc"});
        QVERIFY(setup->keyCheck()->isOK());
        QCOMPARE(setup->keyCheck()->text, QStringLiteral("Claude (Anthropic) · Haiku 4.5"));

        // Save after ok stores at once, with no second request.
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        setup->save();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, kWait);
        QCOMPARE(requestCount(), 1);
        QCOMPARE(storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-abc"));
        QCOMPARE(ProviderKeyPresence::shared().state(QStringLiteral("anthropic")),
                 ProviderKeyPresence::State::present);
    }

    void clearingSendsNothing()
    {
        auto setup = loaded();
        setup->setApiKey(QStringLiteral("sk-ant-abc"));
        setup->setApiKey(QString());
        QVERIFY(!setup->keyChecking());
        QVERIFY(!setup->keyCheck());
        QVERIFY(!setup->canSave());
        QTest::qWait(600);
        QCOMPARE(requestCount(), 0);
    }

    void keyIsSentAndStoredTrimmed()
    {
        auto setup = loaded();
        setup->setApiKey(QStringLiteral("  sk-ant-padded \t\n"));
        QVERIFY(settles(*setup));
        QCOMPARE(keysSent(), QList<QByteArray> {"sk-ant-padded"});
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        setup->save();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, kWait);
        QCOMPARE(storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-padded"));
    }

    void prefixWarning_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("warns");
        QTest::newRow("anthropic, right prefix") << "anthropic"
                                                 << "sk-ant-1" << false;
        QTest::newRow("anthropic, other key") << "anthropic"
                                              << "sk-proj-1" << true;
        QTest::newRow("anthropic, letter case") << "anthropic"
                                                << "SK-ANT-1" << true;
        QTest::newRow("openai, right prefix") << "openai"
                                              << "  sk-1" << false;
        QTest::newRow("openai, other key") << "openai"
                                           << "pk-1" << true;
    }
    void prefixWarning()
    {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(bool, warns);
        auto setup = loaded();
        setup->select(provider);
        QTRY_COMPARE_WITH_TIMEOUT(setup->pendingKeyReads(), 0, kWait);
        setup->setApiKey(key);
        QCOMPARE(setup->keyPrefixMismatch(), warns);
        if (warns)
            QVERIFY(
                setup->keyPrefixWarning().startsWith(QStringLiteral("This doesn't look like a ")));
        // The warning blocks neither the check nor Save.
        QVERIFY(setup->keyChecking());
        QVERIFY(settles(*setup));
        QVERIFY(setup->canSave());
    }

    void rejectedKeyOffersSaveAnyway()
    {
        f->anthropic().setDefaultReply(
            FixtureReply::failing(401, QStringLiteral("invalid x-api-key")));
        auto setup = loaded();
        setup->setApiKey(QStringLiteral("sk-ant-wrong"));
        QVERIFY(!setup->offersSaveAnyway());
        QVERIFY(settles(*setup));
        QVERIFY(setup->keyCheck() && !setup->keyCheck()->isOK());
        QCOMPARE(setup->keyCheck()->text, QStringLiteral("Unauthorized — check your API key."));
        QVERIFY(setup->offersSaveAnyway());

        // Save checks again; Save anyway stores without a request.
        setup->save();
        QVERIFY(setup->keyChecking());
        QVERIFY(settles(*setup));
        QCOMPARE(requestCount(), 2);
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        setup->saveAnyway();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, kWait);
        QCOMPARE(requestCount(), 2);
        QCOMPARE(storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-wrong"));
        setup.reset();
        QCOMPARE(storedChoice(),
                 (QStringList {QStringLiteral("anthropic"),
                               QStringLiteral("claude-haiku-4-5-20251001")}));
    }

    void loadedKeyIsCheckedOnSaveAndReplaced()
    {
        KeychainStore::saveSecret(QStringLiteral("sk-ant-old"), kLLM, QStringLiteral("anthropic"));
        auto setup = loaded();
        QCOMPARE(setup->apiKey(), QStringLiteral("sk-ant-old"));
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        setup->save();
        QVERIFY(setup->keyChecking());
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, kWait);
        QCOMPARE(keysSent(), QList<QByteArray> {"sk-ant-old"});

        auto again = loaded();
        again->setApiKey(QStringLiteral("sk-ant-new"));
        QVERIFY(settles(*again));
        QSignalSpy savedAgain(again.get(), &AISetupModel::saved);
        again->save();
        QTRY_COMPARE_WITH_TIMEOUT(savedAgain.size(), 1, kWait);
        QCOMPARE(storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-new"));
        QCOMPARE(f->keychain().itemCount(), 1);
    }

    void cancelWhileTheSaveCheckIsHeldStoresNothing()
    {
        KeychainStore::saveSecret(QStringLiteral("sk-ant-held"), kLLM, QStringLiteral("anthropic"));
        f->anthropic().server().setHandler(
            [](const HttpRequest &) -> std::optional<HttpResponse> { return std::nullopt; });
        auto setup = loaded();
        QCOMPARE(setup->apiKey(), QStringLiteral("sk-ant-held"));
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        setup->save();
        QVERIFY(setup->keyChecking());
        QVERIFY(f->anthropic().server().waitForRequests(1, kWait));
        QTRY_COMPARE_WITH_TIMEOUT(f->anthropic().server().heldCount(), 1, kWait);

        setup->cancel();
        // The check's request is aborted; an answer that still came would be dropped.
        QVERIFY(f->anthropic().server().waitForClosedHeld(1, kWait));
        f->anthropic().server().respondToHeld(HttpResponse::json(
            R"({"content":[{"type":"text","text":"ok"}],"usage":{"input_tokens":1,"output_tokens":1}})"));
        QTest::qWait(300);
        QCOMPARE(saved.size(), 0);
        QVERIFY(!setup->isStoring());
        QCOMPARE(f->keychain().itemCount(), 1);
        QCOMPARE(storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-held"));
        setup.reset();
        QCOMPARE(storedChoice(), QStringList());
    }

    void failingKeyringWriteKeepsTheSheetOpen()
    {
        auto setup = loaded();
        setup->setApiKey(QStringLiteral("sk-ant-abc"));
        QVERIFY(settles(*setup));
        f->keychain().failNextCall(KeychainStore::kStatusAuthFailed);
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        setup->save();
        QVERIFY(settles(*setup));
        QCOMPARE(saved.size(), 0);
        QCOMPARE(setup->saveError(),
                 QStringLiteral("Couldn't save the key: Keychain error (status -25293)."));
        QCOMPARE(f->keychain().itemCount(), 0);
        QVERIFY(!context().hasChanges());
        setup.reset();
        QCOMPARE(storedChoice(), QStringList());
    }

    // While the key is written the choice is held: another provider, model or key chosen
    // meanwhile changes nothing, and the sheet closes on what Save was pressed for. Cancel
    // during the write puts the keyring back as it was and stores no choice.
    void theChoiceIsHeldWhileTheKeyIsWritten_data()
    {
        QTest::addColumn<bool>("cancelling");
        QTest::newRow("another provider chosen meanwhile") << false;
        QTest::newRow("cancelled meanwhile") << true;
    }

    void theChoiceIsHeldWhileTheKeyIsWritten()
    {
        QFETCH(bool, cancelling);
        auto held = std::make_shared<CountingHeldKeychain>();
        KeychainStore::setBackend(held);
        KeychainStore::saveSecret(QStringLiteral("sk-ant-before"), kLLM,
                                  QStringLiteral("anthropic"));
        auto setup = loaded();
        QCOMPARE(setup->apiKey(), QStringLiteral("sk-ant-before"));
        setup->setApiKey(QStringLiteral("sk-ant-new"));
        QVERIFY(settles(*setup));
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        held->hold();
        held->changes = 0;
        setup->save();
        QVERIFY(setup->isStoring());
        QTRY_VERIFY_WITH_TIMEOUT(held->waiting() > 0, kWait);
        setup->select(QStringLiteral("openai"));
        setup->sourceChanged(Source::agent);
        setup->setModelID(QStringLiteral("another-model"));
        setup->setApiKey(QStringLiteral("sk-typed-meanwhile"));
        QCOMPARE(setup->providerID(), QStringLiteral("anthropic"));
        QCOMPARE(setup->source(), Source::key);
        QCOMPARE(setup->modelID(), QStringLiteral("claude-haiku-4-5-20251001"));
        QCOMPARE(setup->apiKey(), QStringLiteral("sk-ant-new"));
        if (cancelling)
            setup->cancel();
        held->letGo();
        if (cancelling) {
            // The write, then the one that puts the earlier key back.
            QTRY_COMPARE_WITH_TIMEOUT(held->changes.load(), 2, kWait);
            QCOMPARE(storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-before"));
            QCOMPARE(saved.size(), 0);
            setup.reset();
            QCOMPARE(storedChoice(), QStringList());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, kWait);
            QCOMPARE(storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-new"));
            QCOMPARE(storedKey(QStringLiteral("openai")), std::nullopt);
            setup.reset();
            QCOMPARE(storedChoice(),
                     (QStringList {QStringLiteral("anthropic"),
                                   QStringLiteral("claude-haiku-4-5-20251001")}));
        }
        QTest::qWait(50);
        KeychainStore::setBackend(nullptr);
    }

    // The key is written first: a store that refuses the settings finds it already stored.
    void refusedStoreSaveShowsWhyAndKeepsTheSheetOpen()
    {
        f->closeStore(); // the schema exists before the trigger
        execRaw(f->storePath(),
                "CREATE TRIGGER refuse BEFORE INSERT ON LLMSettings "
                "BEGIN SELECT RAISE(ABORT, 'the disk said no'); END;");
        f->reopenStore();
        auto setup = loaded();
        setup->setApiKey(QStringLiteral("sk-ant-abc"));
        QVERIFY(settles(*setup));
        QSignalSpy saved(setup.get(), &AISetupModel::saved);
        setup->save();
        QVERIFY(settles(*setup));
        QCOMPARE(saved.size(), 0);
        QVERIFY2(setup->saveError().contains(QStringLiteral("the disk said no")),
                 qPrintable(setup->saveError()));
        QCOMPARE(storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-abc"));
        QVERIFY(!context().hasChanges());
    }

    void localFooter_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("warning");
        const QString local = QStringLiteral("Runs entirely on this computer. Nothing leaves it.");
        QTest::newRow("localhost") << "http://localhost:11434" << local << "";
        QTest::newRow("loopback address") << " http://127.0.0.1:11434/ " << local << "";
        QTest::newRow("blank is the default") << "" << local << "";
        QTest::newRow("another machine over http")
            << "http://10.0.0.5:11434"
            << ""
            << "This server is not on this computer: prompts and schema go to 10.0.0.5. "
               "Unencrypted.";
        QTest::newRow("another machine over https")
            << "https://gpu.example.com"
            << ""
            << "This server is not on this computer: prompts and schema go to gpu.example.com.";
    }
    void localFooter()
    {
        QFETCH(QString, address);
        QFETCH(QString, footer);
        QFETCH(QString, warning);
        storeRow(QStringLiteral("ollama"), QStringLiteral("llama3:8b"));
        auto setup = loaded();
        setup->setOllamaBaseURL(address);
        QCOMPARE(setup->footerText(), footer);
        QCOMPARE(setup->remoteServerWarning().value_or(QString()), warning);
        // Held until Save; a sheet cancelled or gone stores nothing of it.
        QCOMPARE(f->defaults().stringValue(QStringLiteral("ollama.baseURL")), std::nullopt);
        setup->cancel();
        setup.reset();
        QCOMPARE(f->defaults().stringValue(QStringLiteral("ollama.baseURL")), std::nullopt);
        setup = loaded();
        setup->setOllamaBaseURL(address);
        setup->save();
        QCOMPARE(f->defaults().stringValue(QStringLiteral("ollama.baseURL")), address);
    }

    // The presence map: a read answers present or absent (a failed read is absent), and a
    // writer's note made while a read waits wins over that read's answer.
    void keyPresence()
    {
        auto recording = std::make_shared<RecordingKeychain>();
        KeychainStore::setBackend(recording);
        KeychainStore::saveSecret(QStringLiteral("k"), kLLM, QStringLiteral("anthropic"));
        KeychainStore::saveSecret(QString(), kLLM, QStringLiteral("openai"));
        ProviderKeyPresence presence;
        using State = ProviderKeyPresence::State;
        QCOMPARE(presence.state(QStringLiteral("anthropic")), State::unknown);
        for (const QString &id :
             {QStringLiteral("anthropic"), QStringLiteral("openai"), QStringLiteral("mistral")})
            presence.refresh(id);
        QTRY_COMPARE_WITH_TIMEOUT(presence.state(QStringLiteral("anthropic")), State::present,
                                  kWait);
        QTRY_COMPARE_WITH_TIMEOUT(presence.state(QStringLiteral("openai")), State::absent, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(presence.state(QStringLiteral("mistral")), State::absent, kWait);
        recording->failReads(kLLM, KeychainStore::kStatusAuthFailed);
        presence.refresh(QStringLiteral("anthropic"));
        QTRY_COMPARE_WITH_TIMEOUT(presence.state(QStringLiteral("anthropic")), State::absent,
                                  kWait);

        auto held = std::make_shared<HeldKeychain>();
        KeychainStore::setBackend(held);
        KeychainStore::saveSecret(QStringLiteral("k"), kLLM, QStringLiteral("anthropic"));
        held->hold();
        presence.refresh(QStringLiteral("anthropic"));
        QTRY_COMPARE_WITH_TIMEOUT(held->waiting(), 1, kWait);
        presence.noteStored(QStringLiteral("anthropic"), false);
        held->letGo();
        QTest::qWait(200);
        QCOMPARE(presence.state(QStringLiteral("anthropic")), State::absent);
        KeychainStore::setBackend(nullptr);
    }

    void footerTexts()
    {
        auto setup = loaded();
        QCOMPARE(setup->footerText(),
                 QStringLiteral("Keys live only in your system keyring. Rows are sent only when "
                                "you let the AI read results."));
        setup->sourceChanged(Source::agent);
        QCOMPARE(setup->footerText(), QStringLiteral("No API key — runs on your subscription."));
        QVERIFY(!setup->remoteServerWarning());
        QCOMPARE(AISetupModel::noAgentText(),
                 QStringLiteral("No coding agent found on this computer."));
    }
};

QTEST_GUILESS_MAIN(AISetupModelTest)
#include "tst_ai_setup_model.moc"
