// processBlock throughput of both cores, with and without 2x oversampling, beside JUCE's own
// ladder filter on the same input as a peer. Each case reports "xRealTime": seconds of stereo
// audio at 48 kHz processed per second of wall time. After the run the ratio of every case to
// the peer is printed (best of the repetitions when --benchmark_repetitions is given).

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numChannels = 2;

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

            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, src, c, position, blockSize);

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

    /** core 0 ladder / 1 clean; colour 0 "Now" / 1 "Vintage"; oversampling 0 off / 1 2x. */
    void BM_ProcessBlock (benchmark::State& state)
    {
        VarnelFilterOruAudioProcessor processor;
        setValue (processor, "cutoff", cutoffHz);
        setValue (processor, "resonance", resonance);
        setValue (processor, "drive", drive);
        setChoice (processor, "core", (int) state.range (0));
        setChoice (processor, "varnelColor", (int) state.range (1));
        setChoice (processor, "oversampling", (int) state.range (2));
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (numChannels, blockSize);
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

    /** The peer: JUCE's ladder filter, 24 dB/oct low-pass, same cutoff, resonance and drive. */
    void BM_JuceLadderPeer (benchmark::State& state)
    {
        juce::dsp::LadderFilter<float> ladder;
        ladder.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });
        ladder.setMode (juce::dsp::LadderFilterMode::LPF24);
        ladder.setCutoffFrequencyHz (cutoffHz);
        ladder.setResonance (resonance);
        ladder.setDrive (drive);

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
            const auto peer = std::find_if (results.begin(), results.end(), [] (const auto& r)
                                            { return r.first.rfind ("BM_JuceLadderPeer", 0) == 0; });
            if (peer == results.end() || peer->second <= 0.0)
                return;

            std::printf ("\nRatio to juce::dsp::LadderFilter<float> (LPF24), higher is faster:\n");

            for (const auto& [name, xrt] : results)
                if (name != peer->first)
                    std::printf ("  %-48s %8.1fx real time  %6.3f x peer\n", name.c_str(), xrt, xrt / peer->second);

            std::printf ("  %-48s %8.1fx real time\n", peer->first.c_str(), peer->second);
        }

    private:
        std::map<std::string, double> results;
    };
} // namespace

BENCHMARK (BM_ProcessBlock)
    ->ArgNames ({ "core", "vintage", "os2x" })
    ->Args ({ 0, 0, 0 })
    ->Args ({ 0, 1, 0 })
    ->Args ({ 1, 0, 0 })
    ->Args ({ 0, 0, 1 })
    ->Args ({ 0, 1, 1 })
    ->Args ({ 1, 0, 1 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_EngineCoefficientsOnly)
    ->ArgNames ({ "core", "vintage", "gliding" })
    ->Args ({ 0, 0, 0 })
    ->Args ({ 0, 0, 1 })
    ->Args ({ 0, 1, 0 })
    ->Args ({ 0, 1, 1 })
    ->Args ({ 1, 0, 1 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_JuceLadderPeer)->Unit (benchmark::kMicrosecond);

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
