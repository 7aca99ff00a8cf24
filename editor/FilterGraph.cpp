#include "FilterGraph.h"

#include "DspMath.h"
#include "OutputGain.h"
#include "StoredText.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
    using Complex = std::complex<double>;

    // The display spans three decades, 20 Hz .. 20 kHz, and 60 dB, +36 at the top to -24 at the bottom.
    constexpr double lowestFrequency = 20.0;
    constexpr float topLevelDb = 36.0f;
    constexpr float levelRangeDb = 60.0f;

    // Sample the response every 4 pixels; straight segments between them are fine at this size.
    constexpr int pointSpacing = 4;

    // Magnitudes below -80 dB are all drawn the same (on the bottom edge).
    constexpr double magnitudeFloor = 0.0001;

    const juce::Colour backgroundColour { 0xff040910 };
    const juce::Colour gridLineColour { 0x1200d2ff };
    const juce::Colour zeroDbLineColour { 0x2800d2ff };
    const juce::Colour gridLabelColour { 0x6000d2ff };
    const juce::Colour fillTopColour { 0x3500d2ff };
    const juce::Colour fillBottomColour { 0x05001a40 };
    const juce::Colour glowColour { 0x2000d2ff };
    const juce::Colour haloColour { 0x5500d2ff };
    const juce::Colour lineColour { 0xffe6faff };

    /** The ladder core's voicing constants the display needs: those of its feedback
        amount, its high-cutoff resonance term and its tone low-pass, so the curve follows
        the engine's voicing. */
    struct Voicing
    {
        double highCutoffScale;     // u: scale of the high-cutoff resonance term a
        double feedbackCutoffTerm;  // t: feedback reduction by c . res
        double feedbackHighTerm;    // o: feedback reduction by a
        double toneBaseHz;
        double toneReductionPerDrive;
        double toneReductionPerResonance;
        double toneReductionPerCutoff;
        double toneFloorHz;
        double toneMix;             // n
        double toneLoss;            // level lost through the tone stage, scaled by a
    };

    constexpr Voicing nowVoicing { 1.0, 0.045, 0.025, 18500.0, 900.0, 700.0, 0.0, 14500.0, 0.16, 0.015 };
    constexpr Voicing vintageVoicing { 2.25, 0.13, 0.1, 6800.0, 2600.0, 3200.0, 1700.0, 2200.0, 0.92, 0.05 };

    // The display's tone corner never goes above the top of its own axis.
    constexpr double toneCeilingHz = 20000.0;

    // Feedback amount of the ladder at full scale (k = 3.62 . res before the reductions).
    constexpr double ladderFeedbackScale = 3.62;

    /** Everything of one paint that does not depend on the frequency. */
    struct ResponseSettings
    {
        bool clean = false;
        int mode = 0;
        int slope = 2;
        double cutoff = 0.0;
        double k = 0.0;                // ladder feedback amount
        double emphasis = 1.0;         // ladder level lift at high cutoffs with resonance
        double cleanDamping = 1.0;     // d = 1 / Q of the clean core's second-order sections
        double toneCorner = 0.0;       // fc, Hz
        double toneMix = 0.0;          // n; 0 leaves the tone stage out
        double toneLevel = 1.0;        // 1 - a . loss
        double outputGain = 1.0;       // G
    };

    ResponseSettings makeSettings (float cutoff, float resonance, float drive, float makeupGain,
                                   int mode, int slope, int core, int color)
    {
        using varnel::clampValue;
        using varnel::smoothstep;

        ResponseSettings s;
        s.clean = (core == 1);
        s.mode = mode;
        s.slope = slope;
        s.cutoff = (double) cutoff;

        const bool vintage = ! s.clean && color == 1;
        const auto& v = vintage ? vintageVoicing : nowVoicing;

        const double res = (double) resonance;
        const double cutoffD = (double) cutoff;
        const double dn = clampValue (((double) drive - 1.0) / 9.0, 0.0, 1.0);

        // How far the cutoff has moved into the top octaves, where the ladder loses its
        // resonance and is lifted to make up for it.
        const double c = s.clean ? 0.0 : smoothstep ((cutoffD - 2400.0) / 9600.0);
        const double a = s.clean ? 0.0 : smoothstep ((cutoffD - 6000.0) / 9000.0) * res * res * v.highCutoffScale;

        s.k = ladderFeedbackScale * res * (1.0 - v.feedbackCutoffTerm * c * res - v.feedbackHighTerm * a);

        const int modeCode = mode == 1 ? 1 : (mode == 2 ? 2 : 0);
        const int slopeCode = slope == 0 ? 0 : (slope == 1 ? 1 : 2);
        s.outputGain = computeOutputGain (s.k, res, (double) makeupGain, modeCode, slopeCode,
                                          core == 1 ? 1 : 0, color == 1 ? 1 : 0);

        s.toneCorner = clampValue (v.toneBaseHz
                                       - v.toneReductionPerDrive * dn
                                       - v.toneReductionPerResonance * res
                                       - v.toneReductionPerCutoff * c,
                                   v.toneFloorHz,
                                   toneCeilingHz);
        s.toneMix = s.clean ? 0.0 : v.toneMix;
        s.toneLevel = 1.0 - a * v.toneLoss;

        if (c > 0.0 && resonance > 0.0f)
            s.emphasis = 1.0 + 0.1 * c * res + 0.04 * a;

        // Q = 0.707 + q . 2.4 for the 24 dB cascade, + q . 5.8 for the single section.
        const double q = smoothstep (res / 0.75);
        s.cleanDamping = 1.0 / (0.707 + q * (slope == 2 ? 2.4 : 5.8));

        return s;
    }

    /** The clean core: a one-pole at slope 0, one state-variable section at slope 1 and
        two in series otherwise; w = f / cutoff. */
    Complex cleanResponse (const ResponseSettings& s, double w, Complex p)
    {
        const double d = s.cleanDamping;
        const Complex denominator (1.0 - w * w, d * w);

        if (s.slope == 0)
        {
            if (s.mode == 0)
                return p;

            if (s.mode == 1)
                return Complex (0.0, w) / Complex (1.0, w);

            // One-pole high-pass into the same one-pole low-pass, doubled.
            return Complex (0.0, 2.0 * w) / Complex (1.0 - w * w, 2.0 * w);
        }

        Complex section;

        if (s.mode == 0)
            section = 1.0 / denominator;
        else if (s.mode == 1)
            section = Complex (-w * w, 0.0) / denominator;
        else
            section = Complex (0.0, d * w) / denominator;

        return s.slope == 1 ? section : section * section;
    }

    /** The ladder core: four equal one-pole stages p inside the feedback loop 1 + k p^4,
        tapped as the engine taps them. */
    Complex ladderResponse (const ResponseSettings& s, Complex p)
    {
        const Complex p2 = p * p;
        const Complex p3 = p2 * p;
        const Complex p4 = p2 * p2;
        const Complex loop = 1.0 + s.k * p4;

        Complex r;

        if (s.slope == 0)
        {
            if (s.mode == 0)
                r = p / loop;
            else if (s.mode == 1)
                r = (1.0 - p) / loop;
            else
                r = p / loop - p2 / loop;
        }
        else if (s.slope == 1)
        {
            if (s.mode == 0)
                r = p3 / loop;
            else if (s.mode == 1)
                r = (1.0 - 3.0 * p + 3.0 * p2 - p3) / loop;
            else
                r = p2 / loop - p4 / loop;
        }
        else
        {
            if (s.mode == 0)
                r = p4 / loop;
            else if (s.mode == 1)
                r = (1.0 - 4.0 * p + 6.0 * p2 - 4.0 * p3 + p4) / loop;
            else
                r = p / loop - 3.0 * (p2 / loop) + 3.0 * (p3 / loop) - p4 / loop;
        }

        return r * s.emphasis;
    }

    /** Level in dB of the whole chain at f Hz, output gain included. */
    double levelAt (const ResponseSettings& s, double f)
    {
        const double twoPi = juce::MathConstants<double>::twoPi;
        const double w = (twoPi * f) / (twoPi * s.cutoff);
        const Complex p = 1.0 / Complex (1.0, w);

        Complex r = s.clean ? cleanResponse (s, w, p) : ladderResponse (s, p);

        if (s.toneMix > 0.0)
        {
            const Complex toned = r / Complex (1.0, f / s.toneCorner);
            r = s.toneLevel * (r + s.toneMix * (toned - r));
        }

        const double magnitude = std::hypot (s.outputGain * r.real(), s.outputGain * r.imag());
        return 20.0 * std::log10 (std::max (magnitude, magnitudeFloor));
    }

    juce::String frequencyLabel (float frequency)
    {
        // General notation drops trailing zeros: 50, 500, 1k, 10k.
        if (frequency >= 1000.0f)
            return StoredText::numberText ((double) frequency / 1000.0, 0) + "k";

        return StoredText::numberText ((double) frequency, 0);
    }
} // namespace

