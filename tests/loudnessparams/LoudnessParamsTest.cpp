// Accessors, time conversions, classifiers and helpers of the product's parameter layer.

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace qel;

namespace
{
// Neither value can be cast to int without undefined behaviour, and NaN also fails every ordered
// comparison, so the conversions have to catch both beforehand.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();

// Counts notifications by parameter kind and keeps the last boolean id, which lets a test see both
// that a setter wrote and where.
struct ChangeCounter : PluginParamsListener
{
    int floats = 0, ints = 0, bools = 0;
    int lastBoolId = -1;
    void floatParameterChanged (int, float, float, bool) override { ++floats; }
    void intParameterChanged (int, int, int, bool) override { ++ints; }
    void boolParameterChanged (int id, bool, bool, bool) override { ++bools; lastBoolId = id; }
};

// One conversion case: the store is set up by the lambda, then the conversion runs.
struct ConversionCase
{
    // Printed when the case fails, since the loop over the table gives no other hint which row it
    // was.
    const char* name;
    std::function<void (LoudnessParams&)> setup;
    std::function<int (LoudnessParams&)> convert;
    int expected;
};

// These wrappers give the getters one common signature, so a table row can name its conversion
// directly.
int attack (LoudnessParams& p) { return p.getAttack(); }
int release (LoudnessParams& p) { return p.getRelease(); }
int history (LoudnessParams& p) { return p.getHistoryLength(); }
int hold (LoudnessParams& p) { return p.getAttackHold(); }
int budget (LoudnessParams& p) { return p.getLookaheadBudget(); }
int attackBudget (LoudnessParams& p) { return p.getAttackBudget(); }
} // namespace

