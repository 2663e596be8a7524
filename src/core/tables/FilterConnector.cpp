/*
 * Converts connectors to and from their SQL words. Reading is exact and case-sensitive, so "and"
 * gives nullopt.
 */
#include "FilterConnector.h"

namespace vantorel {

QString rawValue(FilterConnector connector)
{
    return connector == FilterConnector::and_ ? QStringLiteral("AND") : QStringLiteral("OR");
}

std::optional<FilterConnector> filterConnectorFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("AND"))
        return FilterConnector::and_;
    if (raw == QLatin1String("OR"))
        return FilterConnector::or_;
    return std::nullopt;
}

} // namespace vantorel
