/*
 * Checks that settings keep their values on the way between the engine's store, the parameters the
 * host sees, the comparison slots and a saved state, in memory or in a file. One queued test runs
 * all phases in order. Phases 5 and 6 share a probe processor, so each step there starts from what
 * the one before left in the store and in slot 0. The other phases build their own objects.
 * Listeners record what the host is told, and fresh processors show what a state alone can
 * restore.
 */
namespace qel
{

namespace
{
    constexpr int SLOT_C = 2;
    constexpr int GAIN_CHANGE_WRITE_MODE_COMPATIBILITY = 2;

    // Parameter numbers of the store, by kind.
    constexpr int publishedFloatParam = 75;        // "outputGainV2"
    constexpr int playbackFloatParam = 73;         // "inputGainV2"
    constexpr int probeFloatParam = 94;            // "panelParam1"
    constexpr int transientMeterFloatParam = 101;  // "gainReduction"
    constexpr int transientOutputFloatParam = 196; // "gainChangeWrite"
    constexpr int sidechainModeIntParam = 49;      // "sidechainModeV2"
    constexpr int loudnessTypeIntParam = 10;       // "loudnessTypeV2"
    constexpr int probeIntParam = 21;              // "layoutSourceMode"
    constexpr int transientOutputModeIntParam = 46; // "gainChangeWriteMode"
    constexpr int probeBoolParam = 67;             // "barMode"
    constexpr int showCompanionBoolParam = 85;     // "showCompanion"

    constexpr double stateTestSampleRate = 44100.0;
    constexpr int stateTestBlockSize = 512;

    namespace processorStateTest
    {
        /** The product's processor as this suite's checks read it: the engine through a pointer. */
        class LoudnessAudioProcessor : public qel::LoudnessAudioProcessor
        {
        public:
            using qel::LoudnessAudioProcessor::LoudnessAudioProcessor;

            // Hides the base method of the same name, which returns a reference. The base has to
            // be named here, or the method would call itself. The caller does not own the result.
            Loudness* getLoudness() noexcept { return &qel::LoudnessAudioProcessor::getLoudness(); }
        };
    } // namespace processorStateTest

    /** The host value of every parameter of a processor, by host index, as its notifications
        report them.
    */
    class HostParameterCopy : public juce::AudioProcessorListener
    {
    public:
        // Reads the starting values, so that a parameter that never sends a notification still has
        // an entry. It also fixes the size of the list, which the callback and get() rely on. It
        // doesn't register the listener: the caller does that afterwards, and must remove it
        // before this object goes.
        explicit HostParameterCopy (juce::AudioProcessor& processor)
        {
            for (auto* parameter : processor.getParameters())
                values.push_back (parameter->getValue());
        }

        // The new value is normalised to 0 to 1, like the values read in the constructor. JUCE
        // calls this on whichever thread changes the parameter, hence the lock. An index outside
        // the list is ignored.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override
        {
            const std::lock_guard lock (mutex);

            if (juce::isPositiveAndBelow (parameterIndex, (int) values.size()))
                values[(size_t) parameterIndex] = newValue;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        // Returns the normalised value, not the one in the parameter's own units. The index isn't
        // checked, so it must be a host index of the processor given to the constructor, not a
        // store number.
        float get (int parameterIndex)
        {
            const std::lock_guard lock (mutex);
            return values[(size_t) parameterIndex];
        }

    private:
        std::mutex mutex;
        std::vector<float> values;
    };

    // One value of each kind the store holds, so that a slot or state that loses only the ints or
    // only the bools is noticed too.
    struct ProbeValues
    {
        float floatValue;
        int intValue;
        bool boolValue;
    };

