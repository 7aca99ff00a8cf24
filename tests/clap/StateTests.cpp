// The host-saved state through clap.state: the processor's blob, whole and unchanged, across
// streams that move a few bytes at a time, and streams that end early or fail.

#include "ClapHost.h"
#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>

using namespace clap_test;

namespace
{
    class ClapState : public ::testing::Test
    {
    protected:
        EntryScope entry;
        TestHost host;
        Plugin plugin { entry, host };

        /** Values away from every default. */
        void setNonDefaultValues (const Plugin& p) const
        {
            p.flushValues ({ { idForParameter ("cutoff"), 0.25 },
                             { idForParameter ("resonance"), 0.5 },
                             { idForParameter ("drive"), 0.7 },
                             { idForParameter ("makeupGain"), 0.3 },
                             { idForParameter ("core"), 1.0 },
                             { idForParameter ("varnelColor"), 1.0 },
                             { idForParameter ("mode"), 0.5 },
                             { idForParameter ("slope"), 0.0 },
                             { idForParameter ("oversampling"), 0.0 } });
        }

        bool load (const Plugin& p, ReadStream& stream) const
        {
            return p.state()->load (p.get(), stream.get());
        }
    };

    uint32_t readLittleEndian32 (const std::vector<unsigned char>& bytes, size_t offset)
    {
        return (uint32_t) bytes[offset] | ((uint32_t) bytes[offset + 1] << 8) | ((uint32_t) bytes[offset + 2] << 16)
               | ((uint32_t) bytes[offset + 3] << 24);
    }
} // namespace

TEST_F (ClapState, SavesTheProcessorsBlobUnchanged)
{
    const auto whole = saveState (plugin);
    ASSERT_GT (whole.size(), 9u);

    // JUCE's binary XML: "VC2!", the text length, the text, a terminating zero; nothing of the
    // wrapper's own is added.
    EXPECT_EQ (std::memcmp (whole.data(), "VC2!", 4), 0);
    EXPECT_EQ (readLittleEndian32 (whole, 4), whole.size() - 9);
    EXPECT_EQ (whole.back(), 0);

    const std::string xml (whole.begin() + 8, whole.end() - 1);
    EXPECT_NE (xml.find ("<PARAMETERS>"), std::string::npos);

    for (const auto& id : parameterIds())
        EXPECT_NE (xml.find ("id=\"" + id + "\""), std::string::npos) << id;

    // A host stream taking 7 bytes per write gets the very same bytes.
    EXPECT_EQ (saveState (plugin, 7), whole);
}

TEST_F (ClapState, SaveFailsUnlessEveryByteWasWritten)
{
    WriteStream failing (7, 20);
    EXPECT_FALSE (plugin.state()->save (plugin.get(), failing.get()));

    WriteStream immediatelyFailing (SIZE_MAX, 0);
    EXPECT_FALSE (plugin.state()->save (plugin.get(), immediatelyFailing.get()));
}

TEST_F (ClapState, RestoresIntoASecondInstance)
{
    setNonDefaultValues (plugin);
    const auto saved = saveState (plugin);
    ASSERT_FALSE (saved.empty());

    TestHost otherHost;
    Plugin restored (entry, otherHost);
    ASSERT_TRUE (restored.isValid());

    // What the host knows of the second instance before the load: the defaults.
    const auto defaults = restored.allValues();
    ASSERT_NE (defaults, plugin.allValues());

    // The host hands the data over 7 bytes per read.
    ReadStream stream (saved, 7);
    ASSERT_TRUE (load (restored, stream));
    EXPECT_GT (stream.reads, (int) (saved.size() / 7));

    const auto expected = plugin.allValues();
    const auto actual = restored.allValues();

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (actual[i], expected[i]) << parameterIds()[i];

    EXPECT_EQ (saveState (restored), saved);

    // The host cannot read the blob, so it is told to read every value again, once, on the
    // main thread, and reading them then gives the saved instance's values.
    const auto rescans = otherHost.rescans();
    ASSERT_EQ (rescans.size(), 1u);
    EXPECT_EQ (rescans[0].flags, (clap_param_rescan_flags) CLAP_PARAM_RESCAN_VALUES);
    EXPECT_TRUE (rescans[0].onMainThread);
    EXPECT_EQ (rescans[0].values, expected);

    // The values themselves are not sent back as events.
    otherHost.pump (std::chrono::milliseconds (50));
    EXPECT_EQ (otherHost.flushRequests, 0);
    EXPECT_EQ (otherHost.rescans().size(), 1u);
}