// Unit codes differ by parameter. Attack and release use 0 samples, 1 ms, 2 beats, 3 percent of
// look-ahead; history uses 0 samples, 1 seconds, 2 minutes, 3 beats; the budgets use 0 samples, 1
// ms, 2 beats. Unknown codes read samples for attack and look-ahead budget but seconds for
// history.
TEST (LoudnessParamsConversions, TableOfUnitsTemposAndFloors)
{
    // Beats are numerator / denominator * 60 / tempo seconds: 1/4 at 120 BPM is 0.125 s, or 6000
    // samples at 48k, and at the fallback of 128 it is 5625. Attack follows setBpm while history
    // and the look-ahead budget follow applyBpm, so those rows set the two tempos differently or
    // leave one out. Fractions round up (100.5 gives 101), and negative or unrepresentable results
    // end at 0.
    const std::vector<ConversionCase> cases {
        { "attack ms 10 at 44.1k", [] (LoudnessParams& p) { p.setSampleRate (44100.0f); p.setInt (4, 1); p.setFloat (18, 10.0f); }, attack, 441 },
        { "attack 50% of 20 ms look-ahead at 48k", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (4, 3); p.setFloat (22, 50.0f); p.setFloat (39, 20.0f); }, attack, 480 },
        { "attack % of a negative look-ahead is its magnitude", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (4, 3); p.setFloat (22, 50.0f); p.setFloat (39, -20.0f); }, attack, 480 },
        { "attack samples", [] (LoudnessParams& p) { p.setInt (4, 0); p.setFloat (17, 2048.0f); }, attack, 2048 },
        { "attack unknown unit code reads samples", [] (LoudnessParams& p) { p.setInt (4, 9); p.setFloat (17, 100.5f); }, attack, 101 },
        { "attack beats follow the current tempo", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.applyBpm (60.0f); p.setBpm (120.0f); p.setInt (4, 2); p.setFloat (19, 1.0f); p.setFloat (20, 4.0f); }, attack, 6000 },
        { "negative ms gives the floor", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (4, 1); p.setFloat (18, -10.0f); }, attack, 0 },
        { "infinite samples do not fit and give the floor", [] (LoudnessParams& p) { p.setInt (4, 0); p.setFloat (17, inf); }, attack, 0 },
        { "samples beyond 32 bits give the floor", [] (LoudnessParams& p) { p.setInt (4, 0); p.setFloat (17, 3.0e9f); }, attack, 0 },
        { "release beats 1/4 at 120 BPM, 48k", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setBpm (120.0f); p.setInt (5, 2); p.setFloat (25, 1.0f); p.setFloat (26, 4.0f); }, release, 6000 },
        { "release beats with no tempo use 128", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (5, 2); p.setFloat (25, 1.0f); p.setFloat (26, 4.0f); }, release, 5625 },
        { "release beats with tempo 0 use 128", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setBpm (0.0f); p.setInt (5, 2); p.setFloat (25, 1.0f); p.setFloat (26, 4.0f); }, release, 5625 },
        { "release beats with a negative tempo use 128", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setBpm (-90.0f); p.setInt (5, 2); p.setFloat (25, 1.0f); p.setFloat (26, 4.0f); }, release, 5625 },
        { "release beats with a NaN tempo use 128", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setBpm (qnan); p.setInt (5, 2); p.setFloat (25, 1.0f); p.setFloat (26, 4.0f); }, release, 5625 },
        { "release beats denominator 0 gives the floor", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setBpm (120.0f); p.setInt (5, 2); p.setFloat (25, 1.0f); p.setFloat (26, 0.0f); }, release, 0 },
        { "release % of look-ahead", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (5, 3); p.setFloat (28, 100.0f); p.setFloat (39, 10.0f); }, release, 480 },
        { "release ms", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (5, 1); p.setFloat (24, 50.0f); }, release, 2400 },
        { "history minutes 2 at 48k", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (3, 2); p.setFloat (14, 2.0f); }, history, 5760000 },
        { "history seconds", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (3, 1); p.setFloat (13, 5.0f); }, history, 240000 },
        { "history unknown unit code reads seconds", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (3, 7); p.setFloat (13, 5.0f); p.setFloat (12, 1.0f); }, history, 240000 },
        { "history samples", [] (LoudnessParams& p) { p.setInt (3, 0); p.setFloat (12, 44100.0f); }, history, 44100 },
        { "history beats follow the applied tempo", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.applyBpm (120.0f); p.setBpm (60.0f); p.setInt (3, 3); p.setFloat (15, 4.0f); p.setFloat (16, 1.0f); }, history, 96000 },
        { "attack hold in beats is 0", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (4, 2); p.setFloat (42, 100.0f); p.setFloat (43, 100.0f); p.setFloat (45, 100.0f); }, hold, 0 },
        { "attack hold ms", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (4, 1); p.setFloat (43, 10.0f); }, hold, 480 },
        { "attack hold % of look-ahead", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (4, 3); p.setFloat (45, 50.0f); p.setFloat (39, 20.0f); }, hold, 480 },
        { "attack hold samples", [] (LoudnessParams& p) { p.setInt (4, 0); p.setFloat (42, 64.0f); }, hold, 64 },
        { "budget samples", [] (LoudnessParams& p) { p.setInt (1, 0); p.setFloat (4, 256.0f); }, budget, 256 },
        { "budget ms", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (1, 1); p.setFloat (5, 10.0f); }, budget, 480 },
        { "budget beats with no applied tempo", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setBpm (60.0f); p.setInt (1, 2); p.setFloat (6, 1.0f); p.setFloat (7, 4.0f); }, budget, 5625 },
        { "budget unit code 3 reads samples", [] (LoudnessParams& p) { p.setInt (1, 3); p.setFloat (4, 77.0f); p.setFloat (5, 1000.0f); }, budget, 77 },
        { "attack budget ms", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.setInt (28, 1); p.setFloat (136, 10.0f); }, attackBudget, 480 },
        { "attack budget beats", [] (LoudnessParams& p) { p.setSampleRate (48000.0f); p.applyBpm (120.0f); p.setInt (28, 2); p.setFloat (137, 1.0f); p.setFloat (138, 4.0f); }, attackBudget, 6000 },
        { "attack budget samples", [] (LoudnessParams& p) { p.setInt (28, 0); p.setFloat (135, 12.0f); }, attackBudget, 12 },
    };

    // Each case gets its own store, so units and tempos from one row cannot leak into the next.
    for (const auto& c : cases)
    {
        LoudnessParams params;
        c.setup (params);
        EXPECT_EQ (c.convert (params), c.expected) << c.name;
    }
}

// The budget is 480 samples, which is 10 ms at 48k. A look-ahead of -5 ms passes as -240, while
// -20 ms would be -960 and is held at -480. The sign survives here, unlike in the percentage
// conversions, which take the magnitude.
TEST (LoudnessParamsConversions, LookaheadKeepsItsSignAndStaysWithinTheBudget)
{
    const std::vector<std::pair<float, int>> cases {
        { 20.0f, 480 }, { 5.0f, 240 }, { -5.0f, -240 }, { -20.0f, -480 }, { -100.0f, -480 }, { 100.0f, 480 }, { 0.0f, 0 },
        // Beyond the 32-bit range: saturates at the budget with its sign, no undefined negation.
        { -inf, -480 }, { inf, 480 }, { -1.0e30f, -480 }, { 1.0e30f, 480 },
    };

    for (const auto& [ms, expected] : cases)
    {
        LoudnessParams params;
        params.setSampleRate (48000.0f);
        // Unit code 0 makes the budget a plain sample count from float 4, so the limit does not
        // depend on rate or tempo.
        params.setInt (1, 0);
        params.setFloat (4, 480.0f);
        params.setFloat (39, ms);
        EXPECT_EQ (params.getLookahead(), expected) << ms << " ms";
    }
}

