#include "StoredText.h"

#include "Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace
{
    //==============================================================================
    /** JUCE formats into a stream over 48 characters and cuts a longer text there. Only fixed
        notation of magnitudes from about 1e27 up is that long. */
    constexpr size_t juceNumberRoom = 48;

    /** The number as printf would write it in the C locale ("%.*f", "%.*e" or "%.*g"), cut as
        JUCE cuts it. */
    std::string printed (double value, std::chars_format format, int precision)
    {
        // The longest text asked for: a sign, 309 integer digits, a point and the decimals.
        std::array<char, 400> buffer {};
        const auto [end, error] = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value, format, precision);

        if (error != std::errc())
            return {};

        return { buffer.data(), std::min ((size_t) (end - buffer.data()), juceNumberRoom) };
    }

    std::string fixedOrGeneral (double value, int decimals)
    {
        // With no decimals the stream keeps its defaults: general notation, six digits.
        constexpr int streamDefaultPrecision = 6;

        if (decimals > 0)
            return printed (value, std::chars_format::fixed, decimals);

        return printed (value, std::chars_format::general, streamDefaultPrecision);
    }

    /** JUCE's shortening of a number text: trailing zeros of the decimals dropped down to one
        ("20000.0000" -> "20000.0"), and in an exponent the "+" and leading zeros
        ("1.500e+07" -> "1.5e7", "1.0e+00" -> "1.0"). The text's first character is never
        looked at. A character-for-character port, so that every text comes out as JUCE's. */
    std::string shortened (const std::string& s)
    {
        const size_t end = s.size();

        if (end < 2)
            return s;

        size_t trimStart = end, trimEnd = end;
        size_t exponentTrimStart = end, exponentTrimEnd = end;
        char current = 0;

        for (size_t c = end - 1; c > 0; --c)
        {
            current = s[c];

            if (current == '0' && c + 1 == trimStart)
            {
                --trimStart;
            }
            else if (current == '.')
            {
                if (trimStart == c + 1 && trimStart != end && s[trimStart] == '0')
                    ++trimStart;

                break;
            }
            else if (current == 'e' || current == 'E')
            {
                auto next = c + 1;

                if (next != end)
                {
                    if (s[next] == '-')
                        ++next;

                    exponentTrimStart = next;

                    if (next != end && s[next] == '+')
                        ++next;

                    exponentTrimEnd = next;
                }

                // Steps past the first character that is not a zero too, as JUCE's does.
                while (next != end && s[next++] == '0')
                    exponentTrimEnd = next;

                if (exponentTrimEnd == end)
                    exponentTrimStart = c;

                trimStart = c;
                trimEnd = trimStart;
            }
        }

        if ((trimStart != trimEnd && current == '.') || exponentTrimStart != exponentTrimEnd)
        {
            auto part = [&s] (size_t from, size_t to)
            { return s.substr (from, to - from); };

            if (trimStart == trimEnd)
                return part (0, exponentTrimStart) + part (exponentTrimEnd, end);

            if (exponentTrimStart == exponentTrimEnd)
                return part (0, trimStart) + part (trimEnd, end);

            if (trimEnd == exponentTrimStart)
                return part (0, trimStart) + part (exponentTrimEnd, end);

            return part (0, trimStart) + part (trimEnd, exponentTrimStart) + part (exponentTrimEnd, end);
        }

        return s;
    }

    /** The decimals JUCE gives a value of this magnitude (between 1e-5 and 1e6): 16
        significant digits. */
    int decimalsForMagnitude (double magnitude) noexcept
    {
        if (magnitude < 1.0)
        {
            if (magnitude >= 1.0e-3)
            {
                if (magnitude >= 1.0e-1)
                    return 16;
                if (magnitude >= 1.0e-2)
                    return 17;
                return 18;
            }

            if (magnitude >= 1.0e-4)
                return 19;
            return 20;
        }

        if (magnitude < 1.0e3)
        {
            if (magnitude < 1.0e1)
                return 15;
            if (magnitude < 1.0e2)
                return 14;
            return 13;
        }

        if (magnitude < 1.0e4)
            return 12;
        if (magnitude < 1.0e5)
            return 11;
        return 10;
    }

    juce::String fromAscii (const std::string& text) { return juce::String (text.data(), text.size()); }

    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    //==============================================================================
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
        structure the parser sees exactly as this walk does (see StoredText::parseXml). It
        stops at the end of the document element, as the parser does, and counts the nesting
        depth on the way. */
    class StructureCheck
    {
    public:
        StructureCheck (const char* text, int maxDepthIn) noexcept
            : p (text)
            , maxDepth (maxDepthIn)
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

                    if (tag == Tag::opened && ++depth > maxDepth)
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

        /** A reference from its "&": the five named ones (letter case ignored, as the parser
            does) or a numeric one naming a Unicode scalar value other than 0. Of the others
            the parser reads on past the end of a hexadecimal reference left open, parses the
            name of an unknown entity as XML (where the same may happen again), and turns
            references to surrogates or to numbers beyond U+10FFFF into text that is no longer
            UTF-8. */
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
        const int maxDepth;
    };

    /** An element naming an attribute twice, or one named "base64:...", anywhere in the tree. */
    bool hasAttributesTheValueTreeMishandles (const juce::XmlElement& element)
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
            if (hasAttributesTheValueTreeMishandles (*child))
                return true;

        return false;
    }
} // namespace

