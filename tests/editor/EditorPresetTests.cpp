// The preset bar: the bank and preset boxes, previous, next and Init, applying presets, the
// undo history and what feeds it, the Load and main menus with their file handlers, the
// delete confirmation and the about box.

#include "EditorTestSupport.h"
#include "PresetFiles.h"
#include "PresetLibrary.h"
#include "TempHome.h"
#include "XDisplayGuard.h"

#include <array>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/resource.h>

using namespace varnel::test;

namespace
{
    // Menus, dialogs and the accessibility test open windows on a bare X server. The atoms
    // must exist before JUCE first opens the display, which earlier tests of the same run may
    // already do: so they are interned before main, and the connection stays open throughout.
    const XDisplayGuard windowManagerAtoms;

    /** The nine parameters in the order a preset lists them. */
    constexpr const char* presetOrder[] = { "cutoff", "resonance", "drive", "makeupGain", "mode", "slope", "oversampling", "core", "varnelColor" };

    using Values = std::array<float, 9>;

    // The array order matches presetOrder, and the choice parameters are widened to float so that
    // all nine values can be compared in one array.
    Values valuesOf (const Preset& p)
    {
        return { p.cutoff, p.resonance, p.drive, p.makeupGain, (float) p.mode, (float) p.slope, (float) p.oversampling, (float) p.core, (float) p.varnelColor };
    }

    // Builds the name=value text used in failure messages.
    std::string describe (const Values& v)
    {
        std::string s;
        for (size_t i = 0; i < v.size(); ++i)
            s += std::string (presetOrder[i]) + "=" + std::to_string (v[i]) + " ";
        return s;
    }

    /** Equal as parameter values: the float ones to within their 0.1 Hz and 0.01 dB steps
        and float rounding, the choices exactly. */
    bool sameValues (const Values& a, const Values& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
        {
            // The first four entries are the continuous parameters. Their tolerance grows with the
            // expected value, so b = 20000 allows 0.251 and b = 100 allows 0.052. The choices
            // (modes, slopes, boxes) must match exactly.
            const float tolerance = i < 4 ? 0.051f + 1.0e-5f * std::abs (b[i]) : 0.0f;
            // The comparison is written as a negated <= so that a NaN on either side fails the
            // match.
            if (! (std::abs (a[i] - b[i]) <= tolerance))
                return false;
        }
        return true;
    }

    // Collects the visible item texts in index order; item ids are not included.
    juce::StringArray itemTexts (const juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    }

    // Fields other than name, cutoff and mode keep the defaults of Preset.
    Preset makePreset (const juce::String& name, float cutoff, int mode = 0)
    {
        Preset p;
        p.name = name;
        p.cutoff = cutoff;
        p.mode = mode;
        return p;
    }

    juce::String presetXml (const Preset& p) { return presetToXml (p)->toString(); }

    // The attribute text goes into the root tag unchanged, so " name='Mine'" produces a name
    // attribute and an empty string produces none. Each preset is written without an XML header so
    // that the whole bank forms a single document.
    juce::String bankXml (const juce::String& nameAttribute, const std::vector<Preset>& presets)
    {
        juce::String s ("<VarnelFilterOruBank" + nameAttribute + ">");
        for (const auto& p : presets)
            s << presetToXml (p)->toString (juce::XmlElement::TextFormat().withoutHeader());
        return s + "</VarnelFilterOruBank>";
    }

    struct PresetBar : EditorFixture
    {
        // The user files are written before the editor opens so that it finds them when it reads
        // the folder. One timer tick then runs immediately, so every test starts after the
        // editor's first periodic update.
        void SetUp() override
        {
            writeUserFiles();
            openEditor();
            editor->timerCallback();
        }

        /** Files a test wants in the user preset folder before the editor opens. */
        virtual void writeUserFiles() {}

        // Reads the nine raw parameter values from the processor, in preset order.
        Values current()
        {
            Values v {};
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = rawValue (processor, presetOrder[i]);
            return v;
        }

        void expectCurrent (const Values& expected, const std::string& context = {})
        {
            EXPECT_TRUE (sameValues (current(), expected)) << context << "\n  is:       " << describe (current()) << "\n  expected: " << describe (expected);
        }

        juce::ComboBox& bank() const { return comboBox (bankBox); }
        juce::ComboBox& presets() const { return comboBox (presetBox); }

        /** A choice in the preset box's drop-down, as the user makes it. */
        void pick (int id) { presets().setSelectedId (id, juce::sendNotificationSync); }

        // triggerClick delivers the click through the message queue, so the pending messages are
        // pumped before the test looks at the result.
        void click (Child c)
        {
            button (c).triggerClick();
            pumpPendingMessages();
        }

        int undoSize() const { return editor->getUndoStack().size(); }
        int redoSize() const { return editor->getRedoStack().size(); }

        // Creates the parent folder first, then writes the text without a Unicode conversion or
        // byte-order mark. A failed write is reported but the file is still returned, so calls can
        // be chained.
        juce::File writeFile (const juce::File& file, const juce::String& text) const
        {
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
            return file;
        }

        // A path in the temporary home's Downloads folder, outside the user preset folder, used
        // for files to import or load.
        juce::File outside (const juce::String& name) const { return home.home().getChildFile ("Downloads").getChildFile (name); }

        TempHome home;
        // Keeps a reference to the shared X guard so that a test can check the display is open.
        const XDisplayGuard& display = windowManagerAtoms;
        // The factory presets in bank order; id n in the factory bank is entry n - 1.
        const juce::Array<Preset> factory = PresetLibrary::factoryPresets();
    };

    // -------------------------------------------------------------------------------------
    // Driving a knob the four ways that make a gesture.

    juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition, juce::Time time, bool dragged)
    {
        // The event comes from the main mouse source with the left button held and full pressure.
        // The component is both the source and the target, the event time equals the press time,
        // and the click count is 1.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, downPosition, time, 1, dragged);
    }

    /** A press on the knob, then the given vertical moves in pixels, then the release. */
    void pressAndDrag (juce::Slider& slider, std::initializer_list<float> moves)
    {
        // Every move is measured from the knob's centre, so a negative dy is a move upward.
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        const auto t = juce::Time::getCurrentTime();
        slider.mouseDown (mouseEvent (slider, centre, centre, t, false));

        for (const float dy : moves)
            slider.mouseDrag (mouseEvent (slider, centre.translated (0.0f, dy), centre, t, true));

        // The release is marked as a drag only when there were moves, so an empty list acts as a
        // bare press and release.
        slider.mouseUp (mouseEvent (slider, centre, centre, t, moves.size() > 0));
    }

    void wheelStep (juce::Slider& slider, bool up)
    {
        // The timestamps advance by 100 ms on every call, so successive wheel events never share a
        // time.
        static juce::int64 ms = 1000;
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, juce::Time (ms += 100), centre, juce::Time (ms), 0, false);
        juce::MouseWheelDetails wheel {};
        // A positive deltaY is a wheel step upward.
        wheel.deltaY = up ? 0.25f : -0.25f;
        slider.mouseWheelMove (e, wheel);
    }

    /** Types into the knob's value box, as the user does before pressing return. */
    void typeValue (juce::Slider& slider, const juce::String& text)
    {
        // The text is set on each Label child of the slider (its value box). The synchronous
        // notification lets the slider handle it immediately as typed input.
        for (auto* child : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                box->setText (text, juce::sendNotificationSync);
    }
} // namespace

// -----------------------------------------------------------------------------------------
// Opening and the browser

