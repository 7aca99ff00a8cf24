#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace varnel
{
    /** The largest input magnitude the filters are given: 2^20, about 120 dB above full
        scale. No real signal comes near it, and with the largest gains the filters have
        (resonance, compensation, make-up) their output stays far inside the float range. */
    inline constexpr float inputLimit = 1048576.0f;

    /** True when any sample is NaN, infinite or beyond +-inputLimit. IEEE 754 orders the
        magnitude bits (the sign cleared) of floats read as integers as it orders their
        magnitudes, with infinities and NaNs above every finite value, so one integer
        comparison per sample tells; it vectorises, and reads without writing. */
    inline bool needsGuarding (const float* samples, size_t numSamples) noexcept
    {
        constexpr std::int32_t limitBits = 0x49800000; // the bits of inputLimit, 2^20
        static_assert (inputLimit == 1048576.0f, "limitBits must follow inputLimit");

        std::int32_t any = 0;

        for (size_t i = 0; i < numSamples; ++i)
        {
            std::int32_t bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            any |= (bits & 0x7FFFFFFF) > limitBits ? -1 : 0;
        }

        return any != 0;
    }

    /** Makes a host's samples safe to filter, in place: NaN and infinities carry no value and
        become silence (0); finite samples beyond +-inputLimit are limited to it, sign kept.
        Every other sample is left exactly as it was, and a block without such samples (as
        good as every block) is only read. */
    inline void guardInput (float* samples, size_t numSamples) noexcept
    {
        if (! needsGuarding (samples, numSamples))
            return;

        constexpr float largestFinite = std::numeric_limits<float>::max();

        for (size_t i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            const float magnitude = std::abs (x);

            // A NaN fails both comparisons and so lands on 0.
            samples[i] = magnitude <= inputLimit ? x : (magnitude <= largestFinite ? std::copysign (inputLimit, x) : 0.0f);
        }
    }
} // namespace varnel
