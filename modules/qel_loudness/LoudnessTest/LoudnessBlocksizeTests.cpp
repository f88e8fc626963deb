// Block-size tests: doubling the engine block size leaves every block-end measurement unchanged,
// and the block size in milliseconds and in beats converts into the exact number of samples.

namespace qel
{

void LoudnessTest::runBlocksizeMsTest()
{
    forEachMsCase ([this] (float sampleRate, float ms, int expected)
    {
        setInt (paramIds::ints::blockSizeUnits, 1);       // milliseconds
        setFloat (paramIds::floats::blockSizeMs, ms);
        setSampleRate (sampleRate);
        QEL_EXPECT (getBlocksize() == expected);
    });
}

void LoudnessTest::runBlocksizeBeatsTest()
{
    forEachBeatsCase ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected)
    {
        setInt (paramIds::ints::blockSizeUnits, 2);       // beats
        setSampleRate (sampleRate);
        applyBpm (bpm);
        setFloat (paramIds::floats::blockSizeBeatsNum, numerator);
        setFloat (paramIds::floats::blockSizeBeatsDen, denominator);
        QEL_EXPECT (getBlocksize() == expected);
    });
}

void LoudnessTest::runBlocksizeTest()
{
    QEL_EXPECT (readFileUnchanged (pink_noise_5s));
    QEL_EXPECT (unchanged());

    // Block i at twice the size ends where block 2i + 1 at the size before ends: all four
    // values of every non-peak type must be identical there.  A block past the end of a
    // snapshot reads as minus infinity.
    auto compare = [] (LoudnessSeriesTimeline& curr, LoudnessSeriesTimeline& prev, int loudnessType)
    {
        for (int block = 0; block < curr.getBlockCount(); ++block)
        {
            const int channelCountCurr = curr.getChannelCount (loudnessType);
            const int channelCountPrev = prev.getChannelCount (loudnessType);
            QEL_EXPECT (channelCountCurr == channelCountPrev);

            for (int channel = 0; channel < channelCountCurr; ++channel)
            {
                const auto measurementCurr = curr.at (block, loudnessType, channel).get().values;
                const auto measurementPrev = prev.at (2 * block + 1, loudnessType, channel).get().values;
                QEL_EXPECT (measurementCurr == measurementPrev);
            }
        }
    };

    auto snapshot = [this]
    {
        std::lock_guard lock (timelineMutex);
        return measurementTimeline();
    };

    for (int pass = 1; pass <= 2; ++pass)
    {
        const int blockSize = getBlocksize();
        auto prev = snapshot();

        setFloat (paramIds::floats::blockSize, 2.0f * (float) blockSize);   // in the units in force (samples)

        const bool read = readFileUnchanged (pink_noise_5s);
        throwTestFailure (read, "readFileUnchanged(pink_noise_5s)", __FILE__, __LINE__, __func__);

        QEL_EXPECT (unchanged());

        auto curr = snapshot();

        for (const int loudnessType : measurableTypeOrder)
            if (! LoudnessParams::isPeakLoudnessType ((LoudnessWindowType) loudnessType))
                compare (curr, prev, loudnessType);
    }
}

//==============================================================================
void LoudnessTest::startBlocksizeTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Blocksize test", "Blocksize-base", 19,
                      [] (LoudnessTest& fixture) { fixture.runBlocksizeTest(); });
}

void LoudnessTest::startBlocksizeMsTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Blocksize test (ms)", "Blocksize-ms", 20,
                      [] (LoudnessTest& fixture) { fixture.runBlocksizeMsTest(); });
}

void LoudnessTest::startBlocksizeBeatsTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Blocksize test (beats)", "Blocksize-beats", 21,
                      [] (LoudnessTest& fixture) { fixture.runBlocksizeBeatsTest(); });
}

} // namespace qel
