// The timer that keeps the window in line with the parameters, and the mode and slope
// buttons that set them.

#include "EditorTestSupport.h"

#include <cmath>

using namespace varnel::test;

namespace
{
    struct FollowUp : EditorFixture
    {
        void SetUp() override
        {
            openEditor();
            editor->timerCallback();
        }

        std::vector<bool> toggles (std::initializer_list<Child> buttons) const
        {
            std::vector<bool> states;
            for (auto c : buttons)
                states.push_back (button (c).getToggleState());
            return states;
        }

        std::vector<bool> modeButtons() const { return toggles ({ lpfButton, hpfButton, bpfButton }); }
        std::vector<bool> slopeButtons() const { return toggles ({ slope6Button, slope18Button, slope24Button }); }

        /** A real click, delivered through the message queue as JUCE delivers one. */
        void click (Child c)
        {
            button (c).triggerClick();
            pumpPendingMessages();
        }

        int parameterIndex (const char* parameterID) const
        {
            return processor.apvts.getParameter (parameterID)->getParameterIndex();
        }
    };

    const std::vector<bool> first { true, false, false };
    const std::vector<bool> second { false, true, false };
    const std::vector<bool> third { false, false, true };
} // namespace

TEST_F (EditorFixture, FirstTickAppliesTheCurrentStateAndNotBefore)
{
    automate (processor, "mode", 1.0f);
    automate (processor, "slope", 0.0f);
    automate (processor, "core", 1.0f);
    openEditor();

    // Until the first tick the ladder-only controls are enabled and opaque whatever the core.
    EXPECT_TRUE (child (driveSlider).isEnabled());
    EXPECT_EQ (child (driveSlider).getAlpha(), 1.0f);
    EXPECT_EQ (button (slope18Button).getButtonText(), "18 dB");

    editor->timerCallback();

    EXPECT_TRUE (button (hpfButton).getToggleState());
    EXPECT_TRUE (button (slope6Button).getToggleState());
    EXPECT_FALSE (child (driveSlider).isEnabled());
    EXPECT_EQ (button (slope18Button).getButtonText(), "12 dB");
    EXPECT_EQ (graph().mode, 1);
    EXPECT_EQ (graph().slope, 0);
    EXPECT_EQ (graph().core, 1);
}

TEST_F (FollowUp, AutomatedModeAndSlopeTurnOnTheirButtonsSilently)
{
    struct Row
    {
        const char* parameterID;
        int index;
        std::vector<bool> modes, slopes;
    };

    // From the defaults (mode 0, slope 2), one change per row, in this order.
    const Row rows[] = {
        { "mode", 2, third, third },
        { "mode", 1, second, third },
        { "slope", 0, second, first },
        { "slope", 1, second, second },
        { "mode", 0, first, second },
        { "slope", 2, first, third },
    };

    ASSERT_EQ (modeButtons(), first);
    ASSERT_EQ (slopeButtons(), third);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.parameterID) + " " + juce::String (row.index));
        automate (processor, row.parameterID, (float) row.index);

        HostRecorder host (processor);
        editor->timerCallback();

        EXPECT_EQ (modeButtons(), row.modes);
        EXPECT_EQ (slopeButtons(), row.slopes);
        EXPECT_EQ (juce::String (row.parameterID) == "mode" ? graph().mode : graph().slope, row.index);
        // Following a change made elsewhere sends nothing back.
        EXPECT_TRUE (host.events.empty()) << ::testing::PrintToString (host.events);
    }
}

TEST_F (FollowUp, DisplayRepaintsOnlyBeyondItsThresholds)
{
    struct Row
    {
        const char* parameterID;
        float base, small, large;   // small stays below the threshold, large passes it
        float FilterGraph::*field;
    };

    const Row rows[] = {
        { "cutoff", 1000.0f, 1005.0f, 1007.0f, &FilterGraph::cutoff },   // |ln| 0.00499 and 0.00698 against 0.006
        { "resonance", 0.3f, 0.302f, 0.304f, &FilterGraph::resonance },
        { "drive", 4.0f, 4.01f, 4.03f, &FilterGraph::drive },
        { "makeupGain", 6.0f, 6.01f, 6.03f, &FilterGraph::makeupGain },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.parameterID);

        automate (processor, row.parameterID, row.base);
        editor->timerCallback();
        const float shown = graph().*row.field;
        ASSERT_NEAR (shown, row.base, 1.0e-3f);

        automate (processor, row.parameterID, row.small);
        editor->timerCallback();
        EXPECT_EQ (graph().*row.field, shown) << "no copy below the threshold";

        automate (processor, row.parameterID, row.large);
        editor->timerCallback();
        EXPECT_EQ (graph().*row.field, rawValue (processor, row.parameterID)) << "copied beyond it";
    }
}

