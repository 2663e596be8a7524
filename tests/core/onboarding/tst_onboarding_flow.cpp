#include "fixtures/AISetupFixture.h"
#include "fixtures/TestSupport.h"

#include "core/connections/ConnectionForm.h"
#include "core/connections/ConnectionFormValues.h"
#include "core/onboarding/OnboardingFlow.h"
#include "core/store/Connection.h"
#include "core/store/DemoConnection.h"
#include "core/store/ModelContainer.h"
#include "core/store/ModelSchema.h"

#include <QSignalSpy>
#include <QTcpServer>

using namespace vantorel;
using Step = OnboardingFlow::Step;
using Status = ConnectionForm::TestStatus;

Q_DECLARE_METATYPE(OnboardingFlow::Step)

namespace {

constexpr int kWait = 20000;

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when the probe goes
}

void fillPostgres(ConnectionFormValues &v, const test::ServiceInfo &pg)
{
    v.setName(QStringLiteral("first"));
    v.setEngine(DatabaseEngine::postgres);
    v.setHost(pg.value("host"));
    v.setPort(pg.port());
    v.setDatabase(pg.value("dbname"));
    v.setUsername(pg.value("user"));
    v.setPassword(pg.value("password"));
    v.setSslMode(SSLMode::require);
}

Status testAndWait(ConnectionForm &form)
{
    form.test();
    if (!QTest::qWaitFor([&] { return form.runningTestAttempts() == 0; }, kWait))
        return Status::failure(QStringLiteral("<test did not end>"));
    return form.testStatus();
}

} // namespace

// The first-run steps over a store file, an in-memory keyring, defaults of their own and the
// hosted providers aimed at loopback fixtures.
class OnboardingFlowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::AISetupFixture> f;

    std::unique_ptr<OnboardingFlow> makeFlow()
    {
        return std::make_unique<OnboardingFlow>(f->context(), f->defaults(), f->services());
    }
    bool completed() { return OnboardingFlow::isCompleted(f->defaults()); }
    // The ids and names of the connections a reopened store reads.
    QList<std::pair<QUuid, QString>> storedConnections()
    {
        ModelContainer reader(makeModelSchema(), ModelConfiguration::file(f->storePath()));
        QList<std::pair<QUuid, QString>> found;
        for (const Connection *c : reader.mainContext().fetch<Connection>())
            found.append({c->id(), c->name()});
        return found;
    }
    qsizetype storedConnectionCount() { return storedConnections().size(); }