TEST_F (PresetBar, OpensOnTheFactoryBankWithInitShownAndNothingApplied)
{
    // Bank id 1 is Factory and id 2 is User; the preset items are the six factory presets in
    // order, starting with Init.
    EXPECT_EQ (itemTexts (bank()), (juce::StringArray { "Factory", "User" }));
    EXPECT_EQ (bank().getSelectedId(), 1);
    EXPECT_EQ (itemTexts (presets()), (juce::StringArray { "Init", "Warm LPF", "Acid Bass", "Low Boom", "Kick Cleanup", "Drum Radio" }));
    EXPECT_EQ (presets().getSelectedId(), 1);
    EXPECT_EQ (presets().getText(), "Init");
    EXPECT_EQ (undoSize(), 0);
    EXPECT_EQ (redoSize(), 0);
    EXPECT_FALSE (home.presetFolder().exists()) << "opening creates no folder";
    EXPECT_EQ (editor->getFactoryPresets().size(), 6);
}

TEST_F (PresetBar, OpeningOnARestoredStateShowsInitAndKeepsTheState)
{
    // The parameters are moved before the editor opens and before the recorder starts, so that
    // opening has to leave the state alone and send the host nothing.
    automate (processor, "cutoff", 321.0f);
    automate (processor, "mode", 2.0f);
    const auto before = current();

    HostRecorder host (processor);
    openEditor();
    pumpMessages (100);

    EXPECT_EQ (presets().getText(), "Init");
    expectCurrent (before);
    EXPECT_TRUE (host.events.empty());
}

// Preset ids are positions plus one, so pick(3) applies the factory preset at index 2. The single
// undo entry holds the state from before the pick, under the name Current.
TEST_F (PresetBar, APickAppliesThePresetAsOneGesturePerParameterAfterOneSnapshot)
{
    const auto before = current();
    HostRecorder host (processor);

    pick (3);

    const auto& acid = factory.getReference (2);
    expectCurrent (valuesOf (acid));
    ASSERT_EQ (undoSize(), 1);
    EXPECT_TRUE (sameValues (valuesOf (editor->getUndoStack()[0]), before));
    EXPECT_EQ (editor->getUndoStack()[0].name, "Current");

    // For each parameter in preset order, the host is expected to see a begin, one normalised
    // value and an end. Processor-changed notifications are filtered out, so only the gestures are
    // compared.
    std::vector<HostEvent> expected;
    const auto values = valuesOf (acid);
    for (size_t i = 0; i < 9; ++i)
    {
        auto* parameter = processor.apvts.getParameter (presetOrder[i]);
        const int index = parameter->getParameterIndex();
        expected.push_back ({ HostEvent::begin, index, 0.0f });
        expected.push_back ({ HostEvent::value, index, parameter->convertTo0to1 (values[i]) });
        expected.push_back ({ HostEvent::end, index, 0.0f });
    }

    std::vector<HostEvent> gestures;
    for (const auto& e : host.events)
        if (e.kind != HostEvent::processorChanged)
            gestures.push_back (e);

    EXPECT_EQ (gestures, expected);

    // The window follows at once, not on the next tick: Acid Bass is a low-pass at slope 1.
    EXPECT_EQ (graph().cutoff, acid.cutoff);
    EXPECT_TRUE (button (lpfButton).getToggleState());
    EXPECT_TRUE (button (slope18Button).getToggleState());
}

TEST_F (PresetBar, PreviousAndNextWrapAroundTheItems)
{
    struct Case
    {
        int startId;
        bool next;
        int expectedId;
    };

    // Id 0 means nothing is selected. Next from 0 goes to the first id and previous from 0 to the
    // last; next from 6 wraps to 1 and previous from 1 wraps to 6.
    const Case cases[] = { { 1, true, 2 }, { 5, true, 6 }, { 6, true, 1 }, { 0, true, 1 }, { 3, false, 2 }, { 1, false, 6 }, { 0, false, 6 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.startId) + (c.next ? " next" : " previous"));
        // The start id is set without a notification so that setting it applies nothing.
        presets().setSelectedId (c.startId, juce::dontSendNotification);
        // Something other than the target, so the application shows.
        automate (processor, "cutoff", 77.0f);
        // Each case must add exactly one step to whatever the earlier cases left.
        const int undoBefore = undoSize();

        click (c.next ? nextPresetButton : prevPresetButton);

        EXPECT_EQ (presets().getSelectedId(), c.expectedId);
        expectCurrent (valuesOf (factory.getReference (c.expectedId - 1)));
        EXPECT_EQ (undoSize(), undoBefore + 1);
    }
}

TEST_F (PresetBar, ChoosingTheShownPresetOrABankAppliesNothing)
{
    // This pick makes the one undo step expected at the end; nothing after it may add another.
    pick (2);
    automate (processor, "cutoff", 77.0f);
    const auto before = current();
    HostRecorder host (processor);

    pick (2); // the selected id: a combo box reports no change
    bank().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (presets().getText(), "No Presets");
    bank().setSelectedId (1, juce::sendNotificationSync);
    // Returning to the factory bank selects its first item but does not apply Init.
    EXPECT_EQ (presets().getSelectedId(), 1) << "the bank shows its first preset";

    expectCurrent (before);
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (undoSize(), 1);
}

TEST_F (PresetBar, AnEmptyBankHoldsNoPresetsAndStepsDoNothing)
{
    bank().setSelectedId (2, juce::sendNotificationSync);
    // The empty bank holds only a placeholder item, which sits at id 1.
    ASSERT_EQ (itemTexts (presets()), juce::StringArray { "No Presets" });
    const auto before = current();

    for (const auto c : { nextPresetButton, prevPresetButton, nextPresetButton })
        click (c);
    // Id 1 is already selected (the placeholder), so this pick reports no change.
    pick (1);

    EXPECT_EQ (presets().getSelectedId(), 1);
    expectCurrent (before);
    EXPECT_EQ (undoSize(), 0);
}

TEST_F (PresetBar, InitReturnsToTheFactoryBankAndAlwaysTakesAStep)
{
    // Init is pressed while the user bank is shown, with drive moved away from Init's value.
    bank().setSelectedId (2, juce::sendNotificationSync);
    automate (processor, "drive", 5.0f);
    HostRecorder host (processor);

    click (initButton);

    // Init switches back to the factory bank, lists its six presets and applies factory[0].
    EXPECT_EQ (bank().getSelectedId(), 1);
    EXPECT_EQ (presets().getSelectedId(), 1);
    EXPECT_EQ (itemTexts (presets()).size(), 6);
    expectCurrent (valuesOf (factory[0]));
    EXPECT_EQ (undoSize(), 1);

    // Already at Init: still a step and nine gestures.
    host.events.clear();
    click (initButton);
    EXPECT_EQ (undoSize(), 2);
    // Nine begins, one gesture per parameter, even though no value changes.
    EXPECT_EQ (std::count_if (host.events.begin(), host.events.end(), [] (const HostEvent& e) { return e.kind == HostEvent::begin; }), 9);
}

