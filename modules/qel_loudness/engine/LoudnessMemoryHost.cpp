namespace qel
{

// What the engine keeps of what it measured: the engine timeline, the history with its
// histograms, the snapshots and range learning, and how the block process and the parameter
// handlers reach them.

namespace engine_detail
{
    /** A difference of two loudness values, or −∞ when either is not finite. */
    inline float deltaOf (float value, float reference) noexcept
    {
        return std::isfinite (value) && std::isfinite (reference) ? value - reference : negInf;
    }

    inline bool meterHasType (const LoudnessMeter* meter, int type) noexcept
    {
        return meter != nullptr && type >= 0 && type < 32 && (meter->typeMask & (1u << (unsigned) type)) != 0;
    }

    /** The linked type of a loudness type's family: momentary 5, short term 6, RMS 7, true
        peak 8, peak 9, integrated 11. */
    inline int linkedFamilyType (int type) noexcept
    {
        switch (LoudnessParams::getLoudnessTypeKind ((LoudnessWindowType) type))
        {
            case 1: return 6;
            case 2: return 7;
            case 3: return 8;
            case 4: return 9;
            case 5: return 11;
            default: return 5;
        }
    }
} // namespace engine_detail

//==============================================================================
void Loudness::prepareMemory (int in)
{
    historyChannels.store (juce::jmax (0, in));
    {
        std::lock_guard l (snapshotsMutex);
        snapshots.prepare (in);
    }
    engineTimeline.prepare (in, streamTimelineReserve());
    history.configure (true, true);
}

size_t Loudness::streamTimelineReserve()
{
    const bool recording = isTestMode() || isUnitTestMode() || getOptimizationState() == analysing;
    return recording ? (size_t) LoudnessSeriesTimeline::reservedMeasurements : 0;
}

void Loudness::enterOptimizationState2()
{
    {
        // A file analysed while it plays: the stream writes its blocks' rows from the audio
        // thread, within what is reserved here (the analysis reserves the file's own rows).
        std::lock_guard l (timelineMutex);
        if (engineTimeline.getChannelCount (0) > 0)
            engineTimeline.reserve ((size_t) LoudnessSeriesTimeline::reservedMeasurements);
    }
    LoudnessOptimizationState::enterOptimizationState2();
}

int Loudness::getEngineTimelineRow (juce::int64 position, int blockSize) const noexcept
{
    const int stride = juce::jmax (1, engineTimeline.getStride());
    const auto rows = (juce::int64) (engineTimeline.getCapacity() / (size_t) stride);
    return timelineRowFor (position, blockSize, rows);
}

//==============================================================================
void Loudness::floatChangedForMemory (int id)
{
    if (LoudnessHistory::isHistoryLengthFloat (id))
    {
        requestWork (historyLengthWork);
    }
    else if (id == paramIds::floats::kaiserBeta)
    {
        std::lock_guard l (historyMutex);
        history.configure (true, true);
    }
}

void Loudness::intChangedForMemory (int id)
{
    if (id == paramIds::ints::fftWindowSize || id == paramIds::ints::fftWindowType)
    {
        std::lock_guard l (historyMutex);
        history.configure (true, true);
    }
    else if (id == LoudnessHistory::idHistoryLengthUnitsV2)
    {
        requestWork (historyLengthWork);
    }
    else if (id == LoudnessHistory::idRasterType)
    {
        requestWork (deltaWork);
    }
}

void Loudness::boolChangedForMemory (int id, bool newValue)
{
    if (id == LoudnessHistory::idHistogramHold)
    {
        requestWork (historyRebuildWork);
    }
    else if (id == LoudnessHistory::idSidechain)
    {
        // The sidechain's program meter and the companion history it shows.
        requestWork (meterWork | companionWork);
    }
    else if (id == LoudnessHistory::idShowCompanion)
    {
        requestWork (companionWork);
    }
    else if ((id >= 42 && id <= 47) || (id >= 54 && id <= 59))
    {
        std::lock_guard l (historyMutex);
        history.configureCompanion (false);
    }
    else if (id >= 22 && id <= 24)
    {
        static constexpr int seriesOf[] { Source, Target, Output };
        std::lock_guard l (snapshotsMutex);
        snapshots.setSnapshotEnabled (seriesOf[id - 22], newValue);
    }
}

//==============================================================================
template <typename T>
void Loudness::resetHistoryOnBreak (LoudnessBlockFifo<T>& detector, int inputChannels, bool& historyReset)
{
    bool broken = false;
    const int bs = detector.getBlockSize();
    for (int ch = 0; ch < inputChannels; ++ch)
        broken = detector.hasSegmentBreak (ch, bs) || broken;

    if (broken && ! historyReset)
    {
        history.resetQueues();
        historyReset = true;
    }
}

template void Loudness::resetHistoryOnBreak<float> (LoudnessBlockFifo<float>&, int, bool&);
template void Loudness::resetHistoryOnBreak<double> (LoudnessBlockFifo<double>&, int, bool&);

void Loudness::pushOutputPeak (int channel, float peakDb) noexcept
{
    auto& peak = history.getHistoryPeak();
    if (history.isEnabled() && channel >= 0 && channel < peak.getNumChannels() && peak.getWindow() > 0)
        peak.pushMax (peakDb, channel);
}

float Loudness::getOutputPeakHoldFromHistory() const noexcept
{
    auto& peak = const_cast<LoudnessHistory&> (history).getHistoryPeak();
    float hold = engine_detail::negInf;
    for (int ch = 0; ch < peak.getNumChannels(); ++ch)
        hold = std::max (hold, peak.getWindowExtremum (ch));
    return hold;
}

void Loudness::learnFromBlock (LoudnessStreamState& S, int loudnessType, bool publish, bool vibe)
{
    if (vibe)
        return;

    // Without learning (or under a processing lock) the histograms are left alone: nothing of the
    // context below is needed then.
    const bool learnSource = publish && getLearnSource(), learnTarget = publish && getLearnTarget();
    if (processingLockCount.load() > 0)
        return;
    if (! learnSource && ! learnTarget)
    {
        S.learningStarted = false;
        return;
    }

    // Learning moves the range parameters; the audio thread only notes the new values and the
    // message thread writes them through the store (flushPublishedValues), so no store listener
    // ever runs here.
    struct Deferred : LoudnessRangeWriter
    {
        Loudness& engine;
        explicit Deferred (Loudness& e) : engine (e) {}

        float readRange (int id) override
        {
            const int i = id - PendingRanges::firstId;
            if (i < 0 || i >= PendingRanges::count)
                return engine.getFloat (id);
            const float pending = engine.pendingRanges.values[(size_t) i].load (std::memory_order_relaxed);
            return std::isnan (pending) ? engine.getFloat (id) : pending;
        }

        void writeRange (int id, float value) override
        {
            const int i = id - PendingRanges::firstId;
            if (i >= 0 && i < PendingRanges::count)
                engine.pendingRanges.values[(size_t) i].store (value, std::memory_order_relaxed);
        }
    } deferred (*this);

    LoudnessLearningContext context;
    context.writer = &deferred;
    context.sampleRate = getSampleRate();
    context.blockSize = juce::jmax (1, S.inputF.getBlockSize());
    context.attackSamples = (float) getAttack();
    context.releaseSamples = (float) getRelease();
    context.processingLockCount = processingLockCount.load();

    const float value = engine_detail::readMeter (S.detectorMeter.get(), 0, engine_detail::linkedFamilyType (loudnessType));
    LoudnessRangeLearning::updateHistograms (history.getStore().loudnessHistograms, *this, context, value,
                                             learnSource, learnTarget, S.learningStarted);
}

void Loudness::flushPendingRanges()
{
    for (int i = 0; i < PendingRanges::count; ++i)
    {
        auto& slot = pendingRanges.values[(size_t) i];
        float value = slot.load();
        if (std::isnan (value))
            continue;

        if (getFloat (PendingRanges::firstId + i) != value)
            setFloat (PendingRanges::firstId + i, value);

        // A value learned meanwhile stays pending for the next flush.
        slot.compare_exchange_strong (value, std::numeric_limits<float>::quiet_NaN());
    }
}

void Loudness::recordBlockHistory (LoudnessStreamState& S, int blockIndex, bool publish, bool playingBypassed)
{
    using namespace loudness_memory;
    using engine_detail::negInf;

    const int mode = getHistoryUpdateMode (blockIndex);
    const bool deltaRaster = isDeltaRasterType (getInt (LoudnessHistory::idRasterType));
    const bool queueValues = mode == 0 || mode == 2 || mode == 3;
    // A full queue applies its oldest entry only while somebody displays it; otherwise it drops.
    const bool applyOnOverflow = playingBypassed && editorOpen.load();
    const auto* detector = S.detectorMeter.get();
    auto& histograms = history.getStore().loudnessHistograms;

    // One reading of the engine clock for all of the block's queued updates, which go straight
    // into the queue in the order they are made. A full queue applies (or drops) its oldest
    // entries as each new one goes in, so anything applied is applied before the histogram
    // changes below that follow it.
    history.setBlockClock (getEngineTimeSamples());
    // Only an enabled history takes updates.
    const bool queueHistogram = history.isEnabled() && ! deltaRaster && queueValues;
    LoudnessHistory::BlockUpdateWriter updates (history, applyOnOverflow);

    const int records = (int) S.channels.size();

    for (int type : typeOrder)
    {
        const int channels = S.measurementTimeline.getChannelCount (type);
        const bool measured = engine_detail::meterHasType (detector, type);
        // A type's channels lie side by side in the stream's row.
        const auto* entries = S.measurementTimeline.find (0, type, 0);
        if (entries == nullptr)
            continue;

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto entry = entries[ch];
            const float source = entry[Source], target = entry[Target], output = entry[Output];

            if (queueHistogram)
            {
                // The companion trace shows the other input: with a sidechain the Source series
                // holds the main input (the program meter), the channel's estimate the detector's
                // sidechain.
                const float companion = ch < records ? S.channels[(size_t) ch].estimate[(size_t) type] : negInf;
                updates.add (ch, type, Source, source, companion);
                updates.add (ch, type, Target, target, negInf);
                if (measured)
                {
                    updates.add (ch, type, Output, output, negInf);
                    updates.add (ch, type, Normal, output, negInf);
                }
            }
            else if (measured && deltaRaster)
                history.queueStatisticsUpdate (ch, type, engine_detail::deltaOf (target, source),
                                               engine_detail::deltaOf (output, source), applyOnOverflow);

            if (blockIndex < 0 || mode == 0)
                continue;

            if (mode == 1)
            {
                const auto row = engineTimeline.at (blockIndex, type, ch);
                if (std::isfinite (source))
                {
                    if (std::isfinite (row[Source]))
                        histograms.remove (ch, type, Source, row[Source]);
                    histograms.add (ch, type, Source, source);
                }
                row[Source] = source;
                row[Target] = negInf;
                row[Output] = negInf;
            }
            else if (mode == 2)
            {
                if (publish && measured && blockIndex < engineTimeline.getBlockCount())
                {
                    const auto row = engineTimeline.at (blockIndex, type, ch);
                    row[Target] = target;
                    row[Output] = output;
                }
            }
            else if (mode == 3)
            {
                const auto row = engineTimeline.at (blockIndex, type, ch);
                auto stored = row.get();
                LoudnessRangeLearning::updateStatistics (histograms, blockIndex, type, ch,
                                                         { source, stored[Normal], target, output }, stored.values.data());
                row.set (stored);
            }
        }
    }

    updates.finish();
    history.clearBlockClock();
    if (history.isEnabled())
        history.advanceBaseTimes();
}

