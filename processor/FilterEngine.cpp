#include "FilterEngine.h"

#include "CoefficientPass.h"
#include "DspMath.h"
#include "FastMath.h"
#include "LadderKernel.h"
#include "OutputGain.h"

#include <algorithm>
#include <array>
#include <cmath>

using varnel::clampValue;
using varnel::smoothstep;
using varnel::coefficients::glideAndGains;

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

bool FilterEngine::canRun (LadderPath path) noexcept
{
    if (path == LadderPath::portable)
        return true;

#if VARNEL_LADDER_AVX2 && (defined(__GNUC__) || defined(__clang__))
    // Safe before static constructors have run; the checks include the operating system's
    // support for the AVX registers.
    __builtin_cpu_init();
    const bool avx2Fma = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");

    if (path == LadderPath::avx2Fma)
        return avx2Fma;

    return path == LadderPath::avx512 && avx2Fma && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
#else
    return false;
#endif
}

FilterEngine::LadderPath FilterEngine::fastestLadderPath() noexcept
{
    for (auto path : { LadderPath::avx512, LadderPath::avx2Fma })
        if (canRun (path))
            return path;

    return LadderPath::portable;
}

void FilterEngine::useLadderPath (LadderPath path) noexcept
{
    ladderPath = canRun (path) ? path : LadderPath::portable;
}

void FilterEngine::process (juce::dsp::AudioBlock<float>& block, double fs) noexcept
{
    if (clean == 1)
    {
        processClean (block, fs);
        return;
    }

    const size_t numSamples = block.getNumSamples();
    const size_t numBlockChannels = std::min (block.getNumChannels(), maxChannels);

    const double target = cutoffTarget (cutoff, fs, 0.49);
    prepareCoefficientBuffer (numSamples);
    const auto& T = characterFor (vintage);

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

    float* channels[maxChannels] {};
    for (size_t c = 0; c < numBlockChannels; ++c)
        channels[c] = block.getChannelPointer (c);

    varnel::ladder::Block b {};
    b.coefficients = coeffBuffer.data();
    b.numSamples = numSamples;
    b.smoothedCutoff = &smoothedCutoff;
    b.driftPhase = &driftPhase;
    b.target = target;
    b.glideCoef = std::exp (-1.0 / (0.012 * fs)); // 12 ms time constant
    b.fs = fs;
    b.drift = vintage == 1;
    b.driftStep = twoPi * T[0] / fs;
    b.driftDepth = T[1] / 1200.0;

    b.channels = channels;
    b.numChannels = numBlockChannels;
    b.stageStates[0] = stage1State.data();
    b.stageStates[1] = stage2State.data();
    b.stageStates[2] = stage3State.data();
    b.stageStates[3] = stage4State.data();
    b.ladderOut = ladderOut.data();
    b.toneState = toneState.data();

    b.driveGain = (double) drive * Av;
    b.feedbackScale = K / Fb;
    b.feedbackDrive = Fb;
    b.inputKeep = 1.0 - inMix;
    b.inputMix = inMix;

    // The stage saturator y + (tanh (d y) / d - y) SatMix is written k y + b tanh (d y) with
    // k = 1 - SatMix and b = SatMix / d. Without saturation (SatAmt 0) it is y exactly.
    const double satMix = satAmt > 0.0 ? std::min (1.0, satAmt) : 0.0;
    const double stageFactor[4] = { 1.0, 1.04, 1.08, 1.12 }; // later stages saturate harder
    for (int i = 0; i < 4; ++i)
    {
        b.stageDrive[i] = std::max (1.0, Ds * stageFactor[i]);
        b.stageBlend[i] = satMix / b.stageDrive[i];
    }
    b.keep = 1.0 - satMix;

    const auto w = tapWeights (mode, slope);
    std::copy (w.begin(), w.end(), b.tap);

    b.toneCoef = toneCoef;
    b.toneMix = T[36];
    b.outDrive = Do;
    b.outKeep = 1.0 - T[38];
    b.outBlend = T[38] / Do;
    b.outGain = outGain;

#if VARNEL_LADDER_AVX2
    if (ladderPath == LadderPath::avx512)
    {
        varnel::ladder::avx512::run (b);
        return;
    }

    if (ladderPath == LadderPath::avx2Fma)
    {
        varnel::ladder::avx2fma::run (b);
        return;
    }
#endif

    varnel::ladder::sse2::run (b);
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
