/*
 * The tests reach the plug-in two ways. The first two open the built library through Vst3Module,
 * set up a ConnectedPlugin and question its controller the way a bare host does once component and
 * controller are connected. The latency test instead loads the plug-in through JUCE's hosting,
 * takes the VST3 component out with componentOf, and checks what IAudioProcessor reports against
 * the state the component writes. Each test opens its own module or instance, so no test depends
 * on another running first.
 */
#include "Vst3Module.h"

#include <gtest/gtest.h>

// What JUCE's VST3 client publishes around the processor: the unit and its program list, the
// controller's parameter list with the wrapper's bypass at the end, and latency and tail.

using namespace varnel::test;

namespace
{
    struct PublishedParameter
    {
        const char* id;
        const char* title;
        // The default mapped to 0..1 as the controller reports it; it is compared within 1e-6.
        double defaultNormalised;
        Steinberg::int32 stepCount; // 0 for the continuous ones, choices minus one otherwise
    };

    // Each entry is checked against the controller's parameter at the same index, 0 to 8, so
    // reordering these entries changes which published parameter each one is held to.
    const PublishedParameter layoutOrder[] = {
        { "cutoff", "Cutoff", 1.0, 0 },
        { "resonance", "Resonance", 0.0, 0 },
        { "drive", "Drive", 0.0, 0 },
        { "makeupGain", "Makeup Gain", 0.0, 0 },
        { "core", "Filter Core", 0.0, 1 },
        { "varnelColor", "Varnel Color", 0.0, 1 },
        { "mode", "Filter Mode", 0.0, 2 },
        { "slope", "Filter Slope", 1.0, 2 },
        { "oversampling", "Oversampling", 1.0, 1 },
    };

    // The ID the second test expects at index 9, after the nine listed parameters.
    constexpr Steinberg::Vst::ParamID wrapperBypassId = 0x62797073; // 'byps'

    // The array decays to a pointer, and the text is read up to its first zero char16.
    juce::String text128 (const Steinberg::Vst::String128 text) { return fromUtf16 (text); }

    /** The processor's own "oversampling" value inside a component state. */
    double oversamplingInState (const juce::MemoryBlock& state)
    {
        // Null when the block is not JUCE's binary XML, as with the empty block componentState
        // returns when getState fails.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        // -1 is neither stored choice (0 or 1), so a missing value fails the comparison instead of
        // passing as one of them.
        if (xml == nullptr)
            return -1.0;

        // Takes the first child whose "id" is "oversampling"; a missing "value" attribute also
        // yields -1.
        if (auto* child = xml->getChildByAttribute ("id", "oversampling"))
            return child->getDoubleAttribute ("value", -1.0);

        return -1.0;
    }

    void processNoise (juce::AudioPluginInstance& plugin, int numSamples)
    {
        // Seed 7 gives every run the same samples: nextFloat() is in [0, 1), so each sample lies
        // in [-1, 1).
        juce::AudioBuffer<float> buffer (2, numSamples);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }
} // namespace