//==============================================================================
void Loudness::resetMeters()
{
    {
        // Fresh meters are prepared under the mutex: the own stream passes its audio through
        // meanwhile rather than wait.
        const ScopedRestructuring restructure (*this);
        std::lock_guard l (streamContext.mutex);
        auto& own = streamContext.state;
        own.detectorMeter = std::make_unique<LoudnessMeter>();
        own.programMeter.reset();
        own.outputMeter = std::make_unique<LoudnessMeter>();
        own.learningMeter.reset();
        installMeters (own);

        limiterMeter.channel = -1;
        limiterMeter.preTarget = 0.0f;
        limiterMeter.active = false;
        limiterMeter.blockMax = 0.0f;
        limiterMeter.published = 0.0f;
        std::fill (limiterMeter.reduction.begin(), limiterMeter.reduction.end(), 0.0f);
    }
    {
        std::lock_guard l (historyMutex);
        history.configure (true, true);
    }

    outputPeak.store (engine_detail::negInf);
    outputPeakHold.store (engine_detail::negInf);
    latestGain.store (0.0f);
    limiterReduction.store (0.0f);
    publishedGainReduction.store (0.0f);
    setFloat (paramIds::floats::gainReduction, 0.0f);
}

//==============================================================================
void Loudness::getPercentileRange (int type, int channel, float lowFraction, float highFraction, float& low, float& high)
{
    low = 0.0f;
    high = -70.0f;
    std::lock_guard l (historyMutex);
    history.getStore().loudnessHistograms.getPercentileRange (channel, type, Source, low, high, lowFraction, highFraction);
}

