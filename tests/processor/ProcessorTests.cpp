// The processor as hosts drive it: the bus rule, activation, block processing around the
// oversampler, the oversampling switch and the fixed answers.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testing_helpers;

namespace
{
    using Set = juce::AudioChannelSet;

    // Builds a layout with at most one bus each way; passing false leaves that side's bus list
    // empty, which models a host that offers no bus at all.
    juce::AudioProcessor::BusesLayout layout (const Set& in, const Set& out, bool withInput = true, bool withOutput = true)
    {
        juce::AudioProcessor::BusesLayout l;
        if (withInput)
            l.inputBuses.add (in);
        if (withOutput)
            l.outputBuses.add (out);
        return l;
    }

    // Every channel starts with the same samples, which the pass-through test below relies on when
    // it compares each channel with the source signal.
    juce::AudioBuffer<float> bufferOf (int numChannels, const std::vector<float>& samples)
    {
        juce::AudioBuffer<float> b (numChannels, (int) samples.size());
        fill (b, samples);
        return b;
    }

    /** Hands the processor's current raw parameter values to an engine, as processBlock does. */
    void configureLike (FilterEngine& e, VarnelFilterOruAudioProcessor& p)
    {
        // The choice parameters are truncated to ints, and the arguments follow setParameters'
        // order: cutoff, resonance, drive, makeup, then mode, slope, core and colour.
        e.setParameters (rawParam (p, "cutoff"), rawParam (p, "resonance"), rawParam (p, "drive"), rawParam (p, "makeupGain"), (int) rawParam (p, "mode"), (int) rawParam (p, "slope"), (int) rawParam (p, "core"), (int) rawParam (p, "varnelColor"));
    }

    // Wraps the buffer in a block and filters it in place; fs is the rate the engine filters at,
    // with no oversampler involved.
    void runEngine (FilterEngine& e, juce::AudioBuffer<float>& b, double fs)
    {
        juce::dsp::AudioBlock<float> block (b);
        e.process (block, fs);
    }
} // namespace

TEST (BusRule, AcceptsOnlyMatchingMonoOrStereo)
{
    VarnelFilterOruAudioProcessor p;

    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };
    // Only matching mono or stereo is accepted; two discrete channels are rejected even though
    // they are two channels, so the rule looks at the channel set, not the count.
    const Case cases[] = {
        { "mono -> mono", layout (Set::mono(), Set::mono()), true },
        { "stereo -> stereo", layout (Set::stereo(), Set::stereo()), true },
        { "mono -> stereo", layout (Set::mono(), Set::stereo()), false },
        { "stereo -> mono", layout (Set::stereo(), Set::mono()), false },
        { "stereo -> disabled", layout (Set::stereo(), Set::disabled()), false },
        { "disabled -> disabled", layout (Set::disabled(), Set::disabled()), false },
        { "disabled -> stereo", layout (Set::disabled(), Set::stereo()), false },
        { "no input bus -> stereo", layout ({}, Set::stereo(), false, true), false },
        { "stereo -> no output bus", layout (Set::stereo(), {}, true, false), false },
        { "5.1 -> 5.1", layout (Set::create5point1(), Set::create5point1()), false },
        { "LCR -> LCR", layout (Set::createLCR(), Set::createLCR()), false },
        { "two discrete -> two discrete", layout (Set::discreteChannels (2), Set::discreteChannels (2)), false },
        { "stereo -> two discrete", layout (Set::stereo(), Set::discreteChannels (2)), false },
        { "two discrete -> stereo", layout (Set::discreteChannels (2), Set::stereo()), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout), c.accepted) << c.what;

    // The default layout, and a host switching to mono.
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // The rejected mono-to-stereo layout returns false and leaves the accepted mono layout in
    // place, hence one output channel afterwards.
    EXPECT_TRUE (p.setBusesLayout (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (p.setBusesLayout (layout (Set::mono(), Set::stereo())));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);
    // The bus count is fixed: none can be added or removed.
    EXPECT_FALSE (p.canAddBus (true));
    EXPECT_FALSE (p.canRemoveBus (false));
}

