#include "PluginProcessor.h"
#include "InputGuard.h"
#include "Utf8.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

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

    // Before anything filters: one NaN or infinity would stay in the recursive states of the
    // oversampler and both cores for good, and a huge finite sample could overflow them.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        varnel::guardInput (buffer.getWritePointer (ch), (size_t) buffer.getNumSamples());

    auto rawValue = [this] (const char* id) { return apvts.getRawParameterValue (id)->load(); };

    // A host can set a parameter to NaN, which the engine's clamps would turn into the top of
    // its range (full resonance, drive and make-up at once): such a value leaves the engine's
    // setting as it was.
    auto valueOr = [] (float raw, float current)
    { return std::isnan (raw) ? current : raw; };

    const float cutoff = valueOr (rawValue (ParamIDs::cutoff), engine.cutoff);
    const float resonance = valueOr (rawValue (ParamIDs::resonance), engine.resonance);
    const float drive = valueOr (rawValue (ParamIDs::drive), engine.drive);
    const float makeup = valueOr (rawValue (ParamIDs::makeupGain), engine.makeupDb);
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

namespace
{
    /** A processing instruction ("<?...?>") after the start of the root element: a state
        never has one, and on one inside an element JUCE's parser loops for ever. */
    bool hasInstructionInsideTheTree (const char* text, int length)
    {
        constexpr auto none = std::string_view::npos;
        const std::string_view t (text, (size_t) length);

        // The first '<' that opens neither a processing instruction nor a comment or document
        // type: the root element cannot start before it.
        auto root = t.find ('<');
        while (root != none && root + 1 < t.size() && (t[root + 1] == '?' || t[root + 1] == '!'))
            root = t.find ('<', root + 1);

        return root != none && t.find ("<?", root) != none;
    }

    /** An '&' that does not open a reference JUCE's parser reads safely: one of the five named
        entities, or a character reference of a character that UTF-8 can hold, closed by ';'.
        Of the others it reads on past the end of a hexadecimal reference left open, parses
        the name of an unknown entity as XML (where the same may happen again), and turns
        references to surrogates or to numbers beyond U+10FFFF into text that is no longer
        UTF-8. A state has none of them: JUCE writes named entities and decimal references. */
    bool hasReferenceJuceMisreads (const char* text, int length)
    {
        constexpr auto none = std::string_view::npos;
        const std::string_view t (text, (size_t) length);

        auto opens = [] (std::string_view rest, std::string_view name)
        {
            if (rest.size() < name.size())
                return false;

            for (size_t i = 0; i < name.size(); ++i)
                if (std::tolower ((unsigned char) rest[i]) != name[i])
                    return false;

            return true;
        };

        for (auto at = t.find ('&'); at != none; at = t.find ('&', at + 1))
        {
            const auto rest = t.substr (at + 1);

            if (opens (rest, "amp;") || opens (rest, "quot;") || opens (rest, "apos;") || opens (rest, "lt;") || opens (rest, "gt;"))
                continue;

            if (rest.empty() || rest[0] != '#')
                return true;

            // JUCE reads at most 12 decimal or 8 hexadecimal digits.
            const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
            const size_t first = hex ? 2 : 1, most = hex ? 8 : 12;
            const auto end = rest.find_first_not_of (hex ? "0123456789abcdefABCDEF" : "0123456789", first);

            if (end == none || rest[end] != ';' || end == first || end - first > most)
                return true;

            std::uint64_t code = 0;

            for (size_t i = first; i < end; ++i)
                code = code * (hex ? 16 : 10) + (std::uint64_t) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) rest[i]);

            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return true;
        }

        return false;
    }

    /** An element naming an attribute twice (the value in effect and the value saved next
        would differ), or with a name JUCE's value tree decodes its value for: "base64:...",
        whose value claims its decoded size, so any text could make it reserve any amount of
        memory. A state has neither. */
    bool hasAttributesJuceMishandles (const juce::XmlElement& element)
    {
        // Attributes are reached by index along a list: at most maxStateMarkup of them, so
        // the walks stay short.
        const int numAttributes = element.getNumAttributes();
        std::vector<juce::String> names;
        names.reserve ((size_t) numAttributes);

        for (int i = 0; i < numAttributes; ++i)
            names.push_back (element.getAttributeName (i));

        std::sort (names.begin(), names.end());

        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return true;

        for (const auto& name : names)
            if (name.startsWith ("base64:"))
                return true;

        for (const auto* child : element.getChildIterator())
            if (hasAttributesJuceMishandles (*child))
                return true;

        return false;
    }
} // namespace

std::unique_ptr<juce::XmlElement> VarnelFilterOruAudioProcessor::readStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    // The text JUCE's reader takes: at most the stored length, up to its first zero byte.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (text - 4);
    const auto length = (int) ::strnlen (text, (size_t) juce::jlimit (0, sizeInBytes - 8, storedLength));

    if (! varnel::isWellFormedUtf8 (text, (size_t) length)
        || std::count (text, text + length, '<') > maxStateMarkup
        || std::count (text, text + length, '=') > maxStateMarkup
        || hasInstructionInsideTheTree (text, length)
        || hasReferenceJuceMisreads (text, length))
        return {};

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || hasAttributesJuceMishandles (*xml))
        return {};

    return xml;
}

void VarnelFilterOruAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);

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
        const auto value = withBoundedExponents (text);
        const auto* raw = apvts.getRawParameterValue (child.getProperty ("id").toString());

        if (std::isnan (value.getDoubleValue()) && raw != nullptr)
            child.setProperty ("value", (double) raw->load(), nullptr);
        else if (value != text)
            child.setProperty ("value", value, nullptr);
    }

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
