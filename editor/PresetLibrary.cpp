#include "PresetLibrary.h"

#include "PresetFiles.h"

#include <cstring>
#include <string>

namespace
{
    constexpr const char* presetExtension = ".vrop";
    constexpr const char* defaultPresetName = "User Preset";

    // Far more than anyone keeps under one name; past it the save gives up silently.
    constexpr int maxNumberedCopies = 9999;

    /** The most bytes of UTF-8 a name may take in a file name. Linux holds at most 255 bytes
        in one, and the longest one made from a name is JUCE's temporary file beside a
        numbered copy: "<name> 9999_temp<up to 8 hex digits>.vrop", with room for the number
        JUCE appends should that temporary name be taken. */
    constexpr int maxFileNameBytes = 255;
    constexpr int maxNameBytes = maxFileNameBytes - (int) std::char_traits<char>::length (" 9999")
                                 - (int) std::char_traits<char>::length ("_temp") - 8
                                 - (int) std::char_traits<char>::length (presetExtension) - 4;

    /** The longest start of the text that takes at most maxBytes of UTF-8, cut between
        characters. */
    juce::String cutToBytes (const juce::String& text, int maxBytes)
    {
        if ((int) text.getNumBytesAsUTF8() <= maxBytes)
            return text;

        const auto start = text.getCharPointer();
        auto end = start;

        for (;;)
        {
            auto next = end;

            if (next.getAndAdvance() == 0 || (int) (next.getAddress() - start.getAddress()) > maxBytes)
                break;

            end = next;
        }

        return juce::String (start, end);
    }

    Preset makePreset (const char* name, float cutoff, float resonance, float drive, float makeupGain, int mode, int slope, int oversampling)
    {
        Preset p;
        p.name = name;
        p.cutoff = cutoff;
        p.resonance = resonance;
        p.drive = drive;
        p.makeupGain = makeupGain;
        p.mode = mode;
        p.slope = slope;
        p.oversampling = oversampling;
        p.core = 0;
        p.varnelColor = 0;
        return p;
    }

    juce::Array<juce::File> filesMatching (const juce::File& folder, const char* wildcard)
    {
        // Files directly in the folder, hidden ones included, in the order the system lists them.
        return folder.findChildFiles (juce::File::findFiles, false, wildcard);
    }

    /** The child of the folder with exactly this name. File::getChildFile would read a name
        starting with "~" as a home folder and one made of dots as a parent. */
    juce::File childNamed (const juce::File& folder, const juce::String& fileName)
    {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    }

    /** True when the file may take the preset: it does not exist yet, or it already holds
        this very preset. */
    bool canTake (const juce::File& file, const Preset& preset)
    {
        if (! file.exists())
            return true;

        Preset held;
        return ! file.isDirectory() && PresetFiles::readPresetFile (file, held) && held.isSameAs (preset);
    }
} // namespace

namespace PresetLibrary
{
    juce::File userPresetFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile (JucePlugin_Manufacturer)
            .getChildFile ("Varnel Series")
            .getChildFile (JucePlugin_Name)
            .getChildFile ("Presets");
    }

    juce::Array<Preset> factoryPresets()
    {
        // name, cutoff Hz, resonance, drive, make-up dB, mode, slope, oversampling; all on
        // the Varnel Core with the "Now" colour.
        return {
            makePreset ("Init", 20000.0f, 0.0f, 1.0f, 0.0f, 0, 2, 1),
            makePreset ("Warm LPF", 1200.0f, 0.28f, 1.8f, 3.0f, 0, 2, 1),
            makePreset ("Acid Bass", 650.0f, 0.62f, 3.2f, 3.0f, 0, 1, 1),
            makePreset ("Low Boom", 60.0f, 0.72f, 1.4f, 3.0f, 0, 2, 1),
            makePreset ("Kick Cleanup", 38.0f, 0.0f, 1.0f, 0.0f, 1, 1, 0),
            makePreset ("Drum Radio", 950.0f, 0.44f, 2.5f, 2.0f, 2, 1, 0),
        };
    }

    juce::String bankNameOf (const juce::XmlElement& bank, const juce::File& bankFile)
    {
        return bank.getStringAttribute ("name", bankFile.getFileNameWithoutExtension());
    }

    void scanFolder (const juce::File& folder, juce::Array<Preset>& presets, juce::String& bankName)
    {
        presets.clear();

        if (! folder.exists())
            return;

        for (const auto& file : filesMatching (folder, "*.vrob"))
        {
            const auto element = PresetFiles::parseFile (file);
            juce::Array<Preset> bank;

            if (element == nullptr || ! presetsFromBankXml (*element, bank))
                continue;

            if (bankName == "User")
                bankName = bankNameOf (*element, file);

            presets.addArray (bank);
        }

        auto presetFiles = filesMatching (folder, "*.vrop");
        presetFiles.addArray (filesMatching (folder, "*.vropreset"));

        for (const auto& file : presetFiles)
        {
            Preset preset;

            if (PresetFiles::readPresetFile (file, preset))
                presets.add (std::move (preset));
        }
    }

    juce::String fileNameFor (const Preset& preset)
    {
        const auto name = preset.name.isEmpty() ? juce::String (defaultPresetName) : preset.name;
        auto cleaned = juce::File::createLegalFileName (name);

        if (cleaned.isEmpty() || cleaned == "." || cleaned == "..")
            cleaned = defaultPresetName;

        // The legal name is cut at 128 characters, which in some scripts is far more than a
        // file name holds in bytes.
        const auto stem = cleaned.endsWith (presetExtension) ? cleaned.dropLastCharacters ((int) std::strlen (presetExtension)) : cleaned;
        return cutToBytes (stem, maxNameBytes) + presetExtension;
    }

    juce::File savePreset (const juce::File& folder, const Preset& preset)
    {
        folder.createDirectory();

        const auto fileName = fileNameFor (preset);
        const auto stem = fileName.dropLastCharacters ((int) std::strlen (presetExtension));

        for (int number = 1; number <= maxNumberedCopies; ++number)
        {
            const auto target = childNamed (folder, number == 1 ? fileName : stem + " " + juce::String (number) + presetExtension);

            if (canTake (target, preset))
                return PresetFiles::writePresetFile (preset, target) ? target : juce::File();
        }

        return {};
    }
} // namespace PresetLibrary