TEST (Processor, FixedAnswersToHosts)
{
    VarnelFilterOruAudioProcessor p;
    EXPECT_EQ (p.getName(), "Varnel Filter Oru");
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Program changes are ignored: index 3 leaves the current program at 0, and the rename below
    // leaves the name empty.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());
    EXPECT_EQ (p.getProgramName (5), juce::String());
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getProgramName (0), juce::String());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());

    // No latency is reported, whichever oversampling choice is active.
    for (float choice : { 1.0f, 0.0f })
    {
        setParam (p, "oversampling", choice);
        p.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> b (2, 256);
        b.clear();
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
        EXPECT_EQ (p.getLatencySamples(), 0) << choice;
    }
}

TEST (Processor, PrepareToPlayBuildsOversamplerAndClearsState)
{
    VarnelFilterOruAudioProcessor p;
    // Before activation there is no oversampler, oversampling is already marked on and the
    // coefficient buffer holds nothing.
    EXPECT_EQ (p.engine.oversampler, nullptr);
    EXPECT_TRUE (p.engine.oversamplingOn);
    EXPECT_TRUE (p.engine.coeffBuffer.empty());

    setParam (p, "cutoff", 1000.0f);
    p.prepareToPlay (48000.0, 300);
    ASSERT_NE (p.engine.oversampler, nullptr);
    EXPECT_EQ (p.engine.sampleRate, 48000.0);
    EXPECT_EQ (p.engine.numChannels, 2u);
    // The buffer holds twice the block for the 2x rate plus 16 more: for 300 samples that is 616.
    EXPECT_EQ (p.engine.coeffBuffer.size(), 2u * 300 + 16);
    EXPECT_EQ (p.engine.oversampler->getOversamplingFactor(), 2u);

    // prepareToPlay reads no parameter: the glide restarts at the engine's stored cutoff.
    EXPECT_EQ (p.engine.smoothedCutoff, 20000.0);

    auto b = bufferOf (2, richSignal (300, 48000.0));
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    // One processed block makes the filter state non-zero, so the re-activation below can be seen
    // clearing it.
    ASSERT_NE (p.engine.stage1State[0], 0.0);
    const auto* first = p.engine.oversampler.get();

    // Re-activation at another rate in mono: a new oversampler, cleared states, new rate.
    ASSERT_TRUE (p.setBusesLayout (layout (Set::mono(), Set::mono())));
    p.prepareToPlay (96000.0, 128);
    // A different address shows a new oversampler was built rather than the old one kept.
    EXPECT_NE (p.engine.oversampler.get(), first);
    EXPECT_EQ (p.engine.sampleRate, 96000.0);
    EXPECT_EQ (p.engine.numChannels, 1u);
    EXPECT_EQ (p.engine.coeffBuffer.size(), 2u * 128 + 16);
    EXPECT_EQ (p.engine.stage1State[0], 0.0);
    EXPECT_EQ (p.engine.ladderOut[0], 0.0);
    // The cutoff is now 1000 because the block above passed the parameter into the engine.
    EXPECT_NEAR (p.engine.cutoff, 1000.0f, 1e-3f);
    // The glide restarts at the stored cutoff, with nothing left over from the earlier rate.
    EXPECT_EQ (p.engine.smoothedCutoff, (double) p.engine.cutoff);
    EXPECT_EQ (p.engine.driftPhase, 0.0);
}

TEST (Processor, PrepareToPlayStartsTheGlideWithinTheNewRatesCeiling)
{
    // The cutoff stored for an earlier rate (or the 20 kHz default) is limited to 0.49 of the
    // new rate before the glide starts from it; one already below stays as it is.
    struct Case
    {
        double earlierRate; // 0: none, the engine's defaults
        float cutoff;
        double newRate;
        float expectedStart;
    };

    // The ceiling is 0.49 of the new rate: 0.49 * 8000 = 3920 and 0.49 * 11025 = 5402.25, while
    // 1000 Hz is already below 3920 and stays. In the last case the 8 kHz block stored 3920, so 48
    // kHz starts from that and not from 20000.
    const Case cases[] = {
        { 0.0, 20000.0f, 8000.0, 3920.0f },
        { 48000.0, 20000.0f, 8000.0, 3920.0f },
        { 96000.0, 30000.0f, 11025.0, 5402.25f },
        { 48000.0, 1000.0f, 8000.0, 1000.0f },
        { 8000.0, 20000.0f, 48000.0, 3920.0f }, // a block at 8 kHz stored 3920
    };

    for (const auto& c : cases)
    {
        VarnelFilterOruAudioProcessor p;
        setParam (p, "cutoff", c.cutoff);

        // An earlier rate of 0 skips the first activation and block, so the engine's own defaults
        // are what gets limited.
        if (c.earlierRate > 0.0)
        {
            p.prepareToPlay (c.earlierRate, 64);
            auto b = bufferOf (2, richSignal (64, c.earlierRate));
            juce::MidiBuffer midi;
            p.processBlock (b, midi);
        }

        p.prepareToPlay (c.newRate, 64);
        EXPECT_NEAR (p.engine.cutoff, c.expectedStart, 1e-3f) << c.earlierRate << " then " << c.newRate;
        EXPECT_EQ (p.engine.smoothedCutoff, (double) p.engine.cutoff) << c.earlierRate << " then " << c.newRate;
    }
}

