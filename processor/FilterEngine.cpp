#include "FilterEngine.h"

#include "DspMath.h"
#include "FastMath.h"
#include "OutputGain.h"

#include <algorithm>
#include <array>
#include <cmath>

using varnel::clampValue;
using varnel::smoothstep;

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double twoPi = 2.0 * pi;

    /** Voicing coefficients of the ladder core, addressed by position; unused positions
        are 0. See process() for the role of each. */
    struct CharacterCoefficients
    {
        std::array<double, 39> t {};
        constexpr double operator[] (size_t i) const noexcept { return t[i]; }
    };

    constexpr CharacterCoefficients makeCharacter (bool vintage) noexcept
    {
        CharacterCoefficients c;
        auto& t = c.t;
        // clang-format off
        t[0] = vintage ? 0.17 : 0.0;     // drift rate, Hz
        t[1] = vintage ? 12.0 : 0.0;     // drift depth, cents
        t[10] = vintage ? 2.25 : 1.0;    // scale of the high-cutoff resonance term Ag
        t[11] = vintage ? 0.78 : 0.32;   // input drive: weight of Sr
        t[13] = vintage ? 1.7 : 1.05;    // feedback saturator drive: weight of R
        t[14] = vintage ? 1.25 : 0.48;   //   weight of Sr
        t[15] = vintage ? 1.45 : 0.78;   //   weight of M * R
        t[16] = vintage ? 2.4 : 0.92;    //   weight of Ag
        t[17] = vintage ? 0.82 : 0.28;   // stage saturator drive: weight of Sr
        t[19] = vintage ? 0.82 : 0.16;   //   weight of Az
        t[20] = vintage ? 0.24 : 0.035;  // stage saturation amount: base
        t[21] = vintage ? 0.3 : 0.075;   //   weight of Sr
        t[22] = vintage ? 0.19 : 0.085;  //   weight of Dn
        t[24] = vintage ? 0.88 : 0.5;    //   ceiling
        t[25] = vintage ? 1.55 : 1.05;   // input saturation mix: weight of R
        t[26] = vintage ? 0.48 : 0.18;   //   weight of Ag
        t[27] = vintage ? 0.36 : 0.035;  //   weight of Az
        t[28] = vintage ? 0.13 : 0.045;  // feedback reduction: weight of M * R
        t[29] = vintage ? 0.1 : 0.025;   //   weight of Ag
        t[30] = vintage ? 6800.0 : 18500.0; // tone corner: base, Hz
        t[31] = vintage ? 2600.0 : 900.0;   //   reduction by Dn, Hz
        t[32] = vintage ? 3200.0 : 700.0;   //   reduction by R, Hz
        t[33] = vintage ? 1700.0 : 0.0;     //   reduction by M, Hz
        t[34] = vintage ? 2200.0 : 14500.0; //   floor, Hz
        t[35] = vintage ? 0.34 : 0.45;      //   ceiling as a fraction of the processing rate
        t[36] = vintage ? 0.92 : 0.16;      // tone mix
        t[37] = vintage ? 1.55 : 1.08;      // output saturator drive: base
        t[38] = vintage ? 0.28 : 0.06;      // output saturator mix
        // clang-format on
        return c;
    }

    // Built at compile time: no initialisation guard on the audio thread.
    constexpr CharacterCoefficients nowCharacter = makeCharacter (false);
    constexpr CharacterCoefficients vintageCharacter = makeCharacter (true);

    const CharacterCoefficients& characterFor (int vintage) noexcept
    {
        return vintage == 1 ? vintageCharacter : nowCharacter;
    }

    /** Cutoff target in Hz: at least 20, at most ceilingFraction * fs. */
    double cutoffTarget (float cutoff, double fs, double ceilingFraction) noexcept
    {
        const double c = (double) cutoff;
        return c < 20.0 ? 20.0 : std::min (c, ceilingFraction * fs);
    }

    /** One step of the 12 ms one-pole glide, snapping to the target once within 0.001 Hz. */
    double glide (double smoothed, double target, double a) noexcept
    {
        smoothed = (smoothed - target) * a + target;
        return std::abs (smoothed - target) < 0.001 ? target : smoothed;
    }

    void clearAll (FilterEngine::ChannelStates& s) noexcept { s.fill (0.0); }

    using varnel::fastmath::Double2;

    /** Two channels of one block: the second lane repeats the first channel when the pair has
        only one, and its results are then thrown away. */
    struct ChannelPair
    {
        float* first;
        float* second;
        bool hasSecond;

        Double2 read (size_t n) const noexcept { return Double2::of ((double) first[n], (double) second[n]); }

        void write (size_t n, Double2 value) const noexcept
        {
            first[n] = (float) value.lane0();
            if (hasSecond)
                second[n] = (float) value.lane1();
        }

        static ChannelPair of (juce::dsp::AudioBlock<float>& block, size_t c, size_t numChannels) noexcept
        {
            const bool hasSecond = c + 1 < numChannels;
            float* first = block.getChannelPointer (c);
            return { first, hasSecond ? block.getChannelPointer (c + 1) : first, hasSecond };
        }
    };

    /** Per-channel state of a channel pair, loaded into lanes and stored back. */
    struct PairState
    {
        FilterEngine::ChannelStates& array;
        size_t c;
        bool hasSecond;

        Double2 load() const noexcept { return Double2::of (array[c], array[hasSecond ? c + 1 : c]); }

        void store (Double2 value) const noexcept
        {
            array[c] = value.lane0();
            if (hasSecond)
                array[c + 1] = value.lane1();
        }
    };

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
                juce::ignoreUnused (wobble);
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

    /** Weights of v, y1 .. y4 in the output tap, by mode and slope:
        LowPass y1, y3, y4; HighPass v - y1, v - 3 y1 + 3 y2 - y3, v - 4 y1 + 6 y2 - 4 y3 + y4;
        BandPass y1 - y2, y2 - y4, y1 - 3 y2 + 3 y3 - y4. Small integers, so the weighted sum
        adds exactly the terms of the written form, in the same order. */
    std::array<double, 5> tapWeights (int mode, int slope) noexcept
    {
        const int s = slope == 0 ? 0 : (slope == 1 ? 1 : 2);

        if (mode == 0)
        {
            const std::array<double, 5> lowPass[3] = { { 0, 1, 0, 0, 0 }, { 0, 0, 0, 1, 0 }, { 0, 0, 0, 0, 1 } };
            return lowPass[s];
        }

        if (mode == 1)
        {
            const std::array<double, 5> highPass[3] = { { 1, -1, 0, 0, 0 }, { 1, -3, 3, -1, 0 }, { 1, -4, 6, -4, 1 } };
            return highPass[s];
        }

        const std::array<double, 5> bandPass[3] = { { 0, 1, -1, 0, 0 }, { 0, 0, 1, 0, -1 }, { 0, 1, -3, 3, -1 } };
        return bandPass[s];
    }
} // namespace

