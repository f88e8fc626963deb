namespace qel
{

namespace
{
    namespace harness
    {
        constexpr int lookaheadBudget = 4, lookaheadMsV2 = 39, adaptiveThreshold = 97;
        constexpr int rmsWindowMs = 104, momentaryWindowMs = 105, shortTermWindowMs = 106;
        constexpr int lookaheadBudgetUnits = 1, adaptiveType = 24, loudnessTypeV2 = 10;
        constexpr int adaptiveStartup = 35, adaptiveEdges = 36, analyzeAll = 64, enableGainCorrection = 60;

        /** Gain of a level in dB; minus infinity (and below) gives silence. */
        float gainOf (float db) noexcept
        {
            return db > -std::numeric_limits<float>::infinity() ? std::pow (10.0f, db * 0.05f) : 0.0f;
        }

        /** Quiet values compare as silence after an offline analysis: infinite, not-a-number and
            anything below -70 become minus infinity (exactly -70 stays). */
        float floorQuiet (float value) noexcept
        {
            return (! std::isfinite (value) || value < -70.0f) ? -std::numeric_limits<float>::infinity() : value;
        }

        bool isLinkedType (int type) noexcept { return (type >= 5 && type <= 9) || type == 11; }
    } // namespace harness

    /** The engine's and an external meter's reading of one block agree: identical (two minus
        infinities are) or closer than the tolerance; with floorQuiet, quiet values first count
        as silence. A not-a-number is never equal. */
    bool equalMeasured (float engineValue, float externalValue, int loudnessType, float tolerance, bool floorQuiet)
    {
        juce::ignoreUnused (loudnessType);

        if (floorQuiet)
        {
            engineValue = harness::floorQuiet (engineValue);
            externalValue = harness::floorQuiet (externalValue);
        }

        return LoudnessParams::equal (engineValue, externalValue, tolerance);
    }
} // namespace

//==============================================================================
bool LoudnessTest::readFile (const char* path, bool fastAnalyze, int loopCount, float loopGainStepDb, int lookaheadSamples,
                             bool applyChannelLayout, float inputGainDb, bool analysisMode, bool signalEndOfInput,
                             bool expectUnchanged)
{
    return readFile (ReadFileArgs (path, fastAnalyze, loopCount, loopGainStepDb, lookaheadSamples, applyChannelLayout,
                                   inputGainDb, analysisMode, signalEndOfInput, expectUnchanged));
}

bool LoudnessTest::readFileUnchanged (const char* path)
{
    return readFile (path, false, 1, 0.0f, 0, true, 0.0f, false, true, true);
}

LoudnessSeriesTimeline& LoudnessTest::measurementTimeline()
{
    return getEngineTimeline();
}

int LoudnessTest::getMeasurementBlockCount()
{
    std::lock_guard lock (timelineMutex);
    return measurementTimeline().getBlockCount();
}

std::string LoudnessTest::missingFixturesText (const juce::StringArray& missing)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("test");
    return ("Audio fixtures missing in " + folder.getFullPathName() + "/ (" + missing.joinIntoString (", ")
            + "): the tests read them from test/ below the working directory; write them with "
              "\"fixture-gen DIR\" (tools/fixture-gen in the build folder; the build writes them into "
              "tools/unit-tests/test/) and start the tests in DIR")
        .toStdString();
}

juce::StringArray LoudnessTest::findMissingFixtures()
{
    juce::StringArray missing;
    for (const char* path : { pink_noise_5s, drums_130_stereo_wav, drums_130_wav, atmos71_wav })
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (! file.existsAsFile())
            missing.add (file.getFileName());
    }
    return missing;
}

