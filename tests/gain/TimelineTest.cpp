/*
 * Checks two storage layouts for loudness measurements addressed by block, type and channel. A
 * block is one row of entries, six for each channel plus six linked ones, and an entry holds four
 * series values. Writing through at beyond the last block grows the grid, while find and findRow
 * only look and give null outside it, so the tests use at to grow and find to probe. The later
 * tests replay writes through the per-series layout and pin down when a series gets an array of
 * its own. Each test builds its own timelines, so none depends on another having run.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

using qel::LoudnessTimeline;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
// Six per-channel types, then six linked ones. This is not storage order: type 10 is third here
// but occupies the last per-channel group. The aliases 12 and 13 are left out, so a loop over this
// list and the channel counts visits each entry of a row once.
constexpr int allTypes[] { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 };
} // namespace

TEST (LoudnessTimeline, EmptyGridHasOnlyTheLinkedStride)
{
    LoudnessTimeline t;
    ASSERT_TRUE (t.initialize (0, 0));
    // The stride is 6 * channels + 6, so with no channels only the six linked entries remain.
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
    // A marker value: a failed initialize must leave the stored data as well as the dimensions
    // untouched.
    t.at (1, 0, 1)[qel::Source] = 5.0f;

    // { 0, 1 } fails because blocks need at least one channel, although { 0, 0 } is a valid empty
    // grid. The large values overflow an int: 2147483647 channels already in the stride, and
    // 2147483647 blocks when multiplied by the 12 entries a mono block needs.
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
    // Starting with no blocks makes the write loop below grow the grid one block at a time.
    ASSERT_TRUE (t.initialize (3, 0));
    constexpr int blocks = 1024;

    // Gives each entry and series a different number, because type stays below 16 and channel and
    // series below 4. The largest is ((1023 * 16 + 11) * 4 + 2) * 4 + 3 = 262075, which a float
    // holds exactly, so the comparison can be exact.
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

    // Reading starts only after the last write, so a value lost while growing or overwritten
    // through a wrong index shows up here.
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
    // Writing block 40 of a one-block grid creates blocks 1 to 40 in one go; 1 to 39 are then
    // never written.
    t.at (40, 2, 0)[qel::Target] = -7.0f;

    EXPECT_EQ (t.getBlockCount(), 41);
    EXPECT_EQ (t.at (0, 1, 1)[qel::Output], -3.0f);
    for (int b = 1; b < 40; ++b)
        for (int type : allTypes)
            for (int ch = 0; ch < t.getChannelCount (type); ++ch)
                for (float v : t.at (b, type, ch).values)
                    ASSERT_EQ (v, -inf);
    // Block 41 is the first one past the end. A lookup there must return null and not grow the
    // grid as at would.
    EXPECT_EQ (t.find (41, 0, 0), nullptr);
    EXPECT_EQ (t.find (-1, 0, 0), nullptr);
}

TEST (LoudnessTimeline, LinkedTypesIgnoreTheChannelAndPseudoTypesAlias)
{
    LoudnessTimeline t;
    ASSERT_TRUE (t.initialize (4, 1));
    // Addresses are compared, not values, to prove that both calls reach the same entry.
    EXPECT_EQ (&t.at (0, 5, 0), &t.at (0, 5, 3));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (&t.at (0, 13, c), &t.at (0, 0, c));
    // Type 12 stands for linked type 5, so its channel is ignored too; type 13 above stands for
    // per-channel type 0 and keeps its channel.
    EXPECT_EQ (&t.at (0, 12, 2), &t.at (0, 5, 0));

    // Index table: per-channel entries grouped by algorithm, then the six linked ones.
    EXPECT_EQ (t.indexOf (0, 10, 2), 5 * 4 + 2);
    EXPECT_EQ (t.indexOf (0, 11, 0), 6 * 4 + 5);
    // With 4 channels a row has 30 entries. Two rows take 60, the per-channel part 24, and type 8
    // is linked entry 3, which gives index 87.
    EXPECT_EQ (t.indexOf (2, 8, 0), 2 * 30 + 6 * 4 + 3);
    EXPECT_EQ (t.getChannelCount (13), 4);
    EXPECT_EQ (t.getChannelCount (12), 1);
    // A type outside the table counts as having a single channel.
    EXPECT_EQ (t.getChannelCount (99), 1);
}

TEST (LoudnessTimeline, RowAccessFindsWhatFindFindsAndGrowsLikeAt)
{
    // The block walks reach a type's entries from the row's first entry; they must land on the
    // entries find and at give, for every channel count the engine meets, and find no row that
    // does not exist whole.
    for (int channels : { 1, 2, 6, 9 })
    {
        LoudnessTimeline t;
        ASSERT_TRUE (t.initialize (channels, 2));
        for (int block : { 0, 1 })
        {
            const auto* row = t.findRow (block);
            ASSERT_NE (row, nullptr);
            for (int type : allTypes)
                for (int ch = 0; ch < t.getChannelCount (type); ++ch)
                    ASSERT_EQ (row + t.offsetOf (type, ch), t.find (block, type, ch)) << channels << " " << type << " " << ch;
        }
        // Two blocks exist, so row 2 is already outside.
        EXPECT_EQ (t.findRow (2), nullptr);
        EXPECT_EQ (t.findRow (-1), nullptr);

        // Asking for row 4 of a two-block grid adds blocks 2 to 4, making five.
        auto* grown = t.rowAt (4);
        EXPECT_EQ (t.getBlockCount(), 5);
        EXPECT_EQ (grown, t.findRow (4));
        EXPECT_EQ (grown + t.offsetOf (5, 0), &t.at (4, 5, 0));
    }

    // prepare reserves memory but creates no blocks, so even row 0 is not found.
    LoudnessTimeline cleared;
    cleared.prepare (2);
    EXPECT_EQ (cleared.findRow (0), nullptr);
}

TEST (LoudnessTimeline, PrepareKeepsTheAllocationForTheSameChannelCount)
{
    LoudnessTimeline t;
    t.prepare (2);
    EXPECT_EQ (t.getBlockCount(), 0);
    EXPECT_GE (t.getCapacity(), (size_t) LoudnessTimeline::reservedMeasurements);

    t.at (10, 0, 0)[qel::Source] = 1.0f;
    // Taken after the write to block 10, since growing may move the storage and leave an older
    // pointer dangling.
    const auto* data = &t.at (0, 0, 0);
    t.prepare (2);
    EXPECT_EQ (t.getBlockCount(), 0);
    EXPECT_EQ (t.getMeasurementCount(), 0);
    // This at call creates block 0 again; the equal address shows that prepare emptied the grid
    // without giving up its memory.
    EXPECT_EQ (&t.at (0, 0, 0), data);
    EXPECT_EQ (t.at (0, 0, 0)[qel::Source], -inf);

    // Another channel count changes the row layout: 6 * 3 + 6 = 24.
    t.prepare (3);
    EXPECT_EQ (t.getBlockCount(), 0);
    EXPECT_EQ (t.getStride(), 24);

    // Unlike prepare, clear also releases the memory, yet the channel layout stays.
    t.clear();
    EXPECT_EQ (t.getBlockCount(), 0);
    EXPECT_EQ (t.getCapacity(), 0u);
    EXPECT_EQ (t.getStride(), 24);
}

TEST (LoudnessSeriesTimeline, HoldsTheSameGridAsThePackedTimeline)
{
    // The same writes through both layouts read back alike, including linked and aliased types,
    // growth with "no value" and lookups outside the grid.
    LoudnessTimeline packed;
    qel::LoudnessSeriesTimeline series;
    ASSERT_TRUE (packed.initialize (3, 2));
    ASSERT_TRUE (series.initialize (3, 2));
    EXPECT_FALSE (series.initialize (0, 1));
    EXPECT_FALSE (series.initialize (1, 2147483647));
    EXPECT_EQ (series.getStride(), packed.getStride());

    // The fixed seed makes each run replay the same writes.
    juce::Random random (7);
    for (int i = 0; i < 400; ++i)
    {
        // Blocks run up to 49 while both grids start with two, so the writes also make them grow.
        const int block = random.nextInt (50), type = allTypes[random.nextInt (12)];
        const int channel = random.nextInt (packed.getChannelCount (type));
        const auto kind = (qel::MeasurementType) random.nextInt (4);
        const float v = random.nextInt (5) == 0 ? -inf : random.nextFloat();
        packed.at (block, type, channel)[kind] = v;
        series.at (block, type, channel)[kind] = v;
    }
    ASSERT_EQ (series.getBlockCount(), packed.getBlockCount());
    // Runs from one block before the grid to one past its end, to compare the misses as well.
    for (int b = -1; b <= packed.getBlockCount(); ++b)
        for (int type : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 })
            for (int c = -1; c <= 3; ++c)
            {
                const auto* p = packed.find (b, type, c);
                const auto s = series.find (b, type, c);
                ASSERT_EQ (p == nullptr, s == nullptr) << b << " " << type << " " << c;
                if (p != nullptr)
                {
                    ASSERT_EQ (p->values, s->get().values) << b << " " << type << " " << c;
                }
            }
}

TEST (LoudnessSeriesTimeline, SourceOnlyTimelineHoldsOtherSeriesOnlyOnceGivenAValue)
{
    using qel::Normal, qel::Output, qel::Source, qel::Target;
    qel::LoudnessSeriesTimeline t;
    t.prepare (2, 0);
    t.at (3, 0, 1)[Source] = -20.0f;
    // Writing "no value" to a series without an array must not create one.
    t.at (3, 0, 1)[Output] = -inf;

    t.reserveSource (4096);
    EXPECT_TRUE (t.holds (Source));
    for (auto s : { Normal, Target, Output })
        EXPECT_FALSE (t.holds (s)) << s;
    // One float per entry means that only the source array is allocated.
    EXPECT_EQ (t.getAllocatedBytes(), t.getCapacity() * sizeof (float));
    EXPECT_GE (t.getCapacity(), 4096u);

    // Growing and writing "no value" to a series without its array keep it so; reads say "no value".
    t.at (200, 5, 0)[Target] = -inf;
    t.at (200, 5, 0).set ({ { -10.0f, -inf, -inf, -inf } });
    EXPECT_FALSE (t.holds (Target));
    EXPECT_EQ (t.at (200, 5, 0).get().values, (std::array<float, 4> { -10.0f, -inf, -inf, -inf }));
    EXPECT_EQ (t.at (3, 0, 1)[Source], -20.0f);

    // A value holds the series for every block, and the timeline's later growth grows it too.
    t.at (100, 1, 0)[Normal] = 0.5f;
    EXPECT_TRUE (t.holds (Normal));
    EXPECT_EQ (t.find (100, 1, 0)->getMeasurement (Normal), 0.5f);
    // Block 200 existed before Normal had an array, so its entries must be filled with "no value"
    // when the array is created.
    EXPECT_EQ (t.find (200, 1, 0)->getMeasurement (Normal), -inf);
    // 301 blocks of 18 entries are 5418, more than the 4096 reserved above, and Normal has to keep
    // pace with the source.
    t.at (300, 1, 1)[Normal] = 0.25f;
    EXPECT_EQ (t.find (300, 1, 1)->getMeasurement (Normal), 0.25f);
    EXPECT_EQ (t.find (299, 1, 0)->getMeasurement (Normal), -inf);

    // A copy keeps what is held; reserving gives every series its array and room again.
    const qel::LoudnessSeriesTimeline copy = t;
    EXPECT_FALSE (copy.holds (Output));
    EXPECT_EQ (copy.find (300, 1, 1)->getMeasurement (Normal), 0.25f);
    t.reserve (8192);
    for (auto s : { Source, Normal, Target, Output })
        EXPECT_TRUE (t.holds (s)) << s;
    // All four series now have arrays of the same capacity.
    EXPECT_EQ (t.getAllocatedBytes(), 4 * t.getCapacity() * sizeof (float));
    EXPECT_EQ (t.find (300, 1, 1)->getMeasurement (Output), -inf);
}

TEST (LoudnessSeriesTimeline, ReserveSourceKeepsASeriesThatHoldsAValue)
{
    qel::LoudnessSeriesTimeline t;
    t.prepare (1, 64);
    t.at (2, 4, 0)[qel::Target] = -14.0f;
    // Asking for room for the source alone must not discard Target, which already holds a value.
    t.reserveSource (1024);
    EXPECT_TRUE (t.holds (qel::Target));
    EXPECT_FALSE (t.holds (qel::Output));
    EXPECT_EQ (t.at (2, 4, 0)[qel::Target], -14.0f);
    t.at (500, 4, 0)[qel::Target] = -15.0f; // grows the held series along
    EXPECT_EQ (t.find (499, 4, 0)->getMeasurement (qel::Target), -inf);
    EXPECT_EQ (t.find (500, 4, 0)->getMeasurement (qel::Target), -15.0f);
}
