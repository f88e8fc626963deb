/*
 * Checks the optimisation state and its data record, the table of loudness ranges and the edge
 * cases of the histograms. The state tests record the transitions through an overridden setter,
 * while the others fill a structure, change or reset it and read it back by type, channel and
 * series. Much of this concerns special index values that stand for all types, channels or series,
 * and what invalid indices return.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;
using namespace qel::loudness_memory;

namespace
{
const int ownerTag = 0;

// Records the states passed to the setter and then hands them on to the base class. A transition
// that wrote the state directly would be missing from the list.
struct RecordingState : LoudnessOptimizationState
{
    std::vector<int> changes;
    void setOptimizationState (int s) override
    {
        changes.push_back (s);
        LoudnessOptimizationState::setOptimizationState (s);
    }
};
} // namespace

TEST (LoudnessOptimizationState, StartsIdleAndMovesThroughTheVirtualSlot)
{
    LoudnessOptimizationState base;
    EXPECT_EQ (base.getOptimizationState(), 0);
    EXPECT_TRUE (base.measuredRanges.isEmpty());
    EXPECT_TRUE (base.distributionRanges.isEmpty());
    EXPECT_TRUE (base.distributionLoudnessRanges.isEmpty());
    base.enterOptimizationState2();
    EXPECT_EQ (base.getOptimizationState(), 2);

    RecordingState derived;
    derived.enterOptimizationState2();
    derived.enterOptimizationState3();
    derived.launchOptimization();
    derived.enterOptimizationState5();
    derived.abortOptimization();
    derived.updateOptimization();
    derived.enterOptimizationState1();
    derived.awaitOptimization();
    derived.enterOptimizationState0();
    // The expected list also fixes the named actions: launch goes to 4, abort and await to 3, and
    // update back to 0.
    EXPECT_EQ (derived.changes, (std::vector<int> { 2, 3, 4, 5, 3, 0, 1, 3, 0 }));
}

TEST (LoudnessOptimizationData, ResetEmptiesEverything)
{
    LoudnessOptimizationData d;
    d.values[3] = { 1.0f, 2.0f };
    d.reference.positions[4] = { 0.5f };
    d.reference.present[4] = true;
    d.levels[2] = 5.0f;
    d.results[1] = 7.0f;
    d.name = "x";
    d.extra = { 1.0f };

    d.reset();
    for (int t = 0; t < 12; ++t)
    {
        EXPECT_TRUE (d.values[(size_t) t].empty());
        EXPECT_TRUE (d.reference.positions[(size_t) t].empty());
        EXPECT_FALSE (d.reference.present[(size_t) t]);
        // Levels go back to -70 and not to 0, unlike the results.
        EXPECT_EQ (d.levels[(size_t) t], -70.0f);
        EXPECT_EQ (d.results[(size_t) t], 0.0f);
    }
    EXPECT_TRUE (d.name.isEmpty() && d.description.isEmpty() && d.extra.empty());
    // The vector held two values before the reset and must keep its memory, so that filling it
    // again need not allocate.
    EXPECT_GE (d.values[3].capacity(), 2u);
}

TEST (LoudnessRangeTable, SetAndGetByTypeAndChannel)
{
    LoudnessRangeTable table;
    // Without any channels the table answers with its defaults, -70 for the low end and 0 for the
    // high end.
    EXPECT_EQ (table.getLow (0, -1), -70.0f);
    EXPECT_EQ (table.getHigh (0, -1), 0.0f);

    table.resize (3);
    // Type 13 addresses all twelve types and channel -1 all channels, as the loop below confirms.
    table.setLow (-50.0f, 13, -1);
    for (int t = 0; t < 12; ++t)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ (table.getLow (t, c), -50.0f);

    table.setLow (-40.0f, 0, 1);
    table.setHigh (-3.0f, 0, 2);
    EXPECT_EQ (table.getLow (0, 1), -40.0f);
    EXPECT_EQ (table.getLow (0, 0), -50.0f);
    // Channel -1 combines the channels when reading: the lows are -50, -40 and -50, so the result
    // is -50.
    EXPECT_EQ (table.getLow (0, -1), -50.0f); // smallest low
    EXPECT_EQ (table.getHigh (0, -1), 0.0f);  // largest high (defaults 0)
    EXPECT_EQ (table.getLow (0, 5), -70.0f);  // unknown channel

    // Linked types set every channel
    table.setHigh (-9.0f, 7, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ (table.getHigh (7, c), -9.0f);
}

TEST (LoudnessHistograms, ClearLiveFlagsAndPercentileEdges)
{
    LoudnessHistograms h;
    h.prepare (2, -70.0f, 20.0f, 0.01f, &ownerTag);
    for (int s = 0; s < 4; ++s)
        h.add (1, 2, s, -20.0f);

    h.clear (1, 2, Target);
    EXPECT_EQ (h.getTotal (1, 2, Target), 0);
    EXPECT_EQ (h.getTotal (1, 2, Source), 1);
    // Here clear differs from add and getTotal, which take 1 as one single series of the four.
    h.clear (1, 2, 1); // series 1 means all series
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (h.getTotal (1, 2, s), 0);

    // A frozen series counts nothing and is not cleared
    h.add (0, 0, Output, -30.0f);
    h.setLive (Output, false);
    h.add (0, 0, Output, -30.0f);
    // Asks for all channels, types and series, and still has to pass over the frozen one.
    h.clear (-1, 13, 1);
    EXPECT_EQ (h.getTotal (0, 0, Output), 1);
    // Unlike clear, this also empties a frozen series and makes it live again.
    h.clearAll();
    EXPECT_TRUE (h.isLive (Output));
    EXPECT_EQ (h.getTotal (0, 0, Output), 0);

    // Percentile edges: fraction 0 gives the lowest non-empty bin, 1 the last bin
    h.add (0, 0, Normal, -33.0f);
    h.add (0, 0, Normal, -12.0f);
    // An inverted start acts as an empty range, which the call then widens in both directions.
    float low = 0.0f, high = -70.0f;
    h.getPercentileRange (0, 0, Normal, low, high, 0.0f, 1.0f);
    EXPECT_EQ (low, h.valueOfBin (h.binOf (-33.0f)));
    // A fraction of 1 runs to the end of the histogram, far above the highest counted value of
    // -12.
    EXPECT_EQ (high, h.valueOfBin (h.getLastBin()));

    // Invalid requests: the shared empty record, totals 0, nothing widened
    EXPECT_TRUE (h.getHistogram (0, 12, Source).counts.empty());
    EXPECT_TRUE (h.getHistogram (0, 0, 4).counts.empty());
    EXPECT_TRUE (h.getHistogram (5, 0, Source).counts.empty());
    float l2 = 0.0f, h2 = -70.0f;
    // Two channels were prepared, so 2 is the first invalid index and both bounds must keep their
    // start values.
    h.getPercentileRange (2, 0, Normal, l2, h2, 0.1f, 0.9f);
    EXPECT_EQ (l2, 0.0f);
    EXPECT_EQ (h2, -70.0f);
    EXPECT_EQ (h.loudnessRange (2, 0), 0.0f);
    // Type 3 is valid but has no counts here; its mean is minus infinity, while the spread of an
    // invalid channel is 0.
    EXPECT_EQ (h.gatedMean (0, 3), -std::numeric_limits<float>::infinity());

    // Linked types keep storage in channel 0 only
    EXPECT_EQ (&h.getHistogram (1, 5, Source), &h.getHistogram (0, 5, Source));
    EXPECT_FALSE (h.getHistogram (0, 5, Source).counts.empty());
}

TEST (LoudnessHistograms, PercentileWalkCountsExactlyPastSinglePrecision)
{
    // 2^24 values in bin 0 and one value in each of the next ten bins: a float running sum
    // stops growing at 2^24 and never reaches the total.
    LoudnessHistograms h;
    h.prepare (1, -70.0f, 20.0f, 0.01f, &ownerTag);
    for (int i = 0; i < (1 << 24); ++i)
        h.add (0, 0, Normal, -70.0f);
    // The extra 0.001 is a tenth of the bin width and keeps rounding from moving a value into the
    // bin below.
    for (int k = 1; k <= 10; ++k)
        h.add (0, 0, Normal, h.valueOfBin (k) + 0.001f);
    ASSERT_EQ (h.getTotal (0, 0, Normal), (1 << 24) + 10);

    float low = 100.0f, high = -100.0f;
    // With a fraction of 1 the walk must reach all 16777226 counts, which happens only in bin 10.
    // A float sum would stay at 16777216, since adding 1 there rounds back.
    h.getPercentileRange (0, 0, Normal, low, high, 1.0f, 1.0f);
    EXPECT_EQ (low, h.valueOfBin (10));
}
