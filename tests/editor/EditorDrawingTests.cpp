#include "EditorTestSupport.h"

#include <cmath>

using namespace varnel::test;

namespace
{
    constexpr float probeScale = 4.0f;   // thin strokes cover whole pixels at this scale

    struct DrawingFixture : EditorFixture
    {
        /** The colour at design point (x, y) of an editor snapshot at probeScale. */
        juce::Colour at (const juce::Image& image, float x, float y) const
        {
            return image.getPixelAt ((int) std::floor (x * probeScale), (int) std::floor (y * probeScale));
        }
    };

    ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        const int dr = std::abs ((int) actual.getRed() - (int) expected.getRed());
        const int dg = std::abs ((int) actual.getGreen() - (int) expected.getGreen());
        const int db = std::abs ((int) actual.getBlue() - (int) expected.getBlue());

        if (dr <= tolerance && dg <= tolerance && db <= tolerance)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true)
                                             << " is not " << expected.toDisplayString (true)
                                             << " (within " << tolerance << ")";
    }

    juce::File artefact (const char* name) { return juce::File (VARNEL_ARTEFACT_DIR).getChildFile (name); }

    void savePng (const juce::Image& image, const char* name)
    {
        auto file = artefact (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** The design-space centre of tick i of a knob whose slider has the given design bounds:
        the knob area is the slider without its 20-unit text box, less 12 on every side. */
    juce::Point<float> tickCentre (juce::Rectangle<float> sliderBounds, int i)
    {
        const float w = sliderBounds.getWidth() - 24.0f;
        const float h = sliderBounds.getHeight() - 20.0f - 24.0f;
        const float r = juce::jmin (w, h) / 2.0f;
        const float cx = sliderBounds.getX() + 12.0f + w / 2.0f;
        const float cy = sliderBounds.getY() + 12.0f + h / 2.0f;
        const float lineWidth = 0.08f * r;
        const float inner = r - 1.5f * lineWidth + 0.8f * lineWidth;
        const float mid = inner + 0.035f * r;
        const float a = juce::MathConstants<float>::pi * (1.2f + 0.16f * (float) i) - juce::MathConstants<float>::halfPi;
        return { cx + mid * std::cos (a), cy + mid * std::sin (a) };
    }

    juce::Point<float> knobCentre (juce::Rectangle<float> sliderBounds)
    {
        return { sliderBounds.getX() + sliderBounds.getWidth() / 2.0f, sliderBounds.getY() + (sliderBounds.getHeight() - 20.0f) / 2.0f };
    }

    const juce::Colour panelFill { 0xff050b12 };
    const juce::Rectangle<float> cutoffKnob { 30.0f, 110.0f, 130.0f, 186.0f };
    const juce::Rectangle<float> driveKnob { 285.0f, 110.0f, 95.0f, 186.0f };
} // namespace

TEST_F (DrawingFixture, FixedColoursOfBackgroundPanelsButtonsKnobsAndTextBoxes)
{
    // Cutoff at the middle of its travel: ticks 0 to 5 lit, 6 to 10 unlit.
    automate (processor, "cutoff", 1000.0f);
    openEditor();
    editor->timerCallback();   // mode 0 turns LPF on
    ASSERT_NEAR (slider (cutoffSlider).valueToProportionOfLength (slider (cutoffSlider).getValue()), 0.5, 1.0e-4);

    const auto image = render (probeScale);

    // Base gradient, top to bottom, under the faint hatch (which adds at most about 2 levels).
    auto gradientAt = [] (float y)
    { return juce::Colour (0xff03070d).interpolatedWith (juce::Colour (0xff0a121e), y / 414.0f); };
    for (float y : { 4.0f, 207.0f, 410.0f })
        EXPECT_TRUE (near (at (image, 6.0f, y), gradientAt (y), 3)) << "background at y " << y;

    EXPECT_TRUE (near (at (image, 24.0f, 250.0f), panelFill, 1)) << "left panel";
    EXPECT_TRUE (near (at (image, 1050.0f, 290.0f), panelFill, 1)) << "right panel";

    EXPECT_TRUE (near (at (image, 674.0f, 309.0f), juce::Colour (0xff005fcc), 1)) << "LPF, on";
    EXPECT_TRUE (near (at (image, 748.0f, 309.0f), juce::Colour (0xff0b1420), 1)) << "HPF, off";
    EXPECT_TRUE (near (at (image, 674.0f, 351.0f), juce::Colour (0xff0b1420), 1)) << "6 dB, off";
    EXPECT_TRUE (near (at (image, 822.0f, 351.0f), juce::Colour (0xff005fcc), 1)) << "24 dB, on";
    EXPECT_TRUE (near (at (image, 715.0f, 41.0f), juce::Colour (0xff0b1420), 1)) << "Save, never toggled";

    // The resonance value box (60 x 20, centred under the knob at 165 + 25, 110 + 166).
    EXPECT_TRUE (near (at (image, 193.0f, 286.0f), juce::Colour (0xff03060c), 1)) << "text box";

    for (int i : { 0, 2, 4 })
    {
        const auto p = tickCentre (cutoffKnob, i);
        EXPECT_TRUE (near (at (image, p.x, p.y), panelFill.overlaidWith (juce::Colour (0xd900d2ff)), 3)) << "lit tick " << i;
    }

    for (int i : { 7, 10 })
    {
        const auto p = tickCentre (cutoffKnob, i);
        EXPECT_TRUE (near (at (image, p.x, p.y), panelFill.overlaidWith (juce::Colour (0x66172535)), 3)) << "unlit tick " << i;
    }
}

TEST_F (DrawingFixture, DisabledKnobShowsOnlyTicksAndTrack)
{
    openEditor();
    editor->timerCallback();
    const auto centre = knobCentre (driveKnob);

    // Ladder core: the knob body's vertical gradient is half-way at the centre.
    const auto bodyMiddle = juce::Colour (0xff203248).interpolatedWith (juce::Colour (0xff050a10), 0.5f);
    EXPECT_TRUE (near (at (render (probeScale), centre.x, centre.y), bodyMiddle, 3));

    automate (processor, "core", 1.0f);
    editor->timerCallback();
    ASSERT_FALSE (slider (driveSlider).isEnabled());

    const auto image = render (probeScale);
    EXPECT_TRUE (near (at (image, centre.x, centre.y), panelFill, 1)) << "no body";

    // Tick 0 is lit at every position, also on the disabled knob, drawn at the knob's 0.45 alpha.
    const auto tick = tickCentre (driveKnob, 0);
    const auto dimmedLit = panelFill.overlaidWith (juce::Colour (0xd900d2ff).withMultipliedAlpha (0.45f));
    EXPECT_TRUE (near (at (image, tick.x, tick.y), dimmedLit, 4));
}

TEST_F (DrawingFixture, TitleAndValueTextAreDrawn)
{
    openEditor();
    const auto image = render (1.0f);

    auto countPixels = [&image] (juce::Rectangle<int> area, auto predicate)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += predicate (image.getPixelAt (x, y)) ? 1 : 0;
        return n;
    };

    const int whiteTitle = countPixels ({ 32, 25, 345, 28 }, [] (juce::Colour c)
                                        { return c.getRed() > 220 && c.getGreen() > 220 && c.getBlue() > 220; });
    EXPECT_GT (whiteTitle, 100);

    // The cutoff value box (80 x 20 at 55, 276) shows cyan text on its dark fill.
    const int cyanText = countPixels ({ 55, 276, 80, 20 }, [] (juce::Colour c)
                                      { return c.getRed() < 60 && c.getGreen() > 150 && c.getBlue() > 200; });
    EXPECT_GT (cyanText, 30);
}

TEST_F (DrawingFixture, SnapshotsForInspection)
{
    automate (processor, "cutoff", 1000.0f);
    automate (processor, "resonance", 0.3f);
    openEditor();
    editor->timerCallback();
    savePng (render (1.0f), "editor-1080x414.png");
    savePng (render (2.0f), "editor-1080x414@2x.png");

    automate (processor, "core", 1.0f);
    editor->timerCallback();
    savePng (render (1.0f), "editor-clean-core.png");

    editor->setSize (940, 360);
    savePng (render (1.0f), "editor-940x360.png");
    EXPECT_TRUE (artefact ("editor-940x360.png").existsAsFile());
}
