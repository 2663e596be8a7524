/*
 * Tests the app's background services: usage counters, device identity, the daily usage report,
 * the update check and memory relief. Nothing leaves the machine; reports and checks go to a local
 * HTTP server whose handler answers at once or holds the request, so a test can act while it is in
 * flight. Counters and reporter read a settable clock and keep their state in a defaults file in a
 * temporary directory, which the tests also seed and inspect directly. Replies are handled in the
 * event loop, so a test first waits for the request, then for the client to become idle, and only
 * then checks what was stored or signalled.
 */
#include "fixtures/LocalHttpServer.h"
#include "fixtures/TestSupport.h"

#include "core/app/AppUpdater.h"
#include "core/app/DailyUsageReporter.h"
#include "core/app/DeviceIdentity.h"
#include "core/app/MemoryStats.h"
#include "core/app/UsageCounters.h"
#include "core/app/VersionNumber.h"
#include "core/platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

namespace {

// Has the shape a real identifier must have, the prefix and 64 lowercase hex digits, yet can be
// told from a computed one at sight.
const QString kDeviceId = QStringLiteral("vantorelhw_") + QString(64, QLatin1Char('a'));

// A settable clock shared by the counters and the test.
struct TestClock
{
    // Held through a shared pointer so that the function handed to the counters and this object
    // look at the same instant. With a plain value, a later set would not reach the counters.
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(QDate(2026, 3, 7), QTime(10, 0));
    UsageCounters::Clock clock() const
    {
        // Copies the pointer into the closure rather than capturing this, so the clock function
        // stays valid even if it outlives the TestClock it came from.
        return [now = now] {
            return *now;
        };
    }
    void set(const QDate &date, const QTime &time = QTime(10, 0)) const
    {
        *now = QDateTime(date, time);
    }
};

// A reporter with its own defaults, counters, clock and a local usage service.
struct ReporterFixture
{
    // The order of these members matters: the defaults file lies in the directory, the counters
    // use the defaults and the clock, and the reporter uses counters and defaults. Destruction
    // runs backwards, so the reporter goes first while what it refers to is still alive.
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.ini"))};
    TestClock clock;
    UsageCounters counters {defaults, clock.clock()};
    LocalHttpServer server;
    std::unique_ptr<DailyUsageReporter> reporter;

    // With useServer set, the local server's address replaces whatever base address the options
    // carry. Without it the given address stays, which is how a test supplies an empty or
    // unsuitable one.
    explicit ReporterFixture(DailyUsageReporterOptions options = {}, bool useServer = true)
    {
        QVERIFY(server.listen());
        if (useServer)
            options.baseAddress = server.baseAddress();
        // Filled in only when the caller gave none, so a test can pass a function that yields no
        // identifier and have it kept.
        if (!options.deviceIdentifier)
            options.deviceIdentifier = [] {
                return std::optional<QString>(kDeviceId);
            };
        // The two version texts are replaced whatever the options say, because identityBody
        // expects exactly these values in the report.
        options.osVersion = [] {
            return QStringLiteral("linux 6.1");
        };
        options.appVersion = [] {
            return QStringLiteral("1.4.2");
        };
        // Reports are accepted by default. A test that wants a failure or a held request sets
        // another handler before it starts or pings the reporter.
        server.setHandler([](const HttpRequest &) { return HttpResponse::withStatus(200); });
        reporter = std::make_unique<DailyUsageReporter>(counters, defaults, options);
    }

    // The request must have arrived already, so wait for it first; the index counts requests from
    // zero. A body that is not a JSON object comes back as an empty object and fails the
    // comparison.
    QJsonObject body(int index) const
    {
        return QJsonDocument::fromJson(server.requests().at(index).body).object();
    }
    bool waitUntilIdle() const
    {
        // Runs the event loop while it waits, which is what lets the reporter take in the answer.
        // The result is false when five seconds were not enough, so callers have to check it.
        return QTest::qWaitFor([this] { return !reporter->isReporting(); }, 5000);
    }
};

// The exact body a report should have. Comparing whole objects also catches fields that should not
// be there, such as a count of zero.
QJsonObject identityBody(const QVariantMap &counts = {})
{
    QJsonObject body {{QStringLiteral("deviceId"), kDeviceId},
                      {QStringLiteral("os"), QStringLiteral("linux 6.1")},
                      {QStringLiteral("appVersion"), QStringLiteral("1.4.2")}};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        body.insert(it.key(), it.value().toLongLong());
    return body;
}

void writeFile(const QString &path, const QByteArray &data)
{
    // The identity inputs lie several directories deep, so the parents are created first. The file
    // is closed, and its data written out, when it goes out of scope.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// An empty list still gives an object with an items array. That is a valid feed with nothing to
// offer, unlike a feed without the array, which counts as unreadable.
QByteArray feedOf(const QList<QJsonObject> &items)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    return QJsonDocument(QJsonObject {{QStringLiteral("items"), array}}).toJson();
}

// Without a channel the key is left out altogether instead of being written as an empty text. Such
// an item is offered on the stable and the beta channel alike.
QJsonObject feedItem(const QString &version, const QString &channel = {},
                     const QString &page = QStringLiteral("https://downloads.example/vantorel"))
{
    QJsonObject item {{QStringLiteral("version"), version}, {QStringLiteral("downloadPage"), page}};
    if (!channel.isEmpty())
        item.insert(QStringLiteral("channel"), channel);
    return item;
}

} // namespace

class AppTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- usage counters ----

    void aNewDayClearsTheCountsOfTheOldOne()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
        TestClock clock;
        UsageCounters counters(defaults, clock.clock());
        // Yesterday's day and count are written straight into the defaults, past the counters, so
        // the next bump meets a stored day that is no longer the clock's.
        defaults.setValue(UsageCounters::dayKey, QStringLiteral("2026-03-06"));
        defaults.setValue(QStringLiteral("usage.counters.messages"), 5);

        counters.bump(UsageMetric::tabsOpened);

        // The old messages count has to be gone as a key, not merely set to zero. The bump must
        // clear first and count afterwards, or its own 1 would be lost.
        QCOMPARE(defaults.keysWithPrefix(QStringLiteral("usage.counters.")),
                 QStringList({QStringLiteral("usage.counters.day"),
                              QStringLiteral("usage.counters.tabsOpened")}));
        QCOMPARE(defaults.integerValue(QStringLiteral("usage.counters.tabsOpened")), 1);
        QCOMPARE(counters.storedDay(), QStringLiteral("2026-03-07"));

        // The first snapshot of the next day clears them too.
        clock.set(QDate(2026, 3, 8), QTime(0, 0, 1));
        QCOMPARE(counters.snapshot(), UsageCounts());
        QCOMPARE(counters.storedDay(), QStringLiteral("2026-03-08"));
    }

    void snapshotHoldsOnlyCountsAboveZero()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
        TestClock clock;
        UsageCounters counters(defaults, clock.clock());
        QCOMPARE(counters.snapshot(), UsageCounts());
        QCOMPARE(counters.storedDay(), QStringLiteral("2026-03-07")); // a first run stores the day

        counters.bump(UsageMetric::messages);
        counters.bump(UsageMetric::messages);
        counters.bump(UsageMetric::boardsOpened);
        // Values a bump cannot produce are planted directly: a zero and a negative number. Both
        // have to be missing from the snapshot, not reported as they are.
        defaults.setValue(QStringLiteral("usage.counters.queries"), 0);
        defaults.setValue(QStringLiteral("usage.counters.savedQueries"), -3);
        QCOMPARE(
            counters.snapshot(),
            UsageCounts({{QStringLiteral("messages"), 2}, {QStringLiteral("boardsOpened"), 1}}));
    }

    // Each row reads as stored minus sent gives left, where left is a snapshot and so leaves out
    // the counts that reach zero.
    void subtractingSentCounts_data()
    {
        QTest::addColumn<UsageCounts>("stored");
        QTest::addColumn<UsageCounts>("sent");
        QTest::addColumn<UsageCounts>("left");
        const QString queries = QStringLiteral("queries");
        const QString messages = QStringLiteral("messages");
        // 2 minus 3 would be -1. The floor at zero keeps a negative remainder from swallowing
        // later bumps.
        QTest::newRow("more sent than stored floors at zero")
            << UsageCounts {{queries, 2}} << UsageCounts {{queries, 3}} << UsageCounts {};
        // The third message was counted after the report was put together: 3 minus 2 leaves 1,
        // while queries go from 1 to 0 and vanish from the snapshot.
        QTest::newRow("a later bump survives")
            << UsageCounts {{messages, 3}, {queries, 1}}
            << UsageCounts {{messages, 2}, {queries, 1}} << UsageCounts {{messages, 1}};
        QTest::newRow("names that are not metrics are skipped")
            << UsageCounts {{queries, 2}} << UsageCounts {{QStringLiteral("bogus"), 5}}
            << UsageCounts {{queries, 2}};
    }

    void subtractingSentCounts()
    {
        QFETCH(UsageCounts, stored);
        QFETCH(UsageCounts, sent);
        QFETCH(UsageCounts, left);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
        TestClock clock;
        UsageCounters counters(defaults, clock.clock());
        // Stores the clock's day before the counts are planted. The snapshot at the end then finds
        // the day unchanged and leaves the planted counts in place.
        counters.rollover();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            defaults.setValue(QStringLiteral("usage.counters.") + it.key(), it.value());

        counters.subtractSent(sent);
        // An unknown name must not create a key either; the snapshot alone might not show a stray
        // one.
        QVERIFY(!defaults.contains(QStringLiteral("usage.counters.bogus")));
        QCOMPARE(counters.snapshot(), left);
    }

    void subtractingDoesNotRollOver()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
        TestClock clock;
        UsageCounters counters(defaults, clock.clock());
        defaults.setValue(UsageCounters::dayKey, QStringLiteral("2026-03-06"));
        defaults.setValue(QStringLiteral("usage.counters.queries"), 4);
        // The stored day is the 6th and the clock says the 7th. A rollover here would wipe the 4,
        // so the remaining 3 shows that neither subtractSent nor count starts a new day.
        counters.subtractSent({{QStringLiteral("queries"), 1}});
        QCOMPARE(counters.storedDay(), QStringLiteral("2026-03-06"));
        QCOMPARE(counters.count(UsageMetric::queries), 3);
    }

    void dayTextIsTheSameInEveryLocale()
    {
        // A default-constructed QLocale is a copy of the current default, kept so it can be put
        // back.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const QString text = UsageCounters::dayString(QDate(2026, 3, 7));
        QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
        const QString persian = UsageCounters::dayString(QDate(2026, 3, 7));
        // The default locale is shared by the whole process and a failing QCOMPARE returns at
        // once, so it is restored before the comparisons. Otherwise a failure would hand the
        // Persian locale to the tests that follow.
        QLocale::setDefault(previous);
        QCOMPARE(text, QStringLiteral("2026-03-07"));
        QCOMPARE(persian, QStringLiteral("2026-03-07"));
    }

    // ---- device identity ----

    void deviceIdentifierHashesTheReadableInputs_data()
    {
        // Maps paths relative to the root directory to file contents; a path that is absent stands
        // for an input that cannot be read.
        QTest::addColumn<QVariantMap>("files");
        QTest::addColumn<QString>("expectedInput"); // empty: no identifier
        const QString machineId = QStringLiteral("etc/machine-id");
        const QString uuid = QStringLiteral("sys/class/dmi/id/product_uuid");
        const QString serial = QStringLiteral("sys/class/dmi/id/product_serial");
        const QString name = QStringLiteral("sys/class/dmi/id/product_name");
        // The expected input is the trimmed values joined with a bar in a fixed order: machine id,
        // UUID, serial number, product name. A change of order or separator would change the
        // identifier of a machine.
        QTest::newRow("all inputs, trailing newlines trimmed")
            << QVariantMap {{machineId, "0123abcd\n"},
                            {uuid, "U-1\n"},
                            {serial, "S-2\n"},
                            {name, "ThinkBox 7\n"}}
            << QStringLiteral("0123abcd|U-1|S-2|ThinkBox 7");
        QTest::newRow("no serial number")
            << QVariantMap {{machineId, "0123abcd\n"}, {uuid, "U-1"}, {name, "ThinkBox 7"}}
            << QStringLiteral("0123abcd|U-1|ThinkBox 7");
        // A value of nothing but spaces or a line break is skipped together with its separator, so
        // no empty field appears between bars.
        QTest::newRow("blank values are left out")
            << QVariantMap {{machineId, "  \n"}, {serial, "\n"}, {name, "ThinkBox 7"}}
            << QStringLiteral("ThinkBox 7");
        // With no value left there must be no identifier at all. Hashing an empty text would give
        // the machines in this state one common identifier.
        QTest::newRow("nothing readable") << QVariantMap {{machineId, "\n"}} << QString();
    }

    void deviceIdentifierHashesTheReadableInputs()
    {
        QFETCH(QVariantMap, files);
        QFETCH(QString, expectedInput);
        QTemporaryDir root;
        // Rebuilds the relevant part of the file system under a temporary root, so the result does
        // not depend on the machine running the test.
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeFile(root.filePath(it.key()), it.value().toByteArray());
        const QByteArray key = QByteArrayLiteral("test key");

        const std::optional<QString> id = DeviceIdentity::deviceIdentifier(root.path(), key);
        if (expectedInput.isEmpty()) {
            QVERIFY(!id);
            return;
        }
        QVERIFY(id);
        // Works out the expected identifier independently: HMAC-SHA-256 of the joined text,
        // written as 64 hex digits after the prefix.
        const QByteArray hmac = QMessageAuthenticationCode::hash(expectedInput.toUtf8(), key,
                                                                 QCryptographicHash::Sha256);
        QCOMPARE(*id, QStringLiteral("vantorelhw_") + QString::fromLatin1(hmac.toHex()));
        // The raw identity never shows through, and another key gives another identifier.
        QVERIFY(!id->contains(QStringLiteral("0123abcd")));
        QVERIFY(DeviceIdentity::deviceIdentifier(root.path(), "other key") != id);
    }

    void deviceIdentifierOfThisMachineHasTheGivenShape()
    {
        // Reads the real system this time, so only the shape can be checked and not the value.
        // Containers and restricted accounts may have nothing to read, hence the skip.
        const std::optional<QString> id = DeviceIdentity::deviceIdentifier();
        if (!id)
            QSKIP("this machine has no readable identity");
        QVERIFY(
            QRegularExpression(QStringLiteral("^vantorelhw_[0-9a-f]{64}$")).match(*id).hasMatch());
        // Two calls must agree, since an identifier that changed between them would be useless as
        // one.
        QCOMPARE(DeviceIdentity::deviceIdentifier(), id);
    }

    void osVersionHasMajorAndMinorOnly_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("expected");
        QTest::newRow("debian") << "6.1.0-13-amd64"
                                << "linux 6.1";
        QTest::newRow("wsl") << "5.15.90.1-microsoft-standard-WSL2"
                             << "linux 5.15";
        // A missing minor number is written as 0, and a release without any number becomes 0.0, so
        // the text keeps its form of two numbers.
        QTest::newRow("major only") << "7"
                                    << "linux 7.0";
        QTest::newRow("unreadable") << ""
                                    << "linux 0.0";
    }

    void osVersionHasMajorAndMinorOnly()
    {
        QFETCH(QString, release);
        QFETCH(QString, expected);
        QCOMPARE(DeviceIdentity::osVersionString(release), expected);
        // Without an argument the version comes from the running system, of which only the prefix
        // is known in advance.
        QVERIFY(DeviceIdentity::osVersionString().startsWith(QStringLiteral("linux ")));
    }

    void appVersionIsAQuestionMarkWhenUnset()
    {
        QCoreApplication::setApplicationVersion(QString());
        QCOMPARE(DeviceIdentity::appVersionString(), QStringLiteral("?"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1"));
        QCOMPARE(DeviceIdentity::appVersionString(), QStringLiteral("2.0.1"));
        // The application version is global to the process, so it is cleared again for the tests
        // that come after.
        QCoreApplication::setApplicationVersion(QString());
    }

    // ---- daily usage report ----

    void firstPingOfADaySendsTheIdentityOnly()
    {
        ReporterFixture f;
        // Starting sends the first report by itself, without waiting for a tick. No count has been
        // made yet, so the new day alone is the reason for it.
        f.reporter->start();
        QVERIFY(f.server.waitForRequests(1));
        const HttpRequest &request = f.server.requests().at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v2/usage/daily"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QVERIFY(!request.body.contains('\n')); // compact
        QCOMPARE(f.body(0), identityBody());
        // The server sees a request before the reporter has seen the answer, so the stored day may
        // be read only once the reporter is idle.
        QVERIFY(f.waitUntilIdle());
        QCOMPARE(f.defaults.stringValue(DailyUsageReporter::lastPingedKey),
                 QStringLiteral("2026-03-07"));

        // Same day, nothing new: nothing is sent.
        f.reporter->ping();
        // The check comes right after ping, with no turn of the event loop between them: ping
        // decides at once whether there is anything to send.
        QVERIFY(!f.reporter->isReporting());

        // New counts are sent and then taken off the counters.
        f.counters.bump(UsageMetric::messages);
        f.counters.bump(UsageMetric::tilesCreated);
        f.counters.bump(UsageMetric::tilesCreated);
        f.reporter->ping();
        QVERIFY(f.server.waitForRequests(2));
        QCOMPARE(f.body(1), identityBody({{"messages", 1}, {"tilesCreated", 2}}));
        QVERIFY(f.waitUntilIdle());
        QCOMPARE(f.counters.snapshot(), UsageCounts());
        // Three pings in total, counting the one made by start, but only two requests: the one
        // without news left no trace on the server.
        QCOMPARE(f.server.requests().size(), 2);
    }

    void aRejectedReportKeepsTheCountsForTheNextTick()
    {
        DailyUsageReporterOptions options;
        // Shortens the regular tick so that the retry comes within milliseconds. The test itself
        // does not call ping.
        options.pingInterval = 20ms;
        ReporterFixture f(options);
        f.counters.bump(UsageMetric::messages);
        f.counters.bump(UsageMetric::messages);
        bool keptAfterFailure = false;
        // The server has recorded a request by the time its handler runs, so a size of 1 means the
        // first report, which is turned away with a 500.
        f.server.setHandler([&](const HttpRequest &) -> std::optional<HttpResponse> {
            if (f.server.requests().size() == 1)
                return HttpResponse::withStatus(500);
            // Looks at the stored state while the retry is still unanswered. After the failure the
            // day must not be marked as reported, and both messages must still be counted.
            keptAfterFailure = !f.defaults.contains(DailyUsageReporter::lastPingedKey)
                && f.counters.count(UsageMetric::messages) == 2;
            return HttpResponse::withStatus(204);
        });
        f.reporter->start();
        QVERIFY(f.server.waitForRequests(2));
        QVERIFY(keptAfterFailure);
        QCOMPARE(f.body(0), identityBody({{"messages", 2}}));
        // The retry repeats the same report in full, because nothing was taken off after the first
        // attempt.
        QCOMPARE(f.body(1), f.body(0));
        QVERIFY(f.waitUntilIdle());
        QCOMPARE(f.counters.count(UsageMetric::messages), 0);
        QCOMPARE(f.defaults.stringValue(DailyUsageReporter::lastPingedKey),
                 QStringLiteral("2026-03-07"));
    }

    void countsMadeDuringAReportSurviveIt_data()
    {
        QTest::addColumn<bool>("dayChanges");
        QTest::newRow("same day") << false;
        QTest::newRow("the day changes meanwhile") << true;
    }

    void countsMadeDuringAReportSurviveIt()
    {
        QFETCH(bool, dayChanges);
        ReporterFixture f;
        // Marks the day as reported already, so the counts alone cause the report and the day in
        // question is known.
        f.defaults.setValue(DailyUsageReporter::lastPingedKey, QStringLiteral("2026-03-07"));
        f.counters.bump(UsageMetric::messages);
        f.counters.bump(UsageMetric::messages);
        // Runs after the report has been sent and before its answer goes out, which is just when a
        // bump could be lost. It also lets the clock pass midnight in that gap.
        f.server.setHandler([&](const HttpRequest &) -> std::optional<HttpResponse> {
            if (dayChanges)
                f.clock.set(QDate(2026, 3, 8), QTime(0, 0, 5));
            f.counters.bump(UsageMetric::messages);
            return HttpResponse::withStatus(200);
        });
        f.reporter->ping();
        QVERIFY(f.server.waitForRequests(1));
        QVERIFY(f.waitUntilIdle());
        QCOMPARE(f.body(0), identityBody({{"messages", 2}}));
        // The report's own day is recorded; only what it sent comes off that day's counts.
        QCOMPARE(f.defaults.stringValue(DailyUsageReporter::lastPingedKey),
                 QStringLiteral("2026-03-07"));
        // On the same day 2 plus 1 minus the 2 sent leaves 1. After midnight the bump clears the
        // old 2 and starts again at 1; taking the 2 off there as well would floor it to 0 and lose
        // the new message.
        QCOMPARE(f.counters.count(UsageMetric::messages), 1);
        QCOMPARE(f.counters.storedDay(),
                 dayChanges ? QStringLiteral("2026-03-08") : QStringLiteral("2026-03-07"));
    }

    void onlyOneReportIsInFlight()
    {
        ReporterFixture f;
        // An empty optional makes the server keep the request open until respondToHeld, so the
        // report stays in flight for as long as the test needs.
        f.server.setHandler([](const HttpRequest &) { return std::optional<HttpResponse>(); });
        f.counters.bump(UsageMetric::queries);
        f.reporter->ping();
        QVERIFY(f.server.waitForRequests(1));
        f.counters.bump(UsageMetric::queries);
        // This ping falls into the running report and is dropped, not queued: after the answer
        // there is still only one request.
        f.reporter->ping();
        QVERIFY(f.reporter->isReporting());

        f.server.respondToHeld(HttpResponse::withStatus(200));
        QVERIFY(f.waitUntilIdle());
        QCOMPARE(f.server.requests().size(), 1);
        // Two queries counted, one of them sent: the second stays on the counter and goes out with
        // the next ping.
        QCOMPARE(f.counters.count(UsageMetric::queries), 1);

        f.server.setHandler([](const HttpRequest &) { return HttpResponse::withStatus(200); });
        f.reporter->ping();
        QVERIFY(f.server.waitForRequests(2));
        QCOMPARE(f.body(1), identityBody({{"queries", 1}}));
    }

    void startingTwiceStartsOnce()
    {
        ReporterFixture f;
        f.reporter->start();
        // A second start must not send another report, which the request count shows once the
        // reporter is idle.
        f.reporter->start();
        QVERIFY(f.reporter->isStarted());
        QVERIFY(f.server.waitForRequests(1));
        QVERIFY(f.waitUntilIdle());
        QCOMPARE(f.server.requests().size(), 1);
    }

    void activationAndMidnightTriggerReports()
    {
        DailyUsageReporterOptions options;
        options.dayChangeSlack = 0ms;
        ReporterFixture f(options);
        // Puts the clock 50 ms before midnight, so that the reporter's wait for the next day is
        // short in real time. The test clock stands still until it is set again.
        f.clock.set(QDate(2026, 3, 7), QTime(23, 59, 59, 950));
        f.reporter->start();
        QVERIFY(f.server.waitForRequests(1));
        QVERIFY(f.waitUntilIdle());

        // Nothing runs the event loop between the bump and the event, and sendEvent delivers
        // directly, so it is the activation that sends this count.
        f.counters.bump(UsageMetric::tabsOpened);
        QEvent activate(QEvent::ApplicationActivate);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &activate);
        QVERIFY(f.server.waitForRequests(2));
        QCOMPARE(f.body(1), identityBody({{"tabsOpened", 1}}));
        QVERIFY(f.waitUntilIdle());

        // Midnight passes: the new day is reported even without counts.
        f.clock.set(QDate(2026, 3, 8), QTime(0, 0, 1));
        // The test only moves the clock; the reporter has to notice the new day from its own
        // timer. With the slack set to zero that does not take noticeably longer.
        QVERIFY(f.server.waitForRequests(3));
        QCOMPARE(f.body(2), identityBody());
        QVERIFY(f.waitUntilIdle());
        QCOMPARE(f.defaults.stringValue(DailyUsageReporter::lastPingedKey),
                 QStringLiteral("2026-03-08"));
    }

    void waitForNextDay_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("just before midnight") << QTime(23, 59, 59, 900) << qint64(100);
        // Exactly at midnight the wait is a whole day, 86,400,000 ms, and not zero. A wait of zero
        // would fire again and again within the same instant.
        QTest::newRow("at midnight") << QTime(0, 0) << qint64(24 * 3600 * 1000);
        QTest::newRow("midday") << QTime(12, 0) << qint64(12 * 3600 * 1000);
    }

    void waitForNextDay()
    {
        QFETCH(QTime, time);
        QFETCH(qint64, expected);
        // A date away from daylight-saving changes.
        const QDateTime now(QDate(2026, 1, 14), time);
        QCOMPARE(DailyUsageReporter::untilNextDay(now).count(), expected);
    }

    void neverReportsWithoutAddressOrIdentifier_data()
    {
        QTest::addColumn<QString>("baseAddress"); // "server": the local server
        QTest::addColumn<bool>("hasIdentifier");
        // An identifier is present in this row and an address in the next, so each shows that one
        // missing part is enough to stop reporting.
        QTest::newRow("no base address") << QString() << true;
        QTest::newRow("no identifier") << QStringLiteral("server") << false;
        QTest::newRow("plain http to another host")
            << QStringLiteral("http://usage.example") << true;
    }

    void neverReportsWithoutAddressOrIdentifier()
    {
        QFETCH(QString, baseAddress);
        QFETCH(bool, hasIdentifier);
        DailyUsageReporterOptions options;
        options.baseAddress = baseAddress;
        if (!hasIdentifier)
            options.deviceIdentifier = [] {
                return std::optional<QString>();
            };
        // The word server in the table only selects the local server; the fixture then puts the
        // real address in its place.
        ReporterFixture f(options, baseAddress == QLatin1String("server"));
        f.counters.bump(UsageMetric::messages);
        f.reporter->start();
        // Returns at once when no report was begun, so the checks below also hold for a start that
        // does nothing.
        QVERIFY(f.waitUntilIdle());
        QVERIFY(!f.defaults.contains(DailyUsageReporter::lastPingedKey));
        // The message stays on the counter. Refusing to report must not be treated like a report
        // that went through.
        QCOMPARE(f.counters.count(UsageMetric::messages), 1);
        QVERIFY(f.server.requests().isEmpty());
    }

    void closingDuringAReportIsSafe()
    {
        ReporterFixture f;
        f.server.setHandler([](const HttpRequest &) { return std::optional<HttpResponse>(); });
        f.reporter->ping();
        QVERIFY(f.server.waitForRequests(1));
        // Destroys the reporter while its request is open. The answer sent afterwards has no one
        // to receive it, and the day must not be recorded as reported.
        f.reporter.reset();
        f.server.respondToHeld(HttpResponse::withStatus(200));
        QVERIFY(!f.defaults.contains(DailyUsageReporter::lastPingedKey));
    }

    // ---- update checker ----

    void versionOrder_data()
    {
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("newer");
        QTest::newRow("patch") << "0.1.0"
                               << "0.1.1";
        // Compared as text, 0.10.0 would sort before 0.9.0, because the character 1 comes before
        // 9.
        QTest::newRow("numeric, not textual") << "0.9.0"
                                              << "0.10.0";
        QTest::newRow("more parts") << "1.2"
                                    << "1.2.1";
        QTest::newRow("pre-release before release") << "0.3.0-beta.2"
                                                    << "0.3.0";
        // The numbers inside a pre-release are compared as numbers too: beta.10 follows beta.2.
        QTest::newRow("pre-release numbers") << "0.3.0-beta.2"
                                             << "0.3.0-beta.10";
        // A pre-release may also be attached without a dash or dot, and beta ranks below release
        // candidate even though both versions start with 1.0.
        QTest::newRow("beta before rc") << "1.0b3"
                                        << "1.0rc1";
    }

    void versionOrder()
    {
        QFETCH(QString, older);
        QFETCH(QString, newer);
        const auto a = VersionNumber::parse(older);
        const auto b = VersionNumber::parse(newer);
        QVERIFY(a && b);
        QVERIFY(*a < *b);
        // Checked in both directions, since a broken order could call each of the two smaller than
        // the other.
        QVERIFY(!(*b < *a));
        // Missing parts count as zero, so 1.2 and 1.2.0 are the same version and neither is
        // offered as an update to the other.
        QVERIFY(*VersionNumber::parse(QStringLiteral("1.2")) == *VersionNumber::parse("1.2.0"));
        // A text without a number has no place in the order and gives no version at all, so
        // callers have to test the result before using it.
        QVERIFY(!VersionNumber::parse(QStringLiteral("latest")));
    }

    void feedParametersCarryChannelAndDevice()
    {
        AppUpdaterOptions options;
        // No feed address is set, so no check can go out. The parameters can be asked for all the
        // same.
        options.feedUrl = QUrl();
        options.deviceIdentifier = [] {
            return std::optional<QString>(kDeviceId);
        };
        AppUpdater updater(options);
        QCOMPARE(updater.feedParameters(),
                 (QList<FeedParameter> {{QStringLiteral("channel"), QStringLiteral("stable")},
                                        {QStringLiteral("deviceId"), kDeviceId}}));
        // The channel is read when the parameters are asked for, so a change applies to an updater
        // that already exists.
        updater.params().setChannel(QStringLiteral("beta"));
        QCOMPARE(updater.feedParameters().at(0).value, QStringLiteral("beta"));

        AppUpdaterOptions anonymous;
        anonymous.feedUrl = QUrl();
        anonymous.deviceIdentifier = [] {
            return std::optional<QString>();
        };
        AppUpdater noIdentity(anonymous);
        // Without an identifier the parameter is still listed, with an empty value, and so the
        // list keeps its length and order.
        QCOMPARE(noIdentity.feedParameters().at(1),
                 (FeedParameter {QStringLiteral("deviceId"), QString()}));
    }

    void checkOffersOnlyANewerVersionOnItsChannel_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<QString>("offered"); // empty: up to date
        const QString page = QStringLiteral("https://downloads.example/vantorel");
        // The running version is 0.1.0 throughout. Two newer releases are on offer here and the
        // higher one has to win, not the first in the list.
        QTest::newRow("newer release")
            << "stable" << feedOf({feedItem("0.1.5"), feedItem("0.2.0")}) << "0.2.0";
        QTest::newRow("same version") << "stable" << feedOf({feedItem("0.1.0")}) << "";
        QTest::newRow("older version") << "stable" << feedOf({feedItem("0.0.9")}) << "";
        QTest::newRow("beta hidden from stable")
            << "stable" << feedOf({feedItem("0.2.0"), feedItem("0.3.0-beta.1", "beta")}) << "0.2.0";
        // On the beta channel the items without a channel remain candidates; the beta wins here
        // only because 0.3.0-beta.1 is higher than 0.2.0.
        QTest::newRow("beta offered on beta")
            << "beta" << feedOf({feedItem("0.2.0"), feedItem("0.3.0-beta.1", "beta")})
            << "0.3.0-beta.1";
        // The finished 0.3.0 ranks above its own beta, so a user of the beta channel moves on to
        // the release.
        QTest::newRow("release after its beta")
            << "beta" << feedOf({feedItem("0.3.0-beta.1", "beta"), feedItem("0.3.0")}) << "0.3.0";
        // The two highest versions have pages with other schemes. They are passed over one by one,
        // and the search goes on to 0.2.0 instead of ending with nothing.
        QTest::newRow("pages that are not https are never offered")
            << "stable"
            << feedOf({feedItem("0.9.0", {}, "file:///usr/bin/xterm"),
                       feedItem("0.8.0", {}, "http://downloads.example/"), feedItem("0.2.0")})
            << "0.2.0";
    }

    void checkOffersOnlyANewerVersionOnItsChannel()
    {
        QFETCH(QString, channel);
        QFETCH(QByteArray, feed);
        QFETCH(QString, offered);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([&](const HttpRequest &) { return HttpResponse::json(feed); });
        AppUpdaterOptions options;
        // The address already has a query of its own. The updater must add its parameters to it,
        // and the checks below look for product as well as for channel and device.
        options.feedUrl = server.url(QStringLiteral("/appcast.json?product=vantorel"));
        options.currentVersion = QStringLiteral("0.1.0");
        options.deviceIdentifier = [] {
            return std::optional<QString>(kDeviceId);
        };
        AppUpdater updater(options);
        updater.params().setChannel(channel);
        // The spies are attached before the check starts, because a spy records only the signals
        // sent after its creation.
        QSignalSpy found(&updater, &AppUpdater::updateAvailable);
        QSignalSpy current(&updater, &AppUpdater::upToDate);
        QSignalSpy failed(&updater, &AppUpdater::checkFailed);

        updater.checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return !updater.isChecking(); }, 5000));

        QCOMPARE(server.requests().size(), 1);
        const HttpRequest &request = server.requests().at(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path(), QStringLiteral("/appcast.json"));
        const QUrlQuery query = request.query();
        QCOMPARE(query.queryItemValue(QStringLiteral("product")), QStringLiteral("vantorel"));
        QCOMPARE(query.queryItemValue(QStringLiteral("channel")), channel);
        QCOMPARE(query.queryItemValue(QStringLiteral("deviceId")), kDeviceId);
        QCOMPARE(failed.size(), 0);
        // A finished check gives exactly one of the two answers. When there is nothing to offer,
        // the signal carries the running version.
        if (offered.isEmpty()) {
            QCOMPARE(found.size(), 0);
            QCOMPARE(current.size(), 1);
            QCOMPARE(current.at(0).at(0).toString(), QStringLiteral("0.1.0"));
        } else {
            QCOMPARE(current.size(), 0);
            QCOMPARE(found.size(), 1);
            const auto update = found.at(0).at(0).value<AvailableUpdate>();
            QCOMPARE(update.version, offered);
            QCOMPARE(update.downloadPage,
                     QUrl(QStringLiteral("https://downloads.example/vantorel")));
        }
    }

    void feedErrorsReachOnlyAUserWhoAsked_data()
    {
        // A status of 0 is no HTTP status but a mark for the row in which the connection itself is
        // refused.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString unreachable = QStringLiteral("Couldn't reach the update server.");
        const QString unreadable = QStringLiteral("The update information couldn't be read.");
        QTest::newRow("server error") << 500 << QByteArray("{}") << unreachable;
        QTest::newRow("not found") << 404 << QByteArray() << unreachable;
        QTest::newRow("not JSON") << 200 << QByteArray("<rss/>") << unreadable;
        // Valid JSON is not enough: a feed without an items array counts as unreadable, not as one
        // with no updates.
        QTest::newRow("no items") << 200 << QByteArray("{\"version\":\"9.0\"}") << unreadable;
        QTest::newRow("refused connection") << 0 << QByteArray() << unreachable;
        // 4096 bytes against the limit of 1024 set in the test. Spaces alone are not valid JSON
        // either, so the row pins the message for an oversized feed and not the exact limit.
        QTest::newRow("too large") << 200 << QByteArray(4096, ' ') << unreadable;
    }

    void feedErrorsReachOnlyAUserWhoAsked()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([&](const HttpRequest &) { return HttpResponse::json(body, status); });
        AppUpdaterOptions options;
        options.feedUrl = server.url(QStringLiteral("/feed"));
        options.maxFeedBytes = 1024;
        options.deviceIdentifier = [] {
            return std::optional<QString>();
        };
        std::unique_ptr<LocalHttpServer> closed;
        if (status == 0) {
            // A port nothing listens on any more.
            closed = std::make_unique<LocalHttpServer>();
            QVERIFY(closed->listen());
            options.feedUrl = closed->url(QStringLiteral("/feed"));
            closed.reset();
        }
        AppUpdater updater(options);
        QSignalSpy found(&updater, &AppUpdater::updateAvailable);
        QSignalSpy current(&updater, &AppUpdater::upToDate);
        QSignalSpy failed(&updater, &AppUpdater::checkFailed);

        // The same failure is met twice, first by a background check. It has to end without a
        // signal, which makes the single one counted further down belong to the user's check.
        updater.checkForUpdatesInBackground();
        QVERIFY(QTest::qWaitFor([&] { return !updater.isChecking(); }, 5000));
        QCOMPARE(failed.size(), 0);

        updater.checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return !updater.isChecking(); }, 5000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), message);
        // A failed check must not also claim that the app is up to date or that an update was
        // found.
        QCOMPARE(found.size() + current.size(), 0);
    }

    void checkingNeedsASafeFeedAddress_data()
    {
        QTest::addColumn<QUrl>("feedUrl");
        QTest::newRow("no address") << QUrl();
        QTest::newRow("plain http to another host") << QUrl("http://updates.example/feed");
        QTest::newRow("another scheme") << QUrl("ftp://updates.example/feed");
    }

    void checkingNeedsASafeFeedAddress()
    {
        QFETCH(QUrl, feedUrl);
        AppUpdaterOptions options;
        options.feedUrl = feedUrl;
        AppUpdater updater(options);
        QVERIFY(!updater.canCheckForUpdates());
        QSignalSpy failed(&updater, &AppUpdater::checkFailed);
        // A background check without a usable address does nothing, and says nothing. It does not
        // even count as running.
        updater.checkForUpdatesInBackground();
        QVERIFY(!updater.isChecking());
        QCOMPARE(failed.size(), 0);
        // The user gets the refusal straight away. No event loop runs between the call and the
        // check, so the signal has to be sent from within checkForUpdates.
        updater.checkForUpdates();
        QVERIFY(!updater.isChecking());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Checking for updates isn't available in this build."));
    }

    void aRequestDuringACheckJoinsIt()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        // Keeps the first check open, so the two requests that follow are sure to arrive while it
        // is running.
        server.setHandler([](const HttpRequest &) { return std::optional<HttpResponse>(); });
        AppUpdaterOptions options;
        options.feedUrl = server.url(QStringLiteral("/feed"));
        options.currentVersion = QStringLiteral("0.1.0");
        AppUpdater updater(options);
        QSignalSpy current(&updater, &AppUpdater::upToDate);

        updater.checkForUpdatesInBackground();
        QVERIFY(server.waitForRequests(1));
        // Joining turns the silent background check into one that reports its outcome.
        updater.checkForUpdates();
        // A background request that comes later must not make the check silent again, or the user
        // would wait for an answer in vain.
        updater.checkForUpdatesInBackground();
        server.respondToHeld(HttpResponse::json(feedOf({feedItem("0.1.0")})));
        QVERIFY(QTest::qWaitFor([&] { return !updater.isChecking(); }, 5000));
        QCOMPARE(server.requests().size(), 1);
        // One request and one signal for three calls. The feed offers only the running version, so
        // the answer is that the app is up to date.
        QCOMPARE(current.size(), 1);
    }

    void scheduledChecksRunOnTheirOwn()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest &) { return HttpResponse::json(feedOf({})); });
        AppUpdaterOptions options;
        options.feedUrl = server.url(QStringLiteral("/feed"));
        // Checks repeat by themselves from construction on; the test calls neither of the check
        // methods.
        options.scheduledCheckInterval = 10ms;
        AppUpdater updater(options);
        QSignalSpy current(&updater, &AppUpdater::upToDate);
        // The second check starts only once the first has ended, silently.
        QVERIFY(server.waitForRequests(2));
        QCOMPARE(current.size(), 0);
    }

    void aTricklingFeedEndsAtTheDeadlineAndAnswersEveryone()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest &) { return std::optional<HttpResponse>(); });
        AppUpdaterOptions options;
        options.feedUrl = server.url(QStringLiteral("/feed"));
        // The limit covers the whole request from start to end. It is longer than the 100 ms
        // between bytes, so a limit on silence alone would not be reached.
        options.requestTimeout = 600ms;
        AppUpdater updater(options);
        QSignalSpy failed(&updater, &AppUpdater::checkFailed);
        updater.checkForUpdatesInBackground();
        QVERIFY(server.waitForRequests(1));
        // Promises 100,000 bytes and sends one, so the answer stays unfinished. At ten bytes a
        // second the rest would take close to three hours.
        QVERIFY(server.writeToHeld("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{"));
        // A byte every 100 ms keeps an inactivity timer happy forever.
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, &server, [&server] { server.writeToHeld(" "); });
        trickle.start(100);
        // The user asks while the background check is already stalled. Having joined it, the user
        // must get the failure when the deadline ends it.
        updater.checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return !updater.isChecking(); }, 5000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Couldn't reach the update server."));
    }

    void hugeAnswersAreReadNoFurtherThanTheCap_data()
    {
        QTest::addColumn<bool>("reporter");
        QTest::newRow("update feed") << false;
        QTest::newRow("usage report") << true;
    }

    void hugeAnswersAreReadNoFurtherThanTheCap()
    {
        QFETCH(bool, reporter);
        // 300 MiB, far more than either client has use for. The bound checked at the end, 32 MiB,
        // is about a tenth of it and leaves room for data already on its way when the client
        // stops.
        constexpr qint64 kOffered = 300LL * 1024 * 1024;
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: "
            + QByteArray::number(kOffered) + "\r\n\r\n";
        std::unique_ptr<ReporterFixture> report;
        std::unique_ptr<AppUpdater> updater;
        LocalHttpServer feed;
        // The reporter's fixture brings its own listening server, so only the updater uses the
        // local one. From here on both cases run through this pointer.
        LocalHttpServer *server = &feed;
        if (reporter) {
            report = std::make_unique<ReporterFixture>();
            server = &report->server;
        } else {
            QVERIFY(feed.listen());
            AppUpdaterOptions options;
            options.feedUrl = feed.url(QStringLiteral("/feed"));
            updater = std::make_unique<AppUpdater>(options);
        }
        server->setHandler([](const HttpRequest &) { return std::optional<HttpResponse>(); });
        if (reporter)
            report->reporter->ping();
        else
            updater->checkForUpdates();
        QVERIFY(server->waitForRequests(1));
        // Sends the head first and then a body of the promised length. It can start only once a
        // request is being held, hence the wait before it.
        server->streamToHeld(head, kOffered);
        // Finishing matters as much as stopping early: a client that gave up reading but kept the
        // request open would stay busy and fail here.
        QVERIFY(QTest::qWaitFor(
            [&] { return reporter ? !report->reporter->isReporting() : !updater->isChecking(); },
            20000));
        // The client stopped reading near its cap, not hundreds of megabytes later.
        QVERIFY2(server->streamedBytes() < 32LL * 1024 * 1024,
                 qPrintable(QString::number(server->streamedBytes())));
    }

    void closingDuringACheckIsSafe()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const HttpRequest &) { return std::optional<HttpResponse>(); });
        AppUpdaterOptions options;
        options.feedUrl = server.url(QStringLiteral("/feed"));
        auto updater = std::make_unique<AppUpdater>(options);
        updater->checkForUpdates();
        QVERIFY(server.waitForRequests(1));
        // Destroys the updater in the middle of its check. The answer that follows must not reach
        // the object that is gone.
        updater.reset();
        server.respondToHeld(HttpResponse::json(feedOf({})));
    }

    // ---- memory relief ----

    void aBurstOfRequestsGivesOneRelief()
    {
        // The test's own scheduler collects jobs here instead of starting a timer, so delays can
        // be read off and jobs run by hand at a chosen moment.
        struct Pending
        {
            std::chrono::milliseconds delay;
            std::function<void()> job;
        };
        QList<Pending> pending;
        int reliefs = 0;
        PressureRelief relief(
            1s, [&] { ++reliefs; },
            [&](std::chrono::milliseconds delay, std::function<void()> job) {
                pending.append({delay, std::move(job)});
            });

        // Ten requests, one job: while a relief is scheduled, further requests are absorbed by it
        // and do not push it back.
        for (int i = 0; i < 10; ++i)
            relief.schedule();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.at(0).delay, 1000ms);
        QVERIFY(relief.isScheduled());

        // The job is taken out of the list before it runs, so the list is empty again for the next
        // count.
        pending.takeFirst().job();
        QCOMPARE(reliefs, 1);
        QVERIFY(!relief.isScheduled());

        // Once the relief has run, a new request has to schedule a new job. If the scheduled state
        // were not reset, there would be one relief and no more.
        relief.schedule();
        QCOMPARE(pending.size(), 1);
        pending.takeFirst().job();
        QCOMPARE(reliefs, 2);
    }

    void reliefRunsOnAWorkerAndRequestsMayComeFromAnyThread()
    {
        // Written on a worker thread and read here, hence atomic. They are declared outside the
        // block so that they outlive the relief whose function writes to them.
        std::atomic<int> reliefs {0};
        std::atomic<QThread *> reliefThread {nullptr};
        QThread *const mainThread = QThread::currentThread();
        {
            PressureRelief relief(20ms, [&] {
                reliefThread = QThread::currentThread();
                ++reliefs;
            });
            QThreadPool pool;
            for (int i = 0; i < 8; ++i)
                pool.start([&relief] { relief.schedule(); });
            // Waits until the eight requests from the pool's threads have been made; together they
            // should lead to a single relief.
            pool.waitForDone();
            QTRY_COMPARE(reliefs.load(), 1);
            // The counter goes up inside the relief itself, so the relief may still be marked as
            // scheduled at that moment. A request made then would be absorbed, and the count would
            // stay at 1.
            QTRY_VERIFY(!relief.isScheduled());
            relief.schedule();
            QTRY_COMPARE(reliefs.load(), 2);
        }
        // The relief must not run on the thread that owns the event loop, where it would hold up
        // the user interface.
        QVERIFY(reliefThread.load() != mainThread);
        // The process-wide relief can be asked for at any time.
        MemoryStats::schedulePressureRelief();
        MemoryStats::schedulePressureRelief();
    }
};

VANTOREL_TEST_MAIN(AppTest)

#include "tst_app.moc"
