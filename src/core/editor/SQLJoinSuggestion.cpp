/*
 * Converts join directions to and from their raw text and gives each its arrow.
 */
#include "SQLJoinSuggestion.h"

namespace vantorel {

QString SQLJoinSuggestion::rawValue(Direction direction)
{
    switch (direction) {
    case Direction::inbound:
        return QStringLiteral("inbound");
    case Direction::outbound:
        return QStringLiteral("outbound");
    case Direction::selfRef:
        return QStringLiteral("selfRef");
    case Direction::none:
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enum.
        break;
    }
    return QStringLiteral("none");
}

std::optional<SQLJoinSuggestion::Direction> SQLJoinSuggestion::directionFromRaw(const QString &raw)
{
    // The cases are listed by hand, so a new direction must be added here too or its raw text will
    // not be read back. Going through rawValue keeps both conversions in step.
    for (Direction d :
         {Direction::inbound, Direction::outbound, Direction::selfRef, Direction::none}) {
        if (raw == rawValue(d))
            return d;
    }
    return std::nullopt;
}

QString SQLJoinSuggestion::glyph(Direction direction)
{
    switch (direction) {
    case Direction::inbound:
        return QStringLiteral("\u2197");
    case Direction::outbound:
        return QStringLiteral("\u2199");
    case Direction::selfRef:
        return QStringLiteral("\u21BB");
    case Direction::none:
        break;
    }
    return QStringLiteral("\u22EF");
}

} // namespace vantorel
