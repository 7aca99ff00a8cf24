#include "HostFixture.h"

#include <gtest/gtest.h>

// The parameter list as the host sees it: names and order, default texts, and typed text read
// back by the plug-in.

namespace
{
    struct Listed
    {
        const char* name;
        const char* defaultText;
    };

    const Listed listed[] = {
        { "Cutoff", "20000.0" },
        { "Resonance", "0" },
        { "Drive", "0.0" },
        { "Makeup Gain", "0.00" },
        { "Filter Core", "Varnel Core" },
        { "Varnel Color", "Now" },
        { "Filter Mode", "LowPass" },
        { "Filter Slope", "24 dB/oct" },
        { "Oversampling", "2x" },
        { "Bypass", "Off" },
    };
} // namespace

TEST (Vst3Parameters, NineInLayoutOrderThenTheBypass)
{
    auto plugin = varnel::test::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);

    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 10);

    for (int i = 0; i < params.size(); ++i)
    {
        EXPECT_EQ (params[i]->getName (100), listed[i].name) << "index " << i;
        EXPECT_EQ (params[i]->getLabel(), "") << listed[i].name;
        EXPECT_EQ (params[i]->getCurrentValueAsText(), listed[i].defaultText) << listed[i].name;
        EXPECT_EQ (params[i]->getText (params[i]->getDefaultValue(), 100), listed[i].defaultText) << listed[i].name;
        EXPECT_TRUE (params[i]->isAutomatable()) << listed[i].name;
    }

    // The last entry is the bypass the VST3 client supplies, and the host knows it as such.
    EXPECT_EQ (plugin->getBypassParameter(), params[9]);
}

TEST (Vst3Parameters, TypedTextRoundTrips)
{
    auto plugin = varnel::test::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 10);

    struct Case
    {
        int index;
        const char* typed;
        float normalised;
        const char* shown;
    };

    // Normalised values: cutoff is skewed so 1000 Hz sits at the middle; resonance and drive
    // read as 0 .. 100 over their whole range; the choices step evenly.
    const Case cases[] = {
        { 0, "1000", 0.5f, "1000.0" },
        { 0, "20", 0.0f, "20.0" },
        { 0, "1k", 0.0f, "20.0" },
        { 1, "50", 0.5f, "50" },
        { 1, "150", 1.0f, "100" },
        { 2, "50", 0.5f, "50.0" },
        { 2, "-20", 0.0f, "0.0" },
        { 3, "6", 0.5f, "6.00" },
        { 4, "Clean Core", 1.0f, "Clean Core" },
        { 5, "Vintage", 1.0f, "Vintage" },
        { 6, "HighPass", 0.5f, "HighPass" },
        { 6, "BandPass", 1.0f, "BandPass" },
        { 6, "bandpass", 0.0f, "LowPass" },
        { 7, "6 dB/oct", 0.0f, "6 dB/oct" },
        { 7, "18 dB/oct", 0.5f, "18 dB/oct" },
        { 8, "Off", 0.0f, "Off" },
        { 9, "On", 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        auto* param = params[c.index];
        const auto where = param->getName (100) + " typed \"" + c.typed + "\"";

        const float value = param->getValueForText (c.typed);
        EXPECT_NEAR (value, c.normalised, 1e-4f) << where;
        EXPECT_EQ (param->getText (value, 100), c.shown) << where;

        // Set through the host, the plug-in reports the same text for its current value.
        param->setValueNotifyingHost (value);
        EXPECT_EQ (param->getCurrentValueAsText(), c.shown) << where;
    }
}
