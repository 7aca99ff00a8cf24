#pragma once

#include "FilterGraph.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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

private:
    static constexpr int designWidth = 1080;
    static constexpr int designHeight = 414;

    /** Uniform scale from design units to pixels for the current size, never below 0.1. */
    float scaleFactor() const noexcept;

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

    // The mode, slope and core index the timer last acted on; -1 makes the next tick act.
    int lastMode = -1;
    int lastSlope = -1;
    int lastCore = -1;

    juce::String userBankName { "User" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnelFilterOruAudioProcessorEditor)
};
