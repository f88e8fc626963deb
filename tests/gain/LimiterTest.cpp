#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace qel;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int bs = 48;

/** A look-ahead ring of peak measurements (sample peak, type 4, and linked sample peak, type 9). */
struct PeakRing
{
    LoudnessTimeline timeline;
    int rowCount;

    PeakRing (int rows, int channels = 1) : rowCount (rows)
    {
        timeline.initialize (channels, rows);
    }

    void set (int row, float peak, int channel = 0, int type = 4, int slot = 0)
    {
        timeline.at (row, type, channel).values[(size_t) slot] = peak;
    }

    LoudnessTimelineCursor cursor (int row = 0) const
    {
        LoudnessTimelineCursor c;
        c.timeline = &timeline;
        c.row = row;
        c.rowCount = rowCount;
        c.counter = 100;
        return c;
    }
};

LoudnessLimiterState makeState (float threshold, float ceiling, float currentGain)
{
    LoudnessLimiterState s;
    s.prepare (16);
    s.threshold = threshold;
    s.ceiling = ceiling;
    s.currentGain = currentGain;
    return s;
}
} // namespace

TEST (LoudnessRunningMax, MatchesABruteForceWindow)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-60.0f, 0.0f);
    LoudnessRunningMax window;
    window.prepare (9);

    for (int size = 1; size <= 9; ++size)
    {
        window.reset (size);
        EXPECT_EQ (window.getMax(), -inf);
        std::deque<float> brute;
        for (int i = 0; i < 200; ++i)
        {
            const float v = i % 17 == 0 ? -inf : dist (rng);
            window.push (v);
            brute.push_back (v);
            if ((int) brute.size() > size)
                brute.pop_front();
            ASSERT_EQ (window.getMax(), *std::max_element (brute.begin(), brute.end())) << size << " " << i;
        }
    }

    window.reset (50);
    EXPECT_EQ (window.getWindowSize(), 9);   // limited to the prepared room
    window.push (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (window.getMax(), -inf);
}

TEST (LookaheadLimiter, ThresholdBelowTheCeilingAddsMakeUpGain)
{
    PeakRing ring (8);
    for (int r = 0; r < 8; ++r)
        ring.set (r, -40.0f);
    auto s = makeState (-6.0f, -1.0f, 0.0f);
    float target = -3.0f;
    EXPECT_FALSE (s.scan (&target, bs, 3, 1, true, [&] (int o) { return valueAtOffset (ring.cursor(), o, 0, 4, 0); }));
    EXPECT_EQ (target, 2.0f);
    EXPECT_EQ (s.immediateReduction, 0.0f);
    // With nothing loud ahead, the headroom of 38.99 dB spread over the furthest two blocks.
    EXPECT_FLOAT_EQ (s.slopeLimit, (-1.01f + 40.0f) / (2.0f * bs));
}

TEST (LookaheadLimiter, ImmediateReductionOfTheExcessStopsTheScan)
{
    struct Case { float peak0, peak1, gain, reduction; };
    const Case cases[] {
        { -10.0f, 2.0f, 0.0f, -1.01f - 2.0f },     // the next block exceeds
        { 1.0f, -20.0f, 0.0f, -2.01f },            // the current block exceeds
        { -3.0f, -20.0f, 3.0f, -1.01f },           // the gain pushes it over
    };
    for (const auto& c : cases)
    {
        PeakRing ring (8);
        ring.set (0, c.peak0);
        ring.set (1, c.peak1);
        ring.set (3, 30.0f);   // a later, larger peak is not looked at
        auto s = makeState (-1.0f, -1.0f, c.gain);
        float target = 0.0f;
        EXPECT_TRUE (s.scan (&target, bs, 5, 1, true, [&] (int o) { return valueAtOffset (ring.cursor(), o, 0, 4, 0); }));
        EXPECT_FLOAT_EQ (s.immediateReduction, c.reduction) << c.peak0 << " " << c.peak1;
        EXPECT_EQ (s.slopeLimit, 0.0f);
    }

    // Up to the ceiling itself (0.01 dB above ceiling - 0.01) there is no immediate reduction.
    PeakRing ring (8);
    ring.set (0, -1.005f);
    auto s = makeState (-1.0f, -1.0f, 0.0f);
    float target = 0.0f;
    s.scan (&target, bs, 3, 1, true, [&] (int o) { return valueAtOffset (ring.cursor(), o, 0, 4, 0); });
    EXPECT_EQ (s.immediateReduction, 0.0f);
    EXPECT_NEAR (s.slopeLimit, -0.005f / bs, 1e-8f);
}

