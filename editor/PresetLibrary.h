#pragma once

#include "Preset.h"

#include <juce_core/juce_core.h>

#include <string>

/** The factory presets and the user preset folder: where it is, what it holds, and saving
    into it. Plain file work with no window, called by the editor on the message thread. */
namespace PresetLibrary
{
    /** The user's application-data folder, then "Brenvik", "Varnel Series",
        "Varnel Filter Oru", "Presets". Creates nothing. */
    juce::File userPresetFolder();

    /** The six built-in presets, "Init" first. */
    juce::Array<Preset> factoryPresets();

    /** The display name a bank file gives: its "name" attribute when present (even empty),
        else the file's name (the file system's bytes, whatever they are) made valid Unicode,
        without its extension. */
    juce::String bankNameOf (const juce::XmlElement& bank, const std::string& fileName);

    /** As above, for a file JUCE has named. */
    juce::String bankNameOf (const juce::XmlElement& bank, const juce::File& bankFile);

    /** Reads the folder's files (not its subfolders) into the user bank: the presets of
        every readable ".vrob" bank in listing order, then the ".vrop" files, then the
        ".vropreset" files. The first bank that names itself other than "User" renames a bank
        still called exactly "User". A missing folder gives an empty bank; nothing is created.
        Files are listed and read by their names' bytes (UserFiles), so a name that is not
        UTF-8 is read like any other. */
    void scanFolder (const juce::File& folder, juce::Array<Preset>& presets, juce::String& bankName);

    /** The file name a preset is saved under: the name (or "User Preset" when empty) made a
        legal file name, "User Preset" again when that leaves nothing, "." or "..", then
        ".vrop" appended unless it already ends so. The whole name is kept, dots included, but
        for a name too long in UTF-8 for a file name beside its numbered copies and JUCE's
        temporary file, which is cut between characters. */
    juce::String fileNameFor (const Preset& preset);

    /** Writes the preset into the folder (creating it and its parents) under fileNameFor.
        A file of that name that holds a different preset, or no readable preset at all, is
        never replaced: the preset goes to the first free "<name> 2.vrop", "<name> 3.vrop", ...
        instead; the same preset saved again replaces its own file. A new copy takes its name
        only if the name is still free at the moment of the move, so two processes saving at
        once each keep their own file. The file is written in full and checked before it
        takes its name (UserFiles::StagedFile). Returns the file holding the preset, or a
        default File when it could not be written, in which case the folder is as it was. */
    juce::File savePreset (const juce::File& folder, const Preset& preset);
} // namespace PresetLibrary
