#pragma once

#include <QRectF>

class QPainter;

namespace vantorel {

class Connection;

// One connection as a row of the home's list; the rows of a section read as one rounded
// block, so only the first and last round their outer corners.
class ConnectionRow
{
public:
    struct Look
    {
        bool dark = false;
        bool hovering = false;
        bool selected = false;
        bool showSelector = false;
        bool isFirst = false;
        bool isLast = false;
    };

    static constexpr int kHeight = 48;
    static constexpr double kCornerRadius = 14;

    static void paint(QPainter &painter, const QRectF &rect, const Connection &connection,
                      const Look &look);
    // The slot of the selection dot, kept when the dot is hidden so rows stay aligned.
    static QRectF selectorRect(const QRectF &rect);
};

} // namespace vantorel
