// The built VST3 module under a host's load, through JUCE's VST3 hosting: every sample rate
// from 8 kHz to 384 kHz with a new block size on every call and parameter points every 32
// samples (sent through the module's IAudioProcessor, as a host's automation arrives), and
// state saved and restored, parameters moved and the editor opened and closed on the message
// thread while another thread processes. The audio thread's heap calls are counted
// (AudioThreadAllocations.h): the host library's and the module's alike.

#include "AudioThreadAllocations.h"
#include "MessagePump.h"
#include "Vst3Module.h"
#include "WaitForCount.h"
#include "XDisplayGuard.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace varnel::test;

namespace
{
    constexpr double allRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

    constexpr int largestBlock = 16384;
    constexpr int automationInterval = 32;
    constexpr int numParameters = 9; // the processor's own, before the wrapper's bypass

    /** What JUCE's VST3 client itself takes from the heap in every process call, with one
        input bus: ClientBufferMapperData::setUpInputChannels (juce_VST3Common.h, JUCE 7.0.5)
        copies each input bus's DynamicChannelMapping by value, and its ChannelMapping holds a
        std::vector, so a new and a delete per input bus and block. JUCE's code, not the
        plug-in's; everything beyond it would be. */
    constexpr std::int64_t juceClientHeapCallsPerBlock = 2;

    /** What JUCE may take from the heap besides, in a block that carries a value the host has
        just set while the editor is open: the client sets the parameter on the audio thread
        when the value reaches the processor before the controller, and the editor's attachment
        hears of it there and posts its update to the message thread (AsyncUpdater). The post
        adds the message to JUCE's message queue, whose storage is freed each time the queue
        empties, so it may allocate it again: one heap call. */
    constexpr std::int64_t juceAttachmentPostHeapCalls = 1;

    /** The dynamic loader allocates a module's thread-locals on a thread's first touch: JUCE's
        VST3 client keeps one (a flag for its parameter callbacks), so a new audio thread costs
        one such block, once. */
    constexpr std::int64_t juceClientThreadLocalBlocks = 1;

    /** Far above anything the filters make of full-scale input (resonance, drive and 12 dB of
        make-up included): only a filter that has lost its stability gets there. */
    constexpr float sanityCeiling = 64.0f;

    //==============================================================================
    /** A parameter's points for one block; capacity reserved up front, so that the plug-in
        reading them on the audio thread sees no allocation of the host's. */
    class PointQueue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        PointQueue() { points.reserve (largestBlock / automationInterval + 1); }

