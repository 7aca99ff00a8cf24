// Audio ports, activation and processing, parameter events inside process, and calls a host
// makes in the wrong order.

#include "ClapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace clap_test;

namespace
{
    // Each test gets its own entry, host and instance. Members are built in declaration order, so
    // entry and host must stay declared above plugin, whose initialiser uses both.
    class ClapProcessing : public ::testing::Test
    {
    protected:
        EntryScope entry;
        TestHost host;
        Plugin plugin { entry, host };

        // Passes 1 as CLAP's minimum frame count and maxFrames as its maximum. An ASSERT inside
        // this void helper ends only the helper; the failure is still recorded against the test.
        void activateAndStart (double rate, uint32_t maxFrames)
        {
            ASSERT_TRUE (plugin->activate (plugin.get(), rate, 1, maxFrames));
            ASSERT_TRUE (plugin->start_processing (plugin.get()));
        }

        // The reverse of activateAndStart. CLAP requires processing to stop before deactivation,
        // and the loops below need the instance inactive again before they activate it once more.
        void stopAndDeactivate()
        {
            plugin->stop_processing (plugin.get());
            plugin->deactivate (plugin.get());
        }
    };
} // namespace

TEST_F (ClapProcessing, PublishesOneStereoPortEachWayAsAnInPlacePair)
{
    const auto* ports = plugin.audioPorts();
    ASSERT_NE (ports, nullptr);
    ASSERT_EQ (ports->count (plugin.get(), true), 1u);
    ASSERT_EQ (ports->count (plugin.get(), false), 1u);

    clap_audio_port_info_t in {}, out {};
    ASSERT_TRUE (ports->get (plugin.get(), 0, true, &in));
    ASSERT_TRUE (ports->get (plugin.get(), 0, false, &out));

    // The two port ids are pinned exactly. Each in_place_pair below must name the other port's id,
    // so the pair check depends on these values.
    EXPECT_EQ (in.id, 0x8000u);
    EXPECT_STREQ (in.name, "Input");
    EXPECT_EQ (out.id, 1u);
    EXPECT_STREQ (out.name, "Output");

    for (const auto* info : { &in, &out })
    {
        EXPECT_EQ (info->flags, (uint32_t) CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_EQ (info->channel_count, 2u);
        ASSERT_NE (info->port_type, nullptr);
        EXPECT_STREQ (info->port_type, CLAP_PORT_STEREO);
    }

    // Linking the ports both ways tells a host it may hand over one buffer for input and output.
    // The in-place cases in the other tests rely on this.
    EXPECT_EQ (in.in_place_pair, out.id);
    EXPECT_EQ (out.in_place_pair, in.id);

    // Index 1 is past the single port in each direction, so get must fail rather than fill the
    // struct.
    EXPECT_FALSE (ports->get (plugin.get(), 1, true, &in));
    EXPECT_FALSE (ports->get (plugin.get(), 1, false, &out));
}

TEST_F (ClapProcessing, AnyRateAndBlockSizeGivesFiniteOutputWithinTheBuffers)
{
    struct Case
    {
        double rate;
        uint32_t maxFrames;
        std::vector<uint32_t> blocks; // the last one may exceed the announced maximum
    };

    // Some blocks exceed the announced maximum. For example, 3 * 512 + 5 = 1541 frames at max 512,
    // and 8192 at max 1024, so the module must cope with blocks longer than it was told to expect.
    const Case cases[] {
        { 22050.0, 512, { 1, 7, 64, 512, 3 * 512 + 5 } },
        { 44100.0, 4096, { 1, 100, 4096, 4096 + 1 } },
        { 48000.0, 256, { 256, 1000 } },
        { 96000.0, 1024, { 33, 1024, 8192 } },
        { 192000.0, 4096, { 4096, 2 * 4096 } },
    };

    for (const auto& c : cases)
    {
        // Each case re-activates the same instance at a new rate. stopAndDeactivate at the end of
        // the loop is what makes this allowed, since a second activate while active is refused.
        activateAndStart (c.rate, c.maxFrames);
        uint64_t position = 0;

        for (const auto frames : c.blocks)
        {
            // Every block size is played twice, in place and then with separate buffers, and
            // position advances after each. For blocks {1, 7} the sine starts at frames 0, 1, 2
            // and 9, so the tone stays continuous across all calls.
            for (const bool inPlace : { true, false })
            {
                AudioBlock block (frames, inPlace);
                block.fillSine (1000.0, c.rate, 0.5f, position);
                position += frames;

                ASSERT_EQ (block.process (plugin), CLAP_PROCESS_CONTINUE) << c.rate << " Hz, " << frames << " frames";
                EXPECT_TRUE (block.outputIsFinite()) << c.rate << " Hz, " << frames << " frames";
                EXPECT_TRUE (block.guardsIntact()) << c.rate << " Hz, " << frames << " frames";
            }
        }

        // After the glide has settled, a 1 kHz tone passes the default (open) low-pass.
        AudioBlock settled (c.maxFrames, false);
        settled.fillSine (1000.0, c.rate, 0.5f, position);
        ASSERT_EQ (settled.process (plugin), CLAP_PROCESS_CONTINUE);
        // Only the second half of the block is measured, so any settling left at its start is
        // excluded. A sine of amplitude 0.5 has an RMS of 0.5 / √2 ≈ 0.354, and the check allows
        // ±0.1.
        const auto rms = settled.outputRms (0, settled.frames / 2, settled.frames);

        // Every maxFrames in the cases is at least 256, so this check runs for each rate.
        if (settled.frames >= 256)
            EXPECT_NEAR (rms, 0.5 / std::sqrt (2.0), 0.1) << c.rate << " Hz";

        stopAndDeactivate();
    }
}

// Two instances are used because filter state carries from block to block. Running both layouts
// through one instance would start the second call from state the first one left behind.
TEST_F (ClapProcessing, InPlaceAndSeparateBuffersGiveTheSameOutput)
{
    TestHost otherHost;
    Plugin other (entry, otherHost);
    ASSERT_TRUE (other.isValid());

    activateAndStart (48000.0, 512);
    ASSERT_TRUE (other->activate (other.get(), 48000.0, 1, 512));
    ASSERT_TRUE (other->start_processing (other.get()));

    for (uint64_t blockIndex = 0; blockIndex < 4; ++blockIndex)
    {
        AudioBlock inPlace (512, true);
        AudioBlock separate (512, false);
        inPlace.fillSine (3000.0, 48000.0, 0.8f, blockIndex * 512);
        separate.fillSine (3000.0, 48000.0, 0.8f, blockIndex * 512);

        // The input is copied before processing, so it can be compared with what the host's buffer
        // holds afterwards.
        std::vector<float> inputCopy (separate.input (0), separate.input (0) + 512);

        ASSERT_EQ (inPlace.process (plugin), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ (separate.process (other), CLAP_PROCESS_CONTINUE);

        // memcmp demands bit-identical samples, not merely close ones. Both layouts must take
        // exactly the same arithmetic path.
        for (uint32_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (inPlace.output (ch), separate.output (ch), 512 * sizeof (float)), 0) << "channel " << ch;

        // The host's input buffer is read, never written.
        EXPECT_EQ (std::memcmp (inputCopy.data(), separate.input (0), 512 * sizeof (float)), 0);
    }

    other->stop_processing (other.get());
    other->deactivate (other.get());
    stopAndDeactivate();
}

TEST_F (ClapProcessing, OverlappingHostBuffersGiveTheSameOutputAsSeparateOnes)
{
    constexpr uint32_t n = 512;

    // Channel offsets, in frames, into one piece of memory.
    struct Case
    {
        const char* layout;
        std::vector<size_t> in, out;
    };

    // Offsets count frames from the start of the shared memory. In the first case, output 0 lies
    // on input 1's memory and output 1 on input 0's.
    const Case cases[] {
        { "crossed: each output is the other channel's input", { 0, n }, { n, 0 } },
        { "outputs half a block ahead of the inputs", { 0, n }, { n / 2, 3 * n / 2 } },
        { "outputs half a block behind the inputs", { n / 2, 3 * n / 2 }, { 0, n } },
        { "crossed and 100 frames ahead", { 0, n }, { n + 100, 100 } },
        { "one input for both channels, output 0 over it", { 0, 0 }, { 0, n } },
        { "one buffer for every channel", { 0, 0 }, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout);

        TestHost aliasedHost, referenceHost;
        Plugin aliased (entry, aliasedHost), reference (entry, referenceHost);

        for (const auto* p : { &aliased, &reference })
        {
            ASSERT_TRUE ((*p)->activate (p->get(), 48000.0, 1, n));
            ASSERT_TRUE ((*p)->start_processing (p->get()));
        }

        // Four blocks per layout, so any state carried between calls is compared as well as the
        // first block.
        for (uint64_t blockIndex = 0; blockIndex < 4; ++blockIndex)
        {
            // A loud low tone on the left, a quiet high one on the right, so that a channel
            // carrying the other's input stands out. Channels that share memory end up with
            // the one written last, and the reference gets what the host's buffers then hold.
            OverlappingBlock block (n, c.in, c.out);
            constexpr double twoPi = 6.283185307179586;

            for (uint32_t i = 0; i < n; ++i)
            {
                // Time continues across blocks at sample blockIndex * n + i, so each block picks
                // up the tone where the previous one ended.
                const auto t = (double) (blockIndex * n + i) / 48000.0;
                block.input (0)[i] = 0.6f * (float) std::sin (twoPi * 1000.0 * t);
                block.input (1)[i] = 0.03f * (float) std::sin (twoPi * 3000.0 * t);
            }

            // The reference copies the inputs after both were written. With layout { 0, 0 }, both
            // inputs hold the quiet 3 kHz tone, because input 1 is written after input 0 at each
            // frame. The reference therefore gets that tone on both channels.
            AudioBlock separate (n, false);

            for (uint32_t ch = 0; ch < 2; ++ch)
                std::memcpy (separate.input (ch), block.input (ch), n * sizeof (float));

            ASSERT_EQ (block.process (aliased), CLAP_PROCESS_CONTINUE);
            ASSERT_EQ (separate.process (reference), CLAP_PROCESS_CONTINUE);

            for (uint32_t ch = 0; ch < 2; ++ch)
            {
                const auto* got = block.output (ch);
                const auto* expected = separate.output (ch);
                // std::mismatch returns the first differing position, so differs equals n only
                // when the channels match entirely. The std::min in the message keeps the index
                // inside the buffers when they do match.
                const auto differs = std::mismatch (got, got + n, expected).first - got;
                EXPECT_EQ (differs, n) << "block " << blockIndex << ", channel " << ch << ": first different frame, "
                                       << got[std::min<ptrdiff_t> (differs, n - 1)] << " for " << expected[std::min<ptrdiff_t> (differs, n - 1)];
            }

            EXPECT_TRUE (block.guardsIntact()) << "block " << blockIndex;
        }
    }
}

TEST_F (ClapProcessing, IncompleteHostBuffersAreHandled)
{
    // The announced maximum is 128 frames, so the mono block of 1000 frames below is both short of
    // channels and too long.
    activateAndStart (44100.0, 128);

    // A mono buffer on the stereo output port, longer than the announced maximum.
    AudioBlock mono (1000, false, 1);
    mono.fillSine (500.0, 44100.0, 0.5f);
    ASSERT_EQ (mono.process (plugin), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (mono.outputIsFinite());
    EXPECT_TRUE (mono.guardsIntact());
    // An RMS above 0.2 over frames 500 to 1000 means the tone (RMS about 0.354) reaches the single
    // output channel rather than silence.
    EXPECT_GT (mono.outputRms (0, 500, 1000), 0.2);

    // No audio buffers at all: events are still taken.
    InputEvents in;
    in.addValue (idForParameter ("mode"), 1.0);

    // The zeroed struct has no audio inputs or outputs. A steady_time of -1 is CLAP's value for a
    // time the host cannot give.
    clap_process_t pr {};
    pr.frames_count = 64;
    pr.steady_time = -1;
    OutputEvents out;
    pr.in_events = in.get();
    pr.out_events = out.get();
    ASSERT_EQ (plugin->process (plugin.get(), &pr), CLAP_PROCESS_CONTINUE);
    // The mode event is applied even though there was no audio to process.
    EXPECT_EQ (plugin.value (idForParameter ("mode")), 1.0);

    stopAndDeactivate();
}

TEST_F (ClapProcessing, ParameterEventsTakeEffectInTheSameCall)
{
    TestHost otherHost;
    // The reference never receives the event, so it shows what the open filter passes for the same
    // tone.
    Plugin reference (entry, otherHost);
    ASSERT_TRUE (reference.isValid());

    activateAndStart (48000.0, 4096);
    ASSERT_TRUE (reference->activate (reference.get(), 48000.0, 1, 4096));
    ASSERT_TRUE (reference->start_processing (reference.get()));

    // The same 5 kHz tone through both; one of them gets the cutoff pulled down to 20 Hz
    // with the block. The glide (a 12 ms one-pole) has long arrived by the last quarter.
    AudioBlock withEvent (4096, true);
    AudioBlock without (4096, true);
    withEvent.fillSine (5000.0, 48000.0, 0.5f);
    without.fillSine (5000.0, 48000.0, 0.5f);

    InputEvents in;
    in.addValue (idForParameter ("cutoff"), 0.0);
    OutputEvents out;

    ASSERT_EQ (withEvent.process (plugin, &in, &out), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ (without.process (reference), CLAP_PROCESS_CONTINUE);

    // The last quarter of the block is frames 3072 to 4096. Closed must be under 1% of open, that
    // is at least 40 dB quieter.
    const auto open = without.outputRms (0, 3072, 4096);
    const auto closed = withEvent.outputRms (0, 3072, 4096);
    EXPECT_GT (open, 0.3);
    EXPECT_LT (closed, open * 0.01);

    // The value the host sent is reported back exactly, not as a glided value.
    EXPECT_EQ (plugin.value (idForParameter ("cutoff")), 0.0);

    // A value the host set itself is never sent back to it.
    for (const auto& e : out.events)
        EXPECT_NE (e.type, CLAP_EVENT_PARAM_VALUE) << "echoed value for " << e.paramId;

    reference->stop_processing (reference.get());
    reference->deactivate (reference.get());
    stopAndDeactivate();
}

TEST_F (ClapProcessing, IgnoresEventsItDoesNotUse)
{
    activateAndStart (48000.0, 256);

    InputEvents in;

    clap_event_note_t note {};
    // The fields are size, time 0, event space, type and flags 0.
    note.header = { sizeof (note), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0 };
    note.key = 60;
    note.velocity = 1.0;
    in.addRaw (note.header);

    clap_event_param_mod_t mod {};
    mod.header = { sizeof (mod), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
    mod.param_id = idForParameter ("cutoff");
    // If this modulation were taken, an amount of -1 would pull the cutoff down from its default
    // of 1.0. The check below expects the cutoff to be untouched.
    mod.amount = -1.0;
    in.addRaw (mod.header);

    // A value event in another event space is not ours either.
    clap_event_param_value_t foreign {};
    // Space 7 is not CLAP_CORE_EVENT_SPACE_ID, so this value event must be ignored even though its
    // type and parameter are known.
    foreign.header = { sizeof (foreign), 0, 7, CLAP_EVENT_PARAM_VALUE, 0 };
    foreign.param_id = idForParameter ("cutoff");
    foreign.value = 0.0;
    in.addRaw (foreign.header);

    // bypass is not one of the nine parameters. A NaN value must not reach resonance, which stays
    // at its default of 0.0.
    in.addValue (idForParameter ("bypass"), 1.0);
    in.addValue (idForParameter ("resonance"), NAN);

    AudioBlock block (256, true);
    ASSERT_EQ (block.process (plugin, &in), CLAP_PROCESS_CONTINUE);

    EXPECT_EQ (plugin.value (idForParameter ("cutoff")), 1.0);
    EXPECT_EQ (plugin.value (idForParameter ("resonance")), 0.0);

    stopAndDeactivate();
}

TEST_F (ClapProcessing, OutOfOrderCallsAreRefusedOrIgnored)
{
    AudioBlock block (64, true);

    // Nothing processes before activation, nor between activation and start.
    EXPECT_EQ (block.process (plugin), CLAP_PROCESS_ERROR);
    EXPECT_FALSE (plugin->start_processing (plugin.get()));
    plugin->stop_processing (plugin.get());
    plugin->deactivate (plugin.get());
    plugin->reset (plugin.get());

    // Each of these is refused: a zero rate, a zero maximum frame count and a NaN rate.
    EXPECT_FALSE (plugin->activate (plugin.get(), 0.0, 1, 512));
    EXPECT_FALSE (plugin->activate (plugin.get(), 48000.0, 1, 0));
    EXPECT_FALSE (plugin->activate (plugin.get(), NAN, 1, 512));

    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 512));
    // A second activate while already active is refused, even at another rate, and processing
    // stays refused until start_processing.
    EXPECT_FALSE (plugin->activate (plugin.get(), 44100.0, 1, 512));
    EXPECT_EQ (block.process (plugin), CLAP_PROCESS_ERROR);

    ASSERT_TRUE (plugin->start_processing (plugin.get()));
    EXPECT_EQ (block.process (plugin), CLAP_PROCESS_CONTINUE);
    // reset while processing leaves the instance able to keep processing.
    plugin->reset (plugin.get());
    EXPECT_EQ (block.process (plugin), CLAP_PROCESS_CONTINUE);

    // A second init is refused; the instance keeps working.
    EXPECT_FALSE (plugin->init (plugin.get()));
    EXPECT_EQ (block.process (plugin), CLAP_PROCESS_CONTINUE);

    plugin->stop_processing (plugin.get());
    EXPECT_EQ (block.process (plugin), CLAP_PROCESS_ERROR);
    // A second stop_processing, and below a second deactivate, must be harmless no-ops.
    plugin->stop_processing (plugin.get());

    plugin->deactivate (plugin.get());
    plugin->deactivate (plugin.get());
    EXPECT_EQ (block.process (plugin), CLAP_PROCESS_ERROR);

    // And it comes back at another rate.
    ASSERT_TRUE (plugin->activate (plugin.get(), 96000.0, 1, 64));
    ASSERT_TRUE (plugin->start_processing (plugin.get()));
    EXPECT_EQ (block.process (plugin), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (block.outputIsFinite());

    // Destroyed while still processing: the instance winds itself down.
    plugin.destroy();

    // A fresh instance on the same entry and host after destroy shows that the winding down left
    // both usable.
    Plugin next (entry, host);
    EXPECT_TRUE (next.isValid());
}

TEST_F (ClapProcessing, EverythingBeforeInitIsRefused)
{
    const auto* factory = entry.factory();
    TestHost bareHost;
    const auto* p = factory->create_plugin (factory, bareHost.get(), "com.brenvik.varnelfilteroru");
    ASSERT_NE (p, nullptr);

    // Each extension is expected to answer even though init has not been called.
    const auto* params = static_cast<const clap_plugin_params_t*> (p->get_extension (p, CLAP_EXT_PARAMS));
    const auto* ports = static_cast<const clap_plugin_audio_ports_t*> (p->get_extension (p, CLAP_EXT_AUDIO_PORTS));
    const auto* state = static_cast<const clap_plugin_state_t*> (p->get_extension (p, CLAP_EXT_STATE));
    const auto* gui = static_cast<const clap_plugin_gui_t*> (p->get_extension (p, CLAP_EXT_GUI));

    // Before init the parameter count is 0, not 9, and no ports are reported.
    EXPECT_EQ (params->count (p), 0u);
    EXPECT_EQ (ports->count (p, true), 0u);
    EXPECT_FALSE (p->activate (p, 48000.0, 1, 512));

    WriteStream out;
    EXPECT_FALSE (state->save (p, out.get()));
    EXPECT_FALSE (gui->create (p, CLAP_WINDOW_API_X11, false));

    // An instance that was never initialised must still accept destroy.
    p->destroy (p);
}

TEST_F (ClapProcessing, NonFiniteInputNeverSilencesTheFilter)
{
    // NaN and infinities in the host's input, through the built module: the clean core (which
    // once stayed NaN for good after a single one) and the ladder, every mode and slope, 2x on
    // and off, in place and with separate buffers. Every output sample is finite, and 10 ms
    // after the last bad sample the output is again within -80 dB of what the same instance
    // gives for the tone without them.
    constexpr double rate = 48000.0;
    // The last bad sample is frame 200 of block 2. Recovery is measured from block 5, 56 + 2 × 256
    // = 568 frames later, which is about 11.8 ms at 48 kHz and so past the 10 ms the test
    // promises.
    constexpr uint32_t frames = 256, numBlocks = 16, damagedBlock = 2;
    constexpr uint32_t recoveredFrom = damagedBlock + 3;

    /** Activates afresh (which clears every filter state) and plays the tone; the output. */
    auto play = [&] (float bad, bool inPlace)
    {
        // out holds two vectors per block, channel 0 then channel 1, so index i means block i / 2,
        // channel i % 2.
        std::vector<std::vector<float>> out;
        // A refused activation or start returns an empty result. The size assertions at each call
        // site catch that.
        if (! plugin->activate (plugin.get(), rate, 1, frames) || ! plugin->start_processing (plugin.get()))
            return out;

        for (uint32_t b = 0; b < numBlocks; ++b)
        {
            AudioBlock block (frames, inPlace);
            block.fillSine (1000.0, rate, 0.5f, b * frames);

            // The damage is a lone sample in each channel (left frame 10, right frame 200) plus a
            // run of 40 bad samples, frames 100 to 139, on the left.
            if (b == damagedBlock)
            {
                block.input (0)[10] = bad;
                block.input (1)[200] = bad;
                for (uint32_t i = 100; i < 140; ++i)
                    block.input (0)[i] = bad;
            }

            if (block.process (plugin) != CLAP_PROCESS_CONTINUE)
                return std::vector<std::vector<float>> {};

            for (uint32_t ch = 0; ch < 2; ++ch)
                out.emplace_back (block.output (ch), block.output (ch) + frames);
        }

        // Deactivating at the end of every run is what lets the next call activate afresh.
        stopAndDeactivate();
        return out;
    };

    // Mid cutoff and some resonance are set once, while inactive, and hold for every combination
    // below.
    const std::pair<const char*, double> base[] = { { "cutoff", 0.5 }, { "resonance", 0.4 } };
    for (const auto& [id, value] : base)
        plugin.flushValues ({ { idForParameter (id), value } });

    // This makes 2 × 3 × 3 × 2 = 36 combinations. Each gets two clean plays and six damaged runs:
    // three bad values, each in place and with separate buffers.
    for (const double core : { 1.0, 0.0 })
        for (const double mode : { 0.0, 0.5, 1.0 }) // normalised: LowPass, HighPass, BandPass
            for (const double slope : { 0.0, 0.5, 1.0 })
                for (const double oversampling : { 0.0, 1.0 })
                {
                    plugin.flushValues ({ { idForParameter ("core"), core },
                                          { idForParameter ("mode"), mode },
                                          { idForParameter ("slope"), slope },
                                          { idForParameter ("oversampling"), oversampling } });
                    play (0.0f, true); // takes the new values, so the runs below start alike
                    // This second clean run starts from the same fresh state as each damaged run,
                    // so the two can be compared sample for sample.
                    const auto clean = play (0.0f, true);
                    ASSERT_EQ (clean.size(), 2u * numBlocks);

                    for (const float bad : { NAN, INFINITY, -INFINITY })
                        for (const bool inPlace : { true, false })
                        {
                            const auto where = std::string (core == 1.0 ? "clean" : "ladder") + ", mode " + std::to_string (mode) + ", slope "
                                               + std::to_string (slope) + ", oversampling " + std::to_string (oversampling) + ", bad sample "
                                               + std::to_string (bad) + (inPlace ? ", in place" : ", separate buffers");
                            const auto damaged = play (bad, inPlace);
                            ASSERT_EQ (damaged.size(), 2u * numBlocks) << where;
                            float worstAfter = 0.0f;

                            for (uint32_t i = 0; i < damaged.size(); ++i)
                                for (uint32_t n = 0; n < frames; ++n)
                                {
                                    // ASSERT ends the whole test at the first non-finite sample,
                                    // rather than flooding the log across the combinations.
                                    ASSERT_TRUE (std::isfinite (damaged[i][n])) << where << ": block " << i / 2 << ", channel " << i % 2 << ", frame " << n;
                                    // Only blocks from recoveredFrom on count towards worstAfter;
                                    // earlier blocks must merely stay finite.
                                    if (i / 2 >= recoveredFrom)
                                        worstAfter = std::max (worstAfter, std::abs (damaged[i][n] - clean[i][n]));
                                }

                            // -80 dB of the 0.5 amplitude is 0.5 × 10^-4 = 5e-5.
                            EXPECT_LT (worstAfter, 0.5f * 1e-4f) << where;
                        }
                }
}
