#pragma once

// The ladder core's per-sample work (see LadderKernel.h), included once by each translation unit
// that builds it for one instruction set. Everything here lives in that instruction set's
// namespace or in an unnamed one, and calls no shared inline code of other libraries.

#include "CoefficientPass.h"
#include "FastMath.h"
#include "LadderKernel.h"

namespace varnel::ladder
{
    namespace VARNEL_ISA_NAMESPACE
    {
        namespace
        {
            using fastmath::Double2;
            using fastmath::tanhParts;

            /** The per-sample products of the gain G that the stages take: with G constant over the
                block they are made once, otherwise once per sample. */
            struct StageGains
            {
                Double2 G, oneMinusG;
                Double2 input1, mix1; // stage 1: d1 G (1 - InMix) and d1 G InMix
                Double2 keep[3], blend[3]; // stages 2 .. 4: d G keep and d G blend of the previous one
            };

            inline StageGains stageGainsFor (const Block& b, double g) noexcept
            {
                StageGains s;
                s.G = Double2 (g);
                s.oneMinusG = Double2 (1.0 - g);
                const double dG1 = b.stageDrive[0] * g;
                s.input1 = Double2 (dG1 * b.inputKeep);
                s.mix1 = Double2 (dG1 * b.inputMix);

                for (int i = 0; i < 3; ++i)
                {
                    const double dG = b.stageDrive[i + 1] * g;
                    s.keep[i] = Double2 (dG * b.keep);
                    s.blend[i] = Double2 (dG * b.stageBlend[i]);
                }

                return s;
            }

            /** One channel pair (lanes 0 and 1; with one channel left, lane 1 repeats it and its
                results are dropped).

                Per sample the core is one long serial chain of six tanh: feedback, input saturator,
                four stages. Each tanh's argument is an affine function of the previous tanh's
                value:
                  u  = tanh (drive x Av) - (K / Fb) tanh (Fb ladderOut)
                  z1 = d1 y1 = d1 G (1 - InMix) u + d1 (1 - G) S1 + d1 G InMix tanh (u)
                  z2 = d2 y2 = d2 G k y1 + d2 (1 - G) S2 + d2 G b1 tanh (z1), and so on to z4,
                  Fb ladderOut = Fb k y4 + Fb b4 tanh (z4), the next sample's feedback argument,
                so each is computed straight from the previous tanh's numerator and denominator
                with one reciprocal (TanhParts::affineAndValue). The values themselves (v, y1 .. y4
                and the saturated stage outputs) are formed beside the chain, for the states and the
                taps. The driven input, the tap, the tone low-pass and the output saturator depend
                on the chain only at its ends: in the same loop they fill the time the processor
                would otherwise wait for it. */
            template <bool constantGain>
            void processPair (const Block& b, std::size_t c) noexcept
            {
                const bool hasSecond = c + 1 < b.numChannels;
                float* const first = b.channels[c];
                float* const second = hasSecond ? b.channels[c + 1] : first;
                const std::size_t other = hasSecond ? c + 1 : c;

                auto load = [&] (const double* a)
                { return Double2::of (a[c], a[other]); };
                auto store = [&] (double* a, Double2 value)
                {
                    a[c] = value.lane0();
                    if (hasSecond)
                        a[c + 1] = value.lane1();
                };

                const Double2 driveGain (b.driveGain), minusFeedbackScale (-b.feedbackScale);
                const Double2 inputKeep (b.inputKeep), inputMix (b.inputMix), keep (b.keep);
                const Double2 d1 (b.stageDrive[0]), d2 (b.stageDrive[1]), d3 (b.stageDrive[2]), d4 (b.stageDrive[3]);
                const Double2 b1 (b.stageBlend[0]), b2 (b.stageBlend[1]), b3 (b.stageBlend[2]), b4 (b.stageBlend[3]);
                const Double2 feedbackKeep (b.feedbackDrive * b.keep), feedbackBlend (b.feedbackDrive * b.stageBlend[3]);
                const Double2 wV (b.tap[0]), w1 (b.tap[1]), w2 (b.tap[2]), w3 (b.tap[3]), w4 (b.tap[4]);
                const Double2 toneCoef (b.toneCoef), toneMix (b.toneMix);
                const Double2 outDrive (b.outDrive), outKeep (b.outKeep), outBlend (b.outBlend), gain (b.outGain);
                const Double2 two (2.0);

                Double2 s1 = load (b.stageStates[0]), s2 = load (b.stageStates[1]);
                Double2 s3 = load (b.stageStates[2]), s4 = load (b.stageStates[3]);
                Double2 lastOut = load (b.ladderOut), tone = load (b.toneState);
                Double2 feedbackArgument = Double2 (b.feedbackDrive) * lastOut;

                const StageGains fixedGains = stageGainsFor (b, b.coefficients[0]);

                auto drivenInput = [&] (std::size_t n) noexcept
                { return tanhParts (driveGain * Double2::of ((double) first[n], (double) second[n])).value(); };

                // The driven input one sample ahead: its division then has a whole sample to finish before
                // the chain takes it.
                Double2 drivenNext = drivenInput (0);

                for (std::size_t n = 0; n < b.numSamples; ++n)
                {
                    const StageGains g = constantGain ? fixedGains : stageGainsFor (b, b.coefficients[n]);

                    const Double2 driven = drivenNext;
                    drivenNext = drivenInput (n + 1 < b.numSamples ? n + 1 : n);

                    // Feedback and input saturation: v = (tanh (u) - u) InMix + u.
                    const auto tf = tanhParts (feedbackArgument);
                    const Double2 u = tf.affine (driven, minusFeedbackScale);
                    const auto tu = tanhParts (u);

                    // Stage i: y = (in - S) G + S = G in + (1 - G) S, saturated, then S = 2 y - S.
                    const Double2 h1 = g.oneMinusG * s1, h2 = g.oneMinusG * s2, h3 = g.oneMinusG * s3, h4 = g.oneMinusG * s4;

                    const auto z1 = tu.affineAndValue (Double2::mulAdd (g.input1, u, d1 * h1), g.mix1);
                    const Double2 v = Double2::mulAdd (inputMix, z1.value, inputKeep * u);
                    const Double2 y1 = Double2::mulAdd (g.G, v, h1);
                    const auto t1 = tanhParts (z1.affine);

                    const auto z2 = t1.affineAndValue (Double2::mulAdd (g.keep[0], y1, d2 * h2), g.blend[0]);
                    const Double2 o1 = Double2::mulAdd (b1, z2.value, keep * y1);
                    const Double2 y2 = Double2::mulAdd (g.G, o1, h2);
                    const auto t2 = tanhParts (z2.affine);

                    const auto z3 = t2.affineAndValue (Double2::mulAdd (g.keep[1], y2, d3 * h3), g.blend[1]);
                    const Double2 o2 = Double2::mulAdd (b2, z3.value, keep * y2);
                    const Double2 y3 = Double2::mulAdd (g.G, o2, h3);
                    const auto t3 = tanhParts (z3.affine);

                    const auto z4 = t3.affineAndValue (Double2::mulAdd (g.keep[2], y3, d4 * h4), g.blend[2]);
                    const Double2 o3 = Double2::mulAdd (b3, z4.value, keep * y3);
                    const Double2 y4 = Double2::mulAdd (g.G, o3, h4);
                    const auto t4 = tanhParts (z4.affine);

                    const auto next = t4.affineAndValue (feedbackKeep * y4, feedbackBlend);
                    const Double2 o4 = Double2::mulAdd (b4, next.value, keep * y4);
                    feedbackArgument = next.affine;
                    lastOut = o4;

                    s1 = two * o1 - s1;
                    s2 = two * o2 - s2;
                    s3 = two * o3 - s3;
                    s4 = two * o4 - s4;

                    // The tap's weights are small integers: the sum adds exactly the terms of the
                    // written form, in the same order.
                    Double2 out = ((((wV * v + w1 * o1) + w2 * o2) + w3 * o3) + w4 * o4);

                    // Tone low-pass mixed in, then the output saturator and the output gain.
                    tone = (out - tone) * toneCoef + tone;
                    out = out + (tone - out) * toneMix;
                    out = Double2::mulAdd (outBlend, tanhParts (outDrive * out).value(), outKeep * out);

                    const Double2 result = gain * out;
                    first[n] = (float) result.lane0();
                    if (hasSecond)
                        second[n] = (float) result.lane1();
                }

                store (b.stageStates[0], s1);
                store (b.stageStates[1], s2);
                store (b.stageStates[2], s3);
                store (b.stageStates[3], s4);
                store (b.ladderOut, lastOut);
                store (b.toneState, tone);
            }
        } // namespace

