#pragma once

#include "FilterGraph.h"
#include "Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class VarnelFilterOruAudioProcessor;

/** The plug-in window: four knobs, the core, colour and oversampling selectors, the mode and
    slope buttons, the response display and the preset bar, laid out in a 1080 x 414 design
    space that is scaled uniformly to the window. It follows the parameters by polling their
    raw values 15 times a second and shares nothing with the audio thread but the processor's
    parameter tree. */
class VarnelFilterOruAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                                  public juce::Timer
{
public:
    /** Dark look with a cyan accent: flat button backgrounds that show only the toggle
        state, boxed monospaced slider values, and ticked rotary knobs. */
    class CustomLNF final : public juce::LookAndFeel_V4
    {
    public:
        CustomLNF();
        ~CustomLNF() override;

        void drawButtonBackground (juce::Graphics& g,
                                   juce::Button& button,
                                   const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted,
                                   bool shouldDrawButtonAsDown) override;

        void drawLabel (juce::Graphics& g, juce::Label& label) override;

        void drawRotarySlider (juce::Graphics& g,
                               int x,
                               int y,
                               int width,
                               int height,
                               float sliderPosProportional,
                               float rotaryStartAngle,
                               float rotaryEndAngle,
                               juce::Slider& slider) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLNF)
    };

    explicit VarnelFilterOruAudioProcessorEditor (VarnelFilterOruAudioProcessor& processorToEdit);
    ~VarnelFilterOruAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Brings the response display, the mode and slope buttons and the ladder-only controls
        in line with the parameters' current raw values. */
    void timerCallback() override;

    /** Sets "mode" (0 LowPass, 1 HighPass, 2 BandPass) as one host change gesture. */
    void setFilterMode (int index);
    /** Sets "slope" (0, 1, 2) as one host change gesture. */
    void setFilterSlope (int index);

    // Preset library -----------------------------------------------------------------------

    /** The user preset folder (creates nothing). */
    juce::File getUserPresetFolder() const;
    /** Fills the factory and user lists and both boxes ("Factory", "Init" selected); applies
        nothing. */
    void loadFactoryPresets();
    /** Rebuilds the user bank from the user preset folder; may rename it. */
    void scanUserPresets();
    /** Saves a copy of the preset into the user preset folder, never over another preset. */
    void saveUserPreset (const Preset& preset);

    // Preset browser -----------------------------------------------------------------------

    /** Sets the nine parameters from the preset, one host gesture each, values brought into
        range; with pushUndo, takes an undo snapshot first. The window follows at once. */
    void applyPreset (const Preset& preset, bool pushUndo);
    /** The nine current parameter values under the given name. */
    Preset captureCurrentState (const juce::String& name) const;
    /** Refills the bank box ("Factory", the user bank), keeping its selection. */
    void rebuildBankBox();
    /** Refills the preset box with the selected bank's presets and selects the first. */
    void rebuildPresetBox();

    // Undo and redo ------------------------------------------------------------------------

    /** Records the current values as an undo step (not while a preset is being applied). */
    void pushUndoState();
    void undo();
    void redo();

    // Menus, file choosers, about box ------------------------------------------------------

    void showLoadMenu();
    void showMainMenu();
    /** Opens the bank file chooser in the user preset folder. */
    void chooseBankFile();
    /** Applies, keeps and saves a copy of the preset file the chooser returned. */
    void importPresetFile (const juce::FileChooser& chooser);
    void importPresetFile (const juce::File& file);
    /** Makes the bank file the chooser returned the user bank and applies its first preset. */
    void loadBankFile (const juce::FileChooser& chooser);
    void loadBankFile (const juce::File& file);
    void showAboutBox();

    /** Load menu: 1 preset file, 2 bank file. */
    static juce::PopupMenu createLoadMenu();
    /** Main menu: 1 About, 2 Import, 3 Export and 4 Rename (greyed), 5 Delete Expansion. */
    static juce::PopupMenu createMainMenu();
    void handleLoadMenuResult (int itemId);
    void handleMainMenuResult (int itemId);
    /** The ten lines of the about box. */
    static juce::String aboutBoxMessage();

    // Read-only views of the preset state, for whoever needs to look (tests among them).
    const juce::Array<Preset>& getFactoryPresets() const noexcept { return factoryPresets; }
    const juce::Array<Preset>& getUserPresets() const noexcept { return userPresets; }
    const juce::String& getUserBankName() const noexcept { return userBankName; }
    const juce::Array<Preset>& getUndoStack() const noexcept { return undoStack; }
    const juce::Array<Preset>& getRedoStack() const noexcept { return redoStack; }
    juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }

