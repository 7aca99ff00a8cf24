/*
 * Builds the processor's parameter layout and the text that hosts and the editor show and accept
 * for each value. Resonance and drive are shown as percentages of their ranges and read back
 * through the same 0 .. 100 clamp. Cutoff and make-up gain are shown with fixed decimals, cut to
 * the host's length. Typed text is always read with bounded exponents and with a NaN replaced by a
 * value inside the range. The layout's order is also the order of ParamIDs::all, which the
 * processor indexes by position.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "StoredText.h"

#include <cmath>

namespace
{
    // Keeps a percentage inside 0 .. 100: for example 120 gives 100 and -5 gives 0.
    float clampPercent (float p) noexcept
    {
        if (p < 0.0f)
            return 0.0f;

        return juce::jmin (100.0f, p);
    }

    // getFloatValue reads "nan" as a NaN, which the clamp lets through; such text
    // counts as 0 so the parameter stays inside its range.
    float readPercent (const juce::String& text)
    {
        const float x = StoredText::withBoundedExponents (text).getFloatValue();
        // The NaN test comes before the clamp, so "nan" becomes 0 however the clamp would treat
        // it.
        return std::isnan (x) ? 0.0f : clampPercent (x);
    }

    // JUCE's default text-to-value for the float parameters, with the same NaN guard:
    // a NaN would otherwise reach the host as the normalised value.
    float readNumberOr (const juce::String& text, float fallback)
    {
        const float x = StoredText::withBoundedExponents (text).getFloatValue();
        // The fallback is each parameter's default, so unreadable text sets the parameter to its
        // default.
        return std::isnan (x) ? fallback : x;
    }

    /** JUCE's default text of a float parameter with this many decimals, cut to the host's
        maximum length when that is positive; written without the process's locale. */
    juce::String decimalText (float value, int decimals, int maximumLength)
    {
        const auto text = StoredText::numberText ((double) value, decimals);
        // A length of 0 or less means the host sets no limit. With a limit of 4, cutoff 1000.0 is
        // cut to "1000".
        return maximumLength > 0 ? text.substring (0, maximumLength) : text;
    }
} // namespace

juce::String resonanceToText (float value, int)
{
    // Example: 0.375 / 0.75 x 100 = 50, shown as "50". The top of the range, 0.75, reads as "100".
    return StoredText::numberText ((double) clampPercent (value / 0.75f * 100.0f), 0);
}

float textToResonance (const juce::String& text)
{
    // Example: "50" gives 0.5 x 0.75 = 0.375. "150" is clamped to 100 and gives 0.75.
    return readPercent (text) / 100.0f * 0.75f;
}

juce::String driveToText (float value, int)
{
    // Drive 1 .. 10 maps to 0 .. 100. Example: 5.5 gives 4.5 / 9 x 100 = 50, shown as "50.0".
    return StoredText::numberText ((double) clampPercent ((value - 1.0f) / 9.0f * 100.0f), 1);
}

float textToDrive (const juce::String& text)
{
    // Example: "50" gives 0.5 x 9 + 1 = 5.5. Empty or NaN text reads as 0 and gives the minimum
    // drive, 1.
    return readPercent (text) / 100.0f * 9.0f + 1.0f;
}

juce::AudioProcessorValueTreeState::ParameterLayout VarnelFilterOruAudioProcessor::createParameterLayout()
{
    using FloatParam = juce::AudioParameterFloat;
    using ChoiceParam = juce::AudioParameterChoice;
    using FloatAttributes = juce::AudioParameterFloatAttributes;

    // The same version hint is used in every ParameterID.
    constexpr int versionHint = 1;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    // Cutoff: 0.1 Hz steps, skewed so the normalised midpoint is 1000 Hz. Its text has one
    // decimal, the make-up gain's two, one per decimal place of the step, as JUCE's own.
    juce::NormalisableRange<float> cutoffRange (20.0f, 20000.0f, 0.1f);
    // Normalised 0.5 maps to 1000 Hz, so the lower half of a host's control covers 20 .. 1000 Hz.
    cutoffRange.setSkewForCentre (1000.0f);
    constexpr int cutoffDecimals = 1, makeupDecimals = 2;

    // The default, 20000 Hz, is the top of the range. Unreadable text falls back to the same
    // value.
    params.push_back (std::make_unique<FloatParam> (juce::ParameterID { ParamIDs::cutoff, versionHint },
                                                    "Cutoff",
                                                    cutoffRange,
                                                    20000.0f,
                                                    FloatAttributes()
                                                        .withStringFromValueFunction ([] (float v, int length)
                                                                                      { return decimalText (v, cutoffDecimals, length); })
                                                        .withValueFromStringFunction ([] (const juce::String& t)
                                                                                      { return readNumberOr (t, 20000.0f); })));

    // The range stops at 0.75, which is the value resonanceToText shows as 100.
    params.push_back (std::make_unique<FloatParam> (juce::ParameterID { ParamIDs::resonance, versionHint },
                                                    "Resonance",
                                                    juce::NormalisableRange<float> (0.0f, 0.75f),
                                                    0.0f,
                                                    FloatAttributes().withStringFromValueFunction (resonanceToText).withValueFromStringFunction (textToResonance)));

    params.push_back (std::make_unique<FloatParam> (juce::ParameterID { ParamIDs::drive, versionHint },
                                                    "Drive",
                                                    juce::NormalisableRange<float> (1.0f, 10.0f),
                                                    1.0f,
                                                    FloatAttributes().withStringFromValueFunction (driveToText).withValueFromStringFunction (textToDrive)));

    // Make-up gain in 0.01 dB steps (the range constructor's interval).
    params.push_back (std::make_unique<FloatParam> (juce::ParameterID { ParamIDs::makeupGain, versionHint },
                                                    "Makeup Gain",
                                                    juce::NormalisableRange<float> (0.0f, 12.0f, 0.01f),
                                                    0.0f,
                                                    FloatAttributes()
                                                        .withStringFromValueFunction ([] (float v, int length)
                                                                                      { return decimalText (v, makeupDecimals, length); })
                                                        .withValueFromStringFunction ([] (const juce::String& t)
                                                                                      { return readNumberOr (t, 0.0f); })));

    // processBlock reads each choice by its index. Here index 1 selects the clean core.
    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::core, versionHint },
                                                     "Filter Core",
                                                     juce::StringArray { "Varnel Core", "Clean Core" },
                                                     0));
    // Index 1 selects the vintage colour in the output gain.
    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::varnelColor, versionHint },
                                                     "Varnel Color",
                                                     juce::StringArray { "Now", "Vintage" },
                                                     0));
    // The indices 0, 1 and 2 match the mode numbers that computeOutputGain and the engine take.
    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::mode, versionHint },
                                                     "Filter Mode",
                                                     juce::StringArray { "LowPass", "HighPass", "BandPass" },
                                                     0));
    // The default index 2 is the steepest slope. processBlock also turns any index other than 0 or
    // 1 into 2.
    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::slope, versionHint },
                                                     "Filter Slope",
                                                     juce::StringArray { "6 dB/oct", "18 dB/oct", "24 dB/oct" },
                                                     2));
    // The default index 1 turns on the 2x oversampler built in prepareToPlay.
    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::oversampling, versionHint },
                                                     "Oversampling",
                                                     juce::StringArray { "Off", "2x" },
                                                     1));

    // The order of the pushes above sets the order in which hosts list the parameters. It must
    // stay the same as ParamIDs::all, because the processor's constructor looks up the raw values
    // by position in that array.
    return { params.begin(), params.end() };
}
