/*
 * Models the filter engine in double precision. process sends each block to processClean when
 * clean is 1 and to processLadder otherwise. Both paths first ramp smoothedCutoff toward a clamped
 * target once per sample and fill coefficients. They then filter up to 8 channels in place, each
 * with its own slot in the per-channel state arrays. All state carries over between calls, so
 * consecutive blocks continue one signal, and lastTaps ends up holding the final sample of the
 * last channel filtered.
 */
#pragma once

// A plain, slow, double-precision model of the filter engine, written straight from the
// equations of the two cores and the output-gain compensation, one operation at a time and in
// the order the equations are written. The product engine may reorder, hoist and approximate;
// tests hold it against this model. Nothing here shares code with the product.

#include <array>
#include <cmath>
#include <vector>

namespace reference
{
    constexpr double pi = 3.14159265358979323846;

    // lo is tested first, so a NaN v fails both comparisons and comes back as hi.
    inline double clamp (double v, double lo, double hi)
    {
        if (v < lo)
            return lo;
        return v < hi ? v : hi;
    }

    // Cubic 3t² − 2t³ on t clamped to [0, 1]; for example t = 0.25 gives 0.15625 and t = 0.5 gives
    // 0.5.
    inline double smoothstep (double t)
    {
        t = clamp (t, 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    }

    // Computes 10^(dB/20), so 6 dB gives about 1.995; anything at or below −100 dB gives exactly
    // 0.
    inline double dbToGain (double dB) { return dB > -100.0 ? std::pow (10.0, 0.05 * dB) : 0.0; }

    // The clean path gets only the makeup, clamped to [0, 12] dB. Otherwise slope picks A and B,
    // mode picks C (and mode 2 raises A), and vintage raises A and doubles V. Example: slope 2,
    // mode 0, vintage 0 and resonance 0 give s = 0, so comp = A = 2.4 dB and the gain is about
    // 1.318 even with no makeup.
    inline double outputGain (double k, double resonance, double makeupDb, int mode, int slope, int clean, int vintage)
    {
        if (clean == 1)
            return dbToGain (clamp (makeupDb, 0.0, 12.0));

        double A = 2.4, B = 1.0;
        if (slope == 0)
        {
            A = 0.9;
            B = 0.28;
        }
        if (slope == 1)
        {
            A = 1.6;
            B = 0.72;
        }

        double C = 0.85;
        if (mode == 1)
            C = 0.45;
        if (mode == 2)
        {
            C = 0.62;
            A = A + 0.8;
        }

        double V = 1.0;
        if (vintage == 1)
        {
            A = A + 1.1;
            V = 2.0;
        }

        // A negative k counts as 0, which keeps the log argument at 1 or more and H at 0 or more.
        const double H = std::log10 ((k > 0.0 ? k : 0.0) * B + 1.0);
        const double s = smoothstep (resonance / 0.75);
        double comp = V * s + A + 20.0 * H * C * s;
        // Compensation is capped at 11 dB, so the total never exceeds 23 dB.
        comp = clamp (comp, 0.0, 11.0);
        const double total = clamp (makeupDb, 0.0, 12.0) + comp;
        return dbToGain (total);
    }

    /** The character table, by position; positions not listed stay 0. */
    inline std::array<double, 39> character (int vintage)
    {
        std::array<double, 39> t {};
        const bool v = vintage == 1;
        // clang-format off
        t[0] = v ? 0.17 : 0;       t[1] = v ? 12 : 0;          t[10] = v ? 2.25 : 1.0;
        t[11] = v ? 0.78 : 0.32;   t[13] = v ? 1.7 : 1.05;     t[14] = v ? 1.25 : 0.48;
        t[15] = v ? 1.45 : 0.78;   t[16] = v ? 2.4 : 0.92;     t[17] = v ? 0.82 : 0.28;
        t[19] = v ? 0.82 : 0.16;   t[20] = v ? 0.24 : 0.035;   t[21] = v ? 0.3 : 0.075;
        t[22] = v ? 0.19 : 0.085;  t[24] = v ? 0.88 : 0.5;     t[25] = v ? 1.55 : 1.05;
        t[26] = v ? 0.48 : 0.18;   t[27] = v ? 0.36 : 0.035;   t[28] = v ? 0.13 : 0.045;
        t[29] = v ? 0.1 : 0.025;   t[30] = v ? 6800 : 18500;   t[31] = v ? 2600 : 900;
        t[32] = v ? 3200 : 700;    t[33] = v ? 1700 : 0;       t[34] = v ? 2200 : 14500;
        t[35] = v ? 0.34 : 0.45;   t[36] = v ? 0.92 : 0.16;    t[37] = v ? 1.55 : 1.08;
        t[38] = v ? 0.28 : 0.06;
        // clang-format on
        return t;
    }

    /** Stage outputs of the last sample processed, kept for inspection. */
    struct Taps
    {
        double v = 0, y1 = 0, y2 = 0, y3 = 0, y4 = 0;
    };

    struct Engine
    {
        // Parameters, already clamped by the caller.
        double cutoff = 20000, resonance = 0, drive = 1, makeupDb = 0;
        int mode = 0, slope = 2, clean = 0, vintage = 0;

        // Per-channel state indexed by channel number; the loops stop at 8, so any channels past
        // the eighth are left unchanged.
        std::array<double, 8> S1 {}, S2 {}, S3 {}, S4 {}, ladderOut {}, tone {};
        std::array<double, 8> lowState {}, bandState {}, ic1a {}, ic2a {}, ic1b {}, ic2b {};
        // Shared by all channels and kept across blocks; starting at 20000 means the first block
        // ramps down from 20 kHz.
        double smoothedCutoff = 20000;
        double driftPhase = 0;
        // Refilled for each block with one value per sample; every channel reads the same values,
        // so all channels follow one cutoff path.
        std::vector<double> coefficients;
        Taps lastTaps;

        /** Filters channels[0 .. numChannels-1], numSamples each, in place at rate fs. */
        void process (float* const* channels, int numChannels, int numSamples, double fs)
        {
            if (clean == 1)
                processClean (channels, numChannels, numSamples, fs);
            else
                processLadder (channels, numChannels, numSamples, fs);
        }

        void processLadder (float* const* channels, int numChannels, int numSamples, double fs)
        {
            // Keeps the target in [20, 0.49·fs]; at 48 kHz the upper bound is 23520 Hz.
            const double target = cutoff < 20 ? 20 : (cutoff < 0.49 * fs ? cutoff : 0.49 * fs);
            // Per-sample decay for a 12 ms time constant; at 48 kHz, exp(−1/576) ≈ 0.99827.
            const double a = std::exp (-1 / (0.012 * fs));
            const auto T = character (vintage);
            coefficients.assign ((size_t) numSamples, 0.0);

            for (int n = 0; n < numSamples; ++n)
            {
                smoothedCutoff = (smoothedCutoff - target) * a + target;
                // Without this snap, the exponential approach would never land exactly on the
                // target.
                if (std::abs (smoothedCutoff - target) < 0.001)
                    smoothedCutoff = target;

                double f = smoothedCutoff;

                if (vintage == 1)
                {
                    const double p = driftPhase;
                    // The sine sum stays within ±1.34, scaling it by T[1] gives cents, and
                    // dividing by 1200 turns cents into octaves. The drift is applied to f only,
                    // so it never feeds back into smoothedCutoff.
                    f = f * std::pow (2.0, (0.34 * std::sin (0.41 * p + 1.7) + std::sin (p)) * T[1] / 1200);
                    f = clamp (f, 20, 0.49 * fs);
                    // The phase advances T[0] cycles per second and wraps once per cycle.
                    driftPhase = p + 2 * pi * T[0] / fs;
                    if (driftPhase >= 2 * pi)
                        driftPhase = driftPhase - 2 * pi;
                }

                const double g = std::tan (pi * f / fs);
                // One-pole gain G = g/(1+g) lies in (0, 1); at f = fs/4, g = 1 and G = 0.5.
                coefficients[(size_t) n] = g / (1 + g);
            }

            // Every block constant below uses the unsmoothed target, so none of them follows the
            // cutoff ramp or the drift.
            const double R = resonance;
            const double Sr = smoothstep (R / 0.75);
            const double Dn = clamp ((drive - 1) / 9, 0, 1);
            const double M = smoothstep ((target - 2400) / 9600);
            const double Ag = smoothstep ((target - 6000) / 9000) * (R * R) * T[10];
            const double SatAmt = clamp (T[20] + T[21] * Sr + T[22] * Dn, 0, T[24]);
            const double SatMix = SatAmt < 1 ? SatAmt : 1;
            // K is zero when resonance is zero, and the same K sets the output compensation.
            const double K = (1 - T[28] * M * R - T[29] * Ag) * 3.62 * R;
            // The clean flag is passed as 0 so outputGain takes its compensated branch.
            const double OutGain = outputGain (K, R, makeupDb, mode, slope, 0, vintage);
            const double ToneHz = clamp (T[30] - T[31] * Dn - T[32] * R - T[33] * M, T[34], T[35] * fs);
            const double ToneCoef = 1 - std::exp (-2 * pi * ToneHz / fs);
            const double Av = 1 + T[11] * Sr;
            const double Fb = 1 + 1.1 * R + 0.45 * Dn + T[14] * Sr + T[13] * R + T[15] * M * R + T[16] * Ag;
            const double Az = 0.65 + 0.35 * Dn;
            const double Ds = 1 + 0.1 * Dn + T[17] * Sr + T[19] * Az;
            const double InMix = clamp (T[26] * Ag + T[25] * R + T[27] * Az, 0, 1);
            // Addition binds tighter than the comparison, so Do is the larger of 0.18·Dn + T[37]
            // and 1.
            const double Do = 0.18 * Dn + T[37] > 1 ? 0.18 * Dn + T[37] : 1;
            // One multiplier per stage, each raising the saturation drive of a later stage.
            const double m[4] = { 1.0, 1.04, 1.08, 1.12 };

            for (int c = 0; c < numChannels && c < 8; ++c)
            {
                // Pointers let the stage loop update this channel's four states in place.
                std::array<double*, 4> S { &S1[(size_t) c], &S2[(size_t) c], &S3[(size_t) c], &S4[(size_t) c] };

                for (int n = 0; n < numSamples; ++n)
                {
                    const double x = (double) channels[c][n];
                    const double G = coefficients[(size_t) n];

                    // The feedback reads the previous sample's ladder output, a one-sample delay.
                    // Dividing by Fb keeps the tanh term's slope at 1 near zero.
                    const double u = std::tanh (drive * x * Av) - K * std::tanh (Fb * ladderOut[(size_t) c]) / Fb;
                    // InMix blends the tanh of u with u itself; an InMix of 0 leaves u unchanged.
                    const double v = (std::tanh (u) - u) * InMix + u;

                    double y[4];
                    double in = v;

                    for (int i = 0; i < 4; ++i)
                    {
                        // Trapezoidal one-pole: output G·(in − s) + s, then the state becomes 2·y
                        // − s after any saturation. Each stage feeds the next through in.
                        double yi = (in - *S[(size_t) i]) * G + *S[(size_t) i];
                        if (SatAmt > 0)
                        {
                            // d is at least 1, and tanh(d·y)/d keeps unit slope near zero while
                            // limiting large values.
                            const double d = Ds * m[i] > 1 ? Ds * m[i] : 1;
                            yi = yi + (std::tanh (d * yi) / d - yi) * SatMix;
                        }
                        *S[(size_t) i] = 2 * yi - *S[(size_t) i];
                        y[i] = yi;
                        in = yi;
                    }

                    ladderOut[(size_t) c] = y[3];
                    // Overwritten on every sample, so after the call it holds the last channel's
                    // final sample.
                    lastTaps = { v, y[0], y[1], y[2], y[3] };

                    double out = tap (mode, slope, v, y[0], y[1], y[2], y[3]);
                    // One-pole low-pass state per channel, whose output is then blended into the
                    // signal by T[36].
                    tone[(size_t) c] = (out - tone[(size_t) c]) * ToneCoef + tone[(size_t) c];
                    out = out + (tone[(size_t) c] - out) * T[36];
                    // Soft clip, mixed in by T[38].
                    out = out + (std::tanh (Do * out) / Do - out) * T[38];
                    channels[c][n] = (float) (OutGain * out);
                }
            }
        }

        // Mode 0 returns a low-pass stage output. Mode 1 uses the binomial expansion of (1 − H)^n
        // over the stage outputs, three stages for slope 1 and four for slope 2. Any other mode
        // returns a band combination. Any slope other than 0 or 1 is treated as slope 2.
        static double tap (int mode, int slope, double v, double y1, double y2, double y3, double y4)
        {
            if (mode == 0)
                return slope == 0 ? y1 : slope == 1 ? y3
                                                    : y4;
            if (mode == 1)
                return slope == 0 ? v - y1 : slope == 1 ? v - 3 * y1 + 3 * y2 - y3
                                                        : v - 4 * y1 + 6 * y2 - 4 * y3 + y4;
            return slope == 0 ? y1 - y2 : slope == 1 ? y2 - y4
                                                     : y1 - 3 * y2 + 3 * y3 - y4;
        }

        void processClean (float* const* channels, int numChannels, int numSamples, double fs)
        {
            // The clean path caps the target lower, at 0.45·fs, where the ladder path uses
            // 0.49·fs.
            const double target = cutoff < 20 ? 20 : (cutoff < 0.45 * fs ? cutoff : 0.45 * fs);
            const double a = std::exp (-1 / (0.012 * fs));
            coefficients.assign ((size_t) numSamples, 0.0);

            for (int n = 0; n < numSamples; ++n)
            {
                smoothedCutoff = (smoothedCutoff - target) * a + target;
                if (std::abs (smoothedCutoff - target) < 0.001)
                    smoothedCutoff = target;
                // Stores the raw g; each branch below derives its own gains from it.
                coefficients[(size_t) n] = std::tan (smoothedCutoff * pi / fs);
            }

            // Q runs from 0.707 up to 3.107 when slope is 2, and up to 6.507 otherwise.
            const double Q = 0.707 + smoothstep (resonance / 0.75) * (slope == 2 ? 2.4 : 5.8);
            const double kq = 1 / Q;
            // Unlike outputGain, this path applies makeupDb without clamping it.
            const double gain = dbToGain (makeupDb);

            for (int c = 0; c < numChannels && c < 8; ++c)
            {
                const auto k = (size_t) c;

                for (int n = 0; n < numSamples; ++n)
                {
                    const double x = (double) channels[c][n];
                    const double g = coefficients[(size_t) n];
                    double out;

                    if (slope == 0)
                    {
                        const double G = g / (1 + g);
                        const double lp = (x - lowState[k]) * G + lowState[k];
                        lowState[k] = 2 * lp - lowState[k];
                        if (mode == 0)
                            out = lp;
                        else if (mode == 1)
                            out = x - lp;
                        else
                        {
                            const double hp = x - lp;
                            // A second one-pole on the high-passed signal; doubling its output
                            // gives the band result.
                            const double b = (hp - bandState[k]) * G + bandState[k];
                            bandState[k] = 2 * b - bandState[k];
                            out = 2 * b;
                        }
                    }
                    else
                    {
                        // Recomputed every sample because g follows the smoothed cutoff.
                        const double a1 = 1 / (1 + g * (g + kq));
                        const double a2 = g * a1;
                        const double a3 = g * a2;

                        auto svf = [&] (double in, double& ic1, double& ic2)
                        {
                            const double w3 = in - ic2;
                            const double w1 = a1 * ic1 + a2 * w3;
                            const double w2 = ic2 + a2 * ic1 + a3 * w3;
                            ic1 = 2 * w1 - ic1;
                            ic2 = 2 * w2 - ic2;
                            const double low = w2, high = in - kq * w1 - w2, band = kq * w1;
                            return mode == 0 ? low : mode == 1 ? high
                                                               : band;
                        };

                        out = svf (x, ic1a[k], ic2a[k]);
                        // Slope 1 runs a single section; any other slope cascades a second section
                        // with its own state arrays.
                        if (slope != 1)
                            out = svf (out, ic1b[k], ic2b[k]);
                    }

                    channels[c][n] = (float) (gain * out);
                }
            }
        }
    };
} // namespace reference
