#pragma once

namespace vantorel {

// The tinted secondary button style: a faint primary-colour fill that deepens on hover and
// press, with a faint border.
struct TintedButtonStyle
{
    struct HoverBody
    {
        bool pressed = false;
        bool isEnabled = true;
        bool hovering = false;

        double fillOpacity() const
        {
            if (pressed)
                return 0.14;
            if (hovering && isEnabled)
                return 0.10;
            return 0.06;
        }
        double borderOpacity() const { return 0.1; }
        double opacity() const { return isEnabled ? 1.0 : 0.4; }
    };

    static constexpr double kCornerRadius = 12;
    static constexpr int kPaddingH = 22;
    static constexpr int kPaddingV = 13;
    static constexpr double kFontPoints = 15;
};

} // namespace vantorel