TEST (LookaheadLimiter, SlopeReachesTheCeilingBeforeAPeakThreeBlocksAhead)
{
    PeakRing ring (10);
    for (int r = 0; r < 10; ++r)
        ring.set (r, -50.0f);
    ring.set (3, -1.0f + 6.0f);
    for (int count : { 3, 4, 6 })
    {
        auto s = makeState (-1.0f, -1.0f, 0.0f);
        float target = 0.0f;
        EXPECT_TRUE (s.scan (&target, bs, count, 1, true, [&] (int o) { return valueAtOffset (ring.cursor(), o, 0, 4, 0); }));
        EXPECT_FLOAT_EQ (s.slopeLimit, -6.01f / (2.0f * bs)) << count;
        EXPECT_EQ (s.immediateReduction, 0.0f);
    }
    // Two blocks of look-ahead do not see it yet.
    auto s = makeState (-1.0f, -1.0f, 0.0f);
    float target = 0.0f;
    EXPECT_FALSE (s.scan (&target, bs, 2, 1, true, [&] (int o) { return valueAtOffset (ring.cursor(), o, 0, 4, 0); }));
    EXPECT_GT (s.slopeLimit, 0.0f);
}

TEST (LookaheadLimiter, ChannelStepModesTypesAndPublishedCeiling)
{
    PeakRing ring (8, 2);
    ring.set (1, 3.0f, 0, 9);    // linked sample peak
    ring.set (1, -30.0f, 1, 4);  // channel 1's own sample peak is quiet
    LoudnessLimiterState s = makeState (0, 0, 0);
    LoudnessLimiterSettings settings;
    settings.limiterMode = LoudnessLimiterSettings::peak;
    settings.threshold = settings.ceiling = -1.0f;
    settings.lookaheadMs = 3.0f;

    float published = 0.0f;
    LoudnessLimiterContext ctx;
    ctx.loudnessType = 5;   // linked: the limiter reads the linked peak on channel 0
    ctx.channel = 1;
    ctx.sampleRate = 48000.0f;
    ctx.blockSize = bs;
    ctx.budgetSamples = 4800;
    ctx.publishedCeiling = &published;

    float target = 0.0f;
    EXPECT_TRUE (limitChannel (s, settings, ring.cursor(), ctx, target));
    EXPECT_FLOAT_EQ (s.immediateReduction, -4.01f);
    EXPECT_EQ (published, -1.0f);

    ctx.loudnessType = 0;   // per channel: channel 1's own peaks
    EXPECT_TRUE (limitChannel (s, settings, ring.cursor(), ctx, target));
    EXPECT_EQ (s.immediateReduction, 0.0f);

    settings.limiterMode = LoudnessLimiterSettings::disabled;
    EXPECT_FALSE (limitChannel (s, settings, ring.cursor(), ctx, target));
    EXPECT_EQ (s.slopeLimit, inf);
    EXPECT_EQ (s.immediateReduction, 0.0f);
    EXPECT_EQ (published, -inf);

    settings.limiterMode = LoudnessLimiterSettings::truePeak;
    ctx.bypass = true;
    published = 0.0f;
    EXPECT_FALSE (limitChannel (s, settings, ring.cursor(), ctx, target));
    EXPECT_EQ (s.slopeLimit, inf);
    EXPECT_EQ (published, -inf);
}

TEST (LookaheadLimiter, SidechainReadsTheProgramPeaksWhenKnown)
{
    PeakRing ring (8);
    ring.set (1, -20.0f, 0, 4, 0);   // detector
    ring.set (1, 2.0f, 0, 4, 1);     // program
    ring.set (2, 4.0f, 0, 4, 0);     // detector only: the program has no value there

    auto run = [&] (bool sidechain)
    {
        auto s = makeState (-1.0f, -1.0f, 0.0f);
        float target = 0.0f;
        limitGain (s, ring.cursor(), 4, 0, 5.0f * bs, 0.0f, &target, sidechain, bs);
        return s;
    };
    EXPECT_FLOAT_EQ (run (true).immediateReduction, -3.01f);
    EXPECT_EQ (run (false).immediateReduction, 0.0f);
    EXPECT_FLOAT_EQ (run (false).slopeLimit, -5.01f / bs);   // the detector's peak two blocks ahead
}

