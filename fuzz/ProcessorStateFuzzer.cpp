// setStateInformation with arbitrary bytes, as a host hands over a damaged project or a state
// written by something else. Whatever comes in: every parameter stays finite and inside its
// range; the state the processor then saves is one it takes, and restores into another
// instance to the very same values; and the processor filters a block to finite output with
// them.

#include "FuzzCheck.h"
#include "PluginProcessor.h"
#include "StoredText.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>

using varnel::fuzz::check;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;

    /** The instance under test, for the whole run: brought back to the defaults before each
        input, with the state a new instance saves, so no input depends on the ones before
        (a new instance for each would cost most of the time). */
    VarnelFilterOruAudioProcessor& underTest()
    {
        static VarnelFilterOruAudioProcessor* instance = new VarnelFilterOruAudioProcessor();
        return *instance;
    }

    const juce::MemoryBlock& defaultState()
    {
        static const juce::MemoryBlock state = []
        {
            VarnelFilterOruAudioProcessor fresh;
            juce::MemoryBlock block;
            fresh.getStateInformation (block);
            return block;
        }();

        return state;
    }

    /** The instance every saved state is restored into, prepared once. */
    VarnelFilterOruAudioProcessor& checker()
    {
        static VarnelFilterOruAudioProcessor* instance = []
        {
            auto* p = new VarnelFilterOruAudioProcessor();
            p->prepareToPlay (sampleRate, blockSize);
            return p;
        }();

        return *instance;
    }

    void checkValuesInRange (VarnelFilterOruAudioProcessor& p)
    {
        for (const auto* id : ParamIDs::all)
        {
            auto* parameter = p.apvts.getParameter (id);
            const float raw = p.apvts.getRawParameterValue (id)->load();
            const auto& range = parameter->getNormalisableRange();

            check (std::isfinite (raw), "a restored value is not finite");
            check (raw >= range.start && raw <= range.end, "a restored value is outside its range");
            check (std::isfinite (parameter->getValue()), "a restored normalised value is not finite");
        }
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // JUCE's message manager for the parameter tree, for the whole run: never shut down, as
    // JUCE's own statics are destroyed at exit in an order of their own.
    juce::initialiseJuce_GUI();
    defaultState();
    underTest();
    checker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = underTest();
    processor.setStateInformation (defaultState().getData(), (int) defaultState().getSize());
    processor.setStateInformation (data, (int) size);
    checkValuesInRange (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto savedXml = StoredText::readStateXml (saved.getData(), (int) saved.getSize());
    check (savedXml != nullptr && savedXml->hasTagName (processor.apvts.state.getType()), "the state saved is not one the processor takes");

    auto& other = checker();
    other.setStateInformation (saved.getData(), (int) saved.getSize());

    for (const auto* id : ParamIDs::all)
        check (other.apvts.getRawParameterValue (id)->load() == processor.apvts.getRawParameterValue (id)->load(),
               "a value changed through save and restore");

    // A block of a full-scale sine with those values.
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, (float) std::sin (0.3 * i));

    juce::MidiBuffer midi;
    other.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            check (std::isfinite (buffer.getSample (ch, i)), "output not finite");

    return 0;
}
