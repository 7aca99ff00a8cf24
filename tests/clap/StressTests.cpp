// The built CLAP module under a host's load: every sample rate from 8 kHz to 384 kHz, a new
// block size on every call, parameter events every 32 frames inside the blocks, state saved
// and restored and the editor opened and closed while another thread processes. The audio
// thread's heap calls are counted (AudioThreadAllocations.h), including the module's own.

#include "AudioThreadAllocations.h"
#include "ClapHost.h"
#include "WaitForCount.h"

#include <gtest/gtest.h>

// Xlib, with its macros, after GoogleTest.
#include "HostWindow.h"
#include "XPointer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>

using namespace clap_test;
using varnel::test::audioThreadAllocations;
using varnel::test::audioThreadLoaderAllocations;
using varnel::test::AudioThreadScope;
using varnel::test::isCountingAllocations;
using varnel::test::waitForMore;

namespace
{
    constexpr double allRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

    constexpr uint32_t largestBlock = 16384;
    constexpr uint32_t automationInterval = 32;

    /** Far above anything the filters make of full-scale input (resonance, drive and 12 dB of
        make-up included): only a filter that has lost its stability gets there. */
    constexpr float sanityCeiling = 64.0f;

    uint32_t clampBlock (uint32_t frames) { return std::clamp<uint32_t> (frames, 1, largestBlock); }

    /** A block size for every call: 1 and the largest first, then log-uniform in between. */
    std::vector<uint32_t> changingBlockSizes (std::mt19937& random, size_t count)
    {
        std::vector<uint32_t> sizes { 1, largestBlock, 2, largestBlock - 1, 31, 33 };
        std::uniform_real_distribution<double> exponent (0.0, std::log2 ((double) largestBlock));

        while (sizes.size() < count)
            sizes.push_back (clampBlock ((uint32_t) std::exp2 (exponent (random))));

        return sizes;
    }

    /** Ordinary finite audio, a different kind for each block. */
    enum class Signal
    {
        noise,
        sine,
        silence,
        fullScaleSquare
    };

    void fill (AudioBlock& block, Signal signal, double rate, uint64_t position, std::mt19937& random)
    {
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        switch (signal)
        {
            case Signal::sine:
                block.fillSine (0.11 * rate, rate, 0.9f, position);
                return;

            case Signal::silence:
                block.fillSine (0.0, rate, 0.0f, position);
                return;

            case Signal::noise:
            case Signal::fullScaleSquare:
                for (uint32_t ch = 0; ch < 2; ++ch)
                    for (uint32_t i = 0; i < block.frames; ++i)
                        block.input (ch)[i] = signal == Signal::noise ? noise (random)
                                                                      : (((position + i) / 37) % 2 == 0 ? 1.0f : -1.0f);
                return;
        }
    }

    /** The largest magnitude in the output, or infinity when any sample is not finite. */
    float outputPeak (AudioBlock& block)
    {
        float peak = 0.0f;

        for (uint32_t ch = 0; ch < 2; ++ch)
            for (uint32_t i = 0; i < block.frames; ++i)
            {
                const float s = block.output (ch)[i];

                if (! std::isfinite (s))
                    return INFINITY;

                peak = std::max (peak, std::abs (s));
            }

        return peak;
    }

    /** Normalised values that each parameter can take exactly: the choices' steps, anything
        for the continuous ones. In parameter order. */
    struct ParameterWalk
    {
        static constexpr int choiceCounts[9] = { 0, 0, 0, 0, 2, 2, 3, 3, 2 };

        std::array<double, 9> values { 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0 };

        /** A new value for the continuous ones; now and then a choice switches. */
        void step (std::mt19937& random)
        {
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);

            for (size_t i = 0; i < 4; ++i)
                values[i] = (double) unit (random);

