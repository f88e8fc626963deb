// Running sum, running extremum and window pool: checked against direct calculation.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using qel::PluginRunningExtremum;
using qel::PluginRunningSum;
using qel::PluginWindowPool;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int windowLengths[] { 2, 4, 7, 441, 882 };
constexpr int numChannels = 3;
constexpr int valuesPerChannel = 4411;
constexpr int pushedPerChannel = 4410;

bool near (double a, double b, double tol = 1.0e-5) { return a == b || std::abs (a - b) < tol; }

// One sliding-extremum suite: the maximum (isMax) or the minimum variant.
void runExtremumSuite (juce::Random& random, bool isMax)
{
    PluginRunningExtremum tracker;

    if (isMax)
        tracker.prepareMax (16384, numChannels);
    else
        tracker.prepareMin (16384, numChannels);

    auto better = [isMax] (float a, float b) { return isMax ? std::max (a, b) : std::min (a, b); };

    for (int w : windowLengths)
    {
        std::vector<std::vector<float>> x ((size_t) numChannels);

        for (auto& channel : x)
            for (int i = 0; i < valuesPerChannel; ++i)
                channel.push_back (random.nextFloat());

        for (int pass = 0; pass < 2; ++pass)
        {
            tracker.setWindow (w);
            tracker.reset();

            for (int i = 0; i < pushedPerChannel; ++i)
                for (int c = 0; c < numChannels; ++c)
                {
                    const float v = x[(size_t) c][(size_t) i];

                    if (isMax)
                        tracker.pushMax (v, c);
                    else
                        tracker.pushMin (v, c);

                    ASSERT_EQ (tracker.getNewest (c), v) << "expected running extremum to retain its latest sample";

                    float expected = v;
                    for (int j = std::max (0, i - w + 1); j <= i; ++j)
                        expected = better (expected, x[(size_t) c][(size_t) j]);

                    ASSERT_TRUE (near (tracker.getWindowExtremum (c), expected))
                        << "expected running extremum to match direct calculation (w=" << w << ", i=" << i << ")";
                }
        }

        tracker.setWindow (w / 2);
        std::vector<float> noted;

        for (int c = 0; c < numChannels; ++c)
        {
            float expected = isMax ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
            for (int j = pushedPerChannel - w / 2; j < pushedPerChannel; ++j)
                expected = better (expected, x[(size_t) c][(size_t) j]);

            ASSERT_TRUE (near (tracker.getWindowExtremum (c), expected))
                << "expected shrinking a running extremum to expire old samples (w=" << w << ")";
            noted.push_back (tracker.getWindowExtremum (c));
        }

        tracker.setWindow (w);

        for (int c = 0; c < numChannels; ++c)
            ASSERT_TRUE (near (tracker.getWindowExtremum (c), noted[(size_t) c]))
                << "expected growing a running extremum to preserve retained samples (w=" << w << ")";
    }
}

void runSumSuite (juce::Random& random)
{
    for (int w : windowLengths)
    {
        PluginRunningSum sum;
        sum.prepare (w, numChannels);

        std::vector<std::vector<double>> x ((size_t) numChannels);

        for (auto& channel : x)
            for (int i = 0; i < valuesPerChannel; ++i)
                channel.push_back (random.nextDouble());

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int i = 0; i < pushedPerChannel; ++i)
                for (int c = 0; c < numChannels; ++c)
                {
                    sum.push (x[(size_t) c][(size_t) i], c);

                    double expected = 0.0;
                    for (int j = std::max (0, i - w + 1); j <= i; ++j)
                        expected += x[(size_t) c][(size_t) j];

                    ASSERT_TRUE (near (sum.getSum (c), expected))
                        << "expected running sum to match direct calculation (w=" << w << ", i=" << i << ")";
                }

            sum.restart (0);
        }
    }
}
} // namespace

TEST (RunningStatistics, MaximumMinimumAndSumMatchDirectCalculation)
{
    juce::Random random (0x51454C);
    runExtremumSuite (random, true);
    runExtremumSuite (random, false);
    runSumSuite (random);
}

TEST (RunningSum, WindowOfFourWithInfinity)
{
    PluginRunningSum s;
    s.prepare (4, 1);

    const double expected[] { 1, 3, 6, 10, 14 };
    for (int i = 0; i < 5; ++i)
    {
        s.push (i + 1.0, 0);
        EXPECT_EQ (s.getSum (0), expected[i]);
    }

    s.push (-inf, 0);   // the 2 leaves, the -inf adds nothing
    EXPECT_EQ (s.getSum (0), 12.0);

    for (double v : { 10.0, 20.0, 30.0 })
        s.push (v, 0);
    EXPECT_EQ (s.getSum (0), 60.0);   // window -inf, 10, 20, 30

    s.push (40.0, 0);                 // the -inf leaves without changing the sum
    EXPECT_EQ (s.getSum (0), 100.0);
}