    /** The processor's rate and block size as a host sets them, then its preparation. */
    void prepareForStateTest (juce::AudioProcessor& processor)
    {
        // This call stores what getSampleRate() and getBlockSize() return. It comes first so that
        // code run by the preparation already reads the new values.
        processor.setRateAndBufferSizeDetails (stateTestSampleRate, stateTestBlockSize);
        processor.prepareToPlay (stateTestSampleRate, stateTestBlockSize);
    }

    // Clears the element itself, then recurses into its children, so the caller needn't know which
    // element carries the attribute. Elements without it stay as they are.
    void removeAttributeEverywhere (juce::XmlElement& element, const juce::Identifier& name)
    {
        element.removeAttribute (name);

        for (auto* child : element.getChildIterator())
            removeAttributeEverywhere (*child, name);
    }
} // namespace

void LoudnessTest::startAudioProcessorStateTests (PluginTests* runner)
{
    queueFixtureTest (runner, "AudioProcessorState", "AudioProcessorState", 35,
                      [] (LoudnessTest& fixture) { fixture.runAudioProcessorStateTest(); });
}

void LoudnessTest::runAudioProcessorStateTest()
{
    using processorStateTest::LoudnessAudioProcessor;

    // Phase 1: no sidechain mode changes the main input layout.
    {
        LoudnessAudioProcessor processor ("QELTest");
        const int mainInputChannelCount = processor.getMainBusChannelCount();
        QEL_EXPECT(mainInputChannelCount == 2);

        for (int sidechainMode = 1; sidechainMode <= 5; ++sidechainMode)
        {
            processor.getLoudness()->setInt (sidechainModeIntParam, sidechainMode, false);
            const int inputChannelCount = processor.getMainBusChannelCount();

            // Throws directly instead of using QEL_EXPECT, so that the message can name the mode
            // that changed the layout and both channel counts.
            if (inputChannelCount != mainInputChannelCount)
                throwTestFailure (false,
                                  std::string ("inputChannelCount == mainInputChannelCount") + " (sidechainMode: "
                                      + getEngageModeName (sidechainMode) + ", inputChannelCount: " + std::to_string (inputChannelCount)
                                      + ", mainInputChannelCount: " + std::to_string (mainInputChannelCount) + ")",
                                  __FILE__, __LINE__, __func__);
        }
    }

    // Phase 2: publishing a value that lies off the host's grid snaps only the host's copy and
    // tells the host once.
    {
        LoudnessAudioProcessor publishingProcessor ("QELTest");

        if (publishingProcessor.hasFloatParameter (publishedFloatParam))
        {
            Loudness* const publishingLoudness = publishingProcessor.getLoudness();
            // Taken before the store changes, so the tree cannot contain the new value. If the
            // publication wrote the tree back into the store, the last check of this phase would
            // fail.
            const auto parameterTree = LoudnessStateSerializationBase<1> (*publishingLoudness, publishingProcessor).createParameterStateTree();
            const auto publishedRange = publishingProcessor.getFloatParameter (publishedFloatParam).getNormalisableRange();
            // A quarter step off the grid, so that rounding has a clear direction. With an
            // interval of 0.1 and a current value of 0 on the grid, this is -0.975, which snaps to
            // -1.0. An interval of 0 would leave nothing to snap, and the next check would fail.
            const float publishedValue = (publishingLoudness->getFloat (publishedFloatParam) - 1.0f) + publishedRange.interval * 0.25f;
            publishingLoudness->setFloat (publishedFloatParam, publishedValue, true);

            QEL_EXPECT(publishedRange.snapToLegalValue(publishedValue) != publishedValue && publishingLoudness->getFloat(publishedFloatParam) == publishedValue);

            HostParameterObserver hostNotifications;
            // The listener is attached only around the publication, so the setFloat above can't
            // add to its list.
            publishingProcessor.addListener (&hostNotifications);
            publishingProcessor.applyParameterTreeToHostQuietly (parameterTree);
            publishingProcessor.removeListener (&hostNotifications);

            // Comparing whole lists checks the count and the parameter at once: a repeated
            // notification fails as much as one for another parameter. The expected entry is the
            // host index, which need not be the store number 75.
            QEL_EXPECT(hostNotifications.parameterIndices == std::vector<int>{ publishingProcessor.getFloatParameter(publishedFloatParam).getParameterIndex() });
            QEL_EXPECT(publishingLoudness->getFloat(publishedFloatParam) == publishedValue);
        }
    }

    // Phase 3: a store change from a playback thread while a publication is in progress.
    {
        LoudnessAudioProcessor overlappingProcessor ("QELTest");

        if (overlappingProcessor.hasFloatParameter (playbackFloatParam) && overlappingProcessor.hasFloatParameter (publishedFloatParam))
        {
            Loudness* const overlappingLoudness = overlappingProcessor.getLoudness();
            const auto parameterTree = LoudnessStateSerializationBase<1> (*overlappingLoudness, overlappingProcessor).createParameterStateTree();
            const float playbackValue = overlappingLoudness->getFloat (playbackFloatParam) - 1.0f;
            // Gives the publication a changed value to report. That report is what calls
            // publicationObserver below, which in turn starts the playback thread.
            overlappingLoudness->setFloat (publishedFloatParam, overlappingLoudness->getFloat (publishedFloatParam) - 1.0f, true);

            // Bounds both waits below. If the two threads block each other, the waits time out and
            // leave their flags false, so the test fails instead of hanging.
            constexpr auto waitLimit = std::chrono::seconds (10);
            std::promise<void> playbackNotified, publicationDone;
            std::future<void> playbackNotifiedFuture = playbackNotified.get_future();
            std::future<void> publicationDoneFuture = publicationDone.get_future();
            // An observer may be called more than once, but setting a promise twice throws. The
            // exchange lets only the first caller set it.
            std::atomic<bool> playbackNotifiedSet { false }, publicationDoneSet { false };
            std::thread playbackThread;
            bool publishOverlapped = false;
            std::atomic<bool> playbackOverlapped { false };

            const auto finishPublication = [&]
            {
                if (! publicationDoneSet.exchange (true))
                    publicationDone.set_value();
            };

            // Whatever happens, the playback thread is released and joined before anything else.
            const auto joinPlayback = [&]
            {
                // Release comes before the join: the playback thread may be waiting inside its
                // observer, and joining first would hold this thread until that wait times out.
                // The thread is joinable only if the publication's observer ran, and joining one
                // that never started would throw.
                finishPublication();

                if (playbackThread.joinable())
                    playbackThread.join();
            };

            auto& playbackParameter = overlappingProcessor.getFloatParameter (playbackFloatParam);
            auto& publishedParameter = overlappingProcessor.getFloatParameter (publishedFloatParam);

            // Runs inside the playback thread's own notification. It first reports that the
            // notification has begun, then holds it open until the publication has returned and
            // joinPlayback() releases it. The flag is therefore true only if the publication
            // finished while this notification was still in progress.
            ParameterChangeObserver playbackObserver ([&] (int, float)
            {
                if (! playbackNotifiedSet.exchange (true))
                    playbackNotified.set_value();

                playbackOverlapped = publicationDoneFuture.wait_for (waitLimit) == std::future_status::ready;
            });

            // Runs inside the publication's notification: it starts the playback thread, then
            // waits until that thread is inside its own notification. The joinable() test keeps a
            // second call from assigning over a running thread, which would end the process.
            ParameterChangeObserver publicationObserver ([&] (int, float)
            {
                if (! playbackThread.joinable())
                    playbackThread = std::thread ([overlappingLoudness, playbackValue]
                                                  { overlappingLoudness->setFloat (playbackFloatParam, playbackValue, true); });

                publishOverlapped = playbackNotifiedFuture.wait_for (waitLimit) == std::future_status::ready;
            });

            playbackParameter.addListener (&playbackObserver);
            publishedParameter.addListener (&publicationObserver);

            try
            {
                overlappingProcessor.applyParameterTreeToHostQuietly (parameterTree);
            }
            catch (...)
            {
                // The thread must be joined before the exception leaves this block, since
                // destroying a joinable std::thread ends the process. The observers are removed
                // only after the join, because until then the playback thread may still be inside
                // one of them.
                joinPlayback();
                playbackParameter.removeListener (&playbackObserver);
                publishedParameter.removeListener (&publicationObserver);
                throw;
            }

            joinPlayback();
            playbackParameter.removeListener (&playbackObserver);
            publishedParameter.removeListener (&publicationObserver);

            QEL_EXPECT(publishOverlapped && playbackOverlapped);

            FloatSilenceObserver publishedChanges;
            publishedChanges.watchedId = publishedFloatParam;
            overlappingLoudness->addListener (&publishedChanges);
            // A host edit after the overlap has to reach the store as exactly one change that is
            // not marked silent. Quiet handling left switched on by the publication would show
            // here. The call takes a normalised value, hence the conversion.
            publishedParameter.setValueNotifyingHost (publishedParameter.convertTo0to1 (publishedParameter.get() + 1.0f));
            overlappingLoudness->removeListener (&publishedChanges);

            // The playback thread wrote this value after the tree was made, so it must not have
            // been replaced by an older one.
            QEL_EXPECT(overlappingLoudness->getFloat(playbackFloatParam) == playbackValue);
            QEL_EXPECT(publishedChanges.silent == std::vector<bool>{ false });
        }
    }

    // Phase 4: a histogram update queued while the engine is frozen is held, then applied.
    {
        Loudness engine;
        engine.prepare (stateTestSampleRate, stateTestBlockSize, 2, 2);
        engine.configure (2, 2, stateTestSampleRate, true);

        // Adds up all bins, so the check needn't know which one a reading of -20 falls into. It
        // takes the history lock itself, which is why the blocks below let go of theirs before it
        // is called.
        const auto sourceCount = [&engine]
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            const auto& histogram = engine.getHistory().getStore().loudnessHistograms.getHistogram (0, engine.getInt (loudnessTypeIntParam), 0);
            juce::int64 sum = 0;

            for (const auto count : histogram.counts)
                sum += count;

            return sum;
        };

        const auto initialCount = sourceCount();

        {
            const std::lock_guard lock (engine.getHistoryMutex());
            engine.getHistory().queueHistogramUpdate (0, engine.getInt (loudnessTypeIntParam), 0, -20.0f, true,
                                                      -std::numeric_limits<float>::infinity());
        }

        engine.offlineRender.exchange (true);
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            engine.getHistory().applyDueUpdates();
        }
        QEL_EXPECT(sourceCount() == initialCount);

