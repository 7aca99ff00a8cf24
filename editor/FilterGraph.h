#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's response display: the magnitude response of the current settings from
    20 Hz to 20 kHz over a +36 .. -24 dB grid, evaluated in closed form on every paint.
    Passive: the editor's timer writes the fields below and repaints it. */
class FilterGraph final : public juce::Component
{
public:
    FilterGraph() = default;
    ~FilterGraph() override;

    void paint (juce::Graphics& g) override;

    float cutoff = 20000.0f;   // Hz
    float resonance = 0.0f;    // 0 .. 0.75
    float drive = 1.0f;        // 1 .. 10
    float makeupGain = 0.0f;   // dB
    int mode = 0;              // 0 LowPass, 1 HighPass, 2 BandPass
    int slope = 2;             // 0, 1, 2
    int core = 0;              // 1 selects the clean core
    int color = 0;             // 1 selects "Vintage"

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};
