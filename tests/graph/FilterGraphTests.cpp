#include "FilterGraph.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{
    constexpr int designWidth = 475;
    constexpr int designHeight = 190;

    const juce::Colour background { 0xff040910 };

    // Only the innermost stroke (0xffe6faff) carries red: the background has 4, and the
    // grid, labels, fill and outer strokes are all pure cyan or blue. So red above the
    // background marks the centre line of the curve and nothing else.
    constexpr int redOfBackground = 4;
    constexpr int redThreshold = 8;

    struct Settings
    {
        const char* name;
        float cutoff = 20000.0f;
        float resonance = 0.0f;
        float drive = 1.0f;
        float makeupGain = 0.0f;
        int mode = 0;
        int slope = 2;
        int core = 0;
        int color = 0;
    };

    juce::Image render (const Settings& s, int width = designWidth, int height = designHeight)
    {
        FilterGraph graph;
        graph.cutoff = s.cutoff;
        graph.resonance = s.resonance;
        graph.drive = s.drive;
        graph.makeupGain = s.makeupGain;
        graph.mode = s.mode;
        graph.slope = s.slope;
        graph.core = s.core;
        graph.color = s.color;
        graph.setSize (width, height);

        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);
            graph.paintEntireComponent (g, false);
        }
        return image;
    }

    void saveForInspection (const juce::Image& image, const juce::String& name)
    {
        const juce::File dir (VARNEL_GRAPH_RENDER_DIR);
        dir.createDirectory();
        const auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    int redExcess (const juce::Image& image, int x, int y)
    {
        const int red = (int) image.getPixelAt (x, y).getRed() - redOfBackground;
        return red > redThreshold ? red : 0;
    }

    /** Centre of the curve's centre line in one pixel column, weighted by coverage. */
    std::optional<double> centreInColumn (const juce::Image& image, int column)
    {
        double sum = 0.0, weighted = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            const int w = redExcess (image, column, y);
            sum += w;
            weighted += w * (y + 0.5);
        }

        if (sum <= 0.0)
            return std::nullopt;

        return weighted / sum;
    }

    /** The curve's y at the pixel boundary x: the mean of the columns either side of it,
        so a sampled point at integer x is read where it lies. */
    std::optional<double> curveY (const juce::Image& image, int x)
    {
        std::vector<double> centres;

        for (const int column : { x - 1, x })
            if (column >= 0 && column < image.getWidth())
                if (const auto c = centreInColumn (image, column))
                    centres.push_back (*c);

        if (centres.empty())
            return std::nullopt;

        double sum = 0.0;
        for (const auto c : centres)
            sum += c;
        return sum / (double) centres.size();
    }

    bool hasCurve (const juce::Image& image)
    {
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (redExcess (image, x, y) > 0)
                    return true;
        return false;
    }

    ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        const auto near = [&] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };

        if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
            && near (actual.getBlue(), expected.getBlue()))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                             << expected.toDisplayString (true);
    }

    // With the cutoff an octave below the axis and the steepest clean low-pass, the whole
    // curve lies on the bottom edge and leaves the grid in the open.
    const Settings curveOnFloor { "floor", 10.0f, 0.0f, 1.0f, 0.0f, 0, 2, 1, 0 };
} // namespace

//==============================================================================
TEST (FilterGraphGrid, FrequencyLinesAtDesignSize)
{
    const auto image = render (curveOnFloor);
    saveForInspection (image, "grid");

    const auto line = background.overlaidWith (juce::Colour (0x1200d2ff));

    for (const int x : { 63, 110, 158, 221, 269, 316, 379, 427 })
    {
        for (const int y : { 20, 100 })
        {
            EXPECT_TRUE (colourNear (image.getPixelAt (x, y), line)) << "line at x " << x << ", row " << y;
            EXPECT_TRUE (colourNear (image.getPixelAt (x - 1, y), background, 0)) << "left of x " << x;
            EXPECT_TRUE (colourNear (image.getPixelAt (x + 1, y), background, 0)) << "right of x " << x;
        }
    }
}

