/*
 * Checks how blocks are ranked by their Source value, first on small hand-made timelines and then
 * on a large random one. The rank tests call the ranking directly on a timeline, without an
 * engine, and read the Normal series back. The later tests compare one thread with several, stop a
 * run through its progress callback, and write ranks back into an engine timeline together with
 * its histograms. The cancel flag and the done counter belong to the caller and are shared with
 * the ranking threads.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

// Fills channel 0 only. Output starts at 1 as a marker, so a test can see that ranking puts it
// back to -inf.
LoudnessSeriesTimeline timelineOf (int type, const std::vector<float>& sources, int channels = 1)
{
    LoudnessSeriesTimeline t;
    t.initialize (channels, 0);
    for (int b = 0; b < (int) sources.size(); ++b)
    {
        const auto e = t.at (b, type, 0);
        e[Source] = sources[(size_t) b];
        e[Output] = 1.0f;
    }
    return t;
}

std::vector<float> ranks (const LoudnessSeriesTimeline& t, int type, int channel = 0)
{
    std::vector<float> r;
    for (int b = 0; b < t.getBlockCount(); ++b)
        r.push_back ((*t.find (b, type, channel))[Normal]);
    return r;
}
} // namespace

TEST (Ranking, ExamplesOfTheSourceRange)
{
    struct Case { int type; LoudnessSourceRange range; std::vector<float> sources, expected; };
    const LoudnessSourceRange wide;
    LoudnessSourceRange narrow;
    narrow.minLUFS = -30.0f; narrow.maxLUFS = -10.0f;
    LoudnessSourceRange peaks;  // the LUFS bounds would leave no reference block
    peaks.minLUFS = -80.0f; peaks.maxLUFS = -79.0f; peaks.minDBFS = -30.0f; peaks.maxDBFS = -10.0f;

    // The expected ranks equal the number of reference blocks below a value, divided by the number
    // of reference blocks less one. With bounds -30 and -10, both inclusive, -30, -20 and -10 are
    // the three references: -20 has one below it, 1 / 2 = 0.5, and -5 has three, 3 / 2 = 1.5.
    // Equal values share a rank, and type 3 goes by the dBFS bounds. A single reference block
    // gives 0 throughout, as the divisor would be zero.
    const Case cases[] {
        { 0, wide, { -20.0f, -10.0f, -10.0f }, { 0.0f, 0.5f, 0.5f } },
        { 0, wide, { -40.0f, -inf, -5.0f }, { 0.0f, -inf, 1.0f } },
        { 0, narrow, { -40.0f, -30.0f, -20.0f, -10.0f, -5.0f }, { 0.0f, 0.0f, 0.5f, 1.0f, 1.5f } },
        { 3, peaks, { -40.0f, -30.0f, -20.0f, -10.0f, -5.0f }, { 0.0f, 0.0f, 0.5f, 1.0f, 1.5f } },
        { 0, narrow, { -20.0f, -40.0f, -5.0f }, { 0.0f, 0.0f, 0.0f } },   // one reference block
        { 5, narrow, { -50.0f, -inf }, { -0.0f, -inf } },                  // none
    };
    for (const auto& c : cases)
    {
        auto t = timelineOf (c.type, c.sources);
        std::atomic<bool> cancel { false };
        std::atomic<juce::int64> done { 0 };
        LoudnessOptimization::rank (t, c.type, 0, c.range, cancel, done);
        const auto r = ranks (t, c.type);
        ASSERT_EQ (c.expected.size(), r.size());
        for (size_t i = 0; i < r.size(); ++i)
        {
            EXPECT_EQ (c.expected[i], r[i]) << "type " << c.type << " block " << i;
            // 0.0f and -0.0f compare equal, so the sign needs its own check. With no reference
            // block the divisor is -1, and 0 / -1 gives -0.0.
            EXPECT_EQ (std::signbit (c.expected[i]), std::signbit (r[i]));
            EXPECT_EQ (-inf, (*t.find ((int) i, c.type, 0))[Output]);
            EXPECT_EQ (c.sources[i], (*t.find ((int) i, c.type, 0))[Source]);
        }
        // Silent blocks count as done too, so progress can reach the full total.
        EXPECT_EQ ((juce::int64) c.sources.size(), done.load());
    }
}

TEST (Ranking, BoundedPoolRanksLikeOneThread)
{
    // Eight channels: 6 × 8 + 6 pairs, ranked by at most three threads.
    const int channels = 8, blocks = 3000;
    LoudnessSeriesTimeline t;
    t.initialize (channels, 0);
    juce::Random random (5);
    for (int b = 0; b < blocks; ++b)
        for (int type : LoudnessAnalysis::typeOrder)
            for (int c = 0; c < t.getChannelCount (type); ++c)
                t.at (b, type, c)[Source] = random.nextInt (10) == 0 ? -inf : -60.0f + 60.0f * random.nextFloat();

    // Both runs start from copies of the same unranked timeline, so a difference can only come
    // from the threading.
    auto sequential = t, parallel = t;
    const auto types = LoudnessOptimization::rankedTypes (true, 0);
    std::atomic<bool> cancel { false };
    std::atomic<juce::int64> done { 0 };
    const auto r1 = LoudnessOptimization::rankAll (sequential, types, {}, false, 0, {}, cancel, done);
    // Zero threads means that the calling thread did the ranking itself.
    EXPECT_EQ (0, r1.threads);
    EXPECT_EQ (54, r1.tasks);
    // The counter is reset by the caller before each run; the full total here is 54 × 3000 =
    // 162000 blocks.
    done = 0;
    const auto r3 = LoudnessOptimization::rankAll (parallel, types, {}, true, 3, [] (float) { return true; }, cancel, done);
    EXPECT_EQ (3, r3.threads);
    EXPECT_EQ (54LL * blocks, done.load());
    for (int type : types)
        for (int c = 0; c < t.getChannelCount (type); ++c)
            ASSERT_EQ (ranks (sequential, type, c), ranks (parallel, type, c));

    // A timeline that holds only its Source values, as an analysis leaves it, ranks alike.
    auto sourceOnly = t;
    // Leaves the timeline with Source alone. Ranking then makes Normal, but must not make an
    // Output array just to reset it.
    sourceOnly.reserveSource (0);
    ASSERT_FALSE (sourceOnly.holds (Normal));
    done = 0;
    LoudnessOptimization::rankAll (sourceOnly, types, {}, true, 3, {}, cancel, done);
    EXPECT_FALSE (sourceOnly.holds (Output));
    for (int type : types)
        for (int c = 0; c < t.getChannelCount (type); ++c)
            ASSERT_EQ (ranks (sequential, type, c), ranks (sourceOnly, type, c));

    // A progress callback that says stop cancels the remaining work.
    auto cancelled = t;
    done = 0;
    const auto rc = LoudnessOptimization::rankAll (cancelled, types, {}, true, 1, [] (float) { return false; }, cancel, done,
                                                   std::chrono::microseconds (1));
    // The refusal reaches the workers through the shared flag, which is still set when the call
    // returns.
    EXPECT_TRUE (cancel.load());
    EXPECT_GE (rc.progressCalls, 1);
    EXPECT_LT (done.load(), 54LL * blocks);
}

TEST (Ranking, WriteBackKeepsHistogramsInStep)
{
    auto ranked = timelineOf (0, { -20.0f, -10.0f });
    ranked.at (0, 0, 0)[Normal] = 0.0f;
    ranked.at (1, 0, 0)[Normal] = 1.0f;
    LoudnessSeriesTimeline engine;
    engine.initialize (1, 0);
    engine.at (0, 0, 0)[Normal] = 0.25f;

    LoudnessHistograms h;
    h.prepare (1, -70.0f, 20.0f, 0.01f, &engine);
    h.add (0, 0, Normal, 0.25f);
    // The engine's old rank has to leave the histogram before the new ones enter: 1 counted, less
    // the old 0.25, plus 0 and 1, makes 2. Without the removal the Normal total would be 3 and no
    // longer match the timeline's two blocks.
    LoudnessOptimization::writeBack (ranked, engine, h, { 0 });
    EXPECT_EQ (2, h.getTotal (0, 0, Normal));
    EXPECT_EQ (0, h.sourceCount (0, 0, h.binOf (0.25f)));
    EXPECT_EQ (1.0f, (*engine.find (1, 0, 0))[Normal]);
    EXPECT_EQ (2, h.getTotal (0, 0, Source));
}