// The minimum int has two meanings: the exact result for -2^31 and the answer for anything that
// does not fit, NaN included. A caller cannot tell them apart and must not negate the result
// unchecked.
TEST (LoudnessParamsConversions, CeilingToSamplesChecksTheRangeBeforeTheCast)
{
    EXPECT_EQ (LoudnessParams::ceilToSamples (0.1f), 1);
    // Rounding goes toward positive infinity, so -0.9 becomes 0 and not -1.
    EXPECT_EQ (LoudnessParams::ceilToSamples (-0.9f), 0);
    EXPECT_EQ (LoudnessParams::ceilToSamples (-2147483648.0f), std::numeric_limits<int>::min());
    // The largest float below 2^31, as floats of this size are 128 apart. The next one,
    // 2147483648, is already out of range.
    EXPECT_EQ (LoudnessParams::ceilToSamples (2147483520.0f), 2147483520);
    EXPECT_EQ (LoudnessParams::ceilToSamples (2147483648.0f), std::numeric_limits<int>::min());
    EXPECT_EQ (LoudnessParams::ceilToSamples (qnan), std::numeric_limits<int>::min());
    EXPECT_EQ (LoudnessParams::ceilToSamples (-inf), std::numeric_limits<int>::min());
}

// With the host switch off the stored tempo in float 89 is used whatever the host reports. With it
// on, a host tempo counts only if it is present, finite and above zero.
TEST (LoudnessParamsConversions, TempoForTheBlockIgnoresUnusableHostTempos)
{
    LoudnessParams params;
    params.setFloat (89, 128.0f);

    params.setHostBPM (false);
    EXPECT_EQ (params.getTempoForBlock (140.0), 128.0f);

    params.setHostBPM (true);
    EXPECT_EQ (params.getTempoForBlock (140.0), 140.0f);
    EXPECT_EQ (params.getTempoForBlock (std::nullopt), 128.0f);
    // Zero and infinity would turn a beat into an infinite or zero length, and NaN would spread
    // through the arithmetic, so each falls back to the stored 128.
    for (double bad : { 0.0, -60.0, (double) qnan, (double) inf, -(double) inf })
        EXPECT_EQ (params.getTempoForBlock (bad), 128.0f) << bad;
}

// In capture mode time is derived from the sample count alone: 48000 samples at 48k are 1000 ms,
// however long the processing took. Otherwise the clock runs on its own and the sample count does
// not drive it.
TEST (LoudnessParamsClock, CaptureClockFollowsProcessedSamples)
{
    EXPECT_EQ (LoudnessParams::computeEngineTimeMs (true, 0, 48000.0f), 0.0);
    EXPECT_EQ (LoudnessParams::computeEngineTimeMs (true, 0, 48000.0f), 0.0); // stands still without audio
    EXPECT_DOUBLE_EQ (LoudnessParams::computeEngineTimeMs (true, 48000, 48000.0f), 1000.0);

    const double a = LoudnessParams::computeEngineTimeMs (false, 0, 48000.0f);
    // Without the pause two readings could be equal on a coarse clock, and the strict comparison
    // below would fail by chance.
    std::this_thread::sleep_for (std::chrono::milliseconds (2));
    const double b = LoudnessParams::computeEngineTimeMs (false, 0, 48000.0f);
    EXPECT_GE (a, 0.0);
    EXPECT_GT (b, a);

    LoudnessParams params;
    params.setSampleRate (48000.0f);
    // Precondition for the next check, which expects the free-running clock and would otherwise
    // depend on processed samples.
    EXPECT_FALSE (isCaptureMode());
    // The two getters read the clock at different moments. At 48 samples per ms the tolerance
    // allows 50 ms, or 2400 samples, between them.
    EXPECT_NEAR (params.getEngineTimeSamples(), params.getEngineTimeMs() * 48.0, 48.0 * 50.0);
}

