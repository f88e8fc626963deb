/*
 * Checks the level conversions, peak search, dB ramps, crossfades and the gain stage with
 * ballistics against values worked out by hand. Most inputs are constant, often 1, so the output
 * shows the gain factor or blend ratio directly. The ramp processors take a current value, a
 * target and a step per sample, and return the value they reached. applyLoudnessGain sits one
 * level above: it derives the slope from times, rates, holds and a limit, updates the caller's
 * current and target levels, and keeps its history in a LoudnessRampState, so a second call on one
 * GainRun also checks what the first left behind.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <limits>

using namespace qel;

namespace
{
// Negated it is the level of silence in dB; as a slope limit it means that nothing is limited.
constexpr float inf = std::numeric_limits<float>::infinity();

float db (float factor) { return 20.0f * std::log10 (factor); }
} // namespace

TEST (LevelConversions, Formulas)
{
    // With true the scale is shifted by 0.691 dB, so -0.691 maps to 10^0 = 1; with false it is 0
    // dB that maps to 1.
    EXPECT_EQ (loudnessToGain (-0.691f, true), 1.0f);
    EXPECT_EQ (gainToLoudness (1.0f, true), -0.691f);
    EXPECT_EQ (gainToLoudness (0.0f, false), -inf);
    EXPECT_EQ (gainToLoudness (-1.0f, false), -inf);
    EXPECT_EQ (loudnessToGain (-inf, false), 0.0f);
    EXPECT_EQ (loudnessToGain (0.0f, false), 1.0f);
    EXPECT_FLOAT_EQ (loudnessToGain (-6.0f, false), std::pow (10.0f, -0.3f));

    // Mean squares are powers, so the exponent is divided by 10 instead of 20: -23 gives 10^((-23
    // + 0.691) / 10), about 0.00588.
    EXPECT_DOUBLE_EQ (lufsToMeanSquare (-0.691), 1.0);
    EXPECT_NEAR (meanSquareToLufs (lufsToMeanSquare (-23.0)), -23.0, 1.0e-12);
    EXPECT_EQ (meanSquareToLufs (0.0), -std::numeric_limits<double>::infinity());
    // A running sum that drifted below zero reads as silence, not as NaN.
    EXPECT_EQ (meanSquareToLufs (-1.0e-18), -std::numeric_limits<double>::infinity());

    EXPECT_EQ (dbToGainAboveFloor (-80.0f, -70.0f), 0.0f);
    // The floor itself already counts as silence: -70 gives 0, not 10^-3.5. Above the floor the
    // plain formula holds, so -20 gives 10^-1.
    EXPECT_EQ (dbToGainAboveFloor (-70.0f, -70.0f), 0.0f);
    EXPECT_FLOAT_EQ (dbToGainAboveFloor (-20.0f, -70.0f), 0.1f);
}

TEST (LevelConversions, RoundUp)
{
    // Multiples stay as they are, zero included: 4848 is 101 * 48, while 65 moves up to 2 * 64.
    const std::array<std::array<int, 3>, 5> cases { { { 0, 64, 0 }, { 1, 64, 64 }, { 64, 64, 64 }, { 65, 64, 128 }, { 4848, 48, 4848 } } };
    for (auto [a, b, expected] : cases)
        EXPECT_EQ (roundUp (a, b), expected) << a << ", " << b;
}

//==============================================================================
template <typename T>
void checkPeakMagnitude()
{
    // The lanes and the tail must together see every sample, and leave NaNs out as a running
    // std::max from 0 does: the peak at every position of blocks of every length around the
    // lane width, with NaNs, an infinity, negative zero and negative peaks about.
    const auto running = [] (const T* x, int n)
    {
        // The argument order below matters: std::max returns its first argument when the
        // comparison is false, as it is with a NaN, so m survives. Swapped, a NaN would replace
        // the maximum.
        T m = 0;
        for (int i = 0; i < n; ++i)
            m = std::max (m, std::abs (x[i]));
        return m;
    };
    const T nan = std::numeric_limits<T>::quiet_NaN();

    for (int n = 0; n <= 35; ++n)
        for (int at = 0; at < n; ++at)
            for (const T peak : { T (-0.75), T (0.5), std::numeric_limits<T>::infinity(), T (-0.0) })
            {
                std::vector<T> x ((size_t) n);
                // The background stays at or below 0.06 in magnitude, so a planted 0.75, 0.5 or
                // infinity is the maximum wherever it lands. With a planted negative zero the
                // background decides the result.
                for (int i = 0; i < n; ++i)
                    x[(size_t) i] = i % 5 == 3 ? nan : T (0.01) * (T) (i % 7) * (i % 2 == 0 ? T (1) : T (-1));
                x[(size_t) at] = peak;
                const T expected = running (x.data(), n);
                const T got = peakMagnitude (x.data(), n);
                // Comparing bytes tells 0.0 from -0.0, which == would treat as equal.
                ASSERT_EQ (std::memcmp (&got, &expected, sizeof (T)), 0) << "n " << n << ", peak at " << at << ": " << got << " vs " << expected;
            }

    // With length 0 the pointer must not be read, so null is allowed here.
    EXPECT_EQ (peakMagnitude<T> (nullptr, 0), T (0));
}

TEST (LevelConversions, PeakMagnitudeMatchesARunningMaximum)
{
    checkPeakMagnitude<float>();
    checkPeakMagnitude<double>();
}

TEST (LoudnessRampProcessor, SelfCheckAtTheProductBlockSizes)
{
    // An empty list of messages means success. The second call runs just when the expectation
    // fails, to print what went wrong.
    for (int n : { 44, 32, 16384 })
        EXPECT_TRUE (checkRampProcessor (n, 100).isEmpty()) << "block size " << n << ": "
                                                              << checkRampProcessor (n).joinIntoString (", ");
}

TEST (LoudnessRampProcessor, FallingRampInDb)
{
    std::vector<float> in (8, 1.0f), out (8);
    // The step is applied before each sample, so the first one is already at -1 dB. The sixth
    // reaches -6 dB and the rest hold it; the returned level is the target itself, without
    // rounding error.
    const float reached = LoudnessRampProcessor::process (in.data(), out.data(), 0.0f, -6.0f, -1.0f, 8, false);
    EXPECT_EQ (reached, -6.0f);

    const float expected[] { -1, -2, -3, -4, -5, -6, -6, -6 };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (db (out[i]), expected[i], 1.0e-5) << i;
}

TEST (LoudnessRampProcessor, RisingRampInPlaceAndDoubleVariant)
{
    std::vector<float> buffer (5, 0.5f);
    // Input and output share one buffer. The levels are -2, -1, 0, 0, 0 dB, so the first factor is
    // 10^(-2/20) = 10^-0.1 and the last sample keeps its value exactly.
    EXPECT_EQ (LoudnessRampProcessor::process (buffer.data(), buffer.data(), -3.0f, 0.0f, 1.0f, 5, false), 0.0f);
    EXPECT_FLOAT_EQ (buffer[0], 0.5f * std::pow (10.0f, -0.1f));
    EXPECT_EQ (buffer[4], 0.5f);

    std::vector<double> in (4, 2.0), out (4);
    // Four steps of 2.5 cover the 10 dB exactly: the first sample is at -17.5 dB and the last at
    // -10 dB, a factor of 10^-0.5.
    EXPECT_EQ (LoudnessRampProcessor::process (in.data(), out.data(), -20.0, -10.0, 2.5, 4), -10.0);
    EXPECT_DOUBLE_EQ (out[0], 2.0 * std::pow (10.0, -17.5 * 0.05));
    EXPECT_DOUBLE_EQ (out[3], 2.0 * std::pow (10.0, -0.5));
}

TEST (LoudnessRampProcessor, NonFiniteFactorsNeverReachTheAudio)
{
    std::vector<float> in (4, 1.0f), out (4, 7.0f);
    // 1000 dB is a factor of 10^50, which overflows float to infinity. The samples become 0
    // instead, while the returned level stays 1000. The 7.0 in the output beforehand shows that
    // zeros were really written.
    EXPECT_EQ (LoudnessRampProcessor::process (in.data(), out.data(), 1000.0f, 1000.0f, 0.0f, 4, false), 1000.0f);
    for (float x : out)
        EXPECT_EQ (x, 0.0f);

    EXPECT_EQ (LoudnessRampProcessor::process (in.data(), out.data(), -inf, -inf, 0.0f, 4, true), -inf);
    for (float x : out)
        EXPECT_EQ (x, 0.0f);

    // No samples: the current level comes back and nothing is written.
    out.assign (4, 7.0f);
    EXPECT_EQ (LoudnessRampProcessor::process (in.data(), out.data(), -3.0f, 0.0f, 1.0f, 0, false), -3.0f);
    EXPECT_EQ (out[0], 7.0f);
}

TEST (PluginRampProcessor, Crossfade)
{
    const std::vector<float> from (6, 0.0f), to (6, 1.0f);
    std::vector<float> out (6);
    // Fading from zeros to ones makes each output sample equal to the ratio used for it. The ratio
    // advances first, so sample 0 gets 0.25 and sample 3 reaches 1.
    EXPECT_EQ (PluginRampProcessor::process (0.0f, 1.0f, 0.25f, 6, { out.data(), from.data(), to.data() }), 1.0f);
    EXPECT_EQ (out, (std::vector<float> { 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f }));

    EXPECT_EQ (PluginRampProcessor::process (1.0f, 0.5f, -0.25f, 6, { out.data(), from.data(), to.data() }), 0.5f);
    EXPECT_EQ (out, (std::vector<float> { 0.75f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }));

    // A ratio above 1 is limited to 1, in the returned value as well as in the blend.
    EXPECT_EQ (PluginRampProcessor::process (1.5f, 1.5f, 0.0f, 6, { out.data(), from.data(), to.data() }), 1.0f);
    EXPECT_EQ (out[5], 1.0f);
    EXPECT_EQ (PluginRampProcessor::process (0.3f, 1.0f, 0.1f, 0, { out.data(), from.data(), to.data() }), 0.3f);
}

TEST (PluginRampProcessor, CommonCrossfadeCases)
{
    for (int n : { 44, 32, 16384 })
    {
        const std::vector<float> from ((size_t) n, 0.0f), to ((size_t) n, 1.0f);
        std::vector<float> out ((size_t) n);

        for (float r : { 0.0f, 0.5f, 1.0f })
        {
            // A constant ratio must come out exactly, hence no tolerance.
            EXPECT_EQ (PluginRampProcessor::process (r, r, 0.0f, n, { out.data(), from.data(), to.data() }), r);
            for (float x : out)
                ASSERT_EQ (x, r);
        }

        const float d = 1.0f / (float) n;
        // These steps end exactly on the last sample, reach the end halfway through the block, or
        // stop at half the range; the negative ones fall from 1.
        for (float step : { d, 2.0f * d, 0.5f * d, -d, -2.0f * d })
        {
            const float start = step >= 0.0f ? 0.0f : 1.0f;
            const float target = juce::jlimit (0.0f, 1.0f, start + (float) n * step);
            EXPECT_NEAR (PluginRampProcessor::process (start, target, step, n, { out.data(), from.data(), to.data() }), target, 1.0e-6f);

            for (int i = 0; i < n; ++i)
            {
                // Sample i has taken i + 1 steps. For n = 32 and a step of 2/32, sample 15 arrives
                // at 1 and the later ones are held there.
                float expected = start + (float) (i + 1) * step;
                expected = step > 0.0f ? std::min (expected, target) : std::max (expected, target);
                ASSERT_NEAR (out[(size_t) i], juce::jlimit (0.0f, 1.0f, expected), 1.0e-6f) << "n " << n << " step " << step << " i " << i;
            }
        }
    }
}

//==============================================================================
namespace
{
// Attack and release are counted in samples here, as are the times passed to run. Holds, rates and
// the rate mode keep their defaults unless a test sets them.
LoudnessBallistics naturalBallistics (float attack, float release)
{
    LoudnessBallistics b;
    b.ballisticsType = 1;
    b.attack = attack;
    b.release = release;
    b.sampleRate = 48000.0f;
    return b;
}

// Keeps one ramp state across calls; a fresh GainRun starts without history.
struct GainRun
{
    LoudnessRampState state;
    std::vector<float> in = std::vector<float> (512, 1.0f);
    std::vector<float> out = std::vector<float> (512);

    // Both levels are references because the gain stage writes them back. The result is the slope
    // in dB per sample.
    float run (float& current, float& target, int n, double now, const LoudnessBallistics& b, float limit = inf)
    {
        return applyLoudnessGain (state, in.data(), out.data(), n, current, target, limit, now, b);
    }
};
} // namespace

TEST (ApplyGain, SettledPathMultipliesAndForgetsTimes)
{
    GainRun g;
    g.state.lastDownTime = 10.0;
    g.state.lastUpTime = 20.0;
    g.state.slope = 0.5f;
    float c = -6.0f, t = -6.0005f;

    // A gap of 0.0005 dB counts as settled: the level snaps to the target, the slope is 0 and the
    // stored movement times become infinite.
    EXPECT_EQ (g.run (c, t, 64, 1000.0, naturalBallistics (100, 100)), 0.0f);
    EXPECT_EQ (c, -6.0005f);
    EXPECT_EQ (g.out[0], std::pow (10.0f, -6.0005f * 0.05f));
    EXPECT_EQ (g.out[63], g.out[0]);
    EXPECT_EQ (g.state.lastDownTime, std::numeric_limits<double>::infinity());
    EXPECT_EQ (g.state.lastUpTime, std::numeric_limits<double>::infinity());
    EXPECT_EQ (g.state.slope, 0.0f);

    // Double samples use a double-precision factor.
    LoudnessRampState state;
    std::vector<double> in (16, 1.0), out (16);
    float cd = -6.0f, td = -6.0f;
    applyLoudnessGain (state, in.data(), out.data(), 16, cd, td, inf, 0.0, naturalBallistics (1, 1));
    EXPECT_EQ (out[15], std::pow (10.0, -6.0 * 0.05));

    // Silence as target gives the factor 0.
    float cs = -inf, ts = -inf;
    // Subtracting one negative infinity from the other gives NaN, so equal silent levels cannot be
    // recognised by their difference alone.
    g.run (cs, ts, 8, 0.0, naturalBallistics (1, 1));
    EXPECT_EQ (g.out[0], 0.0f);
}

TEST (ApplyGain, NaturalAndInertialBallistics)
{
    GainRun g;
    auto b = naturalBallistics (1000, 1000);
    float c = -10.0f, t = 0.0f;
    // A distance of 10 dB over 1000 samples is 0.01 dB per sample, so 100 samples bring the level
    // to -9 dB.
    EXPECT_FLOAT_EQ (g.run (c, t, 100, 0.0, b), 0.01f);
    EXPECT_NEAR (c, -9.0f, 1.0e-4);

    // Natural: the next block divides the remaining distance again.
    EXPECT_FLOAT_EQ (g.run (c, t, 100, 100.0, b), 9.0f / 1000.0f);

    GainRun inertial;
    b.ballisticsType = 3;
    c = -10.0f;
    inertial.run (c, t, 100, 0.0, b);
    // The remaining 9 dB alone would give 0.009; the inertial type keeps the earlier 0.01.
    EXPECT_FLOAT_EQ (inertial.run (c, t, 100, 100.0, b), 0.01f);
}

TEST (ApplyGain, HoldsDelayTheOppositeMovement)
{
    GainRun g;
    auto b = naturalBallistics (100, 1000);
    b.releaseHold = 4800;

    float c = 0.0f, t = -10.0f;
    EXPECT_LT (g.run (c, t, 64, 0.0, b), 0.0f);   // downward at time 0
    EXPECT_EQ (g.state.lastDownTime, 0.0);

    float cBefore = c;
    t = 0.0f;
    EXPECT_EQ (g.run (c, t, 64, 2400.0, b), 0.0f);   // still within the hold
    EXPECT_EQ (c, cBefore);

    // The hold of 4800 samples is over at exactly 4800, not one sample later.
    EXPECT_GT (g.run (c, t, 64, 4800.0, b), 0.0f);   // the hold has passed

    // Without any earlier downward movement the first rise also waits for the hold.
    GainRun first;
    c = -10.0f;
    t = 0.0f;
    EXPECT_EQ (first.run (c, t, 64, 1000.0, b), 0.0f);
    // With no history the hold is counted from this first attempt, so 5000 is 4000 samples in and
    // still waits, while 5800 completes the 4800.
    EXPECT_EQ (first.state.lastDownTime, 1000.0);
    EXPECT_EQ (first.run (c, t, 64, 5000.0, b), 0.0f);
    EXPECT_GT (first.run (c, t, 64, 5800.0, b), 0.0f);
}

TEST (ApplyGain, RateModesAndSlopeLimit)
{
    auto b = naturalBallistics (100, 1000);
    b.releaseRate = 10.0f;
    b.attackRate = 20.0f;

    GainRun fixed;
    b.rateMode = 2;
    float c = -10.0f, t = 0.0f;
    // In this mode the rate of 10 dB per second replaces the release time, which would have given
    // 10 / 1000 = 0.01 dB per sample.
    EXPECT_EQ (fixed.run (c, t, 64, 0.0, b), 10.0f / 48000.0f);

    GainRun peak;
    b.rateMode = 1;
    // Mode 1 uses the rate as a ceiling: 10 dB in one sample is cut to 10 / 48000. The attack
    // below needs just 0.00001 dB per sample, under its ceiling of 20 / 48000, so it stands.
    b.release = 1.0f;   // much faster than the rate
    c = -10.0f;
    EXPECT_EQ (peak.run (c, t, 64, 0.0, b), 10.0f / 48000.0f);
    c = 0.0f;
    t = -10.0f;
    b.attack = 1.0e6f;   // slower than the rate: kept
    EXPECT_FLOAT_EQ (peak.run (c, t, 64, 0.0, b), -10.0f / 1.0e6f);

    GainRun limited;
    auto instant = naturalBallistics (0, 0);
    c = -10.0f;
    t = 0.0f;
    // 512 samples at 0.001 dB cover 0.512 dB, from -10 to -9.488. The target is pulled back to
    // that level too, so the caller sees what was reached.
    EXPECT_EQ (limited.run (c, t, 512, 0.0, instant, 0.001f), 0.001f);
    EXPECT_FLOAT_EQ (t, -9.488f);
    EXPECT_FLOAT_EQ (c, -9.488f);

    // An instant release without a limit jumps to the target.
    GainRun jump;
    c = -10.0f;
    t = 0.0f;
    // An instant move reports an infinite slope, and even the first sample has the final gain.
    EXPECT_EQ (jump.run (c, t, 16, 0.0, instant), inf);
    EXPECT_EQ (c, 0.0f);
    EXPECT_EQ (jump.out[0], 1.0f);
}
