#pragma once

// The per-sample cutoff work shared by both cores: the 12 ms glide of the cutoff, the vintage
// drift of a copy of it and the one-pole gain that the coefficient buffer holds. Compiled with
// the engine and again inside each ladder kernel (LadderKernel.h), so it stays free of JUCE.

#include "FastMath.h"

#include <cmath>
#include <cstddef>

namespace varnel::coefficients
{
    inline namespace VARNEL_ISA_NAMESPACE
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double twoPi = 2.0 * pi;

        /** One step of the 12 ms one-pole glide, snapping to the target once within 0.001 Hz. */
        inline double glide (double smoothed, double target, double a) noexcept
        {
            smoothed = (smoothed - target) * a + target;
            return std::abs (smoothed - target) < 0.001 ? target : smoothed;
        }

        /** Per sample, shared by all channels: the glide of smoothedCutoff towards the target, for
        the ladder with "Vintage" a drift of a copy of it, and the gain stored in the coefficient
        buffer: G = g / (1 + g) for the ladder, g itself for the clean core, g = tan (pi f / fs).
        The glide and the drift phase are serial; the rest runs two samples at a time beside
        them. */
        template <bool ladder, bool drift>
        void glideAndGains (double* coefficients, size_t numSamples, double& smoothedCutoff, double& driftPhase, double target, double glideCoef, double fs, double driftStep, double driftDepth) noexcept
        {
            using namespace varnel::fastmath;

            const double piOverFs = pi / fs;
            const double ceiling = 0.49 * fs;

            // hz: the glided cutoff; wobble: 0.34 sin (0.41 p + 1.7) + sin (p) for the drift phase p.
            auto gain = [=] (auto hz, auto wobble) noexcept
            {
                using T = decltype (hz);

                if constexpr (drift)
                {
                    // At most 1.34 * T[1] cents, then the usual limits: 20 Hz when below it,
                    // otherwise at most the ceiling.
                    hz = hz * exp2Small (wobble * driftDepth);
                    hz = selectAbove (T (20.0) - hz, T (0.0), T (20.0), selectAbove (hz, T (ceiling), T (ceiling), hz));
                }
                else
                {
                    (void) wobble;
                }

                if constexpr (ladder)
                    return onePoleGain (hz * piOverFs);
                else
                    return tanBelowPole (hz * piOverFs);
            };

            // The two drift sines follow the phase by rotation: (cos, sin) of p and of 0.41 p + 1.7
            // turn by the per-sample step, exact up to rounding that grows by about 1e-16 per
            // sample. The second sine restarts from its phase when the phase wraps.
            double smoothed = smoothedCutoff, phase = driftPhase;
            double sinP = 0.0, cosP = 1.0, sinQ = 0.0, cosQ = 1.0, stepCos = 1.0, stepSin = 0.0, stepCosQ = 1.0, stepSinQ = 0.0;

            if constexpr (drift)
            {
                sinP = std::sin (phase);
                cosP = std::cos (phase);
                sinQ = std::sin (0.41 * phase + 1.7);
                cosQ = std::cos (0.41 * phase + 1.7);
                stepCos = std::cos (driftStep);
                stepSin = std::sin (driftStep);
                stepCosQ = std::cos (0.41 * driftStep);
                stepSinQ = std::sin (0.41 * driftStep);
            }

            // Once the glide has landed on the target it stays there exactly: (t - t) a + t = t.
            const bool settled = smoothed == target;

            auto step = [&] (double& hz, double& wobble) noexcept
            {
                if (! settled)
                    smoothed = glide (smoothed, target, glideCoef);

                hz = smoothed;
                wobble = 0.0;

                if constexpr (drift)
                {
                    wobble = 0.34 * sinQ + sinP;

                    const double nextSinP = sinP * stepCos + cosP * stepSin;
                    cosP = cosP * stepCos - sinP * stepSin;
                    sinP = nextSinP;

                    phase += driftStep;

                    if (phase >= twoPi)
                    {
                        phase -= twoPi;
                        sinQ = std::sin (0.41 * phase + 1.7);
                        cosQ = std::cos (0.41 * phase + 1.7);
                    }
                    else
                    {
                        const double nextSinQ = sinQ * stepCosQ + cosQ * stepSinQ;
                        cosQ = cosQ * stepCosQ - sinQ * stepSinQ;
                        sinQ = nextSinQ;
                    }
                }
            };

            size_t n = 0;

            for (; n + 1 < numSamples; n += 2)
            {
                double hz0, hz1, w0, w1;
                step (hz0, w0);
                step (hz1, w1);
                gain (Double2::of (hz0, hz1), Double2::of (w0, w1)).store (coefficients + n);
            }

            if (n < numSamples)
            {
                double hz, w;
                step (hz, w);
                coefficients[n] = gain (hz, w);
            }

            smoothedCutoff = smoothed;
            driftPhase = phase;
        }
    } // namespace VARNEL_ISA_NAMESPACE
} // namespace varnel::coefficients