TEST (Vst3Wrapper, ControllerPublishesOneRootUnitWithOneProgram)
{
    Vst3Module module;
    ASSERT_NE (module.handle, nullptr) << module.error;
    auto factory = module.factory();
    ASSERT_TRUE (factory);

    ConnectedPlugin plugin (*factory);
    ASSERT_TRUE (plugin.ready());

    // Empty when the controller does not offer IUnitInfo, and the assertion then stops the test.
    auto units = plugin.controller.query<Steinberg::Vst::IUnitInfo>();
    ASSERT_TRUE (units);

    ASSERT_EQ (units->getUnitCount(), 1);
    Steinberg::Vst::UnitInfo unit {};
    ASSERT_EQ (units->getUnitInfo (0, unit), Steinberg::kResultTrue);
    EXPECT_EQ (unit.id, Steinberg::Vst::kRootUnitId);
    EXPECT_EQ (unit.parentUnitId, Steinberg::Vst::kNoParentUnitId);
    EXPECT_EQ (text128 (unit.name), "Root Unit");
    EXPECT_NE (unit.programListId, Steinberg::Vst::kNoProgramListId);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
    EXPECT_EQ (list.id, unit.programListId);
    EXPECT_EQ (text128 (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);

    // The buffer starts non-empty, so the empty name checked below shows that getProgramName wrote
    // the terminator.
    Steinberg::Vst::String128 programName {};
    programName[0] = u'?';
    ASSERT_EQ (units->getProgramName (list.id, 0, programName), Steinberg::kResultTrue);
    EXPECT_EQ (text128 (programName), "");
}

TEST (Vst3Wrapper, ControllerListsTheNineParametersThenItsBypass)
{
    Vst3Module module;
    ASSERT_NE (module.handle, nullptr) << module.error;
    auto factory = module.factory();
    ASSERT_TRUE (factory);

    ConnectedPlugin plugin (*factory);
    ASSERT_TRUE (plugin.ready());

    // With a single program the wrapper adds no program-change parameter.
    ASSERT_EQ (plugin.controller->getParameterCount(), 10);

    // Nine is the length of layoutOrder; index 9, the bypass, is checked on its own after the
    // loop.
    for (Steinberg::int32 index = 0; index < 9; ++index)
    {
        const auto& expected = layoutOrder[index];
        SCOPED_TRACE (expected.id);

        Steinberg::Vst::ParameterInfo info {};
        ASSERT_EQ (plugin.controller->getParameterInfo (index, info), Steinberg::kResultOk);
        EXPECT_EQ (text128 (info.title), expected.title);
        EXPECT_EQ (text128 (info.units), "");
        EXPECT_NEAR (info.defaultNormalizedValue, expected.defaultNormalised, 1e-6);
        EXPECT_EQ (info.stepCount, expected.stepCount);
        EXPECT_EQ (info.unitId, Steinberg::Vst::kRootUnitId);
        EXPECT_NE (info.flags & Steinberg::Vst::ParameterInfo::kCanAutomate, 0);
        EXPECT_EQ (info.flags & Steinberg::Vst::ParameterInfo::kIsBypass, 0);

        // Hosts store automation under a number derived from the ID string alone: its hash with
        // the top bit cleared, since some hosts mishandle IDs that read as negative.
        EXPECT_EQ (info.id, (Steinberg::Vst::ParamID) juce::String (expected.id).hashCode() & 0x7FFFFFFFu);
        // Nothing has changed a value since the controller was created, so the current value
        // equals the default.
        EXPECT_NEAR (plugin.controller->getParamNormalized (info.id), expected.defaultNormalised, 1e-6);
    }

    Steinberg::Vst::ParameterInfo bypass {};
    ASSERT_EQ (plugin.controller->getParameterInfo (9, bypass), Steinberg::kResultOk);
    EXPECT_EQ (text128 (bypass.title), "Bypass");
    EXPECT_EQ (bypass.id, wrapperBypassId);
    EXPECT_NE (bypass.flags & Steinberg::Vst::ParameterInfo::kIsBypass, 0);
    EXPECT_EQ (bypass.stepCount, 1);
    EXPECT_EQ (bypass.defaultNormalizedValue, 0.0);
}

TEST (Vst3Wrapper, NoLatencyAndNoTailWithOversamplingOnOrOff)
{
    auto plugin = loadBuiltVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    // queryInterface adds a reference that the ComPtr below releases when the test ends; the
    // component itself is not owned here.
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor), Steinberg::kResultOk);
    ComPtr<Steinberg::Vst::IAudioProcessor> audioProcessor (processor);

    // Index 8 is oversampling in layoutOrder; the name check stops the test if that position holds
    // a different parameter.
    auto* oversampling = plugin->getParameters()[8];
    ASSERT_EQ (oversampling->getName (100), "Oversampling");

    struct Setting
    {
        const char* name;
        float normalised;
        double stored;
    };

    for (const double sampleRate : { 48000.0, 96000.0 })
    {
        plugin->prepareToPlay (sampleRate, 512);

        // On, off and on again checks the switch in both directions. A normalised 1.0 on a
        // one-step choice selects its second entry, which the state stores as 1.
        for (const auto& s : { Setting { "2x", 1.0f, 1.0 }, Setting { "Off", 0.0f, 0.0 }, Setting { "2x again", 1.0f, 1.0 } })
        {
            SCOPED_TRACE (juce::String (s.name) + " at " + juce::String (sampleRate));

            oversampling->setValueNotifyingHost (s.normalised);
            processNoise (*plugin, 512); // the choice reaches the processor with a block
            processNoise (*plugin, 512);

            // The processor really runs with this choice now.
            EXPECT_EQ (oversamplingInState (componentState (*component)), s.stored);

            // Both the VST3 interface and JUCE's instance are asked, so the two reports must agree
            // at zero.
            EXPECT_EQ (audioProcessor->getLatencySamples(), 0u);
            EXPECT_EQ (audioProcessor->getTailSamples(), Steinberg::Vst::kNoTail);
            EXPECT_EQ (plugin->getLatencySamples(), 0);
            EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
        }

        plugin->releaseResources();
    }
}