TEST (RunningSum, RestartAndSetWindow)
{
    PluginRunningSum s;
    s.prepare (4, 1);
    for (double v : { 1.0, 2.0, 3.0, 4.0 })
        s.push (v, 0);

    s.restart (2);
    EXPECT_EQ (s.getSum (0), 7.0);
    s.push (5.0, 0);
    EXPECT_EQ (s.getSum (0), 12.0);   // nothing leaves while the window refills
    s.push (6.0, 0);
    EXPECT_EQ (s.getSum (0), 18.0);
    s.push (7.0, 0);
    EXPECT_EQ (s.getSum (0), 22.0);   // 4 + 5 + 6 + 7

    PluginRunningSum t;
    t.prepare (4, 1);
    for (double v : { 1.0, 2.0, 3.0, 4.0 })
        t.push (v, 0);
    t.setWindow (2);
    EXPECT_EQ (t.getSum (0), 7.0);
    t.push (5.0, 0);
    EXPECT_EQ (t.getSum (0), 9.0);

    // A window that was restarted counts only its newest values: shrinking it must not
    // subtract values its sum never held.
    PluginRunningSum u;
    u.prepare (4, 1);
    for (double v : { 1.0, 2.0, 3.0, 4.0 })
        u.push (v, 0);
    u.restart (1);                    // counts 4 only
    u.setWindow (3);
    EXPECT_EQ (u.getSum (0), 4.0);
    u.push (5.0, 0);
    u.push (6.0, 0);
    EXPECT_EQ (u.getSum (0), 15.0);
    u.push (7.0, 0);
    EXPECT_EQ (u.getSum (0), 18.0);   // 5 + 6 + 7
}

TEST (RunningSum, WindowOfZeroStaysEmpty)
{
    PluginRunningSum s;
    s.prepare (0, 2);
    s.push (3.0, 0);
    s.pushFast (4.0, 1);
    EXPECT_EQ (s.getSum (0), 0.0);
    EXPECT_EQ (s.getSum (1), 0.0);
}

TEST (RunningSum, NoDriftAndSilenceSumsToZero)
{
    // Loud and quiet values of very different size, then digital silence: the sum of a
    // window holding only zeros is exactly 0, and no residue of the loud values stays.
    juce::Random random (17);
    PluginRunningSum s;
    const int w = 4800;
    s.prepare (w, 1);
    std::vector<double> values;

    for (int i = 0; i < 20 * w; ++i)
    {
        const double scale = (i / 1000) % 2 == 0 ? 1.0e6 : 1.0e-6;
        values.push_back (random.nextDouble() * scale);
        s.pushFast (values.back(), 0);
    }

    double direct = 0.0;
    for (size_t i = values.size() - (size_t) w; i < values.size(); ++i)
        direct += values[i];
    EXPECT_NEAR (s.getSum (0), direct, std::abs (direct) * 1.0e-9);

    for (int i = 0; i < w; ++i)
        s.pushFast (0.0, 0);
    EXPECT_EQ (s.getSum (0), 0.0);

    s.pushFast (1.0e-20, 0);
    EXPECT_EQ (s.getSum (0), 1.0e-20);
}

TEST (RunningSum, RestartedSumsMatchDirectSumsAcrossGrowth)
{
    juce::Random random (99);
    PluginRunningSum s;
    const int w = 37;
    s.prepare (w, 1);
    std::vector<double> x;
    int countedFrom = 0;   // index of the oldest value the sum counts after a restart

    for (int i = 0; i < 2000; ++i)
    {
        if (i % 173 == 0)
        {
            const int n = random.nextInt (w + 5);
            s.restart (n);
            countedFrom = std::max (0, (int) x.size() - std::min (n, w));
        }

        x.push_back (random.nextDouble());
        s.push (x.back(), 0);

        const int first = std::max (countedFrom, (int) x.size() - w);
        double direct = 0.0;
        for (int j = first; j < (int) x.size(); ++j)
            direct += x[(size_t) j];
        ASSERT_NEAR (s.getSum (0), direct, 1.0e-9) << i;
    }
}