TEST (Processor, BlockBeforePrepareIsFilteredOnceAtTheDefaultRate)
{
    // "2x" is selected by default, but without an oversampler the block is filtered at the
    // engine's default 44100 Hz in place, exactly as the engine alone would filter it.
    VarnelFilterOruAudioProcessor p;
    // The processor is never activated, so no oversampler exists when the block arrives.
    const auto signal = richSignal (1000, 44100.0);
    auto viaProcessor = bufferOf (2, signal);
    auto direct = bufferOf (2, signal);

    juce::MidiBuffer midi;
    p.processBlock (viaProcessor, midi);

    FilterEngine e;
    configureLike (e, p);
    runEngine (e, direct, 44100.0);

    // Exact equality shows the processor adds nothing of its own on this path; the second check
    // proves the block really was filtered.
    EXPECT_EQ (maxDifference (viaProcessor, direct), 0.0f);
    EXPECT_NE (maxDifference (viaProcessor, bufferOf (2, signal)), 0.0f);
    // Without activation the buffer is sized to the block itself, 1000, rather than 2 * n + 16.
    EXPECT_EQ (p.engine.coeffBuffer.size(), 1000u); // grown to the block on the audio thread
    EXPECT_TRUE (p.engine.oversamplingOn);
}

TEST (Processor, FirstDefaultBlockDoesNotReset)
{
    // The engine starts with oversampling marked on, matching the "2x" default, so the first
    // block carries on from whatever state the engine holds instead of clearing it.
    VarnelFilterOruAudioProcessor p;
    // State is set directly; a reset on the first block would put the glide at the 20 kHz cutoff
    // and clear the stage, so a glide part way up from 500 and a non-zero stage after silence show
    // the state was kept.
    p.engine.smoothedCutoff = 500.0;
    p.engine.stage1State[0] = 0.25;

    juce::AudioBuffer<float> b (2, 16);
    b.clear();
    juce::MidiBuffer midi;
    p.processBlock (b, midi);

    EXPECT_GT (p.engine.smoothedCutoff, 500.0);
    EXPECT_LT (p.engine.smoothedCutoff, 20000.0);
    EXPECT_NE (p.engine.stage1State[0], 0.0);
}