TEST_F (PresetBar, PresetValuesAreBroughtIntoRange)
{
    struct Case
    {
        const char* what;
        Preset preset;
        Values expected;
    };

    // Builds a default Preset and lets the case change only the fields under test.
    auto with = [] (auto change)
    {
        Preset p;
        change (p);
        return p;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // The maximum int clamps to the top choice and the minimum int to the bottom one. In the two
    // last rows the untouched fields of a default Preset are expected to come out as drive 1,
    // make-up 0, slope 2 and oversampling 1.
    const Case cases[] = {
        { "above", with ([] (Preset& p) { p.cutoff = 50000.0f; p.resonance = 9.0f; p.drive = 99.0f; p.makeupGain = 40.0f; p.mode = 7; p.slope = 3; p.oversampling = 2; p.core = 5; p.varnelColor = INT_MAX; }),
          { 20000.0f, 0.75f, 10.0f, 12.0f, 2.0f, 2.0f, 1.0f, 1.0f, 1.0f } },
        { "below", with ([] (Preset& p) { p.cutoff = -5.0f; p.resonance = -1.0f; p.drive = 0.0f; p.makeupGain = -3.0f; p.mode = -1; p.slope = INT_MIN; p.oversampling = -2; p.core = -1; p.varnelColor = -9; }),
          { 20.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { "infinite", with ([inf] (Preset& p) { p.cutoff = inf; p.resonance = -inf; }),
          { 20000.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f } },
        // Not a number: the parameter's default (cutoff 20000 Hz, make-up 0 dB, drive 1).
        { "not a number", with ([nan] (Preset& p) { p.cutoff = nan; p.resonance = nan; p.drive = nan; p.makeupGain = nan; }),
          { 20000.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        // Start away from the defaults, so a default shows as a change.
        editor->applyPreset (makePreset ("start", 500.0f, 1), false);
        automate (processor, "resonance", 0.3f);
        automate (processor, "drive", 4.0f);
        automate (processor, "makeupGain", 6.0f);

        editor->applyPreset (c.preset, false);
        expectCurrent (c.expected, c.what);

        // Besides the raw values, every parameter's normalised value must lie in [0, 1].
        for (auto* parameter : processor.getParameters())
            EXPECT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << c.what;
    }
}

TEST_F (PresetBar, ACleanCorePresetDimsTheLadderControlsAtOnce)
{
    auto clean = makePreset ("clean", 800.0f, 2);
    clean.core = 1;
    clean.slope = 1;

    // Nothing is pumped and no timer tick runs, so the controls must follow inside applyPreset
    // itself.
    editor->applyPreset (clean, true);

    EXPECT_FALSE (child (driveSlider).isEnabled());
    // With the clean core the middle slope button is relabelled 12 dB, and slope 1 still lights
    // that button.
    EXPECT_EQ (button (slope18Button).getButtonText(), "12 dB");
    EXPECT_TRUE (button (bpfButton).getToggleState());
    EXPECT_TRUE (button (slope18Button).getToggleState());
    EXPECT_EQ (graph().core, 1);
}

// -----------------------------------------------------------------------------------------
// Presets from the user folder

namespace
{
    // The bank holds three presets, the middle one unnamed. Ids follow position, so A is 1 and C
    // is 3, and id 2 has no item.
    struct UserBankWithUnnamedPreset : PresetBar
    {
        void writeUserFiles() override
        {
            writeFile (home.presetFolder().getChildFile ("bank.vrob"),
                       bankXml (" name='Mine'", { makePreset ("A", 100.0f), makePreset ("", 200.0f), makePreset ("C", 300.0f) }));
        }
    };
} // namespace

TEST_F (UserBankWithUnnamedPreset, AnUnnamedPresetHasNoItemButKeepsItsId)
{
    EXPECT_EQ (itemTexts (bank()), (juce::StringArray { "Factory", "Mine" }));
    bank().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (itemTexts (presets()), (juce::StringArray { "A", "C" }));
    // C is the second visible item but keeps id 3.
    EXPECT_EQ (presets().indexOfItemId (3), 1);

    // Next from A selects id 2, which has no item: nothing is shown and nothing applied.
    const auto before = current();
    click (nextPresetButton);
    EXPECT_EQ (presets().getSelectedId(), 0);
    expectCurrent (before);

    // From nothing, next selects the first id; the drop-down still reaches C.
    click (nextPresetButton);
    EXPECT_EQ (presets().getSelectedId(), 1);
    // The first id applies A's cutoff of 100 exactly.
    EXPECT_EQ (current()[0], 100.0f);
    pick (3);
    EXPECT_NEAR (current()[0], 300.0f, 0.05f);

    // With two items, next from id 3 wraps to 1 and previous from 1 goes to id 2.
    click (nextPresetButton);
    EXPECT_EQ (presets().getSelectedId(), 1);
    click (prevPresetButton);
    EXPECT_EQ (presets().getSelectedId(), 0);
}

// -----------------------------------------------------------------------------------------
// Undo and redo

TEST_F (PresetBar, EveryKindOfKnobGestureIsOneStepTakenBeforeTheChange)
{
    // The editor is put on the desktop for the gestures and removed at the end of the test.
    editor->addToDesktop (0);
    editor->setVisible (true);

    struct Case
    {
        const char* what;
        std::function<void (juce::Slider&)> gesture;
    };

    // Six ways a value reaches the knob, each expected to make exactly one undo step.
    const Case cases[] = {
        { "press and drag", [] (juce::Slider& s) { pressAndDrag (s, { -10.0f, -30.0f, -60.0f }); } },
        { "press without moving", [] (juce::Slider& s) { pressAndDrag (s, {}); } },
        { "wheel step", [] (juce::Slider& s) { wheelStep (s, true); } },
        { "typed value", [] (juce::Slider& s) { typeValue (s, "3210"); } },
        { "accessibility value", [] (juce::Slider& s)
          {
              auto* handler = s.getAccessibilityHandler();
              ASSERT_NE (handler, nullptr);
              ASSERT_NE (handler->getValueInterface(), nullptr);
              // Halves the current value, so 1500 becomes 750.
              handler->getValueInterface()->setValue (s.getValue() * 0.5);
          } },
        { "accessibility text", [] (juce::Slider& s) { s.getAccessibilityHandler()->getValueInterface()->setValueAsString ("777"); } },
    };

    auto& cutoff = slider (cutoffSlider);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts at cutoff 1500 and pumps messages so the knob shows that value before
        // the snapshot.
        automate (processor, "cutoff", 1500.0f);
        pumpPendingMessages();
        const auto before = current();
        const int undoBefore = undoSize();

        c.gesture (cutoff);
        pumpPendingMessages();

        ASSERT_EQ (undoSize(), undoBefore + 1);
        // The newest undo entry must hold the state from before the gesture.
        EXPECT_TRUE (sameValues (valuesOf (editor->getUndoStack().getLast()), before)) << describe (valuesOf (editor->getUndoStack().getLast()));

        // A press without movement still makes a step but changes nothing.
        if (std::string (c.what) != "press without moving")
            EXPECT_NE (current()[0], before[0]) << "the gesture moved the knob";

        // Undo must bring back exactly the state from before the gesture, leaving the next case at
        // 1500.
        click (undoButton);
        expectCurrent (before);
    }

    // A typed value equal to the current one is no gesture.
    const int undoBefore = undoSize();
    // The text is the current value to one decimal place, so the knob does not move.
    typeValue (cutoff, juce::String (rawValue (processor, "cutoff"), 1));
    EXPECT_EQ (undoSize(), undoBefore);

    editor->removeFromDesktop();
}

TEST_F (PresetBar, SixtyFourStepsAreKept)
{
    const auto first = current();
    std::vector<Values> states;

    // Each iteration makes two steps: the mode alternates between HPF and LPF, and the typed
    // cutoff 100 + 10i differs every time. The 65 iterations make 130 steps, and the oldest 66 are
    // dropped.
    for (int i = 0; i < 65; ++i)
    {
        states.push_back (current());
        click (i % 2 == 0 ? hpfButton : lpfButton);
        typeValue (slider (cutoffSlider), juce::String (100 + i * 10));
    }

    // Each iteration is two steps; only the last 64 remain.
    EXPECT_EQ (undoSize(), 64);

    // Undoing the 64 kept steps leaves the state after step 66, that is after 33 iterations, which
    // is states[33].
    for (int i = 0; i < 64; ++i)
        click (undoButton);

    EXPECT_FALSE (sameValues (current(), first)) << "the oldest steps are gone";
    EXPECT_TRUE (sameValues (current(), states[33])) << describe (current()) << " vs " << describe (states[33]);

    const auto oldest = current();
    click (undoButton);
    expectCurrent (oldest, "one more undo does nothing");
    // Every undone step moved to the redo side, so the redo side holds 64.
    EXPECT_EQ (redoSize(), 64);
}

TEST_F (PresetBar, UndoAndRedoStepThroughGesturesAndANewGestureEndsTheRedo)
{
    const auto s0 = current();
    // s0 to s3 record the state after each of three steps: a mode button, a slope button and a
    // pick.
    click (hpfButton);
    const auto s1 = current();
    click (slope6Button);
    const auto s2 = current();
    pick (4);
    const auto s3 = current();

    click (undoButton);
    expectCurrent (s2);
    click (undoButton);
    expectCurrent (s1);
    click (undoButton);
    expectCurrent (s0);
    EXPECT_EQ (redoSize(), 3);

    // Redo takes back only the most recent undo.
    click (redoButton);
    expectCurrent (s1);
    EXPECT_EQ (redoSize(), 2) << "redo leaves the others in place";
    click (redoButton);
    click (redoButton);
    expectCurrent (s3);
    click (redoButton);
    expectCurrent (s3, "nothing left to redo");

    click (undoButton);
    // A new gesture after an undo empties the redo side, so the following redo changes nothing.
    click (bpfButton);
    EXPECT_EQ (redoSize(), 0);
    const auto afterGesture = current();
    click (redoButton);
    expectCurrent (afterGesture);
}

TEST_F (PresetBar, ChoiceBoxChangesAreNoStepsButTheNextUndoRevertsThem)
{
    click (hpfButton);
    const auto before = current();
    const int steps = undoSize();

    // The three choice boxes move core to 1, oversampling to 0 and colour to 1, none of them
    // making a step.
    comboBox (coreBox).setSelectedId (2, juce::sendNotificationSync);
    comboBox (oversamplingBox).setSelectedId (1, juce::sendNotificationSync);
    comboBox (colorBox).setSelectedId (2, juce::sendNotificationSync);
    pumpPendingMessages();
    ASSERT_EQ (rawValue (processor, "core"), 1.0f);
    EXPECT_EQ (undoSize(), steps);

    const auto changed = current();
    // The undo returns to the snapshot taken before the HPF click, so the box changes are reverted
    // together with the mode: core 0, oversampling 1 and mode 0.
    click (undoButton);
    EXPECT_EQ (rawValue (processor, "core"), 0.0f);
    EXPECT_EQ (rawValue (processor, "oversampling"), 1.0f);
    EXPECT_EQ (rawValue (processor, "mode"), 0.0f);

    // Redo brings back the state that held the box changes.
    click (redoButton);
    expectCurrent (changed);
    EXPECT_NE (before[7], changed[7]);
}

TEST_F (PresetBar, ClickingTheModeButtonThatIsOnStillTakesAStep)
{
    ASSERT_TRUE (button (lpfButton).getToggleState());
    // LPF is already on, yet clicking it makes a step, so together with the slope button the count
    // is two.
    click (lpfButton);
    click (slope24Button);
    EXPECT_EQ (undoSize(), 2);
}

TEST_F (PresetBar, NoStepsFromAutomationStateRestoreBanksOrTheDeletedExpansion)
{
    automate (processor, "cutoff", 400.0f);
    automate (processor, "mode", 1.0f);

    // A round trip through the processor's state, two bank switches and a load with an empty File
    // must all leave the history empty.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());

    bank().setSelectedId (2, juce::sendNotificationSync);
    bank().setSelectedId (1, juce::sendNotificationSync);
    editor->loadBankFile (juce::File()); // cancelled
    pumpMessages (100);

    EXPECT_EQ (undoSize(), 0);
}

// Runs 600 random actions and after each one compares the editor with a model of the values and of
// both histories, entry by entry.
TEST_F (PresetBar, ARandomWalkKeepsTheHistoryAndTheValuesInStep)
{
    // A model of the nine values, the preset box's selection and the two histories.
    Values values = current();
    std::deque<Values> undoModel, redoModel;
    int selectedId = 1;

    // Mirrors the editor's step: store the current values, drop the oldest beyond 64, and clear
    // the redo side.
    auto snapshot = [&]
    {
        undoModel.push_back (values);
        if (undoModel.size() > 64)
            undoModel.pop_front();
        redoModel.clear();
    };

    // Factory presets already lie in range, so the expected values are the preset's own values.
    auto clamped = [] (const Preset& p) { return valuesOf (p); }; // factory presets lie in range

    std::mt19937 rng (20261216);
    auto uniform = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };

    const Child choiceBoxes[] = { coreBox, colorBox, oversamplingBox };
    const size_t choiceIndex[] = { 7, 8, 6 };
    const Child modeButtons[] = { lpfButton, hpfButton, bpfButton };
    const Child slopeButtons[] = { slope6Button, slope18Button, slope24Button };
    const Child knobs[] = { cutoffSlider, resonanceSlider, driveSlider, makeupSlider };

    for (int step = 0; step < 600; ++step)
    {
        // Of the ten equally likely actions, two type a value and two undo; the others pick, step,
        // set a mode, set a slope, set a box or redo.
        const int action = uniform (0, 9);
        std::string what;

        switch (action)
        {
            case 0: // a preset from the drop-down
            {
                const int id = uniform (1, 6);
                what = "pick " + std::to_string (id);
                pick (id);
                // Picking the selected id reports no change, so the model takes no step for it.
                if (id != selectedId)
                {
                    snapshot();
                    values = clamped (factory[id - 1]);
                    selectedId = id;
                }
                break;
            }
            case 1: // next or previous
            {
                const bool next = uniform (0, 1) == 1;
                what = next ? "next" : "previous";
                click (next ? nextPresetButton : prevPresetButton);
                // Next and previous always apply a preset, even after a wrap from 6 to 1 or from 1
                // to 6, so the model always takes a step.
                selectedId = next ? (selectedId < 6 ? selectedId + 1 : 1) : (selectedId > 1 ? selectedId - 1 : 6);
                snapshot();
                values = clamped (factory[selectedId - 1]);
                break;
            }
            case 2: // a typed knob value (drive is left out: it is disabled with the clean core)
            case 3:
            {
                // k is 0, 1 or 3 (cutoff, resonance, make-up); index 2 (drive) is left out.
                const size_t k = (size_t) std::array<int, 3> { 0, 1, 3 }[(size_t) uniform (0, 2)];
                auto& knob = slider (knobs[k]);
                // The target is min + range x n / 1000 for n from 0 to 1000.
                const double target = knob.getMinimum() + (knob.getMaximum() - knob.getMinimum()) * uniform (0, 1000) / 1000.0;
                const auto text = knob.getTextFromValue (target);
                what = "type " + std::string (presetOrder[k]) + " " + text.toStdString();

                // A typed value is a gesture only when it moves the knob.
                const bool moves = knob.snapValue (knob.getValueFromText (text), juce::Slider::notDragging) != knob.getValue();
                // The moves flag was computed before typing, by parsing and snapping the text and
                // comparing it with the knob's current value.
                typeValue (knob, text);

                if (moves)
                {
                    snapshot();
                    // The model reads the new value back from the processor, because the formatted
                    // text need not reproduce the target exactly.
                    values[k] = rawValue (processor, presetOrder[k]);
                }
                break;
            }
            case 4:
            {
                const int i = uniform (0, 2);
                what = "mode " + std::to_string (i);
                click (modeButtons[i]);
                snapshot();
                values[4] = (float) i;
                break;
            }
            case 5:
            {
                const int i = uniform (0, 2);
                what = "slope " + std::to_string (i);
                click (slopeButtons[i]);
                snapshot();
                values[5] = (float) i;
                break;
            }
            case 6: // a choice box: no step
            {
                const int b = uniform (0, 2);
                const int choice = uniform (0, 1);
                what = "box " + std::to_string (b) + " " + std::to_string (choice);
                // Box item ids are the choice plus one. choiceIndex maps core, colour and
                // oversampling to value indices 7, 8 and 6.
                comboBox (choiceBoxes[b]).setSelectedId (choice + 1, juce::sendNotificationSync);
                pumpPendingMessages();
                values[choiceIndex[b]] = (float) choice;
                break;
            }
            case 7:
            case 8:
                what = "undo";
                click (undoButton);
                // Undo with an empty stack changes nothing, and the model matches that.
                if (! undoModel.empty())
                {
                    // The model pushes onto the back of each deque, so the index order in both
                    // deques is expected to match the editor's stacks entry for entry.
                    redoModel.push_back (values);
                    values = undoModel.back();
                    undoModel.pop_back();
                }
                break;
            default:
                what = "redo";
                click (redoButton);
                if (! redoModel.empty())
                {
                    undoModel.push_back (values);
                    values = redoModel.back();
                    redoModel.pop_back();
                }
                break;
        }

        SCOPED_TRACE ("step " + std::to_string (step) + ": " + what);
        ASSERT_TRUE (sameValues (current(), values)) << describe (current()) << "\n vs model " << describe (values);
        ASSERT_EQ (undoSize(), (int) undoModel.size());
        ASSERT_EQ (redoSize(), (int) redoModel.size());
        // The editor must never hold more than 64 entries across the two sides together.
        ASSERT_LE (undoSize() + redoSize(), 64);

        for (int i = 0; i < undoSize(); ++i)
            ASSERT_TRUE (sameValues (valuesOf (editor->getUndoStack()[i]), undoModel[(size_t) i])) << "undo entry " << i;
        for (int i = 0; i < redoSize(); ++i)
            ASSERT_TRUE (sameValues (valuesOf (editor->getRedoStack()[i]), redoModel[(size_t) i])) << "redo entry " << i;
    }
}

// -----------------------------------------------------------------------------------------
// Menus, file handlers, dialogs

TEST (PresetMenus, HoldTheirItemsWithExportAndRenameGreyed)
{
    struct Item
    {
        int id;
        const char* text;
        bool enabled;
        bool separator;
    };

    auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        // Walks every item of the menu. No item may be ticked, and a separator's text is recorded
        // as empty.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& i = it.getItem();
            EXPECT_FALSE (i.isTicked) << i.text;
            items.push_back ({ i.itemID, i.isSeparator ? "" : i.text.toRawUTF8(), i.isEnabled, i.isSeparator });
        }
        return items;
    };

    auto expectItems = [] (const std::vector<Item>& actual, const std::vector<Item>& expected)
    {
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
        {
            // Separators are compared only as separators, not by id or text.
            EXPECT_EQ (actual[i].separator, expected[i].separator) << i;
            if (expected[i].separator)
                continue;
            EXPECT_EQ (actual[i].id, expected[i].id) << i;
            EXPECT_STREQ (actual[i].text, expected[i].text) << i;
            EXPECT_EQ (actual[i].enabled, expected[i].enabled) << expected[i].text;
        }
    };

    const auto load = VarnelFilterOruAudioProcessorEditor::createLoadMenu();
    const auto main = VarnelFilterOruAudioProcessorEditor::createMainMenu();

    // Texts kept alive while compared.
    const auto loadItems = itemsOf (load);
    const auto mainItems = itemsOf (main);
    expectItems (loadItems, { { 1, "Load Preset (.vrop)", true, false }, { 2, "Load Bank (.vrob)", true, false } });
    // The main menu has About, a separator, then items 2 to 5, with Export (3) and Rename (4)
    // greyed.
    expectItems (mainItems, { { 1, "About", true, false }, { 0, "", true, true }, { 2, "Import Expansion", true, false }, { 3, "Export Expansion", false, false }, { 4, "Rename Expansion", false, false }, { 5, "Delete Expansion", true, false } });
}

TEST (PresetMenus, AboutBoxHasItsTenLines)
{
    const auto lines = juce::StringArray::fromLines (VarnelFilterOruAudioProcessorEditor::aboutBoxMessage());
    ASSERT_EQ (lines.size(), 10);
    EXPECT_EQ (lines[0], "Varnel Filter Oru");
    EXPECT_EQ (lines[1], "Version 0.9.0");
    EXPECT_EQ (lines[2], "Filter processor for sound shaping, tone control, and creative movement.");
    EXPECT_EQ (lines[3], "");
    EXPECT_EQ (lines[4], "This product is built with the JUCE framework.");
    EXPECT_TRUE (lines[5].contains ("GNU General Public License")) << lines[5];
    EXPECT_TRUE (lines[5].contains ("without any warranty")) << lines[5];
    EXPECT_TRUE (lines[5].contains ("trademark")) << lines[5];
    EXPECT_EQ (lines[6], "");
    EXPECT_EQ (lines[7], "JUCE licence information:");
    EXPECT_TRUE (lines[8].startsWith ("https://juce.com/")) << lines[8];
    EXPECT_TRUE (lines[9].startsWith ("https://juce.com/")) << lines[9];
    // The message has no trailing newline, so fromLines finds exactly the ten lines above.
    EXPECT_FALSE (VarnelFilterOruAudioProcessorEditor::aboutBoxMessage().endsWith ("\n"));
}

TEST_F (PresetBar, ImportingAPresetAppliesKeepsAndCopiesIt)
{
    auto bass = makePreset ("Bass 1.5", 180.0f, 1);
    bass.resonance = 0.5f;
    const auto file = writeFile (outside ("bass.vrop"), presetXml (bass));

    // An import applies the preset as one step, adds it to the user bank, selects that bank and
    // shows the preset.
    editor->importPresetFile (file);

    expectCurrent (valuesOf (bass));
    EXPECT_EQ (undoSize(), 1);
    ASSERT_EQ (editor->getUserPresets().size(), 1);
    EXPECT_TRUE (editor->getUserPresets()[0].isSameAs (bass));
    EXPECT_EQ (bank().getSelectedId(), 2);
    EXPECT_EQ (presets().getSelectedId(), 1);
    EXPECT_EQ (presets().getText(), "Bass 1.5");

    // The copy is named after the preset's name, not after the source file, so the name keeps its
    // dot: Bass 1.5.vrop.
    const auto copy = home.presetFolder().getChildFile ("Bass 1.5.vrop");
    Preset saved;
    ASSERT_TRUE (PresetFiles::readPresetFile (copy, saved));
    EXPECT_TRUE (saved.isSameAs (bass));

    // The same file again: a second entry, the copy written again in place.
    editor->importPresetFile (file);
    EXPECT_EQ (editor->getUserPresets().size(), 2);
    EXPECT_EQ (presets().getSelectedId(), 2);
    EXPECT_EQ (home.presetFolder().findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_EQ (editor->getUserBankName(), "User");
}

TEST_F (PresetBar, FailedImportsAndBankLoadsChangeNothing)
{
    // Not XML; a bank root given as a preset; and a preset root given as a bank.
    const auto notXml = writeFile (outside ("notes.vrop"), "hello");
    const auto wrongRoot = writeFile (outside ("bank.vrop"), bankXml ("", { makePreset ("x", 100.0f) }));
    const auto presetAsBank = writeFile (outside ("preset.vrob"), presetXml (makePreset ("x", 100.0f)));
    const auto before = current();

    // An empty File, malformed files and a missing path must all be refused without any change,
    // step or folder.
    for (const auto& file : { juce::File(), notXml, wrongRoot, outside ("missing.vrop") })
        editor->importPresetFile (file);
    for (const auto& file : { juce::File(), notXml, presetAsBank })
        editor->loadBankFile (file);

    expectCurrent (before);
    EXPECT_EQ (undoSize(), 0);
    EXPECT_TRUE (editor->getUserPresets().isEmpty());
    EXPECT_EQ (bank().getSelectedId(), 1);
    EXPECT_EQ (presets().getText(), "Init");
    EXPECT_FALSE (home.presetFolder().exists());
}

TEST_F (PresetBar, LoadingABankReplacesTheUserBankAndAppliesItsFirstPreset)
{
    struct Case
    {
        const char* what;
        juce::String fileName, nameAttribute, expectedName, expectedShown;
    };

    // A name attribute names the bank. Without the attribute the file name minus its extension is
    // used. An empty attribute leaves the name empty, but the box shows User.
    const Case cases[] = {
        { "named", "a.vrob", " name='Alpha'", "Alpha", "Alpha" },
        { "unnamed: file name", "Beta Bank.vrob", "", "Beta Bank", "Beta Bank" },
        { "empty name: shown as User", "c.vrob", " name=''", "", "User" },
    };

    // A preset is imported first so that the user bank has content for the loads to replace.
    editor->importPresetFile (writeFile (outside ("old.vrop"), presetXml (makePreset ("old", 50.0f))));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int undoBefore = undoSize();
        const auto first = makePreset (juce::String ("first ") + c.what, 123.0f, 2);
        // Each load replaces the whole user bank with its two presets and applies the first as one
        // step.
        editor->loadBankFile (writeFile (outside (c.fileName), bankXml (c.nameAttribute, { first, makePreset ("second", 456.0f) })));

        EXPECT_EQ (editor->getUserBankName(), c.expectedName);
        EXPECT_EQ (bank().getText(), c.expectedShown);
        EXPECT_EQ (bank().getSelectedId(), 2);
        EXPECT_EQ (itemTexts (presets()), (juce::StringArray { first.name, "second" }));
        EXPECT_EQ (presets().getSelectedId(), 1);
        expectCurrent (valuesOf (first));
        EXPECT_EQ (undoSize(), undoBefore + 1);
    }

    // An imported preset joins the loaded bank under its name.
    editor->importPresetFile (writeFile (outside ("new.vrop"), presetXml (makePreset ("new", 60.0f))));
    EXPECT_EQ (editor->getUserPresets().size(), 3);
    EXPECT_EQ (editor->getUserBankName(), "");

    // A bank without presets: named, empty, nothing applied.
    const auto before = current();
    const int undoBefore = undoSize();
    // A bank without presets still renames the bank and shows the placeholder, but applies nothing
    // and makes no step.
    editor->loadBankFile (writeFile (outside ("empty.vrob"), bankXml (" name='Nothing'", {})));
    EXPECT_EQ (bank().getText(), "Nothing");
    EXPECT_EQ (itemTexts (presets()), juce::StringArray { "No Presets" });
    expectCurrent (before);
    EXPECT_EQ (undoSize(), undoBefore);

    // Nothing was copied into the user folder but the imported presets.
    EXPECT_EQ (home.presetFolder().findChildFiles (juce::File::findFiles, false, "*.vrob").size(), 0);
}

namespace
{
    /** The alert window now waiting for an answer, if any. */
    juce::AlertWindow* openAlert()
    {
        // Returns null when no modal component is open or when the modal one is not an alert.
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    /** Pumps until a modal component of the given type shows, or about five seconds pass. */
    template <typename Type>
    Type* waitForModal()
    {
        // Up to 100 rounds of pumping for 50 each.
        for (int i = 0; i < 100; ++i)
        {
            if (auto* c = dynamic_cast<Type*> (juce::Component::getCurrentlyModalComponent()))
                return c;
            pumpMessages (50);
        }
        return nullptr;
    }

    struct UserBankOnDisk : PresetBar
    {
        void writeUserFiles() override
        {
            // Two presets named d1 and d2 in a bank named Disk, read when the editor opens.
            writeFile (home.presetFolder().getChildFile ("b.vrob"), bankXml (" name='Disk'", { makePreset ("d1", 100.0f), makePreset ("d2", 200.0f) }));
        }
    };
} // namespace

TEST_F (UserBankOnDisk, DeleteExpansionClearsTheSessionBankOnlyAfterYes)
{
    ASSERT_EQ (editor->getUserPresets().size(), 2);
    const auto before = current();

    // Main menu item 5 is Delete Expansion, which asks for confirmation in a two-button alert.
    editor->handleMainMenuResult (5);
    auto* alert = waitForModal<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete Expansion");
    EXPECT_EQ (alert->getNumButtons(), 2);

    // No closes the alert and keeps the bank and its name.
    alert->triggerButtonClick ("No");
    pumpMessages (100);
    EXPECT_EQ (openAlert(), nullptr);
    EXPECT_EQ (editor->getUserPresets().size(), 2);
    EXPECT_EQ (editor->getUserBankName(), "Disk");

    editor->handleMainMenuResult (5);
    alert = waitForModal<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);
    alert->triggerButtonClick ("Yes");
    pumpMessages (100);

    // Yes empties the session's user bank and renames it User. The bank box stays on id 2, and the
    // values and history are untouched.
    EXPECT_TRUE (editor->getUserPresets().isEmpty());
    EXPECT_EQ (editor->getUserBankName(), "User");
    EXPECT_EQ (bank().getSelectedId(), 2);
    EXPECT_EQ (bank().getText(), "User");
    EXPECT_EQ (itemTexts (presets()), juce::StringArray { "No Presets" });
    expectCurrent (before);
    EXPECT_EQ (undoSize(), 0);
    EXPECT_TRUE (home.presetFolder().getChildFile ("b.vrob").existsAsFile()) << "nothing is deleted on disk";

    // The next editor reads the folder again.
    openEditor();
    EXPECT_EQ (editor->getUserPresets().size(), 2);
}

TEST_F (UserBankOnDisk, AnAnswerAfterTheEditorClosedDoesNothing)
{
    editor->handleMainMenuResult (5);
    auto* alert = waitForModal<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);

    editor.reset();
    pumpMessages (50);

    // A SafePointer, since the alert may delete itself while the button click is handled.
    juce::Component::SafePointer<juce::AlertWindow> stillOpen (openAlert());
    ASSERT_NE (stillOpen, nullptr);
    // The answer arrives after the editor is gone; the alert must still close.
    stillOpen->triggerButtonClick ("Yes");
    pumpMessages (100);
    EXPECT_EQ (openAlert(), nullptr);
}

