#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel
{
    namespace utf8
    {
        /** The length of the well-formed UTF-8 sequence that starts at s[i], or 0 when none does.
            The ranges of the second byte keep a sequence shortest and inside the code space
            (no surrogates, nothing beyond U+10FFFF); every further byte is a plain continuation
            byte (0x80 .. 0xBF). */
        inline size_t wellFormedLength (const std::uint8_t* s, size_t i, size_t numBytes) noexcept
        {
            const auto lead = s[i];

            auto continuation = [&] (size_t at, std::uint8_t lowest = 0x80, std::uint8_t highest = 0xBF)
            { return at < numBytes && s[at] >= lowest && s[at] <= highest; };

            if (lead < 0x80)
                return 1;

            if (lead >= 0xC2 && lead <= 0xDF && continuation (i + 1))
                return 2;

            if (lead >= 0xE0 && lead <= 0xEF
                && continuation (i + 1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF)
                && continuation (i + 2))
                return 3;

            if (lead >= 0xF0 && lead <= 0xF4
                && continuation (i + 1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF)
                && continuation (i + 2) && continuation (i + 3))
                return 4;

            return 0;
        }

        /** The UTF-16 surrogate (0xD800 .. 0xDFFF) that the three bytes at s[i] encode, as a
            decoder of UTF-16 unit by unit, or CESU-8, writes it; 0 when they encode none. */
        inline std::uint32_t encodedSurrogate (const std::uint8_t* s, size_t i, size_t numBytes) noexcept
        {
            if (i + 2 >= numBytes || s[i] != 0xED || s[i + 1] < 0xA0 || s[i + 1] > 0xBF || (s[i + 2] & 0xC0) != 0x80)
                return 0;

            return 0xD000u | ((std::uint32_t) (s[i + 1] & 0x3F) << 6) | (std::uint32_t) (s[i + 2] & 0x3F);
        }

        inline void append (std::string& out, std::uint32_t c)
        {
            if (c < 0x800)
            {
                out += (char) (0xC0 | (c >> 6));
            }
            else if (c < 0x10000)
            {
                out += (char) (0xE0 | (c >> 12));
                out += (char) (0x80 | ((c >> 6) & 0x3F));
            }
            else
            {
                out += (char) (0xF0 | (c >> 18));
                out += (char) (0x80 | ((c >> 12) & 0x3F));
                out += (char) (0x80 | ((c >> 6) & 0x3F));
            }

            out += (char) (0x80 | (c & 0x3F));
        }
    } // namespace utf8

    /** True when the bytes are well-formed UTF-8 as Unicode defines it: no stray continuation
        bytes, no cut-short sequences, no overlong forms, no surrogates, nothing beyond
        U+10FFFF. Text from outside (a host, a saved state) must pass before it becomes a
        juce::String: JUCE's conversions and its XML parser take whatever they are given as
        valid, read past the end of cut-short text, and turn overlong forms into text that is
        no longer UTF-8 at all. */
    inline bool isWellFormedUtf8 (const char* text, size_t numBytes) noexcept
    {
        const auto* s = reinterpret_cast<const std::uint8_t*> (text);

        for (size_t i = 0; i < numBytes;)
        {
            const auto length = utf8::wellFormedLength (s, i, numBytes);

            if (length == 0)
                return false;

            i += length;
        }

        return true;
    }

    /** The bytes made well-formed UTF-8. Well-formed sequences stay as they are. A UTF-16
        surrogate pair written as two three-byte sequences (what JUCE makes of a character
        beyond U+FFFF in UTF-16, and CESU-8) becomes the one character it stands for. Anything
        else (a lone surrogate, an overlong form, a code point beyond U+10FFFF, a cut-short
        sequence, a byte that starts none) becomes one U+FFFD per sequence as its lead byte
        announces it, or per byte where no lead byte announces one. */
    inline std::string toWellFormedUtf8 (const char* text, size_t numBytes)
    {
        constexpr std::uint32_t replacement = 0xFFFD;
        const auto* s = reinterpret_cast<const std::uint8_t*> (text);

        std::string out;
        out.reserve (numBytes);

        for (size_t i = 0; i < numBytes;)
        {
            if (const auto length = utf8::wellFormedLength (s, i, numBytes); length > 0)
            {
                out.append (text + i, length);
                i += length;
                continue;
            }

            const auto high = utf8::encodedSurrogate (s, i, numBytes);

            if (high >= 0xD800 && high <= 0xDBFF)
            {
                const auto low = utf8::encodedSurrogate (s, i + 3, numBytes);

                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    utf8::append (out, 0x10000u + ((high - 0xD800u) << 10) + (low - 0xDC00u));
                    i += 6;
                    continue;
                }
            }

            // The sequence as its lead byte announces it: the lead and the continuation bytes
            // that follow, up to the number it announces.
            const auto lead = s[i];
            const size_t announced = lead >= 0xC0 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF7 ? 4 : 1;
            size_t length = 1;

            while (length < announced && i + length < numBytes && (s[i + length] & 0xC0) == 0x80)
                ++length;

            utf8::append (out, replacement);
            i += length;
        }

        return out;
    }
} // namespace varnel
