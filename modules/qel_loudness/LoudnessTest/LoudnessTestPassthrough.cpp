/*
 * Queues one test for each combination of block size, threshold and measurable loudness type, and
 * each expects the audio to stay unchanged. The queued callback copies its combination, so it
 * doesn't depend on the loops still running.
 */
namespace qel
{

void LoudnessTest::startPassthroughTests (PluginTests* runner)
{
    for (const float blockSize : { 32.0f, 16384.0f })
        for (const float threshold : { 20.0f, -70.0f })
            for (const float ratio : { 1.0f })
                for (const int loudnessType : measurableTypeOrder)
                    queueFixtureTest (runner, "Pass-through",
                                      testName ("Pass-through (blockSize: ", Fixed2 { blockSize }, ", threshold: ", Fixed2 { threshold },
                                                ", ratio: ", Fixed2 { ratio }, ", loudnessType: ", loudnessType, ")"),
                                      27,
                                      [=] (LoudnessTest& fixture) { fixture.runPassthroughTest (blockSize, threshold, ratio, loudnessType); });
}

void LoudnessTest::runPassthroughTest (float blockSize, float threshold, float ratio, int loudnessType)
{
    constexpr int blockSizeParam = 0, loudnessTypeV2 = 10, distributionMin = 107, distributionMax = 108;

    setFloat (blockSizeParam, blockSize);
    setInt (loudnessTypeV2, loudnessType);

    // The target range equals the source range (ratio 1): the identity curve.
    setRanges (threshold, 0.0f, threshold, threshold - threshold / ratio);
    // Threshold -70 with ratio 1 makes the call above setRanges (-70, 0, -70, 0), because -70 -
    // (-70 / 1) is 0. Threshold 20 gives (20, 0, 20, 0), where the first end lies above the
    // second.
    setFloat (distributionMin, threshold);
    setFloat (distributionMax, threshold);

    QEL_EXPECT (readFileUnchanged(pink_noise_5s));
    QEL_EXPECT (unchanged());
}

} // namespace qel
