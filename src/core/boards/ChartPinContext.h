#pragma once

#include "core/kit/ConnectionTheme.h"

#include <QString>
#include <QUuid>

namespace vantorel {

// What a chart needs to offer pinning itself to a board of the connection.
struct ChartPinContext
{
    QUuid connectionID;
    QString sql;
    QString defaultName;
    ConnectionTheme theme;
};

} // namespace vantorel