TEST_F (PresetBar, DeletingAnEmptyBankStillResetsItsName)
{
    // Loading an empty named bank gives the session bank a name but no presets.
    editor->loadBankFile (writeFile (outside ("n.vrob"), bankXml (" name='Named'", {})));
    ASSERT_EQ (editor->getUserBankName(), "Named");

    editor->handleMainMenuResult (5);
    auto* alert = waitForModal<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);
    alert->triggerButtonClick ("Yes");
    pumpMessages (100);

    EXPECT_EQ (editor->getUserBankName(), "User");
    EXPECT_EQ (bank().getText(), "User");
}

TEST_F (PresetBar, AboutBoxOpensFromTheMenu)
{
    // Item 1 opens the one-button About alert.
    editor->handleMainMenuResult (1);
    auto* alert = waitForModal<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "About Varnel Filter Oru");
    EXPECT_EQ (alert->getNumButtons(), 1);
    alert->triggerButtonClick ("OK");
    pumpMessages (100);
    EXPECT_EQ (openAlert(), nullptr);

    // Greyed and unknown items, and a dismissed menu (0), do nothing.
    for (const int id : { 0, 3, 4, 99 })
    {
        // The load menu gets 0, 7, 4 and 99; none of these is one of its two items, so no chooser
        // may appear.
        editor->handleMainMenuResult (id);
        editor->handleLoadMenuResult (id == 3 ? 7 : id);
    }
    pumpMessages (100);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (editor->getFileChooser(), nullptr);
}