// Peaks further ahead than the rows written in this pass are unknown; the limiter's look-ahead is
// limited to the budget and stale rows from an earlier cycle of the ring never limit.
TEST (LookaheadLimiter, NeverReadsRowsNotWrittenInThisPass)
{
    PeakRing ring (6);
    for (int r = 0; r < 6; ++r)
        ring.set (r, -40.0f);
    ring.set (3, 20.0f);   // stale: from the previous cycle of the ring
    const auto cursor = LoudnessTimelineCursor::forRing (ring.timeline, 0, 2, 6, 50);

    auto s = makeState (-1.0f, -1.0f, 0.0f);
    float target = 0.0f;
    limitGain (s, cursor, 4, 0, 40.0f * 48.0f, 0.0f, &target, false, bs);
    EXPECT_EQ (s.immediateReduction, 0.0f);
    EXPECT_GT (s.slopeLimit, 0.0f);

    // The step clamps a 40 ms look-ahead to a budget of two blocks.
    LoudnessLimiterSettings settings;
    settings.limiterMode = LoudnessLimiterSettings::peak;
    settings.threshold = settings.ceiling = -1.0f;
    settings.lookaheadMs = 40.0f;
    LoudnessLimiterContext ctx;
    ctx.sampleRate = 48000.0f;
    ctx.blockSize = bs;
    ctx.budgetSamples = 2 * bs;
    auto full = ring.cursor();   // even a cursor that trusts every row: the budget holds
    float t = 0.0f;
    limitChannel (s, settings, full, ctx, t);
    EXPECT_EQ (s.immediateReduction, 0.0f);
    EXPECT_GT (s.slopeLimit, 0.0f);

    // With no budget at all only the current block is known.
    ring.set (1, 20.0f);
    const auto noBudget = LoudnessTimelineCursor::forRing (ring.timeline, 0, 0, 2, 50);
    limitGain (s = makeState (-1, -1, 0), noBudget, 4, 0, 144.0f, 0.0f, &target, false, bs);
    EXPECT_EQ (s.immediateReduction, 0.0f);
}

// Synthetic streams: each block writes the newest row of the ring, the limiter scans it, and a
// ramp that honours the immediate reduction and the slope limit moves the gain. The peak of every
// block, raised by the highest gain within that block, never exceeds the ceiling. With a look-ahead
// of two blocks or more, the slope limit alone brings the gain down before a peak arrives: after
// the first block no immediate reduction is needed.
TEST (LookaheadLimiter, CeilingHoldsOnSyntheticStreams)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> uni (0.0f, 1.0f);

    for (int run = 0; run < 60; ++run)
    {
        const int ahead = 1 + run % 5;                      // budget in blocks
        const int rowCount = 2 * ahead + 2;
        const float ceiling = -0.3f - 3.0f * uni (rng);
        const float threshold = ceiling - 6.0f * uni (rng);
        const int rampBlocks = run % 3;                     // 0: jumps
        const int blocks = 400;

        std::vector<float> peaks ((size_t) (blocks + ahead + 1));
        for (auto& p : peaks)
            p = uni (rng) < 0.1f ? -10.0f + 20.0f * uni (rng) : -40.0f + 25.0f * uni (rng);

        LoudnessTimeline ring;
        ring.initialize (1, rowCount);
        for (int r = 0; r <= ahead; ++r)
            ring.at (r, 4, 0).values[0] = peaks[(size_t) r];

        LoudnessLimiterState state;
        state.prepare (rowCount);
        LoudnessLimiterSettings settings;
        settings.limiterMode = LoudnessLimiterSettings::peak;
        settings.threshold = threshold;
        settings.ceiling = ceiling;
        settings.lookaheadMs = (float) ((run % 4) * ahead * bs) / 48.0f;   // within and beyond the budget
        LoudnessLimiterContext ctx;
        ctx.sampleRate = 48000.0f;
        ctx.blockSize = bs;
        ctx.budgetSamples = ahead * bs;
        const int scanned = juce::jlimit (1, ahead, (run % 4) * ahead);

        float gain = 0.0f, wanted = 0.0f;
        for (int k = 0; k < blocks; ++k)
        {
            if (k > 0)
                ring.at ((k + ahead) % rowCount, 4, 0).values[0] = peaks[(size_t) (k + ahead)];
            const auto cursor = LoudnessTimelineCursor::forRing (ring, k % rowCount, (k + ahead) % rowCount, rowCount, (uint64_t) k);

            wanted = juce::jlimit (-20.0f, 20.0f, wanted + 4.0f * (uni (rng) - 0.5f));
            float target = wanted;
            ctx.channelGain = gain;
            limitChannel (state, settings, cursor, ctx, target);
            if (k > 0 && scanned >= 2)
            {
                ASSERT_EQ (state.immediateReduction, 0.0f) << "run " << run << " block " << k << " ahead " << ahead
                    << " gain " << gain << " peaks " << peaks[(size_t) k] << " " << peaks[(size_t) k + 1] << " " << peaks[(size_t) k + 2]
                    << " " << peaks[(size_t) k + 3] << " ceiling " << ceiling << " threshold " << threshold << " ramp " << rampBlocks;
            }

            // The ramp: starts from the reduced gain and moves towards the target at the ballistics'
            // speed, within the slope limit.
            const float start = gain + state.immediateReduction;
            float slope = rampBlocks == 0 ? (target > start ? inf : (target < start ? -inf : 0.0f))
                                          : (target - start) / (float) (rampBlocks * bs);
            applySlopeLimit (start, target, slope, bs, state.slopeLimit);
            const float end = std::isinf (slope) ? target
                                                 : (slope > 0 ? juce::jmin (start + bs * slope, target) : juce::jmax (start + bs * slope, target));
            const float highest = std::isinf (slope) ? end : juce::jmax (start, end);

            ASSERT_LE (peaks[(size_t) k] + highest, ceiling + 1e-3f)
                << "run " << run << " block " << k << " ahead " << ahead << " gain " << gain << " reduction "
                << state.immediateReduction << " slope limit " << state.slopeLimit;
            gain = end;
        }
    }
}

