// Input no real signal has: NaN, infinities and huge finite samples. None may reach a filter
// state, the output stays finite while they arrive, and the filters run on afterwards.

#include "InputGuard.h"
#include "TestHelpers.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>

using namespace testing_helpers;

namespace
{
    constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    struct Voice
    {
        const char* name;
        float core, colour;
    };
    constexpr Voice voices[] = { { "ladder Now", 0.0f, 0.0f }, { "ladder Vintage", 0.0f, 1.0f }, { "clean", 1.0f, 0.0f } };

    struct Scenario
    {
        Voice voice;
        int mode = 0, slope = 0;
        float oversampling = 0.0f, cutoff = 2000.0f, resonance = 0.3f, drive = 1.0f, makeup = 0.0f;

        std::string describe() const
        {
            return std::string (voice.name) + ", mode " + std::to_string (mode) + ", slope " + std::to_string (slope)
                   + (oversampling == 1.0f ? ", 2x" : ", 1x");
        }
    };

    /** A prepared stereo processor at 48 kHz with the setup's values, taken by a first block. */
    std::unique_ptr<VarnelFilterOruAudioProcessor> preparedProcessor (const Scenario& s, int blockSize)
    {
        auto p = std::make_unique<VarnelFilterOruAudioProcessor>();
        setParam (*p, "core", s.voice.core);
        setParam (*p, "varnelColor", s.voice.colour);
        setParam (*p, "mode", (float) s.mode);
        setParam (*p, "slope", (float) s.slope);
        setParam (*p, "oversampling", s.oversampling);
        setParam (*p, "cutoff", s.cutoff);
        setParam (*p, "resonance", s.resonance);
        setParam (*p, "drive", s.drive);
        setParam (*p, "makeupGain", s.makeup);
        p->prepareToPlay (48000.0, blockSize);
        return p;
    }

    /** Runs the signal through in blocks; the output, both channels end to end. */
    std::vector<float> render (VarnelFilterOruAudioProcessor& p, const std::vector<float>& left, const std::vector<float>& right, int blockSize)
    {
        std::vector<float> out;
        juce::MidiBuffer midi;

        for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, left.size() - start);
            juce::AudioBuffer<float> b (2, n);
            b.copyFrom (0, 0, left.data() + start, n);
            b.copyFrom (1, 0, right.data() + start, n);
            p.processBlock (b, midi);
            out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + n);
            out.insert (out.end(), b.getReadPointer (1), b.getReadPointer (1) + n);
        }

        return out;
    }

    bool allFinite (const std::vector<float>& v)
    {
        return std::all_of (v.begin(), v.end(), [] (float x)
                            { return std::isfinite (x); });
    }

    std::vector<Scenario> everySetup()
    {
        std::vector<Scenario> all;
        for (const auto& voice : voices)
            for (int mode = 0; mode < 3; ++mode)
                for (int slope = 0; slope < 3; ++slope)
                    for (float oversampling : { 0.0f, 1.0f })
                    {
                        Scenario s { voice };
                        s.mode = mode;
                        s.slope = slope;
                        s.oversampling = oversampling;
                        all.push_back (s);
                    }
        return all;
    }
} // namespace

//==============================================================================
TEST (InputGuard, EachKindOfSample)
{
    const float limit = varnel::inputLimit;
    const float denormal = std::numeric_limits<float>::denorm_min();

    struct Case
    {
        float in, out;
    };
    const Case cases[] = {
        { 0.5f, 0.5f },
        { -0.75f, -0.75f },
        { 0.0f, 0.0f },
        { denormal, denormal },
        { 64.0f, 64.0f },
        { limit, limit },
        { -limit, -limit },
        { std::nextafter (limit, infinity), limit },
        { 1e30f, limit },
        { -1e30f, -limit },
        { FLT_MAX, limit },
        { -FLT_MAX, -limit },
        { infinity, 0.0f },
        { -infinity, 0.0f },
        { quietNaN, 0.0f },
        { -quietNaN, 0.0f },
        { std::numeric_limits<float>::signaling_NaN(), 0.0f },
    };

    // Every case at every position of a block of odd length and at an odd start, so the
    // vectorised body and its scalar tail both see each one.
    constexpr size_t length = 23;

    for (const auto& c : cases)
        for (size_t at = 0; at < length; ++at)
        {
            float block[length + 1];
            std::fill (block, block + length + 1, 0.25f);
            block[1 + at] = c.in;

            // Only a block that needs changing is written to.
            const bool changes = std::memcmp (&c.in, &c.out, sizeof (float)) != 0;
            ASSERT_EQ (varnel::needsGuarding (block + 1, length), changes) << c.in << " at " << at;

            varnel::guardInput (block + 1, length);

            ASSERT_EQ (std::memcmp (&block[1 + at], &c.out, sizeof (float)), 0) << c.in << " at " << at << " gave " << block[1 + at];
            for (size_t i = 0; i <= length; ++i)
                if (i != 1 + at)
                    ASSERT_EQ (block[i], 0.25f) << c.in << " at " << at << " touched " << i;
        }

    // The sign of a zero is kept too.
    float negativeZero = -0.0f;
    varnel::guardInput (&negativeZero, 1);
    EXPECT_TRUE (std::signbit (negativeZero));
}

