// Limiting tests: the soft limiter keeps the sample peak at its threshold, the true-peak limiter
// keeps inter-sample peaks at its ceiling wherever they fall in the block grid, and the processor
// keeps the limiter's look-ahead within the look-ahead budget.

namespace qel
{

namespace
{
    namespace limitingParam
    {
        constexpr int blockSizeMs = 1, limiterLookaheadMs = 9, limiterThreshold = 10, limiterCeiling = 11;  // floats
        constexpr int ballisticsType = 25;                                                                   // ints
    } // namespace limitingParam

    const char* ballisticsTypeLabel (int type)
    {
        static constexpr const char* labels[] { "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" };
        return type >= 0 && type < 4 ? labels[type] : labels[0];
    }

    /** A temporary ".wav" file that is deleted when the test ends, also after a failure. */
    juce::TemporaryFile makeTemporaryWav (const juce::String& name)
    {
        return juce::TemporaryFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".wav"),
                                    juce::TemporaryFile::useHiddenFile | juce::TemporaryFile::putNumbersInBrackets);
    }
} // namespace

void LoudnessTest::runSoftLimitingTest (int ballisticsType, float attackMs)
{
    const float lookaheadMs = attackMs + 1.0f;
    const float thresholdDb = -12.0f;

    setInt (limitingParam::ballisticsType, ballisticsType);
    setInt (intParam::loudnessTypeV2, 4);
    setInt (intParam::dynamicsType, 5);
    setThreshold (thresholdDb);
    setInt (intParam::blockSizeUnits, 1);
    setFloat (limitingParam::blockSizeMs, 1.0f);
    setInt (intParam::attackUnits, 1);
    setFloat (floatParam::attackMs, attackMs);
    setInt (intParam::releaseUnits, 1);
    setFloat (floatParam::releaseMs, attackMs);
    setInt (intParam::lookaheadModeV2, 3);
    setFloat (floatParam::lookaheadBudgetMs, lookaheadMs);
    setInt (intParam::lookaheadBudgetUnits, 1);
    setFloat (floatParam::lookaheadMsV2, lookaheadMs);

    QEL_EXPECT (readFile (pink_noise_5s, false, 1, 0.0f, getLookahead(), true, 0.0f, false, false));

    // The sample peak of everything the engine put out, from its first delayed sample on.
    const int latency = getStreamLatency();
    float peakDb = thresholdDb;

    for (int channel = 0; channel < m_outputBuffer.getNumChannels(); ++channel)
        for (int i = latency; i < m_outputBuffer.getNumSamples(); ++i)
            peakDb = std::max (peakDb, juce::Decibels::gainToDecibels (std::abs (m_outputBuffer.getSample (channel, i)),
                                                                       -std::numeric_limits<float>::infinity()));

    QEL_EXPECT (peakDb <= thresholdDb + 0.1f);
}

