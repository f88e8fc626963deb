// Sidechain tests: with the sidechain on, the history keeps the sidechain's loudness as a companion
// series, the detector follows the sidechain input: low-level hold keeps the gain when the
// sidechain falls below the source range, and source-range learning hears the sidechain.

namespace qel
{

namespace
{
    namespace sidechainParam
    {
        constexpr int blockSizeMs = 1, maxRangePositive = 102, maxRangeNegative = 103;  // floats
        constexpr int sidechain = 0, showCompanion = 85;                                  // bools
    } // namespace sidechainParam

    /** The 1 kHz test tone at 48 kHz at a running sample position. */
    float sidechainToneAt (juce::int64 position)
    {
        return (float) std::sin ((double) position * 6283.185307179586 / 48000.0);
    }

    /** 10 ms engine blocks, prepared and configured for one channel. */
    void prepareSidechainRun (Loudness& engine, double sampleRate, int blockSize)
    {
        engine.setSampleRate ((float) sampleRate);
        engine.setInt (intParam::blockSizeUnits, 1);
        engine.setFloat (sidechainParam::blockSizeMs, 10.0f);
        engine.prepare (sampleRate, blockSize, 1, 1);
        engine.configure (1, 1, sampleRate, true);
    }
} // namespace

void LoudnessTest::runSidechainCompanionTest()
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480;

    setBool (sidechainParam::sidechain, true);
    setBool (sidechainParam::showCompanion, true);
    prepareSidechainRun (*this, sampleRate, blockSize);

    // Three seconds: the main input at -20 dB, the sidechain 20 dB below it.
    juce::AudioBuffer<float> input (1, blockSize), sidechain (1, blockSize), output (1, blockSize);

    for (juce::int64 position = 0; position < 300 * blockSize; position += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float tone = sidechainToneAt (position + i);
            input.setSample (0, i, tone * 0.1f);
            sidechain.setSample (0, i, tone * 0.01f);
        }

        processBlock (getOwnContext(), true, 1, 1, input, sidechain, output, position, false);
    }

    std::lock_guard lock (getHistoryMutex());
    auto& history = getHistory();
    history.applyDueUpdates();

    const int loudnessType = getInt (intParam::loudnessTypeV2);
    auto& store = history.getStore();
    const auto* sourceSeries = store.series[(size_t) Source][(size_t) loudnessType].getChannel (0);
    const auto* sourceSamples = sourceSeries != nullptr ? &sourceSeries->ring : nullptr;
    const auto* companionSeries = store.companion != nullptr ? store.companion->series[(size_t) loudnessType].getChannel (0) : nullptr;
    const auto* companionSamples = companionSeries != nullptr ? &companionSeries->ring : nullptr;

    QEL_EXPECT (sourceSamples != nullptr && !sourceSamples->empty());
    QEL_EXPECT (companionSamples != nullptr && !companionSamples->empty());

    const float sourceLoudness = sourceSamples->back();
    const float companionLoudness = companionSamples->back();
    QEL_EXPECT (std::isfinite(sourceLoudness) && std::isfinite(companionLoudness));
    QEL_EXPECT (std::abs(sourceLoudness - companionLoudness - 20.0f) < 1.0f);
}

void LoudnessTest::runSidechainLowLevelTest (int mode)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480;

    setBool (sidechainParam::sidechain, true);
    setInt (intParam::dynamicsType, 0);
    setInt (intParam::lowLevelTypeV3, mode);
    setInt (intParam::loudnessTypeV2, 0);
    setRanges (-40.0f, -20.0f, -30.0f, -10.0f);
    setFloat (floatParam::knee, 0.0f);
    setFloat (sidechainParam::maxRangeNegative, -24.0f);
    setFloat (sidechainParam::maxRangePositive, 24.0f);
    prepareSidechainRun (*this, sampleRate, blockSize);

    juce::AudioBuffer<float> input (1, blockSize), sidechain (1, blockSize), output (1, blockSize);
    juce::int64 position = 0;

    // The main input stays at -20 dB; only the sidechain changes level.  Both share the
    // position, so they stay in phase across blocks and calls.
    auto feedBlocks = [&] (float sidechainGain, int blockCount)
    {
        for (int block = 0; block < blockCount; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float tone = sidechainToneAt (position + i);
                input.setSample (0, i, tone * 0.1f);
                sidechain.setSample (0, i, tone * sidechainGain);
            }

            processBlock (getOwnContext(), true, 1, 1, input, sidechain, output, position, false);
            position += blockSize;
        }
    };

    auto getLatestGainDeltaDb = [this] { return getLatestGain(); };
    // Range learning hands its values to the message thread, which writes them into the store;
    // no message thread serves this fixture, so the reader writes them first, as it would.
    auto getSourceMin = [this]
    {
        flushPublishedValues();
        return getFloat (isPeakType (LOUDNESS_TYPE_CURRENT) ? floatParam::sourceMinDBFS : floatParam::sourceMinLUFS);
    };

    if (mode == 1)
    {
        // Inside the source range the mapping -40..-20 onto -30..-10 adds 10 dB; below it, and
        // in silence, the gain holds.
        feedBlocks (0.05f, 500);
        const float settledGainDeltaDb = getLatestGainDeltaDb();
        QEL_EXPECT (std::abs(settledGainDeltaDb - 10.0f) < 1.0f);

        feedBlocks (0.001f, 500);
        QEL_EXPECT (std::abs(getLatestGainDeltaDb() - settledGainDeltaDb) < 1.0f);

        feedBlocks (0.0f, 300);
        QEL_EXPECT (std::abs(getLatestGainDeltaDb() - settledGainDeltaDb) < 1.0f);
    }
    else
    {
        // A quiet sidechain pulls the learned source minimum down.
        setBool (boolParam::learnSource, true);
        feedBlocks (0.001f, 1000);
        QEL_EXPECT (getSourceMin() < -45.0f);
    }
}

//==============================================================================
void LoudnessTest::queueSidechainTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Compression curve test", "Sidechain companion", 6,
                      [] (LoudnessTest& fixture) { fixture.runSidechainCompanionTest(); });
    queueFixtureTest (runner, "Compression curve test", "Sidechain low-level hold", 6,
                      [] (LoudnessTest& fixture) { fixture.runSidechainLowLevelTest (1); });
    queueFixtureTest (runner, "Compression curve test", "Sidechain low-level learning", 6,
                      [] (LoudnessTest& fixture) { fixture.runSidechainLowLevelTest (2); });
}

} // namespace qel
