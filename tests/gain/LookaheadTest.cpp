#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

/** A look-ahead ring with one channel; value 0 of momentary (type 0) holds the given values. */
struct Ring
{
    LoudnessTimeline timeline;
    LoudnessLookaheadQuery query;
    int rowCount;

    explicit Ring (std::vector<float> values, std::vector<float> program = {})
        : rowCount ((int) values.size())
    {
        timeline.initialize (1, rowCount);
        for (int r = 0; r < rowCount; ++r)
        {
            timeline.at (r, 0, 0).values[0] = values[(size_t) r];
            if (! program.empty())
                timeline.at (r, 0, 0).values[1] = program[(size_t) r];
        }
        query.prepare (rowCount);
    }

    LoudnessTimelineCursor cursor (int row, uint64_t counter = 1000) const
    {
        LoudnessTimelineCursor c;
        c.timeline = &timeline;
        c.row = row;
        c.rowCount = rowCount;
        c.counter = counter;
        return c;
    }

    float estimate (int mode, int blocks, int row = 0, uint64_t counter = 1000, bool program = false)
    {
        return estimateLookahead (cursor (row, counter), query, mode, 0, 0, blocks, program);
    }
};
} // namespace

TEST (LookaheadEstimate, StatisticsOfTheExampleWindow)
{
    Ring ring ({ -20.0f, -inf, -10.0f, -3.0f, -90.0f, -90.0f });   // window of 3 rows from row 0

    struct Case { int mode; float expected; };
    const Case cases[] {
        { lookaheadOff, -20.0f },
        { lookaheadOffset, -10.0f },
        { lookaheadAvg, -15.0f },
        { lookaheadPeak, -10.0f },
        { lookaheadFloor, -inf },
        { lookaheadPctile, -10.0f },      // two finite values: ranks 1 .. 1
        { lookaheadTrMean, -15.0f },
        { lookaheadWtdAvg, -12.5f },      // (1 × -20 + 3 × -10) / 4
        { lookaheadTrend, -10.0f },       // line through (0, -20) and (2, -10), at 2
        { 99, -20.0f },                   // unknown modes read the current row
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ring.estimate (c.mode, 2), c.expected) << "mode " << c.mode;

    EXPECT_EQ (ring.query.blocks, 2);
    EXPECT_EQ (ring.query.type, 0);

    // Peak and Floor keep the current row as their second value and answer the extreme of both.
    ring.estimate (lookaheadFloor, 2);
    EXPECT_EQ (ring.query.result, -20.0f);
    EXPECT_EQ (ring.query.second, -inf);
}

TEST (LookaheadEstimate, ZeroWindowReadsTheCurrentRow)
{
    Ring ring ({ -23.0f, -5.0f, -5.0f, -5.0f });
    for (int mode = 0; mode <= 8; ++mode)
        EXPECT_FLOAT_EQ (ring.estimate (mode, 0), -23.0f) << mode;

    // An infinite current value: the statistics over finite values have none.
    Ring silent ({ inf, -5.0f, -5.0f, -5.0f });
    for (int mode : { lookaheadOff, lookaheadOffset, lookaheadPeak, lookaheadFloor })
        EXPECT_EQ (silent.estimate (mode, 0), inf) << mode;
    for (int mode : { lookaheadAvg, lookaheadPctile, lookaheadTrMean, lookaheadWtdAvg, lookaheadTrend })
        EXPECT_EQ (silent.estimate (mode, 0), -inf) << mode;
}

TEST (LookaheadEstimate, BackwardWindowWrapsAndWeighsTheNearestRowsMost)
{
    // Row 1 is current; looking back two rows reads rows 1, 0 and 5 (wrapped).
    Ring ring ({ -12.0f, -18.0f, -99.0f, -99.0f, -99.0f, -6.0f });
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadAvg, -2, 1), -12.0f);
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadOffset, -2, 1), -6.0f);
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadWtdAvg, -2, 1), (3 * -18.0f + 2 * -12.0f + 1 * -6.0f) / 6.0f);
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadPeak, -2, 1), -6.0f);
    // Trend at x = 0, -1, -2 through -18, -12, -6: evaluated at the far end (-2) gives -6.
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadTrend, -2, 1), -6.0f);
}

TEST (LookaheadEstimate, BackwardWindowAtStreamStartReadsOnlyWrittenRows)
{
    Ring ring ({ -30.0f, -99.0f, -99.0f, -99.0f, -99.0f, -10.0f });
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadAvg, -3, 0, 0), -30.0f);
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadFloor, -3, 0, 0), -30.0f);
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadOffset, -3, 0, 0), -30.0f);
    // One block behind exists: the rows before it read that block.
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadAvg, -3, 0, 1), (-30.0f + 3 * -10.0f) / 4.0f);
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadAvg, -3, 0, 3), (-30.0f - 10.0f - 99.0f - 99.0f) / 4.0f);
}

