#include "OutputGain.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

double computeOutputGain (double k, double resonance, double makeupDb, int mode, int slope, int clean, int vintage) noexcept
{
    using namespace varnel;

    const double makeup = clampValue (makeupDb, 0.0, 12.0);

    if (clean == 1)
        return decibelsToGain (makeup);

    // Base lift in dB and feedback weight, by slope: steeper slopes lose more level.
    double baseLiftDb = 2.4, feedbackWeight = 1.0;

    if (slope == 0)
    {
        baseLiftDb = 0.9;
        feedbackWeight = 0.28;
    }
    else if (slope == 1)
    {
        baseLiftDb = 1.6;
        feedbackWeight = 0.72;
    }

    // Resonance weight, by mode; band-pass loses the most level.
    double resonanceWeight = 0.85;

    if (mode == 1)
    {
        resonanceWeight = 0.45;
    }
    else if (mode == 2)
    {
        resonanceWeight = 0.62;
        baseLiftDb += 0.8;
    }

    double vintageWeight = 1.0;

    if (vintage == 1)
    {
        baseLiftDb += 1.1;
        vintageWeight = 2.0;
    }

    const double h = std::log10 (std::max (k, 0.0) * feedbackWeight + 1.0);
    const double s = smoothstep (resonance / 0.75);

    // Compensation capped at 11 dB so the total never exceeds 23 dB.
    const double compDb = clampValue (vintageWeight * s + baseLiftDb + 20.0 * h * resonanceWeight * s, 0.0, 11.0);

    return decibelsToGain (makeup + compDb);
}
