// processBlock throughput of both cores, with and without 2x oversampling, beside two peers
// built from JUCE's own ladder filter on the same input: one at the host rate, and a fair one
// that does the same work as the plug-in at 2x (the same oversampler around the filter).
// Pieces of the 2x path are measured alone too (the oversampler, the engine's coefficient
// pass, the engine at the doubled rate), and the input guard every block passes, so the cost
// of each is visible.
//
// Each case reports "xRealTime": seconds of audio at 48 kHz (in 512-sample host blocks)
// processed per second of wall time. After the run the ratio of every case to both peers is
// printed (best of the repetitions when --benchmark_repetitions is given).

#include "InputGuard.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numChannels = 2;

    // The oversampler exactly as the processor builds it in prepareToPlay: one half-band
    // polyphase IIR stage (2x), maximum quality, integer latency off.
    std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int channels)
    {
        auto os = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) channels,
                                                                    1,
                                                                    juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                    true,
                                                                    false);
        os->initProcessing ((size_t) blockSize);
        return os;
    }

    // Shared by every case: cutoff 1 kHz, a moderately high resonance and some drive, so the
    // saturators work on real levels.
    constexpr float cutoffHz = 1000.0f;
    constexpr float resonance = 0.5f;
    constexpr float drive = 2.0f;

    /** Two seconds of stereo test signal (a saw plus noise), cycled through block by block. */
    const juce::AudioBuffer<float>& testSignal()
    {
        static const juce::AudioBuffer<float> signal = []
        {
            const int length = (int) sampleRate * 2;
            juce::AudioBuffer<float> b (numChannels, length);
            std::mt19937 rng (1234);
            std::uniform_real_distribution<float> noise (-0.2f, 0.2f);

            for (int c = 0; c < numChannels; ++c)
            {
                double phase = 0.0;
                const double step = (110.0 + 55.0 * c) / sampleRate;

                for (int n = 0; n < length; ++n)
                {
                    b.setSample (c, n, (float) (0.6 * (2.0 * phase - 1.0)) + noise (rng));
                    phase += step;
                    phase -= std::floor (phase);
                }
            }

            return b;
        }();

        return signal;
    }

    class SignalCursor
    {
    public:
        void fill (juce::AudioBuffer<float>& block)
        {
            const auto& src = testSignal();
            if (position + blockSize > src.getNumSamples())
                position = 0;

            for (int c = 0; c < block.getNumChannels(); ++c)
                block.copyFrom (c, 0, src, c % numChannels, position, blockSize);

            position += blockSize;
        }

    private:
        int position = 0;
    };

    void setChoice (VarnelFilterOruAudioProcessor& p, const char* id, int index)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 ((float) index));
    }

    void setValue (VarnelFilterOruAudioProcessor& p, const char* id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    void reportRealTime (benchmark::State& state)
    {
        const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
        state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    }

    /** core 0 ladder / 1 clean; colour 0 "Now" / 1 "Vintage"; oversampling 0 off / 1 2x;
        1 (mono) or 2 (stereo) channels. */
    void BM_ProcessBlock (benchmark::State& state)
    {
        const int channels = (int) state.range (3);
        VarnelFilterOruAudioProcessor processor;
        const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        if (! processor.setBusesLayout ({ { layout }, { layout } }))
        {
            state.SkipWithError ("layout refused");
            return;
        }

        setValue (processor, "cutoff", cutoffHz);
        setValue (processor, "resonance", resonance);
        setValue (processor, "drive", drive);
        setChoice (processor, "core", (int) state.range (0));
        setChoice (processor, "varnelColor", (int) state.range (1));
        setChoice (processor, "oversampling", (int) state.range (2));
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        SignalCursor cursor;

        for (auto _ : state)
        {
            cursor.fill (buffer);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportRealTime (state);
    }

    /** Where the time goes: the engine's per-sample cutoff and coefficient work alone (a block
        without channels, 1024 samples at 96 kHz, as one 2x-oversampled host block), with the
        glide settled or kept moving. core 0 ladder / 1 clean; colour 0 "Now" / 1 "Vintage". */
    void BM_EngineCoefficientsOnly (benchmark::State& state)
    {
        FilterEngine engine;
        engine.sampleRate = sampleRate;
        engine.setParameters (cutoffHz, resonance, drive, 0.0f, 0, 2, (int) state.range (0), (int) state.range (1));
        engine.coeffBuffer.resize (4 * blockSize);
        juce::dsp::AudioBlock<float> noChannels ((float* const*) nullptr, 0, 2 * blockSize);
        const bool gliding = state.range (2) != 0;
        double offset = 0.0;

        for (auto _ : state)
        {
            engine.smoothedCutoff = gliding ? cutoffHz * 1.2 + (offset = 1.0 - offset) : (double) engine.cutoff;
            engine.process (noChannels, 2.0 * sampleRate);
            benchmark::DoNotOptimize (engine.coeffBuffer.data());
            benchmark::ClobberMemory();
        }

        reportRealTime (state);
    }

    /** Where the time goes: the ladder core alone at the doubled rate, on a block of 1024
        samples at 96 kHz (what the oversampler hands it for one 512-sample host block), without
        the oversampler. colour 0 "Now" / 1 "Vintage"; 1 or 2 channels; the instruction-set
        path, or -1 for the fastest the processor has. */
    void BM_EngineLadderAt2x (benchmark::State& state)
    {
        const int channels = (int) state.range (1);
        FilterEngine engine;
        engine.sampleRate = sampleRate;

        // Optional third argument: the instruction-set path (FilterEngine::LadderPath) instead
        // of the fastest one the processor has.
        if (state.range (2) >= 0)
        {
            const auto path = (FilterEngine::LadderPath) state.range (2);
            if (! FilterEngine::canRun (path))
            {
                state.SkipWithError ("this processor cannot run that path");
                return;
            }
            engine.useLadderPath (path);
        }
        engine.setParameters (cutoffHz, resonance, drive, 0.0f, 0, 2, 0, (int) state.range (0));
        engine.coeffBuffer.resize (2 * blockSize + 16);
        engine.reset();

        juce::AudioBuffer<float> host (channels, blockSize), buffer (channels, 2 * blockSize);
        SignalCursor cursor;

        for (auto _ : state)
        {
            // The host block twice over: the same level and spectrum as an up-sampled block.
            cursor.fill (host);
            for (int c = 0; c < channels; ++c)
            {
                buffer.copyFrom (c, 0, host, c, 0, blockSize);
                buffer.copyFrom (c, blockSize, host, c, 0, blockSize);
            }

            juce::dsp::AudioBlock<float> block (buffer);
            engine.process (block, 2.0 * sampleRate);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportRealTime (state);
    }

    /** Where the time goes: the plug-in's oversampler alone, up and straight down again. */
    void BM_OversamplerAlone (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        auto os = makeOversampler (channels);
        juce::AudioBuffer<float> buffer (channels, blockSize);
        SignalCursor cursor;

        for (auto _ : state)
        {
            cursor.fill (buffer);
            juce::dsp::AudioBlock<float> block (buffer);
            auto up = os->processSamplesUp (block);
            benchmark::DoNotOptimize (up.getChannelPointer (0));
            os->processSamplesDown (block);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportRealTime (state);
    }

    /** Where the time goes: the guard every host block passes before anything filters,
        stereo. bad 0: a clean block, only read (as good as every block); 1: one NaN in each
        channel, so the whole block is rewritten. */
    void BM_InputGuardAlone (benchmark::State& state)
    {
        const bool withBadSample = state.range (0) != 0;
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        SignalCursor cursor;
        cursor.fill (buffer);

        // The block is filled once: the guard leaves a clean block as it is, and puts back only
        // the NaNs set again on each pass, so the loop times the guard and nothing else.
        for (auto _ : state)
        {
            if (withBadSample)
                for (int ch = 0; ch < numChannels; ++ch)
                    buffer.setSample (ch, blockSize / 2, std::numeric_limits<float>::quiet_NaN());

            for (int ch = 0; ch < numChannels; ++ch)
                varnel::guardInput (buffer.getWritePointer (ch), (size_t) blockSize);

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportRealTime (state);
    }

    void preparePeerLadder (juce::dsp::LadderFilter<float>& ladder, double rate, int maxBlock)
    {
        ladder.prepare ({ rate, (juce::uint32) maxBlock, (juce::uint32) numChannels });
        ladder.setMode (juce::dsp::LadderFilterMode::LPF24);
        ladder.setCutoffFrequencyHz (cutoffHz);
        ladder.setResonance (resonance);
        ladder.setDrive (drive);
    }

    /** The first peer: JUCE's ladder filter, 24 dB/oct low-pass, same cutoff, resonance and
        drive, stereo at the host rate. Less work than the plug-in at 2x: no oversampler, half
        the samples. */
    void BM_JuceLadderPeer (benchmark::State& state)
    {
        juce::dsp::LadderFilter<float> ladder;
        preparePeerLadder (ladder, sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        SignalCursor cursor;

        for (auto _ : state)
        {
            cursor.fill (buffer);
            juce::dsp::AudioBlock<float> block (buffer);
            ladder.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportRealTime (state);
    }

    /** The fair peer: the same JUCE ladder filter run at 2x inside the plug-in's oversampler,
        stereo, so it does the same work per host block as the plug-in with oversampling on. */
    void BM_JuceLadderPeer2x (benchmark::State& state)
    {
        auto os = makeOversampler (numChannels);
        juce::dsp::LadderFilter<float> ladder;
        preparePeerLadder (ladder, 2.0 * sampleRate, 2 * blockSize);
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        SignalCursor cursor;

        for (auto _ : state)
        {
            cursor.fill (buffer);
            juce::dsp::AudioBlock<float> block (buffer);
            auto up = os->processSamplesUp (block);
            ladder.process (juce::dsp::ProcessContextReplacing<float> (up));
            os->processSamplesDown (block);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportRealTime (state);
    }

    /** Console output as usual, plus every case's xRealTime kept for the ratios. */
    class RatioReporter final : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                if (run.run_type != Run::RT_Iteration || run.error_occurred)
                    continue;

                // With --benchmark_repetitions the best run counts: the one least disturbed by
                // whatever else the machine was doing.
                if (const auto it = run.counters.find ("xRealTime"); it != run.counters.end())
                {
                    auto& best = results[run.benchmark_name()];
                    best = std::max (best, it->second.value);
                }
            }
        }

        void printRatios() const
        {
            const auto find = [this] (const std::string& name)
            {
                const auto it = results.find (name);
                return it == results.end() ? 0.0 : it->second;
            };
            const double peer = find ("BM_JuceLadderPeer"), fairPeer = find ("BM_JuceLadderPeer2x");

            std::printf ("\nRatio to the peers, juce::dsp::LadderFilter<float> (LPF24, stereo) at 48 kHz and at 2x\n"
                         "inside the plug-in's oversampler; higher is faster:\n");
            std::printf ("  %-56s %10s %10s %10s\n", "", "xRealTime", "x peer", "x peer 2x");

            const auto ratio = [] (double x, double p)
            { return p > 0.0 ? x / p : 0.0; };

            for (const auto& [name, xrt] : results)
                std::printf ("  %-56s %10.1f %10.3f %10.3f\n", name.c_str(), xrt, ratio (xrt, peer), ratio (xrt, fairPeer));
        }

    private:
        std::map<std::string, double> results;
    };
} // namespace

BENCHMARK (BM_ProcessBlock)
    ->ArgNames ({ "core", "vintage", "os2x", "ch" })
    ->Args ({ 0, 0, 0, 2 })
    ->Args ({ 0, 1, 0, 2 })
    ->Args ({ 1, 0, 0, 2 })
    ->Args ({ 0, 0, 1, 2 })
    ->Args ({ 0, 1, 1, 2 })
    ->Args ({ 1, 0, 1, 2 })
    ->Args ({ 0, 0, 1, 1 })
    ->Args ({ 0, 1, 1, 1 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_EngineLadderAt2x)
    ->ArgNames ({ "vintage", "ch", "path" })
    ->Args ({ 0, 2, -1 })
    ->Args ({ 1, 2, -1 })
    ->Args ({ 0, 1, -1 })
    ->Args ({ 1, 1, -1 })
    ->Unit (benchmark::kMicrosecond);

// Each instruction-set path of the ladder core, stereo: 0 portable (SSE2), 1 AVX2 and FMA,
// 2 AVX-512.
BENCHMARK (BM_EngineLadderAt2x)
    ->Name ("BM_EngineLadderPathAt2x")
    ->ArgNames ({ "vintage", "ch", "path" })
    ->ArgsProduct ({ { 0, 1 }, { 2 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_OversamplerAlone)->ArgName ("ch")->Arg (2)->Arg (1)->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_EngineCoefficientsOnly)
    ->ArgNames ({ "core", "vintage", "gliding" })
    ->Args ({ 0, 0, 0 })
    ->Args ({ 0, 0, 1 })
    ->Args ({ 0, 1, 0 })
    ->Args ({ 0, 1, 1 })
    ->Args ({ 1, 0, 1 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_InputGuardAlone)->ArgName ("bad")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_JuceLadderPeer)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JuceLadderPeer2x)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