//==============================================================================
TEST (Utf8, WellFormedOrNot)
{
    // Unicode's table of well-formed byte sequences, its edges from both sides.
    struct Case
    {
        std::string bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        { "", true },
        { "plain ASCII 0123", true },
        { "\xC2\x80 \xDF\xBF", true }, // U+0080, U+07FF
        { "\xE0\xA0\x80 \xEF\xBF\xBF", true }, // U+0800, U+FFFF
        { "\xED\x9F\xBF \xEE\x80\x80", true }, // either side of the surrogates
        { "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true }, // U+10000, U+10FFFF
        { "\x80", false }, // a continuation byte alone
        { "a\xC3", false }, // cut short at the end
        { "\xE2\x82", false },
        { "\xF0\x9F\x98", false },
        { "\xC3(", false }, // not followed by a continuation
        { "\xC0\xB2", false }, // overlong '2'
        { "\xC1\xBF", false },
        { "\xE0\x9F\xBF", false }, // overlong U+07FF
        { "\xF0\x8F\xBF\xBF", false }, // overlong U+FFFF
        { "\xED\xA0\x80", false }, // a surrogate
        { "\xF4\x90\x80\x80", false }, // beyond U+10FFFF
        { "\xF5\x80\x80\x80", false },
        { "\xFF", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (varnel::isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed) << c.bytes;

    // Only the bytes given count: a sequence cut short by the length is not well-formed.
    EXPECT_FALSE (varnel::isWellFormedUtf8 ("\xC3\xA9", 1));
    EXPECT_TRUE (varnel::isWellFormedUtf8 ("\xC3\xA9\xFF", 2));
}

TEST (Utf8, MadeWellFormed)
{
    // U+1F39B as UTF-8, and as the two surrogates D83C DF9B each written as three bytes.
    const std::string knobs = "\xF0\x9F\x8E\x9B", surrogatePair = "\xED\xA0\xBC\xED\xBE\x9B";
    const std::string replacement = "\xEF\xBF\xBD";

    struct Case
    {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        { "plain ASCII", "Warm LPF", "Warm LPF" },
        { "well-formed text of every length", "\xC3\xA9\xE9\x9F\xB3" + knobs, "\xC3\xA9\xE9\x9F\xB3" + knobs },
        { "a surrogate pair", "a" + surrogatePair + "b", "a" + knobs + "b" },
        { "the lowest and the highest pair", "\xED\xA0\x80\xED\xB0\x80 \xED\xAF\xBF\xED\xBF\xBF", "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF" },
        { "a lone high surrogate", "a\xED\xA0\xBC" "b", "a" + replacement + "b" },
        { "a lone low surrogate", "a\xED\xBE\x9B", "a" + replacement },
        { "a pair the wrong way round", "\xED\xBE\x9B\xED\xA0\xBC", replacement + replacement },
        { "a high surrogate at the end", "\xED\xA0\xBC", replacement },
        { "two high surrogates, then a pair", "\xED\xA0\xBC" + surrogatePair, replacement + knobs },
        { "an overlong '<'", "a\xC0\xBC" "b", "a" + replacement + "b" },
        { "an overlong U+FFFF", "\xF0\x8F\xBF\xBF", replacement },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80!", replacement + "!" },
        { "stray continuation bytes", "\x80\xBF", replacement + replacement },
        { "bytes that start nothing", "\xF8\xFF", replacement + replacement },
        { "cut short before ASCII", "\xE2\x82(", replacement + "(" },
        { "cut short at the end", "x\xF0\x9F\x8E", "x" + replacement },
    };

    for (const auto& c : cases)
    {
        const auto out = varnel::toWellFormedUtf8 (c.in.data(), c.in.size());
        EXPECT_EQ (out, c.out) << c.what;
        EXPECT_TRUE (varnel::isWellFormedUtf8 (out.data(), out.size())) << c.what;
    }
}

//==============================================================================
TEST (BadInput, NonFiniteSamplesAreSilenceAndLatchNothing)
{
    // Every core, colour, mode, slope and oversampling setting, with NaN or an infinity on a
    // single sample, on a run of samples across a block boundary, and on one channel only.
    // The output must be exactly what the same input with silence in those places gives: so
    // it is finite, and no state (the oversampler's, the cores') ever saw the bad value. And
    // 5 ms after the last bad sample it is back within -80 dB of the output without them.
    constexpr double fs = 48000.0;
    constexpr int blockSize = 128, length = 4800;
    constexpr int settle = 240; // 5 ms
    const auto left = sine (length, fs, 440.0, 0.5), right = sine (length, fs, 1250.0, 0.25);

    struct Damage
    {
        int channel, from, count;
    };
    const Damage damage[] = { { 0, 300, 1 }, { 1, 1000, 1 }, { 0, 1500, 200 }, { 1, 1500, 200 }, { 0, 2040, 3 } };
    const int lastBad = 2042;

    for (const float bad : { quietNaN, infinity, -infinity })
        for (const auto& s : everySetup())
        {
            auto damagedLeft = left, damagedRight = right, silencedLeft = left, silencedRight = right;
            for (const auto& d : damage)
                for (int n = d.from; n < d.from + d.count; ++n)
                {
                    (d.channel == 0 ? damagedLeft : damagedRight)[(size_t) n] = bad;
                    (d.channel == 0 ? silencedLeft : silencedRight)[(size_t) n] = 0.0f;
                }

            const auto damaged = render (*preparedProcessor (s, blockSize), damagedLeft, damagedRight, blockSize);
            const auto silenced = render (*preparedProcessor (s, blockSize), silencedLeft, silencedRight, blockSize);
            const auto clean = render (*preparedProcessor (s, blockSize), left, right, blockSize);

            ASSERT_TRUE (allFinite (damaged)) << s.describe() << ", bad sample " << bad;
            ASSERT_EQ (damaged, silenced) << s.describe() << ", bad sample " << bad;

            // Output is blockwise: left then right of each block.
            float worstAfter = 0.0f;
            for (size_t i = 0; i < damaged.size(); ++i)
            {
                const size_t block = i / (2 * blockSize), within = i % (2 * blockSize);
                const size_t sample = block * blockSize + within % blockSize;
                if (sample >= (size_t) (lastBad + settle))
                    worstAfter = std::max (worstAfter, std::abs (damaged[i] - clean[i]));
            }
            EXPECT_LT (worstAfter, 0.5f * 1e-4f) << s.describe() << ", bad sample " << bad;
        }
}

TEST (BadInput, HugeFiniteSamplesKeepTheOutputFinite)
{
    // The loudest settings (full resonance, drive and make-up) and the hardest input: a square
    // wave at the largest float near the cutoff, then 1e30, then a sine again. The output stays
    // finite and bounded while it lasts, and a second later the filter plays the sine as a
    // fresh one does.
    constexpr double fs = 48000.0;
    constexpr int blockSize = 256, burst = 2400, length = 2 * 48000;
    const auto tone = sine (length, fs, 300.0, 0.5);

    for (auto s : everySetup())
    {
        s.cutoff = 1000.0f;
        s.resonance = 0.75f;
        s.drive = 10.0f;
        s.makeup = 12.0f;

        auto input = tone;
        for (int n = 0; n < burst; ++n)
            input[(size_t) n] = (n / 24) % 2 == 0 ? FLT_MAX : -FLT_MAX; // 1 kHz
        for (int n = burst; n < 2 * burst; ++n)
            input[(size_t) n] = n % 2 == 0 ? 1e30f : -1e30f;

        const auto out = render (*preparedProcessor (s, blockSize), input, input, blockSize);
        const auto fresh = render (*preparedProcessor (s, blockSize), tone, tone, blockSize);
        ASSERT_TRUE (allFinite (out)) << s.describe();

        float loudest = 0.0f, worstLate = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
        {
            loudest = std::max (loudest, std::abs (out[i]));
            if (i >= out.size() / 2)
                worstLate = std::max (worstLate, std::abs (out[i] - fresh[i]));
        }

        // The input limit times the largest gain the filters can have, with room for overshoot.
        EXPECT_LT (loudest, 1e9f) << s.describe();
        EXPECT_LT (worstLate, 1e-4f) << s.describe();
    }
}

TEST (BadInput, NaNParameterValuesLeaveTheSettingsInEffect)
{
    // A host that sets a parameter to NaN (the formats pass it on) must not get what the clamps
    // would make of it: the top of every range, full resonance, drive and make-up at once.
    // The settings in effect stay, and the sound with them.
    constexpr double fs = 48000.0;
    constexpr int blockSize = 256;
    const auto tone = sine (4 * blockSize, fs, 440.0, 0.5);

    for (const auto& voice : voices)
    {
        Scenario s { voice };
        s.mode = 1;
        s.slope = 1;
        s.resonance = 0.2f;
        s.drive = 2.0f;
        s.makeup = 1.5f;

        auto withNaN = preparedProcessor (s, blockSize), without = preparedProcessor (s, blockSize);
        const std::vector<float> first (tone.begin(), tone.begin() + blockSize), rest (tone.begin() + blockSize, tone.end());
        render (*withNaN, first, first, blockSize);
        render (*without, first, first, blockSize);

        for (const auto* id : { "cutoff", "resonance", "drive", "makeupGain" })
            withNaN->apvts.getParameter (id)->setValueNotifyingHost (quietNaN);

        EXPECT_EQ (render (*withNaN, rest, rest, blockSize), render (*without, rest, rest, blockSize)) << voice.name;
        EXPECT_FLOAT_EQ (withNaN->engine.cutoff, 2000.0f) << voice.name;
        EXPECT_FLOAT_EQ (withNaN->engine.resonance, 0.2f) << voice.name;
        EXPECT_FLOAT_EQ (withNaN->engine.drive, 2.0f) << voice.name;
        EXPECT_NEAR (withNaN->engine.makeupDb, 1.5f, 1e-6f) << voice.name;
    }
}
