#pragma once

#include <cstddef>
#include <cstdint>

namespace varnel
{
    /** True when the bytes are well-formed UTF-8 as Unicode defines it: no stray continuation
        bytes, no cut-short sequences, no overlong forms, no surrogates, nothing beyond
        U+10FFFF. Text from outside (a host, a saved state) must pass before it becomes a
        juce::String: JUCE's conversions and its XML parser take whatever they are given as
        valid, read past the end of cut-short text, and turn overlong forms into text that is
        no longer UTF-8 at all. */
    inline bool isWellFormedUtf8 (const char* text, size_t numBytes) noexcept
    {
        const auto* s = reinterpret_cast<const std::uint8_t*> (text);
        size_t i = 0;

        auto continuation = [&] (size_t at, std::uint8_t lowest = 0x80, std::uint8_t highest = 0xBF)
        { return at < numBytes && s[at] >= lowest && s[at] <= highest; };

        while (i < numBytes)
        {
            const auto lead = s[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // The ranges of the second byte that keep a sequence shortest and inside the code
            // space; every further byte is a plain continuation byte (0x80 .. 0xBF).
            if (lead >= 0xC2 && lead <= 0xDF && continuation (i + 1))
                i += 2;
            else if (lead >= 0xE0 && lead <= 0xEF
                     && continuation (i + 1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF)
                     && continuation (i + 2))
                i += 3;
            else if (lead >= 0xF0 && lead <= 0xF4
                     && continuation (i + 1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF)
                     && continuation (i + 2) && continuation (i + 3))
                i += 4;
            else
                return false;
        }

        return true;
    }
} // namespace varnel