namespace
{
    template <typename Type>
    Type* findChild (juce::Component& parent, std::function<bool (Type&)> matches = [] (Type&) { return true; })
    {
        // Searches depth first: each child is tested, then its descendants, before the next
        // sibling. The default predicate accepts the first child of the type.
        for (auto* c : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (c))
                if (matches (*typed))
                    return typed;

            if (auto* deeper = findChild<Type> (*c, matches))
                return deeper;
        }
        return nullptr;
    }
} // namespace

TEST_F (PresetBar, ImportsThroughTheRealChooserInTheUserFolder)
{
    // The test finds JUCE's own dialog by its component type, so it cannot run when a platform
    // dialog would open instead.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog program is installed; this drives JUCE's own dialog";

    const auto lead = makePreset ("Lead", 2345.0f, 1);

    // The Load menu's first item opens the preset chooser in the user folder, created first.
    editor->handleLoadMenuResult (1);
    ASSERT_TRUE (home.presetFolder().isDirectory());
    ASSERT_NE (editor->getFileChooser(), nullptr);
    EXPECT_EQ (editor->getFileChooser()->getResult(), juce::File());

    auto* dialog = waitForModal<juce::FileChooserDialogBox>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Load Varnel Filter Oru preset");

    // The file appears in the folder while the dialog is open, as if saved by another editor.
    const auto file = writeFile (home.presetFolder().getChildFile ("Lead.vrop"), presetXml (lead));
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), home.presetFolder());
    // The browser is refreshed so that it lists the file written after it opened, and given time
    // to do so before the name is filled in.
    browser->refresh();
    pumpMessages (200);
    browser->setFileName (file.getFileName());
    pumpMessages (100);

    // Finds the dialog's Open button by its text and clicks it.
    auto* open = findChild<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
    ASSERT_NE (open, nullptr);
    open->triggerClick();

    // The chooser reports back asynchronously, so the test polls until the import lands or the
    // rounds run out.
    for (int i = 0; i < 100 && editor->getUserPresets().isEmpty(); ++i)
        pumpMessages (50);

    ASSERT_EQ (editor->getUserPresets().size(), 1);
    expectCurrent (valuesOf (lead));
    EXPECT_EQ (presets().getText(), "Lead");
    EXPECT_EQ (undoSize(), 1);
}

