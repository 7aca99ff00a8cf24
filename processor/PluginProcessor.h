#pragma once

#include "FilterEngine.h"
#include "OutputGain.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in as both format wrappers see it: buses, parameters, the filter engine and
    its 2x oversampler, and the host state. */
class VarnelFilterOruAudioProcessor final : public juce::AudioProcessor
{
public:
    VarnelFilterOruAudioProcessor();
    ~VarnelFilterOruAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The XML tree inside a state blob (JUCE's binary XML, as getStateInformation writes it),
        or null when the bytes hold none. Stricter than JUCE's reader alone, which must not see
        text it cannot take:
        - text that is not well-formed UTF-8 (its parser reads past the end of cut-short
          sequences and turns overlong ones into text that is no longer UTF-8);
        - text with more than maxStateMarkup '<' or '=' (its parser recurses once per nesting
          level, so deep nesting would overflow the stack; the check for repeated attributes
          walks an element's attributes once per attribute);
        - text with a processing instruction inside the tree (its parser loops for ever on one);
        - an element that names an attribute twice (the value in effect and the value saved
          next would differ).
        A state has none of these. */
    static std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

    /** At most this many '<' and this many '=' in a state's text: bounds on its elements,
        their nesting and their attributes. A state has 12 and 20. */
    static constexpr int maxStateMarkup = 1024;

    juce::AudioProcessorValueTreeState apvts;
    FilterEngine engine;

private:
    void processSlice (juce::dsp::AudioBlock<float>& block) noexcept;

    /** The largest block announced to prepareToPlay (0 before the first one). Longer host
        blocks are processed in slices of this size: the oversampler's buffers and the
        coefficient buffer are sized for it. */
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnelFilterOruAudioProcessor)
};