            if (unit (random) < 1.0f / 16.0f)
            {
                const auto which = 4 + (size_t) (unit (random) * 4.999f);
                const auto steps = choiceCounts[which] - 1;
                values[which] = (double) std::min (steps, (int) (unit (random) * (float) (steps + 1))) / (double) steps;
            }
        }
    };

    /** A host that runs the plug-in on a thread of its own, as an audio thread: start, blocks
        of changing size with an optional stream of events, stop. The thread counts as an audio
        thread for the allocation count while it processes. */
    class AudioThread
    {
    public:
        AudioThread (const Plugin& pluginIn, double rateIn, uint32_t maxFramesIn)
            : plugin (pluginIn)
            , rate (rateIn)
            , maxFrames (maxFramesIn)
        {
            collected.events.reserve (1 << 16);
            thread = std::thread ([this]
                                  { run(); });
        }

        ~AudioThread() { stop(); }

        void stop()
        {
            keepRunning = false;

            if (thread.joinable())
                thread.join();
        }

        /** Waits until the thread has processed at least `count` more blocks (or 10 s). */
        bool waitForBlocks (int count) const { return waitForMore (blocks, count); }

        std::atomic<bool> started { false };
        std::atomic<int> blocks { 0 };
        std::atomic<bool> allFinite { true };
        std::atomic<bool> allProcessed { true };

        /** What the plug-in sent the host; read after stop(). */
        OutputEvents collected;

    private:
        void run()
        {
            std::mt19937 random (11);
            std::vector<std::unique_ptr<AudioBlock>> buffers;
            std::uniform_int_distribution<uint32_t> frames (1, maxFrames);

            for (int i = 0; i < 8; ++i)
                buffers.push_back (std::make_unique<AudioBlock> (i == 0 ? maxFrames : frames (random), i % 2 == 0));

            InputEvents none;
            uint64_t position = 0;
            size_t next = 0;

            started = plugin->start_processing (plugin.get());

            while (keepRunning)
            {
                auto& block = *buffers[next++ % buffers.size()];
                fill (block, (Signal) (next % 4), rate, position, random);
                position += block.frames;

                {
                    const AudioThreadScope audio;
                    allProcessed = allProcessed && block.process (plugin, &none, &collected, (int64_t) position) == CLAP_PROCESS_CONTINUE;
                }

                allFinite = allFinite && outputPeak (block) < sanityCeiling;
                ++blocks;
            }

            plugin->stop_processing (plugin.get());
        }

        const Plugin& plugin;
        const double rate;
        const uint32_t maxFrames;
        std::atomic<bool> keepRunning { true };
        std::thread thread;
    };

    /** Blobs of four different settings, saved by an instance of their own. */
    std::vector<std::vector<unsigned char>> distinctStates (const EntryScope& entry)
    {
        TestHost host;
        Plugin source (entry, host);
        std::vector<std::vector<unsigned char>> states;

        const std::vector<std::pair<clap_id, double>> settings[] = {
            { { idForParameter ("cutoff"), 0.25 }, { idForParameter ("resonance"), 0.6 }, { idForParameter ("core"), 1.0 } },
            { { idForParameter ("cutoff"), 0.9 }, { idForParameter ("drive"), 0.8 }, { idForParameter ("varnelColor"), 1.0 }, { idForParameter ("mode"), 0.5 } },
            { { idForParameter ("makeupGain"), 0.4 }, { idForParameter ("slope"), 0.0 }, { idForParameter ("oversampling"), 0.0 } },
            { { idForParameter ("cutoff"), 0.05 }, { idForParameter ("mode"), 1.0 }, { idForParameter ("core"), 0.0 }, { idForParameter ("resonance"), 1.0 } },
        };

        for (const auto& setting : settings)
        {
            source.flushValues (setting);
            states.push_back (saveState (source));
        }

        return states;
    }
} // namespace

