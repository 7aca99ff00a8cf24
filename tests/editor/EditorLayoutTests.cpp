// Scaled layout of the controls and the window's size limits.

#include "EditorTestSupport.h"

#include <cfenv>
#include <cmath>

using namespace varnel::test;

namespace
{
    // Pairs a child control with its rectangle at scale 1. Each of x, y, w and h is scaled and
    // rounded on its own, so a scaled width is not the difference of two scaled edges.
    struct DesignRect
    {
        Child child;
        int x, y, w, h;
    };

    // Every control's rectangle in the 1080 x 414 design space.
    const DesignRect designRects[] = {
        { cutoffLabel, 30, 84, 130, 22 },
        { resonanceLabel, 165, 84, 110, 22 },
        { driveLabel, 285, 84, 95, 22 },
        { makeupLabel, 390, 84, 120, 22 },
        { cutoffSlider, 30, 110, 130, 186 },
        { resonanceSlider, 165, 110, 110, 186 },
        { driveSlider, 285, 110, 95, 186 },
        { makeupSlider, 390, 110, 120, 186 },
        { coreLabel, 30, 330, 54, 24 },
        { coreBox, 88, 330, 172, 24 },
        { colorLabel, 285, 330, 88, 24 },
        { colorBox, 378, 330, 132, 24 },
        { filterGraph, 570, 84, 475, 190 },
        { modeLabel, 570, 294, 92, 30 },
        { lpfButton, 670, 294, 68, 30 },
        { hpfButton, 744, 294, 68, 30 },
        { bpfButton, 818, 294, 68, 30 },
        { slopeLabel, 570, 336, 92, 30 },
        { slope6Button, 670, 336, 68, 30 },
        { slope18Button, 744, 336, 68, 30 },
        { slope24Button, 818, 336, 68, 30 },
        { bankBox, 382, 29, 112, 24 },
        { presetBox, 500, 29, 145, 24 },
        { prevPresetButton, 651, 29, 24, 24 },
        { nextPresetButton, 679, 29, 24, 24 },
        { saveButton, 711, 29, 50, 24 },
        { loadButton, 767, 29, 50, 24 },
        { initButton, 823, 29, 44, 24 },
        { undoButton, 873, 29, 52, 24 },
        { redoButton, 931, 29, 52, 24 },
        { menuButton, 989, 29, 64, 24 },
        { oversamplingBox, 972, 380, 64, 22 },
    };

    /** A design value at scale s: the single-precision product, to nearest, halves to even. */
    int scaled (float s, int v)
    {
        // std::nearbyint rounds by the current floating-point mode, so the expected halves-to-even
        // values only hold while that mode is to-nearest; this check flags a run that changed it.
        EXPECT_EQ (std::fegetround(), FE_TONEAREST);
        // The product is taken in float to match a single-precision scale. At 1.5, 165 gives 247.5
        // and rounds to the even 248, while 95 gives 142.5 and rounds to the even 142.
        return (int) std::nearbyint (s * (float) v);
    }

    // One window size to set, with the scale its controls are then expected to take.
    struct Size
    {
        int width, height;
        float scale;
    };

    // Lets gtest print a Size in failure output as width x height instead of as raw bytes.
    void PrintTo (const Size& size, std::ostream* os) { *os << size.width << "x" << size.height; }
} // namespace

class EditorLayout : public EditorFixture,
                     public ::testing::WithParamInterface<Size>
{
};

