#include "fixtures/AISetupFixture.h"
#include "fixtures/OllamaFixture.h"
#include "fixtures/RNCryptorWriter.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/ai/OllamaModelStore.h"
#include "core/ai/OllamaService.h"
#include "core/connections/ConnectionForm.h"
#include "core/connections/ConnectionFormValues.h"
#include "core/onboarding/OnboardingFlow.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/DemoConnection.h"
#include "core/store/LLMSettings.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"
#include "core/workspace/WorkspaceHub.h"
#include "ui/ai/AISetupParts.h"
#include "ui/ai/AISetupSections.h"
#include "ui/app/LauncherWindow.h"
#include "ui/app/RootView.h"
#include "ui/connections/ConnectionFormFields.h"
#include "ui/connections/ConnectionFormPane.h"
#include "ui/connections/ConnectionFormRows.h"
#include "ui/connections/ContentView.h"
#include "ui/connections/DriverPickerView.h"
#include "ui/connections/ImportFromURLSheet.h"
#include "ui/connections/TablePlusBulkImportView.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitImportButton.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/StyledButton.h"
#include "ui/kit/TestConnectionButton.h"
#include "ui/onboarding/OnboardingConnectionStep.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/OnboardingSteps.h"
#include "ui/onboarding/OnboardingWindow.h"
#include "ui/tables/SegmentedPicker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

using namespace vantorel;
using Step = OnboardingFlow::Step;

namespace {

constexpr int kWait = 30000;

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void fillPostgres(ConnectionFormValues &v, const test::ServiceInfo &pg)
{
    v.setName(QStringLiteral("first"));
    v.setHost(pg.value("host"));
    v.setPort(pg.port());
    v.setDatabase(pg.value("dbname"));
    v.setUsername(pg.value("user"));
    v.setPassword(pg.value("password"));
    v.setSslMode(SSLMode::require);
}

} // namespace

