// Ballistics and rate tests: attack and release times in milliseconds, beats and percent of the
// look-ahead convert into exact sample counts.

namespace qel
{

namespace
{
    // Attack and release parameters by kind and number.
    struct TimeParams
    {
        int unitsInt, msFloat, beatsNumFloat, beatsDenFloat, lookaheadPercentFloat;
    };

    constexpr TimeParams attackParams { 4, 18, 19, 20, 22 };
    constexpr TimeParams releaseParams { 5, 24, 25, 26, 28 };
} // namespace

void LoudnessTest::runAttackMsTest()
{
    forEachMsCase ([this] (float sampleRate, float ms, int expected)
    {
        m_params.setInt (attackParams.unitsInt, 1);
        m_params.setFloat (attackParams.msFloat, ms);
        m_params.setSampleRate (sampleRate);
        QEL_EXPECT (getAttack() == expected);
    });
}

void LoudnessTest::runReleaseMsTest()
{
    forEachMsCase ([this] (float sampleRate, float ms, int expected)
    {
        m_params.setInt (releaseParams.unitsInt, 1);
        m_params.setFloat (releaseParams.msFloat, ms);
        m_params.setSampleRate (sampleRate);
        QEL_EXPECT (getRelease() == expected);
    });
}

void LoudnessTest::runAttackBeatsTest()
{
    forEachBeatsCase ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected)
    {
        m_params.setInt (attackParams.unitsInt, 2);
        m_params.setSampleRate (sampleRate);
        m_params.applyBpm (bpm);
        m_params.setFloat (attackParams.beatsNumFloat, numerator);
        m_params.setFloat (attackParams.beatsDenFloat, denominator);
        QEL_EXPECT (getAttack() == expected);
    });
}

void LoudnessTest::runReleaseBeatsTest()
{
    forEachBeatsCase ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected)
    {
        m_params.setInt (releaseParams.unitsInt, 2);
        m_params.setSampleRate (sampleRate);
        m_params.applyBpm (bpm);
        m_params.setFloat (releaseParams.beatsNumFloat, numerator);
        m_params.setFloat (releaseParams.beatsDenFloat, denominator);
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
