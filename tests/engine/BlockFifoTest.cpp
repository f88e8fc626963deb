/*
 * Checks the per-channel sample queue LoudnessBlockFifo: samples go in with push, are looked at
 * through readPointer and leave with consume. Beside the samples, each channel keeps a list of
 * segments, each a host position and a count, and the tests check that this list stays in step
 * with the samples. A position of -1 means that the samples have no known place in the host's
 * timeline. prepare comes before the first push.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
// Sample i holds start + i, so a value read back from the queue tells which pushed sample it was.
std::vector<float> ramp (int n, float start)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = start + (float) i;
    return v;
}

// Starts at segmentIndex because segments before it are consumed although they may still be in the
// vector. The front segment must already be trimmed by consume for the result to be right.
std::vector<std::pair<juce::int64, int>> liveSegments (const LoudnessBlockFifo<float>& f, int ch)
{
    std::vector<std::pair<juce::int64, int>> out;
    const auto& c = f.getChannel (ch);
    for (size_t i = (size_t) c.segmentIndex; i < c.segments.size(); ++i)
        out.emplace_back (c.segments[i].position, c.segments[i].count);
    return out;
}
} // namespace

TEST (BlockFifo, PrepareThenPrefilledSilenceIsOneUnpositionedSegment)
{
    LoudnessBlockFifo<float> f;
    f.prepare (2, 64, 1000);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (f.available (ch), 0);
        // A null source writes the fill value, here 0.0, instead of copying.
        f.push (ch, nullptr, -1, 300, 0.0f, 1.0f);
        EXPECT_EQ (f.available (ch), 300);
        EXPECT_EQ (liveSegments (f, ch), (std::vector<std::pair<juce::int64, int>> { { -1, 300 } }));
    }
    // Asking for one sample more than the 300 available gives null, not a shorter run.
    EXPECT_EQ (f.readPointer (0, 301), nullptr);
    ASSERT_NE (f.readPointer (0, 300), nullptr);
    EXPECT_EQ (f.readPointer (0, 300)[299], 0.0f);
}

TEST (BlockFifo, SegmentsMergeOnlyWhenPositionsContinue)
{
    struct Case { juce::int64 a, b; std::vector<std::pair<juce::int64, int>> expected; };
    // Both pushes hold 100 samples, so the second continues the first when b is a + 100. Two
    // unpositioned pushes also merge, but an unpositioned one never joins a positioned one.
    const Case cases[] {
        { 0, 100, { { 0, 200 } } },
        { 0, 150, { { 0, 100 }, { 150, 100 } } },
        { -1, -1, { { -1, 200 } } },
        { -1, 0, { { -1, 100 }, { 0, 100 } } },
    };
    for (const auto& c : cases)
    {
        LoudnessBlockFifo<float> f;
        f.prepare (1, 64, 0);
        const auto x = ramp (100, 0.0f);
        f.push (0, x.data(), c.a, 100, 0.0f, 1.0f);
        f.push (0, x.data(), c.b, 100, 0.0f, 1.0f);
        EXPECT_EQ (liveSegments (f, 0), c.expected) << c.a << " " << c.b;
    }
}

TEST (BlockFifo, ConsumedSamplesAreReclaimedWhenAPushNeedsTheirRoom)
{
    // Room for 128 samples (twice the block): a drained channel starts again at the front; a
    // partly consumed one keeps its samples in place until a push needs the room, then the live
    // ones move to the front, in order, without the reserve growing.
    LoudnessBlockFifo<float> f;
    f.prepare (1, 64, 0);
    const auto x = ramp (100, 0.0f);
    const auto capacity = f.getChannel (0).samples.capacity();

    f.push (0, x.data(), 0, 100, 0.0f, 1.0f);
    f.consume (0, 100);
    EXPECT_EQ (f.available (0), 0);
    EXPECT_EQ (f.getChannel (0).readIndex, 0u);

    f.push (0, x.data(), 100, 100, 0.0f, 1.0f);
    f.consume (0, 60);
    EXPECT_EQ (f.getChannel (0).readIndex, 60u);
    EXPECT_EQ (f.available (0), 40);
    EXPECT_EQ (f.readPointer (0, 40)[0], 60.0f);

    // The write end is at 100, and 80 more would reach 180, past the room of 128. Moving the 40
    // live samples to the front makes it 40 + 80 = 120, which fits.
    f.push (0, x.data(), 200, 80, 0.0f, 1.0f);
    EXPECT_EQ (f.getChannel (0).readIndex, 0u);
    ASSERT_EQ (f.available (0), 120);
    const float* live = f.readPointer (0, 120);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ (live[i], i < 40 ? 60.0f + (float) i : (float) (i - 40)) << i;
    EXPECT_EQ (f.getChannel (0).samples.capacity(), capacity);
    // The second push began at 100 and lost 60 samples, so its rest starts at 160 and ends at 200,
    // just where the third push begins; the two merge.
    EXPECT_EQ (liveSegments (f, 0), (std::vector<std::pair<juce::int64, int>> { { 160, 120 } }));

    LoudnessBlockFifo<float> h;
    h.prepare (1, 64, 0);
    h.push (0, x.data(), 0, 100, 0.0f, 1.0f);
    h.push (0, x.data(), 200, 100, 0.0f, 1.0f); // a jump: second segment
    // Takes all 100 samples of the first segment and 50 of the second, whose position moves from
    // 200 to 250.
    h.consume (0, 150);
    EXPECT_EQ (liveSegments (h, 0), (std::vector<std::pair<juce::int64, int>> { { 250, 50 } }));
}

TEST (BlockFifo, GainAndFill)
{
    LoudnessBlockFifo<double> f;
    f.prepare (1, 4, 0);
    const double x[] { 1.0, 2.0, 3.0, 4.0 };
    // The gain scales copied samples, 4.0 * 0.5 = 2.0, but not the fill value: 7.0 arrives
    // unscaled in the next push.
    f.push (0, x, -1, 4, 0.0, 0.5f);
    f.push (0, nullptr, -1, 2, 7.0, 0.5f);
    const double* p = f.readPointer (0, 6);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p[0], 0.5);
    EXPECT_EQ (p[3], 2.0);
    EXPECT_EQ (p[5], 7.0);
}

TEST (BlockFifo, SegmentBreaks)
{
    LoudnessBlockFifo<float> f;
    f.prepare (1, 10, 0);
    const auto x = ramp (30, 0.0f);
    f.push (0, x.data(), 0, 30, 0.0f, 1.0f);

    EXPECT_TRUE (f.hasSegmentBreak (0));   // expected −1, starts at 0
    // Without a count, consume takes one block of 10, so the next expected position is 10, then
    // 20, and the 30 samples are gone after three calls.
    f.consume (0);
    EXPECT_FALSE (f.hasSegmentBreak (0));
    f.consume (0);
    EXPECT_FALSE (f.hasSegmentBreak (0));
    f.consume (0);

    f.push (0, x.data(), 1000, 10, 0.0f, 1.0f); // the host jumped
    EXPECT_TRUE (f.hasSegmentBreak (0));
    f.consume (0);

    f.push (0, x.data(), 1010, 5, 0.0f, 1.0f);
    f.push (0, x.data(), 5000, 5, 0.0f, 1.0f);
    EXPECT_TRUE (f.hasSegmentBreak (0));   // the first live segment is shorter than a block

    LoudnessBlockFifo<float> empty;
    empty.prepare (1, 10, 0);
    EXPECT_FALSE (empty.hasSegmentBreak (0));
}

TEST (BlockFifo, HugeAndNegativePositionsAreSafe)
{
    LoudnessBlockFifo<float> f;
    f.prepare (1, 10, 0);
    const auto x = ramp (10, 0.0f);
    // The start itself fits in 64 bits, but start + 10 does not, so the end of the segment cannot
    // be computed.
    f.push (0, x.data(), std::numeric_limits<juce::int64>::max() - 3, 10, 0.0f, 1.0f);
    f.push (0, x.data(), -48000, 10, 0.0f, 1.0f);
    f.push (0, x.data(), std::numeric_limits<juce::int64>::min(), 10, 0.0f, 1.0f);
    EXPECT_EQ (f.available (0), 30);
    // Positions that cannot be continued count as no position at all.
    EXPECT_EQ (f.frontPosition (0), -1);
    // The front position of -1 equals the position expected before anything was consumed, so there
    // is no break.
    EXPECT_FALSE (f.hasSegmentBreak (0));
    f.consume (0, 30);
    EXPECT_EQ (f.available (0), 0);
}