void LoudnessTest::runTruePeakLimitingTest (float blockSizeMs)
{
    const float ceilingDb = -1.0f;
    const double sampleRate = 48000.0;

    setInt (intParam::blockSizeUnits, 1);
    setFloat (limitingParam::blockSizeMs, blockSizeMs);
    setInt (intParam::limiterMode, 1);
    setFloat (limitingParam::limiterThreshold, ceilingDb);
    setFloat (limitingParam::limiterCeiling, ceilingDb);
    setFloat (limitingParam::limiterLookaheadMs, 3.0f);

    // Bursts of a quarter-rate tone sampled half a sample off its crests: the samples reach
    // about 0.707, the true peak about 0 dBTP.  Burst i sits i samples further into the block
    // grid than burst 0, so together they cover every offset within a block.
    const int blockSize = juce::roundToInt (blockSizeMs * sampleRate / 1000.0);
    const int spacing = (4800 + blockSize - 1) / blockSize * blockSize;
    juce::AudioBuffer<float> source (2, (blockSize + 1) * spacing);
    source.clear();

    for (int burst = 0; burst < blockSize; ++burst)
    {
        const int centre = burst + (burst + 1) * spacing;

        for (int o = -33; o <= 33; ++o)
        {
            const double x = o - 0.5;
            const double window = std::cos (x * juce::MathConstants<double>::pi / 67.0);
            const auto value = (float) (window * window * std::sin (x * juce::MathConstants<double>::pi / 2.0 + juce::MathConstants<double>::pi / 2.0));

            for (int channel = 0; channel < 2; ++channel)
                source.setSample (channel, centre + o, value);
        }
    }

    auto input = makeTemporaryWav ("qel-true-peak-input");
    QEL_EXPECT (writeFileCheckFixture (input.getFile(), source, sampleRate, false));

    const auto inputPath = input.getFile().getFullPathName();
    QEL_EXPECT (readFile (inputPath.toRawUTF8(), false, 1, 0.0f, sampleRate / 10, true, 0.0f, false, false));
    QEL_EXPECT (LoudnessFileCheck::measure (input.getFile()).values[LoudnessFileCheck::TruePeak] > ceilingDb + 0.5);

    // The limited signal, aligned with the input.
    const int latency = getStreamLatency();
    juce::AudioBuffer<float> output (source.getNumChannels(), source.getNumSamples());
    output.clear();

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        output.copyFrom (channel, 0, m_outputBuffer, channel, latency,
                         std::min (output.getNumSamples(), m_outputBuffer.getNumSamples() - latency));

    auto limited = makeTemporaryWav ("qel-true-peak-limited");
    QEL_EXPECT (writeFileCheckFixture (limited.getFile(), output, sampleRate, false));

    const auto truePeakDb = LoudnessFileCheck::measure (limited.getFile()).values[LoudnessFileCheck::TruePeak];
    QEL_EXPECT (truePeakDb <= ceilingDb);
    QEL_EXPECT (truePeakDb > ceilingDb - 0.5);
}

void LoudnessTest::runLimiterLookaheadBudgetTest()
{
    // The processor of the product, not the fixture: it keeps the limiter's look-ahead within
    // the look-ahead budget as soon as the budget changes, before any audio is processed.
    LoudnessAudioProcessor processor ("Tervane");
    processor.setRateAndBufferSizeDetails (48000.0, 480);
    processor.prepareToPlay (48000.0, 480);

    auto& loudness = processor.getLoudness();
    loudness.setInt (intParam::lookaheadBudgetUnits, 1);
    loudness.setFloat (floatParam::lookaheadBudgetMs, 100.0f);
    loudness.setFloat (limitingParam::limiterLookaheadMs, 3.0f);
    QEL_EXPECT (LoudnessParams::equal (loudness.getLimiterLookaheadMs(), 3.0f, LOUDNESS_INC_UI));

    loudness.setInt (intParam::lookaheadBudgetUnits, 1);
    loudness.setFloat (floatParam::lookaheadBudgetMs, 0.0f);
    QEL_EXPECT (loudness.getLimiterLookaheadMs() <= LOUDNESS_INC_UI);

    processor.releaseResources();
}

//==============================================================================
void LoudnessTest::startSoftLimiting (PluginTests* runner)
{
    for (const int ballisticsType : { 3, 2 })
        for (const float attackMs : { 0.0f, 1.0f, 10.0f, 100.0f, 1000.0f })
            queueFixtureTest (runner, "Soft Limiting",
                              testName ("Soft Limiting (ballisticsType: ", ballisticsTypeLabel (ballisticsType),
                                        ", attackMs: ", attackMs, ")"),
                              31,
                              [ballisticsType, attackMs] (LoudnessTest& fixture) { fixture.runSoftLimitingTest (ballisticsType, attackMs); });
}

void LoudnessTest::startTruePeakLimitingTests (PluginTests* runner)
{
    for (const float blockSizeMs : { 1.0f, 5.0f })
        queueFixtureTest (runner, "True Peak Limiting",
                          testName ("True peak ceiling across block boundaries (blockSizeMs: ", blockSizeMs, ")"),
                          37,
                          [blockSizeMs] (LoudnessTest& fixture) { fixture.runTruePeakLimitingTest (blockSizeMs); });

    queueFixtureTest (runner, "True Peak Limiting", "Limiter lookahead follows the lookahead budget", 37,
                      [] (LoudnessTest&) { runLimiterLookaheadBudgetTest(); });
}

} // namespace qel
