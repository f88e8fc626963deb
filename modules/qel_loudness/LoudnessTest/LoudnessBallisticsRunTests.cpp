// Ballistics and rate runs over the looped pink-noise fixture, and attack and release in percent
// of the look-ahead.

namespace qel
{

namespace
{
    namespace ballisticsParam
    {
        constexpr int blockSizeMs = 1, attackRate = 40, releaseRate = 41;    // floats
        constexpr int rateMode = 6, ballisticsType = 25, responseMode = 64;  // ints
    } // namespace ballisticsParam

    /** A failed check of a ballistics run that the caller expects to fail.  It is a type of its
        own, so that the expectation is met by the run's own checks alone: a failure of the
        harness, or any other error, still fails the test.
    */
    struct ExpectedCheckFailure : std::exception
    {
        const char* what() const noexcept override { return "expected check failure"; }
    };
} // namespace

void LoudnessTest::runAttackLookaheadTest()
{
    forEachLookaheadCase ([this] (float sampleRate, float lookaheadMs, float percent, int expected)
    {
        setInt (attackParams.unitsInt, 3);
        setSampleRate (sampleRate);
        setFloat (attackParams.lookaheadPercentFloat, percent);
        setInt (intParam::lookaheadBudgetUnits, 1);
        setFloat (floatParam::lookaheadBudgetMs, lookaheadMs);
        setFloat (floatParam::lookaheadMsV2, lookaheadMs);
        QEL_EXPECT (getAttack() == expected);
    });
}

void LoudnessTest::runReleaseLookaheadTest()
{
    forEachLookaheadCase ([this] (float sampleRate, float lookaheadMs, float percent, int expected)
    {
        setInt (releaseParams.unitsInt, 3);
        setSampleRate (sampleRate);
        setFloat (releaseParams.lookaheadPercentFloat, percent);
        setInt (intParam::lookaheadBudgetUnits, 1);
        setFloat (floatParam::lookaheadBudgetMs, lookaheadMs);
        setFloat (floatParam::lookaheadMsV2, lookaheadMs);
        QEL_EXPECT (getRelease() == expected);
    });
}

//==============================================================================
void LoudnessTest::runBallisticsTest (int loudnessTypeActive, bool instant, float ratio, bool expectThrow,
                                      bool keepRateMode, float sourceRiseDb)
{
    // A failed check of this run; with expectThrow set the caller waits for exactly this
    // failure, so it leaves no failure text behind.
    auto check = [expectThrow] (bool passed, const char* expression, int line)
    {
        if (passed)
            return;

        if (expectThrow)
            throw ExpectedCheckFailure();

        throwTestFailure (false, expression, __FILE__, line, "operator ()");
    };

    // The 40 dB source range maps onto a target range of 40 / ratio dB.
    const float targetMax = -40.0f - (-40.0f / ratio);
    const auto type = (LoudnessWindowType) loudnessTypeActive;
    const float windowMs = getWindowDurationMs (type);
    const float windows = std::ceil (windowMs / 400.0f);
    const bool peakType = isPeakType (type);

    if (! keepRateMode)
        setInt (ballisticsParam::rateMode, 0);

    if (instant)
    {
        setInt (intParam::attackUnits, 0);
        setFloat (floatParam::attack, 0.0f);
        setInt (intParam::releaseUnits, 0);
        setFloat (floatParam::release, 0.0f);
    }
    else
    {
        // The slow side lasts the whole run less one window, so its output averages halfway.
        const float slowMs = windows * 30000.0f - windowMs;
        const float never = std::numeric_limits<float>::infinity();
        setFloat (floatParam::attackMs, ratio > 1.0f ? slowMs : never);
        setFloat (floatParam::releaseMs, ratio > 1.0f ? never : slowMs);
        setInt (intParam::attackUnits, 1);
        setInt (intParam::releaseUnits, 1);

        if (peakType)
        {
            setFloat (ballisticsParam::blockSizeMs, 400.0f);
            setInt (intParam::blockSizeUnits, 1);
        }
    }

    const int loopCount = (int) (windows * 6.0f);
    const float loopGainStepDb = loopCount > 1 ? sourceRiseDb / (float) (loopCount - 1) : 0.0f;

    for (int ballisticsType = 0; ballisticsType < 4; ++ballisticsType)
    {
        setInt (ballisticsParam::ballisticsType, ballisticsType);
        setInt (intParam::loudnessTypeV2, loudnessTypeActive);
        setRanges (-40.0f, 0.0f, -40.0f, targetMax);

        check (readFile (ReadFileArgs (pink_noise_5s, false, loopCount, loopGainStepDb, 0, true, 0.0f, false, true, false)),
               "readFile completed", __LINE__);

        std::lock_guard lock (timelineMutex);
        const int channelCount = measurementTimeline().getChannelCount (loudnessTypeActive);

        for (int channel = 0; channel < channelCount; ++channel)
        {
            const float source = m_sourceAverages[loudnessTypeActive][channel];
            const float target = m_targetAverages[loudnessTypeActive][channel];
            const float output = m_outputAverages[loudnessTypeActive][channel];
            const float meterInput = m_meterInputAverages[loudnessTypeActive][channel];
            const float meterOutput = m_meterOutputAverages[loudnessTypeActive][channel];

            const float expected = compressLoudness (source, source, nullptr, 0.0f);
            const float expectedMeter = compressLoudness (meterInput, meterInput, nullptr, 0.0f);

            // Within tolerance of the move that the curve asks for; not a number fails.
            auto relative = [meterInput] (float a, float b, float tolerance)
            {
                return tolerance > std::abs (std::abs (a - b) / std::abs (meterInput - a));
            };

            check (std::abs (expectedMeter - meterInput) > 3.0f, "value", __LINE__);
            check (relative (expected, target, 0.01f), "value", __LINE__);

            if (instant)
            {
                check (relative (expected, output, 0.01f), "value", __LINE__);
                check (relative (expectedMeter, meterOutput, 0.01f), "value", __LINE__);
            }
            else if (! peakType)
            {
                const float halfway = source + (target - source) * 0.5f;
                const float tolerance = ballisticsType < 2 ? 0.3f : 0.2f;
                check (relative (halfway, output, tolerance), "value", __LINE__);
                check (relative (halfway, meterOutput, tolerance), "value", __LINE__);
            }
        }
    }
}

void LoudnessTest::runRateTest (int loudnessTypeActive)
{
    const float sourceRiseDb = 0.0f;

    // Rates of 0 dB/s hold nothing back while the rate limiter is off.
    setInt (ballisticsParam::responseMode, 1);
    setFloat (ballisticsParam::attackRate, 0.0f);
    setFloat (ballisticsParam::releaseRate, 0.0f);
    setInt (ballisticsParam::rateMode, 0);
    runBallisticsTest (loudnessTypeActive, true, 2.0f, false, true, sourceRiseDb);

    // The fixed rate of 0 dB/s keeps the gain from moving at all, so a check of the run itself
    // must fail; a failure of the harness does not count.
    updateOptimization();
    setInt (ballisticsParam::rateMode, 2);
    QEL_EXPECT_THROWS_AS (runBallisticsTest(loudnessTypeActive, true, 2.0f, true, true, sourceRiseDb), ExpectedCheckFailure);

    // Unlimited fixed rates follow the curve again.
    updateOptimization();
    setFloat (ballisticsParam::attackRate, std::numeric_limits<float>::infinity());
    setFloat (ballisticsParam::releaseRate, std::numeric_limits<float>::infinity());
    runBallisticsTest (loudnessTypeActive, true, 2.0f, false, true, sourceRiseDb);
}


void LoudnessTest::startAttackInstantTests (PluginTests* runner)
{
    for (int n = 0; n <= 9; ++n)
        queueFixtureTest (runner, "Attack test (instant)", testName ("Attack-instant (loudnessTypeActive: ", n, ")"), 8,
                          [n] (LoudnessTest& fixture) { fixture.runBallisticsTest (n, true, 2.0f, false, false, 0.0f); });
}

void LoudnessTest::startAttackMsTests (PluginTests* runner)
{
    for (int n = 0; n <= 9; ++n)
        queueFixtureTest (runner, "Attack test (traditional)", testName ("Attack-ms (loudnessTypeActive: ", n, ")"), 9,
                          [n] (LoudnessTest& fixture)
                          {
                              fixture.runBallisticsTest (n, false, 2.0f, false, false, 0.0f);
                              fixture.runAttackMsTest();
                          });
}

void LoudnessTest::startAttackLookaheadTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Attack test (lookahead)", "Attack-lookahead", 11,
                      [] (LoudnessTest& fixture) { fixture.runAttackLookaheadTest(); });
}

