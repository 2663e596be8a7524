#pragma once

namespace vantorel::ChatColumnWidth {

// The assistant column's width bounds, in points. The editor area keeps at least 738 beside it,
// plus the 8-point gap before the column.
inline constexpr double minimum = 400;
inline constexpr double maximum = 960;
inline constexpr double editorAreaMinimum = 738;
inline constexpr double gap = 8;

// The widest the column may be in a row of `available` points: never below the minimum.
double upperBound(double available);
// The width shown for the stored wish; the stored value itself is left as it is, so widening
// the window again restores it.
double clamped(double desired, double available);
// The width a drag asks for: dragging left (a negative translation) widens the column.
double dragged(double startWidth, double translation, double available);

} // namespace vantorel::ChatColumnWidth
