// Arbitrary bytes as a preset or bank file: read as the folder scan and the Load menu read a
// file, then every preset it holds applied through an open editor, as a pick or an import
// does. Whatever comes in: the reader returns, every parameter stays finite and inside its
// range, the undo history keeps its limit, the preset's name is valid Unicode, the name it would
// be saved under is a plain UTF-8 file name that leaves room for its numbered copies, and the
// preset as its copy would be written reads back as the same preset (so that importing the file
// again finds that copy).

#include "FuzzCheck.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PresetFiles.h"
#include "PresetLibrary.h"
#include "Utf8.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>

using varnel::fuzz::check;

namespace
{
    // Enough for every reading rule; applying ten thousand presets of a large bank would only
    // repeat the same path.
    constexpr int maxPresetsApplied = 16;

    VarnelFilterOruAudioProcessor& processor()
    {
        static auto* instance = new VarnelFilterOruAudioProcessor();
        return *instance;
    }

    VarnelFilterOruAudioProcessorEditor& editor()
    {
        static auto* instance = new VarnelFilterOruAudioProcessorEditor (processor());
        return *instance;
    }

    void checkFileName (const Preset& preset)
    {
        const auto name = PresetLibrary::fileNameFor (preset);
        check (name.endsWith (".vrop"), "file name ends in .vrop");
        check (! name.containsAnyOf ("/\\"), "file name has no separator");
        check (name != "." && name != ".." && name.length() <= 128 + 5, "file name is a plain name");

        // " 9999" and the temporary "_temp<8 hex digits>" must still fit in 255 bytes.
        check (name.getNumBytesAsUTF8() + 5 + 13 <= 255, "file name leaves room for copies");
        check (varnel::isWellFormedUtf8 (name.toRawUTF8(), name.getNumBytesAsUTF8()), "file name is UTF-8");
    }

    void checkCopy (const Preset& preset)
    {
        const auto written = PresetFiles::parseText (presetToXml (preset)->toString());
        check (written != nullptr, "the written preset is read");

        Preset back;
        check (presetFromXml (*written, back) && back.isSameAs (preset), "the written preset reads back the same");
    }

    void apply (const Preset& preset)
    {
        check (varnel::isWellFormedUtf8 (preset.name.toRawUTF8(), preset.name.getNumBytesAsUTF8()), "the name is valid Unicode");
        checkFileName (preset);
        checkCopy (preset);
        editor().applyPreset (preset, true);

        for (auto* parameter : processor().getParameters())
        {
            const float v = parameter->getValue();
            check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "parameter value in range");
        }

        check (editor().getUndoStack().size() <= 64, "undo history within its limit");
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // JUCE's message manager for the editor's components, for the whole run.
    juce::initialiseJuce_GUI();
    editor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto element = PresetFiles::parseBytes (data, size);

    if (element == nullptr)
        return 0;

    Preset preset;

    if (presetFromXml (*element, preset))
    {
        apply (preset);
        return 0;
    }

    juce::Array<Preset> bank;

    if (presetsFromBankXml (*element, bank))
    {
        PresetLibrary::bankNameOf (*element, juce::File ("/fuzz/bank.vrob"));

        for (int i = 0; i < juce::jmin (bank.size(), maxPresetsApplied); ++i)
            apply (bank.getReference (i));
    }

    return 0;
}
