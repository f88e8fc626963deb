/*
 * Times the loudness histograms and the history built around them, using Google Benchmark. Three
 * benchmarks work on a histogram directly: adding and removing values, reading range and gated
 * mean, and finding percentiles. The other two drive a history through stub parameters and a stub
 * host, once by applying updates and once by queueing them with no reader. The input comes from
 * one seeded generator and is prepared before the timed loop, so runs are comparable and the loops
 * measure the calls themselves.
 */
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <random>

using namespace qel;
using namespace qel::loudness_memory;

namespace
{
// Just its address is used, as the owner handed to prepare; static storage keeps that address
// valid for all the benchmarks.
const int ownerTag = 0;

// Normally distributed around -23 with a deviation of 8. The fixed seed gives the same values on
// each call.
std::vector<float> randomLoudness (size_t n)
{
    std::mt19937 rng (7);
    std::normal_distribution<float> d (-23.0f, 8.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

void addRemove (benchmark::State& state)
{
    LoudnessHistograms h;
    h.prepare (1, -70.0f, 70.0f, 0.01f, &ownerTag);
    const auto values = randomLoudness (4096);
    size_t i = 0;
    for (auto _ : state)
    {
        h.add (0, 0, Source, values[i & 4095]);
        // The mask works as a modulo because there are 4096 values, a power of two: at i = 4095
        // the index is 6143 & 4095 = 2047. A different array size would need a different mask.
        h.remove (0, 0, Source, values[(i + 2048) & 4095]);
        ++i;
    }
}
BENCHMARK (addRemove);

void rangeAndGatedMean (benchmark::State& state)
{
    LoudnessHistograms h;
    h.prepare (1, -70.0f, 20.0f, 0.01f, &ownerTag);
    // Filled outside the timed loop, so only the two queries are measured.
    for (float v : randomLoudness (100000))
        h.add (0, 0, Normal, v);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (h.loudnessRange (0, 0));
        benchmark::DoNotOptimize (h.gatedMean (0, 0));
    }
}
BENCHMARK (rangeAndGatedMean);

void percentileWalk (benchmark::State& state)
{
    LoudnessHistograms h;
    h.prepare (1, -70.0f, 20.0f, 0.01f, &ownerTag);
    for (float v : randomLoudness (100000))
        h.add (0, 0, Normal, v);
    for (auto _ : state)
    {
        // Set again in each pass because the call returns its results through these two variables.
        float low = 0.0f, high = -70.0f;
        h.getPercentileRange (0, 0, Normal, low, high, 0.1f, 0.95f);
        benchmark::DoNotOptimize (low + high);
    }
}
BENCHMARK (percentileWalk);

// The least a history needs from its host. Time stands still at 0, since nothing here advances it.
struct BenchHost : LoudnessHistoryHost
{
    double now = 0.0;
    double getEngineTimeSamples() override { return now; }
    bool isOfflineRendering() override { return false; }
    int getChannelCount() override { return 2; }
    // Five seconds at the 48 kHz set in the benchmarks, 240000 samples.
    int getHistoryLengthSamples() override { return 5 * 48000; }
};

struct BenchParams : PluginParams
{
    int getBlocksize() override { return 48; }
};

/** One engine block's worth of display updates for a stereo stream (12 types, 3 fed series). */
void historyBlock (benchmark::State& state)
{
    // Parameters and host are declared before the history that is built on them, so they are
    // destroyed after it.
    BenchParams params;
    params.setSampleRate (48000.0f);
    BenchHost host;
    LoudnessHistory history (params, host);
    history.configure (true, true);
    const auto values = randomLoudness (4096);
    size_t i = 0;
    for (auto _ : state)
    {
        // Linked types are fed for one channel and the others for two; the update is built inside
        // the loop, so its setup is part of the time.
        for (int t : loudness_memory::typeOrder)
            for (int c = 0; c < (loudness_memory::isLinkedType (t) ? 1 : 2); ++c)
                for (int s : { Source, Normal, Target, Output })
                {
                    LoudnessHistogramUpdate u;
                    u.channel = c;
                    u.type = t;
                    u.series = s;
                    u.value = values[i++ & 4095];
                    history.applyHistogramUpdate (u);
                }
    }
}
BENCHMARK (historyBlock);

/** Queueing while nobody drains: the cost of one update once the queue is full. */
void queueFullTrickle (benchmark::State& state)
{
    BenchParams params;
    params.setSampleRate (48000.0f);
    BenchHost host;
    LoudnessHistory history (params, host);
    history.configure (true, true);
    const auto values = randomLoudness (4096);
    size_t i = 0;
    // Untimed, so that the loop below meets a queue that has already taken 16384 updates.
    for (int k = 0; k < 16384; ++k)
        history.queueHistogramUpdate (0, 1, Source, values[i++ & 4095], true, 0.0f);
    for (auto _ : state)
        history.queueHistogramUpdate (0, 1, Source, values[i++ & 4095], true, 0.0f);
}
BENCHMARK (queueFullTrickle);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
