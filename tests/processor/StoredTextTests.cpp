// The plug-in's own number writer against JUCE's (the texts must be the same byte for byte in
// the classic locale, so nothing stored before changes) and against a host's comma-decimal
// locale (which must reach none of them); the limits of the guarded XML reader.

#include "StoredText.h"

#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using varnel::test::ScopedCommaLocale;

namespace
{
    /** JUCE's text for a double attribute: what the value tree and XmlElement write. */
    juce::String juceDoubleText (double value)
    {
        juce::XmlElement element ("x");
        element.setAttribute ("v", value);
        return element.getStringAttribute ("v");
    }

    /** Doubles of every kind the writers see: the values of the parameters and presets,
        whole numbers, the bounds where JUCE's notation changes, and random bit patterns. */
    std::vector<double> sampleValues()
    {
        std::vector<double> values = {
            0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 20000.0, 1200.0, 1512.8, 10.08, 70.8, 7.07249, 66.66667,
            (double) 0.28f, (double) 1.8f, (double) 0.1f, (double) 1512.8f, (double) 10.08f, (double) 0.0530437f,
            999999.0, 999999.5, 999999.9999999, 1.0e6, -1.0e6, 1.0e6 + 0.5, 1.0e7, 1.5e7, 123456789.0,
            1.0e-5, 1.00000001e-5, 9.9999999e-6, 1.0e-4, 9.99999e-5, 1.0e-3, 0.01, 0.1, 0.099999999999, 10.0, 100.0,
            1000.0, 1.0e4, 1.0e5, 99999.99999999, 2147483647.0, -2147483648.0, 2147483648.5,
            1.0e27, 1.0e30, -1.0e30, 1.0e300, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, (double) FLT_MAX,
            (double) FLT_MIN, (double) FLT_TRUE_MIN, 0.125, 0.0625, 2.5, 0.05, 0.15, 1.25e-7,
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        };

        std::mt19937_64 rng (20261216);

        // Any bit pattern but NaN; floats widened, as the parameters and presets hold them; and
        // numbers of every magnitude from 1e-9 to 1e9, with few and with many digits.
        for (int i = 0; i < 20000; ++i)
        {
            double d;
            auto bits = rng();
            std::memcpy (&d, &bits, sizeof d);
            if (! std::isnan (d))
                values.push_back (d);

            float f;
            auto floatBits = (std::uint32_t) rng();
            std::memcpy (&f, &floatBits, sizeof f);
            if (! std::isnan (f))
                values.push_back ((double) f);

            const double magnitude = std::pow (10.0, std::uniform_real_distribution<double> (-9.0, 9.0) (rng));
            values.push_back (magnitude);
            values.push_back ((double) (float) -magnitude);
            values.push_back (std::round (magnitude * 100.0) / 100.0);
            values.push_back (std::round (magnitude));
        }

        return values;
    }
} // namespace

