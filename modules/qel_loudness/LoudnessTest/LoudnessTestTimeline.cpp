namespace qel
{

void LoudnessTest::startLoudnessTimelineTests (PluginTests* runner)
{
    queueFixtureTest (runner, "LoudnessTimeline", "LoudnessTimeline", 28,
                      [] (LoudnessTest& fixture) { fixture.runLoudnessTimelineTest(); });
}

void LoudnessTest::runLoudnessTimelineTest()
{
    LoudnessTimeline invalidTimeline;
    LoudnessTimeline timelineMeasurements;
    const int blockCount = 1024;
    const int channelCount = 4;

    // Sizes the grid refuses: negative counts, blocks without channels, strides or grids
    // beyond a 32-bit count.
    QEL_EXPECT (!invalidTimeline.initialize(-1, 0));
    QEL_EXPECT (!invalidTimeline.initialize(0, blockCount));
    QEL_EXPECT (!invalidTimeline.initialize(channelCount, -1));
    QEL_EXPECT (!invalidTimeline.initialize(std::numeric_limits<int>::max(), 1));
    QEL_EXPECT (!invalidTimeline.initialize(channelCount, std::numeric_limits<int>::max()));

    QEL_EXPECT (timelineMeasurements.initialize(0, 0));

    // A grid without channels still keeps one linked slot per algorithm.
    auto checkEmpty = [&timelineMeasurements]
    {
        if (! timelineMeasurements.initialize (0, 0))
            timelineMeasurements.clear();

        QEL_EXPECT (timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY) == 0);
        QEL_EXPECT (timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY_LINKED) == 1);
        QEL_EXPECT (timelineMeasurements.getBlockCount() == 0);
        QEL_EXPECT (timelineMeasurements.getMeasurementCount() == 0);
        QEL_EXPECT (timelineMeasurements.getStride() == LOUDNESS_ALGORITHM_COUNT);
    };

    checkEmpty();
    timelineMeasurements.prepare (channelCount);

    // Every (block, type, channel, series) cell is a storage slot of its own: a write pass
    // numbers them all, a verify pass reads the numbers back.
    for (const bool write : { true, false })
    {
        float fCurrent = 0.0f;

        for (int block = 0; block < blockCount; ++block)
        {
            for (const int type : measurableTypeOrder)
            {
                const int channels = timelineMeasurements.getChannelCount (type);

                for (int channel = 0; channel < channels; ++channel)
                {
                    auto& measurement = timelineMeasurements.at (block, type, channel);

                    for (int series = 0; series < 4; ++series)
                    {
                        const auto measurementType = (MeasurementType) series;

                        if (write)
                            measurement[measurementType] = fCurrent;
                        else
                            QEL_EXPECT (measurement.getMeasurement(measurementType) == fCurrent);

                        fCurrent += 1.0f;
                    }
                }
            }
        }

        QEL_EXPECT (fCurrent == 122880.0f);
    }

    checkEmpty();
}

} // namespace qel