        engine.offlineRender.exchange (false);
        {
            const std::lock_guard lock (engine.getHistoryMutex());
            engine.getHistory().applyDueUpdates();
        }
        // Exactly one more: the held update was neither dropped nor counted twice.
        QEL_EXPECT(sourceCount() == initialCount + 1);
    }

    // Phase 5: the comparison slots through the state and through a state file.
    LoudnessAudioProcessor probeProcessor ("QELTest");
    Loudness* const currentLoudness = probeProcessor.getLoudness();

    const auto callGetStateInformation = [&probeProcessor]
    {
        juce::MemoryBlock state;
        probeProcessor.getStateInformation (state);
        return state;
    };

    const auto hasProbeParamsOf = [] (LoudnessAudioProcessor& processor)
    {
        return processor.hasFloatParameter (probeFloatParam) && processor.hasIntParameter (probeIntParam)
            && processor.hasBoolParameter (probeBoolParam);
    };

    // Returns what the store reads back, not what was asked for, so that later comparisons use the
    // values the store really took.
    const auto setProbeValues = [] (LoudnessAudioProcessor& processor, const ProbeValues& values)
    {
        Loudness* const loudness = processor.getLoudness();
        loudness->setFloat (probeFloatParam, values.floatValue, false);
        loudness->setInt (probeIntParam, values.intValue, false);
        loudness->setBool (probeBoolParam, values.boolValue, false);
        return ProbeValues { loudness->getFloat (probeFloatParam), loudness->getInt (probeIntParam), loudness->getBool (probeBoolParam) };
    };

