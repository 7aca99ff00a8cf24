#include "PresetFiles.h"

#include "StoredText.h"
#include "UserFiles.h"

namespace PresetFiles
{
    namespace
    {
        // No bound on the number of elements: a bank holds as many presets as it likes.
        constexpr StoredText::XmlLimits limits { maxElementDepth, 0 };
    } // namespace

    std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
    {
        return StoredText::parseXml (text, limits);
    }

    std::unique_ptr<juce::XmlElement> parseFileAt (const std::string& path)
    {
        // Only a regular file: reading a pipe or a device such as /dev/zero would block or
        // never end.
        std::string data;

        if (! UserFiles::readRegularFile (path, (size_t) maxFileBytes, data))
            return {};

        return parseBytes (data.data(), data.size());
    }

    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
    {
        return parseFileAt (file.getFullPathName().toStdString());
    }

    std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size)
    {
        if (size > (size_t) maxFileBytes)
            return {};

        return StoredText::parseXmlData (data, size, limits);
    }

    juce::MemoryBlock presetFileBytes (const Preset& preset)
    {
        juce::MemoryOutputStream text;
        presetToXml (preset)->writeTo (text, juce::XmlElement::TextFormat());
        return text.getMemoryBlock();
    }

    bool writePresetFile (const Preset& preset, const juce::File& file)
    {
        // The temporary file is named here, always beside the target: File::getChildFile,
        // which JUCE's own temporary files go through, takes a name starting with "~" for a
        // home folder.
        const auto bytes = presetFileBytes (preset);
        UserFiles::StagedFile staged (file.getParentDirectory().getFullPathName().toStdString(),
                                      file.getFileName().toStdString(),
                                      bytes.getData(),
                                      bytes.getSize());

        return staged.replace (file.getFileName().toStdString());
    }

    bool readPresetFileAt (const std::string& path, Preset& out)
    {
        const auto element = parseFileAt (path);
        return element != nullptr && presetFromXml (*element, out);
    }

    bool readPresetFile (const juce::File& file, Preset& out)
    {
        return readPresetFileAt (file.getFullPathName().toStdString(), out);
    }
} // namespace PresetFiles
