// The filter engine on its own: its fast maths, clamps, clearing rules, the output-gain
// compensation, the glide and the drift, every mode, slope and voicing against an independent
// double-precision model (ReferenceEngine.h), and measured frequency responses.

#include "FastMath.h"
#include "ReferenceEngine.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace testing_helpers;

namespace
{
    struct Settings
    {
        float cutoff = 1000.0f, resonance = 0.0f, drive = 1.0f, makeupDb = 0.0f;
        int mode = 0, slope = 2, clean = 0, vintage = 0;
    };

    void apply (FilterEngine& e, const Settings& s)
    {
        e.setParameters (s.cutoff, s.resonance, s.drive, s.makeupDb, s.mode, s.slope, s.clean, s.vintage);
    }

    /** The model, given the engine's clamped values and its glide and drift state. */
    reference::Engine modelOf (const FilterEngine& e)
    {
        reference::Engine r;
        r.cutoff = e.cutoff;
        r.resonance = e.resonance;
        r.drive = e.drive;
        r.makeupDb = e.makeupDb;
        r.mode = e.mode;
        r.slope = e.slope;
        r.clean = e.clean;
        r.vintage = e.vintage;
        r.smoothedCutoff = e.smoothedCutoff;
        r.driftPhase = e.driftPhase;
        return r;
    }

    void run (FilterEngine& e, juce::AudioBuffer<float>& b, double fs)
    {
        juce::dsp::AudioBlock<float> block (b);
        e.process (block, fs);
    }

    void run (reference::Engine& r, juce::AudioBuffer<float>& b, double fs)
    {
        r.process (b.getArrayOfWritePointers(), b.getNumChannels(), b.getNumSamples(), fs);
    }

    /** An engine at rest on the given settings: cleared, glide settled at the cutoff. */
    FilterEngine settledEngine (const Settings& s, double hostRate)
    {
        FilterEngine e;
        e.sampleRate = hostRate;
        apply (e, s);
        e.reset();
        return e;
    }

    /** Steady-state gain in dB of a sine at hz through a freshly settled engine at rate fs. */
    double measureGainDb (const Settings& s, double fs, double hz, double amplitude = 0.05)
    {
        auto e = settledEngine (s, fs);
        const int length = (int) (fs * 0.6);
        const auto input = sine (length, fs, hz, amplitude);
        juce::AudioBuffer<float> b (1, length);
        fill (b, input);
        run (e, b, fs);

        // Skip the transient; measure the last 0.2 s against the input's level there.
        const int from = length - (int) (fs * 0.2);
        return toDb (rms (b.getReadPointer (0), from, length) / rms (input.data(), from, length));
    }

    /** Plain cutoff in Hz that a ladder coefficient G = g / (1 + g) stands for at rate fs. */
    double hzOfLadderCoefficient (double G, double fs)
    {
        const double g = G / (1.0 - G);
        return std::atan (g) * fs / pi;
    }

    const char* const modeNames[] = { "LowPass", "HighPass", "BandPass" };
} // namespace

//==============================================================================
TEST (FastMath, ApproximationsAgainstLibm)
{
    using varnel::fastmath::Double2;
    using varnel::fastmath::exp2Small;
    using varnel::fastmath::onePoleGain;
    using varnel::fastmath::tanBelowPole;
    using varnel::fastmath::tanhParts;

    // tanh: absolute error below 1.1e-9 over the fit's range and far beyond, both lanes.
    double worstTanh = 0.0;
    for (double x = -40.0; x <= 40.0; x += 0.000731)
    {
        const auto t = tanhParts (Double2::of (x, -0.5 * x)).value();
        worstTanh = std::max ({ worstTanh, std::abs (t.lane0() - std::tanh (x)), std::abs (t.lane1() - std::tanh (-0.5 * x)) });
    }
    EXPECT_LT (worstTanh, 1.1e-9);
    EXPECT_EQ (tanhParts (Double2 (0.0)).value().lane0(), 0.0);
    EXPECT_NEAR (tanhParts (Double2 (std::numeric_limits<double>::infinity())).value().lane0(), 1.0, 1.1e-9);

    // The affine forms are a + b tanh (x).
    const auto parts = tanhParts (Double2::of (0.7, -3.0));
    const auto both = parts.affineAndValue (Double2 (0.25), Double2 (-1.5));
    EXPECT_NEAR (both.affine.lane0(), 0.25 - 1.5 * std::tanh (0.7), 2e-9);
    EXPECT_NEAR (both.value.lane1(), std::tanh (-3.0), 1.1e-9);
    EXPECT_NEAR (parts.affine (Double2 (2.0), Double2 (3.0)).lane1(), 2.0 + 3.0 * std::tanh (-3.0), 4e-9);

    // The one-pole gain g / (1 + g) and tan (a), relative to libm's tan, over the cutoffs the
    // cores use (up to 0.49 and 0.45 of the rate); towards small angles within 3e-16 / a.
    double worstGain = 0.0, worstTan = 0.0;
    for (double a = 1e-4; a < 0.49 * pi; a *= 1.0007)
    {
        const double g = std::tan (a);
        const double allowed = 1e-15 + 3e-16 / a;
        worstGain = std::max (worstGain, std::abs (onePoleGain (a) / (g / (1 + g)) - 1) / allowed);
        if (a <= 0.45 * pi)
            worstTan = std::max (worstTan, std::abs (tanBelowPole (a) / g - 1) / allowed);
    }
    EXPECT_LT (worstGain, 1.0);
    EXPECT_LT (worstTan, 1.0);
    EXPECT_EQ (onePoleGain (Double2::of (0.1, 1.2)).lane1(), onePoleGain (1.2)); // lanes match scalars

    for (double x = -0.02; x <= 0.02; x += 0.0001)
        ASSERT_NEAR (exp2Small (x), std::exp2 (x), 1e-15) << x;
}

