#pragma once

#include "Preset.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

/** Reading and writing preset and bank files.

    The user preset folder is read while the host opens the window, and a file chooser can
    hand over any file, so every file is treated as hostile: it is read only when it is a
    regular file of at most maxFileBytes, and parsed only through StoredText::parseXml (the
    reader the host state goes through too), nested at most maxElementDepth elements deep.
    Anything else reads as no element, like a file that is not XML. */
namespace PresetFiles
{
    /** Far above any real file: a bank of ten thousand presets in the written layout takes
        about 2.7 MB. */
    inline constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

    /** A bank holds presets one level down; hand-written files may wrap them once or twice. */
    inline constexpr int maxElementDepth = 32;

    /** The document element of the text, or null when the text fails the checks above or
        JUCE's parser. */
    std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

    /** The document element of a file's bytes (UTF-8, or UTF-16 with a byte-order mark), or
        null when there are more than maxFileBytes or the text gives no element. */
    std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size);

    /** The document element of the file at the path (the file system's bytes, whatever
        they are), or null when the file cannot be read, is not a regular file (a link is
        followed), is too large, or its text gives no element. */
    std::unique_ptr<juce::XmlElement> parseFileAt (const std::string& path);

    /** As parseFileAt, for a file JUCE has named. */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);

    /** The bytes of the preset as a preset file: JUCE's default text format (XML
        declaration, wrapped attributes, CR LF). */
    juce::MemoryBlock presetFileBytes (const Preset& preset);

    /** Writes the preset as a preset file, replacing the file through a checked temporary
        one beside it (UserFiles::StagedFile). False, with the file as it was and nothing
        left behind, when it could not be written in full. */
    bool writePresetFile (const Preset& preset, const juce::File& file);

    /** The preset a preset file holds; false when the file is not a readable preset file. */
    bool readPresetFileAt (const std::string& path, Preset& out);

    /** As readPresetFileAt, for a file JUCE has named. */
    bool readPresetFile (const juce::File& file, Preset& out);
} // namespace PresetFiles