// For each instantiated size, sets the editor to that size and checks every control in designRects
// against its design rectangle scaled by that size's factor.
TEST_P (EditorLayout, EveryControlAtItsScaledDesignRectangle)
{
    const auto size = GetParam();
    openEditor();
    // For the 0 x 0 size the expected scale is the 0.1 floor. At that scale cutoffLabel's 30, 84,
    // 130, 22 give 3, 8.4, 13, 2.2, so it is expected at 3, 8 with size 13 x 2, which is still not
    // empty.
    editor->setSize (size.width, size.height);

    for (const auto& r : designRects)
    {
        const juce::Rectangle<int> expected (scaled (size.scale, r.x), scaled (size.scale, r.y),
                                             scaled (size.scale, r.w), scaled (size.scale, r.h));
        // The streamed name identifies which control failed.
        EXPECT_EQ (child (r.child).getBounds(), expected) << childName (r.child);

        // Only the two hidden controls ever get an empty rectangle.
        EXPECT_FALSE (child (r.child).getBounds().isEmpty()) << childName (r.child);
    }

    // presetLabel and aboutButton are the two children absent from designRects, and both are
    // expected to keep an empty rectangle at every size.
    EXPECT_EQ (child (presetLabel).getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (child (aboutButton).getBounds(), juce::Rectangle<int>());
}

// Besides the cases marked inline, the sizes are the design size, the largest size at 1.5, and the
// smallest size, whose factor 360/414 follows the height. The generator names each instance width
// x height.
INSTANTIATE_TEST_SUITE_P (Sizes,
                          EditorLayout,
                          ::testing::Values (Size { 1080, 414, 1.0f },
                                             Size { 1620, 621, 1.5f },
                                             Size { 940, 360, 360.0f / 414.0f },
                                             Size { 1200, 414, 1.0f },    // wider than the design: not stretched
                                             Size { 0, 0, 0.1f }),        // the scale never drops below 0.1
                          [] (const auto& info) { return std::to_string (info.param.width) + "x" + std::to_string (info.param.height); });

// At 1.5 these design values land exactly on .5 in float. The trailing comments give the unrounded
// products, and each expected value is the even neighbour: 247.5 gives 248, 142.5 gives 142 and
// 1309.5 gives 1310.
TEST_F (EditorFixture, HalvesRoundToEvenAtTheLargestSize)
{
    openEditor();
    editor->setSize (1620, 621);

    EXPECT_EQ (child (resonanceLabel).getX(), 248);           // 247.5
    EXPECT_EQ (child (driveLabel).getBounds(), juce::Rectangle<int> (428, 126, 142, 33));   // 427.5, 142.5
    EXPECT_EQ (child (driveSlider).getX(), 428);
    EXPECT_EQ (child (driveSlider).getWidth(), 142);
    EXPECT_EQ (child (filterGraph).getWidth(), 712);          // 712.5
    EXPECT_EQ (child (presetBox).getY(), 44);                 // 43.5
    EXPECT_EQ (child (prevPresetButton).getX(), 976);         // 976.5
    EXPECT_EQ (child (undoButton).getX(), 1310);              // 1309.5
}

// At 940 x 360 the scale is 360/414, about 0.8696. The graph's 570, 84, 475 and 190 become 495.65,
// 73.04, 413.04 and 165.2, which round to 496, 73, 413 and 165.
TEST_F (EditorFixture, SmallestSizeIsGovernedByTheHeight)
{
    openEditor();
    editor->setSize (940, 360);
    EXPECT_EQ (child (filterGraph).getBounds(), juce::Rectangle<int> (496, 73, 413, 165));
}

TEST_F (EditorFixture, OpensAtDesignSizeWithLimitsAndFixedAspectRatio)
{
    openEditor();
    EXPECT_EQ (editor->getWidth(), 1080);
    EXPECT_EQ (editor->getHeight(), 414);
    EXPECT_TRUE (editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The maximum is the design size times 1.5 (1620 x 621), and the minimum height is 360.
    EXPECT_EQ (constrainer->getMinimumWidth(), 940);
    EXPECT_EQ (constrainer->getMinimumHeight(), 360);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1620);
    EXPECT_EQ (constrainer->getMaximumHeight(), 621);
    // This is 1080 / 414 written out as a double.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 2.608695652173913);

    // JUCE's corner resizer sits in the bottom-right corner.
    EXPECT_EQ (child (cornerResizer).getBounds(), juce::Rectangle<int> (1080 - 18, 414 - 18, 18, 18));
}

// Sends the editor requests that are too large, too small or off the design ratio. Each result
// must lie within the limits and within one pixel of width of the ratio.
TEST_F (EditorFixture, HostResizingStaysWithinLimitsAndAspectRatio)
{
    openEditor();
    const double aspect = 1080.0 / 414.0;

    // 3000 x 2000 exceeds the maximum, 100 x 50 is below the minimum, 1400 x 414 and 1080 x 600
    // break the ratio, and the last two requests are the exact limits.
    const juce::Rectangle<int> requests[] = {
        { 0, 0, 1350, 518 }, { 0, 0, 3000, 2000 }, { 0, 0, 100, 50 }, { 0, 0, 1400, 414 },
        { 0, 0, 1080, 600 }, { 0, 0, 941, 361 }, { 0, 0, 1620, 621 }, { 0, 0, 940, 360 },
    };

    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.toString());
        editor->setBoundsConstrained (request);

        const int w = editor->getWidth();
        const int h = editor->getHeight();
        EXPECT_GE (w, 940);
        EXPECT_LE (w, 1620);
        EXPECT_GE (h, 360);
        EXPECT_LE (h, 621);
        // Within a pixel of the design's aspect ratio.
        EXPECT_LE (std::abs ((double) w - aspect * (double) h), 1.0 + 1.0e-9) << w << "x" << h;
    }
}
