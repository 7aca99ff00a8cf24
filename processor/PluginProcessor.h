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
