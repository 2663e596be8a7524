#pragma once

namespace vantorel {

// The filled primary button style: the default theme's swatch gradient with a white hover veil
// and a black press veil.
struct FilledButtonStyle
{
    // What one button's drawing depends on.
    struct HoverBody
    {
        bool pressed = false;
        bool isEnabled = true;
        bool hovering = false;

        double hoverVeilOpacity() const { return hovering && isEnabled && !pressed ? 0.06 : 0.0; }
        double pressVeilOpacity() const { return pressed ? 0.1 : 0.0; }
        double opacity() const { return isEnabled ? 1.0 : 0.4; }
    };

    static constexpr double kCornerRadius = 12;
    static constexpr int kPaddingH = 22;
    static constexpr int kPaddingV = 13;
    static constexpr double kFontPoints = 15;
};

} // namespace vantorel
