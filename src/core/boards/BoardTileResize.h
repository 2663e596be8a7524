#pragma once

#include <QtGlobal>

namespace vantorel {

// The column spans a board tile may take.
constexpr qint64 kMinColumnSpan = 2;
constexpr qint64 kMaxColumnSpan = 6;

qint64 clampedColumnSpan(qint64 span);

// The span a resize drag asks for: the tile's width from its fixed edge to the pointer,
// counted in columns of unitWidth with spacing between them, taken to the nearest whole
// number (halves away from zero) and limited to the spans a tile may take.
qint64 proposedSpan(double width, double unitWidth, double spacing);

} // namespace vantorel
