#include "CommaLocale.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The state as the VST3 module hands it to a host: the processor's blob followed by the
// wrapper's private block, and a restore into a second instance.

using namespace varnel::test;

namespace
{
    constexpr const char* privateMarker = "JUCEPrivateData";
    constexpr size_t markerLength = 15;

    // Normalised values away from every default, in layout order, then the bypass.
    constexpr float changed[10] = { 0.25f, 0.6f, 0.4f, 0.75f, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f };

    void processSilence (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }

    /** An instance with every parameter and the bypass set to the normalised values, the
        changes delivered. */
    std::unique_ptr<juce::AudioPluginInstance> instanceWith (const float (&values)[10])
    {
        auto plugin = loadBuiltVst3 (48000.0, 256);

        if (plugin == nullptr || plugin->getParameters().size() != 10)
            return nullptr;

        plugin->prepareToPlay (48000.0, 256);

        for (int i = 0; i < 10; ++i)
            plugin->getParameters()[i]->setValueNotifyingHost (values[i]);

        processSilence (*plugin);
        return plugin;
    }

    /** An instance with every parameter and the bypass changed, the changes delivered. */
    std::unique_ptr<juce::AudioPluginInstance> changedInstance() { return instanceWith (changed); }
} // namespace

TEST (Vst3State, ComponentStateIsTheProcessorBlobThenThePrivateBlock)
{
    auto plugin = changedInstance();
    ASSERT_NE (plugin, nullptr);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);

    const auto state = componentState (*component);
    const auto* bytes = static_cast<const char*> (state.getData());
    const auto size = state.getSize();
    ASSERT_GT (size, 9u + 8u + 8u + markerLength);

    // Ends with the marker, without a terminator.
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (bytes + size - markerLength), juce::CharPointer_UTF8 (bytes + size)), privateMarker);
    EXPECT_NE (bytes[size - 1], 0);

    // The processor's blob first.
    ASSERT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    std::uint32_t textLength = 0;
    std::memcpy (&textLength, bytes + 4, 4);
    const size_t blobSize = 9 + (size_t) textLength;
    ASSERT_LT (blobSize + 8, size);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes, (int) blobSize);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumChildElements(), 9);

    // Eight zero bytes, the private tree, its length, the marker: nothing else.
    for (size_t i = blobSize; i < blobSize + 8; ++i)
        EXPECT_EQ (bytes[i], 0) << "byte " << i;

    std::uint64_t treeLength = 0;
    std::memcpy (&treeLength, bytes + size - markerLength - 8, 8);
    EXPECT_EQ (blobSize + 8 + treeLength + 8 + markerLength, size);

    const auto tree = juce::ValueTree::readFromData (bytes + blobSize + 8, (size_t) treeLength);
    EXPECT_EQ (tree.getType().toString(), privateMarker);
    EXPECT_TRUE (tree.hasProperty ("Bypass"));
    EXPECT_TRUE ((bool) tree.getProperty ("Bypass"));
}

TEST (Vst3State, SecondInstanceGetsEveryValueAndTheBypass)
{
    auto source = changedInstance();
    ASSERT_NE (source, nullptr);

    juce::MemoryBlock saved;
    source->getStateInformation (saved);

    auto restored = loadBuiltVst3 (48000.0, 256);
    ASSERT_NE (restored, nullptr);
    ASSERT_EQ (restored->getParameters().size(), 10);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto& sourceParams = source->getParameters();
    const auto& restoredParams = restored->getParameters();

    for (int i = 0; i < 10; ++i)
    {
        const auto name = restoredParams[i]->getName (100);
        // The plug-in snaps cutoff and make-up to their steps, so the host's own copy of what it
        // set may differ in the fifth decimal; the state comparison below is exact.
        EXPECT_NEAR (restoredParams[i]->getValue(), sourceParams[i]->getValue(), 1e-4f) << name;
        EXPECT_NE (restoredParams[i]->getValue(), restoredParams[i]->getDefaultValue()) << name;
        EXPECT_EQ (restoredParams[i]->getCurrentValueAsText(), sourceParams[i]->getCurrentValueAsText()) << name;
    }

    EXPECT_EQ (restored->getBypassParameter()->getValue(), 1.0f);

    // The processor received exactly the blob the first one wrote: its own save is the same.
    auto* sourceComponent = componentOf (*source);
    auto* restoredComponent = componentOf (*restored);
    ASSERT_NE (sourceComponent, nullptr);
    ASSERT_NE (restoredComponent, nullptr);
    EXPECT_EQ (componentState (*restoredComponent), componentState (*sourceComponent));
}

//==============================================================================
// A host (or another plug-in in the same process) may set a global C++ locale that writes
// 1512.8 as "1.512,8". JUCE's own number writer follows it, and its readers do not: a state
// written that way reads back as 1.512 (the cutoff at its 20 Hz floor), and the host would
// show such texts.

namespace
{
    // Every parameter as a user types it: the continuous ones at values whose texts have
    // fractional digits, the choices away from their defaults.
    const char* const typedSettings[9] = { "1512.8", "7.07249", "70.8", "10.08", "Clean Core", "Vintage", "HighPass", "6 dB/oct", "Off" };

    using Settings = float[10];

    /** The normalised values the plug-in reads from the typed settings, then the bypass on. */
    bool readTypedSettings (Settings& settings)
    {
        auto plugin = loadBuiltVst3 (48000.0, 256);

        if (plugin == nullptr || plugin->getParameters().size() != 10)
            return false;

        for (int i = 0; i < 9; ++i)
            settings[i] = plugin->getParameters()[i]->getValueForText (typedSettings[i]);

        settings[9] = 1.0f;
        return true;
    }

