/*
 * Checks how a Target histogram is fitted from a Source histogram, bin by bin. Each test fills the
 * Source counts of channel 0, adjusts the shared settings, calls fit and then reads the Target
 * counts back. SetUp gives both ranges the same limits, so a test changes only the settings it is
 * about.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;
using namespace qel::loudness_memory;

namespace
{
const int ownerTag = 0;

struct DistributionFixture : ::testing::Test
{
    LoudnessHistograms h;
    LoudnessDistribution distribution;
    LoudnessDistributionSettings settings;
    const int type = 1;

    void SetUp() override
    {
        // Bins are 0.01 wide and start at -70, so -30 falls in bin 4000 and -10 in bin 6000: the
        // default ranges span 2000 bins.
        h.prepare (1, -70.0f, 20.0f, 0.01f, &ownerTag);
        settings.sourceMinLUFS = -30.0f;
        settings.sourceMaxLUFS = -10.0f;
        settings.targetMinLUFS = -30.0f;
        settings.targetMaxLUFS = -10.0f;
    }

    void addSource (float value, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            h.add (0, type, Source, value);
    }

    // The step of 0.009 is finer than a bin, so some bins take two of the values running from -50
    // to about -5. Every seventh value is added four times, and a spike of 500 sits at -20. The
    // default source range then holds 3673 values.
    void fillSource()
    {
        // A bumpy distribution across and around the source range
        for (int k = 0; k < 5000; ++k)
            addSource (-50.0f + 0.009f * (float) k, 1 + (k % 7 == 0 ? 3 : 0));
        addSource (-20.0f, 500);
    }

    void fit() { h.fitDistribution (0, type, distribution, settings, nullptr); }

    int target (int bin) const { return h.getHistogram (0, type, Target).counts[(size_t) bin]; }
    int source (int bin) const { return h.getHistogram (0, type, Source).counts[(size_t) bin]; }

    // Half-open: the bin at `to` is not counted, so adjoining ranges can be summed without
    // overlap.
    juce::int64 targetSum (int from, int to) const
    {
        juce::int64 s = 0;
        for (int k = from; k < to; ++k)
            s += target (k);
        return s;
    }

    juce::int64 sourceInRange() const
    {
        juce::int64 s = 0;
        for (int k = h.binOf (settings.sourceMinLUFS); k < h.binOf (settings.sourceMaxLUFS); ++k)
            s += source (k);
        return s;
    }
};
} // namespace

TEST_F (DistributionFixture, SourceShapeWithEqualRangesReproducesTheSource)
{
    fillSource();
    settings.distributionType = 3;
    fit();

    const int lo = h.binOf (-30.0f), hi = h.binOf (-10.0f);
    EXPECT_EQ (targetSum (lo, hi), sourceInRange());
    int differing = 0;
    for (int k = lo; k < hi; ++k)
    {
        // Rounding may move a bin by one count, but the total checked above must still be exact.
        ASSERT_LE (std::abs (target (k) - source (k)), 1) << k;
        differing += target (k) != source (k) ? 1 : 0;
    }
    EXPECT_LT (differing, 20);

    // Below (makeup shifts by zero here) and above the range: the source itself
    for (int k : { 0, 2000, lo - 1, hi, hi + 300, h.getLastBin() })
        EXPECT_EQ (target (k), source (k));

    // The bookkeeping matches the counts
    auto& t = h.getHistogram (0, type, Target);
    EXPECT_EQ (t.total, targetSum (0, h.getBinCount()));
    // prefixCount includes its own bin, so subtracting the prefix at lo - 1 leaves exactly lo to
    // hi - 1.
    EXPECT_EQ (LoudnessHistograms::prefixCount (t, hi - 1) - LoudnessHistograms::prefixCount (t, lo - 1), sourceInRange());
}

TEST_F (DistributionFixture, UniformGivesWholePerBinCounts)
{
    fillSource();
    settings.distributionType = 0;
    // This value lies inside bin 4499, which must stay empty; filling starts at the next bin.
    settings.targetMinLUFS = -25.005f; // not on a bin edge
    settings.targetMaxLUFS = -15.0f;
    fit();

    const int lo = h.binOf (settings.targetMinLUFS), hi = h.binOf (settings.targetMaxLUFS);
    // Here 3673 values over 1001 bins give about 3.67, and each bin takes the whole part, 3.
    const float perBin = (float) sourceInRange() / (float) (hi - lo);
    EXPECT_EQ (target (lo), 0);
    for (int k = lo + 1; k < hi; ++k)
        ASSERT_EQ (target (k), (int) perBin) << k;
}

TEST_F (DistributionFixture, EmptySourceRangeGivesNothingInsideForEveryType)
{
    // One group lies below the source range and one above it, so no type has anything to spread,
    // even though the histogram itself is not empty.
    addSource (-60.0f, 10);
    addSource (-5.0f, 10);
    for (int type3 : { 0, 1, 2, 3 })
    {
        settings.distributionType = type3;
        settings.targetMinLUFS = -28.0f;
        settings.targetMaxLUFS = -12.0f;
        fit();
        EXPECT_EQ (targetSum (h.binOf (-28.0f), h.binOf (-12.0f)), 0) << type3;
    }
}

TEST_F (DistributionFixture, LowLevelMakeupShiftsTheMaterialBelowTheRange)
{
    addSource (-40.0f, 7);
    addSource (-20.0f, 5);
    settings.distributionType = 0;
    settings.targetMinLUFS = -24.0f;
    settings.targetMaxLUFS = -4.0f;

    settings.lowLevelType = 0;
    fit();
    // The shift is target minimum less source minimum: -24 - (-30) = 6, or 600 bins, which takes
    // the seven values from -40 to -34.
    EXPECT_EQ (target (h.binOf (-40.0f) + 600), 7);
    EXPECT_EQ (target (h.binOf (-40.0f)), 0);

    settings.lowLevelType = 3;
    fit();
    // With this type the material below the range is dropped instead of shifted.
    EXPECT_EQ (targetSum (0, h.binOf (-24.0f)), 0);
}

TEST_F (DistributionFixture, NormalModelAndSkewCache)
{
    fillSource();
    settings.distributionType = 1;
    settings.skew = 2.0f;
    fit();
    fit();
    // The second fit has the same skew and must reuse the model built by the first.
    EXPECT_EQ (distribution.getModelBuilds(), 1);
    EXPECT_NEAR (distribution.getNormaliser(), distribution.getCdfAtOne() - distribution.getCdfAtZero(), 1e-7);

    // The normalised curve spreads the in-range count over the target range (each bin truncated)
    const int lo = h.binOf (-30.0f), hi = h.binOf (-10.0f);
    const auto inside = targetSum (lo, hi);
    EXPECT_LE (inside, sourceInRange());
    // Truncation loses less than one count per bin, so the shortfall cannot exceed the number of
    // bins.
    EXPECT_GE (inside, sourceInRange() - (hi - lo));

    // Skewed to the right: more of the curve in the upper half
    EXPECT_GT (targetSum ((lo + hi) / 2, hi), targetSum (lo, (lo + hi) / 2));

    // A non-finite skew keeps the model
    distribution.setSkew (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (distribution.getCachedSkew(), 2.0f);
}

TEST_F (DistributionFixture, ReferenceDistributionFollowsItsPositions)
{
    fillSource();
    settings.distributionType = 2;

    // Without reference data: a uniform spread of the in-range count
    fit();
    const int lo = h.binOf (-30.0f), hi = h.binOf (-10.0f);
    // Unlike type 0, which truncates in each bin, this type must keep the exact in-range total.
    EXPECT_EQ (targetSum (lo, hi), sourceInRange());
    EXPECT_NEAR ((double) targetSum (lo, (lo + hi) / 2), (double) sourceInRange() / 2.0, 2.0);

    // All reference positions in the upper quarter
    LoudnessReferenceData reference;
    reference.present[(size_t) type] = true;
    reference.positions[(size_t) type] = { 0.8f, 0.85f, 0.9f, 0.95f };
    h.fitDistribution (0, type, distribution, settings, &reference);
    // Positions are fractions of the target range. The lowest, 0.8, lies about 1600 bins in, so
    // the first 1500 bins must be empty while the total is kept.
    EXPECT_EQ (targetSum (lo, lo + (hi - lo) * 3 / 4), 0);
    EXPECT_EQ (targetSum (lo, hi), sourceInRange());
}
