#pragma once

#include "ConnectionTheme.h"

#include <array>

namespace vantorel {

// The 3 × 3 colour mesh behind every window: the theme's wash strongest at the top-left,
// fading towards the bottom-right; pale in light mode, near-black in dark mode.
class MeshGradient
{
public:
    using RGB = ConnectionTheme::RGB;

    struct Point
    {
        float x;
        float y;
        double weight;
    };

    // A flat colour drawn over the mesh.
    struct Overlay
    {
        RGB rgb;
        double opacity;
    };

    static constexpr int kWidth = 3;
    static constexpr int kHeight = 3;

    // Unit coordinates, row by row from the top-left (y grows downwards).
    static const std::array<Point, 9> &points();
    // The nine opaque sRGB colours in point order for a wash colour and scheme.
    static std::array<RGB, 9> meshColors(const RGB &wash, bool dark);
    static Overlay overlay(bool dark);

    // The mesh's colour at unit coordinates (u, v), interpolated smoothly (C1, without
    // overshoot) between the nine points.
    static RGB colorAt(const std::array<RGB, 9> &colors, double u, double v);
};

} // namespace vantorel