//==============================================================================
TEST (EngineParameters, ClampTable)
{
    struct Case
    {
        double rate;
        Settings in;
        float cutoff, resonance, drive, makeupDb;
    };
    const Case cases[] = {
        { 44100.0, { 5.0f, 0.5f, 2.0f, 3.0f }, 20.0f, 0.5f, 2.0f, 3.0f },
        { 44100.0, { 30000.0f, 1.0f, 0.5f, -3.0f }, 21609.0f, 0.99f, 1.0f, 0.0f },
        { 48000.0, { 30000.0f, -0.5f, 12.0f, 15.0f }, 23520.0f, 0.0f, 10.0f, 12.0f },
        { 48000.0, { 21000.0f, 0.8f, 10.0f, 12.0f }, 21000.0f, 0.8f, 10.0f, 12.0f }, // 0.8 is above the parameter's range but accepted
        { 44100.0, { 20.0f, 0.99f, 1.0f, 0.0f }, 20.0f, 0.99f, 1.0f, 0.0f },
        { 30.0, { 25.0f, 0.0f, 1.0f, 0.0f }, 14.7f, 0.0f, 1.0f, 0.0f }, // ceiling under the floor: the ceiling wins above 20
        { 30.0, { 10.0f, 0.0f, 1.0f, 0.0f }, 20.0f, 0.0f, 1.0f, 0.0f }, // ... and the floor below it
    };

    for (const auto& c : cases)
    {
        FilterEngine e;
        e.sampleRate = c.rate;
        apply (e, c.in);
        EXPECT_EQ (e.cutoff, c.cutoff) << c.rate << " " << c.in.cutoff;
        EXPECT_EQ (e.resonance, c.resonance) << c.in.resonance;
        EXPECT_EQ (e.drive, c.drive) << c.in.drive;
        EXPECT_EQ (e.makeupDb, c.makeupDb) << c.in.makeupDb;
    }

    FilterEngine e;
    apply (e, { 1000.0f, 5.0f });
    EXPECT_EQ ((double) e.resonance, 0.9900000095367432);
}

TEST (EngineParameters, DefaultsOfANewEngine)
{
    const FilterEngine e;
    EXPECT_EQ (e.sampleRate, 44100.0);
    EXPECT_EQ (e.numChannels, 2u);
    EXPECT_EQ (e.cutoff, 20000.0f);
    EXPECT_EQ (e.resonance, 0.0f);
    EXPECT_EQ (e.drive, 1.0f);
    EXPECT_EQ (e.makeupDb, 0.0f);
    EXPECT_EQ (e.mode, 0);
    EXPECT_EQ (e.slope, 2);
    EXPECT_EQ (e.clean, 0);
    EXPECT_EQ (e.vintage, 0);
    EXPECT_TRUE (e.oversamplingOn);
    EXPECT_EQ (e.oversampler, nullptr);
    EXPECT_TRUE (e.coeffBuffer.empty());
    EXPECT_EQ (e.smoothedCutoff, 20000.0);
    EXPECT_EQ (e.driftPhase, 0.0);
    EXPECT_EQ (FilterEngine::maxChannels, 8u);
}

namespace
{
    std::vector<FilterEngine::ChannelStates*> allStates (FilterEngine& e)
    {
        return { &e.stage1State, &e.stage2State, &e.stage3State, &e.stage4State, &e.ladderOut, &e.toneState, &e.onePoleLowState, &e.onePoleBandState, &e.svf1Ic1, &e.svf1Ic2, &e.svf2Ic1, &e.svf2Ic2 };
    }

    void dirty (FilterEngine& e)
    {
        double v = 0.1;
        for (auto* s : allStates (e))
            for (auto& x : *s)
                x = (v += 0.01);
        e.driftPhase = 1.25;
        e.smoothedCutoff = 333.0;
    }

    bool allClear (FilterEngine& e)
    {
        for (auto* s : allStates (e))
            for (auto x : *s)
                if (x != 0.0)
                    return false;
        return e.driftPhase == 0.0;
    }

    bool untouched (FilterEngine& e)
    {
        FilterEngine d;
        dirty (d);
        auto mine = allStates (e), theirs = allStates (d);
        for (size_t i = 0; i < mine.size(); ++i)
            if (*mine[i] != *theirs[i])
                return false;
        return e.driftPhase == 1.25 && e.smoothedCutoff == 333.0;
    }
} // namespace