FilterGraph::~FilterGraph() = default;

void FilterGraph::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const auto wf = (float) width;
    const auto hf = (float) height;

    g.setColour (backgroundColour);
    g.fillAll();

    g.setFont (juce::Font ("Helvetica", 9.0f, juce::Font::plain));

    const float decadesShown = std::log10 (1000.0f);

    for (const float frequency : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
    {
        g.setColour (gridLineColour);
        const int x = (int) (std::log10 (frequency / 20.0f) / decadesShown * wf);
        g.drawVerticalLine (x, 0.0f, hf);

        g.setColour (gridLabelColour);
        g.drawText (frequencyLabel (frequency), x - 15, height - 14, 30, 12, juce::Justification::centred, true);
    }

    for (const int level : { 36, 24, 12, 0, -12, -24 })
    {
        g.setColour (level == 0 ? zeroDbLineColour : gridLineColour);
        const int y = (int) ((topLevelDb - (float) level) / levelRangeDb * hf);
        g.drawHorizontalLine (y, 0.0f, wf);

        g.setColour (gridLabelColour);
        g.drawText (juce::String (level) + "dB", 4, y - 10, 38, 10, juce::Justification::centredLeft, true);
    }

    const auto settings = makeSettings (cutoff, resonance, drive, makeupGain, mode, slope, core, color);
    const double decades = std::log10 (1000.0);

    juce::Path curve;

    for (int x = 0; x <= width; x += pointSpacing)
    {
        const float r = (float) x / wf;
        const double f = lowestFrequency * std::pow (10.0, (double) r * decades);
        const double level = levelAt (settings, f);

        const float y = varnel::clampValue ((float) (((double) topLevelDb - level) / (double) levelRangeDb) * hf, 0.0f, hf);

        if (x == 0)
            curve.startNewSubPath ((float) x, y);
        else
            curve.lineTo ((float) x, y);
    }

    // A single point (width below 4) has no segment and draws nothing.
    if (curve.isEmpty())
        return;

    auto area = curve;
    area.lineTo (wf, hf);
    area.lineTo (0.0f, hf);
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient (fillTopColour, wf * 0.3f, 0.0f, fillBottomColour, wf * 0.7f, hf, false));
    g.fillPath (area);

    const auto stroke = [&] (juce::Colour colour, float thickness)
    {
        g.setColour (colour);
        g.strokePath (curve, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), juce::AffineTransform());
    };

    stroke (glowColour, 6.0f);
    stroke (haloColour, 3.0f);
    stroke (lineColour, 1.2f);
}