// The first-run window over two launcher windows, a store file, an in-memory keyring, defaults
// of its own and the hosted providers aimed at loopback fixtures.
class OnboardingWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::AISetupFixture> f;
    std::unique_ptr<test::LocalHttpServer> ollamaServer;
    std::unique_ptr<OllamaModelStore> ollamaStore;
    std::unique_ptr<OllamaService> ollama;
    std::unique_ptr<OnboardingPresenter> presenter;
    std::vector<std::unique_ptr<LauncherWindow>> windows;

    bool completed() { return OnboardingFlow::isCompleted(f->defaults()); }
    OnboardingWindow *window() { return presenter->window(); }
    OnboardingConnectionStep *connectionStep() { return window()->connectionStep(); }
    ConnectionForm &form() { return window()->flow().connectionForm(); }

    // Both launcher windows shown with onboarding not completed: one first-run window.
    void openWindows()
    {
        for (int i = 0; i < 2; ++i) {
            windows.push_back(std::make_unique<LauncherWindow>(f->container(), f->defaults(),
                                                               nullptr, LauncherWindow::Actions {}));
            windows.back()->show();
        }
        QTRY_VERIFY_WITH_TIMEOUT(window() && window()->isVisible(), kWait);
    }
    void toConnectionStep()
    {
        window()->welcomeStep()->getStartedButton()->click();
        QCOMPARE(window()->currentStep(), window()->assistantStep());
        window()->assistantStep()->skipButton()->click();
        QCOMPARE(window()->currentStep(), window()->connectionStep());
    }
    void pickPostgres()
    {
        for (DriverCard *card : connectionStep()->picker()->cards()) {
            if (card->engine() == DatabaseEngine::postgres)
                card->click();
        }
        QVERIFY(connectionStep()->pane());
        QCOMPARE(connectionStep()->currentPage(), connectionStep()->pane());
    }
    void verifyWindowsBack()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!window(), kWait);
        for (const auto &launcher : windows)
            QVERIFY(launcher->isVisible());
    }
    // The stored provider and model as a second reader of the store file sees them (the
    // windows keep theirs open).
    QStringList storedChoice()
    {
        ModelContainer reader(makeModelSchema(), ModelConfiguration::file(f->storePath()));
        const QList<LLMSettings *> rows = reader.mainContext().fetch<LLMSettings>();
        if (rows.isEmpty())
            return {};
        return {rows.first()->providerID(), rows.first()->modelID()};
    }
    qsizetype storedConnections() { return f->context().fetch<Connection>().size(); }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<test::AISetupFixture>();
        ollamaServer = std::make_unique<test::LocalHttpServer>();
        QVERIFY(ollamaServer->listen());
        ollamaServer->setHandler([](const test::HttpRequest &request) -> std::optional<test::HttpResponse> {
            if (request.target.endsWith("/api/tags"))
                return test::HttpResponse::json(
                    test::ollama::tagsOf({QStringLiteral("qwen3-coder:30b")}));
            return test::HttpResponse::json(test::ollama::kCompatible);
        });
        f->defaults().setValue(QStringLiteral("ollama.baseURL"), ollamaServer->baseAddress());
        ollamaStore = std::make_unique<OllamaModelStore>();
        ollama = std::make_unique<OllamaService>(f->defaults(), *ollamaStore);
        presenter = std::make_unique<OnboardingPresenter>(
            OnboardingPresenterServices {&f->defaults(), f->services(), ollama.get()});
        OnboardingPresenter *shown = presenter.get();
        RootView::setOnboardingPresenter(
            [shown](ModelContainer *container) { shown->present(container); });
        ContentView::installAsHome();
    }
    void cleanup()
    {
        for (const auto &launcher : windows) {
            if (const auto id = launcher->rootView()->hub().activeConnectionID())
                test::waitFor(launcher->rootView()->hub().close(*id));
        }
        windows.clear();
        presenter.reset();
        ollama.reset();
        ollamaStore.reset();
        ollamaServer.reset();
        RootView::setOnboardingPresenter({});
        RootView::setHomeFactory({});
        QTest::qWait(50);
        f.reset();
    }

    // Both windows ask; one first-run window shows while they hide, and Escape brings them
    // back with onboarding still to do, so the next window shown asks again.
    void escapeLeavesOnboardingToDo()
    {
        openWindows();
        QTest::qWait(100);
        const OnboardingWindow *first = window();
        QCOMPARE(presenter->hiddenWindows().size(), 2);
        for (const auto &launcher : windows)
            QVERIFY(!launcher->isVisible());
        // A window of the platform's own: a frame with a title bar and a close button.
        QVERIFY(!(window()->windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(!window()->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(window()->currentStep(), window()->welcomeStep());

        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(window()->currentStep(), window()->assistantStep());
        QTest::keyClick(window(), Qt::Key_Escape);
        verifyWindowsBack();
        QVERIFY(!completed());
        QVERIFY(first);

        windows.front()->hide();
        windows.front()->show();
        QTRY_VERIFY_WITH_TIMEOUT(window() && window()->isVisible(), kWait);
        QCOMPARE(window()->currentStep(), window()->welcomeStep());
    }

    // The frame's close button does what Escape does.
    void closingTheWindowLeavesOnboardingToDo()
    {
        openWindows();
        QTest::qWait(100);
        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(window()->currentStep(), window()->assistantStep());
        QVERIFY(window()->close());
        verifyWindowsBack();
        QVERIFY(!completed());
    }

    void assistantStepStoresTheCheckedKey()
    {
        openWindows();
        window()->welcomeStep()->getStartedButton()->click();
        OnboardingAssistantStep *step = window()->assistantStep();
        QTRY_COMPARE_WITH_TIMEOUT(window()->flow().assistant().pendingKeyReads(), 0, kWait);
        window()->flow().assistant().sourceChanged(AISetupModel::Source::key);
        window()->flow().assistant().select(QStringLiteral("anthropic"));
        QTest::keyClicks(step->sections()->keyField()->lineEdit(), QStringLiteral("sk-ant-first"));
        QTRY_VERIFY_WITH_TIMEOUT(step->continueButton()->isEnabled(), kWait);
        step->continueButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(window()->currentStep(), window()->connectionStep(), kWait);
        QCOMPARE(f->storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-first"));
        QCOMPARE(storedChoice().value(0), QStringLiteral("anthropic"));
        QVERIFY(!completed());
        for (const auto &launcher : windows)
            QVERIFY(!launcher->isVisible());
    }

    // "Continue" on the local source checks the server first; a failed check says why and
    // offers "Continue anyway", which stores the choice as it stands.
    void localSourceChecksTheServerFirst_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::newRow("server up") << true;
        QTest::newRow("server down") << false;
    }

    void localSourceChecksTheServerFirst()
    {
        QFETCH(bool, serverUp);
        openWindows();
        window()->welcomeStep()->getStartedButton()->click();
        OnboardingAssistantStep *step = window()->assistantStep();
        AISetupModel &model = window()->flow().assistant();
        model.sourceChanged(AISetupModel::Source::local);
        QTRY_COMPARE_WITH_TIMEOUT(model.modelID(), QStringLiteral("qwen3-coder:30b"), kWait);
        // The server goes away after it listed the model.
        if (!serverUp)
            ollamaServer.reset();
        QVERIFY(!step->continueAnywayButton()->isVisible());
        step->continueButton()->click();
        if (!serverUp) {
            QTRY_VERIFY_WITH_TIMEOUT(step->continueAnywayButton()->isVisible(), kWait);
            QVERIFY(step->healthStatus()->isVisible());
            QCOMPARE(step->healthStatus()->symbol(), QStringLiteral("xmark.circle"));
            QVERIFY(!step->healthStatus()->text().isEmpty());
            QCOMPARE(window()->currentStep(), step);
            QCOMPARE(storedChoice(), QStringList());
            step->continueAnywayButton()->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(window()->currentStep(), window()->connectionStep(), kWait);
        QCOMPARE(storedChoice(),
                 (QStringList {QStringLiteral("ollama"), QStringLiteral("qwen3-coder:30b")}));
        QVERIFY(!completed());
    }

    // Tested, added (by its button or by Return in a field), and the home of a window that
    // comes back opens its workspace.
    void testedPostgresFormOpensItsWorkspace_data()
    {
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("Add") << false;
        QTest::newRow("Return") << true;
    }

    void testedPostgresFormOpensItsWorkspace()
    {
        QFETCH(bool, byReturn);
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        openWindows();
        toConnectionStep();
        pickPostgres();
        QVERIFY(!connectionStep()->pane()->scrollArea());
        fillPostgres(*form().values(), pg);
        ConnectionActionRow *actions = connectionStep()->actionRow();
        QVERIFY(actions->testButton()->isEnabled());
        actions->testButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(connectionStep()->statusRow()->label()->text(),
                                  QStringLiteral("Connection works"), kWait);
        QVERIFY(connectionStep()->statusRow()->isVisible());
        if (byReturn)
            QTest::keyClick(connectionStep()->pane()->fields()->nameField()->lineEdit(),
                            Qt::Key_Return);
        else
            actions->primaryButton()->click();
        verifyWindowsBack();
        QVERIFY(completed());
        QCOMPARE(storedConnections(), 1);
        const QUuid id = f->context().fetch<Connection>().first()->id();
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(windows.begin(), windows.end(),
                        [&](const auto &w) { return w->rootView()->hub().activeConnectionID() == id; }),
            kWait);
    }

    void closedPortShowsWhyAndSavesNothing()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        openWindows();
        toConnectionStep();
        pickPostgres();
        fillPostgres(*form().values(), pg);
        form().values()->setPort(closedPort());
        connectionStep()->actionRow()->testButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(form().runningTestAttempts(), 0, kWait);
        QCOMPARE(form().testStatus().kind, ConnectionForm::TestStatus::Kind::failure);
        QVERIFY(!connectionStep()->statusRow()->label()->text().isEmpty());
        QCOMPARE(connectionStep()->statusRow()->label()->text(), form().testStatus().text);
        QVERIFY(connectionStep()->statusRow()->isVisible());
        QCOMPARE(storedConnections(), 0);
        QVERIFY(window()->isVisible());
        QVERIFY(!completed());
    }

    // A sample that cannot be set up says why in the picker; once it can, it opens.
    void sampleDatabaseOpensTheSample()
    {
        openWindows();
        toConnectionStep();
        QVERIFY(connectionStep()->skipButton()->isVisible());
        QVERIFY(!connectionStep()->sampleErrorLabel()->isVisible());
        DemoConnection::setResourcePathForTesting(f->dir().filePath(QStringLiteral("none.db")));
        connectionStep()->picker()->demoButton()->click();
        DemoConnection::setResourcePathForTesting(QString());
        QVERIFY(connectionStep()->sampleErrorLabel()->isVisible());
        QCOMPARE(connectionStep()->sampleErrorLabel()->text(), window()->flow().sampleError());
        QVERIFY(!window()->flow().sampleError().isEmpty());
        QVERIFY(window()->isVisible());
        QCOMPARE(storedConnections(), 0);
        QVERIFY(!completed());

        connectionStep()->picker()->demoButton()->click();
        verifyWindowsBack();
        QVERIFY(completed());
        QCOMPARE(storedConnections(), 1);
    }

    // A URL that does not parse keeps its sheet open with the parser's message; one that
    // does fills the form.
    void urlImportOverTheWindow()
    {
        openWindows();
        toConnectionStep();
        pickPostgres();
        connectionStep()->importBar()->importURLButton()->click();
        ImportFromURLSheet *sheet = connectionStep()->importSheet();
        QVERIFY(sheet);
        QTest::keyClicks(sheet->urlField(), QStringLiteral("ftp://nowhere"));
        sheet->importURL();
        QVERIFY(!sheet->parseError().isEmpty());
        QVERIFY(sheet->errorRow()->isVisible());
        QCOMPARE(form().values()->engine(), DatabaseEngine::postgres);
        sheet->urlField()->setPlainText(QStringLiteral("mysql://root@db.example/shop"));
        sheet->importURL();
        QTRY_VERIFY(!connectionStep()->importSheet());
        QCOMPARE(form().values()->engine(), DatabaseEngine::mysql);
        QCOMPARE(form().values()->host(), QStringLiteral("db.example"));
        QVERIFY(!completed());
    }

    void tablePlusExportImportedInPlace()
    {
        openWindows();
        toConnectionStep();
        QJsonArray list {QJsonObject {{QStringLiteral("Driver"), QStringLiteral("PostgreSQL")},
                                      {QStringLiteral("ConnectionName"), QStringLiteral("Imported")},
                                      {QStringLiteral("DatabaseHost"), QStringLiteral("db.internal")},
                                      {QStringLiteral("DatabaseUser"), QStringLiteral("app")},
                                      {QStringLiteral("DatabasePassword"), QStringLiteral("pw")}}};
        const QString path = f->dir().filePath(QStringLiteral("export.tableplusconnection"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::sealRNCryptorV3(QJsonDocument(list).toJson(), QStringLiteral("secret")));
        file.close();

        connectionStep()->showTablePlusImport();
        TablePlusBulkImportView *view = connectionStep()->tablePlusView();
        QVERIFY(view);
        QCOMPARE(connectionStep()->currentPage(), view);
        // Back leads to the picker.
        view->backButton()->click();
        QTRY_VERIFY(!connectionStep()->tablePlusView());
        QCOMPARE(connectionStep()->currentPage()->findChild<DriverPickerView *>(),
                 connectionStep()->picker());

        connectionStep()->showTablePlusImport();
        view = connectionStep()->tablePlusView();
        QVERIFY(view->handleDrop({path}));
        QTest::keyClicks(view->passwordField(), QStringLiteral("secret"));
        view->runImport();
        QTRY_VERIFY_WITH_TIMEOUT(view->importSummary(), kWait);
        QCOMPARE(storedConnections(), 1);
        view->finishButton()->click();
        verifyWindowsBack();
        QVERIFY(completed());
    }
};

QTEST_MAIN(OnboardingWindowTest)
#include "tst_ui_onboarding.moc"