TEST (RunningExtremum, WindowOfThreeAndEqualValues)
{
    PluginRunningExtremum m;
    m.prepareMax (3, 1);
    const float in[] { 5, 1, 2, 3 };
    const float expected[] { 5, 5, 5, 3 };
    for (int i = 0; i < 4; ++i)
    {
        m.pushMax (in[i], 0);
        EXPECT_EQ (m.getWindowExtremum (0), expected[i]);
    }
    EXPECT_EQ (m.getExtremum (0), 5.0f);

    // Equal values: the newest copy stays, so the value survives as long as its newest copy.
    m.reset();
    for (float v : { 7.0f, 7.0f, 1.0f, 1.0f })
        m.pushMax (v, 0);
    EXPECT_EQ (m.getWindowExtremum (0), 7.0f);
    m.pushMax (0.0f, 0);
    EXPECT_EQ (m.getWindowExtremum (0), 1.0f);

    PluginRunningExtremum n;
    n.prepareMin (3, 1);
    const float expectedMin[] { 5, 1, 1, 1 };
    for (int i = 0; i < 4; ++i)
    {
        n.pushMin (in[i], 0);
        EXPECT_EQ (n.getWindowExtremum (0), expectedMin[i]);
    }
    n.reset();
    EXPECT_EQ (n.getWindowExtremum (0), std::numeric_limits<float>::infinity());
    EXPECT_EQ (n.getExtremum (0), std::numeric_limits<float>::infinity());
}

TEST (RunningExtremum, ShrinkingDropsOldEntriesAndPositionWraps)
{
    PluginRunningExtremum m;
    m.prepareMax (4, 1);
    for (float v : { 9.0f, 8.0f, 2.0f, 1.0f })
        m.pushMax (v, 0);
    m.setWindow (2);
    EXPECT_EQ (m.getWindowExtremum (0), 2.0f);

    // clear() keeps the capacity; many pushes wrap nothing visible.
    m.clear (2);
    for (int i = 0; i < 100000; ++i)
        m.pushMax ((float) (i % 7), 0);
    EXPECT_EQ (m.getWindowExtremum (0), std::max ((float) (99998 % 7), (float) (99999 % 7)));
}

TEST (WindowPool, WindowsKeepTheirSamples)
{
    for (int interval : { 128, 256 })
        for (int blockSize : { 1, 2, 3, 7 })
            for (int windowCount : { 5, 10, 16 })
                for (int channelCount : { 1, 2, 3 })
                {
                    const auto label = "interval=" + std::to_string (interval) + ", blockSize=" + std::to_string (blockSize)
                                     + ", windowCount=" + std::to_string (windowCount) + ", channelCount=" + std::to_string (channelCount);
                    PluginWindowPool pool;
                    pool.prepare (interval, blockSize, windowCount, channelCount);

                    std::vector<std::vector<float*>> windows ((size_t) windowCount);

                    for (int k = 0; k < windowCount; ++k)
                    {
                        std::vector<float> block ((size_t) blockSize, (float) k);

                        for (int c = 0; c < channelCount; ++c)
                        {
                            pool.push (c, block.data());
                            windows[(size_t) k].push_back (pool.getCurrent (c));
                        }
                    }

                    for (int k = 0; k < windowCount; ++k)
                        for (int c = 0; c < channelCount; ++c)
                        {
                            float* w = windows[(size_t) k][(size_t) c];
                            ASSERT_NE (w, nullptr) << "expected window allocation: " << label;
                            ASSERT_EQ (reinterpret_cast<uintptr_t> (w) % 64, 0u) << "expected aligned window allocation: " << label;

                            for (int s = 0; s < interval; ++s)
                            {
                                const int p = (k + 1) * blockSize - interval + s;
                                const float expected = p < 0 ? 0.0f : (float) (p / blockSize);
                                ASSERT_EQ (w[s], expected) << "expected isolated window samples: " << label;
                            }

                            pool.release (c, w);
                        }
                }
}

TEST (WindowPool, StrideExhaustionAndRolling)
{
    PluginWindowPool pool;
    pool.prepare (128, 1, 2, 1);
    EXPECT_EQ (pool.getStride(), 128);
    pool.prepare (130, 1, 2, 1);
    EXPECT_EQ (pool.getStride(), 160);

    pool.prepare (128, 1, 2, 1);
    float v = 1.0f;
    pool.push (0, &v);
    auto* first = pool.getCurrent (0);
    pool.push (0, &v);
    auto* second = pool.getCurrent (0);
    EXPECT_NE (first, nullptr);
    EXPECT_NE (second, nullptr);
    EXPECT_NE (first, second);
    pool.push (0, &v);
    EXPECT_EQ (pool.getCurrent (0), nullptr);   // every slot taken

    pool.release (0, first);
    pool.push (0, &v);
    EXPECT_EQ (pool.getCurrent (0), first);     // last released, first handed out

    pool.prepare (128, 1, 300, 1);
    for (int i = 0; i < 200; ++i)
    {
        float s = (float) i;
        pool.push (0, &s);
    }
    for (int s = 0; s < 128; ++s)
        ASSERT_EQ (pool.getRolling (0)[s], (float) (200 - 128 + s));

    pool.push (0, nullptr);
    EXPECT_EQ (pool.getRolling (0)[127], 0.0f);
}

