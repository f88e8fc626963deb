/*
 * Checks the path from a measured level to a channel gain. A transfer curve maps a source level to
 * a target level, computeTargets stores both in a timeline entry and may set the channel gain at
 * once, and computeTargetGain turns an entry into a limited gain with compensation. The curve
 * tests combine worked points with sweeps for continuity and finite results. The target tests keep
 * channel state across calls, so the order of their runs matters. The last test covers how a
 * compensation offset is learned from measurements.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <random>

using qel::LoudnessTransferCurve;
using Curve = qel::LoudnessTransferCurve;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

// Builds a curve that maps the source range onto the target range. Below the range it defaults to
// makeup, which carries the offset of the lower corner on downwards.
Curve sourceToTarget (float sMin, float sMax, float tMin, float tMax, float knee, int lowLevel = Curve::lowLevelMakeup)
{
    Curve c;
    c.dynamicsType = Curve::sourceToTarget;
    c.sourceMin = sMin;
    c.sourceMax = sMax;
    c.targetMin = tMin;
    c.targetMax = tMax;
    c.knee = knee;
    c.lowLevelType = lowLevel;
    return c;
}

// Sets both ratios to the same value, so a caller need not know which of them the given type
// reads.
Curve thresholdCurve (int type, float threshold, float ratio, float knee)
{
    Curve c;
    c.dynamicsType = type;
    c.threshold = threshold;
    c.ratioCompress = ratio;
    c.ratioExpand = ratio;
    c.knee = knee;
    return c;
}

struct CurveCase
{
    const char* name;
    Curve curve;
    float source, program, gainDb, expected;
};
} // namespace

TEST (TransferCurve, NormaliseClamped)
{
    // With equal bounds the result is a step: 1 at or above the bound and 0 below it, which avoids
    // dividing by zero.
    EXPECT_EQ (qel::normaliseClamped (3.0f, 3.0f, 3.0f), 1.0f);
    EXPECT_EQ (qel::normaliseClamped (3.0f, 3.0f, 4.0f), 1.0f);
    EXPECT_EQ (qel::normaliseClamped (3.0f, 3.0f, 2.9f), 0.0f);
    EXPECT_EQ (qel::normaliseClamped (0.0f, 4.0f, 1.0f), 0.25f);
    EXPECT_EQ (qel::normaliseClamped (0.0f, 4.0f, 5.0f), 1.0f);
    EXPECT_EQ (qel::normaliseClamped (0.0f, 4.0f, -5.0f), 0.0f);
    // Reversed bounds count downwards: (1 - 4) / (0 - 4) = 0.75.
    EXPECT_EQ (qel::normaliseClamped (4.0f, 0.0f, 1.0f), 0.75f);
}

TEST (TransferCurve, WorkedExamples)
{
    // Mapping -30..-10 to -20..-15 has slope 0.25, so -20 gives -20 + 10 * 0.25 = -17.5; outside,
    // the slope is 1. A knee of 4 bends each corner by (1 - 0.25) * 4 / 8 = 0.375, giving -14.625
    // and -20.375. Above a threshold of -20 with ratio 4, -8 gives -20 + 12 / 4 = -17, and a knee
    // of 6 lowers the corner by 0.5625. Expansion with ratio 0.5 doubles the distance from the
    // threshold, so -30 gives -40.
    const CurveCase cases[] {
        { "S>T inside the range, r = 0.25", sourceToTarget (-30, -10, -20, -15, 0), -20, -20, 0, -17.5f },
        { "S>T below the range, 1:1 with offset", sourceToTarget (-30, -10, -20, -15, 0), -40, -40, 0, -30 },
        { "S>T above the range, 1:1", sourceToTarget (-30, -10, -20, -15, 0), 0, 0, 0, -5 },
        { "S>T equal spans: pure offset below", sourceToTarget (-30, -10, -20, 0, 12), -50, -50, 0, -40 },
        { "S>T equal spans: pure offset at the corner", sourceToTarget (-30, -10, -20, 0, 12), -30, -30, 0, -20 },
        { "S>T equal spans: pure offset above", sourceToTarget (-30, -10, -20, 0, 12), 5, 5, 0, 15 },
        { "S>T upper knee middle", sourceToTarget (-30, -10, -20, -15, 4), -10, -10, 0, -14.625f },
        { "S>T lower knee middle", sourceToTarget (-30, -10, -20, -15, 4), -30, -30, 0, -20.375f },
        { "Hold below the range", sourceToTarget (-40, -20, -30, -10, 12, Curve::lowLevelHold), -45, -45, -6, -51 },
        { "Hold inside the knee", sourceToTarget (-40, -20, -30, -10, 12, Curve::lowLevelHold), -41, -41, -6, -47 },
        { "Bypass below the knee", sourceToTarget (-40, -20, -30, -10, 0, Curve::lowLevelBypass), -50, -50, 0, -50 },
        { "Bypass gives the program level", sourceToTarget (-40, -20, -30, -10, 0, Curve::lowLevelBypass), -50, -48, 0, -48 },
        { "Gate below the knee", sourceToTarget (-40, -20, -30, -10, 0, Curve::lowLevelGate), -50, -50, 0, -70 },
        { "Gate below -70", sourceToTarget (-40, -20, -30, -10, 0, Curve::lowLevelGate), -80, -80, 0, -80 },
        { "Makeup below the range", sourceToTarget (-40, -20, -30, -10, 0), -50, -50, 0, -40 },
        { "Downward above", thresholdCurve (Curve::compressionDownward, -20, 4, 0), -8, -8, 0, -17 },
        { "Downward below", thresholdCurve (Curve::compressionDownward, -20, 4, 0), -30, -30, 0, -30 },
        { "Downward knee centre", thresholdCurve (Curve::compressionDownward, -20, 4, 6), -20, -20, 0, -20.5625f },
        { "Downward knee start", thresholdCurve (Curve::compressionDownward, -20, 4, 6), -23, -23, 0, -23 },
        { "Downward knee end", thresholdCurve (Curve::compressionDownward, -20, 4, 6), -17, -17, 0, -19.25f },
        { "Upward compression below", thresholdCurve (Curve::compressionUpward, -20, 4, 0), -40, -40, 0, -25 },
        { "Upward compression above", thresholdCurve (Curve::compressionUpward, -20, 4, 0), -10, -10, 0, -10 },
        { "Upward compression knee centre", thresholdCurve (Curve::compressionUpward, -20, 4, 6), -20, -20, 0, -19.4375f },
        { "Downward expansion below", thresholdCurve (Curve::expansionDownward, -20, 0.5f, 0), -30, -30, 0, -40 },
        { "Downward expansion above", thresholdCurve (Curve::expansionDownward, -20, 0.5f, 0), -10, -10, 0, -10 },
        { "Upward expansion above", thresholdCurve (Curve::expansionUpward, -20, 0.5f, 0), -10, -10, 0, 0 },
        { "Upward expansion below", thresholdCurve (Curve::expansionUpward, -20, 0.5f, 0), -30, -30, 0, -30 },
        { "Soft limiting above", thresholdCurve (Curve::softLimiting, -10, 1, 0), 0, 0, 0, -10.001f },
        { "Soft limiting just above the knee", thresholdCurve (Curve::softLimiting, -10, 1, 4), -7.9f, -7.9f, 0, -10.001f },
        { "Soft limiting below", thresholdCurve (Curve::softLimiting, -10, 1, 4), -20, -20, 0, -20 },
    };

    // The third argument can be null when the caller does not want the source level back. The gain
    // argument matters to the hold cases: -45 with -6 dB gives -51, whatever the target range is.
    for (const auto& c : cases)
        EXPECT_NEAR (c.curve.compressLoudness (c.source, c.program, nullptr, c.gainDb), c.expected, 1e-4f) << c.name;
}

TEST (TransferCurve, KneeSizeAndUnknownType)
{
    // The knee is capped at half the source span so that the two knees cannot overlap: min (12, 10
    // / 2) = 5.
    EXPECT_EQ (sourceToTarget (-30, -20, -30, -20, 12).getKneeSize(), 5.0f);
    // The target span does not count. Half of it would be 5, but half the source span is 10, so
    // the knee stays at 6.
    EXPECT_EQ (sourceToTarget (-30, -10, -30, -20, 6).getKneeSize(), 6.0f);
    // A threshold curve has a single corner, so its knee is not capped.
    EXPECT_EQ (thresholdCurve (Curve::compressionDownward, -20, 4, 12).getKneeSize(), 12.0f);
    EXPECT_EQ (sourceToTarget (-10, -30, -30, -20, 6).getKneeSize(), 0.0f);   // inverted range: no knee

    // Valid types are 0 to 5. Others yield +infinity, which callers have to recognise as "no
    // target".
    for (int type : { -1, 6, 100 })
    {
        auto c = thresholdCurve (type, -20, 4, 1);
        EXPECT_EQ (c.compressLoudness (-20.0f, -20.0f, nullptr, 0.0f), inf) << type;
    }
}

TEST (TransferCurve, LowLevelModesReportTheProgramLevelAsSource)
{
    // In these three modes a level below the range is handled by the program level, so the curve
    // overwrites the source passed in: -50 becomes -47.
    for (int mode : { Curve::lowLevelHold, Curve::lowLevelBypass, Curve::lowLevelGate })
    {
        float source = -50.0f;
        sourceToTarget (-40, -20, -30, -10, 0, mode).compressLoudness (-50.0f, -47.0f, &source, 0.0f);
        EXPECT_EQ (source, -47.0f) << mode;
    }

    // Makeup works on the measured level and leaves the source as it was.
    float source = -50.0f;
    sourceToTarget (-40, -20, -30, -10, 0).compressLoudness (-50.0f, -47.0f, &source, 0.0f);
    EXPECT_EQ (source, -50.0f);
}

TEST (TransferCurve, PeakTypesReadTheDecibelFullScaleSet)
{
    // The two sets differ in each value, so reading a single field from the wrong set fails the
    // test.
    qel::LoudnessCurveParameters p;
    p.sourceMinLUFS = -45; p.sourceMaxLUFS = -15; p.targetMinLUFS = -40; p.targetMaxLUFS = -20;
    p.sourceMinDBFS = -20; p.sourceMaxDBFS = -5; p.targetMinDBFS = -10; p.targetMaxDBFS = -2;
    p.thresholdLUFS = -30; p.thresholdDBFS = -12;

    for (int type = 0; type < 12; ++type)
    {
        // Types 3, 4, 8 and 9 take their ranges and threshold from the DBFS fields, the other
        // eight from the LUFS fields.
        const bool peak = type == 3 || type == 4 || type == 8 || type == 9;
        const auto c = Curve::fromParameters (p, type);
        EXPECT_EQ (c.sourceMin, peak ? -20.0f : -45.0f) << type;
        EXPECT_EQ (c.sourceMax, peak ? -5.0f : -15.0f) << type;
        EXPECT_EQ (c.targetMin, peak ? -10.0f : -40.0f) << type;
        EXPECT_EQ (c.targetMax, peak ? -2.0f : -20.0f) << type;
        EXPECT_EQ (c.threshold, peak ? -12.0f : -30.0f) << type;
    }
}

// The product's compression-curve check, for every loudness type: ranges written to the set of
// the type (the other set holds values that would fail), knee 0, "Source › Target".
TEST (TransferCurve, CompressionCurveChecksForEveryLoudnessType)
{
    // Routes the four range values to the set the type reads and fills the other set with 5 to 8,
    // so a curve built from the wrong set lands far from the expected levels.
    const auto curveFor = [] (int type, int mode, float sMin, float sMax, float tMin, float tMax, float knee)
    {
        qel::LoudnessCurveParameters p;
        p.dynamicsType = 0;
        p.lowLevelType = mode;
        p.knee = knee;
        const bool peak = type == 3 || type == 4 || type == 8 || type == 9;
        float* set[] { &p.sourceMinLUFS, &p.sourceMaxLUFS, &p.targetMinLUFS, &p.targetMaxLUFS };
        float* other[] { &p.sourceMinDBFS, &p.sourceMaxDBFS, &p.targetMinDBFS, &p.targetMaxDBFS };
        // Swaps the pointers, not the values, so the loop below writes to the right fields for
        // either kind of type.
        if (peak)
            std::swap (set, other);
        const float values[] { sMin, sMax, tMin, tMax };
        for (int i = 0; i < 4; ++i)
        {
            *set[i] = values[i];
            *other[i] = 5.0f + (float) i;
        }
        return Curve::fromParameters (p, type);
    };

    // The equality test comes first because two equal infinities would otherwise subtract to NaN
    // and compare as different.
    const auto equalUI = [] (float a, float b) { return a == b || std::abs (a - b) < 0.01f; };

    for (int type : { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 })
    {
        SCOPED_TRACE ("loudness type " + std::to_string (type));
        for (int mode = 0; mode < 4; ++mode)
        {
            SCOPED_TRACE ("low-level mode " + std::to_string (mode));
            // The first range compresses with slope 20 / 30, the second expands with slope 30 /
            // 20.
            const float pairs[2][4] { { -45, -15, -40, -20 }, { -40, -20, -45, -15 } };
            for (auto& r : pairs)
            {
                const auto c = curveFor (type, mode, r[0], r[1], r[2], r[3], 0.0f);
                // Levels just either side of -70 must give nearly the same result in each mode.
                // The gate depends on this: it gives -70 for -69.999 and lets -70.001 through
                // unchanged.
                EXPECT_TRUE (equalUI (c.compressLoudness (-69.999f, -69.999f, nullptr, 0), c.compressLoudness (-70.001f, -70.001f, nullptr, 0)));
                EXPECT_TRUE (equalUI (c.compressLoudness (20.001f, 20.001f, nullptr, 0), c.compressLoudness (19.999f, 19.999f, nullptr, 0)));
            }

            const auto c = curveFor (type, mode, -40, -20, -30, -10, 0.0f);
            // Indexed by mode, so the order must follow the mode numbers. For an input of -50,
            // makeup adds 10 dB and gives -40, hold with zero gain and bypass keep -50, and gate
            // gives -70.
            const float expected[] { -40, -50, -50, -70 };
            EXPECT_TRUE (equalUI (expected[mode], c.compressLoudness (-50, -50, nullptr, 0)));

            if (mode == Curve::lowLevelHold)
            {
                // -41 lies inside the knee around the lower corner at -40. Hold still applies
                // there without blending: -41 - 6 = -47.
                const auto k = curveFor (type, mode, -40, -20, -30, -10, 12.0f);
                EXPECT_TRUE (equalUI (k.compressLoudness (-45.0f, -45.0f, nullptr, -6.0f), -51.0f));
                EXPECT_TRUE (equalUI (k.compressLoudness (-41.0f, -41.0f, nullptr, -6.0f), -47.0f));
            }
            if (mode == Curve::lowLevelGate)
            {
                // The gate only lowers a level, so an input already under -70 keeps its value.
                EXPECT_TRUE (equalUI (-80, c.compressLoudness (-80, -80, nullptr, 0)));
            }
        }
    }
}

// Every curve is continuous over the whole input range and every knee, and monotone for positive
// spans and ratios; the slope between neighbouring inputs never exceeds the steepest segment.
TEST (TransferCurve, CurvesAreContinuousAndMonotone)
{
    // All range curves here use the default makeup mode. Gate would not pass: it sends -50 to -70
    // where makeup gives -40, a step this check would report.
    std::vector<Curve> curves;
    for (float knee : { 0.0f, 0.5f, 3.0f, 7.0f, 12.0f })
    {
        for (auto [sMin, sMax, tMin, tMax] : { std::array<float, 4> { -30, -10, -20, -15 }, { -45, -15, -40, -20 },
                                               { -40, -20, -45, -15 }, { -24, -23, -60, -0.5f }, { -60, -1, -23, -22.999f } })
            curves.push_back (sourceToTarget (sMin, sMax, tMin, tMax, knee));

        // Ratios of 1 and more, where no segment is steeper than 1:1.
        for (int type : { 1, 2 })
            for (float ratio : { 1.0f, 1.5f, 4.0f, 20.0f })
                for (float threshold : { -60.0f, -20.0f, 0.0f })
                    curves.push_back (thresholdCurve (type, threshold, ratio, knee));

        // Ratios up to 1, where the slope rises to 1 / 0.25 = 4.
        for (int type : { 3, 4 })
            for (float ratio : { 0.25f, 0.5f, 1.0f })
                curves.push_back (thresholdCurve (type, -20.0f, ratio, knee));

        for (float threshold : { -40.0f, -1.0f })
            curves.push_back (thresholdCurve (Curve::softLimiting, threshold, 1.0f, knee));
    }

    // 130000 steps of 0.001 cover inputs from -100 to 30.
    constexpr float step = 0.001f;
    for (const auto& c : curves)
    {
        SCOPED_TRACE ("type " + std::to_string (c.dynamicsType) + " knee " + std::to_string (c.knee)
                      + " range " + std::to_string (c.sourceMin) + ".." + std::to_string (c.sourceMax)
                      + " ratio " + std::to_string (c.ratioCompress) + " threshold " + std::to_string (c.threshold));

        const float r = (c.targetMax - c.targetMin) / (c.sourceMax - c.sourceMin);
        // A range curve runs 1:1 outside its range and with slope r inside, so the larger one is
        // the limit; mapping -24..-23 to -60..-0.5 allows 59.5. For the threshold types r is
        // ignored and the ratio decides.
        const float maxSlope = c.dynamicsType == 0 ? std::max (1.0f, r) : 1.0f / std::min (c.ratioCompress, 1.0f);

        float previous = c.compressLoudness (-100.0f, -100.0f, nullptr, 0.0f);
        int failures = 0;
        // Stops after three failures, since one broken curve could otherwise report thousands of
        // points.
        for (int i = 1; i <= 130000 && failures < 3; ++i)
        {
            // Computed from the index rather than by adding up steps, so rounding errors do not
            // accumulate.
            const float x = -100.0f + (float) i * step;
            const float y = c.compressLoudness (x, x, nullptr, 0.0f);
            // The 2e-5 allows for rounding: neighbouring floats near 100 are about 7.6e-6 apart.
            // The finite check comes first because comparisons with NaN are false and would let it
            // pass.
            if (! std::isfinite (y) || y < previous - 2e-5f || y - previous > maxSlope * step * 1.01f + 2e-5f)
            {
                ADD_FAILURE() << "at " << x << ": " << previous << " -> " << y;
                ++failures;
            }
            previous = y;
        }
    }
}

TEST (TransferCurve, StaysFiniteForFiniteInputWhateverTheSettings)
{
    // A fixed seed, so that a failing combination comes up again on the next run.
    std::mt19937 rng (7);
    // Knees may be negative and ratios zero or less, and the bounds below are drawn independently,
    // so inverted ranges occur as well.
    std::uniform_real_distribution<float> level (-200.0f, 100.0f), knee (-20.0f, 40.0f), ratio (-2.0f, 40.0f);
    const float specialRatios[] { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), inf };

    for (int i = 0; i < 20000; ++i)
    {
        Curve c;
        // The type cycles every 6 rounds and the mode every 24, so any 24 consecutive rounds cover
        // each pairing once.
        c.dynamicsType = i % 6;
        c.lowLevelType = (i / 6) % 4;
        c.sourceMin = level (rng); c.sourceMax = level (rng);
        c.targetMin = level (rng); c.targetMax = level (rng);
        c.threshold = level (rng);
        c.knee = knee (rng);
        // Random draws would hardly ever hit zero, NaN or infinity, so these ratios are put in at
        // regular intervals.
        c.ratioCompress = i % 50 == 0 ? specialRatios[(i / 50) % 4] : ratio (rng);
        c.ratioExpand = i % 70 == 0 ? specialRatios[(i / 70) % 4] : ratio (rng);
        const float x = level (rng), v = level (rng), g = level (rng) * 0.1f;
        const float y = c.compressLoudness (x, v, nullptr, g);
        ASSERT_TRUE (std::isfinite (y)) << "type " << c.dynamicsType << " x " << x << " ratio " << c.ratioCompress;
    }
}

//==============================================================================
namespace
{
// Holds what computeTargets changes from block to block, two channels and one timeline entry, so
// several run calls in one test act like successive blocks.
struct TargetsFixture
{
    std::array<qel::LoudnessChannelGainState, 2> channels {};
    qel::LoudnessTimeline::Measurement entry;
    Curve curve = sourceToTarget (-40, -20, -30, -10, 0);   // +10 dB below -20

    // Leaving out program, or passing an infinite one, uses the estimate for both levels. Tests
    // pass a separate value only where the two must differ.
    void run (int ch, int type, int driving, float estimate, qel::LoudnessTargetFlags flags = {}, float program = -inf)
    {
        qel::computeTargets (curve, entry, channels.data(), (int) channels.size(), ch, type, driving, estimate,
                             std::isinf (program) ? estimate : program, flags);
    }
};
} // namespace

TEST (ComputeTargets, FirstBlockJumpsToTheTargetGain)
{
    TargetsFixture f;
    // A gain left over from before must be replaced, not added to: -30 maps to -20, so the result
    // is 10 and not 13.
    f.channels[1].currentGain = 3.0f;
    f.run (1, 0, 0, -30.0f, { .firstBlock = true });
    EXPECT_EQ (f.channels[1].currentGain, 10.0f);
    EXPECT_FALSE (f.channels[1].waiting);
    EXPECT_EQ (f.channels[0].currentGain, 0.0f);
    EXPECT_EQ (f.entry[qel::Source], -30.0f);
    EXPECT_EQ (f.entry[qel::Target], -20.0f);
    // computeTargets fills in only Source and Target; the other two series keep "no value".
    EXPECT_EQ (f.entry[qel::Normal], -inf);
    EXPECT_EQ (f.entry[qel::Output], -inf);
    // Estimates are stored in the channel under the number of the loudness type.
    EXPECT_EQ (f.channels[1].estimate[0], -30.0f);
}

TEST (ComputeTargets, SilentStartWaitsThenJumpsAtTheFirstValidTarget)
{
    TargetsFixture f;
    // Silence has no target, so the first block cannot set a gain. The channel is marked as
    // waiting instead, and the jump is put off.
    f.run (0, 0, 0, -inf, { .firstBlock = true });
    EXPECT_EQ (f.channels[0].currentGain, 0.0f);
    EXPECT_TRUE (f.channels[0].waiting);

    f.run (0, 0, 0, -inf);
    EXPECT_TRUE (f.channels[0].waiting);

    // -35 maps to -25, the first usable target. The channel jumps to +10 dB although this is no
    // longer the first block, then stops waiting.
    f.run (0, 0, 0, -35.0f);
    EXPECT_EQ (f.channels[0].currentGain, 10.0f);
    EXPECT_FALSE (f.channels[0].waiting);

    // Later blocks leave the gain to the ramp.
    f.run (0, 0, 0, -60.0f);
    EXPECT_EQ (f.channels[0].currentGain, 10.0f);
}

TEST (ComputeTargets, LinkedDrivingTypeSetsEveryChannelAndOtherTypesNone)
{
    TargetsFixture f;
    // The estimate is recorded for any type, but only the driving type may move the gain.
    f.run (0, 1, 5, -30.0f, { .firstBlock = true });   // not the driving type
    EXPECT_EQ (f.channels[0].currentGain, 0.0f);
    EXPECT_EQ (f.channels[0].estimate[1], -30.0f);

    // Type 5 is linked, so a single call for channel 0 sets the gain of both channels.
    f.run (0, 5, 5, -30.0f, { .firstBlock = true });
    EXPECT_EQ (f.channels[0].currentGain, 10.0f);
    EXPECT_EQ (f.channels[1].currentGain, 10.0f);
}

TEST (ComputeTargets, BypassSegmentBreakAndLowLevelSource)
{
    TargetsFixture f;
    f.run (0, 0, 0, -30.0f, { .firstBlock = true, .bypass = true });
    EXPECT_EQ (f.channels[0].currentGain, 0.0f);
    EXPECT_EQ (f.entry[qel::Target], -20.0f);   // the timeline still shows the curve

    // Starts from a gain that differs from the curve's 10 dB, so a jump would be visible.
    f.channels[0].currentGain = 4.0f;
    f.run (0, 0, 0, -30.0f, { .segmentBreak = true });
    EXPECT_EQ (f.channels[0].currentGain, 4.0f);   // the engine does not jump on segment breaks
    // The jump needs both flags. Designated initialisers must follow the order in which the struct
    // declares its members, hence jumpOnSegmentBreak first.
    f.run (0, 0, 0, -30.0f, { .jumpOnSegmentBreak = true, .segmentBreak = true });
    EXPECT_EQ (f.channels[0].currentGain, 10.0f);

    f.curve = sourceToTarget (-40, -20, -30, -10, 0, Curve::lowLevelBypass);
    // The estimate of -60 is below the range, so the entry shows the program level of -55 as both
    // source and target, while the channel keeps the raw estimate.
    f.run (0, 0, 0, -60.0f, {}, -55.0f);
    EXPECT_EQ (f.entry[qel::Source], -55.0f);
    EXPECT_EQ (f.entry[qel::Target], -55.0f);
    EXPECT_EQ (f.channels[0].estimate[0], -60.0f);
}

TEST (ComputeTargets, AnUnknownDynamicsTypeNeverBecomesAGain)
{
    TargetsFixture f;
    // The curve answers +infinity for this type. That must not reach currentGain, so the channel
    // stays at 0 dB and goes on waiting as it does after silence.
    f.curve.dynamicsType = 9;
    f.run (0, 0, 0, -30.0f, { .firstBlock = true });
    EXPECT_EQ (f.channels[0].currentGain, 0.0f);
    EXPECT_TRUE (f.channels[0].waiting);
}

TEST (TargetGain, RangeLimitsCompensationVibeAndMissingValues)
{
    qel::LoudnessTimeline::Measurement m;
    m[qel::Source] = -10.0f;
    m[qel::Target] = -40.0f;   // raw -30

    // neg and pos are the gain limits, comp is the compensation in dB; raw is the limited gain
    // before compensation and target the gain after it.
    struct Case { int type; float neg, pos, comp; bool bypass, vibe, vibeDown; float raw, target; };
    // The raw gain is -40 - -10 = -30. Types 1 and 3 stop at the negative limit of -20, types 0
    // and 5 do not. Compensation is added after limiting, so -20 + 2 = -18 may exceed the limit.
    // Bypass gives 0 and drops the compensation too. Vibe replaces the curve with a fixed -6 or +6
    // dB but keeps the compensation, and an infinite compensation is ignored.
    const Case cases[] {
        { 1, -20, 60, 0, false, false, true, -20, -20 },
        { 3, -20, 60, 2, false, false, true, -20, -18 },
        { 0, -20, 60, 2, false, false, true, -30, -28 },
        { 5, -20, 60, 0, false, false, true, -30, -30 },
        { 2, -60, 12, 0, false, false, true, -30, -30 },
        { 1, -60, 60, 2, true, false, true, 0, 0 },
        { 1, -60, 60, 2, false, true, true, -6, -4 },
        { 1, -60, 60, 0, false, true, false, 6, 6 },
        { 1, -60, 60, inf, false, false, true, -30, -30 },
    };
    for (const auto& c : cases)
    {
        const auto g = qel::computeTargetGain ({ c.type, c.neg, c.pos, c.comp }, m, c.bypass, c.vibe, c.vibeDown);
        EXPECT_EQ (g.raw, c.raw) << c.type << " " << c.bypass << c.vibe;
        EXPECT_EQ (g.target, c.target) << c.type << " " << c.bypass << c.vibe;
    }

    m[qel::Source] = 10.0f;
    m[qel::Target] = 40.0f;
    // The raw gain is now +30. Types 2 and 4 stop at the positive limit of 12, while type 1 passes
    // it.
    EXPECT_EQ (qel::computeTargetGain ({ 2, -60, 12, 0 }, m, false, false, true).raw, 12.0f);
    EXPECT_EQ (qel::computeTargetGain ({ 4, -60, 12, 0 }, m, false, false, true).raw, 12.0f);
    EXPECT_EQ (qel::computeTargetGain ({ 1, -60, 12, 0 }, m, false, false, true).raw, 30.0f);

    // Without a source level no difference can be formed, so the raw gain is 0 instead of
    // infinite; the compensation still applies.
    m[qel::Source] = -inf;
    EXPECT_EQ (qel::computeTargetGain ({ 0, -60, 60, 3 }, m, false, false, true).raw, 0.0f);
    EXPECT_EQ (qel::computeTargetGain ({ 0, -60, 60, 3 }, m, false, false, true).target, 3.0f);
}

//==============================================================================
TEST (Compensation, LearnsTheClampedDeltaFromTheMeanOfFiniteChannels)
{
    qel::LoudnessCompensationFeature f;
    qel::LoudnessCompensationFeature::Settings s;
    s.learn = true;
    s.mode = qel::LoudnessCompensationFeature::compensationAverage;
    s.loudnessType = 1;
    s.channelCount = 3;
    s.targetLoudness = -14.0f;

    // Records each request, so the test can check which channels and types were asked for, and in
    // what order, besides the result.
    std::vector<std::tuple<int, int, bool>> calls;
    // The silent channel is left out of the mean, which would otherwise be -infinity: (-20 - 18) /
    // 2 = -19, and -14 - -19 = 5 dB.
    const float levels[] { -20.0f, -inf, -18.0f };
    EXPECT_TRUE (f.updateCompensationGainDeltaDb (s, [&] (int ch, int type, bool averaged)
    {
        calls.emplace_back (ch, type, averaged);
        return levels[ch];
    }));
    EXPECT_EQ (f.learnedDelta, 5.0f);
    EXPECT_EQ (f.publishedLearnedDelta, 5.0f);
    EXPECT_EQ (calls, (std::vector<std::tuple<int, int, bool>> { { 0, 1, true }, { 1, 1, true }, { 2, 1, true } }));

    // Integrated mode reads the (linked) integrated type once, not averaged.
    calls.clear();
    // The type is now 11 whatever loudnessType says. With the channels linked, one request for
    // channel 0 replaces the three above.
    s.mode = qel::LoudnessCompensationFeature::compensationIntegrated;
    s.channelLink = true;
    EXPECT_TRUE (f.updateCompensationGainDeltaDb (s, [&] (int ch, int type, bool averaged)
    {
        calls.emplace_back (ch, type, averaged);
        return -40.0f;
    }));
    // The full difference is -14 - -40 = 26 dB, cut to the limit of 12.
    EXPECT_EQ (f.learnedDelta, 12.0f);   // clamped
    EXPECT_EQ (calls, (std::vector<std::tuple<int, int, bool>> { { 0, 11, false } }));

    // Moves below 0.01 dB, no finite measurement, or learning off: nothing changes.
    EXPECT_FALSE (f.updateCompensationGainDeltaDb (s, [] (int, int, bool) { return -26.005f; }));
    EXPECT_FALSE (f.updateCompensationGainDeltaDb (s, [] (int, int, bool) { return -inf; }));
    // Switching learning off clears the learning flag but keeps the learned 12 dB, even though the
    // callback offers a finite level.
    s.learn = false;
    EXPECT_FALSE (f.updateCompensationGainDeltaDb (s, [] (int, int, bool) { return 0.0f; }));
    EXPECT_FALSE (f.learning);
    EXPECT_EQ (f.learnedDelta, 12.0f);
}
