/*
 * Builds the plug-in window's controls, ties the knobs and choice boxes to the processor's
 * parameter tree through attachments, and lays everything out and paints it in a 1080 x 414 design
 * space scaled uniformly to the window. User input reaches the parameters in two ways: through the
 * attachments, with an undo snapshot taken when a knob drag starts, and through the mode and slope
 * buttons, which take a snapshot and then set the parameter as one host gesture. Nothing is pushed
 * to the window. A 15 Hz timer reads the raw parameter values and updates the response display,
 * the radio buttons and the ladder-only controls. KnobGestures counts each knob's open drags so
 * the destructor can close the host gestures that are still open.
 */
#include "PluginEditor.h"

#include "EditorFonts.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
    // Drawn as the painted title and used in the about button's tooltip.
    constexpr const char* productName = "Varnel Filter Oru";

    // The two ids only have to differ, so that switching on a mode button never switches off a
    // slope button.
    constexpr int modeRadioGroup = 1001;
    constexpr int slopeRadioGroup = 1002;
    // The timer polls the parameters about every 67 ms.
    constexpr int timerHz = 15;
    constexpr int sliderTextBoxHeight = 20;

    // Window limits; the aspect ratio stays that of the design size.
    constexpr int minWidth = 940;
    // 1620 x 621 is exactly 1.5 times the design size. At the minimum height of 360, the scale is
    // about 0.87.
    constexpr int minHeight = 360;
    constexpr int maxWidth = 1620;
    constexpr int maxHeight = 621;

    // Dimmed look of the ladder-only controls while the clean core is selected.
    constexpr float disabledLabelAlpha = 0.35f;
    // These alphas apply to the whole component, so a dimmed control's text box and outline fade
    // with it.
    constexpr float disabledControlAlpha = 0.45f;

    // Smallest changes that are worth a repaint of the response display.
    constexpr float cutoffLogThreshold = 0.006f;   // |ln ratio|, about 0.6 %
    // The cutoff is compared as a log ratio. From a displayed 1000 Hz, a value of 1006 Hz gives ln
    // 1.006 = 0.00598, which is under the threshold, while 1007 Hz gives 0.00698 and causes a
    // repaint.
    constexpr float resonanceThreshold = 0.003f;
    constexpr float driveThreshold = 0.02f;
    constexpr float makeupThreshold = 0.02f;       // dB

    // dontSendNotification keeps the text change from reaching any label listeners.
    void styleLabel (juce::Label& label, const juce::String& text, float height, juce::Justification justification, float textAlpha)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (makeEditorFont ("Helvetica", height, juce::Font::bold));
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (textAlpha));
    }

    // The text box is editable, so a value can be typed. Its width and height are set once in
    // pixels here, and resized() never scales them.
    void styleKnob (juce::Slider& slider, int textBoxWidth, const juce::String& suffix)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, sliderTextBoxHeight);

        // An empty suffix leaves the slider's default suffix as it is.
        if (suffix.isNotEmpty())
            slider.setTextValueSuffix (suffix);

        slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    }

    /** Turns on the button of a radio group for index 0, 1 or 2; any other index none. */
    void selectRadioButton (int index, juce::Button& first, juce::Button& second, juce::Button& third)
    {
        // The order of the buttons in this array is the index order of the choice.
        juce::Button* const buttons[] = { &first, &second, &third };

        // Only turning a button on is needed, because JUCE turns off the other buttons of its
        // radio group. It does so without calling onClick, so the timer's updates create no
        // gesture or undo step. For an out-of-range index, the button that was on stays on.
        if (index >= 0 && index < 3)
            buttons[index]->setToggleState (true, juce::dontSendNotification);
    }

    /** One host change gesture that sets a choice parameter to the given index. */
    void setChoiceAsGesture (juce::AudioProcessorValueTreeState& state, const char* parameterID, int index)
    {
        // An unknown parameter ID returns null, and the call then does nothing.
        auto* parameter = state.getParameter (parameterID);

        if (parameter == nullptr)
            return;

        // Wrapping the single set in begin and end lets the host record the change as one
        // automation gesture.
        parameter->beginChangeGesture();
        // The index passes through the parameter's own normalisation, so it must be one of the
        // parameter's choice indices.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
        parameter->endChangeGesture();
    }
} // namespace

