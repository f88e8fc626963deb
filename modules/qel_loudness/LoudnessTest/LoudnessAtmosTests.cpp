// Multichannel test: a 7.1 recording is measured per channel (or channel-linked), the LFE channel
// stays out of the measurements, and every other channel is shifted by exactly the 2 dB that its
// source and target ranges ask for.

namespace qel
{

void LoudnessTest::runAtmosTest (int loudnessTypeActive)
{
    const auto type = (LoudnessWindowType) loudnessTypeActive;
    const float rangeTop = LoudnessParams::isPeakLoudnessType (type) ? 4.0f : 18.0f;
    const float targetDlt = 2.0f;

    // Equally wide ranges: the curve is a pure shift by -2 dB.
    setAdaptiveStartup (false);
    setAdaptiveEdges (false);
    setFloat (floatParam::attack, 0.0f);
    setFloat (floatParam::release, 0.0f);
    setInt (intParam::loudnessTypeV2, loudnessTypeActive);
    setRanges (-68.0f, rangeTop, -70.0f, rangeTop - targetDlt);
    setFloat (floatParam::distributionMin, -70.0f);
    setFloat (floatParam::distributionMax, rangeTop - targetDlt);

    QEL_EXPECT (readFile (atmos71_wav));

    std::lock_guard lock (timelineMutex);
    const int channelCount = measurementTimeline().getChannelCount (loudnessTypeActive);
    QEL_EXPECT (channelCount == (LoudnessParams::isChannelLinked(type) ? 1 : 8));

    for (int channel = 0; channel < channelCount; ++channel)
    {
        const float avgSourceMeasurement = m_sourceAverages[loudnessTypeActive][channel];
        const float avgTargetMeasurement = m_targetAverages[loudnessTypeActive][channel];
        const float avgOutputMeasurement = m_outputAverages[loudnessTypeActive][channel];

        if (channel == 3)   // the LFE channel of the 7.1 layout carries no measurement
        {
            QEL_EXPECT (std::isinf (avgSourceMeasurement));
            QEL_EXPECT (std::isinf (avgTargetMeasurement));
            QEL_EXPECT (std::isinf (avgOutputMeasurement));
        }
        else
        {
            QEL_EXPECT (LoudnessParams::equal (avgSourceMeasurement - targetDlt, avgTargetMeasurement));
            QEL_EXPECT (LoudnessParams::equal (avgOutputMeasurement, avgTargetMeasurement));
        }
    }
}

//==============================================================================
void LoudnessTest::startAtmosTests (PluginTests* runner)
{
    for (int n = 0; n <= 9; ++n)
        queueFixtureTest (runner, "Atmos test", testName ("Atmos (loudnessTypeActive: ", n, ")"), 7,
                          [n] (LoudnessTest& fixture) { fixture.runAtmosTest (n); });
}

} // namespace qel
