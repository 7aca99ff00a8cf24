#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace varnel
{
    /** The largest input magnitude the filters are given: 2^20, about 120 dB above full
        scale. No real signal comes near it, and with the largest gains the filters have
        (resonance, compensation, make-up) their output stays far inside the float range. */
    inline constexpr float inputLimit = 1048576.0f;

    /** Makes a host's samples safe to filter, in place: NaN and infinities carry no value and
        become silence (0); finite samples beyond +-inputLimit are limited to it, sign kept.
        Every other sample is left exactly as it was. Without branches, so the compiler
        vectorises it: a few instructions per four samples. */
    inline void guardInput (float* samples, size_t numSamples) noexcept
    {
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
