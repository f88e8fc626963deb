// Cost of the gain computer's per-block work: one estimate per loudness type and channel, one
// limiter scan and one curve evaluation per channel and engine block.
//   build/tools/gain_bench/gain_bench

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

using namespace qel;

namespace
{
// A stereo timeline filled once and then read as a ring, so the benchmarks time the reading and
// not the filling.
struct Ring
{
    LoudnessTimeline timeline;
    LoudnessLookaheadQuery query;
    int rows;
    int ahead;

    // The ring has room for twice the lookahead plus two rows: 3 blocks ahead give 8 rows.
    explicit Ring (int aheadBlocks) : rows (2 * aheadBlocks + 2), ahead (aheadBlocks)
    {
        timeline.initialize (2, rows);
        // A fixed pattern between -40 and -10 that varies by row, channel and type: row 1, channel
        // 0, type 0 gives 37 % 31 = 6, so -34.
        for (int r = 0; r < rows; ++r)
            for (int type = 0; type < 12; ++type)
                for (int ch = 0; ch < timeline.getChannelCount (type); ++ch)
                    timeline.at (r, type, ch).values[0] = -40.0f + (float) ((r * 37 + ch * 11 + type) % 31);
        query.prepare (rows);
    }

    LoudnessTimelineCursor cursor (int block) const
    {
        // Both rows wrap while the block number keeps counting: with 8 rows and 3 ahead, block 6
        // reads from row 6 to row 1.
        return LoudnessTimelineCursor::forRing (timeline, block % rows, (block + ahead) % rows, rows, (uint64_t) block);
    }
};
} // namespace

static void estimate (benchmark::State& state)
{
    const int mode = (int) state.range (0), blocks = (int) state.range (1);
    Ring ring (blocks);
    int block = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (estimateLookahead (ring.cursor (block), ring.query, mode, 0, 0, blocks, false));
        ++block;
    }
}
BENCHMARK (estimate)->ArgsProduct ({ { 1, 2, 3, 5, 6, 7, 8 }, { 3, 50, 200 } });

static void limiterScan (benchmark::State& state)
{
    const int blocks = (int) state.range (0);
    Ring ring (blocks);
    LoudnessLimiterState limiter;
    limiter.prepare (ring.rows);
    LoudnessLimiterSettings settings;
    settings.limiterMode = LoudnessLimiterSettings::peak;
    settings.lookaheadMs = 40.0f;
    LoudnessLimiterContext ctx;
    ctx.blockSize = 48;
    // 40 blocks of 48 samples are 1920 samples, which is the 40 ms lookahead above at 48 kHz; the
    // run with 3 blocks has a budget of 144.
    ctx.budgetSamples = blocks * 48;
    int block = 0;
    for (auto _ : state)
    {
        // Starts from 0 in each pass, so no pass builds on the reduction of the one before.
        float target = 0.0f;
        limitChannel (limiter, settings, ring.cursor (block++), ctx, target);
        benchmark::DoNotOptimize (target);
    }
}
BENCHMARK (limiterScan)->Arg (3)->Arg (40);

static void curve (benchmark::State& state)
{
    LoudnessCurveParameters p;
    p.dynamicsType = (int) state.range (0);
    p.ratioCompress = 4.0f;
    p.ratioExpand = 0.5f;
    p.knee = 6.0f;
    const auto c = LoudnessTransferCurve::fromParameters (p, 1);
    float x = -60.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (c.compressLoudness (x, x, nullptr, 0.0f));
        // Sweeps the input from -60 in steps of 0.37 until it passes 10, at about 10.3, then
        // starts over, so the timing averages over the whole curve.
        x = x > 10.0f ? -60.0f : x + 0.37f;
    }
}
BENCHMARK (curve)->DenseRange (0, 5);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