TEST (Processor, OversamplingSwitchResetsThenRunsAtTheNewRate)
{
    constexpr double fs = 48000.0;
    constexpr int n = 256;
    // Three different signals, chosen by the last argument, so each block's output can be matched
    // against its own reference.
    const auto first = richSignal (n, fs, 1), second = richSignal (n, fs, 2), third = richSignal (n, fs, 3);

    VarnelFilterOruAudioProcessor p;
    setParam (p, "cutoff", 800.0f);
    setParam (p, "resonance", 0.6f);
    p.prepareToPlay (fs, n);
    juce::MidiBuffer midi;

    auto b1 = bufferOf (2, first);
    p.processBlock (b1, midi);
    // A non-zero tone state proves the first block ran through the filter.
    ASSERT_NE (p.engine.toneState[0], 0.0);

    // "Off": reset first, then the host rate. The result equals a fresh engine at 48 kHz.
    setParam (p, "oversampling", 0.0f);
    auto b2 = bufferOf (2, second);
    p.processBlock (b2, midi);
    EXPECT_FALSE (p.engine.oversamplingOn);

    // Right after the reset the glide sits exactly at the cutoff.
    EXPECT_EQ (p.engine.smoothedCutoff, (double) p.engine.cutoff);

    FilterEngine fresh;
    // The reference engine runs at the host rate, since with oversampling off no doubling happens.
    fresh.sampleRate = fs;
    configureLike (fresh, p);
    // A fresh engine's glide starts at its 20 kHz default, so it is moved to the cutoff as the
    // reset does.
    fresh.smoothedCutoff = (double) fresh.cutoff; // the reset restarts the glide at the clamped cutoff
    auto expected2 = bufferOf (2, second);
    runEngine (fresh, expected2, fs);
    // Exact equality shows the switch cleared every piece of filter state before filtering this
    // block.
    EXPECT_EQ (maxDifference (b2, expected2), 0.0f);

    // Back to "2x": reset again (oversampler included) and filter at twice the rate, as a
    // freshly activated processor does.
    setParam (p, "oversampling", 1.0f);
    auto b3 = bufferOf (2, third);
    p.processBlock (b3, midi);
    EXPECT_TRUE (p.engine.oversamplingOn);

    // The reference processor is activated, given the same parameters and then reset, so its glide
    // starts at 800 Hz as p's does after the switch back.
    VarnelFilterOruAudioProcessor q;
    setParam (q, "cutoff", 800.0f);
    setParam (q, "resonance", 0.6f);
    q.prepareToPlay (fs, n);
    configureLike (q.engine, q);
    q.engine.reset();
    auto expected3 = bufferOf (2, third);
    q.processBlock (expected3, midi);
    EXPECT_EQ (maxDifference (b3, expected3), 0.0f);
}

TEST (Processor, ReleaseResourcesClearsButKeepsTheOversampler)
{
    constexpr double fs = 44100.0;
    constexpr int n = 200;
    const auto signal = richSignal (n, fs);

    // Both processors are set up alike; p is then released and the other reset, and equal output
    // afterwards shows that release clears the same state as a reset.
    VarnelFilterOruAudioProcessor p, fresh;
    for (auto* proc : { &p, &fresh })
    {
        setParam (*proc, "cutoff", 1500.0f);
        setParam (*proc, "varnelColor", 1.0f);
        proc->prepareToPlay (fs, n);
    }

    juce::MidiBuffer midi;
    for (auto* proc : { &p, &fresh })
    {
        auto warm = bufferOf (2, richSignal (n, fs, 4));
        proc->processBlock (warm, midi); // first block: colour change clears, glide snaps
    }

    auto* oversampler = p.engine.oversampler.get();
    const auto coeffSize = p.engine.coeffBuffer.size();
    p.releaseResources();
    // The same oversampler address and buffer size show that nothing was freed or reallocated.
    EXPECT_EQ (p.engine.oversampler.get(), oversampler);
    EXPECT_EQ (p.engine.coeffBuffer.size(), coeffSize);
    EXPECT_EQ (p.engine.stage4State[1], 0.0);
    EXPECT_EQ (p.engine.driftPhase, 0.0);

    fresh.engine.reset();
    auto afterRelease = bufferOf (2, signal), afterReset = bufferOf (2, signal);
    p.processBlock (afterRelease, midi);
    fresh.processBlock (afterReset, midi);
    EXPECT_EQ (maxDifference (afterRelease, afterReset), 0.0f);
    // The output differs from the input, so the equality above is not two untouched buffers.
    EXPECT_NE (maxDifference (afterRelease, bufferOf (2, signal)), 0.0f);
}

