#include "PresetFiles.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
    bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    /** The ASCII characters JUCE's parser accepts in tag and attribute names. Other bytes are
        refused in names: the parser may class them differently and then read the rest of the
        tag as content. */
    bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    bool isHexDigit (char c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    /** Walks UTF-8 text the way JUCE's XML parser reads it, accepting only documents whose
        structure the parser sees exactly as this walk does: comments and CDATA sections
        closed, processing instructions (closed) only before the document element, tags of
        names and quoted attributes only, character references of the five named kinds or
        numeric ones, no declaration that starts with "<!" other than a comment. It stops at the end of the document element, as the parser
        does, and counts the nesting depth on the way. */
    class StructureCheck
    {
    public:
        explicit StructureCheck (const char* text) noexcept
            : p (text)
        {
        }

        bool run() noexcept
        {
            // Before the document element: white space, comments and processing
            // instructions (the XML declaration among them).
            for (;;)
            {
                while (isSpace (*p))
                    ++p;

                if (startsWith ("<!--"))
                {
                    if (! skipPast (4, "-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast (2, "?>"))
                        return false;
                }
                else if (*p == '<' && p[1] != '!' && p[1] != '/')
                {
                    break;
                }
                else
                {
                    return false;
                }
            }

            int depth = 0;

            for (;;)
            {
                const char c = *p;

                if (c == 0)
                    return false; // unclosed elements

                if (c == '&')
                {
                    if (! reference())
                        return false;

                    continue;
                }

                if (c != '<')
                {
                    ++p;
                    continue;
                }

                if (startsWith ("<!--"))
                {
                    if (! skipPast (4, "-->"))
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (! skipPast (9, "]]>"))
                        return false;
                }
                else if (p[1] == '?')
                {
                    // Inside an element the parser skips an instruction, then steps back
                    // over it to keep the white space before it as text, and so never ends.
                    return false;
                }
                else if (p[1] == '!')
                {
                    return false; // a document type or other declaration
                }
                else if (p[1] == '/')
                {
                    if (! skipPast (2, ">"))
                        return false;

                    if (--depth == 0)
                        return true;
                }
                else
                {
                    const auto tag = startTag();

                    if (tag == Tag::malformed)
                        return false;

                    if (tag == Tag::opened && ++depth > PresetFiles::maxElementDepth)
                        return false;

                    if (depth == 0)
                        return true; // a document element with no content
                }
            }
        }

    private:
        enum class Tag
        {
            opened,
            closed,
            malformed
        };

        bool startsWith (const char* s) const noexcept { return std::strncmp (p, s, std::strlen (s)) == 0; }

        /** Skips the opening of the given length, then everything up to and including the
            terminator; false when there is none. */
        bool skipPast (size_t openingLength, const char* terminator) noexcept
        {
            const char* end = std::strstr (p + openingLength, terminator);

            if (end == nullptr)
                return false;

            p = end + std::strlen (terminator);
            return true;
        }

        /** A start tag from its "<": name, then name="value" pairs, then ">" or "/>". */
        Tag startTag() noexcept
        {
            ++p;

            while (isSpace (*p))
                ++p;

            if (! name())
                return Tag::malformed;

            for (;;)
            {
                while (isSpace (*p))
                    ++p;

                if (p[0] == '/' && p[1] == '>')
                {
                    p += 2;
                    return Tag::closed;
                }

                if (*p == '>')
                {
                    ++p;
                    return Tag::opened;
                }

                if (! name())
                    return Tag::malformed;

                while (isSpace (*p))
                    ++p;

                if (*p != '=')
                    return Tag::malformed;

                ++p;

                while (isSpace (*p))
                    ++p;

                if (! quotedValue())
                    return Tag::malformed;
            }
        }

        bool name() noexcept
        {
            const char* start = p;

            while (isNameChar (*p))
                ++p;

            return p != start;
        }

        bool quotedValue() noexcept
        {
            const char quote = *p;

            if (quote != '"' && quote != '\'')
                return false;

            ++p;

            while (*p != quote)
            {
                if (*p == 0)
                    return false;

                if (*p == '&')
                {
                    if (! reference())
                        return false;
                }
                else
                {
                    ++p;
                }
            }

            ++p;
            return true;
        }

        /** A character reference from its "&": the five named ones (letter case ignored, as
            the parser does) or a numeric one naming a Unicode scalar value other than 0. */
        bool reference() noexcept
        {
            ++p;

            for (const char* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = std::strlen (named);

                if (juce::CharacterFunctions::compareIgnoreCaseUpTo (juce::CharPointer_UTF8 (p), juce::CharPointer_ASCII (named), (int) length) == 0)
                {
                    p += length;
                    return true;
                }
            }

            if (*p != '#')
                return false;

            ++p;
            const bool hex = *p == 'x' || *p == 'X';

            if (hex)
                ++p;

            // The parser reads at most 8 hex or 12 decimal digits before the semicolon.
            const int maxDigits = hex ? 8 : 12;
            juce::uint64 value = 0;
            int digits = 0;

            while (*p != ';')
            {
                const char c = *p;

                if (hex ? ! isHexDigit (c) : ! (c >= '0' && c <= '9'))
                    return false;

                if (++digits > maxDigits)
                    return false;

                value = value * (hex ? 16u : 10u) + (juce::uint64) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c);
                ++p;
            }

            ++p;
            return digits > 0 && value != 0 && value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff);
        }

        const char* p;
    };
} // namespace

namespace PresetFiles
{
    std::unique_ptr<juce::XmlElement> parseText (const juce::String& text)
    {
        if (! StructureCheck (text.toRawUTF8()).run())
            return {};

        return juce::parseXML (text);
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

        // A zero after the text keeps JUCE's UTF-8 decoding of a truncated last character
        // inside the block.
        juce::MemoryBlock text (data, size);
        text.append ("", 1);

        return parseText (juce::String::createStringFromData (text.getData(), (int) size));
    }

    bool writePresetFile (const Preset& preset, const juce::File& file)
    {
        return presetToXml (preset)->writeTo (file, juce::XmlElement::TextFormat());
    }

    bool readPresetFile (const juce::File& file, Preset& out)
    {
        const auto element = parseFile (file);
        return element != nullptr && presetFromXml (*element, out);
    }
} // namespace PresetFiles
