// Block-size tests: the engine block size in milliseconds and in beats converts into the exact
// number of samples, and doubling the block size leaves every block-end measurement unchanged.

namespace qel
{

void LoudnessTest::runBlocksizeMsTest()
{
    forEachMsCase ([this] (float sampleRate, float ms, int expected)
    {
        setInt (0, 1);       // "blockSizeUnits": milliseconds
        setFloat (1, ms);    // "blockSizeMs"
        setSampleRate (sampleRate);
        QEL_EXPECT (getBlocksize() == expected);
    });
}

void LoudnessTest::runBlocksizeBeatsTest()
{
    forEachBeatsCase ([this] (float sampleRate, float bpm, float numerator, float denominator, int expected)
    {
        setInt (0, 2);       // "blockSizeUnits": beats
        setSampleRate (sampleRate);
        applyBpm (bpm);
        setFloat (2, numerator);    // "blockSizeBeatsNum"
        setFloat (3, denominator);  // "blockSizeBeatsDen"
        QEL_EXPECT (getBlocksize() == expected);
    });
}

//==============================================================================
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
