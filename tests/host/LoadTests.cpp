#include "HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// The built bundle as a host application meets it through JUCE's VST3 hosting: the scanned
// description, the bus layouts it takes, and audio at the usual rates and block sizes.

namespace
{
    void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    }

    struct Output
    {
        bool allFinite = true;
        double energy = 0.0;
    };

    /** Feeds noise through the plug-in in blocks of the given size; what came out. */
    Output processNoise (juce::AudioPluginInstance& plugin, int numChannels, int blockSize, int totalSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (42);
        Output out;

        for (int done = 0; done < totalSamples; done += blockSize)
        {
            fillWithNoise (buffer, random);
            plugin.processBlock (buffer, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float s = buffer.getSample (ch, i);
                    out.allFinite = out.allFinite && std::isfinite (s);
                    out.energy += (double) s * s;
                }
        }

        return out;
    }

    juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    }
} // namespace

TEST (Vst3Load, ScannedDescriptionIsAFilterEffectWithoutMidi)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, varnel::test::builtVst3Bundle().getFullPathName());

    // The controller class is not a plug-in of its own: the scan finds exactly one.
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found.getFirst();

    EXPECT_EQ (d.name, "Varnel Filter Oru");
    EXPECT_EQ (d.descriptiveName, "Varnel Filter Oru");
    EXPECT_EQ (d.manufacturerName, "Brenvik");
    EXPECT_EQ (d.version, "0.9.0");
    EXPECT_EQ (d.category, "Fx|Filter");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto plugin = varnel::test::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Varnel Filter Oru");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_FALSE (plugin->isMidiEffect());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

TEST (Vst3Load, MonoAndStereoAreTakenMixedLayoutsAreNot)
{
    auto plugin = varnel::test::loadBuiltVst3();
    ASSERT_NE (plugin, nullptr);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };

    const Case cases[] = {
        { "mono in, mono out", layout (mono, mono), true },
        { "stereo in, stereo out", layout (stereo, stereo), true },
        { "mono in, stereo out", layout (mono, stereo), false },
        { "stereo in, mono out", layout (stereo, mono), false },
    };

    // Asked while inactive, the hosting passes each question on to the plug-in itself.
    for (const auto& c : cases)
        EXPECT_EQ (plugin->checkBusesLayoutSupported (c.layout), c.accepted) << c.name;

    // A refused layout leaves the current one in place.
    EXPECT_FALSE (plugin->setBusesLayout (layout (mono, stereo)));
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);

    // Mono is taken and then processed as mono.
    ASSERT_TRUE (plugin->setBusesLayout (layout (mono, mono)));
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 1);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 1);

    plugin->prepareToPlay (48000.0, 256);
    const auto out = processNoise (*plugin, 1, 256, 4096);
    plugin->releaseResources();
    EXPECT_TRUE (out.allFinite);
    EXPECT_GT (out.energy, 1.0);
}

TEST (Vst3Load, NoiseStaysFiniteAtEveryRateAndBlockSize)
{
    auto plugin = varnel::test::loadBuiltVst3 (44100.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 9);

    struct Setting
    {
        const char* name;
        float normalised[9]; // in layout order: cutoff .. oversampling
    };

    // Defaults; the ladder core pushed hard (resonance and drive at their tops, vintage drift,
    // 2x); the clean core as a resonant band-pass at the host rate.
    const Setting settings[] = {
        { "defaults", { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f } },
        { "ladder at full resonance and drive", { 0.5f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f } },
        { "clean band-pass without oversampling", { 0.3f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f } },
    };

    for (const auto& setting : settings)
    {
        for (int i = 0; i < 9; ++i)
            params[i]->setValueNotifyingHost (setting.normalised[i]);

        for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        {
            for (const int blockSize : { 1, 64, 512, 4096 })
            {
                plugin->prepareToPlay (sampleRate, blockSize);
                const auto out = processNoise (*plugin, 2, blockSize, juce::jmax (4096, 2 * blockSize));
                plugin->releaseResources();

                const auto where = juce::String (setting.name) + ", " + juce::String (sampleRate) + " Hz, block " + juce::String (blockSize);
                EXPECT_TRUE (out.allFinite) << where;
                EXPECT_GT (out.energy, 0.01) << where;
            }
        }
    }
}

namespace
{
    /** A 1 kHz sine on the left, 300 Hz on the right, from sample `start` on. */
    void fillTones (juce::AudioBuffer<float>& buffer, int start, double sampleRate)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = (start + i) / sampleRate;
            buffer.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t)));
            buffer.setSample (1, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 300.0 * t)));
        }
    }
} // namespace

TEST (Vst3Load, NonFiniteInputNeverSilencesTheFilter)
{
    // NaN and infinities in the host's buffer, through the built module: the clean core (which
    // once stayed NaN for good after a single one) and the ladder, every mode and slope, 2x on
    // and off. Every output sample is finite, and 10 ms after the last bad sample the output is
    // again within -80 dB of what the same instance gives for the tones without them.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256, numBlocks = 16, damagedBlock = 2;
    constexpr int recoveredFrom = damagedBlock + 3; // 10 ms and more after the last bad sample

    auto plugin = varnel::test::loadBuiltVst3 (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 9);

    // In layout order: cutoff (1 kHz), resonance; core 4, mode 6, slope 7, oversampling 8.
    params[0]->setValueNotifyingHost (0.5f);
    params[1]->setValueNotifyingHost (0.4f);

    /** Prepares afresh (which clears every filter state) and plays the tones; the output. */
    auto play = [&] (float bad)
    {
        plugin->prepareToPlay (rate, blockSize);
        std::vector<juce::AudioBuffer<float>> out;
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            fillTones (buffer, b * blockSize, rate);

            if (b == damagedBlock)
            {
                buffer.setSample (0, 10, bad);
                buffer.setSample (1, 200, bad);
                for (int i = 100; i < 140; ++i)
                    buffer.setSample (0, i, bad);
            }

            plugin->processBlock (buffer, midi);
            out.push_back (buffer);
        }

        plugin->releaseResources();
        return out;
    };

    for (const float core : { 1.0f, 0.0f })
        for (const float mode : { 0.0f, 0.5f, 1.0f })
            for (const float slope : { 0.0f, 0.5f, 1.0f })
                for (const float oversampling : { 0.0f, 1.0f })
                {
                    params[4]->setValueNotifyingHost (core);
                    params[6]->setValueNotifyingHost (mode);
                    params[7]->setValueNotifyingHost (slope);
                    params[8]->setValueNotifyingHost (oversampling);
                    play (0.0f); // takes the new values, so the runs below start alike

                    const auto clean = play (0.0f);

                    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
                    {
                        const auto where = juce::String (core == 1.0f ? "clean" : "ladder") + ", mode " + juce::String (mode) + ", slope "
                                           + juce::String (slope) + ", oversampling " + juce::String (oversampling) + ", bad sample "
                                           + juce::String (bad);
                        const auto damaged = play (bad);
                        float worstAfter = 0.0f;

                        for (int b = 0; b < numBlocks; ++b)
                            for (int ch = 0; ch < 2; ++ch)
                                for (int i = 0; i < blockSize; ++i)
                                {
                                    const float s = damaged[(size_t) b].getSample (ch, i);
                                    ASSERT_TRUE (std::isfinite (s)) << where << ": block " << b << ", channel " << ch << ", sample " << i;
                                    if (b >= recoveredFrom)
                                        worstAfter = std::max (worstAfter, std::abs (s - clean[(size_t) b].getSample (ch, i)));
                                }

                        EXPECT_LT (worstAfter, 0.5f * 1e-4f) << where;
                    }
                }
}