namespace StoredText
{
    juce::String numberText (double value, int decimals)
    {
        return fromAscii (fixedOrGeneral (value, decimals));
    }

    juce::String doubleText (double value)
    {
        constexpr double scientificFrom = 1.0e6, scientificBelow = 1.0e-5;
        constexpr int scientificDecimals = 15;

        const auto magnitude = std::abs (value);

        if (magnitude >= scientificFrom || magnitude <= scientificBelow)
            return fromAscii (shortened (printed (value, std::chars_format::scientific, scientificDecimals)));

        // Here |value| < 1e6 (or it is NaN, which compares false above and is written "nan"),
        // so the int holds it.
        if (! std::isnan (value) && (double) (int) value == value)
            return numberText (value, 1);

        return fromAscii (shortened (fixedOrGeneral (value, decimalsForMagnitude (magnitude))));
    }

    juce::String withBoundedExponents (const juce::String& text)
    {
        constexpr int mostDigits = 6;

        if (! text.containsAnyOf ("eE"))
            return text;

        using Text = std::basic_string<juce::juce_wchar>;
        const Text in (text.toUTF32().getAddress());
        Text out;
        out.reserve (in.size());

        for (size_t i = 0; i < in.size();)
        {
            out += in[i];

            if (in[i] != 'e' && in[i] != 'E')
            {
                ++i;
                continue;
            }

            // e, a sign, leading zeros (JUCE skips them too), then the digits that count.
            size_t j = i + 1;
            if (j < in.size() && (in[j] == '+' || in[j] == '-'))
                out += in[j++];
            while (j < in.size() && in[j] == '0' && j + 1 < in.size() && isDigit (in[j + 1]))
                ++j;

            size_t end = j;
            while (end < in.size() && isDigit (in[end]))
                ++end;

            if (end - j > (size_t) mostDigits)
                out += Text (mostDigits, (juce::juce_wchar) '9');
            else
                out.append (in, j, end - j);

            i = end;
        }

        return juce::String (juce::CharPointer_UTF32 (out.c_str()));
    }

    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, const XmlLimits& limits)
    {
        const char* raw = text.toRawUTF8();

        if (limits.maxMarkup > 0)
        {
            const auto* end = raw + std::strlen (raw);

            if (std::count (raw, end, '<') > limits.maxMarkup || std::count (raw, end, '=') > limits.maxMarkup)
                return {};
        }

        if (! StructureCheck (raw, limits.maxDepth).run())
            return {};

        return juce::parseXML (text);
    }

    std::unique_ptr<juce::XmlElement> parseXmlData (const void* data, size_t numBytes, const XmlLimits& limits)
    {
        if (numBytes >= (size_t) std::numeric_limits<int>::max())
            return {};

        // A zero after the text keeps JUCE's UTF-8 decoding of a truncated last character
        // inside the block.
        juce::MemoryBlock text (data, numBytes);
        text.append ("", 1);

        return parseXml (wellFormedText (juce::String::createStringFromData (text.getData(), (int) numBytes)), limits);
    }

    juce::String wellFormedText (const juce::String& text)
    {
        // The bytes the string holds, not its length as JUCE decodes and encodes it again:
        // an overlong form decodes to a character whose shortest form is shorter, so that
        // count would leave the end of the text out of the repair.
        const char* raw = text.toRawUTF8();
        const auto numBytes = std::strlen (raw);

        if (varnel::isWellFormedUtf8 (raw, numBytes))
            return text;

        const auto repaired = varnel::toWellFormedUtf8 (raw, numBytes);
        return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
    }

    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magic = 0x21324356; // "VC2!"
        constexpr int headerSize = 8; // the magic and the text length

        if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magic)
            return {};

        // The text JUCE's reader takes: at most the stored length, up to its first zero byte.
        const auto* text = static_cast<const char*> (data) + headerSize;
        const auto storedLength = (int) juce::ByteOrder::littleEndianInt (text - 4);
        const auto length = ::strnlen (text, (size_t) juce::jlimit (0, sizeInBytes - headerSize, storedLength));

        if (length == 0 || ! varnel::isWellFormedUtf8 (text, length))
            return {};

        auto xml = parseXml (juce::String::fromUTF8 (text, (int) length), { maxStateMarkup, maxStateMarkup });

        if (xml == nullptr || hasAttributesTheValueTreeMishandles (*xml))
            return {};

        return xml;
    }
} // namespace StoredText