private:
    static constexpr int designWidth = 1080;
    static constexpr int designHeight = 414;

    /** The undo history keeps this many steps; the oldest goes first. */
    static constexpr int maxUndoSteps = 64;

    /** The list the bank box's selection shows: the user bank for id 2, else the factory. */
    const juce::Array<Preset>& selectedBank() const noexcept;
    void onPresetBoxChange();
    void selectAdjacentPreset (int direction);
    void initPreset();
    /** Opens a file chooser in the user preset folder (created first), replacing the last one. */
    void openFileChooser (const juce::String& title, const juce::String& patterns, void (VarnelFilterOruAudioProcessorEditor::*onResult) (const juce::FileChooser&));
    void confirmDeleteExpansion();
    void deleteExpansion();

    /** Uniform scale from design units to pixels for the current size, never below 0.1. */
    float scaleFactor() const noexcept;

    /** The knob drags in progress, each a host gesture that the knob's attachment began and
        ends when the drag ends. JUCE destroys the attachments before the knobs, so a knob
        still held as the window closes would leave the host's gesture open for good; the
        window ends those itself. */
    class KnobGestures final : private juce::Slider::Listener
    {
    public:
        KnobGestures() = default;
        ~KnobGestures() override;

        /** Follows the knob's drags; the parameter is the one its attachment sets. */
        void watch (juce::Slider& slider, juce::RangedAudioParameter& parameter);

        /** Ends, for the host, every gesture of a drag still in progress. */
        void endAll();

    private:
        void sliderValueChanged (juce::Slider*) override {}
        void sliderDragStarted (juce::Slider* slider) override;
        void sliderDragEnded (juce::Slider* slider) override;

        struct Watched
        {
            juce::Slider* slider = nullptr;
            juce::RangedAudioParameter* parameter = nullptr;
            int open = 0; // drags started and not ended; JUCE may nest one inside another
        };

        Watched* find (const juce::Slider* slider) noexcept;

        std::vector<Watched> knobs;

        JUCE_DECLARE_NON_COPYABLE (KnobGestures)
    };

    CustomLNF lnf;
    VarnelFilterOruAudioProcessor& processorRef;

    juce::Slider cutoffSlider, resonanceSlider, driveSlider, makeupSlider;

    juce::Label cutoffLabel, resonanceLabel, driveLabel, makeupLabel, modeLabel, slopeLabel, coreLabel,
        colorLabel, presetLabel;

    FilterGraph filterGraph;

    juce::TextButton lpfButton { "LPF" }, hpfButton { "HPF" }, bpfButton { "BPF" };
    juce::TextButton slope6Button { "6 dB" }, slope18Button { "18 dB" }, slope24Button { "24 dB" };
    juce::TextButton aboutButton { "ABOUT" };
    juce::TextButton prevPresetButton { "<" }, nextPresetButton { ">" };
    juce::TextButton saveButton { "Save" }, loadButton { "Load" }, initButton { "Init" };
    juce::TextButton undoButton { "Undo" }, redoButton { "Redo" }, menuButton { "Menu" };

    juce::ComboBox bankBox, presetBox, coreBox, colorBox, oversamplingBox;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    std::unique_ptr<SliderAttachment> cutoffAttachment, resonanceAttachment, driveAttachment, makeupAttachment;
    std::unique_ptr<ComboBoxAttachment> coreAttachment, colorAttachment, oversamplingAttachment;

    // After the attachments and the knobs, so that it is gone before either.
    KnobGestures knobGestures;

    // The mode, slope and core index the timer last acted on; -1 makes the next tick act.
    int lastMode = -1;
    int lastSlope = -1;
    int lastCore = -1;

    // Set while the preset box is refilled, and while a preset is applied.
    bool rebuildingPresetList = false;
    bool applyingPreset = false;

    juce::Array<Preset> factoryPresets, userPresets, undoStack, redoStack;
    juce::String userBankName { "User" };

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnelFilterOruAudioProcessorEditor)
};