void FilterEngine::setParameters (float newCutoff, float newResonance, float newDrive, float newMakeupDb, int newMode, int newSlope, int newClean, int newVintage) noexcept
{
    // 0.49 fs keeps the prewarped tan() finite with headroom for the vintage drift.
    const auto cutoffCeiling = (float) (0.49 * sampleRate);

    cutoff = clampValue (newCutoff, 20.0f, cutoffCeiling);
    resonance = clampValue (newResonance, 0.0f, 0.99f);
    drive = clampValue (newDrive, 1.0f, 10.0f);
    makeupDb = clampValue (newMakeupDb, 0.0f, 12.0f);

    const bool mustClear = newClean != clean || (newClean == 0 && newVintage != vintage);

    mode = newMode;
    slope = newSlope;
    clean = newClean;
    vintage = newVintage;

    if (mustClear)
    {
        clearFilterStates();
        driftPhase = 0.0;
        smoothedCutoff = (double) cutoff;
    }
}

void FilterEngine::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();

    clearFilterStates();
    driftPhase = 0.0;
    smoothedCutoff = (double) cutoff;
}

void FilterEngine::clearFilterStates() noexcept
{
    for (auto* s : { &stage1State, &stage2State, &stage3State, &stage4State, &ladderOut, &toneState, &onePoleLowState, &onePoleBandState, &svf1Ic1, &svf1Ic2, &svf2Ic1, &svf2Ic2 })
        clearAll (*s);
}

void FilterEngine::prepareCoefficientBuffer (size_t numSamples)
{
    // Grows, and so allocates, only for a block longer than the buffer: before the first
    // prepareToPlay. Once prepared, the processor slices long blocks to the size it holds.
    if (coeffBuffer.size() < numSamples)
        coeffBuffer.resize (numSamples, 0.0);
}

