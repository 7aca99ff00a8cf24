#include "PresetFiles.h"

#include "StoredText.h"

#include <filesystem>
#include <system_error>

namespace PresetFiles
{
    namespace
    {
        // No bound on the number of elements: a bank holds as many presets as it likes.
        constexpr StoredText::XmlLimits limits { maxElementDepth, 0 };

        /** A file that does not exist yet in the target's folder: "<name>_temp<hex>.<ext>", as
            JUCE names its temporary files, joined to the folder's path as it stands. A default
            File when no free name turns up. */
        juce::File temporaryFileBeside (const juce::File& target)
        {
            constexpr int attempts = 16;
            const auto prefix = target.getParentDirectory().getFullPathName() + juce::File::getSeparatorString()
                                + target.getFileNameWithoutExtension() + "_temp";

            for (int i = 0; i < attempts; ++i)
            {
                const juce::File candidate (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                            + target.getFileExtension());

                if (! candidate.exists())
                    return candidate;
            }

            return {};
        }
    } // namespace

    std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
    {
        return StoredText::parseXml (text, limits);
    }

    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file)
    {
        // Only a regular file (symbolic links followed): reading a pipe or a device such as
        // /dev/zero would block or never end.
        std::error_code error;
        const std::filesystem::path path (file.getFullPathName().toStdString());

        if (! std::filesystem::is_regular_file (path, error))
            return {};

        const auto size = std::filesystem::file_size (path, error);

        if (error || size > (std::uintmax_t) maxFileBytes)
            return {};

        juce::FileInputStream in (file);

        if (! in.openedOk())
            return {};

        // One byte more than the limit, so a file that has grown since it was measured is
        // still refused.
        juce::MemoryBlock data;
        in.readIntoMemoryBlock (data, (ssize_t) maxFileBytes + 1);
        return parseBytes (data.getData(), data.getSize());
    }

    std::unique_ptr<juce::XmlElement> parseBytes (const void* data, size_t size)
    {
        if (size > (size_t) maxFileBytes)
            return {};

        return StoredText::parseXmlData (data, size, limits);
    }

    bool writePresetFile (const Preset& preset, const juce::File& file)
    {
        // XmlElement::writeTo (File) names its temporary file through File::getChildFile, which
        // takes a name starting with "~" for a home folder: for a preset called "~Pad" it would
        // write into the process's working directory, or fail there. The temporary file is
        // named here, always beside the target.
        const auto temporary = temporaryFileBeside (file);

        if (temporary == juce::File())
            return false;

        const juce::TemporaryFile replacement (file, temporary);

        {
            juce::FileOutputStream out (replacement.getFile());

            if (! out.openedOk())
                return false;

            presetToXml (preset)->writeTo (out, juce::XmlElement::TextFormat());
            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return replacement.overwriteTargetFileWithTemporary();
    }

    bool readPresetFile (const juce::File& file, Preset& out)
    {
        const auto element = parseFile (file);
        return element != nullptr && presetFromXml (*element, out);
    }
} // namespace PresetFiles