void LoudnessTest::startReleaseInstantTests (PluginTests* runner)
{
    for (int n = 0; n <= 9; ++n)
        queueFixtureTest (runner, "Release test (instant)", testName ("Release-instant (loudnessTypeActive: ", n, ")"), 12,
                          [n] (LoudnessTest& fixture) { fixture.runBallisticsTest (n, true, 0.8f, false, false, 0.0f); });
}

void LoudnessTest::startReleaseMsTests (PluginTests* runner)
{
    for (int n = 0; n <= 9; ++n)
        queueFixtureTest (runner, "Release test (traditional)", testName ("Release-ms (loudnessTypeActive: ", n, ")"), 13,
                          [n] (LoudnessTest& fixture)
                          {
                              fixture.runBallisticsTest (n, false, 0.8f, false, false, 0.0f);
                              fixture.runReleaseMsTest();
                          });
}

void LoudnessTest::startReleaseLookaheadTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Release test (lookahead)", "Release-lookahead", 15,
                      [] (LoudnessTest& fixture) { fixture.runReleaseLookaheadTest(); });
}

void LoudnessTest::startRateTests (PluginTests* runner)
{
    for (int n = 0; n <= 9; ++n)
        queueFixtureTest (runner, "Rate test", testName ("Rate (loudnessTypeActive: ", n, ")"), 18,
                          [n] (LoudnessTest& fixture) { fixture.runRateTest (n); });
}

} // namespace qel
