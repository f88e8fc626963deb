// Throughput of the per-sample filter loops. The "x_realtime" counter is the speed
// relative to real time at 48 kHz for the benchmark's channel count.
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

using namespace qel;

namespace
{
constexpr int frames = 4800;   // 100 ms at 48 kHz

// The fixed seed gives every run the same samples, in [-1, 1), so timings are compared on equal
// input.
std::vector<float> noise (size_t count)
{
    juce::Random rnd (1);
    std::vector<float> v (count);
    for (auto& x : v)
        x = rnd.nextFloat() * 2.0f - 1.0f;
    return v;
}

// Call it after the timing loop, when the iteration count is final. kIsRate divides by the elapsed
// time: 1000 iterations are 4.8 million samples, or 100 s of audio, so a run of 0.5 s reports 200.
void setCounters (benchmark::State& state, int channels)
{
    const double samples = (double) state.iterations() * frames;
    state.counters["x_realtime"] = benchmark::Counter (samples / 48000.0, benchmark::Counter::kIsRate);
    state.counters["channels"] = channels;
}

void weighting (benchmark::State& state)
{
    const int type = (int) state.range (0);
    const int channels = (int) state.range (1);
    LoudnessWeightingFilter f;
    f.prepare (channels, 48000.0, type);
    const auto in = noise ((size_t) frames * (size_t) channels);
    std::vector<double> out (in.size());

    // Only this loop is timed; preparing the filter and making the noise stay outside it.
    for (auto _ : state)
    {
        f.process (in.data(), out.data(), frames, 1.0);
        benchmark::DoNotOptimize (out.data());
    }
    setCounters (state, channels);
}

void detectorEq (benchmark::State& state)
{
    LoudnessDetectorEQ eq;
    eq.prepare (1, 48000.0, frames);
    LoudnessDetectorEQSettings s;
    // All three bands are switched on, so that none of them drops out of the measured work.
    s.highPassEnabled = s.lowPassEnabled = s.midBandEnabled = true;
    s.highPassSlope = s.lowPassSlope = 5;
    s.midBandGain = 3.0f;
    s.lowPassFreq = 8000.0f;
    eq.setParameters (s);
    const auto in = noise (frames);

    for (auto _ : state)
        benchmark::DoNotOptimize (eq.processMix (0, in.data(), frames));
    setCounters (state, 1);
}

void ramp (benchmark::State& state)
{
    const auto in = noise (frames);
    std::vector<float> out (frames);

    // Passing the result to DoNotOptimize keeps the compiler from discarding the call as unused.
    for (auto _ : state)
        benchmark::DoNotOptimize (LoudnessRampProcessor::process (in.data(), out.data(), -10.0f, 0.0f, 1.0e-5f, frames, false));
    setCounters (state, 1);
}

void settledGain (benchmark::State& state)
{
    const auto in = noise (frames);
    std::vector<float> out (frames);
    LoudnessRampState rs;
    LoudnessBallistics b;

    for (auto _ : state)
    {
        // Both values are set again on each pass and start equal, so every iteration begins with
        // no gain change left to make.
        float c = -6.0f, t = -6.0f;
        benchmark::DoNotOptimize (applyLoudnessGain (rs, in.data(), out.data(), frames, c, t,
                                                     std::numeric_limits<float>::infinity(), 0.0, b));
    }
    setCounters (state, 1);
}
} // namespace

// Each pair follows the order of the names, which is also the order of the range indices read in
// the function. Type 0 runs with 1, 2 and 6 channels to show the cost per channel count; the other
// types run with 2, comparable to its stereo case.
BENCHMARK (weighting)->ArgNames ({ "type", "channels" })
    ->Args ({ 0, 1 })->Args ({ 0, 2 })->Args ({ 0, 6 })
    ->Args ({ 1, 2 })->Args ({ 2, 2 })->Args ({ 3, 2 })->Args ({ 4, 2 });
BENCHMARK (detectorEq);
BENCHMARK (ramp);
BENCHMARK (settledGain);

BENCHMARK_MAIN();
