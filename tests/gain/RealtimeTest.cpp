// The per-block work of the gain computer runs on the audio thread: once prepared, none of it may
// allocate. A counting global operator new checks that.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <CountingAllocator.h>

using testsupport::CountAllocations;
using namespace qel;

// All sizing happens before the counter starts; then 500 blocks run the chain in order: look-ahead
// estimates, targets, limiter, quantiser, ballistics, meter and compensation. Any buffer that
// still has to grow inside the loop makes the final count non-zero.
TEST (GainComputerRealtime, PreparedBlockStepsDoNotAllocate)
{
    constexpr int channels = 2, bs = 48, budget = 4800;
    // 4800 samples are 100 blocks of 48, and the ring gets 202 rows: 100 ahead, 100 behind, the
    // current one and a spare.
    const int rowCount = getLookaheadBlockCount (budget, 0, bs);
    const int ahead = budget / bs;

    LoudnessTimeline ring, measurement;
    ring.initialize (channels, rowCount);
    measurement.initialize (channels, 1);
    for (int r = 0; r < rowCount; ++r)
        for (int type = 0; type < 12; ++type)
            for (int ch = 0; ch < ring.getChannelCount (type); ++ch)
                ring.at (r, type, ch).values[0] = -30.0f + (float) ((r * 7 + ch) % 13);

    LoudnessLookaheadQuery query;
    // The longest window below covers 101 rows, the current one plus 100 on either side, so room
    // for 202 samples is enough for the statistics that collect and sort values.
    query.prepare (rowCount);
    LoudnessLimiterState limiter;
    limiter.prepare (rowCount);
    LoudnessLimiterMeterFeature meter;
    // updateReduction extends its list when a channel has no entry yet, so the channels must exist
    // before counting starts.
    meter.prepare (channels);
    std::vector<LoudnessChannelGainState> records ((size_t) channels);

    LoudnessCurveParameters params;
    params.dynamicsType = 1;
    params.knee = 6.0f;
    params.ratioCompress = 4.0f;
    const auto curve = LoudnessTransferCurve::fromParameters (params, 1);
    LoudnessLimiterSettings limiterSettings;
    limiterSettings.limiterMode = LoudnessLimiterSettings::truePeak;
    limiterSettings.lookaheadMs = 40.0f;
    LoudnessGainQuantiser quantiser;
    LoudnessBallisticsSettings ballistics;
    ballistics.lowLevelType = LoudnessTransferCurve::lowLevelGate;
    ballistics.gate.releaseMode = gateModeMsSoft;
    ballistics.gate.releaseHoldMs = 50.0f;
    LoudnessCompensationFeature compensation;
    LoudnessCompensationFeature::Settings compensationSettings;
    compensationSettings.learn = true;

    // Must stay below every prepare and initialize call, whose allocations are allowed.
    CountAllocations guard;
    // 500 blocks take the current row past the end of the 202-row ring twice, so wrapped windows
    // are covered as well as the first blocks, where few rows lie behind.
    for (int block = 0; block < 500; ++block)
    {
        // The newest row stays 100 ahead even across the wrap: at block 150 it is row 48, and 48 -
        // 150 + 202 = 100.
        const auto cursor = LoudnessTimelineCursor::forRing (ring, block % rowCount, (block + ahead) % rowCount, rowCount, (uint64_t) block);
        for (int mode = 0; mode <= 8; ++mode)
            for (int blocks : { ahead, -ahead, 3 })
                for (int type : { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 })
                {
                    const float e = estimateLookahead (cursor, query, mode, type, 0, blocks, false);
                    computeTargets (curve, measurement.at (0, type, 0), records.data(), channels, 0, type, 1, e, e,
                                    { .firstBlock = block == 0 });
                }

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& rec = records[(size_t) ch];
            const auto g = computeTargetGain ({ 1, -60.0f, 60.0f, 0.0f }, measurement.at (0, 1, ch), false, false, rec.vibeDown);
            float target = g.target;
            LoudnessLimiterContext ctx;
            ctx.loudnessType = 1;
            ctx.channel = ch;
            ctx.channelGain = rec.currentGain;
            ctx.blockSize = bs;
            ctx.budgetSamples = budget;
            // Has to precede the quantiser: it may lower target, and it sets the
            // immediateReduction added to the current gain below. Both channels share this one
            // limiter state, so the value must be used before the next channel overwrites it.
            limitChannel (limiter, limiterSettings, cursor, ctx, target);
            quantiser.quantise (rec, ch, target, rec.currentGain + limiter.immediateReduction, (uint64_t) block, false);
            assembleBallistics (ballistics, rec, rec.estimate[1], -40.0f);
            meter.updateReduction (ch, target, rec.currentGain, limiter);
            updateVibeDirection (rec, rec.currentGain, target);
        }
        compensation.updateCompensationGainDeltaDb (compensationSettings, [&] (int ch, int type, bool)
        {
            return measurement.at (0, type, ch)[Source];
        });
    }
    EXPECT_EQ (guard.count(), 0);
}

