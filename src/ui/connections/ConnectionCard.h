#pragma once

#include <QRectF>

class QPainter;

namespace vantorel {

class Connection;

// The card of one connection in the home's grid: engine badge, name (with a lock when
// read-only), address and a chevron, on a translucent rounded surface.
class ConnectionCard
{
public:
    struct Look
    {
        bool dark = false;
        bool hovering = false;
        bool selected = false;
        bool showSelector = false;
    };

    static constexpr int kHeight = 58;
    static constexpr double kCornerRadius = 14;

    static void paint(QPainter &painter, const QRectF &rect, const Connection &connection,
                      const Look &look);
    // Where the selection dot sits: the top-trailing corner, inset 8.
    static QRectF selectorRect(const QRectF &rect);
};

} // namespace vantorel
