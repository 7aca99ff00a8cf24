#pragma once

// Small helpers shared by the processor tests: setting parameters as a host would, test
// signals and a steady-state level meter.

#include "PluginProcessor.h"

#include <cmath>
#include <vector>

namespace testing_helpers
{
    constexpr double pi = 3.14159265358979323846;

    /** Sets a parameter to a real value through its normalised form, as hosts and the editor do. */
    inline void setParam (VarnelFilterOruAudioProcessor& p, const char* id, float realValue)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (realValue));
    }

    inline float rawParam (VarnelFilterOruAudioProcessor& p, const char* id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    /** A deterministic, band-limited-enough test signal: two detuned saws plus a sine, peak ~0.8. */
    inline std::vector<float> richSignal (int numSamples, double fs, int seed = 0)
    {
        std::vector<float> s ((size_t) numSamples);
        double p1 = 0.1 * seed, p2 = 0.37, p3 = 0.0;

        for (int n = 0; n < numSamples; ++n)
        {
            s[(size_t) n] = (float) (0.3 * (2 * p1 - 1) + 0.2 * (2 * p2 - 1) + 0.3 * std::sin (2 * pi * p3));
            p1 += (97.0 + 13 * seed) / fs;
            p2 += 151.3 / fs;
            p3 += 2311.0 / fs;
            p1 -= std::floor (p1);
            p2 -= std::floor (p2);
            p3 -= std::floor (p3);
        }

        return s;
    }

    inline std::vector<float> sine (int numSamples, double fs, double hz, double amplitude)
    {
        std::vector<float> s ((size_t) numSamples);
        for (int n = 0; n < numSamples; ++n)
            s[(size_t) n] = (float) (amplitude * std::sin (2 * pi * hz * n / fs));
        return s;
    }

    /** RMS of samples [from, end). */
    inline double rms (const float* s, int from, int end)
    {
        double sum = 0;
        for (int n = from; n < end; ++n)
            sum += (double) s[n] * s[n];
        return std::sqrt (sum / (end - from));
    }

    inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

    /** Fills every channel of a buffer with the same samples. */
    inline void fill (juce::AudioBuffer<float>& b, const std::vector<float>& s)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int n = 0; n < b.getNumSamples(); ++n)
                b.setSample (c, n, s[(size_t) n]);
    }

    /** Largest absolute difference between two equally sized buffers. */
    inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int n = 0; n < a.getNumSamples(); ++n)
                worst = std::max (worst, std::abs (a.getSample (c, n) - b.getSample (c, n)));
        return worst;
    }
} // namespace testing_helpers