TEST (Processor, ChoiceValuesReachTheEngine)
{
    VarnelFilterOruAudioProcessor p;
    p.prepareToPlay (44100.0, 64);

    struct Case
    {
        float core, colour, mode, slope;
        int clean, vintage, engineMode, engineSlope;
    };
    // Choice values go in as floats and arrive as ints; the continuous values set below include
    // 30000 Hz, beyond cutoff's range.
    const Case cases[] = {
        { 0, 0, 0, 2, 0, 0, 0, 2 },
        { 1, 1, 2, 1, 1, 1, 2, 1 },
        { 0, 1, 1, 0, 0, 1, 1, 0 },
    };

    for (const auto& c : cases)
    {
        setParam (p, "core", c.core);
        setParam (p, "varnelColor", c.colour);
        setParam (p, "mode", c.mode);
        setParam (p, "slope", c.slope);
        setParam (p, "cutoff", 30000.0f);
        setParam (p, "resonance", 0.75f);
        setParam (p, "drive", 10.0f);
        setParam (p, "makeupGain", 12.0f);

        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        juce::MidiBuffer midi;
        p.processBlock (b, midi);

        EXPECT_EQ (p.engine.clean, c.clean);
        EXPECT_EQ (p.engine.vintage, c.vintage);
        EXPECT_EQ (p.engine.mode, c.engineMode);
        EXPECT_EQ (p.engine.slope, c.engineSlope);
        // The parameter clamps 30000 to 20000 before it reaches the engine; the rate's ceiling of
        // 0.49 * 44100 = 21609 lies above that, so no further limit applies.
        EXPECT_EQ (p.engine.cutoff, 20000.0f);
        EXPECT_EQ (p.engine.resonance, 0.75f);
        EXPECT_EQ (p.engine.drive, 10.0f);
        EXPECT_EQ (p.engine.makeupDb, 12.0f);
    }
}

TEST (Processor, MidiPassesUntouched)
{
    VarnelFilterOruAudioProcessor p;
    p.prepareToPlay (44100.0, 128);

    juce::MidiBuffer midi;
    // Three events of different kinds at different positions, all within the 128-sample block.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 99), 50);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 127);
    // A copy taken before processing, to compare against afterwards.
    const juce::MidiBuffer before (midi);

    auto b = bufferOf (2, richSignal (128, 44100.0));
    p.processBlock (b, midi);

    ASSERT_EQ (midi.getNumEvents(), before.getNumEvents());
    // Both buffers are walked in order and each event is compared by position and byte for byte.
    auto a = midi.begin();
    for (const auto meta : before)
    {
        const auto got = *a++;
        EXPECT_EQ (got.samplePosition, meta.samplePosition);
        ASSERT_EQ (got.numBytes, meta.numBytes);
        EXPECT_EQ (std::memcmp (got.data, meta.data, (size_t) meta.numBytes), 0);
    }
}

TEST (Processor, ChannelsBeyondTheOversamplerPassThrough)
{
    // A mono activation builds a one-channel oversampler. A host handing over more channels
    // than that gets the extra ones back unfiltered with 2x on, and all filtered with it off.
    const auto signal = richSignal (256, 44100.0);

    for (float oversampling : { 1.0f, 0.0f })
    {
        VarnelFilterOruAudioProcessor p;
        ASSERT_TRUE (p.setBusesLayout (layout (Set::mono(), Set::mono())));
        setParam (p, "cutoff", 500.0f);
        setParam (p, "oversampling", oversampling);
        p.prepareToPlay (44100.0, 256);

        // Three channels arrive although the processor was activated for mono.
        auto b = bufferOf (3, signal);
        juce::MidiBuffer midi;
        p.processBlock (b, midi);

        for (int c = 0; c < 3; ++c)
        {
            // With oversampling off every channel is expected to be filtered; with 2x on only
            // channel 0, the one the oversampler was built for.
            const bool filtered = oversampling == 0.0f || c == 0;
            float diff = 0.0f;
            for (int n = 0; n < 256; ++n)
                diff = std::max (diff, std::abs (b.getSample (c, n) - signal[(size_t) n]));
            // The 0.01 threshold separates a signal filtered at 500 Hz from one passed through
            // unchanged.
            EXPECT_EQ (diff > 0.01f, filtered) << "channel " << c << " oversampling " << oversampling;
        }

        // With 2x off every channel went through the same filter.
        if (oversampling == 0.0f)
            for (int n = 0; n < 256; ++n)
                ASSERT_EQ (b.getSample (2, n), b.getSample (0, n));
    }
}