//==============================================================================
TEST (LoudnessParamsClassifiers, WindowDurationAndPeakTypeFollowTheCurrentType)
{
    LoudnessParams params;
    params.setSampleRate (48000.0f);
    params.setFloat (0, 480.0f); // block of 10 ms

    // Linked and unlinked variants share a window: 0 and 5 give 400 ms, 2 and 7 give 300 ms. Types
    // 3, 9 and 12 have no fixed length here and return the block, 480 / 48000 = 10 ms.
    const std::vector<std::pair<int, float>> durations { { 0, 400.0f }, { 5, 400.0f }, { 1, 3000.0f }, { 6, 3000.0f }, { 10, 3000.0f },
                                                         { 11, 3000.0f }, { 2, 300.0f }, { 7, 300.0f }, { 3, 10.0f }, { 9, 10.0f }, { 12, 10.0f } };
    for (const auto& [type, ms] : durations)
        EXPECT_EQ (params.getWindowDurationMs ((LoudnessWindowType) type), ms) << type;

    // LOUDNESS_TYPE_CURRENT is resolved through the stored type at the time of the call, so
    // changing the type changes the answer without any other write.
    params.setLoudnessType (7);
    EXPECT_EQ (params.getWindowDurationMs (LOUDNESS_TYPE_CURRENT), 300.0f);
    params.setLoudnessType (3);
    EXPECT_EQ (params.getWindowDurationMs (LOUDNESS_TYPE_CURRENT), 10.0f);

    // A peak type sends the source minimum to float 33 and the threshold to 86. The counterparts
    // 29 and 85 must stay at 0, otherwise switching type would overwrite the other set of values.
    params.setLoudnessType (8);
    params.setSourceMin (-50.0f, LOUDNESS_TYPE_CURRENT);
    params.setThreshold (-20.0f);
    EXPECT_EQ (params.getFloat (33), -50.0f);
    EXPECT_EQ (params.getFloat (86), -20.0f);
    EXPECT_EQ (params.getFloat (29), 0.0f);
    EXPECT_EQ (params.getFloat (85), 0.0f);

    // The same calls with a non-peak type now land in 29 and 85.
    params.setLoudnessType (6);
    params.setSourceMin (-40.0f, LOUDNESS_TYPE_CURRENT);
    params.setThreshold (-30.0f);
    EXPECT_EQ (params.getFloat (29), -40.0f);
    EXPECT_EQ (params.getFloat (85), -30.0f);

    // An explicit type wins over the current one.
    params.setSourceMax (-1.0f, LOUDNESS_TYPE_PEAK);
    // The stored type is still 6, a non-peak one, so landing in 34 and 35 proves that the argument
    // decides and not the store.
    params.setTargetMin (-2.0f, LOUDNESS_TYPE_TRUE_PEAK_LINKED);
    params.setTargetMax (-3.0f, LOUDNESS_TYPE_RMS);
    EXPECT_EQ (params.getFloat (34), -1.0f);
    EXPECT_EQ (params.getFloat (35), -2.0f);
    EXPECT_EQ (params.getFloat (32), -3.0f);
}

// Runs from -1 to 14 to cover codes below and above the known ones; these must come out as not
// peak, not linked and kind 0.
TEST (LoudnessParamsClassifiers, TypeCodes)
{
    for (int type = -1; type <= 14; ++type)
    {
        const auto t = (LoudnessWindowType) type;
        const bool peak = type == 3 || type == 4 || type == 8 || type == 9;
        const bool linked = (type >= 5 && type <= 9) || type == 11;
        // Linked codes 5 to 9 are the unlinked kinds 0 to 4 shifted by five, while 10 and 11 are
        // the two variants of kind 5. Type 8, for example, is peak, linked and of kind 3.
        const int kind = (type >= 0 && type <= 4) ? type : (type >= 5 && type <= 9) ? type - 5 : (type == 10 || type == 11) ? 5 : 0;
        EXPECT_EQ (LoudnessParams::isPeakLoudnessType (t), peak) << type;
        EXPECT_EQ (LoudnessParams::isChannelLinked (t), linked) << type;
        EXPECT_EQ ((int) LoudnessParams::getLoudnessTypeKind (t), kind) << type;
    }

    // Both arrays are indexed by kind and must have LOUDNESS_ALGORITHM_COUNT entries. Kind 5
    // breaks the plus-five pattern: its linked code is 11, not 15.
    const int unlinked[] = { 0, 1, 2, 3, 4, 10 };
    const int linkedTypes[] = { 5, 6, 7, 8, 9, 11 };
    for (int kind = 0; kind < LOUDNESS_ALGORITHM_COUNT; ++kind)
    {
        EXPECT_EQ ((int) LoudnessParams::makeLoudnessType ((LoudnessAlgorithmType) kind, false), unlinked[kind]);
        EXPECT_EQ ((int) LoudnessParams::makeLoudnessType ((LoudnessAlgorithmType) kind, true), linkedTypes[kind]);
    }
    // An unknown kind falls back to momentary, but the requested linking is kept.
    EXPECT_EQ (LoudnessParams::makeLoudnessType ((LoudnessAlgorithmType) 9, true), LOUDNESS_TYPE_MOMENTARY_LINKED);
    EXPECT_EQ (LoudnessParams::makeLoudnessType ((LoudnessAlgorithmType) -1, false), LOUDNESS_TYPE_MOMENTARY);

    LoudnessParams params;
    params.setLoudnessType (13); // unregistered store: nothing clamps
    EXPECT_FALSE (params.isPeakType (LOUDNESS_TYPE_CURRENT));
    // The member function looks up the current type and finds 9, a peak type. The static one
    // further down has no store to ask and treats LOUDNESS_TYPE_CURRENT as just another code, so
    // it must be given a resolved type.
    params.setLoudnessType (9);
    EXPECT_TRUE (params.isPeakType (LOUDNESS_TYPE_CURRENT));
    EXPECT_FALSE (LoudnessParams::isPeakLoudnessType (LOUDNESS_TYPE_CURRENT));
}

