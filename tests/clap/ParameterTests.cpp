// The nine parameters as a CLAP host sees them: ids, infos, defaults, values and texts.

#include "ClapHost.h"
#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace clap_test;

namespace
{
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        double defaultValue; // normalised
    };

    const ExpectedParameter expectedParameters[] {
        { "cutoff", "Cutoff", 1.0 },
        { "resonance", "Resonance", 0.0 },
        { "drive", "Drive", 0.0 },
        { "makeupGain", "Makeup Gain", 0.0 },
        { "core", "Filter Core", 0.0 },
        { "varnelColor", "Varnel Color", 0.0 },
        { "mode", "Filter Mode", 0.0 },
        { "slope", "Filter Slope", 1.0 },
        { "oversampling", "Oversampling", 1.0 },
    };

    class ClapParameters : public ::testing::Test
    {
    protected:
        std::string text (const char* id, double value, uint32_t size = 256) const
        {
            std::vector<char> buffer (size, '#');

            if (! params->value_to_text (plugin.get(), idForParameter (id), value, buffer.data(), size))
                return "<refused>";

            return buffer.data();
        }

        double parse (const char* id, const char* display) const
        {
            double value = -1.0;
            return params->text_to_value (plugin.get(), idForParameter (id), display, &value) ? value : NAN;
        }

        EntryScope entry;
        TestHost host;
        Plugin plugin { entry, host };
        const clap_plugin_params_t* params = plugin.params();
    };
} // namespace

TEST_F (ClapParameters, InfosInLayoutOrder)
{
    ASSERT_EQ (params->count (plugin.get()), 9u);

    for (uint32_t i = 0; i < 9; ++i)
    {
        const auto& expected = expectedParameters[i];
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (plugin.get(), i, &info));

        // The id is JUCE's 32-bit hash of the ID string: projects saved with automation
        // depend on it never changing.
        EXPECT_EQ (info.id, idForParameter (expected.id)) << expected.id;
        EXPECT_STREQ (info.name, expected.name);
        EXPECT_STREQ (info.module, "");
        EXPECT_EQ (info.flags, (clap_param_info_flags) CLAP_PARAM_IS_AUTOMATABLE) << expected.id;
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 1.0);
        EXPECT_NEAR (info.default_value, expected.defaultValue, 1.0e-6) << expected.id;

        // A new instance holds its defaults.
        EXPECT_NEAR (plugin.value (info.id), expected.defaultValue, 1.0e-6) << expected.id;
    }

    clap_param_info_t info {};
    EXPECT_FALSE (params->get_info (plugin.get(), 9, &info));
}

TEST_F (ClapParameters, IdsAreUniqueAndValid)
{
    std::set<clap_id> ids;

    for (uint32_t i = 0; i < params->count (plugin.get()); ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (plugin.get(), i, &info));
        EXPECT_NE (info.id, CLAP_INVALID_ID);
        EXPECT_TRUE (ids.insert (info.id).second) << "duplicate id " << info.id;
    }

    EXPECT_EQ (ids.size(), 9u);

    double value = 0.0;
    EXPECT_FALSE (params->get_value (plugin.get(), CLAP_INVALID_ID, &value));
    EXPECT_FALSE (params->get_value (plugin.get(), idForParameter ("bypass"), &value));
}

