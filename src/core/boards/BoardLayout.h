#pragma once

#include <QList>
#include <QUuid>
#include <QtGlobal>

namespace vantorel {

// What the board grid needs of a stored tile: who it is and the width it asks for.
struct BoardGridTile
{
    QUuid id;
    qint64 columnSpan = 3;
};

// The board's six-column grid, in logical pixels: 16 px gutters between columns and rows and
// around the grid; stored spans are honoured only when the grid is wide enough.
namespace BoardLayout {

inline constexpr int columns = 6;
inline constexpr double gutter = 16;
// Below this available width every tile takes the full width, alone in its row.
inline constexpr double spanThreshold = 700;
// A board holds at most this many tiles.
inline constexpr int tileLimit = 15;

// The width inside the grid's insets for a grid area w wide; never below 1.
double availableWidth(double gridWidth);
// One column's width for an available width: six columns share what five gutters leave.
double unitWidth(double available);
// The width of a tile covering span columns, gutters between them included.
double tileWidth(double unit, int span);
// The span a tile is laid out with: 6 on a narrow grid, else its stored span limited to 2…6.
int effectiveSpan(qint64 columnSpan, double available);
// The tiles, in order, cut into rows of consecutive positions whose effective spans fit six
// columns; a tile wider than what is left starts the next row.
QList<QList<qsizetype>> packRows(const QList<BoardGridTile> &tiles, double available);

} // namespace BoardLayout

} // namespace vantorel
