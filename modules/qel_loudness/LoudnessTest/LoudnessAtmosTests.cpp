// Multichannel test: a 7.1 recording is measured per channel (or channel-linked), the LFE channel
// stays out of the measurements, and every other channel is shifted by exactly the 2 dB that its
// source and target ranges ask for.

#include <semaphore>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace qel
{

namespace
{
    /** An engine prepared for eight channels holds about four times the memory of a stereo one
        (about 730 MB, most of it in its meters' running windows and its histograms).  The pool
        would run up to eight of the ten cases at once; at most two of them hold a fixture at a
        time, the others wait for their turn (the pool keeps its thread count).  A finished turn
        hands the fixture's freed memory back to the system: the allocator would otherwise keep
        it in the arena of each pool thread that ran a case.
    */
    std::counting_semaphore<2> multichannelFixtures { 2 };

    struct MultichannelFixtureTurn
    {
        MultichannelFixtureTurn()  { multichannelFixtures.acquire(); }

        ~MultichannelFixtureTurn()
        {
           #if defined (__GLIBC__)
            malloc_trim (0);
           #endif
            multichannelFixtures.release();
        }
    };
} // namespace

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
    // As queueFixtureTest, with the fixture built and destroyed within the case's turn.
    for (int n = 0; n <= 9; ++n)
        runner->queueTest ("Atmos test", testName ("Atmos (loudnessTypeActive: ", n, ")"),
                           [n]
                           {
                               const MultichannelFixtureTurn turn;
                               LoudnessTest fixture (7);
                               fixture.runAtmosTest (n);
                           },
                           false);
}

} // namespace qel
