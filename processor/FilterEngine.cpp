#include "FilterEngine.h"

#include "DspMath.h"
#include "OutputGain.h"

#include <algorithm>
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
        double operator[] (size_t i) const noexcept { return t[i]; }
    };

    CharacterCoefficients makeCharacter (bool vintage) noexcept
    {
        CharacterCoefficients c;
        auto& t = c.t;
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
        return c;
    }

    const CharacterCoefficients& characterFor (int vintage) noexcept
    {
        static const CharacterCoefficients now = makeCharacter (false);
        static const CharacterCoefficients old = makeCharacter (true);
        return vintage == 1 ? old : now;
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
} // namespace

void FilterEngine::setParameters (float newCutoff, float newResonance, float newDrive, float newMakeupDb,
                                  int newMode, int newSlope, int newClean, int newVintage) noexcept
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
    for (auto* s : { &stage1State, &stage2State, &stage3State, &stage4State, &ladderOut, &toneState,
                     &onePoleLowState, &onePoleBandState, &svf1Ic1, &svf1Ic2, &svf2Ic1, &svf2Ic2 })
        clearAll (*s);
}

void FilterEngine::prepareCoefficientBuffer (size_t numSamples)
{
    // Only a block longer than the prepared size gets here; the processor slices
    // long blocks so that, once prepared, this never allocates.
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

    const size_t numSamples = block.getNumSamples();
    const size_t numBlockChannels = std::min (block.getNumChannels(), maxChannels);

    const double target = cutoffTarget (cutoff, fs, 0.49);
    const double glideCoef = std::exp (-1.0 / (0.012 * fs)); // 12 ms time constant
    prepareCoefficientBuffer (numSamples);
    const auto& T = characterFor (vintage);

    // Per sample, shared by all channels: glided cutoff, optional drift, trapezoidal gain.
    const double invFs = 1.0 / fs;
    const double driftStep = twoPi * T[0] / fs;
    const double ceiling = 0.49 * fs;

    for (size_t n = 0; n < numSamples; ++n)
    {
        smoothedCutoff = glide (smoothedCutoff, target, glideCoef);
        double f = smoothedCutoff;

        if (vintage == 1)
        {
            // Two incommensurate sines: at most 1.34 * T[1] cents of slow wobble.
            const double p = driftPhase;
            f *= std::pow (2.0, (0.34 * std::sin (0.41 * p + 1.7) + std::sin (p)) * T[1] / 1200.0);
            f = f < 20.0 ? 20.0 : std::min (f, ceiling);

            driftPhase = p + driftStep;
            if (driftPhase >= twoPi)
                driftPhase -= twoPi;
        }

        // Prewarped analogue frequency, g = tan(pi f / fs).
        const double g = (2.0 * fs) * std::tan (twoPi * f * invFs * 0.5) * invFs * 0.5;
        coeffBuffer[n] = g / (1.0 + g);
    }

    // Block constants from the target cutoff (not the glided one).
    const double R = (double) resonance;
    const double Sr = smoothstep (R / 0.75);
    const double Dn = clampValue (((double) drive - 1.0) / 9.0, 0.0, 1.0);
    const double M = smoothstep ((target - 2400.0) / 9600.0);
    const double Ag = smoothstep ((target - 6000.0) / 9000.0) * (R * R) * T[10];
    const double satAmt = clampValue (T[20] + T[21] * Sr + T[22] * Dn, 0.0, T[24]);
    const double satMix = std::min (1.0, satAmt);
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
    const double driveGain = (double) drive * Av;
    const double toneMix = T[36];
    const double outSatMix = T[38];

    // Stage saturator drive per stage: later stages saturate a little harder.
    const double stageDrive[4] = { std::max (1.0, Ds * 1.0), std::max (1.0, Ds * 1.04),
                                   std::max (1.0, Ds * 1.08), std::max (1.0, Ds * 1.12) };
    const bool saturateStages = satAmt > 0.0;

    for (size_t c = 0; c < numBlockChannels; ++c)
    {
        float* samples = block.getChannelPointer (c);
        double s1 = stage1State[c], s2 = stage2State[c], s3 = stage3State[c], s4 = stage4State[c];
        double fbSource = ladderOut[c];
        double tone = toneState[c];

        for (size_t n = 0; n < numSamples; ++n)
        {
            const double x = (double) samples[n];
            const double G = coeffBuffer[n];

            // Driven input minus the saturated feedback of the previous sample.
            const double u = std::tanh (driveGain * x) - K * std::tanh (Fb * fbSource) / Fb;
            const double v = (std::tanh (u) - u) * inMix + u;

            auto stage = [&] (double in, double& state, double d) noexcept
            {
                double y = (in - state) * G + state;

                if (saturateStages)
                    y += (std::tanh (d * y) / d - y) * satMix;

                state = 2.0 * y - state;
                return y;
            };

            const double y1 = stage (v, s1, stageDrive[0]);
            const double y2 = stage (y1, s2, stageDrive[1]);
            const double y3 = stage (y2, s3, stageDrive[2]);
            const double y4 = stage (y3, s4, stageDrive[3]);
            fbSource = y4;

            double out;

            if (mode == 0)
                out = slope == 0 ? y1 : (slope == 1 ? y3 : y4);
            else if (mode == 1)
                out = slope == 0 ? v - y1
                                 : (slope == 1 ? v - 3.0 * y1 + 3.0 * y2 - y3
                                               : v - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4);
            else
                out = slope == 0 ? y1 - y2
                                 : (slope == 1 ? y2 - y4
                                               : y1 - 3.0 * y2 + 3.0 * y3 - y4);

            tone = (out - tone) * toneCoef + tone;
            out += (tone - out) * toneMix;

            out += (std::tanh (Do * out) / Do - out) * outSatMix;

            samples[n] = (float) (outGain * out);
        }

        stage1State[c] = s1;
        stage2State[c] = s2;
        stage3State[c] = s3;
        stage4State[c] = s4;
        ladderOut[c] = fbSource;
        toneState[c] = tone;
    }
}