    /** The XML text of the processor's blob at the start of a component state. */
    juce::String processorText (const juce::MemoryBlock& state)
    {
        if (state.getSize() < 9)
            return {};

        std::uint32_t textLength = 0;
        std::memcpy (&textLength, state.begin() + 4, 4);

        if ((size_t) textLength + 8 > state.getSize())
            return {};

        return juce::String::fromUTF8 (state.begin() + 8, (int) textLength);
    }

    struct ShownText
    {
        juce::String where;
        juce::String text;
    };

    /** Every text the host shows of every parameter: the current one, and the ones at the
        ends, the quarters and the value of the settings. */
    std::vector<ShownText> shownTexts (const juce::AudioPluginInstance& plugin, const Settings& settings)
    {
        std::vector<ShownText> shown;
        const auto& params = plugin.getParameters();

        for (int i = 0; i < params.size(); ++i)
        {
            const auto name = params[i]->getName (100);
            shown.push_back ({ name + " now", params[i]->getCurrentValueAsText() });

            for (const float v : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, settings[i] })
                shown.push_back ({ name + " at " + juce::String (v, 7), params[i]->getText (v, 1024) });
        }

        return shown;
    }

    std::vector<float> valuesOf (const juce::AudioPluginInstance& plugin)
    {
        std::vector<float> values;

        for (const auto* p : plugin.getParameters())
            values.push_back (p->getValue());

        return values;
    }

    /** A second instance restored from what an instance with the settings saves. */
    std::unique_ptr<juce::AudioPluginInstance> restoredFrom (const Settings& settings)
    {
        auto source = instanceWith (settings);

        if (source == nullptr)
            return nullptr;

        juce::MemoryBlock saved;
        source->getStateInformation (saved);

        auto restored = loadBuiltVst3 (48000.0, 256);

        if (restored == nullptr || restored->getParameters().size() != 10)
            return nullptr;

        restored->setStateInformation (saved.getData(), (int) saved.getSize());
        return restored;
    }

    /** Whether JUCE's writer in this process follows the comma locale now, as it would in the
        module had the plug-in kept writing numbers through it. */
    bool juceWritesCommas() { return juce::String (1512.8, 1) == "1.512,8"; }
} // namespace

TEST (Vst3State, ACommaLocaleLeavesTheSavedBytesAsTheClassicLocaleWritesThem)
{
    Settings settings;
    ASSERT_TRUE (readTypedSettings (settings));

    auto classic = instanceWith (settings);
    ASSERT_NE (classic, nullptr);
    auto* classicComponent = componentOf (*classic);
    ASSERT_NE (classicComponent, nullptr);

    const auto classicState = componentState (*classicComponent);
    const auto classicText = processorText (classicState);
    EXPECT_TRUE (classicText.contains ("value=\"1512.8")) << classicText;
    EXPECT_FALSE (classicText.containsChar (',')) << classicText;

    const ScopedCommaLocale commaLocale;
    ASSERT_TRUE (juceWritesCommas()) << juce::String (1512.8, 1);

    // The instance set up before, saving again, and one set up under the locale.
    auto comma = instanceWith (settings);
    ASSERT_NE (comma, nullptr);
    auto* commaComponent = componentOf (*comma);
    ASSERT_NE (commaComponent, nullptr);

    for (auto* component : { classicComponent, commaComponent })
    {
        const auto state = componentState (*component);
        EXPECT_EQ (processorText (state), classicText);
        EXPECT_TRUE (state == classicState) << "the whole component state differs";
    }
}

TEST (Vst3State, UnderACommaLocaleASecondInstanceShowsTheClassicValuesAndTexts)
{
    Settings settings;
    ASSERT_TRUE (readTypedSettings (settings));

    // What a host shows after the same save and restore in the classic locale.
    auto classic = restoredFrom (settings);
    ASSERT_NE (classic, nullptr);

    // Shown as typed, with a decimal point and no grouping.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (classic->getParameters()[i]->getCurrentValueAsText(), typedSettings[i]);

    const auto classicValues = valuesOf (*classic);
    const auto classicTexts = shownTexts (*classic, settings);
    auto* classicComponent = componentOf (*classic);
    ASSERT_NE (classicComponent, nullptr);
    const auto classicState = componentState (*classicComponent);

    const ScopedCommaLocale commaLocale;
    ASSERT_TRUE (juceWritesCommas()) << juce::String (1512.8, 1);

    auto restored = restoredFrom (settings);
    ASSERT_NE (restored, nullptr);

    const auto values = valuesOf (*restored);
    ASSERT_EQ (values.size(), classicValues.size());

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (values[i], classicValues[i]) << restored->getParameters()[(int) i]->getName (100);

    const auto texts = shownTexts (*restored, settings);
    ASSERT_EQ (texts.size(), classicTexts.size());

    for (size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ (texts[i].text, classicTexts[i].text) << classicTexts[i].where;
        EXPECT_FALSE (texts[i].text.containsChar (',')) << classicTexts[i].where;
    }

    // And it saves what the classic restore saves.
    auto* restoredComponent = componentOf (*restored);
    ASSERT_NE (restoredComponent, nullptr);
    const auto state = componentState (*restoredComponent);
    EXPECT_EQ (processorText (state), processorText (classicState));
    EXPECT_TRUE (state == classicState) << "the whole component state differs";
}
