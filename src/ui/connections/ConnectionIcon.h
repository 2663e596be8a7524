#pragma once

#include "core/database/DatabaseEngine.h"

#include <QRectF>
#include <QString>

class QPainter;

namespace vantorel {

// The engine badge of a connection: the engine's mark on a rounded square tinted with the
// swatch of the connection's theme.
class ConnectionIcon
{
public:
    static void paint(QPainter &painter, const QRectF &rect, const QString &themeID,
                      DatabaseEngine engine);
    // The image resource of the engine's mark; empty for ClickHouse, drawn as a symbol.
    static QString markResource(DatabaseEngine engine);
};

} // namespace vantorel