TEST_F (FollowUp, SmallMovesAddUpAndOneTripCopiesEverything)
{
    automate (processor, "cutoff", 1000.0f);
    editor->timerCallback();

    // Each step is below the threshold, but the display measures from what it shows.
    automate (processor, "cutoff", 1004.0f);
    editor->timerCallback();
    EXPECT_EQ (graph().cutoff, 1000.0f);
    automate (processor, "cutoff", 1008.0f);
    editor->timerCallback();
    EXPECT_EQ (graph().cutoff, rawValue (processor, "cutoff"));

    // A small cutoff and drive move rides along with a colour change.
    automate (processor, "cutoff", 1010.0f);
    automate (processor, "drive", 1.01f);
    automate (processor, "varnelColor", 1.0f);
    editor->timerCallback();
    EXPECT_EQ (graph().cutoff, rawValue (processor, "cutoff"));
    EXPECT_EQ (graph().drive, rawValue (processor, "drive"));
    EXPECT_EQ (graph().color, 1);
}

TEST_F (FollowUp, CleanCoreRelabelsDimsAndReappliesTheSlope)
{
    ASSERT_EQ (slopeButtons(), third);

    // A stale slope button state, which only a core change puts right without a slope change.
    button (slope6Button).setToggleState (true, juce::dontSendNotification);
    ASSERT_EQ (slopeButtons(), first);

    automate (processor, "core", 1.0f);
    editor->timerCallback();

    EXPECT_EQ (button (slope18Button).getButtonText(), "12 dB");
    EXPECT_EQ (as<juce::TextButton> (slope18Button).getTooltip(), "12 dB/oct clean slope");
    EXPECT_EQ (slopeButtons(), third);

    struct Dimmed
    {
        Child child;
        float alpha;
    };

    const Dimmed dimmed[] = { { driveLabel, 0.35f }, { driveSlider, 0.45f }, { colorLabel, 0.35f }, { colorBox, 0.45f } };

    for (const auto& d : dimmed)
    {
        EXPECT_FALSE (child (d.child).isEnabled()) << childName (d.child);
        // A component keeps its alpha as a byte.
        EXPECT_NEAR (child (d.child).getAlpha(), d.alpha, 0.5f / 255.0f) << childName (d.child);
    }

    // The other controls stay as they were.
    for (auto c : { cutoffSlider, resonanceSlider, makeupSlider, coreBox, cutoffLabel })
    {
        EXPECT_TRUE (child (c).isEnabled()) << childName (c);
        EXPECT_EQ (child (c).getAlpha(), 1.0f) << childName (c);
    }

    automate (processor, "core", 0.0f);
    editor->timerCallback();

    EXPECT_EQ (button (slope18Button).getButtonText(), "18 dB");
    EXPECT_EQ (as<juce::TextButton> (slope18Button).getTooltip(), "18 dB/oct ladder slope");

    for (const auto& d : dimmed)
    {
        EXPECT_TRUE (child (d.child).isEnabled()) << childName (d.child);
        EXPECT_EQ (child (d.child).getAlpha(), 1.0f) << childName (d.child);
    }
}

TEST_F (FollowUp, EachClickIsExactlyOneHostGesture)
{
    struct Row
    {
        Child button;
        const char* parameterID;
        float normalised;   // index 0, 1, 2 as the host sees it
    };

    const Row rows[] = {
        { hpfButton, "mode", 0.5f },     // off: turns LPF off as well
        { hpfButton, "mode", 0.5f },     // already on
        { bpfButton, "mode", 1.0f },
        { lpfButton, "mode", 0.0f },
        { slope24Button, "slope", 1.0f },   // already on at the defaults
        { slope6Button, "slope", 0.0f },
        { slope18Button, "slope", 0.5f },
        { slope18Button, "slope", 0.5f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (childName (row.button));
        HostRecorder host (processor);

        click (row.button);

        const int index = parameterIndex (row.parameterID);
        const std::vector<HostEvent> expected { { HostEvent::begin, index, 0.0f },
                                                { HostEvent::value, index, row.normalised },
                                                { HostEvent::end, index, 0.0f } };
        EXPECT_EQ (host.events, expected);
        EXPECT_TRUE (button (row.button).getToggleState());
        EXPECT_EQ (processor.apvts.getParameter (row.parameterID)->getValue(), row.normalised);

        // The next tick agrees with the click and sends nothing.
        editor->timerCallback();
        EXPECT_TRUE (button (row.button).getToggleState());
        EXPECT_EQ (host.events.size(), 3u);
    }
}
