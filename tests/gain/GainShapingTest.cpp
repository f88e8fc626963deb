/*
 * Checks the steps that shape a channel's gain block by block: dithered rounding of the target
 * gain, hold times, attack and release times around a low-level threshold, and the swinging vibe
 * target. Much of the behaviour depends on LoudnessChannelGainState, which carries dither, gate
 * position and vibe direction from one block to the next. The tests therefore pass one record
 * through consecutive calls, and take a new one where history must not leak in. Times are given in
 * samples, and the gate tests use 480-sample blocks at 48 kHz, so one block is 10 ms.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <random>

using namespace qel;

namespace
{
// As a gain in dB, -inf means silence; as an attack time, +inf keeps the gain from falling.
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST (GainQuantiser, SeedsAndFirstDitherValues)
{
    EXPECT_EQ (LoudnessGainQuantiser::seedFor (0), 0x9E3779B9u ^ 0xA5A5A5A5u);
    EXPECT_EQ (LoudnessGainQuantiser::seedFor (0), 999480348u);
    EXPECT_EQ (LoudnessGainQuantiser::seedFor (1), 2580240087u);
    // The second call feeds on the first result, giving the two draws that one dither value uses
    // up.
    EXPECT_EQ (LoudnessGainQuantiser::next (999480348u), 1648160404u);
    EXPECT_EQ (LoudnessGainQuantiser::next (1648160404u), 36453635u);

    LoudnessGainQuantiser q { ballisticsNaturalDithered, 1.0f };
    LoudnessChannelGainState rec;
    float t = -3.4f;
    q.quantise (rec, 0, t, -3.0f, 0, false);
    EXPECT_EQ (rec.ditherBlock, 0);
    // One quantise call advanced the state by two draws, from the seed for index 0 to the second
    // value above.
    EXPECT_EQ (rec.ditherState, 36453635u);
    // This equals (1648160404 - 36453635) / 2^32 * 0.125: the difference of the two draws, scaled
    // to half of the 0.25 dB step.
    EXPECT_FLOAT_EQ (rec.ditherValue, 0.046906840f);
    // The distance from the current gain is -0.4; with dither it is -0.353, or -1.41 steps, which
    // rounds to -1 step: -3.0 - 0.25.
    EXPECT_FLOAT_EQ (t, -3.25f);

    // The same block reuses the value; the next block draws a new one.
    t = -3.4f;
    q.quantise (rec, 0, t, -3.0f, 0, false);
    EXPECT_FLOAT_EQ (rec.ditherValue, 0.046906840f);
    q.quantise (rec, 0, t, -3.0f, 1, false);
    EXPECT_FLOAT_EQ (rec.ditherValue, -0.078352645f);
}

TEST (GainQuantiser, RoundsToWholeStepsFromTheCurrentGain)
{
    struct Case { int type; float strength, dither, current, target, expected; bool bypass; };
    // The step is strength * 0.25 dB, and the result is current + round ((target + dither -
    // current) / step) * step. In the first row (-0.4 + 0.1) / 0.25 = -1.2 gives one step down; in
    // the second, -0.5 / 0.25 gives two. The target passes unchanged for the direct types, zero
    // strength, bypass, or an infinite gain on either side, where a step count would have no
    // meaning.
    const Case cases[] {
        { ballisticsNaturalDithered, 1.0f, 0.1f, -3.0f, -3.4f, -3.25f, false },
        { ballisticsInertialDithered, 1.0f, -0.1f, -3.0f, -3.4f, -3.5f, false },
        { ballisticsNaturalDithered, 1.0f, 0.0f, -3.1f, 2.0f, 1.9f, false },
        { ballisticsNaturalDithered, 0.04f, 0.004f, 0.0f, 0.0f, 0.0f, false },
        { ballisticsNaturalDirect, 1.0f, 0.1f, -3.0f, -3.4f, -3.4f, false },
        { ballisticsInertialDirect, 1.0f, 0.1f, -3.0f, -3.4f, -3.4f, false },
        { ballisticsNaturalDithered, 0.0f, 0.1f, -3.0f, -3.4f, -3.4f, false },
        { ballisticsNaturalDithered, 1.0f, 0.1f, -3.0f, -3.4f, -3.4f, true },
        { ballisticsNaturalDithered, 1.0f, 0.1f, -inf, -3.4f, -3.4f, false },
        { ballisticsNaturalDithered, 1.0f, 0.1f, -3.0f, -inf, -inf, false },
    };
    for (const auto& c : cases)
    {
        LoudnessChannelGainState rec;
        rec.ditherState = 1;
        rec.ditherBlock = 5;          // this block's dither is already drawn
        rec.ditherValue = c.dither;
        float t = c.target;
        LoudnessGainQuantiser { c.type, c.strength }.quantise (rec, 0, t, c.current, 5, c.bypass);
        EXPECT_FLOAT_EQ (t, c.expected) << c.type << " " << c.strength << " " << c.current << " " << c.target;
    }

    // Over many blocks: whole steps from the current gain, never more than one step from the target.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> gain (-30.0f, 30.0f);
    LoudnessGainQuantiser q { ballisticsNaturalDithered, 0.6f };
    const float step = 0.6f * 0.25f;
    LoudnessChannelGainState rec;
    // The block number rises each time, so each pass draws new dither while the record carries the
    // generator state on.
    for (uint64_t block = 0; block < 5000; ++block)
    {
        const float current = gain (rng), target = gain (rng);
        float t = target;
        q.quantise (rec, 3, t, current, block, false);
        // Half a step of dither plus at most half a step of rounding error gives the one-step
        // limit checked below; the factor 1.001 there only absorbs float error.
        ASSERT_LE (std::abs (rec.ditherValue), step * 0.5f);
        const float steps = (t - current) / step;
        ASSERT_NEAR (steps, std::round (steps), 1e-3f);
        ASSERT_LE (std::abs (t - target), step * 1.001f);
    }
}

TEST (Ballistics, ReleaseHoldByUnit)
{
    struct Case { int units; float samples, ms, percent, lookaheadMs, expected; };
    // Unit 0 takes samples and rounds up, so 12.2 gives 13. Unit 1 takes milliseconds: 10 ms * 48
    // = 480. Unit 2 gives 0 whatever the other values are. Unit 3 takes a percentage of the
    // lookahead's magnitude, so 50% of either 20 or -20 ms is 10 ms, or 480 samples. An unknown
    // unit such as 7 is read as samples. Negative, NaN and values too large for an int all give 0
    // instead of reaching the integer conversion.
    const Case cases[] {
        { 0, 12.2f, 0, 0, 0, 13 },
        { 1, 0, 10.0f, 0, 0, 480 },
        { 1, 0, 5.0f, 0, 0, 240 },
        { 2, 500, 500, 50, 20, 0 },
        { 3, 0, 0, 50.0f, 20.0f, 480 },
        { 3, 0, 0, 50.0f, -20.0f, 480 },
        { 7, 64.0f, 10.0f, 0, 0, 64 },
        { 0, -12.0f, 0, 0, 0, 0 },
        { 1, 0, -3.0f, 0, 0, 0 },
        { 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0 },
        { 0, 1e20f, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getReleaseHoldSamples (c.units, c.samples, c.ms, c.percent, c.lookaheadMs, 48000.0f), c.expected)
            << c.units << " " << c.samples << " " << c.ms;
}

namespace
{
// The gate times differ from the dynamics times of 480 and 2400, so a result shows which set was
// chosen. Gate and dynamics directions are crossed: a closing gate lowers the gain, which is the
// dynamics' attack.
LoudnessBallisticsSettings gateSettings (int attackMode, int releaseMode, float holdMs)
{
    LoudnessBallisticsSettings s;
    s.attack = 480;
    s.release = 2400;
    s.sampleRate = 48000.0f;
    s.blockSize = 480;
    s.lowLevelType = LoudnessTransferCurve::lowLevelGate;
    s.gate.attackMode = attackMode;
    s.gate.releaseMode = releaseMode;
    s.gate.attackMs = 20.0f;      // 960 samples: shapes the dynamics release
    s.gate.releaseMs = 100.0f;    // 4800 samples: shapes the dynamics attack
    s.gate.attackHoldMs = holdMs;
    s.gate.releaseHoldMs = holdMs;
    return s;
}
} // namespace

TEST (Ballistics, RecordAndLowLevelBypass)
{
    LoudnessBallisticsSettings s;
    s.ballisticsType = ballisticsInertialDirect;
    s.rateMode = 2;
    s.attack = 480;
    s.release = 2400;
    s.attackHold = 10;
    s.releaseHold = 20;
    s.attackRate = 15.0f;
    s.releaseRate = 25.0f;
    s.sampleRate = 44100.0f;
    s.lowLevelType = LoudnessTransferCurve::lowLevelBypass;
    LoudnessChannelGainState gate;

    // The level is above the -40 threshold, so the settings must arrive unchanged; their distinct
    // values expose swapped fields.
    auto b = assembleBallistics (s, gate, -30.0f, -40.0f);
    EXPECT_EQ (b.ballisticsType, ballisticsInertialDirect);
    EXPECT_EQ (b.rateMode, 2);
    EXPECT_EQ (b.attack, 480.0f);
    EXPECT_EQ (b.release, 2400.0f);
    EXPECT_EQ (b.attackHold, 10);
    EXPECT_EQ (b.releaseHold, 20);
    EXPECT_EQ (b.attackRate, 15.0f);
    EXPECT_EQ (b.releaseRate, 25.0f);
    EXPECT_EQ (b.sampleRate, 44100.0f);

    // Below the source range the gain may not go down; the release still works.
    b = assembleBallistics (s, gate, -50.0f, -40.0f);
    EXPECT_EQ (b.attack, inf);
    EXPECT_EQ (b.release, 2400.0f);

    // The vibe check skips the low-level handling; Makeup and Hold change nothing.
    s.vibeActive = true;
    EXPECT_EQ (assembleBallistics (s, gate, -50.0f, -40.0f).attack, 480.0f);
    s.vibeActive = false;
    // The level is still below the threshold, where bypass gave an infinite attack, so 480 shows
    // that these modes leave it alone.
    for (int mode : { LoudnessTransferCurve::lowLevelMakeup, LoudnessTransferCurve::lowLevelHold })
    {
        s.lowLevelType = mode;
        EXPECT_EQ (assembleBallistics (s, gate, -50.0f, -40.0f).attack, 480.0f);
    }
}

TEST (LowLevelGate, MsModeWithoutHoldSwitchesAtOnce)
{
    const auto s = gateSettings (gateModeMs, gateModeMs, 0.0f);
    LoudnessChannelGainState gate;
    // Crosses the threshold in both directions and stays below it once, so both the switch and the
    // steady state are covered.
    const float levels[] { -30, -50, -50, -30, -60, -20 };
    for (float level : levels)
    {
        const auto b = assembleBallistics (s, gate, level, -40.0f);
        const bool below = level < -40.0f;
        EXPECT_EQ (b.attack, below ? 4800.0f : 480.0f) << level;   // the gate's release time
        EXPECT_EQ (b.release, below ? 960.0f : 2400.0f) << level;  // the gate's attack time
    }

    // sync keeps the dynamics' times.
    const auto sync = gateSettings (gateModeSync, gateModeSync, 0.0f);
    // Reuses the record that ms mode has just changed, which shows that sync ignores the state
    // left in it.
    for (float level : levels)
    {
        const auto b = assembleBallistics (sync, gate, level, -40.0f);
        EXPECT_EQ (b.attack, 480.0f);
        EXPECT_EQ (b.release, 2400.0f);
    }
}

TEST (LowLevelGate, MsModeWithHoldSwitchesAfterTheHold)
{
    const auto s = gateSettings (gateModeMs, gateModeMs, 30.0f);   // 1440 samples: 3 blocks of 480
    // A new record counts as having just come up from below, so even the first blocks above must
    // wait out the hold. The fourth call is the first with 3 * 480 = 1440 samples behind it. Both
    // loops need this same record, as the second starts from the settled state above.
    LoudnessChannelGainState gate;
    std::vector<float> attacks;
    for (int block = 0; block < 4; ++block)
        attacks.push_back (assembleBallistics (s, gate, -30.0f, -40.0f).attack);
    for (int block = 0; block < 5; ++block)
        attacks.push_back (assembleBallistics (s, gate, -50.0f, -40.0f).attack);
    // Above: the gate time until the hold has passed; below: the dynamics time until it has passed.
    EXPECT_EQ (attacks, (std::vector<float> { 4800, 4800, 4800, 480, 480, 480, 480, 4800, 4800 }));
}

TEST (LowLevelGate, MsSoftCrossfadesOverTheHoldAndMirrorsAQuickReturn)
{
    const auto s = gateSettings (gateModeMsSoft, gateModeMsSoft, 100.0f);   // 4800 samples: 10 blocks
    LoudnessChannelGainState gate;
    // Twelve blocks exceed the ten-block hold, so the crossfade has fully settled on the dynamics'
    // times before the level drops.
    for (int block = 0; block < 12; ++block)
        assembleBallistics (s, gate, -30.0f, -40.0f);
    EXPECT_EQ (assembleBallistics (s, gate, -30.0f, -40.0f).attack, 480.0f);

    // Below the threshold the attack moves linearly from 480 to the gate's 4800 within ten blocks.
    for (int block = 0; block <= 10; ++block)
    {
        // The position is taken before the block is added: the first block below still gives 480,
        // and the eleventh is the first to reach 4800. At block 3 the attack is 0.7 * 480 + 0.3 *
        // 4800 = 1776 and the release 0.7 * 2400 + 0.3 * 960 = 1968.
        const float t = (float) block / 10.0f;
        const auto b = assembleBallistics (s, gate, -50.0f, -40.0f);
        EXPECT_NEAR (b.attack, (1 - t) * 480.0f + t * 4800.0f, 0.01f) << block;
        EXPECT_NEAR (b.release, (1 - t) * 2400.0f + t * 960.0f, 0.01f) << block;
    }

    // A return above after four blocks below starts from the mirrored position: the time goes on
    // from where the crossfade stood (0.4 after four blocks) instead of jumping back.
    LoudnessChannelGainState quick;
    for (int block = 0; block < 12; ++block)
        assembleBallistics (s, quick, -30.0f, -40.0f);
    float last = 0.0f;
    for (int block = 0; block < 4; ++block)
        last = assembleBallistics (s, quick, -50.0f, -40.0f).attack;
    // The fourth block below reports 0.3, the position at its start, and leaves the crossfade at
    // 0.4.
    EXPECT_NEAR (last, 0.7f * 480.0f + 0.3f * 4800.0f, 0.01f);
    // Turning back at 0.4 counts as 0.6 of the way up, so the attack is 0.6 * 480 + 0.4 * 4800 =
    // 2208. The next block falls to 1776. Restarting the hold from zero would instead jump to
    // 4800.
    EXPECT_NEAR (assembleBallistics (s, quick, -30.0f, -40.0f).attack, 0.6f * 480.0f + 0.4f * 4800.0f, 0.01f);
    EXPECT_NEAR (assembleBallistics (s, quick, -30.0f, -40.0f).attack, 0.7f * 480.0f + 0.3f * 4800.0f, 0.01f);
}

TEST (VibeCheck, SwingsBetweenMinusAndPlusSixDecibels)
{
    LoudnessChannelGainState rec;
    // The first swing goes down, which is why even entries in turns are expected at -6.
    EXPECT_TRUE (rec.vibeDown);

    // A gain that moves 1.5 dB per block towards the vibe target.
    float gain = 0.0f;
    std::vector<float> turns;
    // Reaching -6 from 0 takes four blocks and each full swing of 12 dB takes eight, so forty
    // blocks hold five turns.
    for (int block = 0; block < 40; ++block)
    {
        const float target = rec.vibeDown ? -6.0f : 6.0f;
        // The clamp stops the gain exactly on the target. Multiples of 1.5 are exact in binary, so
        // the turning points can be compared with EXPECT_EQ.
        gain = target < gain ? juce::jmax (target, gain - 1.5f) : juce::jmin (target, gain + 1.5f);
        const bool before = rec.vibeDown;
        // Runs after the gain has moved, so a turn affects the target from the next block on.
        updateVibeDirection (rec, gain, target);
        if (rec.vibeDown != before)
            turns.push_back (gain);
    }
    ASSERT_GE (turns.size(), 4u);
    for (size_t i = 0; i < turns.size(); ++i)
        EXPECT_EQ (turns[i], i % 2 == 0 ? -6.0f : 6.0f);

    // Within 0.01 dB it turns; farther it does not; an infinite gain changes nothing.
    LoudnessChannelGainState r;
    updateVibeDirection (r, -5.98f, -6.0f);
    EXPECT_TRUE (r.vibeDown);
    // -inf lies beyond the downward target and would count as arrived if infinite gains were not
    // excluded.
    updateVibeDirection (r, -inf, -6.0f);
    EXPECT_TRUE (r.vibeDown);
    updateVibeDirection (r, -5.995f, -6.0f);
    EXPECT_FALSE (r.vibeDown);
    // The gain is 1 dB past the target, far outside 0.01 dB, yet it turns: on the way up, being
    // above the target is enough.
    updateVibeDirection (r, 3.0f, 2.0f);   // a target below +6 (the limiter lowered it) counts as arrived
    EXPECT_TRUE (r.vibeDown);
}
