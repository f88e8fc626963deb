#include <JuceHeader.h>
#include <gtest/gtest.h>

using qel::LoudnessTimeline;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int allTypes[] { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };
} // namespace

TEST (LoudnessTimeline, EmptyGridHasOnlyTheLinkedStride)
{
    LoudnessTimeline t;
    ASSERT_TRUE (t.initialize (0, 0));
    EXPECT_EQ (t.getStride(), 6);
    EXPECT_EQ (t.getChannelCount (0), 0);
    EXPECT_EQ (t.getChannelCount (5), 1);
    EXPECT_EQ (t.getBlockCount(), 0);
    EXPECT_EQ (t.getMeasurementCount(), 0);
}

TEST (LoudnessTimeline, InitializeRejectsInvalidAndOverflowingSizesAndKeepsTheGrid)
{
    LoudnessTimeline t;
    ASSERT_TRUE (t.initialize (2, 3));
    t.at (1, 0, 1)[qel::Source] = 5.0f;

    const std::pair<int, int> bad[] { { -1, 0 }, { 0, 1 }, { 2, -1 }, { 2147483647, 1 }, { 1, 2147483647 }, { 4, 2147483647 } };
    for (auto [c, b] : bad)
    {
        EXPECT_FALSE (t.initialize (c, b)) << c << ", " << b;
        EXPECT_EQ (t.getBlockCount(), 3);
        EXPECT_EQ (t.getStride(), 18);
        EXPECT_EQ (t.at (1, 0, 1)[qel::Source], 5.0f);
    }
}

TEST (LoudnessTimeline, WritesAndReadsEveryEntryOf1024Blocks)
{
    LoudnessTimeline t;
    ASSERT_TRUE (t.initialize (3, 0));
    constexpr int blocks = 1024;

    const auto valueOf = [] (int block, int type, int ch, int series)
    {
        return (float) (((block * 16 + type) * 4 + ch) * 4 + series);
    };

    for (int b = 0; b < blocks; ++b)
        for (int type : allTypes)
            for (int ch = 0; ch < t.getChannelCount (type); ++ch)
                for (int s = 0; s < 4; ++s)
                    t.at (b, type, ch)[(qel::MeasurementType) s] = valueOf (b, type, ch, s);

    EXPECT_EQ (t.getBlockCount(), blocks);
    EXPECT_EQ (t.getMeasurementCount(), blocks * t.getStride());

    for (int b = 0; b < blocks; ++b)
        for (int type : allTypes)
            for (int ch = 0; ch < t.getChannelCount (type); ++ch)
                for (int s = 0; s < 4; ++s)
                    ASSERT_EQ (t.at (b, type, ch).getMeasurement ((qel::MeasurementType) s), valueOf (b, type, ch, s));
}

TEST (LoudnessTimeline, GrowingFillsSkippedBlocksWithNoValue)
{
    LoudnessTimeline t;
    ASSERT_TRUE (t.initialize (2, 1));
    t.at (0, 1, 1)[qel::Output] = -3.0f;
    t.at (40, 2, 0)[qel::Target] = -7.0f;

    EXPECT_EQ (t.getBlockCount(), 41);
    EXPECT_EQ (t.at (0, 1, 1)[qel::Output], -3.0f);
    for (int b = 1; b < 40; ++b)
        for (int type : allTypes)
            for (int ch = 0; ch < t.getChannelCount (type); ++ch)
                for (float v : t.at (b, type, ch).values)
                    ASSERT_EQ (v, -inf);
    EXPECT_EQ (t.find (41, 0, 0), nullptr);
    EXPECT_EQ (t.find (-1, 0, 0), nullptr);
}

TEST (LoudnessTimeline, LinkedTypesIgnoreTheChannelAndPseudoTypesAlias)
{
    LoudnessTimeline t;
    ASSERT_TRUE (t.initialize (4, 1));
    EXPECT_EQ (&t.at (0, 5, 0), &t.at (0, 5, 3));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (&t.at (0, 13, c), &t.at (0, 0, c));
    EXPECT_EQ (&t.at (0, 12, 2), &t.at (0, 5, 0));

    // Index table: per-channel entries grouped by algorithm, then the six linked ones.
    EXPECT_EQ (t.indexOf (0, 10, 2), 5 * 4 + 2);
    EXPECT_EQ (t.indexOf (0, 11, 0), 6 * 4 + 5);
    EXPECT_EQ (t.indexOf (2, 8, 0), 2 * 30 + 6 * 4 + 3);
    EXPECT_EQ (t.getChannelCount (13), 4);
    EXPECT_EQ (t.getChannelCount (12), 1);
    EXPECT_EQ (t.getChannelCount (99), 1);
}

TEST (LoudnessTimeline, PrepareKeepsTheAllocationForTheSameChannelCount)
{
    LoudnessTimeline t;
    t.prepare (2);
    EXPECT_EQ (t.getBlockCount(), 0);
    EXPECT_GE (t.getCapacity(), (size_t) LoudnessTimeline::reservedMeasurements);

    t.at (10, 0, 0)[qel::Source] = 1.0f;
    const auto* data = &t.at (0, 0, 0);
    t.prepare (2);
    EXPECT_EQ (t.getBlockCount(), 0);
    EXPECT_EQ (t.getMeasurementCount(), 0);
    EXPECT_EQ (&t.at (0, 0, 0), data);
    EXPECT_EQ (t.at (0, 0, 0)[qel::Source], -inf);

    t.prepare (3);
    EXPECT_EQ (t.getBlockCount(), 0);
    EXPECT_EQ (t.getStride(), 24);

    t.clear();
    EXPECT_EQ (t.getBlockCount(), 0);
    EXPECT_EQ (t.getCapacity(), 0u);
    EXPECT_EQ (t.getStride(), 24);
}