TEST (LoudnessParamsClassifiers, HelpersAndMigration)
{
    // The bounds of all three id ranges are inclusive, and the loop goes past both ends so that a
    // range that is one too wide or too narrow shows up.
    for (int id = -1; id <= 207; ++id)
        EXPECT_EQ (LoudnessParams::isVisualFloatParam (id), (id >= 12 && id <= 16) || (id >= 50 && id <= 71) || (id >= 90 && id <= 96)) << id;

    // Only 2, 4 and 6 qualify. The rule is not simply evenness, as 0 and 8 are refused.
    for (int r = -1; r <= 8; ++r)
        EXPECT_EQ (LoudnessParams::isDeltaRasterType (r), r == 2 || r == 4 || r == 6) << r;

    // Modes 4 to 7 map to the same results as 0 to 3 and differ only in being low latency. Mode 6
    // becomes 3 with the flag set, so the flag has to be read from the old mode; the migrated
    // value no longer carries it. Anything outside 0 to 7 becomes 1.
    const int v1[] = { 1, 2, 3, 4, 1, 2, 3, 4, 1 }; // modes 0..8
    for (int mode = 0; mode <= 8; ++mode)
    {
        EXPECT_EQ (LoudnessParams::migrateTimingModeV1 (mode), v1[mode]) << mode;
        EXPECT_EQ (LoudnessParams::isLowLatencyTimingModeV1 (mode), mode >= 4 && mode <= 7) << mode;
    }
    EXPECT_EQ (LoudnessParams::migrateTimingModeV1 (-1), 1);

    // Here only 0 to 3 shift up by one; 4 and 5 fall back to 1 and have no low-latency meaning to
    // carry over.
    const int v2[] = { 1, 2, 3, 4, 1, 1 };
    for (int mode = 0; mode <= 5; ++mode)
        EXPECT_EQ (LoudnessParams::migrateTimingModeV2 (mode), v2[mode]) << mode;

    // Each family is a run of six consecutive ids, so the kind is an offset: kind 3 gives 132, 57,
    // 45 and 51. Kinds outside 0 to 5 use the first id of the run, which keeps a bad kind from
    // reaching a neighbouring family.
    for (int kind = -2; kind <= 7; ++kind)
    {
        const int k = (kind >= 0 && kind <= 5) ? kind : 0;
        const auto a = (LoudnessAlgorithmType) kind;
        EXPECT_EQ (LoudnessParams::getLimiterCeilingParamForKind (a), 129 + k) << kind;
        EXPECT_EQ (LoudnessParams::getLimiterEnableParamForKind (a), 54 + k) << kind;
        EXPECT_EQ (LoudnessParams::getChannelLinkParamForKind (a), 42 + k) << kind;
        EXPECT_EQ (LoudnessParams::getThresholdLinkParamForKind (a), 48 + k) << kind;
    }
}

