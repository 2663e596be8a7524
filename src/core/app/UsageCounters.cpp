/*
 * Counts user actions per day, with the numbers held in the user defaults and not in the object.
 * bump and snapshot go through rollover first, which drops counts of another day, while count and
 * subtractSent work on whatever is stored. The free functions at the end forward to one shared
 * UsageCounters.
 */
#include "UsageCounters.h"

#include "core/platform/UserDefaults.h"

#include <QLocale>
#include <algorithm>

namespace vantorel {

// These names are also the ends of the storage keys, so changing one leaves the count stored under
// the old name unread.
QString usageMetricName(UsageMetric metric)
{
    switch (metric) {
    case UsageMetric::messages:
        return QStringLiteral("messages");
    case UsageMetric::queries:
        return QStringLiteral("queries");
    case UsageMetric::tabsOpened:
        return QStringLiteral("tabsOpened");
    case UsageMetric::boardsOpened:
        return QStringLiteral("boardsOpened");
    case UsageMetric::tilesCreated:
        return QStringLiteral("tilesCreated");
    case UsageMetric::savedQueries:
        return QStringLiteral("savedQueries");
    }
    return {};
}

// rollover, snapshot and subtractSent all walk this list. A metric missing from it would still be
// bumped, but not cleared, reported or lowered.
const QList<UsageMetric> &allUsageMetrics()
{
    static const QList<UsageMetric> metrics {UsageMetric::messages,     UsageMetric::queries,
                                             UsageMetric::tabsOpened,   UsageMetric::boardsOpened,
                                             UsageMetric::tilesCreated, UsageMetric::savedQueries};
    return metrics;
}

UsageCounters::UsageCounters(UserDefaults &defaults, Clock now)
    : m_defaults(defaults), m_now(std::move(now))
{ }

UsageCounters &UsageCounters::standard()
{
    // Allocated once and not deleted, so the object stays valid while other statics are destroyed
    // at exit.
    static UsageCounters *counters = new UsageCounters(UserDefaults::standard());
    return *counters;
}

QString UsageCounters::storageKey(UsageMetric metric)
{
    return QStringLiteral("usage.counters.") + usageMetricName(metric);
}

QString UsageCounters::dayString(const QDate &date)
{
    // The C locale formats with the Gregorian calendar and ASCII digits.
    return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd"));
}

QString UsageCounters::usageDayString() const
{
    // The day turns at local midnight: 23:30 UTC on 1 May already counts for 2 May at UTC+2.
    return dayString(m_now().toLocalTime().date());
}

std::optional<QString> UsageCounters::storedDay() const
{
    return m_defaults.stringValue(dayKey);
}

void UsageCounters::rollover()
{
    const QString today = usageDayString();
    // Tests for a different day, not a later one, so a clock set back also clears the counts. With
    // no day stored the values differ too, and the first call writes today.
    if (storedDay() == today)
        return;
    for (UsageMetric metric : allUsageMetrics())
        m_defaults.remove(storageKey(metric));
    // Written after the counts are removed: if the work stopped earlier, the old day would still
    // stand and the next call would clear again.
    m_defaults.setValue(dayKey, today);
}

qint64 UsageCounters::count(UsageMetric metric) const
{
    return m_defaults.integerValue(storageKey(metric), 0);
}

void UsageCounters::bump(UsageMetric metric)
{
    rollover();
    m_defaults.setValue(storageKey(metric), qlonglong(count(metric) + 1));
}

UsageCounts UsageCounters::snapshot()
{
    rollover();
    UsageCounts counts;
    for (UsageMetric metric : allUsageMetrics()) {
        const qint64 n = count(metric);
        if (n > 0)
            counts.insert(usageMetricName(metric), n);
    }
    return counts;
}

void UsageCounters::subtractSent(const UsageCounts &sent)
{
    for (UsageMetric metric : allUsageMetrics()) {
        const auto it = sent.constFind(usageMetricName(metric));
        if (it == sent.constEnd())
            continue;
        // Subtracting keeps what was bumped after the snapshot: 5 sent and 7 stored leaves 2. If
        // the counts were cleared in between, 1 stored less 5 sent is held at 0.
        m_defaults.setValue(storageKey(metric),
                            qlonglong(std::max<qint64>(count(metric) - *it, 0)));
    }
}

QString usageDayString()
{
    return UsageCounters::standard().usageDayString();
}

void usageCountersRollover()
{
    UsageCounters::standard().rollover();
}

void usageCountersBump(UsageMetric metric)
{
    UsageCounters::standard().bump(metric);
}

UsageCounts usageCountersSnapshot()
{
    return UsageCounters::standard().snapshot();
}

void usageCountersSubtractSent(const UsageCounts &sent)
{
    UsageCounters::standard().subtractSent(sent);
}

} // namespace vantorel