// The attachments need the sliders and boxes to exist already, and the timer and setSize come
// last, once every control is configured.
VarnelFilterOruAudioProcessorEditor::VarnelFilterOruAudioProcessorEditor (VarnelFilterOruAudioProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit)
    , processorRef (processorToEdit)
{
    // Child components without a look-and-feel of their own inherit this one.
    setLookAndFeel (&lnf);

    auto& state = processorRef.apvts;

    // References let one loop style, show, attach and watch each knob the same way.
    struct Knob
    {
        juce::Slider& slider;
        int textBoxWidth;
        const char* suffix;
        juce::Label& label;
        const char* labelText;
        const char* parameterID;
        std::unique_ptr<SliderAttachment>& attachment;
    };

    const Knob knobs[] = {
        { cutoffSlider, 80, " Hz", cutoffLabel, "Cutoff", ParamIDs::cutoff, cutoffAttachment },
        { resonanceSlider, 60, "", resonanceLabel, "Resonance", ParamIDs::resonance, resonanceAttachment },
        { driveSlider, 60, "", driveLabel, "Drive", ParamIDs::drive, driveAttachment },
        { makeupSlider, 60, " dB", makeupLabel, "Makeup", ParamIDs::makeupGain, makeupAttachment },
    };

    for (const auto& knob : knobs)
    {
        styleKnob (knob.slider, knob.textBoxWidth, knob.suffix);
        addAndMakeVisible (knob.slider);

        styleLabel (knob.label, knob.labelText, 13.0f, juce::Justification::centred, 0.7f);
        addAndMakeVisible (knob.label);

        // The attachment takes its initial slider value from the parameter. It also begins and
        // ends a host gesture on each drag, and KnobGestures counts those drags.
        knob.attachment = std::make_unique<SliderAttachment> (state, knob.parameterID, knob.slider);

        // A knob whose parameter cannot be found is simply not watched.
        if (auto* parameter = state.getParameter (knob.parameterID))
            knobGestures.watch (knob.slider, *parameter);
    }

    // A choice box gets its items in the parameter's choice order before its attachment,
    // which selects by item index and takes the initial selection from the parameter.
    styleLabel (coreLabel, "Core", 12.0f, juce::Justification::centredLeft, 0.6f);
    addAndMakeVisible (coreLabel);
    coreBox.addItem ("Varnel Core", 1);
    coreBox.addItem ("Clean Core", 2);
    coreBox.setTooltip ("Filter core");
    addAndMakeVisible (coreBox);
    coreAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIDs::core, coreBox);

    styleLabel (colorLabel, "Varnel Color", 12.0f, juce::Justification::centredLeft, 0.6f);
    addAndMakeVisible (colorLabel);
    // Item 2 is choice index 1, which is the value FilterGraph's color field treats as "Vintage".
    colorBox.addItem ("Now", 1);
    colorBox.addItem ("Vintage", 2);
    colorBox.setTooltip ("Varnel Core character");
    addAndMakeVisible (colorBox);
    colorAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIDs::varnelColor, colorBox);

    // The display gets its values only from timerCallback.
    addAndMakeVisible (filterGraph);

    // In a radio group JUCE also calls onClick of the button that a click turns off; only
    // the button that is on after the click acts, so each click is one gesture.
    auto bindRadioButton = [this] (juce::TextButton& button, int group, std::function<void()> action)
    {
        button.setRadioGroupId (group);
        button.setClickingTogglesState (true);
        addAndMakeVisible (button);
        // The button is a member of the editor, so the reference outlives the lambda. The action
        // is moved in, so each button keeps its own copy.
        button.onClick = [&button, action = std::move (action)]
        {
            if (button.getToggleState())
                action();
        };
    };

    // The buttons map to the mode indices 0, 1 and 2 in the same order that selectRadioButton
    // uses.
    bindRadioButton (lpfButton, modeRadioGroup, [this] { setFilterMode (0); });
    bindRadioButton (hpfButton, modeRadioGroup, [this] { setFilterMode (1); });
    bindRadioButton (bpfButton, modeRadioGroup, [this] { setFilterMode (2); });
    styleLabel (modeLabel, "Filter Mode", 12.0f, juce::Justification::centredLeft, 0.6f);
    addAndMakeVisible (modeLabel);

    // The middle slope button is relabelled by timerCallback according to the core.
    bindRadioButton (slope6Button, slopeRadioGroup, [this] { setFilterSlope (0); });
    bindRadioButton (slope18Button, slopeRadioGroup, [this] { setFilterSlope (1); });
    bindRadioButton (slope24Button, slopeRadioGroup, [this] { setFilterSlope (2); });
    styleLabel (slopeLabel, "Slope / Poles", 12.0f, juce::Justification::centredLeft, 0.6f);
    addAndMakeVisible (slopeLabel);

    // The about box is reached through the menu; this button never shows.
    aboutButton.setTooltip (juce::String ("About ") + productName);
    aboutButton.onClick = [this] { showAboutBox(); };
    addAndMakeVisible (aboutButton);
    // It is still a child with a handler, only hidden. resized() also gives it zero bounds.
    aboutButton.setVisible (false);

    oversamplingBox.addItem ("Off", 1);
    oversamplingBox.addItem ("2x", 2);
    oversamplingBox.setTooltip ("Oversampling");
    addAndMakeVisible (oversamplingBox);
    oversamplingAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIDs::oversampling, oversamplingBox);

    styleLabel (presetLabel, "Preset", 10.0f, juce::Justification::centredRight, 0.55f);
    addAndMakeVisible (presetLabel);
    presetLabel.setVisible (false);

    bankBox.addItem ("Factory", 1);
    // Item id 2 is the id that selectedBank() treats as the user bank.
    bankBox.addItem (userBankName, 2);
    // The selection is made before onChange is set, so it does not call rebuildPresetBox().
    bankBox.setSelectedId (1, juce::dontSendNotification);
    bankBox.setTooltip ("Preset Bank");
    bankBox.onChange = [this] { rebuildPresetBox(); };
    addAndMakeVisible (bankBox);

    presetBox.setTooltip ("Preset");
    presetBox.onChange = [this] { onPresetBoxChange(); };
    addAndMakeVisible (presetBox);

    struct PresetBarButton
    {
        juce::TextButton& button;
        const char* tooltip;
        std::function<void()> onClick;
    };

    // The save entry has no handler. Assigning an empty std::function leaves the button with
    // nothing to do when clicked.
    const PresetBarButton presetBarButtons[] = {
        { prevPresetButton, "Previous preset", [this] { selectAdjacentPreset (-1); } },
        { nextPresetButton, "Next preset", [this] { selectAdjacentPreset (1); } },
        { saveButton, "Save current preset", nullptr },
        { loadButton, "Load preset or bank", [this] { showLoadMenu(); } },
        { initButton, "Reset to Init preset", [this] { initPreset(); } },
        { undoButton, "Undo parameter or preset change", [this] { undo(); } },
        { redoButton, "Redo parameter or preset change", [this] { redo(); } },
        { menuButton, "Menu", [this] { showMainMenu(); } },
    };

    for (const auto& entry : presetBarButtons)
    {
        auto* button = &entry.button;
        button->setTooltip (entry.tooltip);
        button->onClick = entry.onClick;

        // Saving from the editor is not offered; the button is shown greyed.
        if (button == &saveButton)
            button->setEnabled (false);

        addAndMakeVisible (*button);
    }

    // Every knob gesture (a press, a wheel step, a typed or accessibility value) reports a
    // drag start before the value moves: one undo step per gesture.
    for (auto* slider : { &cutoffSlider, &resonanceSlider, &driveSlider, &makeupSlider })
        slider->onDragStart = [this] { pushUndoState(); };

    // This only fills the lists and boxes, so the parameters keep the values the processor already
    // holds.
    loadFactoryPresets();

    // lastMode, lastSlope and lastCore start at -1, so the first tick sets every button and every
    // ladder-only control.
    startTimerHz (timerHz);

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    // The constrainer that setResizable provides enforces 1080 / 414, about 2.609, within the
    // limits above.
    if (auto* boundsConstrainer = getConstrainer())
        boundsConstrainer->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    // setSize triggers resized(), which places every control for a scale of 1.
    setSize (designWidth, designHeight);
}

