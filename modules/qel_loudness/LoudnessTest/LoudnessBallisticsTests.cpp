// Attack and release times in milliseconds and beats convert into exact sample counts.

namespace qel
{

namespace
{
    // Attack and release parameters by kind and number.
    struct TimeParams
    {
        // Parameter numbers, not values: unitsInt goes to setInt() and the other four go to
        // setFloat(). The unit written to unitsInt picks which of them counts: 1 for msFloat, 2
        // for the beats pair, 3 for lookaheadPercentFloat.
        int unitsInt, msFloat, beatsNumFloat, beatsDenFloat, lookaheadPercentFloat;
    };

    constexpr TimeParams attackParams { 4, 18, 19, 20, 22 };
    constexpr TimeParams releaseParams { 5, 24, 25, 26, 28 };
} // namespace

// startAttackMsTests() calls this after runBallisticsTest() on the same fixture, so each case sets
// its own unit, time and sample rate instead of relying on what that run left behind.
void LoudnessTest::runAttackMsTest()
{
    forEachMsCase ([this] (float sampleRate, float ms, int expected)
    {
        setInt (attackParams.unitsInt, 1);
        setFloat (attackParams.msFloat, ms);
        // The rate is set after the time, so the count has to follow a later rate change: 10 ms is
        // 480 samples at 48 kHz but 960 at 96 kHz.
        setSampleRate (sampleRate);
        QEL_EXPECT (getAttack() == expected);
    });
}

void LoudnessTest::runReleaseMsTest()
{
    forEachMsCase ([this] (float sampleRate, float ms, int expected)
    {
        setInt (releaseParams.unitsInt, 1);
        setFloat (releaseParams.msFloat, ms);
        setSampleRate (sampleRate);
        QEL_EXPECT (getRelease() == expected);
    });
}

void LoudnessTest::runAttackBeatsTest()
{
    forEachBeatsCase ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected)
    {
        // With unit 2 the length depends on tempo as well as sample rate, so both are set in each
        // case before the count is read.
        setInt (attackParams.unitsInt, 2);
        setSampleRate (sampleRate);
        applyBpm (bpm);
        setFloat (attackParams.beatsNumFloat, numerator);
        setFloat (attackParams.beatsDenFloat, denominator);
        QEL_EXPECT (getAttack() == expected);
    });
}

void LoudnessTest::runReleaseBeatsTest()
{
    forEachBeatsCase ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected)
    {
        setInt (releaseParams.unitsInt, 2);
        setSampleRate (sampleRate);
        applyBpm (bpm);
        setFloat (releaseParams.beatsNumFloat, numerator);
        setFloat (releaseParams.beatsDenFloat, denominator);
        // The comparison is between whole sample counts without tolerance, so an error of one
        // sample fails.
        QEL_EXPECT (getRelease() == expected);
    });
}

//==============================================================================
void LoudnessTest::startAttackBeatsTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Attack test (beats)", "Attack-beats", 10,
                      [] (LoudnessTest& fixture) { fixture.runAttackBeatsTest(); });
}

void LoudnessTest::startReleaseBeatsTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Release test (beats)", "Release-beats", 14,
                      [] (LoudnessTest& fixture) { fixture.runReleaseBeatsTest(); });
}

} // namespace qel
