#pragma once

/** Linear output gain of the filter: the user's make-up gain, plus, for the ladder core,
    a loudness compensation that grows with resonance and feedback and depends on the
    response shape. Pure and thread-safe; the ladder core evaluates it once per block and
    the response display uses it so the drawn curve sits at the level of the audio.

    @param k          ladder feedback amount (negative counts as 0)
    @param resonance  resonance, nominally 0 .. 0.75
    @param makeupDb   make-up gain in dB, clamped to 0 .. 12
    @param mode       1 HighPass, 2 BandPass, anything else LowPass
    @param slope      0, 1, anything else the steepest slope
    @param clean      1 for the clean core (make-up gain only)
    @param vintage    1 for the "Vintage" colour
    @returns          a gain from 1 to 10^(23/20)
*/
double computeOutputGain (double k, double resonance, double makeupDb, int mode, int slope, int clean, int vintage) noexcept;
