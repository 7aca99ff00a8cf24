// The nine parameters as hosts, the editor and the engine see them: IDs, order, ranges,
// defaults and both directions of every text conversion.

#include "CommaLocale.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace testing_helpers;

namespace
{
    // The nine IDs in the order the processor lists its parameters; the layout test checks that
    // order, and the comma-locale test walks every parameter through this list.
    const char* const expectedIds[] = { "cutoff", "resonance", "drive", "makeupGain", "core", "varnelColor", "mode", "slope", "oversampling" };

    // Looks up a parameter by ID in the processor's state tree and hands back a reference, so each
    // case reads like a table row; an unknown ID is reported with the ID in the failure message.
    juce::RangedAudioParameter& param (VarnelFilterOruAudioProcessor& p, const char* id)
    {
        auto* found = p.apvts.getParameter (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }
} // namespace

TEST (Parameters, LayoutOrderNamesAndHostFlags)
{
    VarnelFilterOruAudioProcessor p;
    const auto& params = p.getParameters();
    // ASSERT rather than EXPECT stops the test here, before the loop below indexes into a shorter
    // list.
    ASSERT_EQ (params.size(), 9);

    const char* const names[] = { "Cutoff", "Resonance", "Drive", "Makeup Gain", "Filter Core", "Varnel Color", "Filter Mode", "Filter Slope", "Oversampling" };

    for (int i = 0; i < 9; ++i)
    {
        // getParameters yields base-class pointers, so the cast is needed to reach the ID and
        // version hint; a parameter without an ID fails the ASSERT.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expectedIds[i]) << i;
        EXPECT_EQ (withId->getVersionHint(), 1) << expectedIds[i];
        // Asking for up to 100 characters is long enough that no name is cut, so the full display
        // name is compared.
        EXPECT_EQ (withId->getName (100), names[i]) << expectedIds[i];
        EXPECT_EQ (withId->getLabel(), juce::String()) << expectedIds[i];
        EXPECT_TRUE (withId->isAutomatable()) << expectedIds[i];
        EXPECT_FALSE (withId->isMetaParameter()) << expectedIds[i];
    }

    // No parameter is offered to hosts as the bypass switch.
    EXPECT_EQ (p.getBypassParameter(), nullptr);
}

TEST (Parameters, NewInstanceHoldsDefaultsAndHostsSeeTheirNormalisedForm)
{
    VarnelFilterOruAudioProcessor p;

    struct Case
    {
        const char* id;
        float raw;
        float normalised;
    };
    // raw is the value the engine reads, normalised is what a host sees. For example, drive's
    // default 1.0 is its range start, so 0.0; slope's index 2 is the last of three choices, so
    // 1.0; oversampling's index 1 is the last of two, so 1.0.
    const Case cases[] = {
        { "cutoff", 20000.0f, 1.0f },
        { "resonance", 0.0f, 0.0f },
        { "drive", 1.0f, 0.0f },
        { "makeupGain", 0.0f, 0.0f },
        { "core", 0.0f, 0.0f },
        { "varnelColor", 0.0f, 0.0f },
        { "mode", 0.0f, 0.0f },
        { "slope", 2.0f, 1.0f },
        { "oversampling", 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (rawParam (p, c.id), c.raw) << c.id;
        EXPECT_EQ (param (p, c.id).getDefaultValue(), c.normalised) << c.id;
        // getValue matching the default on a new instance shows that nothing moved a parameter
        // during construction.
        EXPECT_EQ (param (p, c.id).getValue(), c.normalised) << c.id;
    }
}

TEST (Parameters, RangesAndChoiceStrings)
{
    VarnelFilterOruAudioProcessor p;

    struct Case
    {
        const char* id;
        float start, end, interval, skew;
    };
    // Only the four continuous parameters have ranges worth listing; an interval of 0 means
    // unsnapped, and the choice parameters are checked through their strings below.
    const Case cases[] = {
        { "cutoff", 20.0f, 20000.0f, 0.1f, 0.22990455f },
        { "resonance", 0.0f, 0.75f, 0.0f, 1.0f },
        { "drive", 1.0f, 10.0f, 0.0f, 1.0f },
        { "makeupGain", 0.0f, 12.0f, 0.01f, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto& r = param (p, c.id).getNormalisableRange();
        EXPECT_EQ (r.start, c.start) << c.id;
        EXPECT_EQ (r.end, c.end) << c.id;
        EXPECT_FLOAT_EQ (r.interval, c.interval) << c.id;
        // The cutoff skew is a derived number, so it is compared within a tolerance; it is the
        // value for which 0.5^(1/skew) equals 980/19980, as the next test traces.
        EXPECT_NEAR (r.skew, c.skew, 1e-7f) << c.id;
        EXPECT_FALSE (r.symmetricSkew) << c.id;
    }

    // The cast reaches the choice list; the position of each string is the index that ends up in
    // the engine as an int.
    auto choices = [&] (const char* id)
    { return dynamic_cast<juce::AudioParameterChoice&> (param (p, id)).choices; };
    EXPECT_EQ (choices ("core"), juce::StringArray ({ "Varnel Core", "Clean Core" }));
    EXPECT_EQ (choices ("varnelColor"), juce::StringArray ({ "Now", "Vintage" }));
    EXPECT_EQ (choices ("mode"), juce::StringArray ({ "LowPass", "HighPass", "BandPass" }));
    EXPECT_EQ (choices ("slope"), juce::StringArray ({ "6 dB/oct", "18 dB/oct", "24 dB/oct" }));
    EXPECT_EQ (choices ("oversampling"), juce::StringArray ({ "Off", "2x" }));
}

TEST (Parameters, CutoffSkewPutsOneKilohertzAtTheMidpoint)
{
    VarnelFilterOruAudioProcessor p;
    auto& cutoff = param (p, "cutoff");
    const auto& range = cutoff.getNormalisableRange();

    // v = 20 + 19980 * p^(1 / skew), before and after snapping to the 0.1 Hz interval.
    struct Case
    {
        float normalised;
        double hz;
    };
    // At 0.5 the curve gives 19980 * 0.5^(1/skew) = 980, plus the 20 Hz start gives 1000 Hz; the
    // quarter points show how unevenly the rest of the range is spread.
    const Case cases[] = { { 0.0f, 20.0 }, { 0.25f, 68.07 }, { 0.5f, 1000.0 }, { 0.75f, 5736.87 }, { 1.0f, 20000.0 } };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (range.convertFrom0to1 (c.normalised), c.hz, 0.01) << c.normalised;
        // The parameter's own conversion also snaps to the 0.1 Hz interval, so its tolerance grows
        // by half an interval (0.05) plus a little slack.
        EXPECT_NEAR (cutoff.convertFrom0to1 (c.normalised), c.hz, 0.05 + 1e-3) << c.normalised;
    }

    // The inverse direction lands back on the midpoint.
    EXPECT_NEAR (cutoff.convertTo0to1 (1000.0f), 0.5f, 1e-6f);

    // A host setting the midpoint lands on exactly 1000 Hz in the raw value the engine reads.
    cutoff.setValueNotifyingHost (0.5f);
    // The stored normalised 0.5 comes back as the snapped raw value, which is what the engine
    // receives.
    EXPECT_NEAR (rawParam (p, "cutoff"), 1000.0f, 1e-3f);
}

TEST (Parameters, ValueToTextTable)
{
    VarnelFilterOruAudioProcessor p;

    // Host-facing text, through the normalised value as hosts ask for it.
    struct Case
    {
        const char* id;
        float value;
        int maxLength;
        const char* text;
    };
    // Resonance is shown as a percentage of its 0.75 top, so 0.375 gives 50 and 0.5 gives 66.6667;
    // drive maps 1..10 onto 0..100, so 2.0 gives (2 - 1) / 9 * 100 = 11.1 and 5.5 gives 50.0.
    const Case cases[] = {
        { "cutoff", 1000.0f, 0, "1000.0" },
        { "cutoff", 1000.0f, 4, "1000" }, // JUCE's default text is cut to the host's limit
        { "cutoff", 20000.0f, 0, "20000.0" },
        { "cutoff", 20.0f, 0, "20.0" },
        { "makeupGain", 6.0f, 0, "6.00" },
        { "makeupGain", 0.0f, 0, "0.00" },
        { "resonance", 0.0f, 0, "0" },
        { "resonance", 0.375f, 0, "50" },
        { "resonance", 0.5f, 0, "66.6667" },
        { "resonance", 0.75f, 0, "100" },
        { "drive", 1.0f, 0, "0.0" },
        { "drive", 2.0f, 0, "11.1" },
        { "drive", 5.5f, 0, "50.0" },
        { "drive", 10.0f, 0, "100.0" },
        { "drive", 10.0f, 4, "100.0" }, // the drive text is never cut
        { "core", 1.0f, 0, "Clean Core" },
        { "varnelColor", 1.0f, 0, "Vintage" },
        { "mode", 2.0f, 0, "BandPass" },
        { "slope", 1.0f, 0, "18 dB/oct" },
        { "oversampling", 0.0f, 0, "Off" },
        { "oversampling", 1.0f, 0, "2x" },
    };

    for (const auto& c : cases)
    {
        auto& prm = param (p, c.id);
        // Each value is turned into its normalised form first, because getText takes what a host
        // passes, not a raw value.
        EXPECT_EQ (prm.getText (prm.convertTo0to1 (c.value), c.maxLength), c.text) << c.id << " " << c.value << " max " << c.maxLength;
    }

    // The free functions see real values, including ones outside the range.
    struct Direct
    {
        float value;
        const char* resonanceText;
        const char* driveText;
    };
    // These values skip the range clamp of convertTo0to1: -1 shows as 0 and 20 as 100, and
    // 0.000000075 / 0.75 * 100 = 1e-05 comes out in exponent form.
    const Direct direct[] = {
        { 0.000000075f, "1e-05", "0.0" }, // %g switches to exponent form below 1e-4
        { -1.0f, "0", "0.0" },
        { 20.0f, "100", "100.0" },
    };

    for (const auto& d : direct)
    {
        EXPECT_EQ (resonanceToText (d.value, 0), d.resonanceText) << d.value;
        // A length limit of 2 still leaves the drive text whole.
        EXPECT_EQ (driveToText (d.value, 2), d.driveText) << d.value;
    }
}

TEST (Parameters, TextToValueTable)
{
    VarnelFilterOruAudioProcessor p;

    // Typed text as a host hands it over: read, clamped into the range and snapped.
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // Traced: resonance "50" is 50% of 0.75, so 0.375, and "150" clamps to 0.75; drive "50" is 1 +
    // 0.5 * 9 = 5.5; cutoff "1k" reads only the leading 1, which clamps up to 20; makeupGain
    // "3.456" snaps to 3.46 on its 0.01 grid. Unreadable text gives each range's start, yet NaN
    // gives cutoff's top but resonance's and drive's start.
    const Case cases[] = {
        { "resonance", "66.6667", 0.5000003f },
        { "resonance", "50", 0.375f },
        { "resonance", "50%", 0.375f },
        { "resonance", "150", 0.75f },
        { "resonance", "-20", 0.0f },
        { "resonance", "loud", 0.0f },
        { "resonance", "nan", 0.0f },
        { "resonance", "NaN", 0.0f },
        { "resonance", "inf", 0.75f },
        { "resonance", "-inf", 0.0f },
        { "drive", "50", 5.5f },
        { "drive", "50%", 5.5f },
        { "drive", "150", 10.0f },
        { "drive", "-20", 1.0f },
        { "drive", "x2", 1.0f },
        { "drive", "nan", 1.0f },
        { "drive", "NAN", 1.0f },
        { "drive", "Inf", 10.0f },
        { "cutoff", "1000", 1000.0f },
        { "cutoff", "1k", 20.0f },
        { "cutoff", "30000", 20000.0f },
        { "cutoff", "abc", 20.0f },
        { "cutoff", "nan", 20000.0f },
        { "cutoff", "NaN", 20000.0f },
        { "cutoff", "inf", 20000.0f },
        { "cutoff", "-inf", 20.0f },
        { "makeupGain", "6", 6.0f },
        { "makeupGain", "3.456", 3.46f },
        { "makeupGain", "20", 12.0f },
        { "makeupGain", "-3", 0.0f },
        { "makeupGain", "nan", 0.0f },
        { "makeupGain", "inf", 12.0f },
        // Exponents beyond an int are the numbers they write, not wrapped ones (1e3 here).
        { "cutoff", "1e4294967299", 20000.0f },
        { "cutoff", "1e-4294967299", 20.0f },
        { "cutoff", "2.5e+000000000000003", 2500.0f },
        { "resonance", "1e4294967297", 0.75f },
        { "drive", "5e000000000000001", 5.5f },
        { "mode", "HighPass", 1.0f },
        { "mode", "BandPass", 2.0f },
        { "mode", "lowpass", 0.0f },
        { "mode", "bandpass", 0.0f }, // case matters: no match selects index 0
        { "slope", "18 dB/oct", 1.0f },
        { "slope", "24 dB/oct", 2.0f },
        { "slope", "24 db/oct", 0.0f },
        { "core", "Clean Core", 1.0f },
        { "core", "clean core", 0.0f },
        { "varnelColor", "Vintage", 1.0f },
        { "varnelColor", "vintage", 0.0f },
        { "oversampling", "2x", 1.0f },
        { "oversampling", "2X", 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& prm = param (p, c.id);
        const float normalised = prm.getValueForText (c.text);
        // A NaN would make every later comparison fail at once; ASSERT stops there and names the
        // text that produced it.
        ASSERT_FALSE (std::isnan (normalised)) << c.id << " \"" << c.text << "\"";
        EXPECT_GE (normalised, 0.0f) << c.id << " \"" << c.text << "\"";
        EXPECT_LE (normalised, 1.0f) << c.id << " \"" << c.text << "\"";
        // Comparing in real units after converting back includes the snapping that convertFrom0to1
        // applies.
        EXPECT_NEAR (prm.convertFrom0to1 (normalised), c.value, 1e-6f) << c.id << " \"" << c.text << "\"";
    }
}

TEST (Parameters, ResonanceTextRoundTripIsStable)
{
    EXPECT_EQ (resonanceToText (0.5f, 0), "66.6667");
    // 66.6667% of 0.75 is 0.50000025, stored as 0.5000003 rather than 0.5, yet it prints as the
    // same text again, so repeated edits do not drift.
    const float typed = textToResonance ("66.6667");
    EXPECT_EQ (typed, 0.5000003f);
    EXPECT_EQ (resonanceToText (typed, 0), "66.6667");

    // The free text-to-value functions return real values, clamped into the range.
    EXPECT_EQ (textToResonance ("150"), 0.75f);
    EXPECT_EQ (textToDrive ("150"), 10.0f);
    EXPECT_EQ (textToResonance ("-20"), 0.0f);
    EXPECT_EQ (textToDrive ("-20"), 1.0f);
    EXPECT_EQ (textToResonance ("nan"), 0.0f);
    EXPECT_EQ (textToDrive ("nan"), 1.0f);
    // Leading spaces and trailing words are ignored: 25 percent of the 1..10 range is 1 + 0.25 * 9
    // = 3.25.
    EXPECT_EQ (textToDrive ("  25 percent"), 3.25f);
}

TEST (Parameters, TextsAreTheSameUnderACommaDecimalLocale)
{
    // Hosts and the editor's text boxes show these texts and hand typed ones back; a host that
    // sets a comma-decimal locale must not turn 1512.8 into "1.512,8", which reads as 1.512.
    VarnelFilterOruAudioProcessor p;

    std::vector<float> normalised;
    // 257 evenly spaced normalised points from 0 to 1 inclusive, shared by all nine parameters.
    for (int i = 0; i <= 256; ++i)
        normalised.push_back ((float) i / 256.0f);

    struct Literal
    {
        const char* id;
        float value;
        const char* text;
    };
    // Values whose texts carry a decimal point, the character a comma locale would change.
    const Literal literals[] = {
        { "cutoff", 1512.8f, "1512.8" },
        { "resonance", 0.0530437f, "7.07249" },
        { "drive", 7.372f, "70.8" },
        { "makeupGain", 10.08f, "10.08" },
        { "cutoff", 20000.0f, "20000.0" },
    };

    for (const auto& l : literals)
        normalised.push_back (param (p, l.id).convertTo0to1 (l.value));

    // Every text is recorded before the comma locale is set; the loop nesting must match the
    // checking loop below, because those texts are looked up by a running counter.
    std::vector<juce::String> classic;
    for (const auto* id : expectedIds)
        for (const float v : normalised)
            for (const int maxLength : { 0, 4, 1024 })
                classic.push_back (param (p, id).getText (v, maxLength));

    for (const auto& l : literals)
        EXPECT_EQ (param (p, l.id).getText (param (p, l.id).convertTo0to1 (l.value), 0), l.text) << l.id;

    // From here the comma-decimal locale is in force for the rest of the test.
    const varnel::test::ScopedCommaLocale comma;
    // This proves the locale really changes JUCE's number formatting; without it the comparisons
    // below would pass without testing anything.
    ASSERT_EQ (juce::String (1512.8, 1), "1.512,8") << "the locale is in force";

    size_t i = 0;
    for (const auto* id : expectedIds)
    {
        for (const float v : normalised)
        {
            for (const int maxLength : { 0, 4, 1024 })
            {
                // The counter advances in the same ID, value, length order as the recording loops.
                const auto& expected = classic[i++];
                const auto text = param (p, id).getText (v, maxLength);
                EXPECT_EQ (text, expected) << id << " at " << v << ", max " << maxLength;

                // And what is shown reads back as the value shown.
                if (maxLength == 0)
                    EXPECT_EQ (param (p, id).getText (param (p, id).getValueForText (text), 0), text) << id << " at " << v;
            }
        }
    }

    // The same literal texts again, now under the comma locale.
    for (const auto& l : literals)
        EXPECT_EQ (param (p, l.id).getText (param (p, l.id).convertTo0to1 (l.value), 0), l.text) << l.id << " under the comma locale";
}
