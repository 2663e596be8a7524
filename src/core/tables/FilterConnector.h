#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace vantorel {

// How a filter clause joins the one before it; the raw text is the word written into SQL.
enum class FilterConnector { and_, or_ };

QString rawValue(FilterConnector connector);
std::optional<FilterConnector> filterConnectorFromRawValue(const QString &raw);

inline size_t qHash(FilterConnector connector, size_t seed = 0) noexcept
{
    return qHash(rawValue(connector), seed);
}

} // namespace vantorel
