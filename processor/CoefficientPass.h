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

        /** The drifted cutoff hz * 2^(wobble * depth), at most 1.34 * depth octaves from hz (the
            wobble stays within +-1.34), then the usual limits: 20 Hz when below it, otherwise at
            most the ceiling. A double or a Double2 of two samples. */
        template <typename T>
        T driftedCutoff (T hz, T wobble, double depth, double ceiling) noexcept
        {
            using namespace varnel::fastmath;
            hz = hz * exp2Small (wobble * depth);
            return selectAbove (T (20.0) - hz, T (0.0), T (20.0), selectAbove (hz, T (ceiling), T (ceiling), hz));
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
                if constexpr (drift)
                    hz = driftedCutoff (hz, wobble, driftDepth, ceiling);
                else
                    (void) wobble;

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

        /** True when the drift never meets the limits of driftedCutoff for this settled cutoff:
            then the drifted gain is a smooth function of the drift phase. */
        inline bool driftStaysWithinLimits (double target, double fs, double driftDepth) noexcept
        {
            const double widest = fastmath::exp2Small (1.35 * driftDepth); // wobble within +-1.34
            return target * widest < 0.49 * fs && target / widest > 20.0;
        }

        /** The ladder's gains with the "Vintage" drift once the glide has settled on the target
            (the cutoff then moves with the drift alone), the same as glideAndGains<true, true>
            to within 1e-12 of each gain. The drift phase advances sample by sample, exactly as
            there; the gain is evaluated exactly at the start, middle and end of every 32 samples
            and follows the parabola through them in between. The drift turns by about 1e-5 rad
            per sample, so over 32 samples the parabola stays within about 1e-15 of the gain
            (a chord alone would leave it by 1e-10); that holds only while the limits of
            driftedCutoff stay out of reach (driftStaysWithinLimits), and not across a wrap of
            the phase, where the second sine restarts: such segments take the exact per-sample
            pass, as does the block's tail. */
        inline void settledDriftGains (double* coefficients, size_t numSamples, double target, double& driftPhase, double fs, double driftStep, double driftDepth) noexcept
        {
            using varnel::fastmath::onePoleGain;
            constexpr size_t segment = 32;

            const double piOverFs = pi / fs, ceiling = 0.49 * fs;
            double phase = driftPhase;

            // (cos, sin) of the phase p and of 0.41 p + 1.7, turned a segment at a time.
            double sinP = 0.0, cosP = 1.0, sinQ = 0.0, cosQ = 1.0;
            auto restart = [&]
            {
                sinP = std::sin (phase);
                cosP = std::cos (phase);
                sinQ = std::sin (0.41 * phase + 1.7);
                cosQ = std::cos (0.41 * phase + 1.7);
            };
            const double turn = 0.5 * (double) segment * driftStep; // half a segment
            const double turnCos = std::cos (turn), turnSin = std::sin (turn);
            const double turnCosQ = std::cos (0.41 * turn), turnSinQ = std::sin (0.41 * turn);
            auto turnHalfASegment = [&]
            {
                const double nextSinP = sinP * turnCos + cosP * turnSin;
                cosP = cosP * turnCos - sinP * turnSin;
                sinP = nextSinP;
                const double nextSinQ = sinQ * turnCosQ + cosQ * turnSinQ;
                cosQ = cosQ * turnCosQ - sinQ * turnSinQ;
                sinQ = nextSinQ;
            };
            auto gainHere = [&]
            { return onePoleGain (driftedCutoff (target, 0.34 * sinQ + sinP, driftDepth, ceiling) * piOverFs); };

            restart();
            double startGain = gainHere();
            size_t n = 0;

            while (n < numSamples)
            {
                double* const out = coefficients + n;
                double end = phase;
                bool wraps = false;

                if (numSamples - n >= segment)
                    for (size_t i = 0; i < segment; ++i)
                    {
                        end += driftStep;
                        if (end >= twoPi)
                        {
                            end -= twoPi;
                            wraps = true;
                        }
                    }

                if (numSamples - n < segment || wraps)
                {
                    const size_t count = numSamples - n < segment ? numSamples - n : segment;
                    double settled = target;
                    glideAndGains<true, true> (out, count, settled, phase, target, 1.0, fs, driftStep, driftDepth);
                    restart();
                    startGain = gainHere();
                    n += count;
                    continue;
                }

                turnHalfASegment();
                const double middleGain = gainHere();
                turnHalfASegment();
                const double endGain = gainHere();
                phase = end;

                // g (t) = g0 + t (4 gm - 3 g0 - g1) + t^2 (2 g0 - 4 gm + 2 g1) for t = i / segment.
                const double linear = (4.0 * middleGain - 3.0 * startGain - endGain) * (1.0 / (double) segment);
                const double square = (2.0 * startGain - 4.0 * middleGain + 2.0 * endGain) * (1.0 / (double) (segment * segment));
                for (size_t i = 0; i < segment; ++i)
                {
                    const double x = (double) i;
                    out[i] = startGain + x * (linear + x * square);
                }

                startGain = endGain;
                n += segment;
            }

            driftPhase = phase;
        }
    } // namespace VARNEL_ISA_NAMESPACE
} // namespace varnel::coefficients