TEST (LoudnessParamsClassifiers, EqualityAndTrueGain)
{
    // Subtracting equal infinities gives NaN, so a tolerance test alone would call them different.
    // They need an exact comparison as well, while NaN must stay unequal even to itself.
    EXPECT_TRUE (LoudnessParams::equal (-inf, -inf));
    EXPECT_FALSE (LoudnessParams::equal (inf, -inf));
    EXPECT_FALSE (LoudnessParams::equal (qnan, qnan));
    EXPECT_FALSE (LoudnessParams::equal (1.0f, qnan));
    // The display comparison is looser: a difference of 0.005 counts as equal there but not with
    // the default tolerance.
    EXPECT_TRUE (LoudnessParams::equalUI (1.0f, 1.005f));
    EXPECT_FALSE (LoudnessParams::equal (1.0f, 1.005f));
    EXPECT_TRUE (LoudnessParams::equal (1.0f, 1.0009f));
    EXPECT_FALSE (LoudnessParams::equal (1.0f, 2.0f, 1.0f)); // strictly below the tolerance
    EXPECT_TRUE (LoudnessParams::equal (1.0, 1.0009));
    // The double overload accepts a difference of 0.0009 and refuses one that is only just above
    // 0.001.
    EXPECT_FALSE (LoudnessParams::equal (1.0, 1.0010000001));
    EXPECT_TRUE (LoudnessParams::equal (-(double) inf, -(double) inf));

    LoudnessParams params;
    // Floats 80 and 81 are the lower and upper limits for the gain in 79.
    params.setFloat (80, -10.0f);
    params.setFloat (81, 10.0f);
    // Magnitudes below 0.01 become exactly 0, and 0.01 itself passes. Beyond that the limits
    // apply, so 15 gives 10 and -12 gives -10, and a value in between such as 3.5 comes back
    // unchanged.
    const std::vector<std::pair<float, float>> gains { { 0.005f, 0.0f }, { -0.009f, 0.0f }, { 15.0f, 10.0f }, { -12.0f, -10.0f }, { 3.5f, 3.5f }, { 0.01f, 0.01f } };
    for (const auto& [in, out] : gains)
    {
        params.setFloat (79, in);
        EXPECT_EQ (params.getClampedTrueGain(), out) << in;
    }
}

//==============================================================================
TEST (LoudnessParamsAccessors, EveryBooleanAccessorAddressesItsParameter)
{
    // The id is written out next to the accessor pair, so the expected parameter comes from the
    // table and not from the code under test.
    struct Accessor
    {
        const char* name;
        int id;
        std::function<bool (LoudnessParams&)> get;
        std::function<void (LoudnessParams&, bool)> set;
    };

   // Builds the printed name, the getter and the setter from one token, so a renamed or missing
   // accessor stops the build. The name must be given without its get or set prefix.
   #define ACCESSOR(Name, boolId) { #Name, boolId, [] (LoudnessParams& p) { return p.get##Name(); }, [] (LoudnessParams& p, bool v) { p.set##Name (v); } }
    const std::vector<Accessor> accessors {
        ACCESSOR (ShowAxis, 15), ACCESSOR (ShowAxisLines, 16), ACCESSOR (Sidechain, 0), ACCESSOR (Bypass, 1),
        ACCESSOR (DelayCompensation, 2), ACCESSOR (DeltaField, 3), ACCESSOR (HistogramHold, 4), ACCESSOR (RangeAuto, 5),
        ACCESSOR (RangePerPanel, 6), ACCESSOR (MiniMode, 8), ACCESSOR (Breath, 9), ACCESSOR (DetectorEQLowPassEnabled, 68),
        ACCESSOR (DetectorEQMidBandEnabled, 69), ACCESSOR (DetectorEQHighPassEnabled, 70), ACCESSOR (ShowThresholds, 10),
        ACCESSOR (ShowTransfer, 12), ACCESSOR (ShowDetectorEQ, 82), ACCESSOR (ShowContour, 13), ACCESSOR (ShowPeakMeter, 19),
        ACCESSOR (ShowHistoryPeak, 83), ACCESSOR (ShowSpectrumPeak, 84), ACCESSOR (ShowCompanion, 85), ACCESSOR (PlaybackLoop, 39),
        ACCESSOR (AnalyzeAll, 64), ACCESSOR (PlayCalibrationSignal, 65), ACCESSOR (AdaptiveSPL, 66), ACCESSOR (LearnSource, 31),
        ACCESSOR (LearnTarget, 32), ACCESSOR (ShowStats, 14), ACCESSOR (CompensationLearn, 86), ACCESSOR (ShowAltAxis, 17),
        ACCESSOR (ShowAltAxisLines, 18), ACCESSOR (ShowParamContext, 20), ACCESSOR (VibeCheck, 21), ACCESSOR (MilkMode, 34),
        ACCESSOR (BarMode, 67), ACCESSOR (HostBPM, 33), ACCESSOR (AdaptiveStartup, 35), ACCESSOR (AdaptiveEdges, 36),
        ACCESSOR (LiveMonitoring, 37), ACCESSOR (ResetOnPlay, 38), ACCESSOR (ThresholdLink, 63), ACCESSOR (EnableGainCorrection, 60),
        ACCESSOR (EnableMakeupGain, 61), ACCESSOR (ApplyGain, 62),
    };
   #undef ACCESSOR

    // Setter and getter are each checked against the raw id. Checking them only against each other
    // would pass if both used the same wrong parameter.
    for (const auto& a : accessors)
    {
        LoudnessParams params;
        ChangeCounter counter;
        params.addListener (&counter);
        a.set (params, true);
        EXPECT_TRUE (params.getBool (a.id)) << a.name;
        // Exactly one notification: a setter that writes a second boolean, or none, fails here
        // even if the expected id reads true.
        EXPECT_EQ (counter.bools, 1) << a.name;
        EXPECT_EQ (counter.lastBoolId, a.id) << a.name;
        EXPECT_TRUE (a.get (params)) << a.name;
        // Clearing through the raw id makes the getter prove that it reads this parameter and does
        // not just return true.
        params.setBool (a.id, false);
        EXPECT_FALSE (a.get (params)) << a.name;
        // The counter is destroyed before the store, so it is unregistered while both still exist.
        params.removeListener (&counter);
    }
}