VarnelFilterOruAudioProcessorEditor::~VarnelFilterOruAudioProcessorEditor()
{
    // lnf outlives the controls, but no component may still refer to it when it goes.
    setLookAndFeel (nullptr);

    // A knob held as the window closes: its attachment goes before it, and would take the
    // end of the host's gesture with it.
    knobGestures.endAll();
}

//==============================================================================
VarnelFilterOruAudioProcessorEditor::KnobGestures::~KnobGestures()
{
    // The sliders are still alive here because knobGestures is declared after them and is
    // destroyed first.
    for (const auto& knob : knobs)
        knob.slider->removeListener (this);
}

void VarnelFilterOruAudioProcessorEditor::KnobGestures::watch (juce::Slider& slider, juce::RangedAudioParameter& parameter)
{
    // Watching the same slider twice would add a second entry, but find() returns only the first,
    // so the second entry's count stays at 0.
    knobs.push_back ({ &slider, &parameter, 0 });
    slider.addListener (this);
}

void VarnelFilterOruAudioProcessorEditor::KnobGestures::endAll()
{
    for (auto& knob : knobs)
    {
        // Each open drag ends one host gesture. The count then reaches 0, so calling endAll()
        // again does nothing.
        for (; knob.open > 0; --knob.open)
            knob.parameter->endChangeGesture();
    }
}