TEST (RunningSum, FollowingARingSumsExactlyAsAnOwnRing)
{
    // A sum that follows its owner's ring reads the values leaving the window back from that
    // ring; it must give, to the last bit, the sums of a running sum that keeps those values
    // itself, for every window length up to the whole ring (where the leaving frame is the
    // one just written over), across restarts, new lengths and exact resyncs, and alongside
    // a window with a ring of its own in the same push.
    constexpr int channels = 2, ringFrames = 600;
    juce::Random random (2111);

    for (const int length : { 1, 37, 300, 585, 599, 600 })
    {
        std::vector<double> ring ((size_t) (ringFrames * channels), 0.0), before;
        PluginRunningSum follower, own, alongside, alongsideReference;
        follower.prepareFollowing (length, channels, ring.data(), (size_t) ringFrames);
        own.prepare (length, channels, ringFrames);
        alongside.prepare (41, channels);
        alongsideReference.prepare (41, channels);
        ASSERT_TRUE (follower.isFollowing());
        EXPECT_EQ (follower.getStorageBytes(), 0u);

        // Restarts and new lengths in the first calls; then long enough without them for the
        // periodic exact sums to fall due, also in the middle of a write.
        size_t at = 0;
        for (int call = 0; call < 1200; ++call)
        {
            // The owner writes a run of frames (never across the ring's end), then pushes it.
            const size_t n = std::min ((size_t) random.nextInt (70) + 1, (size_t) ringFrames - at);
            before.assign (ring.begin() + (std::ptrdiff_t) (at * channels), ring.begin() + (std::ptrdiff_t) ((at + n) * channels));
            for (size_t i = 0; i < n * channels; ++i)
                ring[at * channels + i] = call % 50 < 10 ? 0.0 : random.nextDouble();

            for (int c = 0; c < channels; ++c)
            {
                PluginRunningSum* windows[] { &follower, &alongside };
                PluginRunningSum::pushValues (windows, 2, c, ring.data() + at * channels + (size_t) c, n, channels,
                                              before.data() + c);
                for (size_t i = 0; i < n; ++i)
                {
                    own.pushFast (ring[(at + i) * channels + (size_t) c], c);
                    alongsideReference.pushFast (ring[(at + i) * channels + (size_t) c], c);
                }
                ASSERT_EQ (follower.getSum (c), own.getSum (c)) << "length " << length << ", call " << call;
                ASSERT_EQ (follower.getNumCounted (c), own.getNumCounted (c));
                ASSERT_EQ (alongside.getSum (c), alongsideReference.getSum (c));
            }
            at = (at + n) % (size_t) ringFrames;

            if (call % 61 == 60 && call < 400)
            {
                const int k = random.nextInt (length + 1);
                follower.restart (k);
                own.restart (k);
            }
            if ((call % 97 == 96 && call < 400) || call == 400)
            {
                const int w = call == 400 ? length : 1 + random.nextInt (length);
                follower.setWindow (w);
                own.setWindow (w);
            }
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ (follower.getSum (c), own.getSum (c)) << "length " << length << ", after call " << call;
        }
    }
}