void FilterEngine::processClean (juce::dsp::AudioBlock<float>& block, double fs) noexcept
{
    const size_t numSamples = block.getNumSamples();
    const size_t numBlockChannels = std::min (block.getNumChannels(), maxChannels);

    // 0.45 fs: the clean core's tan() stays well away from its pole.
    const double target = cutoffTarget (cutoff, fs, 0.45);
    const double glideCoef = std::exp (-1.0 / (0.012 * fs));
    prepareCoefficientBuffer (numSamples);

    for (size_t n = 0; n < numSamples; ++n)
    {
        smoothedCutoff = glide (smoothedCutoff, target, glideCoef);
        coeffBuffer[n] = std::tan (smoothedCutoff * pi / fs);
    }

    // Q from 0.707; the single 12 dB/oct filter may ring higher than the cascade.
    const double q = 0.707 + smoothstep ((double) resonance / 0.75) * (slope == 2 ? 2.4 : 5.8);
    const double kq = 1.0 / q;
    const double gain = varnel::decibelsToGain ((double) makeupDb);

    for (size_t c = 0; c < numBlockChannels; ++c)
    {
        float* samples = block.getChannelPointer (c);

        if (slope == 0)
        {
            double low = onePoleLowState[c], band = onePoleBandState[c];

            for (size_t n = 0; n < numSamples; ++n)
            {
                const double x = (double) samples[n];
                const double g = coeffBuffer[n];
                const double G = g / (1.0 + g);

                const double lp = (x - low) * G + low;
                low = lp;

                double out;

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
                    // A second pole on the high-pass signal; x2 restores the peak level.
                    const double hp = x - lp;
                    const double b = (hp - band) * G + band;
                    band = b;
                    out = 2.0 * b;
                }

                samples[n] = (float) (gain * out);
            }

            onePoleLowState[c] = low;
            onePoleBandState[c] = band;
            continue;
        }

        double ic1a = svf1Ic1[c], ic2a = svf1Ic2[c];
        double ic1b = svf2Ic1[c], ic2b = svf2Ic2[c];
        const bool cascade = slope != 1;

        for (size_t n = 0; n < numSamples; ++n)
        {
            const double x = (double) samples[n];
            const double g = coeffBuffer[n];
            const double a1 = 1.0 / (1.0 + g * (g + kq));
            const double a2 = g * a1;
            const double a3 = g * a2;

            // Trapezoidal state-variable filter; returns the output of the selected mode.
            auto svf = [&] (double in, double& ic1, double& ic2) noexcept
            {
                const double w3 = in - ic2;
                const double w1 = a1 * ic1 + a2 * w3;
                const double w2 = ic2 + a2 * ic1 + a3 * w3;
                ic1 = 2.0 * w1 - ic1;
                ic2 = 2.0 * w2 - ic2;

                if (mode == 0)
                    return w2;
                if (mode == 1)
                    return in - kq * w1 - w2;
                return kq * w1;
            };

            double out = svf (x, ic1a, ic2a);

            if (cascade)
                out = svf (out, ic1b, ic2b);

            samples[n] = (float) (gain * out);
        }

        svf1Ic1[c] = ic1a;
        svf1Ic2[c] = ic2a;
        svf2Ic1[c] = ic1b;
        svf2Ic2[c] = ic2b;
    }
}