    const auto expectProbeValues = [] (LoudnessAudioProcessor& processor, const ProbeValues& expected)
    {
        Loudness* const currentLoudness = processor.getLoudness();
        QEL_EXPECT(std::abs(currentLoudness->getFloat(probeFloatParam) - expected.floatValue) < LOUDNESS_INC);
        QEL_EXPECT(currentLoudness->getInt(probeIntParam) == expected.intValue);
        QEL_EXPECT(currentLoudness->getBool(probeBoolParam) == expected.boolValue);
    };

    const bool hasProbeParams = hasProbeParamsOf (probeProcessor);
    QEL_EXPECT(hasProbeParams);

    const bool hasTransientMeter = probeProcessor.hasFloatParameter (transientMeterFloatParam);
    const bool hasTransientOutput = probeProcessor.hasFloatParameter (transientOutputFloatParam)
                                 && probeProcessor.hasIntParameter (transientOutputModeIntParam);

    std::array<ProbeValues, 3> slotValues {};
    // The floats and ints differ between all three slots, so recalling the wrong one cannot pass,
    // although the first and last share their bool.
    const std::array<ProbeValues, 3> storedValues { ProbeValues { 0.15f, 1, false }, ProbeValues { 0.25f, 2, true },
                                                    ProbeValues { 0.75f, 3, false } };

