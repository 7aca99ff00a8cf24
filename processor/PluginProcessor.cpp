#include "PluginProcessor.h"
#include "InputGuard.h"
#include "PluginEditor.h"
#include "StoredText.h"

#include <cmath>

VarnelFilterOruAudioProcessor::VarnelFilterOruAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    for (size_t i = 0; i < numParameters; ++i)
    {
        rawValues[i] = apvts.getRawParameterValue (ParamIDs::all[i]);

        // The engine starts from the defaults: that is what plays until the first block.
        const auto* parameter = apvts.getParameter (ParamIDs::all[i]);
        settingsInEffect[i].store (parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }
}

VarnelFilterOruAudioProcessor::~VarnelFilterOruAudioProcessor() = default;

const juce::String VarnelFilterOruAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void VarnelFilterOruAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    engine.sampleRate = sampleRate;
    engine.numChannels = (size_t) juce::jmax (0, getTotalNumOutputChannels());

    // One half-band polyphase IIR stage (2x) at maximum quality; fractional latency is fine
    // because no latency is reported.
    auto newOversampler = std::make_unique<juce::dsp::Oversampling<float>> (engine.numChannels,
                                                                              1,
                                                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                              true,
                                                                              false);
    engine.oversampler = std::move (newOversampler);
    engine.oversampler->initProcessing ((size_t) maxBlock);

    // Room for an up-sampled block of the largest announced size.
    engine.coeffBuffer.resize ((size_t) (2 * maxBlock + 16), 0.0);

    // The stored values were clamped for the previous rate (or are the defaults: 20 kHz). The
    // glide starts from the stored cutoff, so it is limited for the new rate first: a glide
    // from above half the new rate would evaluate tan () past its pole for its first tens of
    // milliseconds (20 kHz at a host rate of 8 kHz sent the ladder's output to infinity).
    engine.setParameters (engine.cutoff, engine.resonance, engine.drive, engine.makeupDb, engine.mode, engine.slope, engine.clean, engine.vintage);
    engine.smoothedCutoff = (double) engine.cutoff;
    engine.reset();

    preparedBlockSize = maxBlock;
}

void VarnelFilterOruAudioProcessor::releaseResources()
{
    engine.reset();
}

void VarnelFilterOruAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, buffer.getNumSamples());

    // Before anything filters: one NaN or infinity would stay in the recursive states of the
    // oversampler and both cores for good, and a huge finite sample could overflow them.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        varnel::guardInput (buffer.getWritePointer (ch), (size_t) buffer.getNumSamples());

    // A host can set a parameter to NaN. JUCE turns a NaN choice into its first index itself,
    // but a continuous parameter keeps the NaN, which the engine's clamps would turn into the top
    // of its range (full resonance, drive and make-up at once): such a value leaves the setting
    // in effect as it was.
    const float cutoff = settingFor (Param::cutoff);
    const float resonance = settingFor (Param::resonance);
    const float drive = settingFor (Param::drive);
    const float makeup = settingFor (Param::makeupGain);
    const int coreChoice = (int) settingFor (Param::core);
    const int colourChoice = (int) settingFor (Param::varnelColor);
    const int modeChoice = (int) settingFor (Param::mode);
    const int slopeChoice = (int) settingFor (Param::slope);
    const int oversamplingChoice = (int) settingFor (Param::oversampling);

    const bool oversample = oversamplingChoice == 1;
    const int clean = coreChoice == 1 ? 1 : 0;
    const int vintage = colourChoice == 1 ? 1 : 0;
    const int mode = (modeChoice == 1 || modeChoice == 2) ? modeChoice : 0;
    const int slope = (slopeChoice == 0 || slopeChoice == 1) ? slopeChoice : 2;

    engine.setParameters (cutoff, resonance, drive, makeup, mode, slope, clean, vintage);

    if (oversample != engine.oversamplingOn)
    {
        engine.oversamplingOn = oversample;
        engine.reset();
    }

    juce::dsp::AudioBlock<float> block (buffer);
    const auto numSamples = block.getNumSamples();
    const auto sliceSize = (size_t) preparedBlockSize;

    if (sliceSize == 0 || numSamples <= sliceSize)
    {
        processSlice (block);
        return;
    }

    for (size_t start = 0; start < numSamples; start += sliceSize)
    {
        auto slice = block.getSubBlock (start, juce::jmin (sliceSize, numSamples - start));
        processSlice (slice);
    }
}

