/*
 * Feeds sequences of loudness blocks into the learning code and checks how the source and target
 * ranges in the parameters follow. The fixture holds the histograms, parameters, context and
 * period flag that successive steps share, so a test's result depends on the order and number of
 * its steps: blocks first fill the histograms, and the ranges move once the period is long enough.
 * The last test works without the fixture and checks how replacing a row's values updates the
 * counts.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;
using namespace qel::loudness_memory;

namespace
{
using L = LoudnessRangeLearning;
constexpr float inf = std::numeric_limits<float>::infinity();
// Only the address is used, as the owner identity passed to prepare.
const int ownerTag = 0;

struct LearningFixture : ::testing::Test
{
    PluginParams params;
    LoudnessHistograms histograms;
    LoudnessLearningContext context;
    // Carries the state of the learning period from one step to the next; updateHistograms sets
    // and clears it.
    bool started = false;

    void SetUp() override
    {
        histograms.prepare (2, -70.0f, 20.0f, 0.01f, &ownerTag);
        context.sampleRate = 48000.0f;
        context.blockSize = 512;
        // 512 / 100 = 5.12 is more than 1, so the movement is limited to the full distance and the
        // range lands on its goal in one block.
        context.attackSamples = 100.0f; // shorter than a block: jump at once
        context.releaseSamples = 100.0f;
        params.setInt (L::idLoudnessType, 6); // short term, linked
        params.setFloat (L::idSourceMinLUFS, -30.0f);
        params.setFloat (L::idSourceMaxLUFS, -10.0f);
        params.setFloat (L::idTargetMinLUFS, -30.0f);
        params.setFloat (L::idTargetMaxLUFS, -10.0f);
    }

    void step (float value, bool learnSource = true, bool learnTarget = false)
    {
        L::updateHistograms (histograms, params, context, value, learnSource, learnTarget, started);
    }
};
} // namespace

TEST_F (LearningFixture, NothingChangesBeforeTheMinimumBlockCount)
{
    // 48000 / 512 × 0.4 = 37.5: learning acts from the 37th block of a period
    for (int block = 1; block <= 36; ++block)
    {
        // Alternates 18 blocks each of -22 and -18, which gives a mean of -20 and a spread of 4
        // for the check below.
        step (block % 2 == 0 ? -18.0f : -22.0f);
        ASSERT_EQ (params.getFloat (L::idSourceMinLUFS), -30.0f) << block;
        ASSERT_EQ (params.getFloat (L::idSourceMaxLUFS), -10.0f) << block;
    }
    EXPECT_TRUE (started);

    // The 37th block moves both ends at once: -20 - 4 / 2 = -22 for the minimum and -20 + 4 / 2 =
    // -18 for the maximum.
    step (-20.0f);
    const float centre = histograms.gatedMean (0, 6), spread = histograms.loudnessRange (0, 6);
    EXPECT_NEAR (centre, -20.0f, 0.02f);
    EXPECT_NEAR (spread, 4.0f, 0.02f);
    EXPECT_EQ (params.getFloat (L::idSourceMinLUFS), centre - spread * 0.5f);
    EXPECT_EQ (params.getFloat (L::idSourceMaxLUFS), centre + spread * 0.5f);
    EXPECT_EQ (params.getFloat (L::idTargetMinLUFS), -30.0f); // not learning the target
}

TEST_F (LearningFixture, RangeApproachesItsGoalAtTheBallisticsRate)
{
    context.releaseSamples = 10.0f * 512.0f; // rising: a tenth of the distance per block
    context.attackSamples = 4.0f * 512.0f;   // falling: a quarter
    for (int block = 1; block <= 36; ++block)
        step (-20.0f, false, true);

    float expectedMin = -30.0f, expectedMax = -10.0f;
    for (int block = 37; block < 60; ++block)
    {
        step (-20.0f, false, true);
        const float goal = histograms.gatedMean (0, 6);
        ASSERT_EQ (histograms.loudnessRange (0, 6), 0.0f);
        // Repeats the float operations in the same order as the learning code, because the
        // comparison below is exact. With a goal of -20 the first block moves the minimum from -30
        // to -29 and the maximum from -10 to -12.5.
        expectedMin = expectedMin + std::min (goal - expectedMin, 512.0f / context.releaseSamples * (goal - expectedMin));
        expectedMax = expectedMax - std::min (expectedMax - goal, 512.0f / context.attackSamples * (expectedMax - goal));
        ASSERT_EQ (params.getFloat (L::idTargetMinLUFS), expectedMin);
        ASSERT_EQ (params.getFloat (L::idTargetMaxLUFS), expectedMax);
    }
    // 23 blocks (37 to 59) each leave nine tenths of the distance, so about 0.89 of the original
    // 10 remains.
    EXPECT_NEAR (params.getFloat (L::idTargetMinLUFS), -20.0f - 10.0f * std::pow (0.9f, 23.0f), 0.02f);
    EXPECT_EQ (params.getFloat (L::idSourceMinLUFS), -30.0f);

    EXPECT_EQ (L::approach (-20.0f, -20.0005f, 512.0f, 1.0f, 1.0f), -20.0f); // closer than 0.001: stays
}

TEST_F (LearningFixture, PeriodsStartAfreshAndPresetsSuspendLearning)
{
    for (int block = 0; block < 10; ++block)
        step (-20.0f);
    EXPECT_EQ (histograms.getTotal (0, 6, Normal), 10);

    // Ending the period keeps the counts; they are cleared when the next period begins, so the
    // following step yields a total of 1 and not 11.
    step (-20.0f, false, false); // learning off ends the period
    EXPECT_FALSE (started);
    EXPECT_EQ (histograms.getTotal (0, 6, Normal), 10);
    step (-25.0f);
    EXPECT_EQ (histograms.getTotal (0, 6, Normal), 1);

    context.processingLockCount = 1;
    // 50 blocks would be enough to pass the minimum count, so the unchanged range shows that the
    // lock holds back both counting and learning.
    for (int block = 0; block < 50; ++block)
        step (-25.0f);
    EXPECT_EQ (histograms.getTotal (0, 6, Normal), 1);
    EXPECT_EQ (params.getFloat (L::idSourceMinLUFS), -30.0f);

    // Infinite values are not counted
    context.processingLockCount = 0;
    step (-inf);
    EXPECT_EQ (histograms.getTotal (0, 6, Normal), 1);
}

TEST_F (LearningFixture, PeakTypesLearnTheDbfsRanges)
{
    params.setInt (L::idLoudnessType, 8);
    params.setFloat (L::idSourceMinDBFS, -40.0f);
    for (int block = 0; block < 40; ++block)
        step (-6.0f);
    EXPECT_NEAR (params.getFloat (L::idSourceMinDBFS), -6.0f, 0.02f);
    EXPECT_EQ (params.getFloat (L::idSourceMinLUFS), -30.0f);
}

TEST (LoudnessBlockStatistics, ReplacingARowSwapsItsCounts)
{
    LoudnessHistograms h;
    h.prepare (2, -70.0f, 20.0f, 0.01f, &ownerTag);
    // Minus infinity marks a row without earlier values, so the first update has nothing to remove
    // from the histograms.
    std::array<float, 4> stored { -inf, -inf, -inf, -inf };

    L::updateStatistics (h, 3, 0, 1, { -20.0f, -21.0f, -22.0f, -23.0f }, stored.data());
    // The same row again: the counts of the stored values are taken out before the new ones go in,
    // so the totals stay at 1. Entry s of the values belongs to series s.
    L::updateStatistics (h, 3, 0, 1, { -30.0f, -31.0f, -32.0f, -33.0f }, stored.data());
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ (h.getTotal (1, 0, s), 1);
        EXPECT_EQ (h.getHistogram (1, 0, s).counts[(size_t) h.binOf (-30.0f - (float) s)], 1);
    }
    EXPECT_EQ (stored[2], -32.0f);

    // Row −1 is ignored
    L::updateStatistics (h, -1, 0, 1, { -40.0f, -40.0f, -40.0f, -40.0f }, stored.data());
    L::updateStatistics (h, -7, 0, 1, { -40.0f, -40.0f, -40.0f, -40.0f }, stored.data());
    EXPECT_EQ (stored[0], -30.0f);
    EXPECT_EQ (h.getTotal (1, 0, Source), 1);
}
