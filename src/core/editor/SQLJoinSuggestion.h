#pragma once

#include "core/database/SchemaKind.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace vantorel {

// A ready JOIN clause offered by completion: the relation to join, its alias and the ON
// condition that links it to a relation already in the statement.
struct SQLJoinSuggestion
{
    // How the joined relation relates to the relation in the statement.
    enum class Direction { inbound, outbound, selfRef, none };

    QString targetSchema;
    QString targetTable;
    QString alias;
    // Without the word ON; empty when no condition is known.
    QString onClause;
    Direction direction = Direction::none;
    // Column pairs of the foreign key (1 for a single-column key).
    int fkCount = 1;
    // Shown after the name when the same relation is offered more than once.
    std::optional<QString> disambiguator;

    // The raw text is the case name.
    static QString rawValue(Direction direction);
    static std::optional<Direction> directionFromRaw(const QString &raw);
    // The arrow shown in the item's detail.
    static QString glyph(Direction direction);

    friend bool operator==(const SQLJoinSuggestion &, const SQLJoinSuggestion &) = default;
};

inline size_t qHash(const SQLJoinSuggestion &s, size_t seed = 0) noexcept
{
    return qHashOptional(s.disambiguator,
                         qHashMulti(seed, s.targetSchema, s.targetTable, s.alias, s.onClause,
                                    SQLJoinSuggestion::rawValue(s.direction), s.fkCount));
}

} // namespace vantorel
