#include "fixtures/AISetupFixture.h"
#include "fixtures/GalleryShots.h"
#include "fixtures/LocalHttpServer.h"
#include "fixtures/OllamaFixture.h"
#include "fixtures/TestSupport.h"

#include "core/ai/OllamaModelStore.h"
#include "core/ai/OllamaService.h"
#include "core/ai/ProviderKeyPresence.h"
#include "core/store/LLMSettings.h"
#include "core/store/ModelContext.h"
#include "ui/ai/AISetupParts.h"
#include "ui/ai/AISetupView.h"
#include "ui/chat/ChatEmbeddedViews.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/tables/SegmentedPicker.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

using namespace vantorel;
using namespace vantorel::test;
using Source = AISetupModel::Source;

namespace {

constexpr int kWait = 20000;

bool shows(const QWidget &root, const QString &objectName)
{
    const QWidget *child = root.findChild<QWidget *>(objectName);
    return child && child->isVisibleTo(&root);
}

QString labelText(const QWidget &root, const QString &objectName)
{
    const QLabel *label = root.findChild<QLabel *>(objectName);
    return label && label->isVisibleTo(&root) ? label->text() : QString();
}

} // namespace

// The sheet opened by a real parent window over the set-up fixture, with a fake Ollama server.
class UiAISetupTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AISetupFixture> f;
    std::unique_ptr<LocalHttpServer> m_ollamaServer;
    std::unique_ptr<OllamaModelStore> m_ollamaStore;
    std::unique_ptr<OllamaService> m_ollama;
    std::unique_ptr<QWidget> m_window;
    QList<QUrl> m_opened;
    int m_dismissals = 0;

    AISetupView *open(std::chrono::milliseconds delay = std::chrono::milliseconds(150))
    {
        AISetupViewOptions options;
        options.services = f->services(delay);
        options.ollama = m_ollama.get();
        options.picker.addressPause = std::chrono::milliseconds(150);
        options.openURL = [this](const QUrl &url) {
            m_opened.append(url);
        };
        auto *sheet = new AISetupView(f->context(), std::move(options), m_window.get(),
                                      [this] { ++m_dismissals; });
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
        }();
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(sheet->model().pendingKeyReads(), 0, kWait);
        }();
        return sheet;
    }

    static bool settles(AISetupView &sheet)
    {
        return QTest::qWaitFor(
            [&] { return !sheet.model().keyChecking() && !sheet.model().isStoring(); }, kWait);
    }

    static AISetupProviderRow *row(AISetupView &sheet, const QString &id)
    {
        return sheet.findChild<AISetupProviderRow *>(QStringLiteral("provider:") + id);
    }

    static void type(AISetupView &sheet, const QString &text)
    {
        sheet.keyField()->lineEdit()->setFocus();
        QTest::keyClicks(sheet.keyField()->lineEdit(), text);
    }

    // The sheet as it settles: a layout pass runs after every change of section.
    static bool shoot(AISetupView &sheet, const QString &name, bool dark)
    {
        QTest::qWait(150);
        return saveShot(sheet, QStringLiteral(VANTOREL_GALLERY_DEFAULT_DIR), name, dark);
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<AISetupFixture>();
        m_ollamaServer = std::make_unique<LocalHttpServer>();
        QVERIFY(m_ollamaServer->listen());
        m_ollamaServer->setHandler([](const HttpRequest &request) -> std::optional<HttpResponse> {
            if (request.target.endsWith("/api/tags"))
                return HttpResponse::json(ollama::tagsOf(
                    {QStringLiteral("qwen3-coder:30b"), QStringLiteral("llama3.1:8b")}));
            return HttpResponse::json(ollama::modelAsked(request).startsWith(QLatin1String("qwen"))
                                          ? ollama::kCompatible
                                          : ollama::kNoTools);
        });
        f->defaults().setValue(QStringLiteral("ollama.baseURL"), m_ollamaServer->baseAddress());
        m_ollamaStore = std::make_unique<OllamaModelStore>();
        m_ollama = std::make_unique<OllamaService>(f->defaults(), *m_ollamaStore);
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_opened.clear();
        m_dismissals = 0;
    }

    void cleanup()
    {
        m_window.reset();
        QTest::qWait(50);
        m_ollama.reset();
        m_ollamaStore.reset();
        m_ollamaServer.reset();
        f.reset();
    }

    // Every way out: Save stores and closes; the others close, stop the waiting key check and
    // store nothing.
    void waysToClose_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Save") << "save";
        QTest::newRow("Return, the default") << "return";
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window close") << "close";
    }
    void waysToClose()
    {
        QFETCH(QString, way);
        QPointer<AISetupView> sheet = open();
        QCOMPARE(sheet->model().source(), Source::key);
        type(*sheet, QStringLiteral("sk-ant-typed"));
        QVERIFY(sheet->saveButton()->busy());
        QVERIFY(!sheet->saveButton()->isEnabled());
        const bool saving = way == QLatin1String("save") || way == QLatin1String("return");
        if (saving) {
            QVERIFY(settles(*sheet));
            QVERIFY(sheet->saveButton()->isEnabled());
            if (way == QLatin1String("save"))
                QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
            else
                QTest::keyClick(sheet->keyField()->lineEdit(), Qt::Key_Return);
        } else if (way == QLatin1String("cancel")) {
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        } else if (way == QLatin1String("escape")) {
            QTest::keyClick(sheet->keyField()->lineEdit(), Qt::Key_Escape);
        } else {
            sheet->windowHandle()->close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, kWait); // ended and deleted
        QCOMPARE(m_dismissals, 1);
        QTest::qWait(400); // past the check's wait
        if (saving) {
            QCOMPARE(f->keysSent(), QList<QByteArray> {"sk-ant-typed"});
            QCOMPARE(f->storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-typed"));
            QCOMPARE(f->storedChoice(),
                     (QStringList {QStringLiteral("anthropic"),
                                   QStringLiteral("claude-haiku-4-5-20251001")}));
        } else {
            QCOMPARE(f->keysSent(), QList<QByteArray>());
            QCOMPARE(f->keychain().itemCount(), 0);
            QCOMPARE(f->storedChoice(), QStringList());
        }
    }

    // The presenter's own road: the sheet of the chat views, ended with Escape.
    void chatViewsSheetEndsItself()
    {
        qputenv("VANTOREL_FORCE_NO_AGENTS", "1");
        int dismissed = 0;
        QPointer<QDialog> sheet = ChatEmbeddedViews::aiSetupSheet(f->context(), m_window.get(),
                                                                  [&dismissed] { ++dismissed; });
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->width(), AISetupView::kWidth);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, kWait);
        QCOMPARE(dismissed, 1);
        QCOMPARE(f->storedChoice(), QStringList());
    }

    void keyPaneShowsEachCheckState()
    {
        f->anthropic().setDefaultReply(
            FixtureReply::failing(401, QStringLiteral("invalid x-api-key")));
        QPointer<AISetupView> sheet = open();
        QVERIFY(!shows(*sheet, QStringLiteral("checking")));
        type(*sheet, QStringLiteral("abc"));
        QVERIFY(shows(*sheet, QStringLiteral("checking")));
        QVERIFY(shows(*sheet, QStringLiteral("prefixWarning")));
        QCOMPARE(sheet->findChild<AISetupStatusLine *>(QStringLiteral("prefixWarning"))->text(),
                 QStringLiteral("This doesn't look like a Claude (Anthropic) key."));
        QVERIFY(!sheet->saveAnywayButton()->isVisibleTo(sheet));

        QVERIFY(settles(*sheet));
        QVERIFY(!shows(*sheet, QStringLiteral("checking")));
        AISetupStatusLine *status = sheet->checkStatus();
        QVERIFY(status->isVisibleTo(sheet));
        QCOMPARE(status->symbol(), QStringLiteral("xmark.circle"));
        QCOMPARE(status->text(), QStringLiteral("Unauthorized — check your API key."));
        QCOMPARE(status->toolTip(), QStringLiteral("Unauthorized — check your API key."));
        QVERIFY(sheet->saveAnywayButton()->isVisibleTo(sheet));
        QVERIFY(shows(*sheet, QStringLiteral("prefixWarning")));

        f->anthropic().setDefaultReply(FixtureReply::answer(QStringLiteral("ok")));
        sheet->keyField()->lineEdit()->clear();
        QTest::keyClicks(sheet->keyField()->lineEdit(), QStringLiteral("sk-ant-good"));
        QVERIFY(settles(*sheet));
        QCOMPARE(status->symbol(), QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(status->text(), QStringLiteral("Claude (Anthropic) · Haiku 4.5"));
        QVERIFY(status->toolTip().isEmpty());
        QVERIFY(!shows(*sheet, QStringLiteral("prefixWarning")));
        QVERIFY(!sheet->saveAnywayButton()->isVisibleTo(sheet));

        // Clearing the field: no status, Save off.
        sheet->keyField()->lineEdit()->selectAll();
        QTest::keyClick(sheet->keyField()->lineEdit(), Qt::Key_Backspace);
        QVERIFY(!status->isVisibleTo(sheet));
        QVERIFY(!sheet->saveButton()->isEnabled());
        QCOMPARE(sheet->keyField()->lineEdit()->echoMode(), QLineEdit::Password);
    }

    void failedKeyringWriteIsShownAndTheSheetStays()
    {
        QPointer<AISetupView> sheet = open();
        type(*sheet, QStringLiteral("sk-ant-abc"));
        QVERIFY(settles(*sheet));
        f->keychain().failNextCall(KeychainStore::kStatusAuthFailed);
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QVERIFY(settles(*sheet));
        QTRY_COMPARE_WITH_TIMEOUT(labelText(*sheet, QStringLiteral("saveError")),
                                  QStringLiteral("Couldn't save the key: Keychain error (status "
                                                 "-25293)."),
                                  kWait);
        QVERIFY(sheet->isVisible());
        QCOMPARE(m_dismissals, 0);
        QVERIFY(sheet->saveButton()->isEnabled());
        sheet->reject();
        QCOMPARE(f->storedChoice(), QStringList());
    }

    void rowsChooseAndLinksOpen()
    {
        QVERIFY(f->installAgents({QStringLiteral("claude"), QStringLiteral("qwen")}));
        QPointer<AISetupView> sheet = open();
        QCOMPARE(sheet->model().providerID(), QStringLiteral("claude-code"));
        QVERIFY(row(*sheet, QStringLiteral("claude-code"))->isSelected());
        QVERIFY(sheet->agentModelMenu()->isVisibleTo(sheet));
        QCOMPARE(sheet->agentModelMenu()->count(), 4);
        sheet->agentModelMenu()->setCurrentIndex(2);
        emit sheet->agentModelMenu()->activated(2);
        QCOMPARE(sheet->model().modelID(), QStringLiteral("opus"));

        // An agent with one model has no menu.
        QTest::mouseClick(row(*sheet, QStringLiteral("qwen")), Qt::LeftButton);
        QCOMPARE(sheet->model().providerID(), QStringLiteral("qwen"));
        QVERIFY(!row(*sheet, QStringLiteral("claude-code"))->isSelected());
        QVERIFY(!sheet->agentModelMenu()->isVisibleTo(sheet));

        QTest::mouseClick(sheet->sourcePicker()->button(1), Qt::LeftButton);
        QCOMPARE(sheet->model().providerID(), QStringLiteral("anthropic"));
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("keySection"))->isVisibleTo(sheet));
        QTest::mouseClick(row(*sheet, QStringLiteral("openai"))->keyLink(), Qt::LeftButton);
        QCOMPARE(m_opened,
                 QList<QUrl> {QUrl(QStringLiteral("https://platform.openai.com/api-keys"))});
        // The link opens; it does not choose the row.
        QCOMPARE(sheet->model().providerID(), QStringLiteral("anthropic"));
        QCOMPARE(sheet->keyField()->lineEdit()->placeholderText(),
                 QStringLiteral("Paste your Claude (Anthropic) API key"));
        sheet->reject();
    }

    void noAgentOffersTheInstall()
    {
        QPointer<AISetupView> sheet = open();
        QTest::mouseClick(sheet->sourcePicker()->button(0), Qt::LeftButton);
        QVERIFY(shows(*sheet, QStringLiteral("noAgent")));
        QVERIFY(!sheet->saveButton()->isEnabled());
        QCOMPARE(sheet->model().providerID(), QStringLiteral("anthropic"));
        QTest::mouseClick(sheet->findChild<QToolButton *>(QStringLiteral("installClaudeCode")),
                          Qt::LeftButton);
        QCOMPARE(m_opened, QList<QUrl> {AISetupView::installClaudeCodeURL()});
        QCOMPARE(m_opened.first().scheme(), QStringLiteral("https"));
        sheet->reject();
    }

    void localModelFromTheServer()
    {
        QPointer<AISetupView> sheet = open();
        QTest::mouseClick(sheet->sourcePicker()->button(2), Qt::LeftButton);
        QCOMPARE(sheet->model().providerID(), QStringLiteral("ollama"));
        QTRY_VERIFY_WITH_TIMEOUT(sheet->ollamaPicker()->didLoad(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->model().modelID(), QStringLiteral("qwen3-coder:30b"),
                                  kWait);
        QCOMPARE(labelText(*sheet, QStringLiteral("footer")),
                 QStringLiteral("Runs entirely on this computer. Nothing leaves it."));

        QLineEdit *server = sheet->serverField()->lineEdit();
        server->selectAll();
        QTest::keyClicks(server, QStringLiteral("http://10.0.0.5:11434"));
        QVERIFY(!shows(*sheet, QStringLiteral("footer")));
        QCOMPARE(labelText(*sheet, QStringLiteral("remoteServer")),
                 QStringLiteral("This server is not on this computer: prompts and schema go to "
                                "10.0.0.5. Unencrypted."));
        // The list shown is the other server's: its model cannot be saved for this one.
        QVERIFY(!sheet->saveButton()->isEnabled());
        sheet->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, kWait);
        QCOMPARE(f->defaults().stringValue(QStringLiteral("ollama.baseURL")),
                 m_ollamaServer->baseAddress());
    }

    // An address typed in the sheet is asked at once and stored only by Save: every other way
    // out leaves the stored address, the assistant's choice and its model list as they were.
    void theTypedAddressIsStoredOnlyBySave_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Save") << "save";
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window close") << "close";
    }
    void theTypedAddressIsStoredOnlyBySave()
    {
        QFETCH(QString, way);
        LocalHttpServer other;
        QVERIFY(other.listen());
        other.setHandler([](const HttpRequest &request) -> std::optional<HttpResponse> {
            if (request.target.endsWith("/api/tags"))
                return HttpResponse::json(ollama::tagsOf({QStringLiteral("qwen2.5-coder:7b")}));
            return HttpResponse::json(ollama::kCompatible);
        });
        const QString before = m_ollamaServer->baseAddress();
        QPointer<AISetupView> sheet = open();
        QTest::mouseClick(sheet->sourcePicker()->button(2), Qt::LeftButton);
        OllamaModelPicker *picker = sheet->ollamaPicker();
        QTRY_VERIFY_WITH_TIMEOUT(picker->didLoad() && !picker->isLoading(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->model().modelID(), QStringLiteral("qwen3-coder:30b"),
                                  kWait);
        const QList<OllamaModelInfo> storedList = m_ollamaStore->models();
        QCOMPARE(storedList.size(), 2);

        QLineEdit *server = sheet->serverField()->lineEdit();
        server->setFocus();
        server->selectAll();
        QTest::keyClicks(server, other.baseAddress());
        QCOMPARE(picker->serverAddress(), other.baseAddress());
        QTRY_VERIFY_WITH_TIMEOUT(!picker->isLoading()
                                     && picker->findChild<QWidget *>("installed:qwen2.5-coder:7b"),
                                 kWait);
        QVERIFY(!picker->findChild<QWidget *>("installed:qwen3-coder:30b"));
        QCOMPARE(sheet->model().modelID(), QStringLiteral("qwen2.5-coder:7b"));
        QVERIFY(sheet->saveButton()->isEnabled());
        // Asked, not stored: neither the address nor the list the assistant reads.
        QCOMPARE(f->defaults().stringValue(QStringLiteral("ollama.baseURL")), before);
        QCOMPARE(m_ollamaStore->models(), storedList);

        if (way == QLatin1String("save"))
            QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        else if (way == QLatin1String("cancel"))
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        else if (way == QLatin1String("escape"))
            QTest::keyClick(server, Qt::Key_Escape);
        else
            sheet->windowHandle()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, kWait);
        const bool saved = way == QLatin1String("save");
        const QString kept = saved ? other.baseAddress() : before;
        QCOMPARE(f->defaults().stringValue(QStringLiteral("ollama.baseURL")), kept);
        QCOMPARE(m_ollama->baseURL(), kept);
        QCOMPARE(f->storedChoice(),
                 saved
                     ? (QStringList {QStringLiteral("ollama"), QStringLiteral("qwen2.5-coder:7b")})
                     : QStringList());

        // The next sheet starts from what is stored.
        QPointer<AISetupView> again = open();
        QCOMPARE(again->serverField()->lineEdit()->text(), kept);
        QCOMPARE(again->ollamaPicker()->serverAddress(), kept);
        again->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!again, kWait);
    }

    // The real secret service: a key saved by one sheet is in the next one, and the map knows.
    void secretServiceKeepsTheKey()
    {
        VANTOREL_REQUIRE_SERVICE(keyring, "VANTOREL_TEST_KEYRING");
        Q_UNUSED(keyring);
        f->useSecretService();
        const QString account = QStringLiteral("anthropic");
        KeychainStore::deleteSecret(AISetupFixture::kService, account);
        QPointer<AISetupView> first = open();
        type(*first, QStringLiteral("sk-ant-from-the-keyring"));
        QVERIFY(settles(*first));
        QTest::mouseClick(first->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!first, kWait);
        QCOMPARE(ProviderKeyPresence::shared().state(account), ProviderKeyPresence::State::present);

        QPointer<AISetupView> second = open();
        QCOMPARE(second->keyField()->text(), QStringLiteral("sk-ant-from-the-keyring"));
        QVERIFY(!second->checkStatus()->isVisibleTo(second));
        second->reject();
        ProviderKeyPresence fresh;
        fresh.refresh(account);
        QTRY_COMPARE_WITH_TIMEOUT(fresh.state(account), ProviderKeyPresence::State::present, kWait);
        KeychainStore::deleteSecret(AISetupFixture::kService, account);
    }

    void gallery_data() { addSchemeRows(); }
    void gallery()
    {
        const bool dark = applySchemeRow();
        QVERIFY(f->installAgents({QStringLiteral("claude"), QStringLiteral("codex")}));
        QPointer<AISetupView> sheet = open(std::chrono::milliseconds(60000));
        QVERIFY(shoot(*sheet, QStringLiteral("ai-setup-agents"), dark));

        QTest::mouseClick(sheet->sourcePicker()->button(1), Qt::LeftButton);
        type(*sheet, QStringLiteral("abc-not-a-claude-key"));
        QVERIFY(shoot(*sheet, QStringLiteral("ai-setup-key-checking"), dark));
        sheet->reject();

        f->anthropic().setDefaultReply(
            FixtureReply::failing(401, QStringLiteral("invalid x-api-key")));
        sheet = open();
        QTest::mouseClick(sheet->sourcePicker()->button(1), Qt::LeftButton);
        type(*sheet, QStringLiteral("abc-not-a-claude-key"));
        QVERIFY(settles(*sheet));
        QVERIFY(shoot(*sheet, QStringLiteral("ai-setup-key-rejected"), dark));
        f->anthropic().setDefaultReply(FixtureReply::answer(QStringLiteral("ok")));
        sheet->keyField()->lineEdit()->clear();
        type(*sheet, QStringLiteral("sk-ant-api03-good"));
        QVERIFY(settles(*sheet));
        QVERIFY(shoot(*sheet, QStringLiteral("ai-setup-key-ok"), dark));

        QTest::mouseClick(sheet->sourcePicker()->button(2), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->ollamaPicker()->didLoad(), kWait);
        QTest::qWait(100);
        QVERIFY(shoot(*sheet, QStringLiteral("ai-setup-local"), dark));
        sheet->serverField()->lineEdit()->selectAll();
        QTest::keyClicks(sheet->serverField()->lineEdit(), QStringLiteral("http://10.0.0.5:11434"));
        QVERIFY(shoot(*sheet, QStringLiteral("ai-setup-local-remote"), dark));
        sheet->reject();

        QVERIFY(f->installAgents({}));
        sheet = open();
        QTest::mouseClick(sheet->sourcePicker()->button(0), Qt::LeftButton);
        QVERIFY(shoot(*sheet, QStringLiteral("ai-setup-no-agent"), dark));
        sheet->reject();
    }
};

QTEST_MAIN(UiAISetupTest)
#include "tst_ui_ai_setup.moc"