TEST (EngineParameters, CoreAndLadderColourChangesClearStates)
{
    struct Case
    {
        const char* what;
        Settings before, after;
        bool clears;
    };
    const Settings ladderNow { 1000.0f, 0.3f, 2.0f, 1.0f, 0, 2, 0, 0 };
    auto with = [] (Settings s, const std::function<void (Settings&)>& change)
    { change (s); return s; };

    const Case cases[] = {
        { "ladder -> clean", ladderNow, with (ladderNow, [] (Settings& s)
                                              { s.clean = 1; }),
          true },
        { "clean -> ladder", with (ladderNow, [] (Settings& s)
                                   { s.clean = 1; }),
          ladderNow,
          true },
        { "Now -> Vintage on the ladder", ladderNow, with (ladderNow, [] (Settings& s)
                                                           { s.vintage = 1; }),
          true },
        { "Vintage -> Now on the ladder", with (ladderNow, [] (Settings& s)
                                                { s.vintage = 1; }),
          ladderNow,
          true },
        { "colour change on the clean core", with (ladderNow, [] (Settings& s)
                                                   { s.clean = 1; }),
          with (ladderNow, [] (Settings& s)
                { s.clean = 1; s.vintage = 1; }),
          false },
        { "clean+Vintage -> ladder+Now", with (ladderNow, [] (Settings& s)
                                               { s.clean = 1; s.vintage = 1; }),
          ladderNow,
          true },
        { "mode", ladderNow, with (ladderNow, [] (Settings& s)
                                   { s.mode = 2; }),
          false },
        { "slope", ladderNow, with (ladderNow, [] (Settings& s)
                                    { s.slope = 0; }),
          false },
        { "cutoff", ladderNow, with (ladderNow, [] (Settings& s)
                                     { s.cutoff = 4000.0f; }),
          false },
        { "resonance, drive, make-up", ladderNow, with (ladderNow, [] (Settings& s)
                                                        { s.resonance = 0.7f; s.drive = 9.0f; s.makeupDb = 6.0f; }),
          false },
        { "nothing", ladderNow, ladderNow, false },
    };

    for (const auto& c : cases)
    {
        FilterEngine e;
        apply (e, c.before);
        dirty (e);
        e.oversamplingOn = false;
        e.coeffBuffer.assign (10, 0.5);

        apply (e, c.after);

        if (c.clears)
        {
            EXPECT_TRUE (allClear (e)) << c.what;
            EXPECT_EQ (e.smoothedCutoff, (double) e.cutoff) << c.what; // no sweep towards the new cutoff
        }
        else
        {
            EXPECT_TRUE (untouched (e)) << c.what;
        }

        EXPECT_EQ (e.mode, c.after.mode) << c.what;
        EXPECT_EQ (e.slope, c.after.slope) << c.what;
        EXPECT_EQ (e.clean, c.after.clean) << c.what;
        EXPECT_EQ (e.vintage, c.after.vintage) << c.what;
        EXPECT_FALSE (e.oversamplingOn) << c.what;
        EXPECT_EQ (e.coeffBuffer, std::vector<double> (10, 0.5)) << c.what;
    }
}

TEST (EngineParameters, ResetClearsStatesAndRestartsTheGlideAtTheStoredCutoff)
{
    FilterEngine e;
    apply (e, { 1500.0f, 0.5f, 3.0f, 2.0f, 1, 1, 0, 1 });
    dirty (e);
    e.oversamplingOn = false;
    e.reset(); // no oversampler yet: nothing else to clear

    EXPECT_TRUE (allClear (e));
    EXPECT_EQ (e.smoothedCutoff, 1500.0);
    EXPECT_EQ (e.cutoff, 1500.0f);
    EXPECT_EQ (e.resonance, 0.5f);
    EXPECT_EQ (e.mode, 1);
    EXPECT_EQ (e.vintage, 1);
    EXPECT_FALSE (e.oversamplingOn);
}

