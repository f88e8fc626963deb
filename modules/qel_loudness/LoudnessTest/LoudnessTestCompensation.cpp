/*
 * Tests the compensation gain on three separate objects, so that no step leans on another's state.
 * A host-facing processor, confined to a block of its own, answers for parameters, automation,
 * state and reset. The fixture itself then serves as the learning engine: silent blocks show which
 * loudness types its output meter measures, and a separate meter fed with a tone drives the
 * learner. Finally, fresh engines process the same tone with and without compensation, and the
 * ratio of their output levels gives the gain. The learning steps share the fixture's parameters
 * and learner, so their order matters.
 */
namespace qel
{

namespace
{
    constexpr int COMPENSATION_MODE_AVERAGE = LoudnessCompensationFeature::compensationAverage;
    constexpr int COMPENSATION_MODE_INTEGRATED = LoudnessCompensationFeature::compensationIntegrated;
    // Taken from the engine, so the check of the host parameter's range follows a change of these
    // limits. The ends of the target range are fixed in the test instead and have to be changed by
    // hand.
    constexpr float COMPENSATION_GAIN_MIN = LoudnessCompensationFeature::COMPENSATION_GAIN_MIN;
    constexpr float COMPENSATION_GAIN_MAX = LoudnessCompensationFeature::COMPENSATION_GAIN_MAX;
    constexpr float LOUDNESS_MAX_UI = 0.0f;

    // Both values differ from the defaults of 0 dB and -14, so a reading of 3.25 or -18 in a
    // reloaded processor can only have come through the saved state.
    constexpr float automatedCompensationGainDeltaDb = 3.25f;
    constexpr float automatedCompensationTargetLoudness = -18.0f;
    constexpr float appliedCompensationGainDeltaDb = 6.0f;

    namespace compensationIds
    {
        // Ints, floats and bools are numbered separately, so an id means something only together
        // with its type. These numbers are fixed here and must follow the catalogue if it is
        // renumbered; the audio step looks its ids up by identifier instead.
        constexpr int modeInt = 70, gainFloat = 197, targetFloat = 198, learnBool = 86;
        constexpr int loudnessTypeInt = 10, channelLinkBool = 41;
    } // namespace compensationIds

    /** The id of a parameter by its identifier; -1 when the catalogue has none. */
    template <typename IdOf>
    int findParameterId (const char* identifier, int count, IdOf idOf)
    {
        // Linear search by exact, case-sensitive comparison; the first match wins. The audio step
        // hands the result straight to the setters, so each identifier used there has to exist in
        // the catalogue.
        for (int id = 0; id < count; ++id)
            if (std::strcmp (idOf (id), identifier) == 0)
                return id;

        return -1;
    }

    int floatIdOf (const char* identifier) { return findParameterId (identifier, PluginParams::numFloats, getFloatParamId); }
    int intIdOf (const char* identifier)   { return findParameterId (identifier, PluginParams::numInts, getIntParamId); }
    int boolIdOf (const char* identifier)  { return findParameterId (identifier, PluginParams::numBools, getBoolParamId); }

