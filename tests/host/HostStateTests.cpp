#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

    /** An instance with every parameter and the bypass changed, the changes delivered. */
    std::unique_ptr<juce::AudioPluginInstance> changedInstance()
    {
        auto plugin = loadBuiltVst3 (48000.0, 256);

        if (plugin == nullptr || plugin->getParameters().size() != 10)
            return nullptr;

        plugin->prepareToPlay (48000.0, 256);

        for (int i = 0; i < 10; ++i)
            plugin->getParameters()[i]->setValueNotifyingHost (changed[i]);

        processSilence (*plugin);
        return plugin;
    }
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