bool LoudnessTest::readFile (ReadFileArgs&& args)
{
    // 1. The fixture file.
    m_reader.reset();

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.path != nullptr ? args.path : "");

    // A missing fixture says where it was looked for and how the fixtures are made.
    if (! file.existsAsFile() && args.path != nullptr && juce::String (args.path).startsWith ("test/"))
        checkOrThrow (false, missingFixturesText ({ file.getFileName() }));

    m_reader.reset (file.existsAsFile() ? m_formatManager.createReaderFor (file) : nullptr);

    if (m_reader == nullptr)
        return false;

    QEL_EXPECT (args.loopCount >= 1);

    // 2. What the file holds; lengths stay 64-bit until they are known to fit one buffer.
    const double R = m_reader->sampleRate;
    const int C = (int) m_reader->numChannels;
    const juce::int64 N = m_reader->lengthInSamples;
    const juce::int64 material = N * (juce::int64) args.loopCount;

    // 3. Look-ahead: the budget in samples, so that it is exact; the look-ahead itself in ms,
    //    held to that budget.
    const float lookaheadMs = (float) ((double) args.lookaheadSamples / (R / 1000.0));
    setInt (harness::lookaheadBudgetUnits, 0);
    setFloat (harness::lookaheadBudget, (float) args.lookaheadSamples);
    setFloat (harness::lookaheadMsV2, lookaheadMs);

    // 4. The engine for the file's rate, channels and layout.
    if (args.applyChannelLayout)
    {
        setChannelLayout (m_reader->getChannelLayout());
        prepare (R, getBlocksize(), C, C);
        configure (C, C, R, false);
    }

    // 5. Analysing state.
    if (args.analysisMode)
    {
        updateOptimization();
        enterOptimizationState2();
    }

    // 6. Delay of the output behind the input, block size.
    const int D = args.fastAnalyze ? 0 : getStreamLatency();
    const int B = juce::jmax (1, getBlocksize());

    const juce::int64 paddedLength = (material + D + B - 1) / B * B;
    QEL_EXPECT (paddedLength + B <= (juce::int64) std::numeric_limits<int>::max());

    // 7. The looped, level-stepped file.
    m_fileBuffer.setSize (C, (int) (material + D), false, true, false);
    m_fileBuffer.clear();

    for (int pass = 0; pass < args.loopCount; ++pass)
    {
        const int start = (int) (N * pass);
        m_reader->read (&m_fileBuffer, start, (int) N, 0, true, true);
        // The first pass stays as it is, also for a step of minus infinity.
        const float stepDb = pass == 0 ? 0.0f : (float) pass * args.loopGainStepDb;
        m_fileBuffer.applyGain (start, (int) N, harness::gainOf (stepDb));
    }

    // 8. Zero padding to whole blocks.
    m_fileBuffer.setSize (C, (int) paddedLength, true, true, false);

    // 9. The output, each block at its own position, one block longer.
    m_outputBuffer.makeCopyOf (m_fileBuffer);
    m_outputBuffer.setSize (C, m_fileBuffer.getNumSamples() + B, true, true, false);

    // 10. The input the engine and the input meter see.
    juce::AudioBuffer<float> input;
    input.makeCopyOf (m_fileBuffer);
    input.applyGain (harness::gainOf (args.inputGainDb));

    // 11. Processing.
    QEL_EXPECT (! args.fastAnalyze); // the offline analysis is not part of this engine

    {
        juce::AudioBuffer<float> block (C, B);

        for (int s = 0; s < input.getNumSamples(); s += B)
        {
            for (int c = 0; c < C; ++c)
                block.copyFrom (c, 0, input, c, s, B);

            if (args.signalEndOfInput)
                measureOnly.exchange ((juce::int64) s >= material);

            if (args.blockCallback)
                args.blockCallback (s, block);

            processBlock (getOwnContext(), true, C, C, block, block, block, (juce::int64) s, false);

            for (int c = 0; c < C; ++c)
                m_outputBuffer.copyFrom (c, s, block, c, 0, B);
        }

        measureOnly.exchange (false);
    }

    // 12. The engine's meter settings.
    const float rmsMs = getFloat (harness::rmsWindowMs);
    const float momentaryMs = getFloat (harness::momentaryWindowMs);
    const float shortTermMs = getFloat (harness::shortTermWindowMs);
    const bool startup = getBool (harness::adaptiveStartup);
    const bool edges = getBool (harness::adaptiveEdges);
    const int edgeType = getInt (harness::adaptiveType);
    const float edgeThreshold = getFloat (harness::adaptiveThreshold);
    const bool gainCorrection = getBool (harness::enableGainCorrection);

    // 13. The engine's own measurements against the external meters.
    std::lock_guard timelineLock (timelineMutex);

    // Every block of material leaves a row: a run that recorded nothing would compare nothing.
    // Without the end-of-input signal the engine also records the padding blocks it processed.
    const int materialBlocks = (int) ((material + B - 1) / B);
    QEL_EXPECT (measurementTimeline().getBlockCount() > 0);
    QEL_EXPECT (args.signalEndOfInput ? measurementTimeline().getBlockCount() == materialBlocks
                                      : measurementTimeline().getBlockCount() >= materialBlocks);

    auto compareType = [&] (int T)
    {
        LoudnessMeter in, out;

        for (auto* meter : { &in, &out })
        {
            meter->prepare (C, R, T, 0, gainCorrection, inputLayout);
            meter->rmsWindowLength = (int32_t) (rmsMs / 1000.0 * meter->getSampleRate());
            meter->updateWindows();
            meter->momentaryWindowLength = (int32_t) (momentaryMs / 1000.0 * meter->getSampleRate());
            meter->shortTermWindowLength = (int32_t) (shortTermMs / 1000.0 * meter->getSampleRate());
            meter->updateWindows();
            meter->adaptiveType = edgeType;
            meter->adaptiveEdges = edges;
            meter->adaptiveThreshold = edgeThreshold;
            if (startup)
                meter->reset();
        }

        // What an external meter reads of a channel, as the engine records it: nothing of a
        // low-frequency-effects channel for a per-channel type.
        auto external = [&] (const LoudnessMeter& meter, int c, bool average)
        {
            return ! harness::isLinkedType (T) && isLfeChannel (inputLayout, c) ? -std::numeric_limits<float>::infinity()
                                                                           : meter.getMeasurement (c, T, average);
        };

        // Compares the engine's row with the meters' latest values of one channel (or of the
        // linked record, channel 0).
        auto compareBlock = [&] (int k, int c, bool linked)
        {
            const auto M = measurementTimeline().find (k, T, c);
            QEL_EXPECT (M != nullptr);

            const float lufsInpInt = M->getMeasurement (Source);
            const float lufsInpExt = external (in, linked ? 0 : c, false);
            QEL_EXPECT (equalMeasured (lufsInpInt, lufsInpExt, T, LOUDNESS_INC, args.fastAnalyze));

            if (! args.analysisMode)
            {
                const float lufsOutInt = M->getMeasurement (Output);
                const float lufsOutExt = external (out, linked ? 0 : c, false);
                QEL_EXPECT (LoudnessParams::equal (lufsOutInt, lufsOutExt));

                if (args.expectUnchanged)
                    QEL_EXPECT (LoudnessParams::equal (lufsInpInt, lufsOutInt));
            }
        };

        const bool perBlock = T < 5 || harness::isLinkedType (T);

        for (int k = 0, s = 0; s < input.getNumSamples() - D; ++k, s += B)
        {
            for (int c = 0; c < C; ++c)
            {
                in.processChannel (c, input.getReadPointer (c, s), B);
                out.processChannel (c, m_outputBuffer.getReadPointer (c, s + D), B);

                // Rows exist for the blocks of material; padding blocks leave none.
                if (! perBlock || k >= materialBlocks)
                    continue;

                if (T < 5)
                    compareBlock (k, c, false);
                else if (c == C - 1)
                    compareBlock (k, 0, true);
            }
        }

        for (int c = 0; c < measurementTimeline().getChannelCount (T); ++c)
        {
            m_meterInputAverages[T][c] = external (in, c, true);
            m_meterOutputAverages[T][c] = external (out, c, true);
        }
    };

    if (args.analysisMode && getBool (harness::analyzeAll))
    {
        for (const int T : measurableTypeOrder)
            compareType (T);
    }
    else
    {
        compareType (getInt (harness::loudnessTypeV2));
    }

    averageTimeline (measurementTimeline());
    return true;
}