TEST (FilterGraphGrid, LevelLinesAtDesignSizeWithBrighterZeroLine)
{
    const auto image = render (curveOnFloor);

    const auto line = background.overlaidWith (juce::Colour (0x1200d2ff));
    const auto zeroLine = background.overlaidWith (juce::Colour (0x2800d2ff));

    // Column 290 lies between the 1 kHz and 2 kHz lines and clear of the labels.
    for (const int y : { 0, 38, 76, 114, 152 })
    {
        EXPECT_TRUE (colourNear (image.getPixelAt (290, y), y == 114 ? zeroLine : line)) << "row " << y;

        if (y > 0)
            EXPECT_TRUE (colourNear (image.getPixelAt (290, y - 1), background, 0)) << "above row " << y;

        EXPECT_TRUE (colourNear (image.getPixelAt (290, y + 1), background, 0)) << "below row " << y;
    }
}

TEST (FilterGraphGrid, LabelsSitUnderTheirLinesAndBesideTheirLevels)
{
    const auto image = render (curveOnFloor);

    // Label ink is far brighter than any grid line; the curve's glow starts at row 187.
    const auto inkColumns = [&] (int left, int right, int top, int bottom)
    {
        int first = -1, last = -1;

        for (int x = juce::jmax (0, left); x < juce::jmin (designWidth, right); ++x)
            for (int y = top; y < bottom; ++y)
                if (image.getPixelAt (x, y).getGreen() > 45)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                }

        return std::make_pair (first, last);
    };

    for (const int x : { 63, 110, 158, 221, 269, 316, 379, 427 })
    {
        const auto ink = inkColumns (x - 15, x + 15, designHeight - 14, 187);
        ASSERT_GE (ink.first, 0) << "no label under x " << x;
        // Centred on the line, to within a pixel or two of glyph spacing.
        EXPECT_NEAR ((ink.first + ink.second) / 2.0, x, 2.5) << "label under x " << x;
    }

    // Thousands read "1k", not "1000": narrower than the three-digit "500" beside it.
    const auto oneK = inkColumns (269 - 15, 269 + 15, designHeight - 14, 187);
    const auto fiveHundred = inkColumns (221 - 15, 221 + 15, designHeight - 14, 187);
    EXPECT_LT (oneK.second - oneK.first, fiveHundred.second - fiveHundred.first);

    // Level labels stand above their lines at the left; the +36 dB one is outside the
    // component, so the rows above the 24 dB label hold no ink.
    for (const int y : { 38, 76, 114, 152, 190 })
    {
        const auto ink = inkColumns (4, 42, y - 10, juce::jmin (y, 187));
        EXPECT_GE (ink.first, 4) << "no level label above row " << y;
        EXPECT_LT (ink.first, 12) << "level label above row " << y << " is not left-aligned";
    }

    EXPECT_LT (inkColumns (0, designWidth, 1, 27).first, 0);
}

//==============================================================================
struct CurvePoint
{
    int x;
    double y;
};

struct ReferenceCase
{
    Settings settings;
    std::vector<CurvePoint> points;
};

// Expected positions worked out from the closed-form responses, the output gain and the
// axis mapping, independently of this code; at 475 x 190 one dB is 3.167 pixels.
TEST (FilterGraphCurve, PointsMatchTheResponseAtDesignSize)
{
    const std::vector<ReferenceCase> cases {
        // Clean one-pole low-pass at 1 kHz, unity gain: 20 Hz at -0.0017 dB, 985.5 Hz at
        // -2.947 dB.
        { { "cleanLowPass6", 1000.0f, 0.0f, 1.0f, 0.0f, 0, 0, 1, 0 }, { { 0, 114.005 }, { 268, 123.333 } } },
        // Ladder "Now", 24 dB low-pass, no resonance: the 2.4 dB lift of the output gain,
        // |P|^4 and the light tone low-pass at 18.5 kHz.
        { { "ladderNowLowPass24", 1000.0f, 0.0f, 1.0f, 0.0f, 0, 2, 0, 0 }, { { 0, 106.422 }, { 200, 113.338 }, { 268, 143.745 } } },
        // Ladder "Vintage" band-pass at 8 kHz with resonance and drive: high-cutoff emphasis,
        // feedback reductions, the 92 % tone low-pass at about 3.6 kHz and its loss.
        { { "ladderVintageBandPass18", 8000.0f, 0.5f, 5.5f, 3.0f, 2, 1, 0, 1 }, { { 240, 155.480 }, { 352, 115.509 }, { 448, 151.000 } } },
        // Ladder "Vintage" 18 dB low-pass at 16 kHz, full resonance: the high-cutoff term a
        // is large, so its tone loss (0.6 dB) and feedback reduction show everywhere.
        { { "ladderVintageLowPass18", 16000.0f, 0.75f, 1.0f, 0.0f, 0, 1, 0, 1 }, { { 0, 108.889 }, { 320, 114.576 }, { 400, 127.256 } } },
        // Clean 12 dB high-pass at 2 kHz with resonance (Q from the 5.8 coefficient).
        { { "cleanHighPass12", 2000.0f, 0.6f, 1.0f, 0.0f, 1, 1, 1, 0 }, { { 256, 157.464 }, { 400, 111.491 }, { 464, 113.624 } } },
        // Clean 24 dB band-pass at 500 Hz: two sections with Q from the 2.4 coefficient,
        // 2 dB make-up; the colour selection does not apply to this core.
        { { "cleanBandPass24", 500.0f, 0.45f, 1.0f, 2.0f, 2, 2, 1, 1 }, { { 184, 163.644 }, { 248, 147.362 } } },
        // Ladder "Now" 6 dB high-pass at 300 Hz with strong feedback and 6 dB make-up.
        { { "ladderNowHighPass6", 300.0f, 0.7f, 3.0f, 6.0f, 1, 0, 0, 0 }, { { 64, 164.071 }, { 112, 138.743 }, { 304, 82.999 } } },
    };

    for (const auto& c : cases)
    {
        const auto image = render (c.settings);
        saveForInspection (image, juce::String ("reference_") + c.settings.name);

        for (const auto& p : c.points)
        {
            const auto y = curveY (image, p.x);
            ASSERT_TRUE (y.has_value()) << c.settings.name << ": no curve at x " << p.x;
            EXPECT_NEAR (*y, p.y, 0.2) << c.settings.name << " at x " << p.x;
        }
    }
}