    for (int slot = 0; slot < 3; ++slot)
    {
        slotValues[(size_t) slot] = setProbeValues (probeProcessor, storedValues[(size_t) slot]);
        probeProcessor.storeABSlot (slot);
    }

    // The last pass of the loop left the third slot's values in the store, so marking that slot
    // active keeps the index and the current values in agreement. It is done before the state is
    // taken, because both reloads expect to find this index.
    probeProcessor.getABSlots().setActiveSlot (SLOT_C);

    // The saved file is later compared with this block byte for byte, so the probe processor must
    // not change between here and the save. The reload in between works on another processor for
    // that reason.
    const auto persistedState = callGetStateInformation();

    // Each slot in turn: the probe parameters moved away, then the slot recalled.
    const auto recallEverySlot = [&] (LoudnessAudioProcessor& processor, const std::array<ProbeValues, 3>& awayValues)
    {
        for (int slot = 0; slot < 3; ++slot)
        {
            // The away values differ from the slot's in every field: the first slot holds 0.15, 1
            // and false, and is moved to 0.91, 4 and true. A recall that does nothing, or skips
            // one kind of parameter, is therefore caught.
            setProbeValues (processor, awayValues[(size_t) slot]);
            processor.recallABSlot (slot);
            expectProbeValues (processor, slotValues[(size_t) slot]);
        }
    };

    {
        // A new processor has never stored these slots, so whatever it recalls must have come from
        // the state.
        LoudnessAudioProcessor reloadedProcessor ("QELTest");
        const bool hasReloadedProbeParams = hasProbeParamsOf (reloadedProcessor);
        QEL_EXPECT(hasReloadedProbeParams);
        reloadedProcessor.setStateInformation (persistedState.getData(), (int) persistedState.getSize());
        QEL_EXPECT(reloadedProcessor.getActiveState() == SLOT_C);

        recallEverySlot (reloadedProcessor, { ProbeValues { 0.91f, 4, true }, ProbeValues { 0.92f, 0, false }, ProbeValues { 0.93f, 1, true } });
    }