TEST (LoudnessParamsAccessors, SeriesAndAlgorithmFamilies)
{
    // Describes three neighbouring booleans, one per measurement series, reached through a getter
    // and setter that take the series as an argument.
    struct Family
    {
        const char* name;
        int firstId;
        std::function<bool (LoudnessParams&, MeasurementType)> get;
        std::function<void (LoudnessParams&, MeasurementType, bool)> set;
    };

    const std::vector<Family> series {
        { "snapshotEnable", 22, [] (LoudnessParams& p, MeasurementType s) { return p.getSnapshotEnable (s); }, [] (LoudnessParams& p, MeasurementType s, bool v) { p.setSnapshotEnable (s, v); } },
        { "snapshotFill", 25, [] (LoudnessParams& p, MeasurementType s) { return p.getSnapshotFill (s); }, [] (LoudnessParams& p, MeasurementType s, bool v) { p.setSnapshotFill (s, v); } },
        { "snapshotShow", 28, [] (LoudnessParams& p, MeasurementType s) { return p.getSnapshotShow (s); }, [] (LoudnessParams& p, MeasurementType s, bool v) { p.setSnapshotShow (s, v); } },
    };

    for (const auto& f : series)
    {
        // Source, Target and Output sit at offsets 0, 1 and 2 from the first id, so the target
        // entry of snapshotFill is 26.
        const std::vector<std::pair<MeasurementType, int>> map { { MeasurementType::Source, f.firstId }, { MeasurementType::Target, f.firstId + 1 }, { MeasurementType::Output, f.firstId + 2 } };
        for (const auto& [s, id] : map)
        {
            LoudnessParams params;
            f.set (params, s, true);
            EXPECT_TRUE (params.getBool (id)) << f.name << " " << (int) s;
            EXPECT_TRUE (f.get (params, s)) << f.name << " " << (int) s;
        }

        // Normal and unknown series: the getter is false and the setter writes nothing.
        for (auto s : { MeasurementType::Normal, (MeasurementType) 7, (MeasurementType) -1 })
        {
            LoudnessParams params;
            ChangeCounter counter;
            params.addListener (&counter);
            // Fills booleans 0 to 86 with true. If the getter read any of them for an unsupported
            // series it would return true and be noticed.
            for (int id = 0; id < 87; ++id)
                params.setBool (id, true, true);
            // Discards whatever the fill reported, so the count below belongs to the family setter
            // alone.
            counter.bools = 0;
            EXPECT_FALSE (f.get (params, s)) << f.name;
            // Writes false into a store full of true values, so a write to any of them would be a
            // real change and would be reported.
            f.set (params, s, false);
            EXPECT_EQ (counter.bools, 0) << f.name;
            params.removeListener (&counter);
        }
    }

    // Same idea as Family, but selected by algorithm and with a different rule for unknown values:
    // these fall back to the first id and are not ignored.
    struct AlgorithmFamily
    {
        const char* name;
        int firstId;
        std::function<bool (LoudnessParams&, LoudnessAlgorithmType)> get;
        std::function<void (LoudnessParams&, LoudnessAlgorithmType, bool)> set;
    };

    const std::vector<AlgorithmFamily> algorithms {
        { "channelLink", 42, [] (LoudnessParams& p, LoudnessAlgorithmType k) { return p.getChannelLink (k); }, [] (LoudnessParams& p, LoudnessAlgorithmType k, bool v) { p.setChannelLink (k, v); } },
        { "thresholdLink", 48, [] (LoudnessParams& p, LoudnessAlgorithmType k) { return p.getThresholdLink (k); }, [] (LoudnessParams& p, LoudnessAlgorithmType k, bool v) { p.setThresholdLink (k, v); } },
        { "enable", 54, [] (LoudnessParams& p, LoudnessAlgorithmType k) { return p.getEnable (k); }, [] (LoudnessParams& p, LoudnessAlgorithmType k, bool v) { p.setEnable (k, v); } },
    };

    for (const auto& f : algorithms)
    {
        for (int kind = -1; kind <= 7; ++kind)
        {
            // Kind 3 of thresholdLink is 51, while -1, 6 and 7 all land on 48, the same parameter
            // as kind 0.
            const int id = f.firstId + ((kind >= 1 && kind <= 5) ? kind : 0);
            LoudnessParams params;
            f.set (params, (LoudnessAlgorithmType) kind, true);
            EXPECT_TRUE (params.getBool (id)) << f.name << " " << kind;
            EXPECT_TRUE (f.get (params, (LoudnessAlgorithmType) kind)) << f.name << " " << kind;
            // Counts every true boolean in the fresh store. A total of 1 shows that the setter
            // touched its own id and no neighbour, even for an unknown kind.
            int set = 0;
            for (int b = 0; b < 87; ++b)
                set += params.getBool (b) ? 1 : 0;
            EXPECT_EQ (set, 1) << f.name << " " << kind;
        }
    }

    // The two overloads are separate switches: without an argument it is boolean 63, with an
    // algorithm it is one of the family from 48. Setting the first must not show up in the second.
    LoudnessParams params;
    params.setBool (63, true);
    EXPECT_TRUE (params.getThresholdLink());
    EXPECT_FALSE (params.getThresholdLink (LOUDNESS_ALGORITHM_MOMENTARY));
}