TEST (FilterGraphCurve, LastPointOfTheWorkedExampleLiesOnTheBottomEdge)
{
    // 19146 Hz at -25.65 dB is below the grid: drawn on the bottom edge, where only the
    // upper half of the stroke is visible. At width 475 the last point is x = 472.
    const auto image = render ({ "cleanLowPass6", 1000.0f, 0.0f, 1.0f, 0.0f, 0, 0, 1, 0 });

    for (const int column : { 470, 471 })
    {
        EXPECT_GT (redExcess (image, column, designHeight - 1), 0) << "column " << column;
        EXPECT_EQ (redExcess (image, column, designHeight - 3), 0) << "column " << column;
    }

    // The rounded cap ends 0.6 pixels past the last point; nothing beyond it.
    for (const int column : { 473, 474 })
        EXPECT_FALSE (centreInColumn (image, column).has_value()) << "column " << column;
}

//==============================================================================
namespace
{
    struct Core
    {
        const char* name;
        int core;
        int color;
    };

    constexpr Core cores[] { { "ladderNow", 0, 0 }, { "ladderVintage", 0, 1 }, { "clean", 1, 0 } };
    const char* const modeNames[] { "lowPass", "highPass", "bandPass" };

    double yAt (const juce::Image& image, int x)
    {
        const auto y = curveY (image, x);
        return y.has_value() ? *y : std::nan ("");
    }
} // namespace

TEST (FilterGraphCurve, EveryCoreModeAndSlopeHasItsShape)
{
    constexpr int left = 0;         // 20 Hz
    constexpr int centre = 268;     // about 985 Hz, next to the 1 kHz cutoff
    constexpr int right = 472;      // about 19 kHz
    constexpr int octaveAbove = 316;  // about 2 kHz
    constexpr int octaveBelow = 220;  // about 493 Hz

    for (const auto& core : cores)
    {
        for (int mode = 0; mode < 3; ++mode)
        {
            std::vector<double> stopBand;

            for (int slope = 0; slope < 3; ++slope)
            {
                const auto name = juce::String (core.name) + "_" + modeNames[mode] + "_slope" + juce::String (slope);
                const auto image = render ({ "shape", 1000.0f, 0.2f, 1.0f, 0.0f, mode, slope, core.core, core.color });
                saveForInspection (image, name);

                const double yLeft = yAt (image, left);
                const double yCentre = yAt (image, centre);
                const double yRight = yAt (image, right);
                ASSERT_FALSE (std::isnan (yLeft) || std::isnan (yCentre) || std::isnan (yRight)) << name;

                // y grows downwards: a higher level is a smaller y. 10 dB is 31.7 pixels.
                if (mode == 0)
                {
                    EXPECT_GT (yRight - yLeft, 31.7) << name;
                    stopBand.push_back (yAt (image, octaveAbove));
                }
                else if (mode == 1)
                {
                    EXPECT_GT (yLeft - yRight, 31.7) << name;
                    stopBand.push_back (yAt (image, octaveBelow));
                }
                else
                {
                    EXPECT_GT (yLeft - yCentre, 31.7) << name;
                    EXPECT_GT (yRight - yCentre, 31.7) << name;
                }
            }

            // Steeper slopes reach deeper into the stop band, an octave from the cutoff.
            if (! stopBand.empty())
            {
                EXPECT_LT (stopBand[0], stopBand[1]) << core.name << " " << modeNames[mode];
                EXPECT_LT (stopBand[1], stopBand[2]) << core.name << " " << modeNames[mode];
            }
        }
    }
}