TEST_F (ClapState, ALoadWhileProcessingAsksForOneRescanToo)
{
    setNonDefaultValues (plugin);
    const auto saved = saveState (plugin);

    TestHost otherHost;
    Plugin restored (entry, otherHost);
    ASSERT_TRUE (restored->activate (restored.get(), 48000.0, 1, 256));
    ASSERT_TRUE (restored->start_processing (restored.get()));

    AudioBlock block (256, true);
    block.fillSine (440.0, 48000.0, 0.5f);
    OutputEvents before;
    ASSERT_EQ (block.process (restored, nullptr, &before), CLAP_PROCESS_CONTINUE);

    ReadStream stream (saved);
    ASSERT_TRUE (load (restored, stream));

    const auto rescans = otherHost.rescans();
    ASSERT_EQ (rescans.size(), 1u);
    EXPECT_EQ (rescans[0].flags, (clap_param_rescan_flags) CLAP_PARAM_RESCAN_VALUES);
    EXPECT_TRUE (rescans[0].onMainThread);
    EXPECT_EQ (rescans[0].values, plugin.allValues());

    // The next block plays on with the loaded values, and no value goes out as an event.
    OutputEvents after;
    ASSERT_EQ (block.process (restored, nullptr, &after), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (block.outputIsFinite());
    EXPECT_TRUE (after.events.empty());
    EXPECT_EQ (restored.allValues(), plugin.allValues());

    restored->stop_processing (restored.get());
    restored->deactivate (restored.get());
    EXPECT_EQ (otherHost.rescans().size(), 1u);
}

TEST_F (ClapState, AHostWithoutTheParamsExtensionStillLoads)
{
    setNonDefaultValues (plugin);
    const auto saved = saveState (plugin);

    TestHost otherHost;
    otherHost.offersParams = false;
    Plugin restored (entry, otherHost);
    ASSERT_TRUE (restored.isValid());

    ReadStream stream (saved);
    ASSERT_TRUE (load (restored, stream));
    EXPECT_EQ (restored.allValues(), plugin.allValues());
    EXPECT_EQ (saveState (restored), saved);
    EXPECT_TRUE (otherHost.rescans().empty());
}

namespace
{
    /** A state blob whose XML root is the given element holding no parameters. */
    std::vector<unsigned char> blobWithRoot (const std::string& tag)
    {
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + "/>";
        std::vector<unsigned char> blob { 'V', 'C', '2', '!' };
        const auto length = (uint32_t) xml.size();

        for (int shift = 0; shift < 32; shift += 8)
            blob.push_back ((unsigned char) (length >> shift));

        blob.insert (blob.end(), xml.begin(), xml.end());
        blob.push_back (0);
        return blob;
    }
} // namespace

TEST_F (ClapState, RefusedStreamsLeaveTheStateAlone)
{
    setNonDefaultValues (plugin);
    const auto before = saveState (plugin);
    const auto valuesBefore = plugin.allValues();

    TestHost otherHost;
    Plugin fresh (entry, otherHost);
    const auto freshState = saveState (fresh);

    struct Case
    {
        const char* what;
        std::vector<unsigned char> data;
        int64_t failAfter;
        bool accepted;
    };

    std::mt19937 random (20240611);
    std::vector<unsigned char> noise (3000);

    for (auto& b : noise)
        b = (unsigned char) random();

    // Noise behind the right magic and a plausible length.
    auto magicNoise = noise;
    std::memcpy (magicNoise.data(), "VC2!", 4);

    const Case cases[] {
        { "an empty stream", {}, -1, false },
        { "a read error at once", freshState, 0, false },
        { "a read error halfway", freshState, (int64_t) freshState.size() / 2, false },
        { "random bytes", noise, -1, false },
        { "random bytes after the magic", magicNoise, -1, false },
        { "a truncated blob", std::vector<unsigned char> (freshState.begin(), freshState.begin() + 12), -1, false },
        { "another root element", blobWithRoot ("VarnelFilterOruPreset"), -1, false },
        { "our root in lower case", blobWithRoot ("parameters"), -1, true },
    };

    for (const auto& c : cases)
    {
        ReadStream stream (c.data, 4096, c.failAfter);
        const auto rescansBefore = host.rescans().size();

        // Only the processor's own parameter tree loads; everything else is refused and
        // leaves every value as it was, and the host is not asked to read them again.
        EXPECT_EQ (load (plugin, stream), c.accepted) << c.what;
        EXPECT_EQ (plugin.allValues(), valuesBefore) << c.what;
        EXPECT_EQ (host.rescans().size(), rescansBefore + (c.accepted ? 1 : 0)) << c.what;

        if (! c.accepted)
            EXPECT_EQ (saveState (plugin), before) << c.what;
    }
}

TEST_F (ClapState, ReadsLargeStreamsInFullPieces)
{
    // The processor's blob with a large tail of spaces inside the XML text, so it spans
    // several 4096-byte pieces; it must still arrive whole.
    setNonDefaultValues (plugin);
    const auto saved = saveState (plugin);

    std::string xml (saved.begin() + 8, saved.end() - 1);
    xml.insert (xml.find ("<PARAMETERS"), std::string (10000, ' '));

    std::vector<unsigned char> padded { 'V', 'C', '2', '!' };
    const auto length = (uint32_t) xml.size();

    for (int shift = 0; shift < 32; shift += 8)
        padded.push_back ((unsigned char) (length >> shift));

    padded.insert (padded.end(), xml.begin(), xml.end());
    padded.push_back (0);

    TestHost otherHost;
    Plugin restored (entry, otherHost);
    ReadStream stream (padded);
    ASSERT_TRUE (load (restored, stream));
    EXPECT_EQ (restored.allValues(), plugin.allValues());
}

//==============================================================================
// A host (or another plug-in in the same process) may set a global C++ locale that writes
// 1512.8 as "1.512,8". A state written that way would read back as 1.512 (the cutoff at its
// 20 Hz floor), since numbers are read with a decimal point whatever the locale.

namespace
{
    using varnel::test::ScopedCommaLocale;

    /** Every parameter as a user types it, read by the plug-in: the continuous ones at values
        whose texts have fractional digits, the choices away from their defaults. Empty when
        the plug-in refuses one. */
    std::vector<std::pair<clap_id, double>> typedValues (const Plugin& p)
    {
        const std::pair<const char*, const char*> typed[] {
            { "cutoff", "1512.8" },
            { "resonance", "7.07249" },
            { "drive", "70.8" },
            { "makeupGain", "10.08" },
            { "core", "Clean Core" },
            { "varnelColor", "Vintage" },
            { "mode", "HighPass" },
            { "slope", "6 dB/oct" },
            { "oversampling", "Off" },
        };

        std::vector<std::pair<clap_id, double>> values;

        for (const auto& [id, text] : typed)
        {
            double value = NAN;

            if (! p.params()->text_to_value (p.get(), idForParameter (id), text, &value) || std::isnan (value))
                return {};

            values.push_back ({ idForParameter (id), value });
        }

        return values;
    }

    /** 1512.8 with one decimal, from a stream made now: "1.512,8" once the comma locale is in
        effect for every stream made in this process, the module's included. */
    std::string streamedNow()
    {
        std::ostringstream stream;
        stream << std::fixed << std::setprecision (1) << 1512.8;
        return stream.str();
    }

    /** A state's bytes, for comparisons that print readably. */
    std::string asText (const std::vector<unsigned char>& bytes) { return { bytes.begin(), bytes.end() }; }
} // namespace

TEST_F (ClapState, ACommaLocaleLeavesTheSavedBytesAsTheClassicLocaleWritesThem)
{
    const auto values = typedValues (plugin);
    ASSERT_EQ (values.size(), 9u);
    plugin.flushValues (values);

    const auto classic = asText (saveState (plugin));
    ASSERT_GT (classic.size(), 9u);
    EXPECT_NE (classic.find ("value=\"1512.8"), std::string::npos) << classic;
    EXPECT_EQ (classic.find (','), std::string::npos) << classic;

    const ScopedCommaLocale commaLocale;
    ASSERT_EQ (streamedNow(), "1.512,8");

    // The instance set up before, saving again, and one set up under the locale.
    EXPECT_EQ (asText (saveState (plugin)), classic);

    TestHost otherHost;
    Plugin other (entry, otherHost);
    ASSERT_TRUE (other.isValid());
    other.flushValues (values);
    EXPECT_EQ (asText (saveState (other)), classic);
}

TEST_F (ClapState, UnderACommaLocaleASecondInstanceLoadsEveryValue)
{
    const auto values = typedValues (plugin);
    ASSERT_EQ (values.size(), 9u);
    plugin.flushValues (values);
    const auto classic = saveState (plugin);
    const auto expected = plugin.allValues();

    const ScopedCommaLocale commaLocale;
    ASSERT_EQ (streamedNow(), "1.512,8");

    TestHost sourceHost;
    Plugin source (entry, sourceHost);
    ASSERT_TRUE (source.isValid());
    source.flushValues (values);
    const auto saved = saveState (source);
    ASSERT_FALSE (saved.empty());

    TestHost otherHost;
    Plugin restored (entry, otherHost);
    ASSERT_TRUE (restored.isValid());
    ReadStream stream (saved);
    ASSERT_TRUE (load (restored, stream));

    const auto actual = restored.allValues();
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (actual[i], expected[i]) << parameterIds()[i];

    EXPECT_EQ (asText (saveState (restored)), asText (classic));
}