TEST (StoredText, NumbersAreWrittenAsJuceWritesThemInTheClassicLocale)
{
    for (const double v : sampleValues())
    {
        ASSERT_EQ (StoredText::doubleText (v), juceDoubleText (v)) << juce::String (v, 20);
        ASSERT_EQ (StoredText::doubleText (v), juce::var (v).toString()) << juce::String (v, 20);

        // The decimals the parameter texts use, and the ones JUCE's own double text uses.
        for (const int decimals : { 0, 1, 2, 10, 15, 20 })
            ASSERT_EQ (StoredText::numberText (v, decimals), juce::String (v, decimals)) << juce::String (v, 20) << ", " << decimals << " decimals";
    }

    // A few literal texts, so that a change to JUCE's own writer cannot take both sides along.
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {
        { 20000.0, "20000.0" },
        { 0.0, "0.0" },
        { (double) 0.28f, "0.2800000011920929" },
        { (double) 1.8f, "1.799999952316284" },
        { 1512.8, "1512.8" },
        { 1.5e7, "1.5e7" },
        { 1.0e-6, "1.0e-6" },
        { -2.5e-9, "-2.5e-9" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StoredText::doubleText (c.value), c.text) << c.text;

    EXPECT_EQ (StoredText::numberText (66.66667, 0), "66.6667");
    EXPECT_EQ (StoredText::numberText (0.00001, 0), "1e-05");
    EXPECT_EQ (StoredText::numberText (11.11111, 1), "11.1");
    EXPECT_EQ (StoredText::numberText (6.0, 2), "6.00");
}

TEST (StoredText, NaNIsWrittenSoThatItReadsBackAsNaN)
{
    // JUCE's writer casts NaN to int on its way; here it is written as printf writes it.
    const double nan = std::numeric_limits<double>::quiet_NaN();

    EXPECT_EQ (StoredText::doubleText (nan), "nan");
    EXPECT_EQ (StoredText::doubleText (-nan), "-nan");
    EXPECT_EQ (StoredText::numberText (nan, 1), "nan");

    // JUCE's reader takes either back as a NaN (without its sign), which is written "nan" again:
    // a file read and written back says what it said before.
    for (const double v : { nan, -nan })
    {
        const double back = StoredText::doubleText (v).getDoubleValue();
        EXPECT_TRUE (std::isnan (back)) << StoredText::doubleText (v);
        EXPECT_EQ (StoredText::doubleText (back), "nan") << StoredText::doubleText (v);
        EXPECT_EQ (StoredText::doubleText (StoredText::doubleText (back).getDoubleValue()), "nan");
    }
}

TEST (StoredText, ACommaDecimalLocaleReachesNoText)
{
    const auto values = sampleValues();
    std::vector<juce::String> classic;

    for (const double v : values)
    {
        classic.push_back (StoredText::doubleText (v));
        for (const int decimals : { 0, 1, 2 })
            classic.push_back (StoredText::numberText (v, decimals));
    }

    const ScopedCommaLocale comma;

    // The locale is in force: JUCE's own writer now writes what no reader takes back.
    ASSERT_EQ (juce::String (1512.8, 1), "1.512,8");
    ASSERT_EQ (juce::String (1000.0, 0), "1.000");

    size_t i = 0;

    for (const double v : values)
    {
        ASSERT_EQ (StoredText::doubleText (v), classic[i++]) << juce::String (v, 20);
        for (const int decimals : { 0, 1, 2 })
            ASSERT_EQ (StoredText::numberText (v, decimals), classic[i++]) << juce::String (v, 20) << ", " << decimals << " decimals";
    }
}

TEST (StoredText, XmlLimitsBoundDepthAndMarkup)
{
    struct Case
    {
        const char* text;
        StoredText::XmlLimits limits;
        bool read;
    };

    const Case cases[] = {
        { "<a><b><c/></b></a>", { 3, 0 }, true },
        { "<a><b><c/></b></a>", { 2, 0 }, true }, // an element without content adds no level
        { "<a><b><c></c></b></a>", { 2, 0 }, false },
        { "<a><b><c></c></b></a>", { 3, 0 }, true },
        { "<a x='1' y='2'><b z='3'/></a>", { 8, 3 }, true },
        { "<a x='1' y='2'><b z='3'/></a>", { 8, 2 }, false },   // three '='
        { "<a><b/><b/></a>", { 8, 4 }, true },                  // four '<'
        { "<a><b/><b/></a>", { 8, 3 }, false },
        { "<a x='a=b=c=d=e'/>", { 8, 4 }, false },              // '=' counts wherever it stands
        { "<a x='a=b=c=d=e'/>", { 8, 0 }, true },               // 0: no bound
        { "<!DOCTYPE a><a/>", { 8, 0 }, false },
        { "<?xml version='1.0'?><!-- & --><a/>", { 8, 0 }, true }, // comments are not read
        { "<a>&unknown;</a>", { 8, 0 }, false },
        { "<\xc3\xa4/>", { 8, 0 }, false },                     // a name the parser may class otherwise
    };

    for (const auto& c : cases)
        EXPECT_EQ (StoredText::parseXml (juce::String::fromUTF8 (c.text), c.limits) != nullptr, c.read) << c.text;
}
