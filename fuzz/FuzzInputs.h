#pragma once

// The layouts of the fuzz inputs that carry more than plain bytes, shared by the targets that
// read them and the seed writer that builds them from real blobs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::fuzz
{
    //==============================================================================
    /** A host's state stream for clap.state: how much each read hands over, then the bytes.

        Byte 0: the number k of read sizes (modulo 16); then k little-endian 16-bit sizes; the
        rest is what the stream holds. Read i hands over at most size[i mod k] bytes (all that
        is asked for when k is 0); a size of 0 ends the stream there, as a stream that is
        shorter than it claimed; 0xFFFF makes that read fail. */
    struct StreamPlan
    {
        std::vector<uint16_t> readSizes;
        std::vector<uint8_t> bytes;

        static constexpr uint16_t failingRead = 0xFFFF;

        static StreamPlan parse (const uint8_t* data, size_t size)
        {
            StreamPlan plan;
            size_t at = 0;
            const size_t count = size > 0 ? data[at++] % 16u : 0u;

            for (size_t i = 0; i < count && at + 2 <= size; ++i, at += 2)
                plan.readSizes.push_back ((uint16_t) (data[at] | (data[at + 1] << 8)));

            plan.bytes.assign (data + at, data + size);
            return plan;
        }

        std::vector<uint8_t> serialise() const
        {
            std::vector<uint8_t> out { (uint8_t) readSizes.size() };

            for (const auto s : readSizes)
            {
                out.push_back ((uint8_t) (s & 0xFF));
                out.push_back ((uint8_t) (s >> 8));
            }

            out.insert (out.end(), bytes.begin(), bytes.end());
            return out;
        }
    };

    //==============================================================================
    /** Text as a host hands it over to be parsed into a parameter value.

        Byte 0, bit 0: 0 for UTF-8 (CLAP's text_to_value), 1 for UTF-16 little-endian (VST3's
        getParamValueByString); the rest is the text, up to its first terminating zero. */
    struct HostText
    {
        bool utf16 = false;
        std::vector<uint8_t> bytes;

        static HostText parse (const uint8_t* data, size_t size)
        {
            HostText text;

            if (size == 0)
                return text;

            text.utf16 = (data[0] & 1) != 0;
            text.bytes.assign (data + 1, data + size);
            return text;
        }

        std::vector<uint8_t> serialise() const
        {
            std::vector<uint8_t> out { (uint8_t) (utf16 ? 1 : 0) };
            out.insert (out.end(), bytes.begin(), bytes.end());
            return out;
        }

        static HostText ofUtf8 (const std::string& s) { return { false, std::vector<uint8_t> (s.begin(), s.end()) }; }

        static HostText ofUtf16 (const std::u16string& s)
        {
            HostText text { true, {} };

            for (const auto c : s)
            {
                text.bytes.push_back ((uint8_t) (c & 0xFF));
                text.bytes.push_back ((uint8_t) (c >> 8));
            }

            return text;
        }
    };
} // namespace varnel::fuzz