//==============================================================================
TEST (ClapStress, EveryRateAndBlockSizeWithEventsEvery32FramesStaysFiniteAndKeepsTheLastValue)
{
    EntryScope entry;
    std::mt19937 random (2024);

    for (const double rate : allRates)
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");

        TestHost host, referenceHost;
        Plugin plugin (entry, host);
        Plugin reference (entry, referenceHost);
        ASSERT_TRUE (plugin.isValid());
        ASSERT_TRUE (plugin->activate (plugin.get(), rate, 1, largestBlock));
        ASSERT_TRUE (plugin->start_processing (plugin.get()));

        ParameterWalk walk;
        uint64_t position = 0;
        const auto sizes = changingBlockSizes (random, 24);

        for (size_t b = 0; b < sizes.size(); ++b)
        {
            auto block = std::make_unique<AudioBlock> (sizes[b], b % 2 == 0);
            const auto signal = (Signal) (b % 4);
            fill (*block, signal, rate, position, random);

            // A host's automation lane: a value for each automated parameter every 32 frames,
            // at its offset inside the block.
            InputEvents in;

            for (uint32_t offset = 0; offset < block->frames; offset += automationInterval)
            {
                walk.step (random);

                for (size_t p = 0; p < walk.values.size(); ++p)
                    in.addValue (idForParameter (parameterIds()[p].c_str()), walk.values[p], offset);
            }

            OutputEvents out;
            out.events.reserve (16);
            const auto before = audioThreadAllocations();
            clap_process_status status;

            {
                const AudioThreadScope audio;
                status = block->process (plugin, &in, &out, (int64_t) position);
            }

            const auto allocations = audioThreadAllocations() - before;
            position += block->frames;

            const auto where = "block " + std::to_string (b) + " of " + std::to_string (block->frames) + " frames, signal "
                               + std::to_string ((int) signal);
            ASSERT_EQ (status, CLAP_PROCESS_CONTINUE) << where;
            EXPECT_LT (outputPeak (*block), sanityCeiling) << where;
            EXPECT_TRUE (block->guardsIntact()) << where;

            if (isCountingAllocations())
                EXPECT_EQ (allocations, 0) << where;

            // No value is lost: the plug-in holds exactly what a host that sent only the last
            // values holds (both snap the same way).
            std::vector<std::pair<clap_id, double>> last;

            for (size_t p = 0; p < walk.values.size(); ++p)
                last.emplace_back (idForParameter (parameterIds()[p].c_str()), walk.values[p]);

            reference.flushValues (last);
            EXPECT_EQ (plugin.allValues(), reference.allValues()) << where;

            // The plug-in sends nothing back of what the host set.
            EXPECT_TRUE (out.events.empty()) << where;
        }

        EXPECT_EQ (saveState (plugin), saveState (reference));

        plugin->stop_processing (plugin.get());
        plugin->deactivate (plugin.get());
    }
}

TEST (ClapStress, TheCutoffCeilingFollowsTheRate)
{
    // Cutoff is limited to 0.49 of the host rate; the clean core, running at the host rate,
    // to 0.45 of it, and with 2x oversampling to 0.45 of twice the rate, which the first
    // limit undercuts. A cutoff asked for above the ceiling therefore sounds like one at the
    // ceiling once the glide has settled (the clean core's glide starts from the first limit),
    // and differs from one just below it.
    struct Case
    {
        double rate;
        bool clean, oversampled;
        const char* atCeiling; // the ceiling, or the next 0.1 Hz step above it
        const char* below;
    };

    const Case cases[] = {
        { 8000.0, false, false, "3920", "3800" },
        { 8000.0, false, true, "3920", "3800" },
        { 8000.0, true, false, "3600", "3500" },
        { 8000.0, true, true, "3920", "3800" },
        { 11025.0, false, false, "5402.3", "5300" },
        { 11025.0, true, false, "4961.3", "4900" },
        { 16000.0, true, true, "7840", "7700" },
        { 22050.0, false, true, "10804.5", "10600" },
        { 32000.0, true, false, "14400", "14200" },
    };

    EntryScope entry;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + (c.clean ? "clean" : "ladder") + (c.oversampled ? ", 2x" : ""));

        auto render = [&] (const char* cutoffText)
        {
            TestHost host;
            Plugin plugin (entry, host);
            const auto cutoff = idForParameter ("cutoff");
            double normalised = -1.0;

            if (std::strcmp (cutoffText, "top") == 0)
                normalised = 1.0;
            else
                EXPECT_TRUE (plugin.params()->text_to_value (plugin.get(), cutoff, cutoffText, &normalised));

            plugin.flushValues ({ { cutoff, normalised },
                                  { idForParameter ("resonance"), 0.5 },
                                  { idForParameter ("core"), c.clean ? 1.0 : 0.0 },
                                  { idForParameter ("oversampling"), c.oversampled ? 1.0 : 0.0 } });

            std::vector<float> output;
            EXPECT_TRUE (plugin->activate (plugin.get(), c.rate, 1, 1024));
            EXPECT_TRUE (plugin->start_processing (plugin.get()));
            std::mt19937 random (5);

            for (int b = 0; b < 8; ++b)
            {
                AudioBlock block (1024, true);
                fill (block, Signal::noise, c.rate, 0, random);
                EXPECT_EQ (block.process (plugin), CLAP_PROCESS_CONTINUE);
                EXPECT_LT (outputPeak (block), sanityCeiling);
                output.insert (output.end(), block.output (0), block.output (0) + block.frames);
            }

            plugin->stop_processing (plugin.get());
            plugin->deactivate (plugin.get());
            return output;
        };

        // The last quarter second, long after the glide and the filters' memory of it.
        auto largestDifference = [] (const std::vector<float>& a, const std::vector<float>& b)
        {
            float largest = 0.0f;

            for (size_t i = a.size() - a.size() / 4; i < a.size(); ++i)
                largest = std::max (largest, std::abs (a[i] - b[i]));

            return largest;
        };

        const auto atTop = render ("top");
        EXPECT_LT (largestDifference (atTop, render (c.atCeiling)), 1.0e-5f) << "the ceiling is not at " << c.atCeiling << " Hz";
        EXPECT_GT (largestDifference (atTop, render (c.below)), 1.0e-3f) << "already " << c.below << " Hz is at the ceiling";
    }
}