// Covers setters that are checked without a matching getter, by reading the raw parameter back.
TEST (LoudnessParamsAccessors, NamedSetters)
{
    // The kind is needed because ids are unique only within a kind: float 4 belongs to
    // setLookaheadBudget and int 4 to setAttackUnits, and 17 is used twice in the same way.
    struct Named
    {
        const char* name;
        std::function<void (LoudnessParams&)> call;
        int kind; // 0 int, 1 float
        int id;
    };

    // The plain setAttack and setLookaheadBudget write the values that the conversions read in the
    // samples unit, 17 and 4; the ms variant of attack has its own parameter, 18. Several unit and
    // mode setters receive 7 although their unit tables stop earlier, which works because the
    // store here does not clamp.
    const std::vector<Named> setters {
        { "setLookaheadBudget", [] (LoudnessParams& p) { p.setLookaheadBudget (7.0f); }, 1, 4 },
        { "setAttack", [] (LoudnessParams& p) { p.setAttack (7.0f); }, 1, 17 },
        { "setAttackMs", [] (LoudnessParams& p) { p.setAttackMs (7.0f); }, 1, 18 },
        { "setRelease", [] (LoudnessParams& p) { p.setRelease (7.0f); }, 1, 23 },
        { "setReleaseMs", [] (LoudnessParams& p) { p.setReleaseMs (7.0f); }, 1, 24 },
        { "setDistributionMin", [] (LoudnessParams& p) { p.setDistributionMin (7.0f); }, 1, 107 },
        { "setDistributionMax", [] (LoudnessParams& p) { p.setDistributionMax (7.0f); }, 1, 108 },
        { "setKnee", [] (LoudnessParams& p) { p.setKnee (7.0f); }, 1, 37 },
        { "setLookaheadMs", [] (LoudnessParams& p) { p.setLookaheadMs (7.0f); }, 1, 39 },
        { "setLookaheadBudgetUnits", [] (LoudnessParams& p) { p.setLookaheadBudgetUnits (7); }, 0, 1 },
        { "setAttackUnits", [] (LoudnessParams& p) { p.setAttackUnits (7); }, 0, 4 },
        { "setReleaseUnits", [] (LoudnessParams& p) { p.setReleaseUnits (7); }, 0, 5 },
        { "setRateMode", [] (LoudnessParams& p) { p.setRateMode (7); }, 0, 6 },
        { "setLookaheadMode", [] (LoudnessParams& p) { p.setLookaheadMode (7); }, 0, 8 },
        { "setLoudnessType", [] (LoudnessParams& p) { p.setLoudnessType (7); }, 0, 10 },
        { "setDynamicsType", [] (LoudnessParams& p) { p.setDynamicsType (7); }, 0, 17 },
        { "setBallisticsType", [] (LoudnessParams& p) { p.setBallisticsType (7); }, 0, 25 },
        { "setCompensationMode", [] (LoudnessParams& p) { p.setCompensationMode (7); }, 0, 70 },
    };

    // A new store per setter, so a 7 left by an earlier call cannot make a later one pass.
    for (const auto& s : setters)
    {
        LoudnessParams params;
        s.call (params);
        if (s.kind == 1)
            EXPECT_EQ (params.getFloat (s.id), 7.0f) << s.name;
        else
            EXPECT_EQ (params.getInt (s.id), 7) << s.name;
    }
}