void Loudness::learnPercentileRange (double lo, double hi)
{
    const int type = getInt (paramIds::ints::loudnessTypeV2);
    const int channels = loudness_memory::isLinkedType (type) ? 1 : historyChannels.load();

    for (int ch = 0; ch < channels; ++ch)
    {
        float low = 0.0f, high = -70.0f;
        getPercentileRange (type, ch, (float) lo, (float) hi, low, high);

        std::lock_guard l (historyMutex);
        if (measuredRanges.size() <= ch)
            measuredRanges.resize (ch + 1);
        measuredRanges.setLow (low, type, ch);
        measuredRanges.setHigh (high, type, ch);
    }
}

bool Loudness::percentileRangeMatches (double lo, double hi, float sourceMin, float sourceMax)
{
    const auto within = [] (float a, float b) { return a == b || std::abs (a - b) < 0.01f; };
    const int type = getInt (paramIds::ints::loudnessTypeV2);
    const int channels = loudness_memory::isLinkedType (type) ? 1 : historyChannels.load();

    for (int ch = 0; ch < channels; ++ch)
    {
        float low = 0.0f, high = -70.0f;
        getPercentileRange (type, ch, (float) lo, (float) hi, low, high);
        if (within (low, sourceMin) && within (high, sourceMax))
            return true;
    }
    return false;
}

//==============================================================================
void Loudness::exportSnapshot (int series, juce::Component* parent) { snapshotTransfer.exportSnapshot (series, parent); }
void Loudness::importSnapshot (int series, juce::Component* parent) { snapshotTransfer.importSnapshot (series, parent); }
void Loudness::copySnapshot (int from, int to) { snapshotTransfer.copySnapshot (from, to); }

void Loudness::enterPresetProcessingLock() { LoudnessProcessingLock::acquire (*this); }
void Loudness::exitPresetProcessingLock() { LoudnessProcessingLock::release (*this); }

} // namespace qel