    {
        // The state file lives in a folder of this run alone, which goes with everything in it
        // also when a check fails.
        const PluginTestTempFolder folder ("qel-audioprocessor-state");
        const auto presetFile = folder.getFolder().getNonexistentChildFile ("qel-audioprocessor-state", ".preset", true);
        LoudnessAudioProcessor& processor = probeProcessor;
        QEL_EXPECT(PluginStateFile::saveProcessorState(processor, presetFile).wasOk());

        juce::MemoryBlock filePersistedState;
        const auto readPresetResult = PluginStateFile::readStateFile (presetFile, filePersistedState);
        QEL_EXPECT(readPresetResult.wasOk());
        QEL_EXPECT(filePersistedState == persistedState);

        LoudnessAudioProcessor fileReloadedProcessor ("QELTest");
        const bool hasFileReloadedProbeParams = hasProbeParamsOf (fileReloadedProcessor);
        QEL_EXPECT(hasFileReloadedProbeParams);
        QEL_EXPECT(PluginStateFile::loadProcessorState(fileReloadedProcessor, presetFile).wasOk());
        QEL_EXPECT(fileReloadedProcessor.getActiveState() == SLOT_C);

        recallEverySlot (fileReloadedProcessor, { ProbeValues { 0.61f, 4, true }, ProbeValues { 0.62f, 0, false }, ProbeValues { 0.63f, 1, true } });
        presetFile.deleteFile();
    }

    // "gainReduction" is a meter: neither a slot nor the state holds it.
    if (hasTransientMeter)
    {
        auto& transientMeterParameter = probeProcessor.getFloatParameter (transientMeterFloatParam);
        QEL_EXPECT(!transientMeterParameter.isAutomatable());
        QEL_EXPECT(PluginAudioParameterState::isMeterCategory(transientMeterParameter.getCategory()));
        QEL_EXPECT(currentLoudness->isTransientParamFloat(transientMeterFloatParam));

        currentLoudness->setFloat (transientMeterFloatParam, 12.0f, false);
        // Overwrites slot 0 while the meter reads 12. The checks that expect the original slot
        // values have to run before this.
        probeProcessor.storeABSlot (0);
        currentLoudness->setFloat (transientMeterFloatParam, -9.0f, false);
        probeProcessor.recallABSlot (0);
        // The meter must keep the -9 set after storing. A slot that held it would have brought
        // back 12.
        QEL_EXPECT(std::abs(currentLoudness->getFloat(transientMeterFloatParam) - (-9.0f)) < LOUDNESS_INC);

        const auto transientState = callGetStateInformation();
        LoudnessAudioProcessor transientReloadedProcessor ("QELTest");
        QEL_EXPECT(transientReloadedProcessor.hasFloatParameter(transientMeterFloatParam));
        transientReloadedProcessor.setStateInformation (transientState.getData(), (int) transientState.getSize());
        // The state was taken while the meter read -9, yet the new processor must read 0.
        QEL_EXPECT(std::abs(transientReloadedProcessor.getLoudness()->getFloat(transientMeterFloatParam)) < LOUDNESS_INC);
    }