void VarnelFilterOruAudioProcessor::processSlice (juce::dsp::AudioBlock<float>& block) noexcept
{
    if (engine.oversamplingOn && engine.oversampler != nullptr)
    {
        // The oversampler owns buffers for the channel count it was built for; a host
        // block with more channels passes its extra channels through unfiltered.
        auto channels = block.getSubsetChannelBlock (0, juce::jmin (block.getNumChannels(), engine.numChannels));
        if (channels.getNumChannels() == 0)
        {
            // Nothing to filter, but the glide and drift still advance with time.
            juce::dsp::AudioBlock<float> timeOnly ((float* const*) nullptr, 0, 2 * block.getNumSamples());
            engine.process (timeOnly, 2.0 * engine.sampleRate);
            return;
        }

        auto upsampled = engine.oversampler->processSamplesUp (channels);
        engine.process (upsampled, 2.0 * engine.sampleRate);
        engine.oversampler->processSamplesDown (channels);
        return;
    }

    engine.process (block, engine.sampleRate);
}

double VarnelFilterOruAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VarnelFilterOruAudioProcessor::acceptsMidi() const { return false; }
bool VarnelFilterOruAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VarnelFilterOruAudioProcessor::createEditor()
{
    return new VarnelFilterOruAudioProcessorEditor (*this);
}

bool VarnelFilterOruAudioProcessor::hasEditor() const { return true; }

int VarnelFilterOruAudioProcessor::getNumPrograms() { return 1; }
int VarnelFilterOruAudioProcessor::getCurrentProgram() { return 0; }
void VarnelFilterOruAudioProcessor::setCurrentProgram (int) {}
const juce::String VarnelFilterOruAudioProcessor::getProgramName (int) { return {}; }
void VarnelFilterOruAudioProcessor::changeProgramName (int, const juce::String&) {}

float VarnelFilterOruAudioProcessor::settingFor (Param parameter) noexcept
{
    const auto i = (size_t) parameter;
    const float raw = rawValues[i]->load (std::memory_order_relaxed);

    if (std::isnan (raw))
        return settingsInEffect[i].load (std::memory_order_relaxed);

    settingsInEffect[i].store (raw, std::memory_order_relaxed);
    return raw;
}

float VarnelFilterOruAudioProcessor::valueInEffect (size_t index) const noexcept
{
    const float raw = rawValues[index]->load (std::memory_order_relaxed);
    return std::isnan (raw) ? settingsInEffect[index].load (std::memory_order_relaxed) : raw;
}

int VarnelFilterOruAudioProcessor::indexOfParameter (const juce::String& id) noexcept
{
    for (size_t i = 0; i < numParameters; ++i)
        if (id == ParamIDs::all[i])
            return (int) i;

    return -1;
}

void VarnelFilterOruAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();

    // Every number goes out as text written here rather than by the value tree, whose text
    // depends on the process's locale. A parameter a host set to NaN is saved with the
    // setting that plays, so a restore brings back what was heard.
    for (auto child : state)
    {
        const int index = indexOfParameter (child.getProperty ("id").toString());

        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName (i);
            const auto& value = child.getProperty (name);

            if (! value.isDouble())
                continue;

            auto number = (double) value;

            if (index >= 0 && name == juce::Identifier ("value") && std::isnan (number))
                number = (double) valueInEffect ((size_t) index);

            child.setProperty (name, StoredText::doubleText (number), nullptr);
        }
    }

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VarnelFilterOruAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StoredText::readStateXml (data, sizeInBytes);

    // Only our own tree is accepted (letter case aside); anything else leaves every value as is.
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    // The values are read as numbers from here on: without exponents JUCE's reader overflows
    // on, and a value that reads as NaN ("nan"), which would pass every clamp into the
    // parameter, keeps the parameter's current value instead.
    for (auto child : restored)
    {
        if (! child.hasProperty ("value"))
            continue;

        const auto text = child.getProperty ("value").toString();
        const auto value = StoredText::withBoundedExponents (text);
        const int index = indexOfParameter (child.getProperty ("id").toString());

        if (std::isnan (value.getDoubleValue()) && index >= 0)
            child.setProperty ("value", (double) valueInEffect ((size_t) index), nullptr);
        else if (value != text)
            child.setProperty ("value", value, nullptr);
    }

    // A parameter the restored tree does not mention keeps its current value. Left alone,
    // replaceState would give it a new child without a value, and with that its default.
    for (size_t i = 0; i < numParameters; ++i)
    {
        if (restored.getChildWithProperty ("id", ParamIDs::all[i]).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", ParamIDs::all[i], nullptr);
        child.setProperty ("value", (double) valueInEffect (i), nullptr);
        restored.appendChild (child, nullptr);
    }

    apvts.replaceState (restored);

    // The restored values are what plays from now on, also for a parameter a host sets to NaN
    // before the next block; the settings from before the restore are gone.
    for (size_t i = 0; i < numParameters; ++i)
    {
        const float value = rawValues[i]->load (std::memory_order_relaxed);

        if (! std::isnan (value))
            settingsInEffect[i].store (value, std::memory_order_relaxed);
    }
}

bool VarnelFilterOruAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VarnelFilterOruAudioProcessor();
}
