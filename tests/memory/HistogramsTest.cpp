/*
 * Checks the histograms' bin layout, edge handling, prefix sums, rank lookups and loudness
 * statistics. Small cases with known answers come first; then a long random run of adds and
 * removes is mirrored in a plain array of counts, and each query is compared with a walk over that
 * array. The mirror is only valid while both sides accept and drop the same values.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <random>

using namespace qel;
using namespace qel::loudness_memory;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
const int ownerTag = 0;

struct LoudnessGeometry
{
    float minimum, maximum;
    int bins;
};

// Prepares the caller's object in place and returns the same reference; the bin width is fixed at
// 0.01, which the expected bin numbers below rely on.
LoudnessHistograms& prepared (LoudnessHistograms& h, int channels = 2, float minimum = -70.0f, float maximum = 20.0f)
{
    h.prepare (channels, minimum, maximum, 0.01f, &ownerTag);
    return h;
}
} // namespace

TEST (LoudnessHistograms, LayoutsOfTheHistoryGeometries)
{
    // The bin count is the span divided by 0.01, plus two: 90 gives 9000 + 2 and 140 gives 14000 +
    // 2.
    for (auto g : { LoudnessGeometry { -70.0f, 20.0f, 9002 }, LoudnessGeometry { -70.0f, 70.0f, 14002 } })
    {
        LoudnessHistograms h;
        h.prepare (1, g.minimum, g.maximum, 0.01f, &ownerTag);
        EXPECT_EQ (h.getBinCount(), g.bins);
        EXPECT_EQ (h.getLastBin(), g.bins - 1);
        // 8192 is the largest power of two below both 9002 and 14002, so one expected value serves
        // both layouts.
        EXPECT_EQ (h.getSearchStep(), 8192);
        EXPECT_EQ (h.getHistogram (0, 0, Source).counts.size(), (size_t) g.bins);
        EXPECT_EQ (h.getHistogram (0, 0, Source).countTree.size(), (size_t) LoudnessHistogram::groupCountFor (g.bins) + 1);
    }
}

TEST (LoudnessHistograms, EdgeBins)
{
    LoudnessHistograms h;
    prepared (h, 1);

    EXPECT_EQ (h.binOf (-70.0f), 0);
    // 20.005 is 90.005 above the minimum, or 9000.5 bins, which truncates to 9000: values slightly
    // above the nominal maximum still count.
    EXPECT_EQ (h.binOf (20.005f), 9000);

    h.add (0, 0, Source, -70.0f);
    EXPECT_EQ (h.getHistogram (0, 0, Source).counts[0], 1);
    h.add (0, 0, Source, 20.005f);
    EXPECT_EQ (h.getHistogram (0, 0, Source).counts[9000], 1);

    // None of these may be counted: the upper edge is exclusive, and infinities, NaN and values
    // below the minimum are ignored rather than clamped into an end bin.
    for (float v : { 20.01f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), -70.5f })
        h.add (0, 0, Source, v);
    EXPECT_EQ (h.getTotal (0, 0, Source), 2);

    // Removing a value that was never added changes nothing
    h.remove (0, 0, Source, -20.0f);
    EXPECT_EQ (h.getTotal (0, 0, Source), 2);
    // The weighted sum adds up bin indices, not loudness values: 1 × 0 + 1 × 9000.
    EXPECT_EQ (h.getHistogram (0, 0, Source).weightedSum, 9000);
}

TEST (LoudnessHistograms, PrefixAndRankOfTwoValues)
{
    LoudnessHistograms h;
    prepared (h, 1);
    h.add (0, 0, Normal, -20.0f);
    h.add (0, 0, Normal, -10.0f);

    auto& r = h.getHistogram (0, 0, Normal);
    EXPECT_EQ (h.getTotal (0, 0, Normal), 2);
    EXPECT_EQ (LoudnessHistograms::prefixCount (r, h.binOf (-20.0f)), 1);
    // Ranks count from 1. Rank 0 gives bin 0, and a rank beyond the total gives the last bin, so
    // callers get a valid index for an empty histogram too.
    EXPECT_EQ (h.binOfNthValue (r, 2), h.binOf (-10.0f));
    EXPECT_EQ (h.binOfNthValue (r, 0), 0);
    EXPECT_EQ (h.binOfNthValue (r, 3), h.getBinCount() - 1);
}

namespace
{
// A plain array of counts, queried by walking it.
struct BruteHistogram
{
    std::vector<juce::int64> counts;

    juce::int64 total() const { return std::accumulate (counts.begin(), counts.end(), juce::int64 (0)); }
    // Includes `bin` itself and accepts an index past the end, where it returns the full total.
    juce::int64 prefix (int bin) const
    {
        juce::int64 s = 0;
        for (int i = 0; i <= bin && i < (int) counts.size(); ++i)
            s += counts[(size_t) i];
        return s;
    }
    juce::int64 prefixWeighted (int bin) const
    {
        juce::int64 s = 0;
        for (int i = 0; i <= bin && i < (int) counts.size(); ++i)
            s += counts[(size_t) i] * i;
        return s;
    }
    // Returns the first bin at which the running count reaches n, with the same results at both
    // ends as binOfNthValue.
    int nth (juce::int64 n) const
    {
        if (n <= 0)
            return 0;
        juce::int64 s = 0;
        for (int i = 0; i < (int) counts.size(); ++i)
            if ((s += counts[(size_t) i]) >= n)
                return i;
        return (int) counts.size() - 1;
    }
};
} // namespace

TEST (LoudnessHistograms, QueriesMatchBruteForceOnRandomSequences)
{
    // A fixed seed repeats the same sequence on every run with the same standard library.
    std::mt19937 rng (1234);
    LoudnessHistograms h;
    prepared (h, 2);
    const int bins = h.getBinCount();

    for (int round = 0; round < 6; ++round)
    {
        h.clearAll();
        const int channel = round % 2;
        const int type = round < 3 ? 1 : 7; // per channel and linked
        BruteHistogram ref { std::vector<juce::int64> ((size_t) bins) };
        std::vector<float> added;

        // Values clustered in a few regions so that the gate and the percentiles matter
        std::normal_distribution<float> loud (-18.0f, 4.0f), quiet (-55.0f, 6.0f);
        for (int step = 0; step < 4000; ++step)
        {
            // About one step in four removes a value, once there is something to remove.
            const bool removing = ! added.empty() && std::uniform_int_distribution<int> (0, 3) (rng) == 0;
            if (removing)
            {
                const auto idx = std::uniform_int_distribution<size_t> (0, added.size() - 1) (rng);
                const float v = added[idx];
                added.erase (added.begin() + (long) idx);
                // Passing the very float that was added ensures that the removal hits the bin it
                // was counted in.
                h.remove (channel, type, Normal, v);
                --ref.counts[(size_t) h.binOf (v)];
            }
            else
            {
                const float v = std::uniform_int_distribution<int> (0, 4) (rng) == 0 ? quiet (rng) : loud (rng);
                h.add (channel, type, Normal, v);
                // The quiet values can fall below -70, which the histogram ignores. The mirror
                // must skip them too, or its counts would drift and a later remove would take out
                // a value that was never counted.
                if (v >= -70.0f && v < h.getUpperEdge())
                {
                    added.push_back (v);
                    ++ref.counts[(size_t) h.binOf (v)];
                }
            }

            if (step % 97 != 0)
                continue;

            // Linked types keep their counts in channel 0, so the record is read there even when
            // values were added through channel 1.
            const int ch = loudness_memory::isLinkedType (type) ? 0 : channel;
            auto& r = h.getHistogram (ch, type, Normal);
            const auto n = ref.total();
            ASSERT_EQ (r.total, n);
            // Probes on both sides of the trees' group edges and past the last bin
            for (int probe : { 0, 63, 64, 127, 500, 1500, 2999, 3327, 3328, 5200, 8959, 8960, bins - 2, bins - 1, bins + 7 })
            {
                ASSERT_EQ (LoudnessHistograms::prefixCount (r, probe), ref.prefix (probe));
                ASSERT_EQ (LoudnessHistograms::prefixWeightedSum (r, probe), ref.prefixWeighted (probe));
            }
            for (juce::int64 k : { juce::int64 (1), n / 3, n / 2, n, n + 1 })
                ASSERT_EQ (h.binOfNthValue (r, k), ref.nth (k));

            // Loudness range and gated mean
            float expectedRange = 0.0f, expectedMean = -inf;
            if (n > 0)
            {
                // Turns a fraction into a rank counted from 1, rounded to the nearest. With n =
                // 101, 0.95 gives rank 96 and 0.1 gives rank 11; the range is the distance between
                // those two values' bins.
                const auto rank = [n] (double p) { return (juce::int64) ((double) (n - 1) * p + 0.5) + 1; };
                expectedRange = (float) (ref.nth (rank (0.95)) - ref.nth (rank (0.1))) * 0.01f;

                // Mean of the bins' lower edges, then the mean of the bins from the gate bin up
                const double mean = ((double) ref.prefixWeighted (bins) * (double) 0.01f + -70.0 * (double) n) / (double) n;
                // The gate is 10 below the ungated mean, turned into a bin: a mean of -20 gives
                // -30, bin 4000. A mean under -60 would give a negative index, hence the lower
                // limit of 0.
                const int gate = std::max (0, (int) (((float) (mean - 10.0) + 70.0f) * 100.0f));
                juce::int64 gatedCount = 0, gatedWeighted = 0;
                for (int i = gate; i < bins; ++i)
                {
                    gatedCount += ref.counts[(size_t) i];
                    gatedWeighted += ref.counts[(size_t) i] * i;
                }
                if (gatedCount > 0)
                    expectedMean = (float) (((double) gatedWeighted * (double) 0.01f - 70.0 * (double) gatedCount) / (double) gatedCount);
            }
            ASSERT_FLOAT_EQ (h.loudnessRange (channel, type), expectedRange);
            // −∞ needs the equality check, because the difference of two infinities is NaN and no
            // tolerance covers that.
            if (std::isfinite (expectedMean))
                ASSERT_NEAR (h.gatedMean (channel, type), expectedMean, 1.0e-4);
            else
                ASSERT_EQ (h.gatedMean (channel, type), -inf);

            // Percentile range by walking the bins
            for (auto [lf, hf] : { std::pair { 0.0f, 1.0f }, std::pair { 0.1f, 0.95f }, std::pair { 0.5f, 0.5f } })
            {
                // The call only widens the range it is given, so these starting values must
                // survive unchanged when the histogram is empty.
                float low = 0.0f, high = -70.0f;
                h.getPercentileRange (ch, type, Normal, low, high, lf, hf);
                if (n == 0)
                {
                    ASSERT_EQ (low, 0.0f);
                    ASSERT_EQ (high, -70.0f);
                    continue;
                }
                juce::int64 s = 0;
                int lowBin = bins - 1, highBin = bins - 1, i = 0;
                // The non-zero test matters for a fraction of 0, where an empty bin 0 would
                // otherwise satisfy 0 >= 0. The loop ends one bin early because the last bin is
                // already the fallback.
                for (; i < bins - 1; ++i)
                    if ((s += ref.counts[(size_t) i]) != 0 && (double) s >= (double) ((float) n * lf))
                    {
                        lowBin = i;
                        break;
                    }
                // Continues with the same running count from the bin after the low one. The
                // comparison is strict, so a fraction of 1 is never exceeded and gives the last
                // bin, not the highest occupied one.
                for (i = lowBin + 1; i < bins; ++i)
                    if ((s += ref.counts[(size_t) i]) != 0 && (double) s > (double) ((float) n * hf))
                    {
                        highBin = i;
                        break;
                    }
                ASSERT_EQ (low, std::min (0.0f, h.valueOfBin (lowBin)));
                ASSERT_EQ (high, std::max (-70.0f, h.valueOfBin (highBin)));
            }
        }
    }
}