TEST (ClapStress, ReactivatedAtALowerRateStaysBounded)
{
    // The cutoff stored at the first rate lies above half the second one: the glide must not
    // start from there.
    struct Case
    {
        double firstRate, secondRate;
        bool clean, oversampled;
    };

    const Case cases[] = {
        { 48000.0, 8000.0, false, false },
        { 48000.0, 8000.0, false, true },
        { 48000.0, 8000.0, true, false },
        { 48000.0, 8000.0, true, true },
        { 96000.0, 11025.0, false, true },
        { 384000.0, 22050.0, false, true },
        { 384000.0, 32000.0, true, false },
    };

    EntryScope entry;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.firstRate) + " Hz then " + std::to_string (c.secondRate) + " Hz, "
                      + (c.clean ? "clean" : "ladder") + (c.oversampled ? ", 2x" : ""));

        TestHost host;
        Plugin plugin (entry, host);
        plugin.flushValues ({ { idForParameter ("cutoff"), 1.0 },
                              { idForParameter ("resonance"), 0.8 },
                              { idForParameter ("core"), c.clean ? 1.0 : 0.0 },
                              { idForParameter ("oversampling"), c.oversampled ? 1.0 : 0.0 } });
        std::mt19937 random (9);

        for (const double rate : { c.firstRate, c.secondRate })
        {
            ASSERT_TRUE (plugin->activate (plugin.get(), rate, 1, 512));
            ASSERT_TRUE (plugin->start_processing (plugin.get()));

            for (int b = 0; b < 16; ++b)
            {
                AudioBlock block (512, true);
                fill (block, b % 2 == 0 ? Signal::noise : Signal::fullScaleSquare, rate, (uint64_t) b * 512, random);
                ASSERT_EQ (block.process (plugin), CLAP_PROCESS_CONTINUE);
                ASSERT_LT (outputPeak (block), sanityCeiling) << rate << " Hz, block " << b;
            }

            plugin->stop_processing (plugin.get());
            plugin->deactivate (plugin.get());
        }
    }
}