TEST (LookaheadEstimate, SortingStatistics)
{
    // TrMean over 10 values drops the lowest and the highest; over 3 it keeps all.
    Ring ten ({ 4, 9, 1, 7, 10, 3, 6, 2, 8, 5, -99, -99 });
    EXPECT_FLOAT_EQ (ten.estimate (lookaheadTrMean, 9), 5.5f);
    Ring three ({ 1, 2, 9, -99 });
    EXPECT_FLOAT_EQ (three.estimate (lookaheadTrMean, 2), 4.0f);

    // Pctile over 21 values averages ranks 16 .. 19.
    std::vector<float> values;
    for (int i = 0; i < 21; ++i)
        values.push_back ((float) ((i * 8) % 21));   // a permutation of 0 .. 20
    values.push_back (-99);
    Ring pctile (values);
    const auto* data = pctile.query.samples.data();
    EXPECT_FLOAT_EQ (pctile.estimate (lookaheadPctile, 20), 17.5f);
    EXPECT_EQ (pctile.query.samples.data(), data);   // the reserved buffer was enough

    const float sorted[] { 1, 2, 3, 4, 5 };
    EXPECT_FLOAT_EQ (percentileBandMean (sorted, 5, 0.95f, 0.8f), 4.5f);   // ranks 3 .. 4
    EXPECT_FLOAT_EQ (percentileBandMean (sorted, 5, -1.0f, 2.0f), 3.0f);
    EXPECT_EQ (percentileBandMean (sorted, 0, 0.0f, 1.0f), -inf);
}

TEST (LookaheadEstimate, TrendStaysWithinTheWindowsValues)
{
    Ring rising ({ 1, 2, 3, -99 });
    EXPECT_FLOAT_EQ (rising.estimate (lookaheadTrend, 2), 3.0f);
    Ring dip ({ 3, 1, 3, -99 });
    const float v = dip.estimate (lookaheadTrend, 2);
    EXPECT_GE (v, 1.0f);
    EXPECT_LE (v, 3.0f);
    Ring steep ({ -40, -10, -inf, -99 });   // extrapolates to +20 at 2: clamped to the largest value
    EXPECT_FLOAT_EQ (steep.estimate (lookaheadTrend, 2), -10.0f);
    Ring single ({ -inf, -17, -inf, -99 });
    EXPECT_FLOAT_EQ (single.estimate (lookaheadTrend, 2), -17.0f);
}

TEST (LookaheadEstimate, ProgramSlotAndMissingRows)
{
    Ring ring ({ -20, -20, -20, -20 }, { -8, -9, -7, -6 });
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadPeak, 2, 0, 1000, true), -7.0f);
    EXPECT_FLOAT_EQ (ring.estimate (lookaheadPeak, 2, 0, 1000, false), -20.0f);

    LoudnessTimelineCursor none;
    EXPECT_EQ (valueAt (none, 0, 0, 0, 0), -inf);
    auto c = ring.cursor (0);
    c.rowCount = 0;
    EXPECT_EQ (valueAt (c, 0, 0, 0, 0), -inf);

    // A ring larger than the rows written so far: the missing rows have no value.
    c = ring.cursor (0);
    c.rowCount = 8;
    EXPECT_EQ (valueAt (c, 5, 0, 0, 0), -inf);
    EXPECT_EQ (valueAt (c, 11, 0, 0, 0), -20.0f);   // wraps to row 3
    c.ring = false;
    EXPECT_EQ (valueAt (c, -1, 0, 0, 0), -inf);
}

// Rows ahead of the newest one written in this pass belong to an earlier cycle of the ring.
TEST (LookaheadEstimate, StaleRowsAheadHaveNoValue)
{
    Ring ring ({ -30, -28, 0, 0, 0, 0 });
    const auto c = LoudnessTimelineCursor::forRing (ring.timeline, 0, 1, 6, 10);
    EXPECT_EQ (c.aheadRows, 1);
    EXPECT_FLOAT_EQ (estimateLookahead (c, ring.query, lookaheadPeak, 0, 0, 4, false), -28.0f);
    EXPECT_EQ (estimateLookahead (c, ring.query, lookaheadOffset, 0, 0, 3, false), -inf);

    EXPECT_EQ (LoudnessTimelineCursor::forRing (ring.timeline, 4, 1, 6, 10).aheadRows, 3);
    EXPECT_EQ (LoudnessTimelineCursor::forRing (ring.timeline, 2, 2, 6, 10).aheadRows, 0);
}

TEST (LookaheadEstimate, RingAndWindowSizes)
{
    EXPECT_EQ (getLookaheadBlockCount (600, 400, 512), 6);
    EXPECT_EQ (getLookaheadBlockCount (0, 0, 512), 2);
    EXPECT_EQ (getLookaheadBlockCount (4800, 0, 48), 202);
    EXPECT_EQ (getLookaheadBlockCount (4410, 0, 45), 198);
    EXPECT_EQ (getLookaheadBlockCount (100, 0, 0), 2);

    EXPECT_EQ (getLookaheadBlocks (700, 1536, 512), 1);
    EXPECT_EQ (getLookaheadBlocks (-700, 1536, 512), -1);
    EXPECT_EQ (getLookaheadBlocks (5000, 1536, 512), 3);
    EXPECT_EQ (getLookaheadBlocks (2400, 4848, 48), 50);
    EXPECT_EQ (getLookaheadBlocks (100, 100, 0), 0);
}