TEST_F (PresetBar, ClosingTheEditorWithAChooserOpenAppliesNothingLater)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog program is installed; this drives JUCE's own dialog";

    // Main menu item 2 opens the bank chooser.
    editor->handleMainMenuResult (2); // Import Expansion: the bank chooser
    auto* dialog = waitForModal<juce::FileChooserDialogBox>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Load Varnel Filter Oru bank");

    const auto before = current();
    // Destroying the editor must close its dialog, with nothing applied later.
    editor.reset();
    pumpMessages (300);

    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the dialog closed with its editor";
    expectCurrent (before);
}

TEST_F (PresetBar, MenusOpenAtTheirButtonsAndDismissingThemDoesNothing)
{
    ASSERT_TRUE (display.isOpen());
    editor->addToDesktop (0);
    editor->setVisible (true);
    const auto before = current();

    // The buttons' own handlers, called directly and checked at once: on a server without a
    // window manager no window of this process has the focus, and JUCE closes a menu of a
    // background process on its next timer tick.
    for (const auto c : { loadButton, menuButton })
    {
        // dismissAllActiveMenus returns true only if it closed a menu, which proves the click
        // opened one.
        button (c).onClick();
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << childName (c) << " showed no menu";
        pumpMessages (100);
    }

    // A menu still open when the editor closes reports nothing to it.
    button (loadButton).onClick();
    editor.reset();
    pumpMessages (200);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (100);

    expectCurrent (before);
}

