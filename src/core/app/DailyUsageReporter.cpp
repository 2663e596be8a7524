/*
 * Sends the usage counters and a few facts about the machine to the usage service, and clears what
 * was accepted. After start(), the timers and application activation all lead to ping, which
 * decides whether anything is due and takes a snapshot; report awaits send and settles the result.
 * m_reporting keeps reports from overlapping, and the stored last day together with the counters
 * tells ping whether to send. Copies of the m_lifetime token let a report that wakes during
 * destruction stop before it touches members.
 */
#include "DailyUsageReporter.h"

#include "DeviceIdentity.h"
#include "ServiceUrl.h"
#include "core/platform/BoundedReply.h"
#include "core/platform/UserDefaults.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vantorel {

QString configuredUsageReportBaseAddress()
{
    return QStringLiteral(VANTOREL_USAGE_REPORT_URL);
}

DailyUsageReporter &DailyUsageReporter::shared()
{
    // Created on first use and not deleted at exit, so the destructor doesn't run for this
    // instance.
    static DailyUsageReporter *reporter
        = new DailyUsageReporter(UsageCounters::standard(), UserDefaults::standard());
    return *reporter;
}

DailyUsageReporter::DailyUsageReporter(UsageCounters &counters, UserDefaults &defaults,
                                       DailyUsageReporterOptions options, QObject *parent)
    : QObject(parent), m_counters(counters), m_defaults(defaults), m_options(std::move(options))
{
    if (!m_options.deviceIdentifier)
        m_options.deviceIdentifier = [] {
            return DeviceIdentity::deviceIdentifier();
        };
    if (!m_options.osVersion)
        m_options.osVersion = [] {
            return DeviceIdentity::osVersionString();
        };
    if (!m_options.appVersion)
        m_options.appVersion = [] {
            return DeviceIdentity::appVersionString();
        };
    m_network = new QNetworkAccessManager(this);

    m_hourly.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_hourly, &QTimer::timeout, this, &DailyUsageReporter::ping);
    // No day-change signal exists: wait for local midnight, then wait for the next one.
    m_dayChange.setSingleShot(true);
    m_dayChange.setTimerType(Qt::PreciseTimer);
    connect(&m_dayChange, &QTimer::timeout, this, [this] {
        // Armed again before the ping, since a single-shot timer stops after firing; the wait for
        // the next midnight thus doesn't depend on what ping decides.
        armDayChange();
        ping();
    });
}

DailyUsageReporter::~DailyUsageReporter()
{
    // The filter was installed only by start(), so there is nothing to remove before that.
    if (QCoreApplication *app = QCoreApplication::instance(); app && m_started)
        app->removeEventFilter(this);
    // Wakes a pending report so it ends without touching this object.
    m_lifetime.cancel();
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        reply->abort();
}

void DailyUsageReporter::start()
{
    if (m_started)
        return;
    m_started = true;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    m_hourly.start(m_options.pingInterval);
    armDayChange();
    ping();
}

bool DailyUsageReporter::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees the events of other objects as well, hence the test
    // of watched. The queued call lets the activation finish first, and passing on the base result
    // leaves the event undisturbed.
    if (event->type() == QEvent::ApplicationActivate && watched == QCoreApplication::instance())
        QMetaObject::invokeMethod(this, &DailyUsageReporter::ping, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

std::chrono::milliseconds DailyUsageReporter::untilNextDay(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    // Where a zone skips midnight, Qt moves the time forward to the first valid one.
    const QDateTime nextDay(local.date().addDays(1), QTime(0, 0));
    // At 23:59:30 this gives 30,000 ms, and armDayChange adds its slack, by default one second.
    // msecsTo measures real elapsed time, so a day shortened or lengthened by a clock change is
    // waited out correctly. The lower bound keeps the timer from getting a negative interval.
    return std::chrono::milliseconds(std::max<qint64>(local.msecsTo(nextDay), 0));
}

void DailyUsageReporter::armDayChange()
{
    m_dayChange.start(untilNextDay(m_counters.now()) + m_options.dayChangeSlack);
}

void DailyUsageReporter::ping()
{
    if (m_options.baseAddress.isEmpty())
        return;
    // The snapshot a running report sent is not yet subtracted; sending it again would count
    // it twice. The next trigger reports what is left.
    if (m_reporting)
        return;
    const std::optional<QString> deviceId = m_options.deviceIdentifier();
    // Without an identifier nothing is sent and the day stays unreported, so a later trigger tries
    // again.
    if (!deviceId)
        return;
    const QString today = dayString();
    const std::optional<QString> last = m_defaults.stringValue(lastPingedKey);
    const UsageCounts counters = m_counters.snapshot();
    // A day without any counted action is still reported once; after that, only new counts cause
    // another report.
    if (last == today && counters.isEmpty())
        return;
    // Set before the call because report runs immediately and can finish without suspending, for
    // example when send refuses the address. Setting it afterwards would leave it true and stop
    // later reports.
    m_reporting = true;
    report(*deviceId, counters, today, m_lifetime);
}

QCoro::Task<> DailyUsageReporter::report(QString deviceId, UsageCounts counters, QString day,
                                         CancellationToken token)
{
    const bool accepted = co_await send(deviceId, counters);
    if (token.isCancelled())
        co_return;
    m_reporting = false;
    // The day and the counters stay as they were, so the next trigger sends these counts again
    // along with newer ones.
    if (!accepted)
        co_return;
    // This is the day ping saw, not the current one: a report begun just before midnight and
    // accepted after it leaves the new day still to be reported. If 3 actions were sent and 2 more
    // counted meanwhile, subtracting the 3 keeps the 2 for the next report.
    m_defaults.setValue(lastPingedKey, day);
    // Counts of a day that began during the report were not part of it.
    if (m_counters.storedDay() == day)
        m_counters.subtractSent(counters);
}

QCoro::Task<bool> DailyUsageReporter::send(QString deviceId, UsageCounts counters)
{
    QString base = m_options.baseAddress;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + reportPath, QUrl::StrictMode);
    if (!ServiceUrl::isPermitted(url))
        co_return false;

    QJsonObject body {
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("os"), m_options.osVersion()},
        {QStringLiteral("appVersion"), m_options.appVersion()},
    };
    for (auto it = counters.cbegin(); it != counters.cend(); ++it) {
        if (it.value() > 0)
            body.insert(it.key(), it.value());
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(m_options.requestTimeout.count()));
    QNetworkReply *reply
        = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Only the status matters; a peer's body is read no further than a small cap.
    auto reading = readBoundedReply(reply, {m_options.maxReplyBytes, m_options.requestTimeout});
    const BoundedReplyBody answer = co_await reading;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply cancelled because its body passed the cap still has a usable status, so tooLarge
    // exempts it from the cancellation test. Other error replies fall through to the status range,
    // where a 404 or 500 is refused.
    if (answer.timedOut || !status.isValid()
        || (reply->error() == QNetworkReply::OperationCanceledError && !answer.tooLarge))
        co_return false;
    const int code = status.toInt();
    co_return code >= 200 && code <= 299;
}

} // namespace vantorel