TEST_F (ClapParameters, TextsOfNormalisedValues)
{
    struct Case
    {
        const char* id;
        double value;
        const char* text;
    };

    // The same texts the VST3 module shows: the JUCE parameters' own.
    const Case cases[] {
        { "cutoff", 0.0, "20.0" },           { "cutoff", 0.5, "1000.0" },       { "cutoff", 1.0, "20000.0" },
        { "resonance", 0.0, "0" },           { "resonance", 0.5, "50" },        { "resonance", 1.0, "100" },
        { "drive", 0.0, "0.0" },             { "drive", 0.5, "50.0" },          { "drive", 1.0, "100.0" },
        { "makeupGain", 0.5, "6.00" },       { "makeupGain", 1.0, "12.00" },    { "core", 0.0, "Varnel Core" },
        { "core", 1.0, "Clean Core" },       { "varnelColor", 1.0, "Vintage" }, { "mode", 0.0, "LowPass" },
        { "mode", 0.5, "HighPass" },         { "mode", 1.0, "BandPass" },       { "slope", 0.0, "6 dB/oct" },
        { "slope", 0.5, "18 dB/oct" },       { "slope", 1.0, "24 dB/oct" },     { "oversampling", 0.0, "Off" },
        { "oversampling", 1.0, "2x" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (text (c.id, c.value), c.text) << c.id << " at " << c.value;
}

TEST_F (ClapParameters, TypedTextsBecomeNormalisedValues)
{
    struct Case
    {
        const char* id;
        const char* text;
        double value;
    };

    const Case cases[] {
        { "cutoff", "1000", 0.5 },     { "cutoff", "1k", 0.0 },        { "resonance", "50", 0.5 },
        { "resonance", "150", 1.0 },   { "drive", "-20", 0.0 },        { "makeupGain", "6", 0.5 },
        { "core", "Clean Core", 1.0 }, { "mode", "BandPass", 1.0 },    { "mode", "lowpass", 0.0 },
        { "slope", "18 dB/oct", 0.5 }, { "oversampling", "Off", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (parse (c.id, c.text), c.value, 1.0e-4) << c.id << " from \"" << c.text << "\"";
}

TEST_F (ClapParameters, TextThatIsNotUtf8IsRefused)
{
    // A lead byte without its continuation bytes made JUCE's string conversion write past the
    // end of its buffer; such text is refused, for every kind of parameter.
    const char* const texts[] = { "\xF0", "1000\xC3", "\xE2\x82", "50\xFF", "\x80" };

    for (const auto* id : { "cutoff", "resonance", "makeupGain", "mode" })
        for (const auto* t : texts)
            EXPECT_TRUE (std::isnan (parse (id, t))) << id << " from \"" << t << "\"";

    // Valid text beyond ASCII is still read.
    EXPECT_NEAR (parse ("cutoff", "1000\xC2\xA0Hz"), 0.5, 1.0e-4);
}

TEST_F (ClapParameters, TextRoundTripsAreStable)
{
    for (const auto& p : expectedParameters)
    {
        for (const double value : { 0.0, 0.1, 0.25, 0.333, 0.5, 0.77, 1.0 })
        {
            const auto shown = text (p.id, value);
            const auto parsed = parse (p.id, shown.c_str());
            ASSERT_FALSE (std::isnan (parsed)) << p.id << " " << shown;
            EXPECT_GE (parsed, 0.0);
            EXPECT_LE (parsed, 1.0);
            EXPECT_EQ (text (p.id, parsed), shown) << p.id << " at " << value;
        }
    }
}

TEST_F (ClapParameters, TextsFitTheHostsBuffer)
{
    // A host with room for four characters gets the cutoff cut down, and never an overrun.
    std::vector<char> buffer (8, '#');
    ASSERT_TRUE (params->value_to_text (plugin.get(), idForParameter ("cutoff"), 0.5, buffer.data(), 5));
    EXPECT_STREQ (buffer.data(), "1000");
    EXPECT_EQ (buffer[5], '#');

    ASSERT_TRUE (params->value_to_text (plugin.get(), idForParameter ("core"), 1.0, buffer.data(), 4));
    EXPECT_STREQ (buffer.data(), "Cle");

    EXPECT_EQ (text ("cutoff", 0.5, 1), "");
    EXPECT_EQ (text ("bypass", 0.5), "<refused>");
    EXPECT_TRUE (std::isnan (parse ("bypass", "1")));
}

TEST_F (ClapParameters, FlushedValuesAreTakenWhileInactive)
{
    plugin.flushValues ({ { idForParameter ("cutoff"), 0.25 }, { idForParameter ("mode"), 1.0 },
                          { idForParameter ("bypass"), 1.0 }, { idForParameter ("drive"), 7.0 } });

    EXPECT_NEAR (plugin.value (idForParameter ("cutoff")), 0.25, 1.0e-4);
    EXPECT_EQ (text ("mode", plugin.value (idForParameter ("mode"))), "BandPass");

    // Out-of-range values are clamped into the normalised range.
    EXPECT_EQ (plugin.value (idForParameter ("drive")), 1.0);

    // The host set these itself: nothing is requested back.
    host.pump (std::chrono::milliseconds (50));
    EXPECT_EQ (host.flushRequests, 0);
}

//==============================================================================
// A host (or another plug-in in the same process) may set a global C++ locale that writes
// 1512.8 as "1.512,8"; the texts a host shows stay the ones of the classic locale.

namespace
{
    struct TypedText
    {
        const char* id;
        const char* text;
    };

    // Values whose texts have fractional digits, in every continuous parameter.
    const TypedText fractionalTexts[] {
        { "cutoff", "1512.8" },
        { "resonance", "7.07249" },
        { "drive", "70.8" },
        { "makeupGain", "10.08" },
    };

    /** 1512.8 with one decimal, from a stream made now: "1.512,8" once the comma locale is in
        effect for every stream made in this process, the module's included. */
    std::string streamedNow()
    {
        std::ostringstream stream;
        stream << std::fixed << std::setprecision (1) << 1512.8;
        return stream.str();
    }
} // namespace

TEST_F (ClapParameters, TextsUnderACommaLocaleAreTheClassicTexts)
{
    // The ends, the quarters and the fractional values, for every parameter.
    std::vector<double> values { 0.0, 0.25, 0.5, 0.75, 1.0 };

    for (const auto& t : fractionalTexts)
    {
        const auto value = parse (t.id, t.text);
        ASSERT_FALSE (std::isnan (value)) << t.id;
        EXPECT_EQ (text (t.id, value), t.text) << t.id;
        values.push_back (value);
    }

    std::vector<std::string> classic;

    for (const auto& p : expectedParameters)
        for (const auto v : values)
            classic.push_back (text (p.id, v));

    const varnel::test::ScopedCommaLocale commaLocale;
    ASSERT_EQ (streamedNow(), "1.512,8");

    size_t i = 0;

    for (const auto& p : expectedParameters)
    {
        for (size_t v = 0; v < values.size(); ++v)
        {
            const auto& expected = classic[i++];
            const auto shown = text (p.id, values[v]);
            EXPECT_EQ (shown, expected) << p.id << " at value " << v;
            EXPECT_EQ (shown.find (','), std::string::npos) << p.id << " at value " << v;
        }
    }
}

TEST_F (ClapParameters, TypedTextsUnderACommaLocaleReadAsInTheClassicLocale)
{
    std::vector<double> classic;

    for (const auto& t : fractionalTexts)
        classic.push_back (parse (t.id, t.text));

    const varnel::test::ScopedCommaLocale commaLocale;
    ASSERT_EQ (streamedNow(), "1.512,8");

    for (size_t i = 0; i < classic.size(); ++i)
    {
        const auto& t = fractionalTexts[i];
        const auto value = parse (t.id, t.text);
        EXPECT_EQ (value, classic[i]) << t.id << " from \"" << t.text << "\"";
        EXPECT_EQ (text (t.id, value), t.text) << t.id;
    }
}