        Steinberg::Vst::ParamID id = 0;
        std::vector<std::pair<Steinberg::int32, double>> points;

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }

        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& value) override
        {
            if (index < 0 || index >= (Steinberg::int32) points.size())
                return Steinberg::kResultFalse;

            offset = points[(size_t) index].first;
            value = points[(size_t) index].second;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override
        {
            return Steinberg::kResultFalse;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            return answer (this, iid, obj, Steinberg::Vst::IParamValueQueue::iid);
        }

        // Owned by the test; the counts only keep the protocol honest.
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        template <typename Self>
        static Steinberg::tresult answer (Self* self, const Steinberg::TUID iid, void** obj, const Steinberg::TUID own)
        {
            if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid) || Steinberg::FUnknownPrivate::iidEqual (iid, own))
            {
                *obj = self;
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
    };

    /** The input parameter changes of one block: a queue per automated parameter. */
    class ParameterChanges final : public Steinberg::Vst::IParameterChanges
    {
    public:
        explicit ParameterChanges (const std::vector<Steinberg::Vst::ParamID>& ids)
            : queues (ids.size())
        {
            for (size_t i = 0; i < ids.size(); ++i)
                queues[i].id = ids[i];
        }

        std::vector<PointQueue> queues;

        Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }

        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
        {
            return index >= 0 && index < (Steinberg::int32) queues.size() ? &queues[(size_t) index] : nullptr;
        }

        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32& index) override
        {
            index = -1;
            return nullptr;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            return PointQueue::answer (this, iid, obj, Steinberg::Vst::IParameterChanges::iid);
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
    };

    //==============================================================================
    /** Ordinary finite audio, a different kind for each block. */
    void fill (juce::AudioBuffer<float>& buffer, int kind, double rate, juce::int64 position, std::mt19937& random)
    {
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto n = position + i;
                float s = 0.0f;

                switch (kind % 4)
                {
                    case 0:
                        s = noise (random);
                        break;
                    case 1:
                        s = 0.9f * (float) std::sin (juce::MathConstants<double>::twoPi * 0.11 * (double) n);
                        break;
                    case 2:
                        s = 0.0f;
                        break;
                    default:
                        s = (n / 37) % 2 == 0 ? 1.0f : -1.0f;
                        break;
                }

                buffer.setSample (ch, i, s);
            }

        juce::ignoreUnused (rate);
    }

    /** The largest magnitude in the buffer, or infinity when any sample is not finite. */
    float peakOf (const juce::AudioBuffer<float>& buffer)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float s = buffer.getSample (ch, i);

                if (! std::isfinite (s))
                    return INFINITY;

                peak = std::max (peak, std::abs (s));
            }

        return peak;
    }

    /** The VST3 parameter ID the hosting gives each of the processor's parameters. */
    std::vector<Steinberg::Vst::ParamID> parameterIdsOf (juce::AudioPluginInstance& plugin)
    {
        std::vector<Steinberg::Vst::ParamID> ids;

        for (int i = 0; i < numParameters && i < plugin.getParameters().size(); ++i)
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (plugin.getParameters()[i]))
                ids.push_back ((Steinberg::Vst::ParamID) hosted->getParameterID().getLargeIntValue());

        return ids;
    }

    /** Normalised values each parameter can take exactly: the choices' steps, anything for the
        continuous ones. In parameter order. */
    struct ParameterWalk
    {
        static constexpr int choiceCounts[numParameters] = { 0, 0, 0, 0, 2, 2, 3, 3, 2 };

        std::array<float, numParameters> values { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f };

        void step (std::mt19937& random)
        {
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);

            for (size_t i = 0; i < 4; ++i)
                values[i] = unit (random);

            if (unit (random) < 1.0f / 16.0f)
            {
                const auto which = 4 + (size_t) (unit (random) * 4.999f);
                const auto steps = choiceCounts[which] - 1;
                values[which] = (float) std::min (steps, (int) (unit (random) * (float) (steps + 1))) / (float) steps;
            }
        }
    };

    /** Runs the hosted plug-in's processBlock on a thread of its own, as an audio thread, in
        blocks of changing size, until stopped; that thread's heap calls are counted. */
    class AudioThread
    {
    public:
        AudioThread (juce::AudioPluginInstance& pluginIn, double rateIn, int maxBlockIn)
            : plugin (pluginIn)
            , rate (rateIn)
            , maxBlock (maxBlockIn)
        {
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

        /** Waits until at least `count` more blocks have been processed (or 10 s). */
        bool waitForBlocks (int count) const { return waitForMore (blocks, count); }

        std::atomic<int> blocks { 0 };
        std::atomic<bool> allFinite { true };

        /** Counts the parameter changes the host makes on the message thread; call it just
            before each. */
        void hostChangesParameter() noexcept { ++hostChanges; }

        /** Blocks whose heap calls were other than JUCE's own per-block pair (and, in a block
            that may carry a value the host set, its attachment's post), and the most heap
            calls seen in one block. The first block is not counted: the host library sizes
            its own arrays in its first call. */
        std::atomic<int> irregularBlocks { 0 };
        std::atomic<std::int64_t> mostHeapCallsInABlock { 0 };
        std::atomic<int> firstIrregularBlock { -1 };

    private:
        void run()
        {
            std::mt19937 random (3);
            std::uniform_int_distribution<int> sizes (1, maxBlock);
            std::vector<std::unique_ptr<juce::AudioBuffer<float>>> buffers;

            for (int i = 0; i < 8; ++i)
                buffers.push_back (std::make_unique<juce::AudioBuffer<float>> (2, i == 0 ? maxBlock : sizes (random)));

            juce::MidiBuffer midi;
            juce::int64 position = 0;
            int changesBeforeLastBlock = hostChanges;

            for (size_t next = 0; keepRunning; ++next)
            {
                auto& buffer = *buffers[next % buffers.size()];
                fill (buffer, (int) next, rate, position, random);
                position += buffer.getNumSamples();

                const int changesBefore = hostChanges;
                const auto before = audioThreadAllocations();

                {
                    const AudioThreadScope audio;
                    plugin.processBlock (buffer, midi);
                }

                const auto heapCalls = audioThreadAllocations() - before;

                // The host library hands a change to the first block that reads its cache after
                // it, which ends after the change was counted and follows a block that started
                // before.
                const bool mayCarryAHostChange = hostChanges != changesBeforeLastBlock;
                changesBeforeLastBlock = changesBefore;

                const bool regular = heapCalls == juceClientHeapCallsPerBlock
                                     || (mayCarryAHostChange && heapCalls == juceClientHeapCallsPerBlock + juceAttachmentPostHeapCalls);

                if (next > 0 && ! regular)
                {
                    if (irregularBlocks++ == 0)
                        firstIrregularBlock = (int) next;

                    mostHeapCallsInABlock = std::max (mostHeapCallsInABlock.load(), heapCalls);
                }

                allFinite = allFinite && peakOf (buffer) < sanityCeiling;
                ++blocks;
            }
        }

        juce::AudioPluginInstance& plugin;
        const double rate;
        const int maxBlock;
        std::atomic<bool> keepRunning { true };
        std::atomic<int> hostChanges { 0 };
        std::thread thread;
    };

    /** Four states of different settings, each from an instance of its own: the hosting's
        whole state, and the component state the module handed out with it. */
    struct SavedState
    {
        juce::MemoryBlock whole, component;
    };

    std::vector<SavedState> distinctStates()
    {
        const std::array<float, numParameters> settings[] = {
            { 0.25f, 0.6f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f },
            { 0.9f, 0.0f, 0.8f, 0.0f, 0.0f, 1.0f, 0.5f, 1.0f, 1.0f },
            { 1.0f, 0.0f, 0.0f, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
            { 0.05f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 1.0f },
        };

        std::vector<SavedState> states;

        for (const auto& setting : settings)
        {
            auto source = loadBuiltVst3 (48000.0, 256);

            if (source == nullptr)
                return {};

            source->prepareToPlay (48000.0, 256);

            for (int i = 0; i < numParameters; ++i)
                source->getParameters()[i]->setValueNotifyingHost (setting[(size_t) i]);

            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            source->processBlock (buffer, midi);

            SavedState state;
            source->getStateInformation (state.whole);
            state.component = componentState (*componentOf (*source));
            states.push_back (state);
            source->releaseResources();
        }

        return states;
    }
} // namespace

//==============================================================================
TEST (Vst3Stress, EveryRateAndBlockSizeWithPointsEvery32SamplesStaysFiniteAndKeepsTheLastValue)
{
    std::mt19937 random (2024);

    for (const double rate : allRates)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");

        auto plugin = loadBuiltVst3 (rate, largestBlock);
        auto reference = loadBuiltVst3 (rate, 64);
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (reference, nullptr);
        plugin->prepareToPlay (rate, largestBlock);
        reference->prepareToPlay (rate, 64);

        auto* component = componentOf (*plugin);
        ASSERT_NE (component, nullptr);
        Steinberg::Vst::IAudioProcessor* rawProcessor = nullptr;
        ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &rawProcessor), Steinberg::kResultOk);
        ComPtr<Steinberg::Vst::IAudioProcessor> processor (rawProcessor);

        const auto ids = parameterIdsOf (*plugin);
        ASSERT_EQ (ids.size(), (size_t) numParameters);

        ParameterChanges changes (ids);
        ParameterWalk walk;
        juce::AudioBuffer<float> input (2, largestBlock), output (2, largestBlock);
        juce::int64 position = 0;

        // 1 and the largest first, then log-uniform in between; a new size on every call.
        std::vector<int> sizes { 1, largestBlock, 2, largestBlock - 1, 31, 33 };
        std::uniform_real_distribution<double> exponent (0.0, std::log2 ((double) largestBlock));

        while (sizes.size() < 24)
            sizes.push_back (juce::jlimit (1, largestBlock, (int) std::exp2 (exponent (random))));

        for (size_t b = 0; b < sizes.size(); ++b)
        {
            const int frames = sizes[b];
            juce::AudioBuffer<float> in (input.getArrayOfWritePointers(), 2, frames);
            juce::AudioBuffer<float> out (output.getArrayOfWritePointers(), 2, frames);
            fill (in, (int) b, rate, position, random);

            for (auto& queue : changes.queues)
                queue.points.clear();

            for (int offset = 0; offset < frames; offset += automationInterval)
            {
                walk.step (random);

                for (size_t p = 0; p < ids.size(); ++p)
                    changes.queues[p].points.emplace_back (offset, (double) walk.values[p]);
            }

            // Separate input and output buffers, as many hosts give them.
            float* inChannels[] = { in.getWritePointer (0), in.getWritePointer (1) };
            float* outChannels[] = { out.getWritePointer (0), out.getWritePointer (1) };
            Steinberg::Vst::AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = 2;
            inBus.channelBuffers32 = inChannels;
            outBus.numChannels = 2;
            outBus.channelBuffers32 = outChannels;

            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = frames;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &changes;

            const auto before = audioThreadAllocations();
            Steinberg::tresult result;

            {
                const AudioThreadScope audio;
                result = processor->process (data);
            }

            const auto allocations = audioThreadAllocations() - before;
            position += frames;

            const auto where = "block " + juce::String ((int) b) + " of " + juce::String (frames) + " samples";
            ASSERT_EQ (result, Steinberg::kResultOk) << where;
            EXPECT_LT (peakOf (out), sanityCeiling) << where;

            if (isCountingAllocations())
                EXPECT_EQ (allocations, juceClientHeapCallsPerBlock) << where;

            // No value is lost: the module holds what a host that sent only the last points
            // gets into it (both snap to the parameters' steps the same way).
            for (int p = 0; p < numParameters; ++p)
                reference->getParameters()[p]->setValueNotifyingHost (walk.values[(size_t) p]);

            juce::AudioBuffer<float> one (2, 1);
            one.clear();
            juce::MidiBuffer midi;
            reference->processBlock (one, midi);

            EXPECT_EQ (componentState (*component), componentState (*componentOf (*reference))) << where;
        }

        reference->releaseResources();
        plugin->releaseResources();
    }
}