TEST (ClapStress, OverlappingBuffersTakeNoHeapCallOnTheAudioThread)
{
    EntryScope entry;
    TestHost host;
    Plugin plugin (entry, host);
    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 512));
    ASSERT_TRUE (plugin->start_processing (plugin.get()));

    struct Layout
    {
        std::vector<size_t> in, out;
    };

    // Crossed, shifted ahead, one buffer everywhere; within the announced maximum, and
    // beyond it (several passes through the wrapper's own buffer).
    const Layout layouts[] { { { 0, 2000 }, { 2000, 0 } }, { { 0, 2000 }, { 700, 2700 } }, { { 0, 0 }, { 0, 0 } } };

    for (const auto& layout : layouts)
        for (const uint32_t frames : { 512u, 37u, 1500u })
        {
            OverlappingBlock block (frames, layout.in, layout.out);

            for (uint32_t i = 0; i < frames; ++i)
                block.input (0)[i] = block.input (1)[i] = (float) ((i / 19) % 2) - 0.5f;

            const auto before = audioThreadAllocations();
            clap_process_status status;

            {
                const AudioThreadScope audio;
                status = block.process (plugin);
            }

            const auto where = std::to_string (frames) + " frames, output 0 at " + std::to_string (layout.out[0]);
            ASSERT_EQ (status, CLAP_PROCESS_CONTINUE) << where;
            EXPECT_TRUE (block.guardsIntact()) << where;

            if (isCountingAllocations())
                EXPECT_EQ (audioThreadAllocations() - before, 0) << where;
        }

    plugin->stop_processing (plugin.get());
    plugin->deactivate (plugin.get());
}

//==============================================================================
TEST (ClapConcurrency, StateRestoredWhileAnotherThreadProcessesReadsBackExactly)
{
    EntryScope entry;
    const auto states = distinctStates (entry);
    ASSERT_EQ (states.size(), 4u);

    TestHost host;
    Plugin plugin (entry, host);
    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 2048));

    const auto allocationsBefore = audioThreadAllocations();
    const auto loaderAllocationsBefore = audioThreadLoaderAllocations();
    AudioThread audio (plugin, 48000.0, 2048);
    ASSERT_TRUE (audio.waitForBlocks (1));
    ASSERT_TRUE (audio.started);

    for (int round = 0; round < 100; ++round)
    {
        const auto& blob = states[(size_t) round % states.size()];

        // In pieces of odd sizes, as some hosts' streams deliver them.
        ReadStream stream (blob, 1 + (size_t) round * 37 % 500);
        ASSERT_TRUE (plugin.state()->load (plugin.get(), stream.get())) << "round " << round;
        EXPECT_EQ (saveState (plugin, 1 + (size_t) round % 7), blob) << "round " << round;

        host.pump (std::chrono::milliseconds (0));
        ASSERT_TRUE (audio.waitForBlocks (2));
    }

    audio.stop();
    EXPECT_TRUE (audio.allProcessed);
    EXPECT_TRUE (audio.allFinite);
    EXPECT_GT (audio.blocks.load(), 200);

    // Restored values are the host's own: none travel back as events.
    for (const auto& e : audio.collected.events)
        EXPECT_NE (e.type, CLAP_EVENT_PARAM_VALUE) << "parameter " << e.paramId;

    // Nothing at all, the loader's included: the wrapper keeps no thread-local that a new
    // audio thread would have the C library allocate.
    if (isCountingAllocations())
    {
        EXPECT_EQ (audioThreadAllocations() - allocationsBefore, 0);
        EXPECT_EQ (audioThreadLoaderAllocations() - loaderAllocationsBefore, 0);
    }

    plugin->deactivate (plugin.get());
}