// -----------------------------------------------------------------------------------------
// The user folder at the edges of the file system

namespace
{
    std::string overlongRun()
    {
        // Forty overlong forms of '/', three bytes each where one would do.
        std::string s;
        // Forty three-byte runs make a 120-byte prefix.
        for (int i = 0; i < 40; ++i)
            s += "\xE0\x80\xAF";
        return s;
    }

    // The length comes from strlen, so the string ends at the first zero byte.
    juce::String utf8 (const char* bytes) { return juce::String::fromUTF8 (bytes, (int) std::strlen (bytes)); }

    /** A user folder holding file names that are not UTF-8, written and removed by their
        bytes: JUCE's own listing, which TempHome's removal goes through, misreads them. */
    struct OddNamesOnDisk : PresetBar
    {
        // The four files are written with std::ofstream under their raw byte names, so those bytes
        // reach the disk unchanged.
        void writeUserFiles() override
        {
            ASSERT_TRUE (home.presetFolder().createDirectory());
            write (overlongRun() + " Bank.vrob", bankXml ("", { makePreset ("b1", 100.0f), makePreset ("b2", 200.0f) }));
            write (overlongRun() + " Odd.vrop", presetXml (makePreset ("Odd", 300.0f)));
            write ("Caf\xE9 Latin.vrop", presetXml (makePreset ("Latin", 400.0f)));
            write ("Plain.vrop", presetXml (makePreset ("Plain", 500.0f)));
        }

        void TearDown() override
        {
            PresetBar::TearDown();
            // The base TearDown runs first; then std::filesystem removes the folder by its bytes.
            std::filesystem::remove_all (folderPath());
        }

        std::string folderPath() const { return home.presetFolder().getFullPathName().toStdString(); }

        void write (const std::string& name, const juce::String& text) const
        {
            std::ofstream out (folderPath() + "/" + name, std::ios::binary);
            out << text.toStdString();
            EXPECT_TRUE (out.good()) << name;
        }

