#include "fixtures/AISetupFixture.h"
#include "fixtures/RNCryptorWriter.h"
#include "fixtures/TestSupport.h"
#include "fixtures/WaitFor.h"

#include "core/connections/ConnectionForm.h"
#include "core/connections/ConnectionFormValues.h"
#include "core/onboarding/OnboardingFlow.h"
#include "core/sessions/DatabaseService.h"
#include "core/store/Connection.h"
#include "core/store/ModelContainer.h"
#include "core/workspace/WorkspaceHub.h"
#include "ui/ai/AISetupSections.h"
#include "ui/app/LauncherWindow.h"
#include "ui/app/RootView.h"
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
    qsizetype storedConnections() { return f->context().fetch<Connection>().size(); }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<test::AISetupFixture>();
        presenter = std::make_unique<OnboardingPresenter>(
            OnboardingPresenterServices {&f->defaults(), f->services(), nullptr});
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
        QVERIFY(window()->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window()->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(window()->currentStep(), window()->welcomeStep());

        window()->welcomeStep()->getStartedButton()->click();
        QTest::keyClick(window(), Qt::Key_Escape);
        verifyWindowsBack();
        QVERIFY(!completed());
        QVERIFY(first);

        windows.front()->hide();
        windows.front()->show();
        QTRY_VERIFY_WITH_TIMEOUT(window() && window()->isVisible(), kWait);
        QCOMPARE(window()->currentStep(), window()->welcomeStep());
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
        QCOMPARE(f->storedChoice().value(0), QStringLiteral("anthropic"));
        QVERIFY(!completed());
        for (const auto &launcher : windows)
            QVERIFY(!launcher->isVisible());
    }

    // Tested, added, and the home of a window that comes back opens its workspace.
    void testedPostgresFormOpensItsWorkspace()
    {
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

    void sampleDatabaseOpensTheSample()
    {
        openWindows();
        toConnectionStep();
        QVERIFY(connectionStep()->skipButton()->isVisible());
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
