// Writes the seed corpora of the fuzz targets from real blobs: states the processor saves with
// various settings (whole, cut short, with a parameter missing, under another tag), the same as
// CLAP streams read in various pieces, and texts a user types into the parameters' fields.
//
//   fuzz_make_seeds <folder>   writes <folder>/processor_state, clap_state and parameter_text

#include "FuzzInputs.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <map>

namespace
{
    using Bytes = std::vector<uint8_t>;

    // Creates the corpus folder before each seed, so the first seed of a new folder can be
    // written; a seed of the same name is replaced.
    void write (const juce::File& folder, const juce::String& name, const Bytes& bytes)
    {
        folder.createDirectory();
        folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size());
    }

    // Starts from a new processor, so any parameter not in the map keeps its default. Values are
    // given in each parameter's own range and turned into 0 .. 1 first; an empty map yields the
    // default state.
    Bytes stateWith (const std::map<const char*, float>& values)
    {
        VarnelFilterOruAudioProcessor p;

        for (const auto& [id, value] : values)
        {
            auto* parameter = p.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        const auto* bytes = static_cast<const uint8_t*> (blob.getData());
        return Bytes (bytes, bytes + blob.getSize());
    }

    // Wraps an edited tree in JUCE's binary XML form, the form the processor's saved states take,
    // so these seeds differ from real ones only in the tree.
    Bytes binaryXml (const juce::XmlElement& xml)
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        const auto* bytes = static_cast<const uint8_t*> (blob.getData());
        return Bytes (bytes, bytes + blob.getSize());
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder of the corpora>\n", argv[0]);
        return 2;
    }

    // JUCE stays up for the whole of main; the processors built by stateWith need it.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    const Bytes defaults = stateWith ({});
    const Bytes cleanBandPass = stateWith ({ { "core", 1.0f }, { "mode", 2.0f }, { "slope", 0.0f }, { "cutoff", 440.0f }, { "resonance", 0.6f } });
    const Bytes vintageExtremes = stateWith ({ { "varnelColor", 1.0f }, { "mode", 1.0f }, { "slope", 1.0f }, { "cutoff", 20.0f }, { "resonance", 0.75f }, { "drive", 10.0f }, { "makeupGain", 12.0f }, { "oversampling", 0.0f } });

    // A tree without one of its parameters, and one under another tag.
    auto tree = juce::AudioProcessor::getXmlFromBinary (cleanBandPass.data(), (int) cleanBandPass.size());
    // Drops the element whose id attribute is "drive", so restoring this tree must fall back for
    // that one parameter.
    tree->removeChildElement (tree->getChildByAttribute ("id", "drive"), true);
    const Bytes missingOne = binaryXml (*tree);
    // The same tree is renamed after the removal, so the other_tag seed also lacks "drive".
    tree->setTagName ("SOMETHING_ELSE");
    const Bytes otherTag = binaryXml (*tree);

    const auto processorState = root.getChildFile ("processor_state");
    write (processorState, "defaults", defaults);
    write (processorState, "clean_band_pass", cleanBandPass);
    write (processorState, "vintage_extremes", vintageExtremes);
    write (processorState, "missing_parameter", missingOne);
    write (processorState, "other_tag", otherTag);
    // The first half of the default blob: for a 1000-byte state, the first 500 bytes.
    write (processorState, "cut_short", Bytes (defaults.begin(), defaults.begin() + (long) defaults.size() / 2));

    using varnel::fuzz::StreamPlan;
    const auto clapState = root.getChildFile ("clap_state");
    // Plans for clap_state: no sizes hands over all that each read asks for; { 1 } hands over one
    // byte a read; { 7, 300, 3 } cycles through those sizes.
    write (clapState, "whole", StreamPlan { {}, defaults }.serialise());
    write (clapState, "byte_by_byte", StreamPlan { { 1 }, cleanBandPass }.serialise());
    write (clapState, "uneven_pieces", StreamPlan { { 7, 300, 3 }, vintageExtremes }.serialise());
    // The first read hands over 200 bytes, then the size of 0 ends the stream.
    write (clapState, "ends_early", StreamPlan { { 200, 0 }, defaults }.serialise());
    // The third read fails.
    write (clapState, "read_fails", StreamPlan { { 100, 100, StreamPlan::failingRead }, defaults }.serialise());
    write (clapState, "other_tag", StreamPlan { { 4096 }, otherTag }.serialise());

    using varnel::fuzz::HostText;
    const auto parameterText = root.getChildFile ("parameter_text");
    // Numbers, suffixes, non-finite and out-of-range values, choice names in different cases, and
    // an empty text, which leaves a seed of only the format byte.
    const char* texts[] = { "1000", "1k", "20000.0", "50", "-20", "150", "6.00", "nan", "inf", "1e39", "Clean Core", "Vintage", "BandPass", "lowpass", "18 dB/oct", "Off", "2x", "" };
    int index = 0;
    for (const auto* t : texts)
        write (parameterText, "utf8_" + juce::String (index++), HostText::ofUtf8 (t).serialise());
    // These seeds set the UTF-16 bit, so the target parses them as VST3 text.
    write (parameterText, "utf16_cutoff", HostText::ofUtf16 (u"440.5").serialise());
    write (parameterText, "utf16_choice", HostText::ofUtf16 (u"HighPass").serialise());

    return 0;
}
