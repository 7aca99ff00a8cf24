#pragma once

#include "FilterEngine.h"
#include "OutputGain.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <iterator>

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
    static constexpr size_t numParameters = std::size (ParamIDs::all);

    /** Positions in ParamIDs::all. */
    enum class Param : size_t
    {
        cutoff,
        resonance,
        drive,
        makeupGain,
        core,
        varnelColor,
        mode,
        slope,
        oversampling
    };

    void processSlice (juce::dsp::AudioBlock<float>& block) noexcept;

    /** On the audio thread: the parameter's raw value, which becomes its setting in effect, or,
        when the raw value is NaN, the setting in effect as it was. */
    float settingFor (Param parameter) noexcept;

    /** The parameter's raw value, or the setting in effect while the raw value is NaN. */
    float valueInEffect (size_t index) const noexcept;

    /** The parameter's position in ParamIDs::all, or -1 for an ID that is none of them. */
    static int indexOfParameter (const juce::String& id) noexcept;

    /** The raw values of apvts, in the order of ParamIDs::all. */
    std::array<std::atomic<float>*, numParameters> rawValues {};

    /** What the engine plays with, per parameter in the order of ParamIDs::all (the defaults
        before the first block): written by processBlock and by a state restore, read by the
        state. */
    std::array<std::atomic<float>, numParameters> settingsInEffect {};

    /** The largest block announced to prepareToPlay (0 before the first one). Longer host
        blocks are processed in slices of this size: the oversampler's buffers and the
        coefficient buffer are sized for it. */
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnelFilterOruAudioProcessor)
};
