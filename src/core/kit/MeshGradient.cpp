/*
 * Builds the nine colours of the mesh and samples it at a point. A wash colour and the weights
 * from points give the control colours through meshColors; colorAt then runs hermite3 across the
 * three rows and once down the results. The overlay is returned separately and is not mixed into
 * the colours.
 */
#include "MeshGradient.h"

#include <algorithm>

namespace vantorel {

namespace {

// Monotone cubic Hermite through three nodes at t = 0, 0.5 and 1: smooth across the middle
// node and never beyond the nodes' range, so no band brighter than a control point appears.
double hermite3(double p0, double p1, double p2, double t)
{
    constexpr double h = 0.5;
    const double s0 = (p1 - p0) / h;
    const double s1 = (p2 - p1) / h;
    // The middle slope is the harmonic mean of its neighbours: 1 and 3 give 1.5. Where they differ
    // in sign or one is flat it is zero, which prevents overshoot and a division by zero.
    const double m1 = (s0 * s1 <= 0) ? 0.0 : 2.0 * s0 * s1 / (s0 + s1);
    double a, b, ma, mb, u;
    t = std::clamp(t, 0.0, 1.0);
    if (t <= h) {
        a = p0, b = p1, ma = s0, mb = m1, u = t / h;
    } else {
        a = p1, b = p2, ma = m1, mb = s1, u = (t - h) / h;
    }
    // Slopes are per unit of t while u spans one half, hence the factor h on both tangents below.
    const double u2 = u * u;
    const double u3 = u2 * u;
    const double h00 = 2 * u3 - 3 * u2 + 1;
    const double h10 = u3 - 2 * u2 + u;
    const double h01 = -2 * u3 + 3 * u2;
    const double h11 = u3 - u2;
    return h00 * a + h10 * h * ma + h01 * b + h11 * h * mb;
}

} // namespace

const std::array<MeshGradient::Point, 9> &MeshGradient::points()
{
    static const std::array<Point, 9> table = {{
        {0.0f, 0.0f, 1.00},
        {0.5f, 0.0f, 0.78},
        {1.0f, 0.0f, 0.58},
        {0.0f, 0.5f, 0.82},
        {0.5f, 0.5f, 0.62},
        {1.0f, 0.5f, 0.42},
        {0.0f, 1.0f, 0.58},
        {0.5f, 1.0f, 0.46},
        {1.0f, 1.0f, 0.00},
    }};
    return table;
}

std::array<MeshGradient::RGB, 9> MeshGradient::meshColors(const RGB &wash, bool dark)
{
    std::array<RGB, 9> colors;
    const auto &pts = points();
    if (!dark) {
        for (size_t i = 0; i < pts.size(); ++i) {
            const double w = pts[i].weight;
            // Weight 0 gives white and weight 1 the wash itself; a red of 0.4 at weight 0.58 gives
            // 0.652.
            colors[i] = {1 + (wash.r - 1) * w, 1 + (wash.g - 1) * w, 1 + (wash.b - 1) * w};
        }
        return colors;
    }
    const RGB base {0.06, 0.07, 0.10};
    const RGB target {0.2 * wash.r, 0.2 * wash.g, 0.22 * wash.b};
    for (size_t i = 0; i < pts.size(); ++i) {
        // The mix stops at 0.7, so even the strongest corner keeps 30 percent of the base.
        const double t = 0.7 * pts[i].weight;
        colors[i] = {base.r + (target.r - base.r) * t, base.g + (target.g - base.g) * t,
                     base.b + (target.b - base.b) * t};
    }
    return colors;
}

MeshGradient::Overlay MeshGradient::overlay(bool dark)
{
    if (dark)
        return {{0, 0, 0}, 0.12};
    return {{1, 1, 1}, 0.18};
}

MeshGradient::RGB MeshGradient::colorAt(const std::array<RGB, 9> &c, double u, double v)
{
    const auto channel = [&](double RGB::*component) {
        double rows[3];
        for (int row = 0; row < 3; ++row) {
            rows[row] = hermite3(c[row * 3].*component, c[row * 3 + 1].*component,
                                 c[row * 3 + 2].*component, u);
        }
        return std::clamp(hermite3(rows[0], rows[1], rows[2], v), 0.0, 1.0);
    };
    return {channel(&RGB::r), channel(&RGB::g), channel(&RGB::b)};
}

} // namespace vantorel
