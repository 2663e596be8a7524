/*
 * Bounds a column's width: 1200 points available allow 1200 - 746 = 454, while below 1146 the
 * minimum of 400 wins over the editor's share.
 */
#include "ChatColumnWidth.h"

#include <algorithm>

namespace vantorel::ChatColumnWidth {

double upperBound(double available)
{
    return std::max(minimum, std::min(available - (editorAreaMinimum + gap), maximum));
}

double clamped(double desired, double available)
{
    return std::min(std::max(desired, minimum), upperBound(available));
}

double dragged(double startWidth, double translation, double available)
{
    return clamped(startWidth - translation, available);
}

} // namespace vantorel::ChatColumnWidth
