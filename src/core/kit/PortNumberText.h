#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace vantorel {

// A port number as the user reads and types it: an integer in their locale, never grouped,
// any value a signed 64-bit integer holds (no range check).
class PortNumberText
{
public:
    static QString format(qint64 value, const QLocale &locale);
    static std::optional<qint64> parse(const QString &text, const QLocale &locale);
};

} // namespace vantorel
