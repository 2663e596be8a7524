#pragma once

#include "core/database/DatabaseEngine.h"

#include <QString>
#include <optional>

namespace vantorel {

// What the engine picker's card of one engine shows. An engine that is not offered yet has a
// symbol instead of an image, a "Soon" badge, and ignores clicks.
struct DriverCardContent
{
    QString imageResource; // empty when the card shows a symbol
    QString symbol;
    QString name;
    QString subtitle;
    bool clickable = true;
    QString badge;

    static DriverCardContent of(DatabaseEngine engine);
    // "Import from TablePlus", or with the count of connections found when there is one.
    static QString tablePlusTitle(std::optional<qint64> count);
};

} // namespace vantorel