TEST (RunningSum, TwoChannelPushMatchesPushingEachChannel)
{
    // Two neighbouring channels pushed together must leave every sum, to the last bit, as
    // pushing one channel and then the other does: while the channels stand together, when
    // one holds only zeros and the other does not, across restarts, new lengths, exact
    // resyncs, window lengths up to the whole ring (leaving values from what a write
    // replaced), and for a window with a ring of its own alongside. The pair is channels 1
    // and 2 of three, so that the second channel's place in the interleaved write matters.
    constexpr int channels = 3, ringFrames = 600;
    juce::Random random (4127);

    for (const int length : { 1, 37, 300, 599, 600 })
    {
        std::vector<double> ring ((size_t) (ringFrames * channels), 0.0), before;
        PluginRunningSum follower, alongside, followerReference, alongsideReference;
        follower.prepareFollowing (length, channels, ring.data(), (size_t) ringFrames);
        followerReference.prepareFollowing (length, channels, ring.data(), (size_t) ringFrames);
        alongside.prepare (41, channels);
        alongsideReference.prepare (41, channels);

        size_t at = 0;
        for (int call = 0; call < 1200; ++call)
        {
            const size_t n = std::min ((size_t) random.nextInt (70) + 1, (size_t) ringFrames - at);
            before.assign (ring.begin() + (std::ptrdiff_t) (at * channels), ring.begin() + (std::ptrdiff_t) ((at + n) * channels));
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < (size_t) channels; ++c)
                {
                    // Silent stretches: all channels together, and channel 2 alone.
                    const bool silent = call % 50 < 10 || (c == 2 && call % 70 >= 55);
                    ring[(at + i) * channels + c] = silent ? 0.0 : random.nextDouble();
                }

            // The references first: they read the same ring, and the leaving values of the
            // longest windows come from `before`, which neither push changes.
            for (int c = 0; c < channels; ++c)
            {
                PluginRunningSum* reference[] { &followerReference, &alongsideReference };
                PluginRunningSum::pushValues (reference, 2, c, ring.data() + at * channels + (size_t) c, n, channels,
                                              before.data() + c);
            }

            PluginRunningSum* windows[] { &follower, &alongside };
            PluginRunningSum::pushValues (windows, 2, 0, ring.data() + at * channels, n, channels, before.data());
            PluginRunningSum::pushValuesTwoChannels (windows, 1, ring.data() + at * channels + 1, n, channels,
                                                     before.data() + 1);

            for (int c = 0; c < channels; ++c)
            {
                ASSERT_EQ (follower.getSum (c), followerReference.getSum (c)) << "length " << length << ", call " << call << ", channel " << c;
                ASSERT_EQ (follower.getNumCounted (c), followerReference.getNumCounted (c));
                ASSERT_EQ (alongside.getSum (c), alongsideReference.getSum (c)) << "length " << length << ", call " << call << ", channel " << c;
                ASSERT_EQ (alongside.getNumCounted (c), alongsideReference.getNumCounted (c));
            }
            at = (at + n) % (size_t) ringFrames;

            if (call % 61 == 60 && call < 400)
            {
                const int k = random.nextInt (length + 1);
                follower.restart (k);
                followerReference.restart (k);
            }
            if ((call % 97 == 96 && call < 400) || call == 400)
            {
                const int w = call == 400 ? length : 1 + random.nextInt (length);
                follower.setWindow (w);
                followerReference.setWindow (w);
            }
        }
    }
}

TEST (RunningSum, ExactSumsOfARestartAreTheFourLaneSums)
{
    // An exact sum adds the j-th counted value (oldest first) into partial sum j % 4, the last
    // k % 4 into the first, leaves infinities out and combines (p0 + p1) + (p2 + p3): so it
    // depends on the values alone, whatever the ring's wrap. Zeros, infinities, NaN-free
    // values of very different size, and counts on both sides of the wrap and of a multiple of 4.
    juce::Random random (4711);
    const int w = 203;
    PluginRunningSum s;
    s.prepare (w, 1, 256);
    std::vector<double> x;

    for (int i = 0; i < 900; ++i)
    {
        const int kind = random.nextInt (9);
        const double v = kind == 0 ? 0.0 : (kind == 1 ? -std::numeric_limits<double>::infinity()
                                       : (kind == 2 ? std::numeric_limits<double>::infinity()
                                       : (kind == 3 ? -0.0 : random.nextDouble() * std::pow (10.0, random.nextInt (12) - 6))));
        x.push_back (v);
        s.push (v, 0);

        if (i % 7 != 0)
            continue;

        const int k = std::min ({ random.nextInt (w + 1), (int) x.size(), w });
        s.restart (k);

        double partial[4] { 0.0, 0.0, 0.0, 0.0 };
        bool anyNonZero = false;
        const size_t quads = (size_t) k & ~(size_t) 3;

        for (size_t j = 0; j < (size_t) k; ++j)
        {
            const double value = x[x.size() - (size_t) k + j];
            const bool finite = ! std::isinf (value);
            partial[j < quads ? j & 3 : 0] += finite ? value : 0.0;
            anyNonZero = anyNonZero || (finite && value != 0.0);
        }

        const double expected = anyNonZero ? (partial[0] + partial[1]) + (partial[2] + partial[3]) : 0.0;
        ASSERT_EQ (s.getSum (0), expected) << "after " << x.size() << ", counting " << k;
        ASSERT_EQ (std::signbit (s.getSum (0)), std::signbit (expected)) << "after " << x.size() << ", counting " << k;
    }
}
