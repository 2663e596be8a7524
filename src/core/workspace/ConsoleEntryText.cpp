/*
 * Formats the times, row counts and durations of console entries; a short time format without
 * seconds gets them inserted right after its minutes field, ahead of any AM/PM marker.
 */
#include "ConsoleEntryText.h"

namespace vantorel {

namespace {

struct FieldSpan
{
    qsizetype start = -1;
    qsizetype end = -1;
};

// The minutes field of a time format, outside quoted literal text; start -1 when none.
FieldSpan minutesField(const QString &format)
{
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A doubled quote toggles twice and so leaves the state as it was.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('m'))
            continue;
        // Takes the whole run of letters: "HH:mm" gives start 3 and end 5, so the seconds go in
        // behind both.
        qsizetype end = i;
        while (end < format.size() && format.at(end) == QLatin1Char('m'))
            ++end;
        return {i, end};
    }
    return {};
}

} // namespace

QString consoleTimeFormat(const QLocale &locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (format.contains(QLatin1Char('s')))
        return format;
    const FieldSpan minutes = minutesField(format);
    if (minutes.start < 0)
        return locale.timeFormat(QLocale::LongFormat);
    // The seconds take the separator that stands before the minutes ("H.mm" gives "H.mm.ss").
    const QChar before = minutes.start > 0 ? format.at(minutes.start - 1) : QChar();
    // Minutes at the very start or right after a letter offer no separator, so a colon is used.
    const QChar separator = before.isNull() || before.isLetter() ? QLatin1Char(':') : before;
    format.insert(minutes.end, separator + QStringLiteral("ss"));
    return format;
}

QString consoleTimeText(const QDateTime &timestamp, const QLocale &locale)
{
    return locale.toString(timestamp.toLocalTime().time(), consoleTimeFormat(locale));
}

QString consoleRowCountText(qint64 rows)
{
    return QString::number(rows) + QLatin1Char('r');
}

QString consoleDurationText(qint64 milliseconds)
{
    return QString::number(milliseconds) + QStringLiteral("ms");
}

} // namespace vantorel
