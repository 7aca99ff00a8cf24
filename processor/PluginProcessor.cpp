#include "PluginProcessor.h"
#include "PluginEditor.h"

VarnelFilterOruAudioProcessor::VarnelFilterOruAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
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

    auto rawValue = [this] (const char* id) { return apvts.getRawParameterValue (id)->load(); };

    const float cutoff = rawValue (ParamIDs::cutoff);
    const float resonance = rawValue (ParamIDs::resonance);
    const float drive = rawValue (ParamIDs::drive);
    const float makeup = rawValue (ParamIDs::makeupGain);
    const int oversamplingChoice = (int) rawValue (ParamIDs::oversampling);
    const int coreChoice = (int) rawValue (ParamIDs::core);
    const int colourChoice = (int) rawValue (ParamIDs::varnelColor);
    const int modeChoice = (int) rawValue (ParamIDs::mode);
    const int slopeChoice = (int) rawValue (ParamIDs::slope);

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

void VarnelFilterOruAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VarnelFilterOruAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Only our own tree is accepted (letter case aside); anything else leaves every value as is.
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    // A parameter the restored tree does not mention keeps its current value. Left alone,
    // replaceState would give it a new child without a value, and with that its default.
    for (const auto* id : ParamIDs::all)
    {
        if (restored.getChildWithProperty ("id", id).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", (double) apvts.getRawParameterValue (id)->load(), nullptr);
        restored.appendChild (child, nullptr);
    }

    apvts.replaceState (restored);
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
