#include "PresetLibrary.h"

#include "PresetFiles.h"
#include "UserFiles.h"
#include "Utf8.h"

#include <cstring>
#include <optional>
#include <string>

namespace
{
    constexpr const char* presetExtension = ".vrop";
    constexpr const char* defaultPresetName = "User Preset";

    // Far more than anyone keeps under one name; past it the save gives up silently.
    constexpr int maxNumberedCopies = 9999;

    /** The most bytes of UTF-8 a name may take in a file name. Linux holds at most 255 bytes
        in one, and the longest one made from a name is the temporary file written beside a
        numbered copy: "<name> 9999_temp<up to 8 hex digits>.vrop"; 4 bytes are spare. Copies
        on disk carry names cut at this length, so it stays as it is. */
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

    /** The child of the folder with exactly this name. File::getChildFile would read a name
        starting with "~" as a home folder and one made of dots as a parent. */
    juce::File childNamed (const juce::File& folder, const juce::String& fileName)
    {
        return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    }

    /** True when the file is a preset file holding this very preset. */
    bool holds (const juce::File& file, const Preset& preset)
    {
        Preset held;
        return ! file.isDirectory() && PresetFiles::readPresetFile (file, held) && held.isSameAs (preset);
    }

    /** The file name without its extension, by bytes, as JUCE cuts a name: before the last
        dot, unless that dot starts the name. */
    std::string withoutExtension (const std::string& fileName)
    {
        const auto dot = fileName.rfind ('.');
        return dot != std::string::npos && dot > 0 ? fileName.substr (0, dot) : fileName;
    }

    /** The preset's name as a legal file name without the extension, whole: "User Preset" for
        an empty name or one that cleans to nothing, "." or "..". */
    juce::String wholeStemFor (const Preset& preset)
    {
        const auto name = preset.name.isEmpty() ? juce::String (defaultPresetName) : preset.name;
        auto cleaned = juce::File::createLegalFileName (name);

        if (cleaned.isEmpty() || cleaned == "." || cleaned == "..")
            cleaned = defaultPresetName;

        return cleaned.endsWith (presetExtension) ? cleaned.dropLastCharacters ((int) std::strlen (presetExtension)) : cleaned;
    }

    /** The file name of a copy: the stem for the first, "<stem> 2", "<stem> 3" ... after it. */
    juce::String copyName (const juce::String& stem, int number)
    {
        return (number == 1 ? stem : stem + " " + juce::String (number)) + presetExtension;
    }

    /** A copy of the preset saved while file names kept the whole name, however long in UTF-8:
        under the whole stem or one of its numbered forms, as far as they fit in a file name and
        up to the first one that is free (copies took the numbers in order). A default File
        when there is none, or when the name is not cut today, so the names are the same. */
    juce::File wholeNameCopyOf (const juce::File& folder, const Preset& preset)
    {
        const auto wholeStem = wholeStemFor (preset);

        if ((int) wholeStem.getNumBytesAsUTF8() <= maxNameBytes)
            return {};

        for (int number = 1; number <= maxNumberedCopies; ++number)
        {
            const auto fileName = copyName (wholeStem, number);

            if ((int) fileName.getNumBytesAsUTF8() > maxFileNameBytes)
                break;

            const auto file = childNamed (folder, fileName);

            if (! file.exists())
                break;

            if (holds (file, preset))
                return file;
        }

        return {};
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

    juce::String bankNameOf (const juce::XmlElement& bank, const std::string& fileName)
    {
        if (bank.hasAttribute ("name"))
            return bank.getStringAttribute ("name");

        // A file name is whatever bytes the folder holds: made valid Unicode before JUCE
        // sees it.
        const auto name = varnel::toWellFormedUtf8 (fileName.data(), fileName.size());
        const auto stem = withoutExtension (name);
        return juce::String::fromUTF8 (stem.data(), (int) stem.size());
    }

    juce::String bankNameOf (const juce::XmlElement& bank, const juce::File& bankFile)
    {
        return bankNameOf (bank, bankFile.getFileName().toStdString());
    }

    void scanFolder (const juce::File& folder, juce::Array<Preset>& presets, juce::String& bankName)
    {
        presets.clear();

        if (! folder.exists())
            return;

        // Listed and read by the names' own bytes: JUCE's listing takes every name for
        // valid UTF-8 and overflows its string on an overlong form.
        const auto path = folder.getFullPathName().toStdString();

        for (const auto& name : UserFiles::listFiles (path, "*.vrob"))
        {
            const auto element = PresetFiles::parseFileAt (UserFiles::childPath (path, name));
            juce::Array<Preset> bank;

            if (element == nullptr || ! presetsFromBankXml (*element, bank))
                continue;

            if (bankName == "User")
                bankName = bankNameOf (*element, name);

            presets.addArray (bank);
        }

        auto presetFiles = UserFiles::listFiles (path, "*.vrop");
        const auto oldPresetFiles = UserFiles::listFiles (path, "*.vropreset");
        presetFiles.insert (presetFiles.end(), oldPresetFiles.begin(), oldPresetFiles.end());

        for (const auto& name : presetFiles)
        {
            Preset preset;

            if (PresetFiles::readPresetFileAt (UserFiles::childPath (path, name), preset))
                presets.add (std::move (preset));
        }
    }

    juce::String fileNameFor (const Preset& preset)
    {
        // The legal name is cut at 128 characters, which in some scripts is far more than a
        // file name holds in bytes.
        return cutToBytes (wholeStemFor (preset), maxNameBytes) + presetExtension;
    }

    juce::File savePreset (const juce::File& folder, const Preset& preset)
    {
        folder.createDirectory();

        const auto folderPath = folder.getFullPathName().toStdString();
        const auto stem = fileNameFor (preset).dropLastCharacters ((int) std::strlen (presetExtension));
        const auto bytes = PresetFiles::presetFileBytes (preset);

        // Written and checked once, when a name is first found for it, then moved under
        // whichever name it gets.
        std::optional<UserFiles::StagedFile> staged;

        for (int number = 1; number <= maxNumberedCopies; ++number)
        {
            const auto fileName = copyName (stem, number);
            const auto target = childNamed (folder, fileName);
            const bool exists = target.exists();

            if (exists && ! holds (target, preset))
                continue;

            // A new file: unless the preset was saved before, under its whole name.
            if (! exists)
                if (const auto earlier = wholeNameCopyOf (folder, preset); earlier != juce::File())
                    return earlier;

            if (! staged.has_value())
                staged.emplace (folderPath, fileName.toStdString(), bytes.getData(), bytes.getSize());

            if (! staged->isReady())
                return {};

            // Its own copy is written again in place.
            if (exists)
                return staged->replace (fileName.toStdString()) ? target : juce::File();

            // Another process (a second host, or this plug-in in another one) may have taken
            // the name since it was looked at: it is claimed only if it is still free.
            const auto claim = staged->claim (fileName.toStdString());

            if (claim == UserFiles::Claim::moved)
                return target;

            if (claim == UserFiles::Claim::failed)
                return {};

            // Taken meanwhile, as by a name taken before: a copy of this very preset is the
            // copy, anything else leaves the next number.
            if (holds (target, preset))
                return target;
        }

        return {};
    }
} // namespace PresetLibrary