TEST (ClapConcurrency, EditorOpenedAndClosed200TimesWhileAnotherThreadProcesses)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (run under xvfb-run)";
    HostWindow window;
    ASSERT_TRUE (window.isOpen());

    EntryScope entry;
    TestHost host;
    Plugin plugin (entry, host);
    const auto* gui = plugin.gui();
    ASSERT_NE (gui, nullptr);
    ASSERT_TRUE (plugin->activate (plugin.get(), 44100.0, 1, 1024));

    const auto timersBefore = host.timers;
    const auto allocationsBefore = audioThreadAllocations();
    const auto loaderAllocationsBefore = audioThreadLoaderAllocations();
    AudioThread audio (plugin, 44100.0, 1024);
    ASSERT_TRUE (audio.waitForBlocks (1));

    std::map<int, clap_posix_fd_flags_t> fdsWhileClosed;
    int wheelX = -1, wheelY = -1;

    for (int opening = 0; opening < 200; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));

        ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
        const auto parent = window.clapWindow();
        ASSERT_TRUE (gui->set_parent (plugin.get(), &parent));
        ASSERT_TRUE (gui->show (plugin.get()));
        ASSERT_TRUE (host.pumpUntil ([&]
                                     {
            const auto children = window.children();
            return children.size() == 1 && window.attributes (children.front()).map_state == IsViewable; }));

        // Now and then the mouse wheel moves a control, a parameter change made on the
        // message thread that the audio thread hands to the host.
        if (opening % 20 == 0)
        {
            const auto editor = window.children().front();
            const auto size = window.attributes (editor);

            // The first time, find a control: a point where a wheel step changes a value, and
            // does so again (a change seen late belongs to an earlier point).
            for (int y = 15; wheelX < 0 && y < size.height; y += 30)
                for (int x = 15; wheelX < 0 && x < size.width; x += 30)
                {
                    auto valuesBefore = plugin.allValues();
                    window.wheel (editor, x, y, true);
                    host.pump (std::chrono::milliseconds (5));

                    if (plugin.allValues() == valuesBefore)
                        continue;

                    valuesBefore = plugin.allValues();
                    window.wheel (editor, x, y, false);

                    if (host.pumpUntil ([&]
                                        { return plugin.allValues() != valuesBefore; },
                                        std::chrono::seconds (1)))
                        wheelX = x, wheelY = y;
                }

            ASSERT_GE (wheelX, 0) << "no control of the editor reacted to the mouse wheel";
            const auto valuesBefore = plugin.allValues();
            window.wheel (editor, wheelX, wheelY, opening % 40 == 0);
            EXPECT_TRUE (host.pumpUntil ([&]
                                         { return plugin.allValues() != valuesBefore; }));
        }

        gui->destroy (plugin.get());
        ASSERT_TRUE (host.pumpUntil ([&]
                                     { return window.children().empty(); }));

        // JUCE's descriptors (the X connection joins them with the first window) stay the
        // same from the first close on: nothing piles up in the host's reactor.
        if (opening == 0)
            fdsWhileClosed = host.fds;
        else
            EXPECT_EQ (host.fds, fdsWhileClosed);
    }

    EXPECT_EQ (host.timers, timersBefore);

    audio.stop();
    EXPECT_TRUE (audio.allProcessed);
    EXPECT_TRUE (audio.allFinite);

    // Every value the editor set reached the host, in the end the one the plug-in holds.
    std::map<clap_id, double> lastSent;

    for (const auto& e : audio.collected.events)
        if (e.type == CLAP_EVENT_PARAM_VALUE)
            lastSent[e.paramId] = e.value;

    ASSERT_FALSE (lastSent.empty());

    for (const auto& [id, value] : lastSent)
        EXPECT_NEAR (plugin.value (id), value, 1.0e-6) << "parameter " << id;

    // Nothing at all, the loader's included: the wrapper keeps no thread-local that a new
    // audio thread would have the C library allocate.
    if (isCountingAllocations())
    {
        EXPECT_EQ (audioThreadAllocations() - allocationsBefore, 0);
        EXPECT_EQ (audioThreadLoaderAllocations() - loaderAllocationsBefore, 0);
    }

    plugin->deactivate (plugin.get());
}