//==============================================================================
TEST (Vst3Concurrency, StateRestoredAndParametersMovedWhileAnotherThreadProcesses)
{
    const auto states = distinctStates();
    const auto loaderAllocationsBefore = audioThreadLoaderAllocations();
    ASSERT_EQ (states.size(), 4u);

    auto plugin = loadBuiltVst3 (48000.0, 2048);
    auto reference = loadBuiltVst3 (48000.0, 64);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (reference, nullptr);
    plugin->prepareToPlay (48000.0, 2048);
    reference->prepareToPlay (48000.0, 64);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);

    AudioThread audio (*plugin, 48000.0, 2048);
    ASSERT_TRUE (audio.waitForBlocks (1));

    std::mt19937 random (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto& state = states[(size_t) round % states.size()];

        // The project's state, restored on the message thread as a host loads a project.
        plugin->setStateInformation (state.whole.getData(), (int) state.whole.getSize());
        EXPECT_EQ (componentState (*component), state.component);
        ASSERT_TRUE (audio.waitForBlocks (2));
        EXPECT_EQ (componentState (*component), state.component) << "the state changed while nothing moved";

        // Then the host moves the continuous parameters (its automation or a mapped
        // controller), which reach the module with the next blocks.
        reference->setStateInformation (state.whole.getData(), (int) state.whole.getSize());

        for (int p = 0; p < 4; ++p)
        {
            const auto value = unit (random);
            plugin->getParameters()[p]->setValueNotifyingHost (value);
            reference->getParameters()[p]->setValueNotifyingHost (value);
        }

        juce::AudioBuffer<float> one (2, 1);
        one.clear();
        juce::MidiBuffer midi;
        reference->processBlock (one, midi);

        ASSERT_TRUE (audio.waitForBlocks (2));
        EXPECT_EQ (componentState (*component), componentState (*componentOf (*reference)));

        pumpPendingMessages();
    }

    audio.stop();
    EXPECT_TRUE (audio.allFinite);

    if (isCountingAllocations())
        EXPECT_EQ (audio.irregularBlocks.load(), 0) << "up to " << audio.mostHeapCallsInABlock.load() << " heap calls in a block, first in block " << audio.firstIrregularBlock.load();
    EXPECT_LE (audioThreadLoaderAllocations() - loaderAllocationsBefore, juceClientThreadLocalBlocks);

    reference->releaseResources();
    plugin->releaseResources();
}

