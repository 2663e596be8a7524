#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace vantorel {

// The locale's short time format with seconds after the minutes (its own separator, its AM/PM
// marker where it has one): "3:04:05 PM" in en_US, "15:04:05" in de_DE.
QString consoleTimeFormat(const QLocale &locale);
QString consoleTimeText(const QDateTime &timestamp, const QLocale &locale);

// Counts as plain integers, never grouped: "12345r", "15ms".
QString consoleRowCountText(qint64 rows);
QString consoleDurationText(qint64 milliseconds);

} // namespace vantorel