        void run (const Block& b) noexcept
        {
            using coefficients::glideAndGains;

            const std::size_t numSamples = b.numSamples;
            double* const gains = b.coefficients;
            bool constantGain = false;

            if (b.drift && *b.smoothedCutoff == b.target && coefficients::driftStaysWithinLimits (b.target, b.fs, b.driftDepth))
            {
                coefficients::settledDriftGains (gains, numSamples, b.target, *b.driftPhase, b.fs, b.driftStep, b.driftDepth);
            }
            else if (b.drift)
            {
                glideAndGains<true, true> (gains, numSamples, *b.smoothedCutoff, *b.driftPhase, b.target, b.glideCoef, b.fs, b.driftStep, b.driftDepth);
            }
            else if (*b.smoothedCutoff == b.target && numSamples > 0)
            {
                // Settled: the glide stays exactly on the target, so every sample has the same gain.
                glideAndGains<true, false> (gains, 1, *b.smoothedCutoff, *b.driftPhase, b.target, b.glideCoef, b.fs, 0.0, 0.0);
                const double only = gains[0];
                for (std::size_t n = 1; n < numSamples; ++n)
                    gains[n] = only;
                constantGain = true;
            }
            else
            {
                glideAndGains<true, false> (gains, numSamples, *b.smoothedCutoff, *b.driftPhase, b.target, b.glideCoef, b.fs, 0.0, 0.0);
            }

            if (numSamples == 0)
                return;

            for (std::size_t c = 0; c < b.numChannels; c += 2)
            {
                if (constantGain)
                    processPair<true> (b, c);
                else
                    processPair<false> (b, c);
            }
        }
    } // namespace VARNEL_ISA_NAMESPACE
} // namespace varnel::ladder