TEST (ClapConcurrency, EditorGesturesAcrossStateLoadsWhileAnotherThreadProcessesStayPaired)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (run under xvfb-run)";
    HostWindow window;
    ASSERT_TRUE (window.isOpen());

    EntryScope entry;
    const auto states = distinctStates (entry);
    TestHost host;
    Plugin plugin (entry, host);
    const auto* gui = plugin.gui();
    ASSERT_NE (gui, nullptr);
    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 512));

    ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
    const auto parent = window.clapWindow();
    ASSERT_TRUE (gui->set_parent (plugin.get(), &parent));
    ASSERT_TRUE (gui->show (plugin.get()));
    ASSERT_TRUE (host.pumpUntil ([&] { return window.children().size() == 1 && window.attributes (window.children().front()).map_state == IsViewable; }));
    const auto editor = window.children().front();

    // Knob centres in the editor at its design size; JUCE keeps a button that an earlier
    // window saw go down, so it is let go first.
    constexpr int cutoffX = 95, resonanceX = 220, knobY = 193;
    static Time eventTime = 800000;
    varnel::test::sendButton (window.display, editor, 2, 2, false, eventTime);

    const auto cutoff = idForParameter ("cutoff");
    const auto resonance = idForParameter ("resonance");
    auto changes = [&] (clap_id id, double before)
    {
        return host.pumpUntil ([&] { return plugin.value (id) != before; });
    };

    const auto allocationsBefore = audioThreadAllocations();
    const auto loaderAllocationsBefore = audioThreadLoaderAllocations();
    AudioThread audio (plugin, 48000.0, 512);
    ASSERT_TRUE (audio.waitForBlocks (1));

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        // A wheel step on resonance, then the cutoff knob held and turned with a state load
        // in the middle of the drag, while the audio thread takes the editor's events to the
        // host.
        auto before = plugin.value (resonance);
        varnel::test::sendWheel (window.display, editor, resonanceX, knobY, before < 0.5, eventTime);
        ASSERT_TRUE (changes (resonance, before));

        before = plugin.value (cutoff);
        const int direction = before > 0.5 ? -1 : 1;
        varnel::test::sendButton (window.display, editor, cutoffX, knobY, true, eventTime);
        varnel::test::sendDragMotion (window.display, editor, cutoffX + direction * 15, knobY, eventTime);
        ASSERT_TRUE (changes (cutoff, before));

        ReadStream stream (states[(size_t) round % states.size()]);
        ASSERT_TRUE (plugin.state()->load (plugin.get(), stream.get()));

        before = plugin.value (cutoff);
        varnel::test::sendDragMotion (window.display, editor, cutoffX + direction * (30 + round % 3), knobY, eventTime);
        EXPECT_TRUE (changes (cutoff, before));
        varnel::test::sendButton (window.display, editor, cutoffX + direction * (30 + round % 3), knobY, false, eventTime);

        ASSERT_TRUE (audio.waitForBlocks (2));
    }

    // A last change once everything else has gone out: when it arrives, the rest has too.
    const auto before = plugin.value (resonance);
    varnel::test::sendWheel (window.display, editor, resonanceX, knobY, before < 0.5, eventTime);
    ASSERT_TRUE (changes (resonance, before));
    ASSERT_TRUE (audio.waitForBlocks (4));

    audio.stop();
    EXPECT_TRUE (audio.allProcessed);
    EXPECT_TRUE (audio.allFinite);

    // Every parameter's events as the host must see them: BEGIN, VALUEs, END, none left open.
    std::map<clap_id, bool> open;
    int gestures = 0;

    for (const auto& e : audio.collected.events)
    {
        auto& isOpen = open[e.paramId];
        EXPECT_EQ (isOpen, e.type != CLAP_EVENT_PARAM_GESTURE_BEGIN) << "event type " << e.type << " for parameter " << e.paramId;

        if (e.type != CLAP_EVENT_PARAM_VALUE)
            isOpen = e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN;

        gestures += e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 0;
    }

    for (const auto& [id, isOpen] : open)
        EXPECT_FALSE (isOpen) << "parameter " << id << " left open";

    EXPECT_GT (gestures, 40);

    // The last value the host heard of each is the one the plug-in holds, or a load came after
    // it; the last wheel step came after every load.
    double lastResonance = NAN;

    for (const auto& e : audio.collected.events)
        if (e.type == CLAP_EVENT_PARAM_VALUE && e.paramId == resonance)
            lastResonance = e.value;

    EXPECT_EQ (lastResonance, plugin.value (resonance));

    if (isCountingAllocations())
    {
        EXPECT_EQ (audioThreadAllocations() - allocationsBefore, 0);
        EXPECT_EQ (audioThreadLoaderAllocations() - loaderAllocationsBefore, 0);
    }

    gui->destroy (plugin.get());
    plugin->deactivate (plugin.get());
}