    // "gainChangeWrite" is an output that a recall resets; its mode is an ordinary setting.
    if (hasTransientOutput)
    {
        auto& transientOutputParameter = probeProcessor.getFloatParameter (transientOutputFloatParam);
        QEL_EXPECT(transientOutputParameter.isAutomatable());
        QEL_EXPECT(!PluginAudioParameterState::isMeterCategory(transientOutputParameter.getCategory()));
        QEL_EXPECT(currentLoudness->isTransientParamFloat(transientOutputFloatParam));

        currentLoudness->setInt (transientOutputModeIntParam, GAIN_CHANGE_WRITE_MODE_COMPATIBILITY, false);
        currentLoudness->setFloat (transientOutputFloatParam, 12.0f, false);
        probeProcessor.storeABSlot (0);
        currentLoudness->setFloat (transientOutputFloatParam, -9.0f, false);
        // Moves the mode away from the stored 2, so that reading 2 after the recall shows that the
        // slot held it.
        currentLoudness->setInt (transientOutputModeIntParam, 0, false);
        probeProcessor.recallABSlot (0);

        // The result must be 0, which is neither the stored 12 nor the -9 set before the recall.
        QEL_EXPECT(std::abs(currentLoudness->getFloat(transientOutputFloatParam)) < LOUDNESS_INC);
        QEL_EXPECT(currentLoudness->getInt(transientOutputModeIntParam) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);

        const auto transientState = callGetStateInformation();
        LoudnessAudioProcessor transientReloadedProcessor ("QELTest");
        QEL_EXPECT(transientReloadedProcessor.hasFloatParameter(transientOutputFloatParam));
        QEL_EXPECT(transientReloadedProcessor.hasIntParameter(transientOutputModeIntParam));
        transientReloadedProcessor.setStateInformation (transientState.getData(), (int) transientState.getSize());
        QEL_EXPECT(std::abs(transientReloadedProcessor.getLoudness()->getFloat(transientOutputFloatParam)) < LOUDNESS_INC);
        QEL_EXPECT(transientReloadedProcessor.getLoudness()->getInt(transientOutputModeIntParam) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);
    }

    // Phase 6: a state written before "showCompanion" existed restores it as off.
    if (probeProcessor.hasBoolParameter (showCompanionBoolParam))
    {
        const auto reloadShowCompanion = [] (const juce::MemoryBlock& state)
        {
            LoudnessAudioProcessor processor ("QELTest");
            processor.setStateInformation (state.getData(), (int) state.getSize());
            return processor.getLoudness()->getShowCompanion();
        };

        // A new processor starts with the setting on. The "off" results below can therefore come
        // only from loading a state, not from the starting value.
        QEL_EXPECT(LoudnessAudioProcessor("QELTest").getLoudness()->getShowCompanion());

        currentLoudness->setShowCompanion (true);
        QEL_EXPECT(reloadShowCompanion(callGetStateInformation()));

        currentLoudness->setShowCompanion (false);
        QEL_EXPECT(!reloadShowCompanion(callGetStateInformation()));

        // Switched on before saving, so that "off" at the end must come from the missing
        // attribute. If the removal missed it, the reload would read "on" and the check would
        // fail.
        currentLoudness->setShowCompanion (true);
        const auto currentState = callGetStateInformation();
        // Unwraps JUCE's binary form of the XML, which gives null for data of another form. After
        // the edit it is wrapped again, so the old-style state takes the ordinary loading path.
        const auto legacyXml = juce::AudioProcessor::getXmlFromBinary (currentState.getData(), (int) currentState.getSize());
        QEL_EXPECT(legacyXml != nullptr);

        removeAttributeEverywhere (*legacyXml, getBoolParamId (showCompanionBoolParam));
        juce::MemoryBlock legacyState;
        juce::AudioProcessor::copyXmlToBinary (*legacyXml, legacyState);
        QEL_EXPECT(!reloadShowCompanion(legacyState));
    }