//==============================================================================
TEST (OutputGain, WorkedNumbers)
{
    struct Case
    {
        const char* what;
        double k, resonance, makeupDb;
        int mode, slope, clean, vintage;
        double gain;
    };
    const Case cases[] = {
        { "at rest, LowPass 24", 0, 0, 0, 0, 2, 0, 0, 1.318256738556407 },
        { "at rest, LowPass 6", 0, 0, 0, 0, 0, 0, 0, 1.109174815262401 },
        { "at rest, LowPass 18", 0, 0, 0, 0, 1, 0, 0, 1.202264434617413 },
        { "at rest, BandPass 24, Vintage", 0, 0, 0, 2, 2, 0, 1, 1.6405897731995396 },
        { "capped at 11 dB", 2.715, 0.75, 0, 0, 2, 0, 0, 3.548133892335755 },
        { "negative k counts as 0", -3.0, 0, 0, 0, 2, 0, 0, 1.318256738556407 },
        { "make-up below 0 counts as 0", 0, 0, -6, 0, 2, 0, 0, 1.318256738556407 },
        { "make-up above 12 counts as 12", 2.715, 0.75, 30, 0, 2, 0, 0, 14.125375446227547 },
        { "largest gain", 3.62 * 0.75, 0.75, 12, 2, 2, 0, 1, 14.125375446227547 },
        { "clean, 6 dB", 0, 0, 6, 0, 2, 1, 0, 1.9952623149688797 },
        { "clean, -5 dB", 0, 0, -5, 0, 2, 1, 0, 1.0 },
        { "clean, 20 dB", 0, 0, 20, 0, 2, 1, 0, 3.981071705534973 },
        { "clean ignores everything else", 2.5, 0.75, 6, 2, 0, 1, 1, 1.9952623149688797 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (computeOutputGain (c.k, c.resonance, c.makeupDb, c.mode, c.slope, c.clean, c.vintage), c.gain, c.gain * 1e-15) << c.what;
}

TEST (OutputGain, MatchesTheModelOverTheWholeTable)
{
    // Every branch of the table (slopes, mode weights, colour) over a grid of k and resonance.
    for (int mode = 0; mode < 4; ++mode)
        for (int slope = 0; slope < 4; ++slope)
            for (int vintage = 0; vintage < 2; ++vintage)
                for (double r : { 0.0, 0.2, 0.5, 0.75, 0.9 })
                    for (double k : { 0.0, 0.3, 1.0, 2.7 })
                        for (double makeup : { 0.0, 4.5 })
                        {
                            const double expected = reference::outputGain (k, r, makeup, mode, slope, 0, vintage);
                            EXPECT_NEAR (computeOutputGain (k, r, makeup, mode, slope, 0, vintage), expected, expected * 1e-14)
                                << mode << " " << slope << " " << vintage << " " << r << " " << k;
                        }
}

//==============================================================================
TEST (Glide, OneSampleStepAndExactSnap)
{
    for (int clean : { 0, 1 })
    {
        FilterEngine e;
        apply (e, { 1000.0f, 0, 1, 0, 0, 2, clean, 0 });
        e.reset();
        apply (e, { 2000.0f, 0, 1, 0, 0, 2, clean, 0 });

        juce::AudioBuffer<float> one (1, 1);
        one.clear();
        run (e, one, 44100.0);
        EXPECT_NEAR (e.smoothedCutoff, 1001.8878604921991, 1e-12) << clean;

        // Rises monotonically, never within 0.001 Hz of the target without landing on it.
        double previous = e.smoothedCutoff;
        int steps = 1;
        while (e.smoothedCutoff != 2000.0 && steps < 100000)
        {
            one.clear();
            run (e, one, 44100.0);
            ++steps;
            ASSERT_GT (e.smoothedCutoff, previous);
            if (e.smoothedCutoff != 2000.0)
                ASSERT_GE (2000.0 - e.smoothedCutoff, 0.001);
            previous = e.smoothedCutoff;
        }

        EXPECT_EQ (e.smoothedCutoff, 2000.0) << clean;
        // exp(-n / (0.012 fs)) * 1000 < 0.001 takes about 7300 samples.
        EXPECT_NEAR (steps, 7312, 2) << clean;
    }
}

TEST (Drift, VintageWobblesTheCoefficientOnly)
{
    constexpr double fs = 44100.0;
    const int n = (int) (fs * 6.0); // one full drift cycle of 1 / 0.17 Hz and a bit

    FilterEngine e;
    apply (e, { 1000.0f, 0, 1, 0, 0, 2, 0, 1 }); // colour change: cleared, glide at 1000
    juce::AudioBuffer<float> b (1, n);
    b.clear();
    run (e, b, fs);

    EXPECT_EQ (e.smoothedCutoff, 1000.0);
    double lowest = 0, highest = 0;
    for (int i = 0; i < n; ++i)
    {
        const double cents = 1200.0 * std::log2 (hzOfLadderCoefficient (e.coeffBuffer[(size_t) i], fs) / 1000.0);
        lowest = std::min (lowest, cents);
        highest = std::max (highest, cents);
    }
    EXPECT_LE (highest, 16.08 + 1e-6);
    EXPECT_GE (lowest, -16.08 - 1e-6);
    EXPECT_GT (highest, 12.0); // the depth is really applied
    EXPECT_LT (lowest, -12.0);

    const double step = 2 * pi * 0.17 / fs;
    EXPECT_NEAR (e.driftPhase, std::fmod (n * step, 2 * pi), 1e-9);
    EXPECT_LT (e.driftPhase, 2 * pi);

    juce::AudioBuffer<float> one (1, 1);
    one.clear();
    e.driftPhase = 0.0;
    run (e, one, fs);
    EXPECT_EQ (e.driftPhase, step);

    // Just below 2 pi the phase wraps once and stays in range.
    e.driftPhase = 2 * pi - step * 0.5;
    run (e, one, fs);
    EXPECT_NEAR (e.driftPhase, step * 0.5, 1e-12);
}

TEST (Drift, VintageCoefficientsFollowTheFormulaSampleBySample)
{
    // The coefficient buffer against the model's per-sample formula (std::pow, std::sin,
    // std::tan), block after block: with the glide settled, across a wrap of the drift phase,
    // with the drifted cutoff reaching the ceiling or the 20 Hz floor, and while gliding.
    struct Case
    {
        const char* what;
        float cutoff;
        double fs;
        double startPhase;
        double glideFrom; // 0: settled
    };
    const double twoPi = 2 * pi;
    const Case cases[] = {
        { "settled", 1000.0f, 96000.0, 1.0, 0 },
        { "settled, the phase wraps", 3000.0f, 96000.0, twoPi - 700 * (twoPi * 0.17 / 96000.0), 0 },
        { "settled, at the ceiling", 21600.0f, 44100.0, 0.3, 0 }, // 0.49 fs is 21609 Hz
        { "settled, at the floor", 20.1f, 48000.0, 4.0, 0 },
        { "gliding", 2000.0f, 96000.0, 2.0, 1000.0 },
    };

    for (const auto& c : cases)
    {
        FilterEngine e;
        e.sampleRate = c.fs;
        apply (e, { c.cutoff, 0.3f, 2.0f, 0.0f, 0, 2, 0, 1 });
        e.driftPhase = c.startPhase;
        if (c.glideFrom > 0)
            e.smoothedCutoff = c.glideFrom;
        auto model = modelOf (e);

        double worst = 0.0;
        for (int block : { 1000, 37, 512, 1 })
        {
            juce::AudioBuffer<float> a (1, block), b (1, block);
            a.clear();
            b.clear();
            run (e, a, c.fs);
            run (model, b, c.fs);

            for (size_t i = 0; i < (size_t) block; ++i)
                worst = std::max (worst, std::abs (e.coeffBuffer[i] / model.coefficients[i] - 1.0));
            EXPECT_EQ (e.smoothedCutoff, model.smoothedCutoff) << c.what;
            EXPECT_NEAR (e.driftPhase, model.driftPhase, 1e-12) << c.what;
        }

        // The one-pole gain's own error is below 1e-15 + 3e-16 / a (FastMath); the drift adds
        // no more than 1e-12 of the gain.
        EXPECT_LT (worst, 1e-12) << c.what;
    }
}

TEST (Drift, NowAndTheCleanCoreLeaveThePhaseAlone)
{
    constexpr double fs = 48000.0;

    for (const Settings s : { Settings { 1000.0f, 0, 1, 0, 0, 2, 0, 0 }, Settings { 1000.0f, 0, 1, 0, 0, 2, 1, 1 } })
    {
        FilterEngine e;
        e.sampleRate = fs;
        apply (e, s);
        e.reset();
        e.driftPhase = 1.5;

        juce::AudioBuffer<float> b (1, 512);
        b.clear();
        run (e, b, fs);
        EXPECT_EQ (e.driftPhase, 1.5) << s.clean;

        const double g = std::tan (pi * 1000.0 / fs);
        for (size_t i = 0; i < 512; ++i)
            ASSERT_NEAR (e.coeffBuffer[i], s.clean == 1 ? g : g / (1 + g), 1e-15) << s.clean;
    }
}

TEST (CleanCore, CutoffCeilingIsLowerThanTheLadders)
{
    // 21000 Hz passes the engine's clamp at 44.1 kHz (ceiling 21609 Hz), but the clean core
    // filters at no more than 0.45 of the processing rate.
    struct Case
    {
        int clean;
        double fs;
        double filtersAt;
    };
    const Case cases[] = { { 1, 44100.0, 19845.0 }, { 1, 88200.0, 21000.0 }, { 0, 44100.0, 21000.0 } };

    for (const auto& c : cases)
    {
        FilterEngine e;
        apply (e, { 21000.0f, 0, 1, 0, 0, 2, c.clean, 0 });
        EXPECT_EQ (e.cutoff, 21000.0f);
        e.smoothedCutoff = c.filtersAt;

        juce::AudioBuffer<float> b (1, 64);
        b.clear();
        run (e, b, c.fs);
        EXPECT_EQ (e.smoothedCutoff, c.filtersAt) << c.clean << " " << c.fs;

        const double g = std::tan (pi * c.filtersAt / c.fs);
        EXPECT_NEAR (e.coeffBuffer[63], c.clean == 1 ? g : g / (1 + g), 1e-12 * g) << c.clean << " " << c.fs;
    }
}

//==============================================================================
namespace
{
    float worstSeen = 0.0f;
    std::string describe (const Settings& s);

    using LadderPath = FilterEngine::LadderPath;

    /** Every instruction-set path of the ladder core that this processor can run. */
    std::vector<LadderPath> runnablePaths()
    {
        std::vector<LadderPath> paths;
        for (auto path : { LadderPath::portable, LadderPath::avx2Fma, LadderPath::avx512 })
            if (FilterEngine::canRun (path))
                paths.push_back (path);
        return paths;
    }

    const char* nameOf (LadderPath path)
    {
        return path == LadderPath::portable ? "portable path" : (path == LadderPath::avx2Fma ? "AVX2/FMA path" : "AVX-512 path");
    }

    /** Runs engine and model side by side on the same input; returns the worst difference. */
    float compareWithModel (const Settings& s, double fs, int numSamples, int numChannels = 2, float amplitude = 1.0f, LadderPath path = LadderPath::portable)
    {
        FilterEngine e;
        e.sampleRate = fs;
        e.useLadderPath (path);
        EXPECT_EQ (e.getLadderPath(), path);
        apply (e, s);
        auto model = modelOf (e);

        juce::AudioBuffer<float> a (numChannels, numSamples), b (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
        {
            const auto sig = richSignal (numSamples, fs, c);
            for (int n = 0; n < numSamples; ++n)
                a.setSample (c, n, amplitude * sig[(size_t) n]);
        }
        b.makeCopyOf (a);

        // Two blocks, so state carried across blocks is compared too.
        const int half = numSamples / 2;
        for (auto [from, len] : { std::pair { 0, half }, std::pair { half, numSamples - half } })
        {
            juce::AudioBuffer<float> pa (a.getArrayOfWritePointers(), numChannels, from, len);
            juce::AudioBuffer<float> pb (b.getArrayOfWritePointers(), numChannels, from, len);
            run (e, pa, fs);
            run (model, pb, fs);
        }

        EXPECT_EQ (e.smoothedCutoff, model.smoothedCutoff);
        EXPECT_NEAR (e.driftPhase, model.driftPhase, 1e-12);
        const float worstHere = maxDifference (a, b);
        if (worstHere > worstSeen)
        {
            worstSeen = worstHere;
            char text[32];
            std::snprintf (text, sizeof (text), "%.3g for ", (double) worstHere);
            ::testing::Test::RecordProperty ("worstDifferenceFromModel", text + describe (s));
        }
        return worstHere;
    }

    std::string describe (const Settings& s)
    {
        return std::string (s.clean == 1 ? "clean " : (s.vintage == 1 ? "Vintage " : "Now ")) + modeNames[s.mode]
               + " slope " + std::to_string (s.slope) + " res " + std::to_string (s.resonance) + " drive "
               + std::to_string (s.drive) + " cutoff " + std::to_string (s.cutoff);
    }

    /** Largest allowed difference between the engine and the model, in full-scale units
        (-120 dB), for input peaking near 0.8. The engine's fast tanh (absolute error about
        1e-9) and reordered arithmetic stay well inside it: the largest difference seen over
        the sweeps is about 2.4e-7 with resonance up to 0.75, 7.2e-7 at 0.99. */
    constexpr float modelTolerance = 1e-6f;
} // namespace

TEST (LadderTaps, EveryModeAndSlopeMatchesTheModel)
{
    // Each tap must match the model's; and each model tap must differ clearly from every
    // other, so a tap mixed up with another one cannot pass.
    constexpr double fs = 88200.0;
    constexpr int n = 4096;

    for (int vintage : { 0, 1 })
    {
        std::vector<juce::AudioBuffer<float>> outputs;

        for (int mode = 0; mode < 3; ++mode)
            for (int slope = 0; slope < 3; ++slope)
            {
                const Settings s { 1200.0f, 0.5f, 3.0f, 0.0f, mode, slope, 0, vintage };
                for (auto path : runnablePaths())
                    EXPECT_LE (compareWithModel (s, fs, n, 2, 1.0f, path), modelTolerance) << describe (s) << ", " << nameOf (path);

                FilterEngine e;
                e.sampleRate = fs;
                apply (e, s);
                auto model = modelOf (e);
                juce::AudioBuffer<float> out (1, n);
                fill (out, richSignal (n, fs));
                run (model, out, fs);
                outputs.push_back (out);
            }

        for (size_t i = 0; i < outputs.size(); ++i)
            for (size_t j = i + 1; j < outputs.size(); ++j)
                EXPECT_GT (maxDifference (outputs[i], outputs[j]), 0.02f) << "taps " << i << " and " << j;
    }
}

TEST (LadderTaps, StageOutputsFollowTheTapTable)
{
    // The model's own taps against the table, one sample at a time: LowPass 18 is the third
    // stage, BandPass 18 the second minus the fourth, and so on.
    using reference::Engine;
    const double v = 0.3, y1 = 0.25, y2 = 0.2, y3 = 0.15, y4 = 0.1;
    const double table[3][3] = {
        { y1, y3, y4 },
        { v - y1, v - 3 * y1 + 3 * y2 - y3, v - 4 * y1 + 6 * y2 - 4 * y3 + y4 },
        { y1 - y2, y2 - y4, y1 - 3 * y2 + 3 * y3 - y4 },
    };

    for (int mode = 0; mode < 4; ++mode)
        for (int slope = 0; slope < 4; ++slope)
            EXPECT_EQ (Engine::tap (mode, slope, v, y1, y2, y3, y4), table[std::min (mode, 2)][std::min (slope, 2)]) << mode << slope;
}

TEST (EngineAgainstModel, SweepOfModesSlopesVoicingsResonanceAndDrive)
{
    // The clean core has one path; the ladder core is held against the model on each.
    for (auto path : runnablePaths())
        for (double fs : { 44100.0, 96000.0 })
            for (int clean : { 0, 1 })
                for (int vintage : { 0, 1 })
                {
                    if (clean == 1 && vintage == 1)
                        continue;

                    for (int mode = 0; mode < 3; ++mode)
                        for (int slope = 0; slope < 3; ++slope)
                            for (float resonance : { 0.0f, 0.3f, 0.6f, 0.75f })
                                for (float drive : { 1.0f, 4.0f, 10.0f })
                                {
                                    if (clean == 1 && drive != 1.0f)
                                        continue;

                                    if (clean == 1 && path != LadderPath::portable)
                                        continue;

                                    const Settings s { 900.0f, resonance, drive, 3.0f, mode, slope, clean, vintage };
                                    ASSERT_LE (compareWithModel (s, fs, 2048, 2, 1.0f, path), modelTolerance) << describe (s) << " at " << fs << ", " << nameOf (path);
                                }
                }
}

TEST (EngineAgainstModel, ExtremesStayClose)
{
    // Resonance up to the engine's 0.99 ceiling, the highest cutoffs, loud input.
    struct Case
    {
        Settings s;
        double fs;
        float amplitude;
    };
    const Case cases[] = {
        { { 20000.0f, 0.99f, 10.0f, 12.0f, 0, 2, 0, 1 }, 44100.0, 2.0f },
        { { 21609.0f, 0.99f, 1.0f, 0.0f, 1, 2, 0, 0 }, 44100.0, 1.0f },
        { { 20.0f, 0.99f, 5.0f, 0.0f, 2, 1, 0, 1 }, 48000.0, 4.0f },
        { { 8000.0f, 0.9f, 7.0f, 6.0f, 2, 2, 0, 0 }, 88200.0, 1.0f },
        { { 19000.0f, 0.75f, 1.0f, 12.0f, 0, 1, 1, 0 }, 44100.0, 1.0f },
        { { 30.0f, 0.75f, 1.0f, 0.0f, 2, 2, 1, 0 }, 44100.0, 1.0f },
    };

    for (auto path : runnablePaths())
        for (const auto& c : cases)
            EXPECT_LE (compareWithModel (c.s, c.fs, 8192, 2, c.amplitude, path), 4 * modelTolerance * c.amplitude) << describe (c.s) << ", " << nameOf (path);
}

TEST (EngineAgainstModel, PathDetectionMatchesTheProcessor)
{
    // The sweeps above run once per path this processor can run, so the detection decides what
    // they cover: it must find each instruction set exactly when the processor reports it.
    juce::StringArray flags;
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/cpuinfo").loadFileAsString()))
        if (line.startsWith ("flags"))
        {
            flags.addTokens (line.fromFirstOccurrenceOf (":", false, false), " ", "");
            break;
        }

    if (flags.isEmpty())
        GTEST_SKIP() << "no /proc/cpuinfo flags here";

    const bool hasAvx2Fma = flags.contains ("avx2") && flags.contains ("fma");
    const bool hasAvx512 = hasAvx2Fma && flags.contains ("avx512f") && flags.contains ("avx512vl");
    EXPECT_EQ (FilterEngine::canRun (LadderPath::avx2Fma), hasAvx2Fma);
    EXPECT_EQ (FilterEngine::canRun (LadderPath::avx512), hasAvx512);
    EXPECT_TRUE (FilterEngine::canRun (LadderPath::portable));
    EXPECT_EQ (FilterEngine::fastestLadderPath(), hasAvx512 ? LadderPath::avx512 : (hasAvx2Fma ? LadderPath::avx2Fma : LadderPath::portable));
    EXPECT_EQ (FilterEngine().getLadderPath(), FilterEngine::fastestLadderPath()); // new engines take the fastest

    FilterEngine e;
    e.useLadderPath (LadderPath::portable);
    EXPECT_EQ (e.getLadderPath(), LadderPath::portable);
    e.useLadderPath (LadderPath::avx2Fma);
    EXPECT_EQ (e.getLadderPath(), hasAvx2Fma ? LadderPath::avx2Fma : LadderPath::portable);
    e.useLadderPath (LadderPath::avx512);
    EXPECT_EQ (e.getLadderPath(), hasAvx512 ? LadderPath::avx512 : LadderPath::portable);
}

//==============================================================================
TEST (LadderResponse, LowPassSlopesAboveCutoff)
{
    // 500 Hz at 96 kHz: an octave from 4 to 8 kHz, far above the corner, drops by 6 dB per
    // stage in the tap. "Vintage" adds its darker tone low-pass on top, the same for every
    // slope, so there the slopes are compared with each other.
    constexpr double fs = 96000.0;
    const int stages[] = { 1, 3, 4 };

    for (int vintage : { 0, 1 })
    {
        double octave[3] {};

        for (int slope = 0; slope < 3; ++slope)
        {
            const Settings s { 500.0f, 0, 1, 0, 0, slope, 0, vintage };
            octave[slope] = measureGainDb (s, fs, 8000.0) - measureGainDb (s, fs, 4000.0);

            if (vintage == 0)
                EXPECT_NEAR (octave[slope], -6.0 * stages[slope], 1.5) << describe (s);
            else
                EXPECT_NEAR (octave[slope] - octave[0], -6.0 * (stages[slope] - 1), 1.0) << describe (s);

            // Far below the corner: the output-gain compensation, less the stages' own small
            // loss at 30 Hz.
            const double stageLossDb = toDb (1.0 / std::sqrt (1.0 + std::pow (30.0 / 500.0, 2.0)));
            const double expected = toDb (computeOutputGain (0, 0, 0, 0, slope, 0, vintage)) + stages[slope] * stageLossDb;
            EXPECT_NEAR (measureGainDb (s, fs, 30.0, 0.005), expected, vintage == 0 ? 0.01 : 0.05) << describe (s);
        }
    }

    // A single stage is 3 dB down at the cutoff: the coefficient's prewarping is right.
    const Settings one { 500.0f, 0, 1, 0, 0, 0, 0, 0 };
    EXPECT_NEAR (measureGainDb (one, fs, 500.0, 0.005) - measureGainDb (one, fs, 20.0, 0.005), -3.01, 0.05);
}

TEST (LadderResponse, HighPassSlopesBelowCutoff)
{
    constexpr double fs = 96000.0;
    const double perOctave[] = { 6.0, 18.0, 24.0 };

    for (int slope = 0; slope < 3; ++slope)
    {
        const Settings s { 4000.0f, 0, 1, 0, 1, slope, 0, 0 };
        const double octave = measureGainDb (s, fs, 500.0, 0.005) - measureGainDb (s, fs, 250.0, 0.005);
        EXPECT_NEAR (octave, perOctave[slope], 1.5) << describe (s);
        EXPECT_GT (measureGainDb (s, fs, 16000.0), measureGainDb (s, fs, 1000.0) + 6.0 * (slope + 1)) << describe (s);
    }
}

TEST (LadderResponse, BandPassPeaksNearCutoff)
{
    constexpr double fs = 96000.0;
    constexpr double fc = 1000.0;

    for (int slope = 0; slope < 3; ++slope)
    {
        const Settings s { (float) fc, 0, 1, 0, 2, slope, 0, 0 };
        double bestHz = 0, bestDb = -1000;
        for (double hz = fc / 8; hz <= fc * 8; hz *= std::pow (2.0, 0.25))
        {
            const double db = measureGainDb (s, fs, hz);
            if (db > bestDb)
            {
                bestDb = db;
                bestHz = hz;
            }
        }

        EXPECT_GE (bestHz, fc / 2) << describe (s);
        EXPECT_LE (bestHz, fc * 2) << describe (s);
        EXPECT_GT (bestDb, measureGainDb (s, fs, fc / 16) + 6.0) << describe (s);
        EXPECT_GT (bestDb, measureGainDb (s, fs, fc * 16) + 6.0) << describe (s);
    }
}

TEST (LadderResponse, ResonanceLiftsTheCutoffRegion)
{
    constexpr double fs = 96000.0;
    const Settings flat { 1000.0f, 0.0f, 1, 0, 0, 2, 0, 0 }, resonant { 1000.0f, 0.7f, 1, 0, 0, 2, 0, 0 };
    auto shape = [&] (const Settings& s)
    { return measureGainDb (s, fs, 1000.0, 0.01) - measureGainDb (s, fs, 30.0, 0.01); };
    EXPECT_GT (shape (resonant), shape (flat) + 6.0);
}

TEST (CleanResponse, CornerLevelsAndQ)
{
    // The state-variable filters are trapezoidal and prewarped at the cutoff, so their gain at
    // exactly the cutoff is the analogue one: Q for low and high, 1 for band, Q squared for the
    // cascade.
    constexpr double fs = 48000.0;
    constexpr double fc = 1000.0;

    struct Case
    {
        int mode, slope;
        float resonance;
        float makeup;
        double gainAtCutoff;
    };
    const Case cases[] = {
        { 0, 1, 0.0f, 0.0f, 0.707 },
        { 1, 1, 0.0f, 0.0f, 0.707 },
        { 2, 1, 0.0f, 0.0f, 1.0 },
        { 0, 1, 0.75f, 0.0f, 6.507 },
        { 0, 1, 0.375f, 0.0f, 0.707 + 0.5 * 5.8 },
        { 1, 1, 0.75f, 0.0f, 6.507 },
        { 0, 2, 0.0f, 0.0f, 0.707 * 0.707 },
        { 1, 2, 0.75f, 0.0f, 3.107 * 3.107 },
        { 2, 2, 0.75f, 0.0f, 1.0 },
        { 0, 1, 0.0f, 6.0f, 0.707 * 1.9952623149688797 },
    };

    for (const auto& c : cases)
    {
        const Settings s { (float) fc, c.resonance, 7.0f, c.makeup, c.mode, c.slope, 1, 1 }; // drive and colour ignored
        const double measured = std::pow (10.0, measureGainDb (s, fs, fc, 0.01) / 20.0);
        EXPECT_NEAR (measured, c.gainAtCutoff, c.gainAtCutoff * 0.002) << describe (s);
    }

    // Far from the corner, the slopes: 6, 12 and 24 dB per octave.
    const double perOctave[] = { -6.0, -12.0, -24.0 };
    for (int slope = 0; slope < 3; ++slope)
    {
        const Settings s { 300.0f, 0, 1, 0, 0, slope, 1, 0 };
        EXPECT_NEAR (measureGainDb (s, 96000.0, 6000.0) - measureGainDb (s, 96000.0, 3000.0), perOctave[slope], 1.0) << slope;
    }
}

TEST (CleanResponse, OnePoleCornerSitsAtTheCutoff)
{
    // The 6 dB/oct one-pole is trapezoidal and prewarped at the cutoff, so at a frequency f it
    // has the first-order analogue response at w = tan (pi f / fs) / tan (pi fc / fs): low
    // 1 / (1 + jw), high jw / (1 + jw), band 2 jw / (1 + jw)^2 (the high-pass into the same
    // low-pass, doubled). At the cutoff, w = 1: -3.01 dB for low and high, 0 dB for band. The
    // display draws these curves with w = f / fc: the same at the cutoff, 0.03 dB apart at
    // twice the cutoff here, drifting apart only towards the top octaves.
    //
    // Tolerance 0.01 dB: every test frequency is a multiple of 5 Hz, so the 0.2 s the level is
    // measured over holds whole periods, long after the transient has died away; what is left
    // is float rounding of the samples, far below 0.001 dB. A corner 3 Hz away from 1 kHz
    // already moves the level at the cutoff by 0.01 dB.
    constexpr double fs = 48000.0;
    constexpr double fc = 1000.0;

    auto expectedDb = [] (int mode, double f)
    {
        const double w = std::tan (pi * f / fs) / std::tan (pi * fc / fs);
        const std::complex<double> jw (0.0, w);
        const auto h = mode == 0 ? 1.0 / (1.0 + jw) : (mode == 1 ? jw / (1.0 + jw) : 2.0 * jw / ((1.0 + jw) * (1.0 + jw)));
        return toDb (std::abs (h));
    };

    EXPECT_NEAR (expectedDb (0, fc), -3.0103, 1e-4);
    EXPECT_NEAR (expectedDb (2, fc), 0.0, 1e-12);

    for (int mode = 0; mode < 3; ++mode)
        for (double f : { 125.0, 500.0, 1000.0, 2000.0, 8000.0 })
        {
            // Resonance, drive and colour do nothing to this filter.
            const Settings s { (float) fc, mode == 1 ? 0.75f : 0.0f, 7.0f, 0.0f, mode, 0, 1, 1 };
            EXPECT_NEAR (measureGainDb (s, fs, f), expectedDb (mode, f), 0.01) << describe (s) << " at " << f << " Hz";
        }
}

//==============================================================================
TEST (EngineChannels, ThreeChannelsAllFilteredTenChannelsFirstEight)
{
    constexpr double fs = 48000.0;
    constexpr int n = 300;
    const auto signal = richSignal (n, fs);

    for (int clean : { 0, 1 })
    {
        const Settings s { 700.0f, 0.6f, 2.0f, 0, 0, 2, clean, 1 };

        auto single = settledEngine (s, fs);
        juce::AudioBuffer<float> mono (1, n);
        fill (mono, signal);
        run (single, mono, fs);

        for (int channels : { 3, 10 })
        {
            auto e = settledEngine (s, fs);
            juce::AudioBuffer<float> b (channels, n);
            fill (b, signal);
            run (e, b, fs);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (b.getSample (c, i), c < 8 ? mono.getSample (0, i) : signal[(size_t) i])
                        << "clean " << clean << ", " << channels << " channels, channel " << c << " sample " << i;
        }
    }
}

TEST (EngineChannels, SilenceInSilenceOut)
{
    for (int clean : { 0, 1 })
        for (int mode = 0; mode < 3; ++mode)
            for (int slope = 0; slope < 3; ++slope)
            {
                const Settings s { 3000.0f, 0.75f, 10.0f, 12.0f, mode, slope, clean, 1 };
                auto e = settledEngine (s, 44100.0);
                juce::AudioBuffer<float> b (2, 256);
                b.clear();
                run (e, b, 44100.0);
                EXPECT_EQ (b.getMagnitude (0, 256), 0.0f) << describe (s);
            }
}

TEST (EngineChannels, CleanCoreLeavesLadderStateAlone)
{
    FilterEngine e;
    apply (e, { 1000.0f, 0.5f, 1, 0, 0, 2, 1, 1 });
    e.stage2State[0] = 0.5;
    e.ladderOut[1] = -0.25;
    e.toneState[0] = 0.125;
    e.driftPhase = 2.0;

    juce::AudioBuffer<float> b (2, 128);
    fill (b, richSignal (128, 44100.0));
    run (e, b, 44100.0);

    EXPECT_EQ (e.stage2State[0], 0.5);
    EXPECT_EQ (e.ladderOut[1], -0.25);
    EXPECT_EQ (e.toneState[0], 0.125);
    EXPECT_EQ (e.driftPhase, 2.0);
    EXPECT_NE (e.svf2Ic1[0], 0.0);
}

TEST (EngineChannels, CoefficientBufferGrowsToTheBlockAndNeverShrinks)
{
    for (int clean : { 0, 1 })
    {
        FilterEngine e;
        apply (e, { 1000.0f, 0, 1, 0, 0, 2, clean, 0 });
        e.coeffBuffer.resize (2 * 64 + 16);

        juce::AudioBuffer<float> big (1, 200), small (1, 50);
        big.clear();
        small.clear();
        run (e, big, 44100.0);
        EXPECT_EQ (e.coeffBuffer.size(), 200u);
        run (e, small, 44100.0);
        EXPECT_EQ (e.coeffBuffer.size(), 200u);

        juce::AudioBuffer<float> empty (1, 0);
        const double before = e.smoothedCutoff;
        run (e, empty, 44100.0);
        EXPECT_EQ (e.smoothedCutoff, before);
    }
}