TEST (LookaheadLimiter, SlopeLimitOnTheRamp)
{
    struct Case { float current, target, slope, limit, targetOut, slopeOut; };
    const Case cases[] {
        { -10.0f, 0.0f, inf, 0.001f, -10.0f + 0.048f, 0.001f },      // a rise is capped
        { -10.0f, -9.99f, inf, 0.001f, -9.99f, inf },                 // a rise within the limit stays
        { 0.0f, 0.0f, 0.0f, -0.1f, -4.8f, -0.1f },                    // a settled gain is pulled down
        { 0.0f, -1.0f, -inf, -0.1f, -4.8f, -inf },                    // a jump down goes far enough
        { 0.0f, -1.0f, -0.5f, -0.1f, -4.8f, -0.5f },                  // a fast attack goes far enough
        { 0.0f, -6.0f, -inf, -0.1f, -6.0f, -inf },                    // a deeper target stays
        { 0.0f, -10.0f, -0.05f, -0.1f, -10.0f, -0.1f },               // a slow attack falls at the limit
        { 0.0f, 5.0f, 0.5f, inf, 5.0f, 0.5f },                        // no limit
    };
    for (const auto& c : cases)
    {
        float target = c.target, slope = c.slope;
        applySlopeLimit (c.current, target, slope, bs, c.limit);
        EXPECT_FLOAT_EQ (target, c.targetOut) << c.current << " " << c.target << " " << c.slope << " " << c.limit;
        EXPECT_EQ (slope, c.slopeOut) << c.current << " " << c.target << " " << c.slope << " " << c.limit;
    }
}

TEST (LimiterMeter, ReductionFollowsTheLimiterAndDecaysWithTheGain)
{
    LoudnessLimiterMeterFeature meter;
    LoudnessLimiterState s;

    meter.active = false;
    meter.preTarget = 0.0f;
    EXPECT_EQ (meter.updateReduction (2, -5.0f, -5.0f, s), 0.0f);
    EXPECT_EQ (meter.reduction.size(), 3u);

    meter.active = true;
    s.immediateReduction = -3.0f;
    EXPECT_EQ (meter.updateReduction (0, 0.0f, -3.0f, s), 3.0f);
    s.immediateReduction = 0.0f;
    EXPECT_EQ (meter.updateReduction (0, -4.0f, -2.0f, s), 4.0f);   // the limiter lowered the target
    EXPECT_EQ (meter.updateReduction (0, 0.0f, -1.5f, s), 1.5f);    // decays with the gain
    EXPECT_EQ (meter.updateReduction (0, 0.0f, -2.0f, s), 1.5f);    // never grows while decaying
    EXPECT_EQ (meter.updateReduction (0, 0.0f, -0.0005f, s), 0.0005f);
    EXPECT_EQ (meter.updateReduction (0, 0.0f, 0.0f, s), 0.0f);     // within 0.001 dB: off
    EXPECT_EQ (meter.updateReduction (0, 0.0f, -inf, s), 0.0f);
}