    // Phase 7: every float setting survives a state round trip exactly.
    {
        LoudnessAudioProcessor savedProcessor ("QELTest");
        // Both processors get the same rate and block size, so that a difference found below is
        // not due to their preparation.
        prepareForStateTest (savedProcessor);

        if (savedProcessor.hasFloatParameter (publishedFloatParam))
            savedProcessor.getLoudness()->setFloat (publishedFloatParam, -1.5f, false);

        juce::MemoryBlock savedState;
        savedProcessor.getStateInformation (savedState);

        LoudnessAudioProcessor restoredProcessor ("QELTest");
        prepareForStateTest (restoredProcessor);
        restoredProcessor.setStateInformation (savedState.getData(), (int) savedState.getSize());

        std::ostringstream changes;
        // Nine significant digits are enough to tell any two floats apart, so unequal values never
        // print alike. All changes are gathered first, and a failure then lists every one.
        changes << std::setprecision (10);

        for (int id = 0; id < PluginParams::numFloats; ++id)
        {
            // The two transient parameters are left out, since phase 5 expects a reload to reset
            // them to 0.
            if (! savedProcessor.hasFloatParameter (id) || id == transientMeterFloatParam || id == transientOutputFloatParam)
                continue;

            const float savedValue = savedProcessor.getLoudness()->getFloat (id);
            const float restoredValue = restoredProcessor.getLoudness()->getFloat (id);

            // Written as a negated equality so that NaN counts as a change.
            if (! (savedValue == restoredValue))
                changes << " " << getFloatParamId (id) << " " << savedValue << " -> " << restoredValue;
        }

        // Both processors are released before the throw below, so this happens on failure too.
        restoredProcessor.releaseResources();
        savedProcessor.releaseResources();

        if (! changes.str().empty())
            throwTestFailure (false, "restored float settings changed:" + changes.str(), __FILE__, __LINE__, __func__);
    }

    // Phase 8: right after preparation the host reads every float setting where the store has it.
    {
        LoudnessAudioProcessor processor ("QELTest");
        HostParameterCopy hostValues (processor);
        // Attached before the preparation, because the copy must follow every value the
        // preparation reports to the host.
        processor.addListener (&hostValues);

        prepareForStateTest (processor);

        // What the preparation left to the message thread (from any other thread the processor
        // re-ranges the look-ahead parameters on its next timer tick, and tells the host after
        // that) is done now, on the message thread, instead of at a tick that may come in the
        // middle of the comparison. The host notifications it posted have arrived once the
        // message thread has run the empty function after it.
        auto* const messageManager = juce::MessageManager::getInstance();
        // The call takes a plain function pointer, so the processor travels as its argument. It
        // returns only once the function has run, which keeps the local processor's address valid
        // throughout.
        messageManager->callFunctionOnMessageThread ([] (void* p) -> void*
        {
            static_cast<LoudnessAudioProcessor*> (p)->runMessageThreadTasks();
            return nullptr;
        }, &processor);
        messageManager->callFunctionOnMessageThread ([] (void*) -> void* { return nullptr; }, nullptr);

        std::ostringstream misreadings;

        for (int id = 0; id < PluginParams::numFloats; ++id)
        {
            if (! processor.hasFloatParameter (id) || id == transientMeterFloatParam || id == transientOutputFloatParam)
                continue;

            auto& parameter = processor.getFloatParameter (id);

            if (PluginAudioParameterState::isMeterCategory (parameter.getCategory()))
                continue;

            const auto range = parameter.getNormalisableRange();
            // Turns the host's normalised position into the parameter's units as a host would:
            // limited to 0 to 1, converted with the current range, then snapped to its grid. A
            // position left over from an older range comes out as a different value here.
            const float hostValue = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, hostValues.get (parameter.getParameterIndex()))));
            const float storeValue = processor.getLoudness()->getFloat (id);

            // The store may lie off the grid, and snapping moves a value by up to half a step.
            // With an interval of 0.1 the limit is 0.0501: -0.975 read as -1.0 passes, while a
            // full step off fails. The negated form also reports NaN.
            if (! (std::abs (hostValue - storeValue) <= range.interval * 0.5f + 0.0001f))
                misreadings << " " << getFloatParamId (id) << " " << storeValue << " read by the host as " << hostValue;
        }

        // The copy is declared after the processor and so is destroyed first. Without this removal
        // the processor would keep a pointer to it.
        processor.removeListener (&hostValues);
        processor.releaseResources();

        if (! misreadings.str().empty())
            throwTestFailure (false, "host positions misread float settings:" + misreadings.str(), __FILE__, __LINE__, __func__);
    }
}

} // namespace qel
