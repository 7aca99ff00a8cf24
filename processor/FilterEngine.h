#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

/** All audio state of the plug-in: the clamped parameter values, the 2x oversampler, the
    per-channel states of the ladder and clean cores, the per-sample coefficient buffer,
    the glided cutoff and the phase of the vintage drift.

    Used only from the audio thread and from prepareToPlay / releaseResources, which hosts
    never run during a block; it takes no locks. */
struct FilterEngine
{
    static constexpr size_t maxChannels = 8;
    using ChannelStates = std::array<double, maxChannels>;

    FilterEngine() = default;

    /** Stores the clamped values and clears the filter states when the core changes, or
        when the colour changes while the ladder core runs.
        cutoff in Hz, resonance 0 .. 0.99, drive 1 .. 10, makeupDb 0 .. 12 (all clamped);
        mode 0 LowPass, 1 HighPass, 2 BandPass; slope 0, 1, 2; clean, vintage 0 or 1. */
    void setParameters (float newCutoff, float newResonance, float newDrive, float newMakeupDb,
                        int newMode, int newSlope, int newClean, int newVintage) noexcept;

    /** Clears the oversampler (if any), every filter state and the drift phase, and
        restarts the glide at the stored cutoff. */
    void reset() noexcept;

    /** Ladder core ("Varnel Core"): filters the block in place at processing rate fs (Hz);
        hands the block to processClean when the clean core is selected. */
    void process (juce::dsp::AudioBlock<float>& block, double fs) noexcept;

    /** Clean core: one-pole, state-variable filter or two in series, in place at rate fs. */
    void processClean (juce::dsp::AudioBlock<float>& block, double fs) noexcept;

    /** Instruction sets the ladder core's per-sample work is built for: portable runs on any
        x86-64 (SSE2); avx2Fma needs AVX2 and fused multiply-add; avx512 needs AVX-512 F and VL
        as well. A new engine takes the fastest one the processor has. */
    enum class LadderPath
    {
        portable,
        avx2Fma,
        avx512
    };

    /** True when this processor can run the path. */
    static bool canRun (LadderPath path) noexcept;

    /** The fastest path this processor can run. */
    static LadderPath fastestLadderPath() noexcept;

    /** Picks the path for this engine (for tests that hold every path against the model); one
        the processor cannot run leaves the portable one. */
    void useLadderPath (LadderPath path) noexcept;
    LadderPath getLadderPath() const noexcept { return ladderPath; }

    double sampleRate = 44100.0;
    size_t numChannels = 2;

    float cutoff = 20000.0f;
    float resonance = 0.0f;
    float drive = 1.0f;
    float makeupDb = 0.0f;
    int mode = 0;
    int slope = 2;
    int clean = 0;
    int vintage = 0;

    bool oversamplingOn = true;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;

    // Ladder core: the four stages' integrator states, last fourth-stage output (the feedback
    // source) and the tone low-pass state, per channel.
    ChannelStates stage1State {}, stage2State {}, stage3State {}, stage4State {};
    ChannelStates ladderOut {};
    ChannelStates toneState {};

    // Clean core: one-pole states (slope 0) and the two state-variable filters (slopes 1, 2).
    ChannelStates onePoleLowState {}, onePoleBandState {};
    ChannelStates svf1Ic1 {}, svf1Ic2 {};
    ChannelStates svf2Ic1 {}, svf2Ic2 {};

    /** One coefficient per sample of the block, shared by all channels: g / (1 + g) for the
        ladder core, g itself for the clean core. */
    std::vector<double> coeffBuffer;

    double smoothedCutoff = 20000.0;
    double driftPhase = 0.0;

private:
    LadderPath ladderPath = fastestLadderPath();

    void clearFilterStates() noexcept;
    void prepareCoefficientBuffer (size_t numSamples);

    JUCE_LEAK_DETECTOR (FilterEngine)
};
