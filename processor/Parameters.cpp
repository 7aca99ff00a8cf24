#include "Parameters.h"
#include "PluginProcessor.h"

#include <cmath>
#include <string>

namespace
{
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
        const float x = withBoundedExponents (text).getFloatValue();
        return std::isnan (x) ? 0.0f : clampPercent (x);
    }

    // JUCE's default text-to-value for the float parameters, with the same NaN guard:
    // a NaN would otherwise reach the host as the normalised value.
    float readNumberOr (const juce::String& text, float fallback)
    {
        const float x = withBoundedExponents (text).getFloatValue();
        return std::isnan (x) ? fallback : x;
    }

    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }
} // namespace

juce::String withBoundedExponents (const juce::String& text)
{
    constexpr int mostDigits = 6;

    if (! text.containsAnyOf ("eE"))
        return text;

    using Text = std::basic_string<juce::juce_wchar>;
    const Text in (text.toUTF32().getAddress());
    Text out;
    out.reserve (in.size());

    for (size_t i = 0; i < in.size();)
    {
        out += in[i];

        if (in[i] != 'e' && in[i] != 'E')
        {
            ++i;
            continue;
        }

        // e, a sign, leading zeros (JUCE skips them too), then the digits that count.
        size_t j = i + 1;
        if (j < in.size() && (in[j] == '+' || in[j] == '-'))
            out += in[j++];
        while (j < in.size() && in[j] == '0' && j + 1 < in.size() && isDigit (in[j + 1]))
            ++j;

        size_t end = j;
        while (end < in.size() && isDigit (in[end]))
            ++end;

        if (end - j > (size_t) mostDigits)
            out += Text (mostDigits, (juce::juce_wchar) '9');
        else
            out.append (in, j, end - j);

        i = end;
    }

    return juce::String (juce::CharPointer_UTF32 (out.c_str()));
}

juce::String resonanceToText (float value, int)
{
    return juce::String (clampPercent (value / 0.75f * 100.0f), 0);
}

float textToResonance (const juce::String& text)
{
    return readPercent (text) / 100.0f * 0.75f;
}

juce::String driveToText (float value, int)
{
    return juce::String (clampPercent ((value - 1.0f) / 9.0f * 100.0f), 1);
}

float textToDrive (const juce::String& text)
{
    return readPercent (text) / 100.0f * 9.0f + 1.0f;
}

juce::AudioProcessorValueTreeState::ParameterLayout VarnelFilterOruAudioProcessor::createParameterLayout()
{
    using FloatParam = juce::AudioParameterFloat;
    using ChoiceParam = juce::AudioParameterChoice;
    using FloatAttributes = juce::AudioParameterFloatAttributes;

    constexpr int versionHint = 1;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    // Cutoff: 0.1 Hz steps, skewed so the normalised midpoint is 1000 Hz.
    juce::NormalisableRange<float> cutoffRange (20.0f, 20000.0f, 0.1f);
    cutoffRange.setSkewForCentre (1000.0f);

    params.push_back (std::make_unique<FloatParam> (juce::ParameterID { ParamIDs::cutoff, versionHint },
                                                    "Cutoff",
                                                    cutoffRange,
                                                    20000.0f,
                                                    FloatAttributes().withValueFromStringFunction ([] (const juce::String& t)
                                                                                                   { return readNumberOr (t, 20000.0f); })));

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
                                                    FloatAttributes().withValueFromStringFunction ([] (const juce::String& t)
                                                                                                   { return readNumberOr (t, 0.0f); })));

    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::core, versionHint },
                                                     "Filter Core",
                                                     juce::StringArray { "Varnel Core", "Clean Core" },
                                                     0));
    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::varnelColor, versionHint },
                                                     "Varnel Color",
                                                     juce::StringArray { "Now", "Vintage" },
                                                     0));
    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::mode, versionHint },
                                                     "Filter Mode",
                                                     juce::StringArray { "LowPass", "HighPass", "BandPass" },
                                                     0));
    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::slope, versionHint },
                                                     "Filter Slope",
                                                     juce::StringArray { "6 dB/oct", "18 dB/oct", "24 dB/oct" },
                                                     2));
    params.push_back (std::make_unique<ChoiceParam> (juce::ParameterID { ParamIDs::oversampling, versionHint },
                                                     "Oversampling",
                                                     juce::StringArray { "Off", "2x" },
                                                     1));

    return { params.begin(), params.end() };
}