//==============================================================================
void LoudnessTest::averageTimeline (const LoudnessSeriesTimeline& timeline)
{
    for (const int T : measurableTypeOrder)
    {
        const int channelCount = harness::isLinkedType (T) ? 1 : timeline.getChannelCount (T);

        for (int c = 0; c < channelCount; ++c)
        {
            double sums[3] = {};
            int counts[3] = {};
            const MeasurementType series[3] = { Source, Target, Output };

            for (int k = 0; k < timeline.getBlockCount(); ++k)
            {
                if (const auto M = timeline.find (k, T, c))
                {
                    for (int i = 0; i < 3; ++i)
                    {
                        const float value = M->getMeasurement (series[i]);
                        if (! std::isinf (value))
                        {
                            sums[i] += value;
                            ++counts[i];
                        }
                    }
                }
            }

            LoudnessAveragesMap* maps[3] = { &m_sourceAverages, &m_targetAverages, &m_outputAverages };

            for (int i = 0; i < 3; ++i)
                (*maps[i])[T][c] = counts[i] > 0 ? (float) (sums[i] / counts[i]) : -std::numeric_limits<float>::infinity();
        }
    }
}

bool LoudnessTest::unchanged (float tolerance, float offset)
{
    std::lock_guard lock (timelineMutex);
    const int T = getInt (harness::loudnessTypeV2);
    return averagesUnchanged (m_meterInputAverages, m_meterOutputAverages, T, measurementTimeline().getChannelCount (T),
                              tolerance, offset);
}

//==============================================================================
bool LoudnessTest::writeFileCheckFixture (const juce::File& file, const juce::AudioBuffer<float>& source, double sampleRate,
                                          bool flac, const juce::AudioChannelSet& layout)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return false;

    stream->setPosition (0);
    stream->truncate();

    auto channels = layout.size() > 0 ? layout : juce::AudioChannelSet::canonicalChannelSet (source.getNumChannels());

    if (channels.size() != source.getNumChannels() && layout.size() == 0)
        channels = juce::AudioChannelSet::discreteChannels (source.getNumChannels());
    std::unique_ptr<juce::AudioFormat> format;

    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, channels, 24, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns the stream now

    const bool written = writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
    writer.reset(); // finishes the file
    return written;
}

} // namespace qel
