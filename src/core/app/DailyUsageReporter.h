#pragma once

#include "UsageCounters.h"
#include "core/platform/CancellationToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vantorel {

class UserDefaults;

// The base address of the usage service this build was configured with; empty when none.
QString configuredUsageReportBaseAddress();

struct DailyUsageReporterOptions
{
    // Scheme and host of the usage service; empty turns reporting off.
    QString baseAddress = configuredUsageReportBaseAddress();
    std::chrono::milliseconds pingInterval {std::chrono::hours(1)};
    std::chrono::milliseconds requestTimeout {std::chrono::seconds(12)};
    // The service answers with a status; anything longer than this is not read.
    qint64 maxReplyBytes = 64 * 1024;
    // Added to the wait for local midnight, so the day has surely changed when it fires.
    std::chrono::milliseconds dayChangeSlack {std::chrono::seconds(1)};
    // Default to this machine's values; tests give their own.
    std::function<std::optional<QString>()> deviceIdentifier;
    std::function<QString()> osVersion;
    std::function<QString()> appVersion;
};

// Posts the day's usage once a day, and again that day whenever new actions were counted:
// the anonymous device identifier, the OS and app versions and the non-zero counters. A
// report that the service accepts marks the day as reported and subtracts what it sent.
// Triggers: start, the application becoming active, local midnight and an hourly timer.
// Failures are silent; the next trigger tries again. One report is in flight at a time.
class DailyUsageReporter : public QObject
{
    Q_OBJECT
public:
    static inline const QString lastPingedKey = QStringLiteral("usage.lastPingedDay");
    static inline const QString reportPath = QStringLiteral("/v2/usage/daily");

    // The reporter of the process, over the standard counters and defaults.
    static DailyUsageReporter &shared();

    DailyUsageReporter(UsageCounters &counters, UserDefaults &defaults,
                       DailyUsageReporterOptions options = {}, QObject *parent = nullptr);
    ~DailyUsageReporter() override;

    // Idempotent: the observers and timers are set up once.
    void start();
    bool isStarted() const { return m_started; }
    // Reports now when the day has not been reported yet or new counts wait; returns at once.
    void ping();
    bool isReporting() const { return m_reporting; }

    // True when the service accepted the report.
    QCoro::Task<bool> send(QString deviceId, UsageCounts counters);

    QString dayString() const { return m_counters.usageDayString(); }

    // How long from now until the next local day has begun.
    static std::chrono::milliseconds untilNextDay(const QDateTime &now);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> report(QString deviceId, UsageCounts counters, QString day,
                         CancellationToken token);
    void armDayChange();

    UsageCounters &m_counters;
    UserDefaults &m_defaults;
    DailyUsageReporterOptions m_options;
    bool m_started = false;
    bool m_reporting = false;
    CancellationToken m_lifetime;
    QNetworkAccessManager *m_network = nullptr;
    QTimer m_hourly;
    QTimer m_dayChange;
};

} // namespace vantorel
