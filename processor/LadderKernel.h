#pragma once

// The ladder core's per-sample work, apart from the engine so that it can be compiled once per
// instruction set: the portable SSE2 build that runs on any x86-64, a build with AVX2 and fused
// multiply-add, and one that adds AVX-512's reciprocal estimate, chosen at run time by what the
// processor has. Both builds come from
// LadderKernelBody.h; this header is all that the engine sees of them. It holds plain values
// only, no JUCE, so nothing compiled for a newer processor leaks into shared inline code.

#include <cstddef>

namespace varnel::ladder
{
    /** One block of the ladder core: the per-sample cutoff work, the channels and their states,
        and the block constants derived from the parameters (FilterEngine::process). */
    struct Block
    {
        // The glide, the drift and the coefficient buffer (one gain G per sample).
        double* coefficients;
        std::size_t numSamples;
        double* smoothedCutoff;
        double* driftPhase;
        double target, glideCoef, fs;
        bool drift;
        double driftStep, driftDepth;

        // Channels 0 .. numChannels - 1 (at most 8), numSamples each, filtered in place, and
        // their states: stage 1 .. 4 integrators, last fourth-stage output, tone low-pass.
        float* const* channels;
        std::size_t numChannels;
        double* stageStates[4];
        double* ladderOut;
        double* toneState;

        // Driven input: tanh (driveGain x). Feedback: u = driven - feedbackScale tanh (Fb lastOut).
        double driveGain, feedbackScale, feedbackDrive;
        // Input saturation mix: v = inputKeep u + inputMix tanh (u).
        double inputKeep, inputMix;
        // Stage saturators: y + (tanh (d y) / d - y) SatMix = keep y + blend tanh (d y).
        double stageDrive[4], stageBlend[4], keep;
        // Tap weights of v, y1 .. y4.
        double tap[5];
        // Tone low-pass and its mix, output saturator (keep x + blend tanh (drive x)), gain.
        double toneCoef, toneMix, outDrive, outKeep, outBlend, outGain;
    };

    namespace sse2
    {
        void run (const Block& block) noexcept;
    }

    namespace avx2fma
    {
        /** Only on processors with AVX2 and FMA (FilterEngine checks before calling). */
        void run (const Block& block) noexcept;
    } // namespace avx2fma

    namespace avx512
    {
        /** Only on processors with AVX-512 F and VL besides AVX2 and FMA: the same as avx2fma
            with a reciprocal estimate in place of the division on the chain (FastMath.h). */
        void run (const Block& block) noexcept;
    } // namespace avx512
} // namespace varnel::ladder
