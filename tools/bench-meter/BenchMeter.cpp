// Loudness meter throughput on ten minutes of generated stereo audio at 48 kHz.
// The "realtime" counter is seconds of audio measured per second of processing on one core.

#include "BenchSignal.h"

#include <benchmark/benchmark.h>

namespace
{
const juce::AudioBuffer<float>& signal()
{
    static const auto s = makeBenchSignal (600.0, 48000.0);
    return s;
}

// typeMask, lraEnabled
void runMeter (benchmark::State& state, uint32_t typeMask, bool withRange, int block = 0)
{
    const auto& sig = signal();   // generated before timing starts
    if (block <= 0)
        block = (int) state.range (0);

    for (auto _ : state)
    {
        qel::LoudnessMeter meter;
        meter.lraEnabled = withRange;
        meter.prepare (2, 48000.0, 12, block, true, juce::AudioChannelSet::stereo());
        meter.typeMask = typeMask;

        for (int pos = 0; pos < sig.getNumSamples(); pos += block)
        {
            const int n = std::min (block, sig.getNumSamples() - pos);
            meter.processChannel (0, sig.getReadPointer (0, pos), n);
            meter.processChannel (1, sig.getReadPointer (1, pos), n);
        }

        meter.updateLRA();
        benchmark::DoNotOptimize (meter.getLRA());
        benchmark::DoNotOptimize (meter.getMeasurement (0, 11, false));
    }

    state.counters["realtime"] = benchmark::Counter (600.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}

// What tervane-measure runs: momentary, short term, integrated, loudness range, sample
// and true peak, all channels linked.
void EbuLinked (benchmark::State& state)
{
    runMeter (state, (1u << 5) | (1u << 6) | (1u << 8) | (1u << 9) | (1u << 11), true);
}

// Every type, per channel and linked, with loudness range.
void AllTypes (benchmark::State& state)
{
    runMeter (state, 0xFFF, true);
}

// The core alone: one stereo state with every EBU feature and running windows.
void CoreState (benchmark::State& state)
{
    const auto& sig = signal();
    const int block = (int) state.range (0);
    std::vector<float> interleaved ((size_t) sig.getNumSamples() * 2);

    for (int i = 0; i < sig.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) i * 2 + (size_t) c] = sig.getSample (c, i);

    for (auto _ : state)
    {
        auto st = qel::Ebur128State::create (2, 48000, qel::MODE_LOUDNESS_RANGE | qel::MODE_INTEGRATED | qel::MODE_TRUE_PEAK
                                                      | qel::MODE_HISTOGRAM, (unsigned) block);
        for (size_t pos = 0; pos < (size_t) sig.getNumSamples(); pos += (size_t) block)
            st->addFrames (interleaved.data() + pos * 2, std::min ((size_t) block, (size_t) sig.getNumSamples() - pos), 1.0);

        double lra = 0;
        qel::Ebur128State::loudnessRange (st.get(), lra);
        benchmark::DoNotOptimize (lra);
    }

    state.counters["realtime"] = benchmark::Counter (600.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}

// One loudness type alone, as a file-analysis work item measures it: argument 0 is the type,
// argument 1 the block size (48 is the engine's default at 48 kHz).
void SingleType (benchmark::State& state)
{
    const int type = (int) state.range (0);
    state.SetLabel ("type " + std::to_string (type));
    runMeter (state, 1u << type, false, (int) state.range (1));
}
} // namespace

BENCHMARK (EbuLinked)->Arg (480)->Arg (4800)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (AllTypes)->Arg (480)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (CoreState)->Arg (480)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (SingleType)->ArgsProduct ({ benchmark::CreateDenseRange (0, 11, 1), { 48 } })->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