private Q_SLOTS:
    void init() { f = std::make_unique<test::AISetupFixture>(); }
    void cleanup()
    {
        QTest::qWait(50);
        f.reset();
    }

    // Actions by name, one letter each: g get started, a skip the assistant, c skip the
    // connection; out-of-step actions change nothing.
    void stepsWithoutStoring_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("finished");
        QTest::newRow("shown") << "" << Step::welcome << false;
        QTest::newRow("get started") << "g" << Step::assistant << false;
        QTest::newRow("twice") << "gg" << Step::assistant << false;
        QTest::newRow("skip before starting") << "ac" << Step::welcome << false;
        QTest::newRow("assistant skipped") << "ga" << Step::connection << false;
        QTest::newRow("connection skipped early") << "gc" << Step::assistant << false;
        QTest::newRow("both skipped") << "gac" << Step::connection << true;
        QTest::newRow("skipped again") << "gacc" << Step::connection << true;
    }

    void stepsWithoutStoring()
    {
        QFETCH(QString, actions);
        QFETCH(Step, step);
        QFETCH(bool, finished);
        auto flow = makeFlow();
        QSignalSpy ended(flow.get(), &OnboardingFlow::finished);
        for (const QChar action : actions) {
            if (action == u'g')
                flow->getStarted();
            else if (action == u'a')
                flow->skipAssistant();
            else if (action == u'c')
                flow->skipConnection();
        }
        QCOMPARE(flow->step(), step);
        QCOMPARE(flow->isFinished(), finished);
        QCOMPARE(completed(), finished);
        QCOMPARE(ended.size(), finished ? 1 : 0);
        if (finished)
            QVERIFY(!ended.first().first().value<std::optional<QUuid>>());
        QCOMPARE(f->storedChoice(), QStringList());
        QCOMPARE(f->keychain().itemCount(), 0);
        QCOMPARE(storedConnectionCount(), 0);
    }

    // Left without finishing (Escape): not completed, so the next window asks again.
    void leavingLeavesOnboardingOpen()
    {
        auto flow = makeFlow();
        flow->getStarted();
        flow->skipAssistant();
        flow.reset();
        QVERIFY(!completed());
    }

    void assistantStepStoresTheCheckedKey()
    {
        auto flow = makeFlow();
        flow->getStarted();
        QTRY_COMPARE_WITH_TIMEOUT(flow->assistant().pendingKeyReads(), 0, kWait);
        flow->assistant().sourceChanged(AISetupModel::Source::key);
        flow->assistant().select(QStringLiteral("anthropic"));
        flow->assistant().setApiKey(QStringLiteral("sk-ant-first"));
        QTRY_VERIFY_WITH_TIMEOUT(!flow->assistant().keyChecking(), kWait);
        QVERIFY(flow->assistant().keyCheck() && flow->assistant().keyCheck()->isOK());
        flow->continueWithAssistant();
        QTRY_COMPARE_WITH_TIMEOUT(flow->step(), Step::connection, kWait);
        QCOMPARE(f->storedKey(QStringLiteral("anthropic")), QStringLiteral("sk-ant-first"));
        QCOMPARE(f->storedChoice().value(0), QStringLiteral("anthropic"));
        QVERIFY(!completed());
    }

    void savedPostgresConnectionFinishesWithItsId()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto flow = makeFlow();
        flow->getStarted();
        flow->skipAssistant();
        fillPostgres(*flow->connectionForm().values(), pg);
        const Status status = testAndWait(flow->connectionForm());
        QVERIFY2(status.kind == Status::Kind::success, qPrintable(status.text));
        QSignalSpy ended(flow.get(), &OnboardingFlow::finished);
        flow->saveConnection();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kWait);
        const auto id = ended.first().first().value<std::optional<QUuid>>();
        const auto stored = storedConnections();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(id, std::optional(stored.first().first));
        QCOMPARE(stored.first().second, QStringLiteral("first"));
        QVERIFY(completed());
    }

    void closedPortSavesNothing()
    {
        VANTOREL_REQUIRE_SERVICE(pg, "VANTOREL_TEST_PG");
        auto flow = makeFlow();
        flow->getStarted();
        flow->skipAssistant();
        fillPostgres(*flow->connectionForm().values(), pg);
        flow->connectionForm().values()->setPort(closedPort());
        const Status status = testAndWait(flow->connectionForm());
        QCOMPARE(status.kind, Status::Kind::failure);
        QVERIFY(!status.text.isEmpty());
        QCOMPARE(storedConnectionCount(), 0);
        QVERIFY(!flow->isFinished());
        QVERIFY(!completed());
    }

    void sampleDatabaseFinishesWithTheSample()
    {
        auto flow = makeFlow();
        flow->getStarted();
        flow->skipAssistant();
        QSignalSpy ended(flow.get(), &OnboardingFlow::finished);
        flow->openSampleDatabase();
        QCOMPARE(ended.size(), 1);
        const auto id = ended.first().first().value<std::optional<QUuid>>();
        const auto stored = storedConnections();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(id, std::optional(stored.first().first));
        QVERIFY(flow->sampleError().isEmpty());
        QVERIFY(completed());
    }
};

VANTOREL_TEST_MAIN(OnboardingFlowTest)
#include "tst_onboarding_flow.moc"