    /** Channel 0 of the meter hears a 997 Hz tone of the given peak level for the given time,
        in blocks of exactly 512 samples (the last one padded with silence).
    */
    void feedTone (LoudnessMeter& meter, float levelDb, double sampleRate, double seconds)
    {
        constexpr int blockSize = 512;
        const float amplitude = std::pow (10.0f, levelDb / 20.0f);
        const float increment = 6264.336f / (float) sampleRate;
        // At 48000 Hz, 1.5 s are 72000 samples: 140 full blocks and a last one with 320 tone
        // samples and 192 zeros. 4 s are 192000 samples, exactly 375 blocks without padding.
        const auto total = (juce::int64) std::ceil (sampleRate * seconds);
        std::array<float, blockSize> block {};
        // The phase lives outside the block loop, so the tone runs on across block borders without
        // a step.
        float phase = 0.0f;

        for (juce::int64 done = 0; done < total; done += blockSize)
        {
            // Clearing first is what pads the last block; otherwise its tail would repeat samples
            // of the block before.
            block.fill (0.0f);
            const int count = (int) std::min<juce::int64> (blockSize, total - done);

            for (int i = 0; i < count; ++i)
            {
                block[(size_t) i] = amplitude * std::sin (phase);
                phase += increment;
            }

            meter.processChannel (0, block.data(), blockSize);
        }
    }
} // namespace

void LoudnessTest::startCompressorCompensationTests (PluginTests* runner)
{
    queueFixtureTest (runner, "Compression curve test", "Compressor gain compensation", 6,
                      [] (LoudnessTest& fixture) { fixture.runCompressorCompensationTest(); });
}

void LoudnessTest::runCompressorCompensationTest()
{
    // Steps 1 and 2: the host's view of the four parameters, automation, state and reset.
    {
        LoudnessAudioProcessor processor ("QELTest");
        const bool hasCompensationParameters = processor.hasIntParameter (compensationIds::modeInt)
                                            && processor.hasFloatParameter (compensationIds::gainFloat)
                                            && processor.hasFloatParameter (compensationIds::targetFloat)
                                            && processor.hasBoolParameter (compensationIds::learnBool);
        QEL_EXPECT(hasCompensationParameters);

        // Points into the processor, so it and the lambda that captures it are valid only inside
        // this block.
        Loudness* const processorLoudness = &processor.getLoudness();
        QEL_EXPECT(processorLoudness != nullptr);

        auto& compensationModeParameter = processor.getIntParameter (compensationIds::modeInt);
        auto& compensationGainParameter = processor.getFloatParameter (compensationIds::gainFloat);
        auto& compensationTargetParameter = processor.getFloatParameter (compensationIds::targetFloat);
        auto& compensationLearnParameter = processor.getBoolParameter (compensationIds::learnBool);
        const auto compensationRange = compensationGainParameter.getNormalisableRange();
        const auto targetRange = compensationTargetParameter.getNormalisableRange();

        QEL_EXPECT(compensationModeParameter.isAutomatable());
        QEL_EXPECT(compensationGainParameter.isAutomatable());
        QEL_EXPECT(compensationTargetParameter.isAutomatable());
        QEL_EXPECT(compensationLearnParameter.isAutomatable());
        QEL_EXPECT(!compensationModeParameter.isMetaParameter());
        QEL_EXPECT(!compensationGainParameter.isMetaParameter());
        QEL_EXPECT(!compensationTargetParameter.isMetaParameter());
        // Learning is the one meta parameter of the four because switching it off also writes the
        // gain parameter, as the learning step below shows.
        QEL_EXPECT(compensationLearnParameter.isMetaParameter());
        QEL_EXPECT(LoudnessParams::equalUI(compensationRange.start, COMPENSATION_GAIN_MIN));
        QEL_EXPECT(LoudnessParams::equalUI(compensationRange.end, COMPENSATION_GAIN_MAX));
        QEL_EXPECT(LoudnessParams::equalUI(targetRange.start, -60.0f));
        QEL_EXPECT(LoudnessParams::equalUI(targetRange.end, LOUDNESS_MAX_UI));

        // Used twice: on the fresh processor, and after the reset to show that automated values
        // are gone.
        const auto expectCompensationDefaults = [processorLoudness]
        {
            QEL_EXPECT(processorLoudness->getCompensationMode() == COMPENSATION_MODE_INTEGRATED);
            QEL_EXPECT(LoudnessParams::equalUI(processorLoudness->getCompensationGainDeltaDb(), 0.0f));
            QEL_EXPECT(LoudnessParams::equalUI(processorLoudness->getCompensationTargetLoudness(), -14.0f));
            QEL_EXPECT(!processorLoudness->getCompensationLearn());
        };

        expectCompensationDefaults();

        // As a host automates them: the engine sees the values at once.
        compensationModeParameter.setValueNotifyingHost (compensationModeParameter.convertTo0to1 ((float) COMPENSATION_MODE_AVERAGE));
        // The host interface takes values from 0 to 1, so each value is first converted through
        // its own parameter's range.
        compensationGainParameter.setValueNotifyingHost (compensationGainParameter.convertTo0to1 (automatedCompensationGainDeltaDb));
        compensationTargetParameter.setValueNotifyingHost (compensationTargetParameter.convertTo0to1 (automatedCompensationTargetLoudness));

        QEL_EXPECT(processorLoudness->getCompensationMode() == COMPENSATION_MODE_AVERAGE);
        QEL_EXPECT(LoudnessParams::equalUI(compensationGainParameter.get(), automatedCompensationGainDeltaDb));
        QEL_EXPECT(LoudnessParams::equalUI(processorLoudness->getCompensationGainDeltaDb(), automatedCompensationGainDeltaDb));
        QEL_EXPECT(LoudnessParams::equalUI(processorLoudness->getCompensationTargetLoudness(), automatedCompensationTargetLoudness));

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        // A second processor starts from the defaults, so whatever differs from them afterwards
        // was restored from the state block.
        LoudnessAudioProcessor reloadedProcessor ("QELTest");
        reloadedProcessor.setStateInformation (state.getData(), (int) state.getSize());

        QEL_EXPECT(reloadedProcessor.getLoudness().getCompensationMode() == COMPENSATION_MODE_AVERAGE);
        QEL_EXPECT(LoudnessParams::equalUI(reloadedProcessor.getLoudness().getCompensationGainDeltaDb(), automatedCompensationGainDeltaDb));
        QEL_EXPECT(LoudnessParams::equalUI(reloadedProcessor.getLoudness().getCompensationTargetLoudness(), automatedCompensationTargetLoudness));

        // The mode has to return from average to integrated, the gain from 3.25 to 0 dB and the
        // target from -18 to -14.
        processorLoudness->resetParams (true, false, true);
        expectCompensationDefaults();
    }

    // The getters of the four compensation parameters read the store as it is.
    const auto getCompensationGainDeltaDb = [this] { return getFloat (compensationIds::gainFloat); };

    // The type whose reading learning compares with the target. Integrated mode ignores the
    // selected loudness type and takes 11 with channel link on, 10 with it off; average mode uses
    // the selected type, here 7.
    const auto compensationMeasurementType = [this]
    {
        return getInt (compensationIds::modeInt) == COMPENSATION_MODE_INTEGRATED
                 ? (getBool (compensationIds::channelLinkBool) ? 11 : 10)
                 : getInt (compensationIds::loudnessTypeInt);
    };

    const auto outputMeterHasCompensationMeasurement = [this, &compensationMeasurementType]
    {
        // The lock is held while the meter pointer and its mask are read. Bit n of the mask stands
        // for loudness type n, so type 11 is tested with 2048. A missing meter counts as not
        // measuring.
        const std::lock_guard<std::mutex> lock (streamContext.mutex);
        const auto& meter = streamContext.state.outputMeter;
        return meter != nullptr && (meter->typeMask & (1u << (unsigned) compensationMeasurementType())) != 0;
    };

    const auto processSilentBlock = [this]
    {
        constexpr double sampleRate = 48000.0;
        // Read on every call, so sample rate and block size have to be set before the lambda runs;
        // 10 ms at 48000 Hz give 480 samples.
        const int blockSize = getBlocksize();
        prepare (sampleRate, blockSize, 1, 1);
        configure (1, 1, sampleRate, true);

        juce::AudioBuffer<float> input (1, blockSize), sidechain (1, blockSize), output (1, blockSize);
        // A new JUCE buffer holds undefined samples, so silence has to be written explicitly.
        input.clear();
        sidechain.clear();
        output.clear();
        processBlock<float> (input, sidechain, output, 0, false);
    };

    // Learning as the block process runs it, on the readings of a meter of the test's own.
    struct CompensationFeatureAccess
    {
        // Holds only a reference. The learner's state stays in the engine, so the temporary object
        // made for the update and the one made for reading the result see the same learner.
        LoudnessTest& engine;

        struct LearnState
        {
            int compensationMode = 0;
            bool learnEnabled = false;
            float liveGainDeltaDb = 0.0f;
        };

        bool updateCompensationGainDeltaDb (const LoudnessMeter& meter)
        {
            // When the restart counter has moved since the last call, both deltas go back to 0
            // before the update, so a restarted learning does not carry on from an old result.
            // Several restarts between two calls count as one.
            if (const int restarts = engine.learnRestarts.load(); restarts != engine.learnerRestartsSeen)
            {
                engine.learnerRestartsSeen = restarts;
                engine.learner.learnedDelta = 0.0f;
                engine.learner.publishedLearnedDelta = 0.0f;
            }

            LoudnessCompensationFeature::Settings settings;
            settings.mode = engine.getInt (compensationIds::modeInt);
            settings.learn = engine.getBool (compensationIds::learnBool);
            settings.channelLink = engine.getBool (compensationIds::channelLinkBool);
            settings.loudnessType = engine.getInt (compensationIds::loudnessTypeInt);
            settings.targetLoudness = engine.getFloat (compensationIds::targetFloat);
            // The channel count comes from the meter being read, not from the engine, so the
            // learner is told of exactly the channels that meter has.
            settings.channelCount = meter.getNumChannels();

            // The learner gets its readings through this callback. For a type that is not per
            // channel the reading is taken from channel 0, whichever channel is asked for.
            const bool learned = engine.learner.updateCompensationGainDeltaDb (settings, [&meter] (int channel, int type, bool average)
            {
                return meter.getMeasurement (gain_types::isPerChannel (type) ? channel : 0, type, average);
            });

            // Published only after a successful update; otherwise the previously published delta
            // stays in place.
            if (learned)
                engine.learnedDeltaLive.store (engine.learner.learnedDelta);

            return learned;
        }

        LearnState getLearnState() const
        {
            return { engine.learner.mode, engine.learner.learning, engine.learner.learnedDelta };
        }
    };

    const auto withCompensationFeature = [this] { return CompensationFeatureAccess { *this }; };

    // Step 3: the output meter measures the compensation type while, and only while, learning.
    setChannelLayout (juce::AudioChannelSet::mono());
    // Type 7 is deliberately not an integrated type. Were 10 or 11 selected here, the output meter
    // could be measuring it for that reason alone, and the check would say nothing about learning.
    setInt (compensationIds::loudnessTypeInt, 7);
    setInt (compensationIds::modeInt, COMPENSATION_MODE_INTEGRATED);
    setBool (compensationIds::learnBool, false);
    setSampleRate (48000.0f);
    setBlockSizeUnits (1);
    setBlockSizeMs (10.0f);

    // Off, on, off: the first block shows the measurement is not there to begin with, the last
    // that it is dropped again. Each change of the switch needs a block of its own before the
    // meter is inspected.
    processSilentBlock();
    QEL_EXPECT(!outputMeterHasCompensationMeasurement());
    setBool (compensationIds::learnBool, true);
    processSilentBlock();
    QEL_EXPECT(outputMeterHasCompensationMeasurement());
    setBool (compensationIds::learnBool, false);
    processSilentBlock();
    QEL_EXPECT(!outputMeterHasCompensationMeasurement());

    // Step 4: learning in both modes computes the delta from a meter and commits it when
    // learning is switched off.
    for (const int compensationMode : { COMPENSATION_MODE_AVERAGE, COMPENSATION_MODE_INTEGRATED })
    {
        setFloat (compensationIds::targetFloat, automatedCompensationTargetLoudness);
        // The first pass ends by committing its learned gain, so it is cleared here; otherwise the
        // check that the parameter stays at 0 while learning would fail in the second pass.
        setFloat (compensationIds::gainFloat, 0.0f);
        setInt (compensationIds::modeInt, compensationMode);
        setBool (compensationIds::learnBool, true);

        const int measurementLoudnessType = compensationMeasurementType();
        // Type 11 is expected only with channel link on, which this test does not set itself but
        // takes from the fixture's parameters.
        const int expectedMeasurementLoudnessType = compensationMode == COMPENSATION_MODE_AVERAGE ? 7 : 11;
        QEL_EXPECT(measurementLoudnessType == expectedMeasurementLoudnessType);

        LoudnessMeter meter;
        // The block size of 512 has to match the blocks feedTone delivers.
        meter.prepare (1, 48000.0, measurementLoudnessType, 512, true, juce::AudioChannelSet::mono());
        feedTone (meter, -24.0f, 48000.0, compensationMode == COMPENSATION_MODE_AVERAGE ? 1.5 : 4.0);

        const bool average = compensationMode == COMPENSATION_MODE_AVERAGE;
        // Type and average flag have to be those the learner asks for, or the expected delta would
        // rest on a different reading.
        const float outputMeasurement = meter.getMeasurement (0, measurementLoudnessType, average);
        // A reading of minus infinity would make the difference infinite, and the clamp below
        // would turn it into a plausible maximum gain.
        QEL_EXPECT(std::isfinite(outputMeasurement));

        QEL_EXPECT(withCompensationFeature().updateCompensationGainDeltaDb(meter));

        // Target minus reading: with the target at -18, a reading of -25 asks for +7 dB, limited
        // to the gain range.
        const float expectedGainDeltaDb = std::clamp (getFloat (compensationIds::targetFloat) - outputMeasurement,
                                                      COMPENSATION_GAIN_MIN, COMPENSATION_GAIN_MAX);
        const auto learnState = withCompensationFeature().getLearnState();
        QEL_EXPECT(learnState.compensationMode == compensationMode);
        QEL_EXPECT(learnState.learnEnabled);
        QEL_EXPECT(LoudnessParams::equalUI(learnState.liveGainDeltaDb, expectedGainDeltaDb));
        // While learning runs, the delta exists only in the learner and the stored parameter is
        // still 0; switching learning off below is what writes it.
        QEL_EXPECT(LoudnessParams::equalUI(getCompensationGainDeltaDb(), 0.0f));

        setBool (compensationIds::learnBool, false);
        QEL_EXPECT(LoudnessParams::equalUI(getCompensationGainDeltaDb(), expectedGainDeltaDb));
    }

    // Step 5: the compensation gain on the audio, processed and bypassed.
    const auto measureOutputRms = [] (float compensationDb, bool bypassed)
    {
        // A new engine for each measurement, so no filter, meter or gain state passes from one run
        // to the next and the outer fixture stays untouched.
        LoudnessTest engine (6);
        const auto setFloatById = [&engine] (const char* identifier, float value) { engine.setFloat (floatIdOf (identifier), value); };
        const auto setIntById = [&engine] (const char* identifier, int value) { engine.setInt (intIdOf (identifier), value); };
        const auto setBoolById = [&engine] (const char* identifier, bool value) { engine.setBool (boolIdOf (identifier), value); };

        setBoolById ("adaptiveStartup", false);
        setBoolById ("adaptiveEdges", false);
        setIntById ("rateMode", 0);
        setIntById ("loudnessTypeV2", 7);
        setFloatById ("rmsWindowMs", 50.0f);
        // Has to follow the choice of loudness type, which decides whether the LUFS or the DBFS
        // ranges are written. The target range has no width, so levels inside the source range all
        // map to -20. A gain added ahead of this mapping would be levelled out again, so the 6 dB
        // can only show if applied after it.
        engine.setRanges (-30.0f, -10.0f, -20.0f, -20.0f);
        setFloatById ("knee", 0.0f);
        setIntById ("lowLevelTypeV3", 0);
        setIntById ("attackUnits", 0);
        setFloatById ("attack", 0.0f);
        setIntById ("releaseUnits", 0);
        setFloatById ("release", 0.0f);
        setIntById ("lookaheadModeV2", 0);
        setIntById ("lookaheadBudgetUnits", 1);
        setFloatById ("lookaheadBudgetMs", 0.0f);
        setFloatById ("lookaheadMsV2", 0.0f);
        setIntById ("limiterMode", 0);
        setFloatById ("inputGainV2", 0.0f);
        setFloatById ("outputGainV2", 0.0f);
        setFloatById ("dryWet", 100.0f);
        setIntById ("outputType", 0);
        // The only parameter that differs between the runs compared, so a difference in level is
        // due to it.
        setFloatById ("compensationGainDeltaDb", compensationDb);
        engine.setSampleRate (44100.0f);
        engine.setBlockSizeUnits (1);
        engine.setBlockSizeMs (10.0f);

        constexpr double sampleRate = 44100.0;
        // Read after rate and block length are set: 10 ms at 44100 Hz are 441 samples.
        const int blockSize = engine.getBlocksize();
        engine.setChannelLayout (juce::AudioChannelSet::mono());
        engine.prepare (sampleRate, blockSize, 1, 1);
        engine.applyBpm (engine.getBpm());
        engine.configure (1, 1, sampleRate, true);

        constexpr int totalSamples = 44100;
        // Rounded up so that a partial last block would still be processed. With 441 samples it
        // comes to exactly 100 blocks.
        const int blockCount = (totalSamples + blockSize - 1) / blockSize;
        // About 0.063, a peak of -24 dBFS, which puts the tone's RMS near -27 dBFS, inside the
        // source range of -30 to -10.
        const float amplitude = std::pow (10.0f, -1.2f);
        juce::AudioBuffer<float> buffer (1, blockSize);
        double sum = 0.0;
        juce::int64 count = 0;

        for (int block = 0; block < blockCount; ++block)
        {
            const int start = block * blockSize;
            buffer.clear();
            auto* samples = buffer.getWritePointer (0);

            for (int i = 0; i < blockSize && start + i < totalSamples; ++i)
                samples[i] = std::sin ((float) (start + i) * 6264.336f / 44100.0f) * amplitude;

            // One buffer serves as input, sidechain and output, so samples holds the processed
            // audio after this call.
            engine.processBlock<float> (buffer, buffer, buffer, start, bypassed);

            // Leaves out the settling at the start. With 441-sample blocks, block 70 starts at
            // 30870 and is the first one counted, so the last 30 blocks, 13230 samples, enter the
            // RMS.
            if (start > 30868)
            {
                for (int i = 0; i < blockSize; ++i)
                    sum += (double) samples[i] * (double) samples[i];

                count += blockSize;
            }
        }

        // With no block counted the result is 0, which the checks for a positive level then
        // report.
        return count > 0 ? (float) std::sqrt (sum / (double) count) : 0.0f;
    };

    const float baselineOutputRms = measureOutputRms (0.0f, false);
    const float compensatedOutputRms = measureOutputRms (appliedCompensationGainDeltaDb, false);
    QEL_EXPECT(baselineOutputRms > 0.0f);
    QEL_EXPECT(compensatedOutputRms > baselineOutputRms);

    // Keeps a zero level out of the division and the logarithm.
    if (baselineOutputRms > 0.0f && compensatedOutputRms > 0.0f)
    {
        // The gain of the transfer curve is in both levels and cancels in the ratio, leaving the
        // compensation alone; 6 dB correspond to a ratio of about 1.995.
        const float measuredCompensationGainDeltaDb = 20.0f * std::log10 (compensatedOutputRms / baselineOutputRms);
        QEL_EXPECT(std::abs(measuredCompensationGainDeltaDb - appliedCompensationGainDeltaDb) < 0.1f);
    }

    const float bypassBaselineOutputRms = measureOutputRms (0.0f, true);
    const float bypassCompensatedOutputRms = measureOutputRms (appliedCompensationGainDeltaDb, true);
    QEL_EXPECT(bypassBaselineOutputRms > 0.0f);
    QEL_EXPECT(bypassCompensatedOutputRms > 0.0f);

    if (bypassBaselineOutputRms > 0.0f && bypassCompensatedOutputRms > 0.0f)
    {
        const float measuredBypassGainDeltaDb = 20.0f * std::log10 (bypassCompensatedOutputRms / bypassBaselineOutputRms);
        // Tighter than the 0.1 dB allowed for processed audio, because bypassed output must not
        // depend on the compensation at all.
        QEL_EXPECT(std::abs(measuredBypassGainDeltaDb) < 0.01f);
    }
}

} // namespace qel
