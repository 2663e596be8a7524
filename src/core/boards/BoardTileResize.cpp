#include "BoardTileResize.h"

#include <algorithm>
#include <cmath>

namespace vantorel {

qint64 clampedColumnSpan(qint64 span)
{
    return std::clamp(span, kMinColumnSpan, kMaxColumnSpan);
}

qint64 proposedSpan(double width, double unitWidth, double spacing)
{
    const double columns = (width + spacing) / (unitWidth + spacing);
    if (!std::isfinite(columns))
        return kMinColumnSpan;
    // std::round takes halves away from zero; the clamp keeps the cast in range.
    return qint64(std::round(std::clamp(columns, double(kMinColumnSpan), double(kMaxColumnSpan))));
}

} // namespace vantorel
