/*
 * Writes and reads integers in a given locale with digit grouping switched off both ways.
 */
#include "PortNumberText.h"

namespace vantorel {

namespace {

QLocale ungrouped(QLocale locale)
{
    // Adds to the options the locale already has; the by-value copy leaves the caller's unchanged.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator
                            | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

QString PortNumberText::format(qint64 value, const QLocale &locale)
{
    return ungrouped(locale).toString(value);
}

std::optional<qint64> PortNumberText::parse(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const qint64 value = ungrouped(locale).toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace vantorel