void FilterEngine::process (juce::dsp::AudioBlock<float>& block, double fs) noexcept
{
    if (clean == 1)
    {
        processClean (block, fs);
        return;
    }

    using varnel::fastmath::tanhParts;

    const size_t numSamples = block.getNumSamples();
    const size_t numBlockChannels = std::min (block.getNumChannels(), maxChannels);

    const double target = cutoffTarget (cutoff, fs, 0.49);
    const double glideCoef = std::exp (-1.0 / (0.012 * fs)); // 12 ms time constant
    prepareCoefficientBuffer (numSamples);
    const auto& T = characterFor (vintage);

    double* const coefficients = coeffBuffer.data();

    if (vintage == 1)
        glideAndGains<true, true> (coefficients, numSamples, smoothedCutoff, driftPhase, target, glideCoef, fs, twoPi * T[0] / fs, T[1] / 1200.0);
    else if (smoothedCutoff == target && numSamples > 0)
    {
        // Settled: the glide stays exactly on the target, so every sample has the same gain.
        glideAndGains<true, false> (coefficients, 1, smoothedCutoff, driftPhase, target, glideCoef, fs, 0.0, 0.0);
        std::fill (coefficients + 1, coefficients + numSamples, coefficients[0]);
    }
    else
        glideAndGains<true, false> (coefficients, numSamples, smoothedCutoff, driftPhase, target, glideCoef, fs, 0.0, 0.0);

    // Block constants from the target cutoff (not the glided one).
    const double R = (double) resonance;
    const double Sr = smoothstep (R / 0.75);
    const double Dn = clampValue (((double) drive - 1.0) / 9.0, 0.0, 1.0);
    const double M = smoothstep ((target - 2400.0) / 9600.0);
    const double Ag = smoothstep ((target - 6000.0) / 9000.0) * (R * R) * T[10];
    const double satAmt = clampValue (T[20] + T[21] * Sr + T[22] * Dn, 0.0, T[24]);
    const double K = (1.0 - T[28] * M * R - T[29] * Ag) * 3.62 * R;
    const double outGain = computeOutputGain (K, R, (double) makeupDb, mode, slope, 0, vintage);
    const double toneHz = clampValue (T[30] - T[31] * Dn - T[32] * R - T[33] * M, T[34], T[35] * fs);
    const double toneCoef = 1.0 - std::exp (-twoPi * toneHz / fs);
    const double Av = 1.0 + T[11] * Sr;
    const double Fb = 1.0 + 1.1 * R + 0.45 * Dn + T[14] * Sr + T[13] * R + T[15] * M * R + T[16] * Ag;
    const double Az = 0.65 + 0.35 * Dn;
    const double Ds = 1.0 + 0.1 * Dn + T[17] * Sr + T[19] * Az;
    const double inMix = clampValue (T[26] * Ag + T[25] * R + T[27] * Az, 0.0, 1.0);
    const double Do = std::max (1.0, 0.18 * Dn + T[37]);

    // The stage saturator y + (tanh (d y) / d - y) SatMix is written k y + b tanh (d y) with
    // k = 1 - SatMix and b = SatMix / d. Without saturation (SatAmt 0) it is y exactly.
    const double satMix = satAmt > 0.0 ? std::min (1.0, satAmt) : 0.0;
    const double stageFactor[4] = { 1.0, 1.04, 1.08, 1.12 }; // later stages saturate harder
    double d[4], b[4];
    for (int i = 0; i < 4; ++i)
    {
        d[i] = std::max (1.0, Ds * stageFactor[i]);
        b[i] = satMix / d[i];
    }
    const double k = 1.0 - satMix;

    const auto w = tapWeights (mode, slope);
    const Double2 wV (w[0]), w1 (w[1]), w2 (w[2]), w3 (w[3]), w4 (w[4]);
    const Double2 one (1.0), two (2.0);
    const Double2 driveGain ((double) drive * Av), minusFeedbackScale (-K / Fb);
    const Double2 inputMix (inMix), inputKeep (1.0 - inMix);
    const Double2 keep (k), b1 (b[0]), b2 (b[1]), b3 (b[2]), b4 (b[3]);
    const Double2 d1 (d[0]), d2 (d[1]), d3 (d[2]), d4 (d[3]);
    const Double2 feedbackKeep (Fb * k), feedbackBlend (Fb * b[3]), feedbackDrive (Fb);
    const Double2 tone1 (toneCoef), toneMix (T[36]);
    const Double2 outDrive (Do), outKeep (1.0 - T[38]), outBlend (T[38] / Do), gain (outGain);

    // Channels in pairs, one per vector lane.
    //
    // Per sample the core is one long serial chain of six tanh: feedback, input saturator,
    // four stages. Each tanh's argument is an affine function of the previous tanh's value:
    //   u  = tanh (drive x Av) - (K / Fb) tanh (Fb ladderOut)
    //   z1 = d1 y1 = d1 G (1 - InMix) u + d1 (1 - G) S1 + d1 G InMix tanh (u)
    //   z2 = d2 y2 = d2 G k y1 + d2 (1 - G) S2 + d2 G b1 tanh (z1), and so on to z4,
    //   Fb ladderOut = Fb k y4 + Fb b4 tanh (z4), the next sample's feedback argument,
    // so each is computed straight from the previous tanh's numerator and denominator with
    // one reciprocal (TanhParts::affineAndValue). The values themselves (v, y1 .. y4 and the saturated
    // stage outputs) are formed beside the chain, for the states and the taps.
    for (size_t c = 0; c < numBlockChannels; c += 2)
    {
        const auto pair = ChannelPair::of (block, c, numBlockChannels);
        auto state = [&] (ChannelStates& a)
        { return PairState { a, c, pair.hasSecond }; };

        Double2 s1 = state (stage1State).load(), s2 = state (stage2State).load();
        Double2 s3 = state (stage3State).load(), s4 = state (stage4State).load();
        Double2 lastOut = state (ladderOut).load(), tone = state (toneState).load();
        Double2 feedbackArgument = feedbackDrive * lastOut;

        // In windows of samples: the driven input first, then the serial ladder with the tap,
        // then tone, output saturation and gain. Only the ladder is a chain from sample to
        // sample; the other two passes run at full throughput instead of crowding it.
        constexpr size_t window = 64;
        Double2 scratch[window];

        for (size_t start = 0; start < numSamples; start += window)
        {
            const size_t count = std::min (window, numSamples - start);
            const double* const windowCoefficients = coefficients + start;

            for (size_t i = 0; i < count; ++i)
                scratch[i] = tanhParts (driveGain * pair.read (start + i)).value();

            for (size_t i = 0; i < count; ++i)
            {
                const Double2 driven = scratch[i];
                const Double2 G (windowCoefficients[i]);
                const Double2 oneMinusG = one - G;
                const Double2 dG1 = d1 * G, dG2 = d2 * G, dG3 = d3 * G, dG4 = d4 * G;

                // Feedback and input saturation: v = (tanh (u) - u) InMix + u.
                const auto tf = tanhParts (feedbackArgument);
                const Double2 u = tf.affine (driven, minusFeedbackScale);
                const auto tu = tanhParts (u);

                // Stage i: y = (in - S) G + S = G in + (1 - G) S, saturated, then S = 2 y - S.
                const Double2 h1 = oneMinusG * s1, h2 = oneMinusG * s2, h3 = oneMinusG * s3, h4 = oneMinusG * s4;

                const auto z1 = tu.affineAndValue ((dG1 * inputKeep) * u + d1 * h1, dG1 * inputMix);
                const Double2 v = inputKeep * u + inputMix * z1.value;
                const Double2 y1 = G * v + h1;
                const auto t1 = tanhParts (z1.affine);

                const auto z2 = t1.affineAndValue ((dG2 * keep) * y1 + d2 * h2, dG2 * b1);
                const Double2 o1 = keep * y1 + b1 * z2.value;
                const Double2 y2 = G * o1 + h2;
                const auto t2 = tanhParts (z2.affine);

                const auto z3 = t2.affineAndValue ((dG3 * keep) * y2 + d3 * h3, dG3 * b2);
                const Double2 o2 = keep * y2 + b2 * z3.value;
                const Double2 y3 = G * o2 + h3;
                const auto t3 = tanhParts (z3.affine);

                const auto z4 = t3.affineAndValue ((dG4 * keep) * y3 + d4 * h4, dG4 * b3);
                const Double2 o3 = keep * y3 + b3 * z4.value;
                const Double2 y4 = G * o3 + h4;
                const auto t4 = tanhParts (z4.affine);

                const auto next = t4.affineAndValue (feedbackKeep * y4, feedbackBlend);
                const Double2 o4 = keep * y4 + b4 * next.value;
                feedbackArgument = next.affine;
                lastOut = o4;

                s1 = two * o1 - s1;
                s2 = two * o2 - s2;
                s3 = two * o3 - s3;
                s4 = two * o4 - s4;

                scratch[i] = ((((wV * v + w1 * o1) + w2 * o2) + w3 * o3) + w4 * o4);
            }

            // Tone low-pass mixed in, then the output saturator and the output gain.
            for (size_t i = 0; i < count; ++i)
            {
                Double2 out = scratch[i];
                tone = (out - tone) * tone1 + tone;
                out = out + (tone - out) * toneMix;
                out = outKeep * out + outBlend * tanhParts (outDrive * out).value();
                pair.write (start + i, gain * out);
            }
        }

        state (stage1State).store (s1);
        state (stage2State).store (s2);
        state (stage3State).store (s3);
        state (stage4State).store (s4);
        state (ladderOut).store (lastOut);
        state (toneState).store (tone);
    }
}

