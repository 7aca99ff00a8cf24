#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Parameter ID strings. Hosts derive their numeric parameter identifiers from these, so
    automation and saved projects depend on them never changing. */
namespace ParamIDs
{
    inline constexpr const char* cutoff = "cutoff";
    inline constexpr const char* resonance = "resonance";
    inline constexpr const char* drive = "drive";
    inline constexpr const char* makeupGain = "makeupGain";
    inline constexpr const char* core = "core";
    inline constexpr const char* varnelColor = "varnelColor";
    inline constexpr const char* mode = "mode";
    inline constexpr const char* slope = "slope";
    inline constexpr const char* oversampling = "oversampling";

    /** Every ID in layout order (also the order hosts list them in). */
    inline constexpr const char* all[] = { cutoff, resonance, drive, makeupGain, core, varnelColor, mode, slope, oversampling };
} // namespace ParamIDs

/** Resonance 0 .. 0.75 reads as 0 .. 100 without a sign, %g-style. */
juce::String resonanceToText (float value, int maximumLength);
/** Typed 0 .. 100 (clamped) back to 0 .. 0.75; text that reads as NaN gives 0. */
float textToResonance (const juce::String& text);
/** Drive 1 .. 10 reads as 0.0 .. 100.0 with one decimal. */
juce::String driveToText (float value, int maximumLength);
/** Typed 0 .. 100 (clamped) back to 1 .. 10; text that reads as NaN gives 1. */
float textToDrive (const juce::String& text);
