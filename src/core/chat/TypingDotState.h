#pragma once

namespace vantorel {

// How one of the three typing dots looks at a moment of its pulse.
struct TypingDotState
{
    double opacity = 0;
    double scale = 0;
};

// One way of a pulse, in seconds; a dot grows and then shrinks back, so a whole cycle takes
// twice as long.
inline constexpr double kTypingPulseSeconds = 1.3089969389957472; // 5π/12
// How much further into the cycle each dot is than the one on its left.
inline constexpr double kTypingDotLead = 0.15;

// The state of dot `index` (0 on the left) `seconds` after the pulsing started: opacity from
// 0.3 to 1.0 and scale from 0.72 to 1.14 and back, eased in and out, repeating without end.
TypingDotState typingDotState(double seconds, int index);

} // namespace vantorel
