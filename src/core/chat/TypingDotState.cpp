/*
 * Turns a time and a dot's index into opacity and scale by folding the time into a rise and fall
 * and easing the result.
 */
#include "TypingDotState.h"

#include <QEasingCurve>
#include <QPointF>
#include <cmath>

namespace vantorel {

namespace {

// The platform's ease-in-ease-out timing curve.
const QEasingCurve &easeInOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

// Progress 0 → 1 → 0 over one cycle of two pulse lengths.
double reversingProgress(double seconds)
{
    const double cycle = 2 * kTypingPulseSeconds;
    double into = std::fmod(seconds, cycle);
    // std::fmod keeps the sign of its first argument, so a negative time is lifted into the cycle.
    if (into < 0)
        into += cycle;
    // At 1.5 pulse lengths the way is 0.5.
    const double way = into <= kTypingPulseSeconds ? into : cycle - into;
    return way / kTypingPulseSeconds;
}

} // namespace

TypingDotState typingDotState(double seconds, int index)
{
    const double eased
        = easeInOut().valueForProgress(reversingProgress(seconds + kTypingDotLead * index));
    return {0.3 + 0.7 * eased, 0.72 + (1.14 - 0.72) * eased};
}

} // namespace vantorel