// The look-ahead budget decides how far ahead the ring holds measurements. For the budgets the
// product's own look-ahead budget checks use (and block sizes of the default settings and beyond),
// a forward window, a backward window of the same length and the limiter's scan all stay within
// the rows that the ring holds, without overlapping each other.
TEST (GainComputerRealtime, WindowsStayWithinTheLookaheadBudget)
{
    // Rounds a up to a multiple of b, so 441 with blocks of 48 gives 480. Zero needs its own case
    // because the formula would return b.
    const auto roundUp = [] (int a, int b) { return a == 0 ? 0 : b + (a - 1) - ((a - 1) % b); };
    for (int budget : { 1024, 2, 2048, 221, 441, 4410, 111, 2205, 20672, 8269, 1292, 323, 0 })
        for (int bs : { 32, 45, 48, 64, 512, 2048 })
        {
            SCOPED_TRACE ("budget " + std::to_string (budget) + " block " + std::to_string (bs));
            const int requiredInput = budget > 0 ? bs + roundUp (budget, bs) : 0;
            // The current block is part of the required input and is subtracted again: 441 at 48
            // needs 528 samples, 11 blocks, of which 10 lie ahead, giving 22 rows.
            const int ahead = budget > 0 ? requiredInput / bs - 1 : 0;
            const int rows = getLookaheadBlockCount (budget, 0, bs);
            EXPECT_EQ (rows, 2 * ahead + 2);

            for (int lookahead : { budget, -budget, budget / 2 })
            {
                const int blocks = getLookaheadBlocks (lookahead, requiredInput, bs);
                EXPECT_LE (std::abs (blocks), ahead);
                // Seen from row 0 of 22, looking back 10 blocks wraps to row 12, while the rows
                // ahead end at row 10.
                EXPECT_LT (std::abs (blocks) + ahead, rows);   // a backward window never reaches rows written ahead
            }

            // The limiter asked for far more than the budget scans only rows written in this pass.
            LoudnessTimeline ring;
            ring.initialize (1, rows);
            // A single row read too far would show: 30 dB against the -1 dB ceiling demands a cut
            // of about 31 dB.
            for (int r = 0; r < rows; ++r)
                ring.at (r, 4, 0).values[0] = r <= ahead ? -60.0f : 30.0f;   // beyond: stale
            LoudnessLimiterState limiter;
            limiter.prepare (rows);
            LoudnessLimiterSettings settings;
            settings.limiterMode = LoudnessLimiterSettings::peak;
            settings.threshold = settings.ceiling = -1.0f;
            settings.lookaheadMs = 40.0f;
            LoudnessLimiterContext ctx;
            ctx.sampleRate = 44100.0f;
            ctx.blockSize = bs;
            ctx.budgetSamples = budget;
            float target = 0.0f;
            // Built by hand instead of through forRing, so the cursor itself does not mark the
            // loud rows as stale and budgetSamples has to stop the scan. 40 ms is 1764 samples
            // here, which a budget of 441 cuts short.
            const auto trusting = LoudnessTimelineCursor { &ring, 0, rows, 100, true, -1 };
            limitChannel (limiter, settings, trusting, ctx, target);
            EXPECT_EQ (limiter.immediateReduction, 0.0f);
            // A positive limit means the scan found only headroom; a loud row further ahead would
            // turn it negative even without an immediate reduction.
            EXPECT_GT (limiter.slopeLimit, 0.0f);
        }
}
