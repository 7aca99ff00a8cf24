#include "PluginProcessor.h"

#include <gtest/gtest.h>

TEST (Parameters, NewInstanceHoldsDefaults)
{
    VarnelFilterOruAudioProcessor p;
    auto raw = [&] (const char* id) { return p.apvts.getRawParameterValue (id)->load(); };
    EXPECT_FLOAT_EQ (raw ("cutoff"), 20000.0f);
    EXPECT_FLOAT_EQ (raw ("resonance"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("drive"), 1.0f);
    EXPECT_FLOAT_EQ (raw ("makeupGain"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("slope"), 2.0f);
    EXPECT_FLOAT_EQ (raw ("oversampling"), 1.0f);
}
