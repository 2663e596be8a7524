#pragma once

#include <QString>

namespace vantorel {

// The two layouts of the connections home.
enum class ConnectionsViewMode { cards, list };

inline QString rawValue(ConnectionsViewMode mode)
{
    return mode == ConnectionsViewMode::list ? QStringLiteral("list") : QStringLiteral("cards");
}

// Only the exact text "list" gives the list; anything else stored gives cards.
inline ConnectionsViewMode connectionsViewMode(const QString &raw)
{
    return raw == QLatin1String("list") ? ConnectionsViewMode::list : ConnectionsViewMode::cards;
}

} // namespace vantorel
