#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (Vst3Load, HostLoadsTheBundleAndProcessesABlock)
{
    auto plugin = varnel::test::loadBuiltVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);

    double energy = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
        {
            const float s = buffer.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (s));
            energy += (double) s * s;
        }

    // Default settings (20 kHz low-pass) pass noise through: the output is not silent.
    EXPECT_GT (energy, 1.0);
    plugin->releaseResources();
}