        /** The presets the folder's preset files hold, in the order the folder lists them. */
        std::vector<juce::String> presetFilesInListingOrder() const
        {
            // The preset files and the name each holds, keyed by the raw bytes of the file name.
            // The bank file is left out because its presets are listed first.
            const std::map<std::string, juce::String> held { { overlongRun() + " Odd.vrop", "Odd" }, { "Caf\xE9 Latin.vrop", "Latin" }, { "Plain.vrop", "Plain" } };
            std::vector<juce::String> names;

            // directory_iterator yields entries in the file system's own order, which the editor's
            // list is expected to follow.
            for (const auto& entry : std::filesystem::directory_iterator (folderPath()))
                if (const auto found = held.find (entry.path().filename().native()); found != held.end())
                    names.push_back (found->second);

            return names;
        }
    };
} // namespace

TEST_F (OddNamesOnDisk, TheEditorOpensAndListsEveryPresetWhateverItsFileName)
{
    // The expected list is the bank's two presets, then the three preset files in listing order,
    // five in all.
    juce::StringArray expected { "b1", "b2" };
    for (const auto& name : presetFilesInListingOrder())
        expected.add (name);

    ASSERT_EQ (editor->getUserPresets().size(), 5);
    juce::StringArray listed;
    for (const auto& p : editor->getUserPresets())
        listed.add (p.name);
    EXPECT_EQ (listed, expected);

    // The bank is named by its file name, made valid Unicode.
    EXPECT_EQ (editor->getUserBankName(), juce::String::repeatedString (utf8 ("\xEF\xBF\xBD"), 40) + " Bank");
    // The bank box's second item carries the same name.
    EXPECT_EQ (bank().getItemText (1), editor->getUserBankName());

    bank().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (itemTexts (presets()), expected);

    // Ids are positions plus one, so this picks Odd wherever the listing put it.
    pick (expected.indexOf ("Odd") + 1);
    EXPECT_NEAR (current()[0], 300.0f, 0.05f);
}

namespace
{
    /** This process may write files of at most the given size while the object lives, and a
        write past it fails with EFBIG instead of raising SIGXFSZ, as for a host that ignores
        the signal under a quota or `prlimit --fsize`. */
    class ScopedFileSizeLimit
    {
    public:
        // Lowers only the soft file-size limit, keeps the hard one, and records in ok whether that
        // worked. SIGXFSZ is ignored, so an over-limit write fails with EFBIG instead of ending
        // the process.
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            ::getrlimit (RLIMIT_FSIZE, &previous);
            const struct rlimit limit { bytes, previous.rlim_max };
            ok = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        }

        // Restores the earlier limit and signal handler, so only the imports in the object's scope
        // run limited.
        ~ScopedFileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

        bool ok = false;

    private:
        struct rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };
} // namespace

TEST_F (PresetBar, AnImportWhoseCopyCannotBeWrittenInFullIsStillAppliedAndTheEarlierCopyKept)
{
    auto keep = makePreset ("Keep Me", 432.0f, 2);
    keep.resonance = 0.25f;
    const auto file = writeFile (outside ("keep.vrop"), presetXml (keep));
    const auto copy = home.presetFolder().getChildFile ("Keep Me.vrop");
    ASSERT_TRUE (home.presetFolder().createDirectory());
    // A complete copy is written before the limit applies, and its bytes are kept for the
    // comparison at the end.
    ASSERT_TRUE (PresetFiles::writePresetFile (keep, copy));
    const auto copyBytes = copy.loadFileAsString();
    const auto brandNew = writeFile (outside ("new.vrop"), presetXml (makePreset ("Brand New", 765.0f)));

    // Only the imports run under the limit: a failure reported meanwhile could not be written
    // to a log file either.
    Values afterKeep {}, afterBrandNew {};
    bool limited = false;
    {
        // Both imports run under a 120-byte limit.
        const ScopedFileSizeLimit limit (120);
        limited = limit.ok;

        editor->importPresetFile (file);
        afterKeep = current();
        editor->importPresetFile (brandNew);
        afterBrandNew = current();
    }

    // Applied and listed as ever; on disk, the earlier copy as it was and nothing else.
    ASSERT_TRUE (limited);
    EXPECT_TRUE (sameValues (afterKeep, valuesOf (keep))) << describe (afterKeep);
    EXPECT_NEAR (afterBrandNew[0], 765.0f, 0.05f);
    EXPECT_EQ (undoSize(), 2);
    ASSERT_EQ (editor->getUserPresets().size(), 2);
    EXPECT_EQ (presets().getText(), "Brand New");
    // The earlier copy must keep its bytes, and the folder must hold only that one file, so no
    // copy of Brand New was written.
    EXPECT_EQ (copy.loadFileAsString(), copyBytes);
    EXPECT_EQ (home.presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

namespace
{
    /** An empty user folder of the same kind, filled by each case. */
    struct OddNamesForTheChooser : OddNamesOnDisk
    {
        // Writes nothing, so each case can fill the folder itself.
        void writeUserFiles() override {}
    };
} // namespace

TEST_F (OddNamesForTheChooser, AChooserOpensWhereJucesFileBrowserCanListTheFolder)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog program is installed; this drives JUCE's own dialog";

    // JUCE's browser lists its folder through JUCE's listing, which writes past its strings
    // for these names: the chooser opens one folder up instead. Names that are only shown
    // garbled change nothing.
    struct Case
    {
        const char* what;
        std::string fileName, folderName;
        bool opensInThePresetFolder;
    };

    // The first three cases are expected to open the chooser in the parent folder; a Latin-1 name
    // or well-formed names keep it in the preset folder.
    const Case cases[] = {
        { "overlong forms in a file name", overlongRun() + " Odd.vrop", {}, false },
        { "an overlong zero in a file name", "\xC0\x80 zero.vrop", {}, false },
        { "overlong forms in a subfolder's name", {}, overlongRun(), false },
        { "a Latin-1 file name", "Caf\xE9 Latin.vrop", {}, true },
        { "well-formed names", "Plain.vrop", "Sub", true },
    };

    for (const auto& c : cases)
    {
        for (const int loadMenuItem : { 1, 2 })
        {
            SCOPED_TRACE (std::string (c.what) + (loadMenuItem == 1 ? ", preset chooser" : ", bank chooser"));
            // The previous round's editor and dialog are closed before the folder is removed and
            // rebuilt.
            editor.reset();
            std::filesystem::remove_all (folderPath());
            ASSERT_TRUE (home.presetFolder().createDirectory());

            if (! c.fileName.empty())
                write (c.fileName, presetXml (makePreset ("x", 100.0f)));
            if (! c.folderName.empty())
                std::filesystem::create_directory (folderPath() + "/" + c.folderName);

            openEditor();
            // Load menu item 1 opens the preset chooser and item 2 the bank chooser; each case
            // checks both.
            editor->handleLoadMenuResult (loadMenuItem);
            auto* dialog = waitForModal<juce::FileChooserDialogBox>();
            ASSERT_NE (dialog, nullptr);
            auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
            ASSERT_NE (browser, nullptr);
            EXPECT_EQ (browser->getRoot(), c.opensInThePresetFolder ? home.presetFolder() : home.presetFolder().getParentDirectory());

            // Long enough for the browser to list what it shows.
            pumpMessages (200);
            // Closing the editor must also close its dialog, leaving no modal component.
            editor.reset();
            pumpMessages (100);
            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        }
    }
}