TEST (Vst3Concurrency, EditorOpenedAndClosed200TimesWhileAnotherThreadProcesses)
{
    const XDisplayGuard display;
    ASSERT_TRUE (display.isOpen()) << "no X display (DISPLAY unset?)";
    const auto loaderAllocationsBefore = audioThreadLoaderAllocations();

    auto plugin = loadBuiltVst3 (44100.0, 1024);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 1024);

    int windowsWhileClosed = -1;
    AudioThread audio (*plugin, 44100.0, 1024);
    ASSERT_TRUE (audio.waitForBlocks (1));

    auto waitFor = [] (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 500; ++i)
        {
            if (condition())
                return true;

            pumpMessages (10);
        }

        return condition();
    };

    for (int opening = 0; opening < 200; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);

        // The plug-in's own view, embedded into the host's window by the module.
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto hostWindow = (unsigned long) (juce::pointer_sized_int) peer->getNativeHandle();
        EXPECT_TRUE (waitFor ([&]
                              { return display.countWindowsBelow (hostWindow) > 0; }));

        // The host moves a parameter while the editor shows it.
        if (opening % 10 == 0)
        {
            audio.hostChangesParameter();
            plugin->getParameters()[1]->setValueNotifyingHost ((float) (opening % 20) / 20.0f);
        }

        editor.reset();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);

        // JUCE keeps a window or two of its own once the first editor has opened; from the
        // first close on, the count stays: no window outlives its editor.
        if (opening == 0)
        {
            pumpMessages (200);
            windowsWhileClosed = display.countWindowsBelow();
        }
        else
        {
            EXPECT_TRUE (waitFor ([&]
                                  { return display.countWindowsBelow() == windowsWhileClosed; }))
                << display.countWindowsBelow() << " windows, " << windowsWhileClosed << " after the first close";
        }
    }

    audio.stop();
    EXPECT_TRUE (audio.allFinite);

    if (isCountingAllocations())
        EXPECT_EQ (audio.irregularBlocks.load(), 0) << "up to " << audio.mostHeapCallsInABlock.load() << " heap calls in a block, first in block " << audio.firstIrregularBlock.load();
    EXPECT_LE (audioThreadLoaderAllocations() - loaderAllocationsBefore, juceClientThreadLocalBlocks);

    plugin->releaseResources();
}
