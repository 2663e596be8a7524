#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace vantorel {

class UserDefaults;

// The actions counted per day; the name of a case is also its name in storage and in the
// daily report.
enum class UsageMetric { messages, queries, tabsOpened, boardsOpened, tilesCreated, savedQueries };

// Metric name → count, holding only counts above zero.
using UsageCounts = QMap<QString, qint64>;

QString usageMetricName(UsageMetric metric);
const QList<UsageMetric> &allUsageMetrics();

// Per-day usage counts in the user defaults ("usage.counters.day" and
// "usage.counters.<metric>"). They belong to one day: the first bump or snapshot on a new day
// clears them, and a successful report lowers them by what it sent.
class UsageCounters
{
public:
    using Clock = std::function<QDateTime()>;

    static inline const QString dayKey = QStringLiteral("usage.counters.day");

    explicit UsageCounters(UserDefaults &defaults, Clock now = &QDateTime::currentDateTime);

    // The counters of the standard user defaults, on the system clock.
    static UsageCounters &standard();

    static QString storageKey(UsageMetric metric);
    // "yyyy-MM-dd" in Western digits on the Gregorian calendar, whatever the user's locale.
    static QString dayString(const QDate &date);

    QDateTime now() const { return m_now(); }
    QString usageDayString() const;
    // The day the stored counts belong to, if any.
    std::optional<QString> storedDay() const;

    void rollover();
    void bump(UsageMetric metric);
    UsageCounts snapshot();
    // Names that are not metrics are skipped; counts never go below zero. No roll-over first.
    void subtractSent(const UsageCounts &sent);

    qint64 count(UsageMetric metric) const;

private:
    UserDefaults &m_defaults;
    Clock m_now;
};

// The process-wide counters, for the places that count actions.
QString usageDayString();
void usageCountersRollover();
void usageCountersBump(UsageMetric metric);
UsageCounts usageCountersSnapshot();
void usageCountersSubtractSent(const UsageCounts &sent);

} // namespace vantorel