TEST (Processor, BlockWithoutChannelsStillAdvancesTheGlide)
{
    // Time passes for the glide and the drift even when a host hands over no channels; no
    // filter state is touched.
    for (float oversampling : { 1.0f, 0.0f })
    {
        VarnelFilterOruAudioProcessor empty, normal;
        for (auto* proc : { &empty, &normal })
        {
            setParam (*proc, "oversampling", oversampling);
            setParam (*proc, "varnelColor", 1.0f);
            proc->prepareToPlay (44100.0, 128);
        }

        // A buffer with zero channels but 128 samples of length, so the block still has a
        // duration.
        juce::AudioBuffer<float> none (0, 128), stereo (2, 128);
        stereo.clear();
        juce::MidiBuffer midi;

        // A first block takes the colour change (which clears); then the cutoff moves.
        for (auto* proc : { &empty, &normal })
        {
            proc->processBlock (stereo, midi);
            setParam (*proc, "cutoff", 300.0f);
        }

        empty.processBlock (none, midi);
        normal.processBlock (stereo, midi);

        // The glide has moved down from 20 kHz toward 300 Hz, and the drift phase has advanced.
        EXPECT_LT (empty.engine.smoothedCutoff, 19000.0) << oversampling;
        EXPECT_GT (empty.engine.driftPhase, 0.0) << oversampling;
        // Exact equality with the processor that got real channels shows a channel-less block
        // advances time just as far.
        EXPECT_EQ (empty.engine.smoothedCutoff, normal.engine.smoothedCutoff) << oversampling;
        EXPECT_EQ (empty.engine.driftPhase, normal.engine.driftPhase) << oversampling;
        // The filter stage is still zero, as the reset from the colour change left it.
        EXPECT_EQ (empty.engine.stage1State[0], 0.0) << oversampling;
    }
}

TEST (Processor, LongBlockEqualsConsecutiveShortBlocks)
{
    // Blocks longer than the announced maximum are filtered in slices; the result must be the
    // same as the host sending the same audio in blocks within the maximum.
    constexpr int maxBlock = 100;
    constexpr int longBlock = 357;

    for (float core : { 0.0f, 1.0f })
        for (float oversampling : { 0.0f, 1.0f })
        {
            VarnelFilterOruAudioProcessor whole, pieces;
            for (auto* proc : { &whole, &pieces })
            {
                setParam (*proc, "core", core);
                setParam (*proc, "oversampling", oversampling);
                setParam (*proc, "varnelColor", 1.0f);
                setParam (*proc, "cutoff", 700.0f);
                setParam (*proc, "resonance", 0.7f);
                proc->prepareToPlay (48000.0, maxBlock);
            }

            const auto signal = richSignal (longBlock, 48000.0);
            auto a = bufferOf (2, signal);
            juce::MidiBuffer midi;
            whole.processBlock (a, midi);
            // The buffer stays at 2 * 100 + 16 = 216 instead of growing for 357 samples, so the
            // long block was filtered in slices.
            EXPECT_EQ (whole.engine.coeffBuffer.size(), 2u * maxBlock + 16);

            auto b = bufferOf (2, signal);
            for (int start = 0; start < longBlock; start += maxBlock)
            {
                const int len = std::min (maxBlock, longBlock - start);
                // This buffer points into b's own channel memory at the offset, so each slice is
                // filtered in place inside b.
                juce::AudioBuffer<float> part (b.getArrayOfWritePointers(), 2, start, len);
                pieces.processBlock (part, midi);
            }

            // Exact equality must hold for both cores with oversampling off and on, along with the
            // glide and drift positions.
            EXPECT_EQ (maxDifference (a, b), 0.0f) << "core " << core << " oversampling " << oversampling;
            EXPECT_EQ (whole.engine.smoothedCutoff, pieces.engine.smoothedCutoff);
            EXPECT_EQ (whole.engine.driftPhase, pieces.engine.driftPhase);
        }
}

TEST (Processor, StateSurvivesARoundTrip)
{
    VarnelFilterOruAudioProcessor p;
    setParam (p, "cutoff", 1234.5f);
    setParam (p, "mode", 2.0f);
    setParam (p, "oversampling", 0.0f);

    juce::MemoryBlock state;
    // The whole parameter state is written into the memory block.
    p.getStateInformation (state);

    VarnelFilterOruAudioProcessor q;
    // A new processor is restored from that block.
    q.setStateInformation (state.getData(), (int) state.getSize());
    // All nine values are compared, including the ones left at their defaults.
    for (const char* id : { "cutoff", "resonance", "drive", "makeupGain", "core", "varnelColor", "mode", "slope", "oversampling" })
        EXPECT_EQ (rawParam (q, id), rawParam (p, id)) << id;
}