void FilterEngine::processClean (juce::dsp::AudioBlock<float>& block, double fs) noexcept
{
    const size_t numSamples = block.getNumSamples();
    const size_t numBlockChannels = std::min (block.getNumChannels(), maxChannels);

    // 0.45 fs: the clean core's tan () stays well away from its pole.
    const double target = cutoffTarget (cutoff, fs, 0.45);
    const double glideCoef = std::exp (-1.0 / (0.012 * fs));
    prepareCoefficientBuffer (numSamples);

    // g = tan (pi f / fs) per sample, shared by all channels; no drift in this core.
    double* const coefficients = coeffBuffer.data();

    if (smoothedCutoff == target && numSamples > 0)
    {
        // Settled: the glide stays exactly on the target, so every sample has the same gain.
        glideAndGains<false, false> (coefficients, 1, smoothedCutoff, driftPhase, target, glideCoef, fs, 0.0, 0.0);
        std::fill (coefficients + 1, coefficients + numSamples, coefficients[0]);
    }
    else
        glideAndGains<false, false> (coefficients, numSamples, smoothedCutoff, driftPhase, target, glideCoef, fs, 0.0, 0.0);

    // Q from 0.707; the single 12 dB/oct filter may ring higher than the cascade.
    const double q = 0.707 + smoothstep ((double) resonance / 0.75) * (slope == 2 ? 2.4 : 5.8);
    const double kq = 1.0 / q;
    const Double2 gain (varnel::decibelsToGain ((double) makeupDb));
    const Double2 two (2.0);

    for (size_t c = 0; c < numBlockChannels; c += 2)
    {
        const auto pair = ChannelPair::of (block, c, numBlockChannels);
        auto state = [&] (ChannelStates& a)
        { return PairState { a, c, pair.hasSecond }; };

        if (slope == 0)
        {
            // Trapezoidal one-pole low-pass with G = g / (1 + g): lp = (x - s) G + s, then
            // s = 2 lp - s, so the corner lands on the prewarped cutoff (-3.01 dB there).
            // Band-pass is a second such pole on the high-pass signal, doubled: 0 dB at the
            // cutoff.
            Double2 low = state (onePoleLowState).load(), band = state (onePoleBandState).load();

            for (size_t n = 0; n < numSamples; ++n)
            {
                const Double2 x = pair.read (n);
                const double g = coefficients[n];
                const Double2 G (g / (1.0 + g));

                const Double2 lp = (x - low) * G + low;
                low = two * lp - low;

                Double2 out;

                if (mode == 0)
                {
                    out = lp;
                }
                else if (mode == 1)
                {
                    out = x - lp;
                }
                else
                {
                    const Double2 hp = x - lp;
                    const Double2 bp = (hp - band) * G + band;
                    band = two * bp - band;
                    out = two * bp;
                }

                pair.write (n, gain * out);
            }

            state (onePoleLowState).store (low);
            state (onePoleBandState).store (band);
            continue;
        }

        Double2 ic1a = state (svf1Ic1).load(), ic2a = state (svf1Ic2).load();
        Double2 ic1b = state (svf2Ic1).load(), ic2b = state (svf2Ic2).load();
        const bool cascade = slope != 1;
        const Double2 k (kq);

        for (size_t n = 0; n < numSamples; ++n)
        {
            const Double2 x = pair.read (n);
            const double g = coefficients[n];
            const double a1s = 1.0 / (1.0 + g * (g + kq));
            const Double2 a1 (a1s), a2 (g * a1s), a3 (g * (g * a1s));

            // Trapezoidal state-variable filter; returns the output of the selected mode.
            auto svf = [&] (Double2 in, Double2& ic1, Double2& ic2) noexcept
            {
                const Double2 w3 = in - ic2;
                const Double2 w1 = a1 * ic1 + a2 * w3;
                const Double2 w2 = ic2 + a2 * ic1 + a3 * w3;
                ic1 = two * w1 - ic1;
                ic2 = two * w2 - ic2;

                if (mode == 0)
                    return w2;
                if (mode == 1)
                    return in - k * w1 - w2;
                return k * w1;
            };

            Double2 out = svf (x, ic1a, ic2a);

            if (cascade)
                out = svf (out, ic1b, ic2b);

            pair.write (n, gain * out);
        }

        state (svf1Ic1).store (ic1a);
        state (svf1Ic2).store (ic2a);
        state (svf2Ic1).store (ic1b);
        state (svf2Ic2).store (ic2b);
    }
}