TEST (FilterGraphCurve, SettingsEachCoreIgnoresOrFollows)
{
    struct Pair
    {
        Settings a, b;
        bool same;
    };

    // The high-pass keeps the top octaves in view, where drive and colour act on the ladder.
    const std::vector<Pair> pairs {
        { { "cleanNow", 1000.0f, 0.3f, 1.0f, 0.0f, 1, 2, 1, 0 }, { "cleanVintage", 1000.0f, 0.3f, 1.0f, 0.0f, 1, 2, 1, 1 }, true },
        { { "cleanDrive1", 1000.0f, 0.3f, 1.0f, 0.0f, 1, 2, 1, 0 }, { "cleanDrive10", 1000.0f, 0.3f, 10.0f, 0.0f, 1, 2, 1, 0 }, true },
        { { "ladderNow", 1000.0f, 0.3f, 1.0f, 0.0f, 1, 2, 0, 0 }, { "ladderVintage", 1000.0f, 0.3f, 1.0f, 0.0f, 1, 2, 0, 1 }, false },
        { { "ladderDrive1", 1000.0f, 0.3f, 1.0f, 0.0f, 1, 2, 0, 1 }, { "ladderDrive10", 1000.0f, 0.3f, 10.0f, 0.0f, 1, 2, 0, 1 }, false },
        { { "cleanMakeup0", 1000.0f, 0.3f, 1.0f, 0.0f, 1, 2, 1, 0 }, { "cleanMakeup6", 1000.0f, 0.3f, 1.0f, 6.0f, 1, 2, 1, 0 }, false },
    };

    const auto identical = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    for (const auto& p : pairs)
        EXPECT_EQ (identical (render (p.a), render (p.b)), p.same) << p.a.name << " vs " << p.b.name;
}

TEST (FilterGraphCurve, VintageIsLouderBelowAndDarkerAtTheTop)
{
    // Wide open ladder low-pass at rest. "Vintage" adds 1.1 dB to the output gain, then its
    // tone low-pass (5.1 kHz here, 92 % mixed in) takes far more off the top than the
    // light 18.5 kHz one of "Now": -19.2 against -9.6 dB at 19 kHz.
    const auto now = render ({ "now", 20000.0f, 0.0f, 1.0f, 0.0f, 0, 2, 0, 0 });
    const auto vintage = render ({ "vintage", 20000.0f, 0.0f, 1.0f, 0.0f, 0, 2, 0, 1 });
    saveForInspection (now, "open_ladderNow");
    saveForInspection (vintage, "open_ladderVintage");

    constexpr double pixelsPerDb = designHeight / 60.0;
    EXPECT_NEAR (yAt (now, 0) - yAt (vintage, 0), 1.1 * pixelsPerDb, 0.3) << "20 Hz";
    EXPECT_NEAR (yAt (vintage, 472) - yAt (now, 472), 9.6 * pixelsPerDb, 0.5) << "19 kHz";
}

//==============================================================================
TEST (FilterGraphCurve, WidthBelowFourDrawsNoCurve)
{
    for (const int width : { 1, 2, 3 })
    {
        const auto image = render ({ "default" }, width, designHeight);
        EXPECT_FALSE (hasCurve (image)) << "width " << width;

        // No fill either: a row above the curve's level (about +2.4 dB, y 106) and one well
        // below it match.
        for (int x = 0; x < width; ++x)
            EXPECT_EQ (image.getPixelAt (x, 60), image.getPixelAt (x, 170)) << "width " << width << ", x " << x;
    }

    const auto four = render ({ "default" }, 4, designHeight);
    saveForInspection (four, "width4");
    EXPECT_TRUE (hasCurve (four));
    // Two points, 20 Hz and 20 kHz (y 106 to 144), and the fill under them.
    EXPECT_NE (four.getPixelAt (2, 60), four.getPixelAt (2, 170)) << "fill below the curve";
}