// A linear search, since only the four knobs are watched.
VarnelFilterOruAudioProcessorEditor::KnobGestures::Watched* VarnelFilterOruAudioProcessorEditor::KnobGestures::find (const juce::Slider* slider) noexcept
{
    for (auto& knob : knobs)
        if (knob.slider == slider)
            return &knob;

    return nullptr;
}

void VarnelFilterOruAudioProcessorEditor::KnobGestures::sliderDragStarted (juce::Slider* slider)
{
    if (auto* knob = find (slider))
        ++knob->open;
}

void VarnelFilterOruAudioProcessorEditor::KnobGestures::sliderDragEnded (juce::Slider* slider)
{
    // A drag end without a counted start, such as one that began before watch(), leaves the count
    // at 0 rather than making it negative.
    if (auto* knob = find (slider); knob != nullptr && knob->open > 0)
        --knob->open;
}

float VarnelFilterOruAudioProcessorEditor::scaleFactor() const noexcept
{
    // The smaller ratio makes the design fit both dimensions. For example, 1200 x 414 gives a = 1
    // and b = 1.11, so s = 1 and the extra width stays empty at the right.
    const float a = (float) getHeight() / (float) designHeight;
    const float b = (float) getWidth() / (float) designWidth;
    const float s = juce::jmin (a, b);

    // Keeps text and strokes drawable, also for a window of zero size.
    constexpr float minimumScale = 0.1f;
    // A zero-size window gives s = 0, which is raised to 0.1.
    return s > minimumScale ? s : minimumScale;
}

void VarnelFilterOruAudioProcessorEditor::resized()
{
    const float s = scaleFactor();

    // Each value is scaled and rounded by itself (halves to even), as roundToInt does.
    auto place = [s] (juce::Component& component, int x, int y, int width, int height)
    {
        // Because each value is rounded by itself, adjacent edges can be a pixel apart. At s =
        // 1.5, the drive knob's width of 95 gives 142.5, which rounds to 142, while x = 165 gives
        // 247.5, which rounds to 248.
        component.setBounds (juce::roundToInt (s * (float) x),
                             juce::roundToInt (s * (float) y),
                             juce::roundToInt (s * (float) width),
                             juce::roundToInt (s * (float) height));
    };

    place (cutoffLabel, 30, 84, 130, 22);
    place (resonanceLabel, 165, 84, 110, 22);
    place (driveLabel, 285, 84, 95, 22);
    place (makeupLabel, 390, 84, 120, 22);

    // The 186 units of height include the value text box, which stays 20 px tall at any scale.
    place (cutoffSlider, 30, 110, 130, 186);
    place (resonanceSlider, 165, 110, 110, 186);
    place (driveSlider, 285, 110, 95, 186);
    place (makeupSlider, 390, 110, 120, 186);

    place (coreLabel, 30, 330, 54, 24);
    place (coreBox, 88, 330, 172, 24);
    place (colorLabel, 285, 330, 88, 24);
    place (colorBox, 378, 330, 132, 24);

    // The display sits inside the right panel painted at 555, 74, with a 15-unit margin on the
    // left.
    place (filterGraph, 570, 84, 475, 190);

    place (modeLabel, 570, 294, 92, 30);
    place (lpfButton, 670, 294, 68, 30);
    place (hpfButton, 744, 294, 68, 30);
    place (bpfButton, 818, 294, 68, 30);

    place (slopeLabel, 570, 336, 92, 30);
    place (slope6Button, 670, 336, 68, 30);
    place (slope18Button, 744, 336, 68, 30);
    place (slope24Button, 818, 336, 68, 30);

    // The preset bar runs along the top, beside the title, outside both panels.
    place (bankBox, 382, 29, 112, 24);
    place (presetBox, 500, 29, 145, 24);
    place (prevPresetButton, 651, 29, 24, 24);
    place (nextPresetButton, 679, 29, 24, 24);
    place (saveButton, 711, 29, 50, 24);
    place (loadButton, 767, 29, 50, 24);
    place (initButton, 823, 29, 44, 24);
    place (undoButton, 873, 29, 52, 24);
    place (redoButton, 931, 29, 52, 24);
    place (menuButton, 989, 29, 64, 24);

    // This sits below the right panel, inside the outer border.
    place (oversamplingBox, 972, 380, 64, 22);

    // Never on screen, at any size.
    presetLabel.setBounds (0, 0, 0, 0);
    aboutButton.setBounds (0, 0, 0, 0);
}

void VarnelFilterOruAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The saved state restores the transform when paint returns.
    const juce::Graphics::ScopedSaveState savedState (g);
    // Everything below is drawn in design units. The fixed aspect ratio means the scaled 1080 x
    // 414 area fills the window.
    g.addTransform (juce::AffineTransform::scale (scaleFactor()));

    constexpr float w = (float) designWidth;
    constexpr float h = (float) designHeight;

    // A vertical gradient that runs from the top edge to the bottom edge.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff03070d), 0.0f, 0.0f, juce::Colour (0xff0a121e), 0.0f, h, false));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));

    // Faint 45-degree hatch every 8 units, starting one design height to the left so the
    // whole rectangle is covered.
    g.setColour (juce::Colour (0x02ffffff));

    // With x from -414 up to 1078 in steps of 8, this draws 187 lines. Each runs from (x, 0) to (x
    // + 414, 414).
    for (int x = -designHeight; x < designWidth; x += 8)
        g.drawLine ((float) x, 0.0f, (float) (x + designHeight), h, 0.75f);

    g.setColour (juce::Colour (0x0effffff));
    // The border leaves a 12-unit margin on every side: 12 + 1056 + 12 = 1080 and 12 + 390 + 12 =
    // 414.
    g.drawRoundedRectangle (12.0f, 12.0f, 1056.0f, 390.0f, 10.0f, 1.5f);

    g.setColour (juce::Colour (0x0700d2ff));
    // This second outline sits 2 units inside the first.
    g.drawRoundedRectangle (14.0f, 14.0f, 1052.0f, 386.0f, 9.0f, 1.0f);

    auto drawPanel = [&g] (juce::Rectangle<float> panel)
    {
        constexpr float corner = 8.0f;

        g.setColour (juce::Colour (0xff050b12));
        g.fillRoundedRectangle (panel, corner);

        g.setColour (juce::Colour (0x12ffffff));
        g.drawRoundedRectangle (panel, corner, 1.0f);

        g.setColour (juce::Colour (0x0a00d2ff));
        // Expanding the panel by half a unit draws this outline just outside the first.
        g.drawRoundedRectangle (panel.expanded (0.5f), corner, 1.0f);
    };

    // The left panel holds the knobs and the core and colour boxes. The right panel holds the
    // display and the mode and slope buttons.
    drawPanel ({ 20.0f, 74.0f, 520.0f, 300.0f });
    drawPanel ({ 555.0f, 74.0f, 505.0f, 300.0f });

    g.setColour (juce::Colours::white);
    g.setFont (makeEditorFont ("Helvetica", 20.0f, juce::Font::bold));
    // The final true shortens text that does not fit, ending it with an ellipsis.
    g.drawText (productName, juce::Rectangle<float> (32.0f, 25.0f, 345.0f, 28.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xff00d2ff));
    g.setFont (makeEditorFont ("Helvetica", 9.0f, juce::Font::plain));
    g.drawText ("ANALOG ZERO-DELAY FEEDBACK LADDER MODEL", juce::Rectangle<float> (32.0f, 49.0f, 345.0f, 15.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.drawText ("VST3 / CLAP / STANDALONE | BRENVIK", juce::Rectangle<float> (720.0f, 386.0f, 260.0f, 15.0f), juce::Justification::centredRight, true);
}

void VarnelFilterOruAudioProcessorEditor::timerCallback()
{
    auto& state = processorRef.apvts;
    // Raw values are atomics in the parameters' real ranges (Hz, dB), not normalised values.
    // Loading them takes no lock.
    auto raw = [&state] (const char* parameterID) { return state.getRawParameterValue (parameterID)->load(); };

    const float cutoff = raw (ParamIDs::cutoff);
    const float resonance = raw (ParamIDs::resonance);
    const float drive = raw (ParamIDs::drive);
    const float makeupGain = raw (ParamIDs::makeupGain);
    // Choice parameters hold whole-number indices as floats, so the cast gives the index.
    const int mode = (int) raw (ParamIDs::mode);
    const int slope = (int) raw (ParamIDs::slope);
    const int core = (int) raw (ParamIDs::core);
    const int color = (int) raw (ParamIDs::varnelColor);

    // Changes are measured against what the display shows, so small moves add up.
    const bool displayChanged = std::abs (std::log (juce::jmax (1.0f, cutoff) / juce::jmax (1.0f, filterGraph.cutoff))) > cutoffLogThreshold
                                || std::abs (resonance - filterGraph.resonance) > resonanceThreshold
                                || std::abs (drive - filterGraph.drive) > driveThreshold
                                || std::abs (makeupGain - filterGraph.makeupGain) > makeupThreshold
                                || mode != filterGraph.mode
                                || slope != filterGraph.slope
                                || core != filterGraph.core
                                || color != filterGraph.color;

    // All eight fields are copied together, so that even the fields that changed by less than
    // their thresholds match the parameters again.
    if (displayChanged)
    {
        filterGraph.cutoff = cutoff;
        filterGraph.resonance = resonance;
        filterGraph.drive = drive;
        filterGraph.makeupGain = makeupGain;
        filterGraph.mode = mode;
        filterGraph.slope = slope;
        filterGraph.core = core;
        filterGraph.color = color;
        filterGraph.repaint();
    }

    // The buttons follow the parameter whether it was changed by a click, the host, a preset or
    // undo.
    if (mode != lastMode)
    {
        lastMode = mode;
        selectRadioButton (mode, lpfButton, hpfButton, bpfButton);
    }

    if (core != lastCore)
    {
        lastCore = core;

        // Core index 1 relabels the middle slope button as 12 dB.
        const bool clean = core == 1;
        slope18Button.setButtonText (clean ? "12 dB" : "18 dB");
        slope18Button.setTooltip (clean ? "12 dB/oct clean slope" : "18 dB/oct ladder slope");

        // Drive and colour only act on the ladder core.
        const bool ladder = core == 0;

        // Disabling the controls stops input, and the alpha dims them.
        driveLabel.setEnabled (ladder);
        driveSlider.setEnabled (ladder);
        driveLabel.setAlpha (ladder ? 1.0f : disabledLabelAlpha);
        driveSlider.setAlpha (ladder ? 1.0f : disabledControlAlpha);

        colorLabel.setEnabled (ladder);
        colorBox.setEnabled (ladder);
        colorLabel.setAlpha (ladder ? 1.0f : disabledLabelAlpha);
        colorBox.setAlpha (ladder ? 1.0f : disabledControlAlpha);

        // The middle slope button was relabelled: apply the slope again on this tick.
        lastSlope = -1;
    }

    // This also runs after a core change, because lastSlope was reset to -1.
    if (slope != lastSlope)
    {
        lastSlope = slope;
        selectRadioButton (slope, slope6Button, slope18Button, slope24Button);
    }
}

void VarnelFilterOruAudioProcessorEditor::setFilterMode (int index)
{
    // The snapshot is taken before the change, so the undo step holds the previous mode.
    pushUndoState();
    setChoiceAsGesture (processorRef.apvts, ParamIDs::mode, index);
}

void VarnelFilterOruAudioProcessorEditor::setFilterSlope (int index)
{
    // As with the mode, the snapshot holds the slope as it was before the click.
    pushUndoState();
    setChoiceAsGesture (processorRef.apvts, ParamIDs::slope, index);
}
