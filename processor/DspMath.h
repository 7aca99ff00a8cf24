#pragma once

#include <cmath>

namespace varnel
{
    /** The one clamp of the engine, the gain compensation and the response display:
        below the floor gives the floor, anything else the smaller of itself and the ceiling.
        A NaN therefore gives the ceiling; callers that can meet one guard before. */
    template <typename T>
    constexpr T clampValue (T value, T floor, T ceiling) noexcept
    {
        if (value < floor)
            return floor;

        return value < ceiling ? value : ceiling;
    }

    /** t^2 (3 - 2t) for t first clamped to 0 .. 1. */
    inline double smoothstep (double t) noexcept
    {
        t = clampValue (t, 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    }

    /** decibels to linear gain with JUCE's default floor: 0 at or below -100 dB. */
    inline double decibelsToGain (double dB) noexcept
    {
        return dB > -100.0 ? std::pow (10.0, dB * 0.05) : 0.0;
    }
} // namespace varnel
