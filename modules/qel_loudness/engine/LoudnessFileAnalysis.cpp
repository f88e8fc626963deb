/*
 * Measures a whole buffer into the engine timeline and histograms, then ranks those measurements
 * on a background thread and writes the result back for playback. analyze fills the timeline;
 * startOptimizing launches runOptimization, which works on a private copy and publishes it in one
 * step; updateOptimization ends what is in progress and empties the results. An optimisation ranks
 * what the timeline already holds, so an analysis has to come before it. Where the timeline and
 * history mutexes are held together, the timeline's is taken first, and listeners are called after
 * both are released.
 */
namespace qel
{

//==============================================================================
bool Loudness::analyze (const juce::AudioBuffer<float>& buffer, std::function<bool (float)> progress)
{
    enterOptimizationState2();

    LoudnessAnalysisSettings s;
    // Used as a divisor for the row count below, so it is kept at one or more.
    s.blockSize = juce::jmax (1, getBlocksize());
    s.sampleRate = (double) getSampleRate();

    int latency = 0;
    LoudnessDetectorEQSettings eq;
    {
        // One lock covers all of these, so that latency, channel count, layout and equaliser
        // settings belong to the same stream configuration. It is released before the long
        // analysis starts.
        std::lock_guard l (streamContext.mutex);
        latency = streamContext.state.latency;
        s.channelCount = streamContext.state.inputChannelCount;
        s.layout = inputLayout;
        eq = updateDetectorEQSettings (streamContext.state);
    }

    // Room for every row, so that the workers grow the timeline without reallocating it.
    const auto total = LoudnessAnalysis::roundedLength (buffer.getNumSamples(), s.blockSize);
    {
        std::lock_guard l (timelineMutex);
        // The extra row covers the partial block that the integer division drops. With a latency
        // of 600, a total of 5120 and blocks of 512, 5720 / 512 gives 11 rows, which end at sample
        // 5632; the twelfth takes the remaining 88. The sum is 64-bit so that long files do not
        // overflow it.
        const juce::int64 rows = ((juce::int64) juce::jmax (latency, 0) + total) / s.blockSize + 1;
        const juce::int64 measurements = rows * (juce::int64) engineTimeline.getStride();
        // The analysis writes only Source values; the series the recording test modes also write
        // from the audio thread keep their arrays there.
        if (measurements >= 1 && measurements <= (juce::int64) std::numeric_limits<int>::max())
        {
            if (isTestMode() || isUnitTestMode())
                engineTimeline.reserve ((size_t) measurements);
            else
                engineTimeline.reserveSource ((size_t) measurements);
        }
    }

    s.analyzeAll = getAnalyzeAll();
    s.currentType = getInt (paramIds::ints::loudnessTypeV2);
    s.learnSource = getLearnSource();
    s.learnTarget = getLearnTarget();
    s.histogramHold = getHistogramHold();
    s.adaptiveStartup = getAdaptiveStartup();
    s.gainCorrection = getEnableGainCorrection();
    s.workers = analysisWorkers.load();

    // Each worker's meters hold audio rings of the file's rate and channel count: no more
    // workers than fit in the memory beside the engine (at least one).
    {
        // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
        const int asked = s.workers > 0 ? s.workers : juce::jmax (1, (int) std::thread::hardware_concurrency());
        const double spare = usableMemoryBytes() * 0.5 - preparedBytesBound (s.sampleRate, s.channelCount, s.channelCount);
        const double fitting = spare / analysisWorkerBytesBound (s.sampleRate, s.channelCount);
        // With 8 GB usable, half is 4 GB; if the engine needs 1 GB and a worker 0.5 GB, six
        // workers fit, so a request for eight becomes six and a request for four stays four. A
        // negative spare still gives one worker. The comparison is made in double, so a very large
        // quotient is never cast to int.
        s.workers = fitting >= (double) asked ? asked : juce::jmax (1, (int) fitting);
    }

    const float windowMs = s.currentType == 13 ? 0.0f : getWindowDurationMs ((LoudnessWindowType) s.currentType);
    s.preRoll = getBlockAlignedSampleCount (LoudnessAnalysis::preRollSeconds (s.analyzeAll, s.currentType, windowMs));

    // Every item's meter gets the contour, windows, adaptive settings and this copy of the
    // detector-equaliser settings, as the live meters do.
    s.configureMeter = [this, eq] (LoudnessMeter& meter) { configureMeter (meter, eq); };

    if (! s.histogramHold)
    {
        std::lock_guard l (historyMutex);
        history.getStore().loudnessHistograms.clear (-1, loudness_memory::typeCurrent, 1);
    }

    LoudnessAnalysisTarget target;
    // The writers need only the timeline and history mutexes, which the audio thread never
    // waits for; the stream's learning flag is guarded by the history mutex.
    target.contextMutex = nullptr;
    target.timelineMutex = &timelineMutex;
    target.historyMutex = &historyMutex;
    target.timeline = &engineTimeline;
    target.history = &history;
    // Handed over as a callback, unlike the settings copied into s, so that a state change during
    // the analysis can be seen.
    target.getState = [this] { return getOptimizationState(); };
    target.historyUpdateMode = [this] (int block) { return getHistoryUpdateMode (block); };
    target.params = this;
    target.learningContext.sampleRate = getSampleRate();
    target.learningContext.blockSize = s.blockSize;
    target.learningContext.attackSamples = (float) getAttack();
    target.learningContext.releaseSamples = (float) getRelease();
    target.learningContext.processingLockCount = processingLockCount.load();
    target.learningStarted = &streamContext.state.learningStarted;

    // The target points into this engine and the callbacks capture it, so the engine has to
    // outlive this call.
    const auto result = LoudnessAnalysis::run (buffer, s, target, std::move (progress));
    return result.completed;
}

//==============================================================================
void Loudness::updateAutoRanges (int type)
{
    {
        auto& user = getLoudnessUserSettings();
        std::lock_guard l (user.mutex);
        if (user.loadPresetRanges)
            return;
    }
    if (LoudnessPresets<0>::lastForcesRanges)
        return;

    const int s = getOptimizationState();
    if (s != analysed && s != optimising)
        return;

    std::lock_guard l (historyMutex); // the range tables' writers hold it too
    for (int u : LoudnessAnalysis::typeOrder)
    {
        if (type != loudness_memory::typeCurrent && u != type)
            continue;

        // Starts inverted, so that ordinary loudness values replace both ends. Channels of −30 to
        // −12 and −34 to −15 give lo −34 and hi −12.
        float lo = 20.0f, hi = -70.0f;
        for (int c = 0; c < getTypeChannelCount (u); ++c)
        {
            lo = std::min (lo, measuredRanges.getLow (u, c));
            hi = std::max (hi, measuredRanges.getHigh (u, c));
        }
        distributionRanges.setLow (lo, u, -1);
        distributionRanges.setHigh (hi, u, -1);
        // This table keeps a centre and a width in its low and high fields, not two bounds: −34
        // and −12 are stored as −23 and 22.
        distributionLoudnessRanges.setLow ((hi + lo) * 0.5f, u, -1);
        distributionLoudnessRanges.setHigh (hi - lo, u, -1);
    }
}

int Loudness::getTypeChannelCount (int type)
{
    return loudness_memory::isLinkedType (type) ? 1 : historyChannels.load();
}

void Loudness::getPercentileRange (float& low, float& high, float lowFraction, float highFraction, int type, int channel)
{
    if (type == loudness_memory::typeCurrent)
        type = getInt (paramIds::ints::loudnessTypeV2);

    const int inputs = historyChannels.load();
    // These types are read for each input; the others only from channel 0, and from none when
    // there are no inputs.
    const bool perChannel = (type >= 0 && type <= 4) || type == 10;
    const int count = perChannel ? inputs : juce::jmin (inputs, 1);

    std::lock_guard l (historyMutex);
    low = 0.0f;
    high = -70.0f;
    auto& histograms = history.getStore().loudnessHistograms;
    // The same pair passes by reference through each channel's call without being reset in
    // between. If no channel is read, the caller gets the inverted pair 0 and −70.
    if (channel == -1)
    {
        for (int c = 0; c < count; ++c)
            histograms.getPercentileRange (c, type, Source, low, high, lowFraction, highFraction);
    }
    else
        histograms.getPercentileRange (channel, type, Source, low, high, lowFraction, highFraction);
}

//==============================================================================
/** One optimisation run, shared by the caller and the run's thread. */
struct Loudness::OptimizationRun
{
    bool parallel = true;
    std::function<bool (float)> progress;
    // If this is set by the time the ranking ends, the result is dropped, and a waiting
    // startOptimizing returns false.
    std::atomic<bool> cancel { false };
    std::atomic<juce::int64> doneBlocks { 0 };

    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by mutex and tested in the waiter's predicate, so a run that ends before the wait
    // begins is still noticed.
    bool finished = false;

    void finish()
    {
        std::lock_guard l (mutex);
        finished = true;
        ended.notify_all();
    }
};

void Loudness::updateOptimization()
{
    optimizationData[0].reset();

    const int s = getOptimizationState();
    if (s > optimising)
        abortOptimization();
    else if (s == optimising)
        awaitOptimization();
    else if (s == analysing)
        enterOptimizationState3();

    // The state is read again because the calls above may have changed it.
    if (getOptimizationState() <= analysing)
        return;

    int old = idle;
    {
        // Same order as in runOptimization, so the two cannot deadlock. Holding both lets the
        // rows, the histograms and the state change together.
        std::lock_guard t (timelineMutex);
        std::lock_guard h (historyMutex);
        engineTimeline.clear();
        engineTimeline.reserve (streamTimelineReserve());
        history.getStore().loudnessHistograms.clear (-1, loudness_memory::typeCurrent, 1);
        history.getStore().deltaHistograms.clear (-1, loudness_memory::typeCurrent, 1);
        // The exchange yields the state actually replaced, so listeners get the right old value
        // and hear nothing if it was idle already.
        old = state.exchange (idle);
    }
    if (old != idle)
        announceOptimizationState (old, idle);
}

void Loudness::announceOptimizationState (int old, int now)
{
    // Held during the callbacks, so a listener must not take this lock exclusively from inside
    // one.
    std::shared_lock l (listenerLock);
    for (auto* listener : listeners)
        listener->optimizationStateChanged (old, now);
}

void Loudness::abortOptimization()
{
    awaitOptimization();
    setOptimizationState (analysed);
}

void Loudness::launchOptimization()
{
    startOptimizing (false, true, [] (float) { return true; });
}

bool Loudness::startOptimizing (bool wait, bool parallel, std::function<bool (float)> progress)
{
    // Has to come before the new job is stored: assigning over an unfinished std::async future
    // blocks until that run ends, and the run needs the timeline mutex held during the assignment.
    awaitOptimization();
    enterOptimizationState3();
    // Set before the launch, because the run writes its result back only while the state is
    // optimising.
    setOptimizationState (optimising);

    auto run = std::make_shared<OptimizationRun>();
    run->parallel = parallel;
    run->progress = std::move (progress);

    {
        // The new thread locks this mutex first, so it gets no further until its future has been
        // stored.
        std::lock_guard l (timelineMutex);
        optimizationJob = std::async (std::launch::async, [this, run] { runOptimization (*run); });
    }

    // Without waiting, true means only that the run was started. The shared pointer keeps the run
    // alive after this return.
    if (! wait)
        return true;

    std::unique_lock l (run->mutex);
    run->ended.wait (l, [&] { return run->finished; });
    return ! run->cancel.load();
}

void Loudness::runOptimization (OptimizationRun& run)
{
    LoudnessSeriesTimeline ranked;
    {
        std::lock_guard l (timelineMutex);
        // The ranking works on this copy, so the timeline mutex is not held while it runs.
        ranked = engineTimeline;
    }

    juce::ScopedNoDenormals noDenormals;
    const auto types = LoudnessOptimization::rankedTypes (getAnalyzeAll(), getInt (paramIds::ints::loudnessTypeV2));
    LoudnessSourceRange range;
    range.minLUFS = getFloat (paramIds::floats::sourceMinLUFS);
    range.maxLUFS = getFloat (paramIds::floats::sourceMaxLUFS);
    range.minDBFS = getFloat (paramIds::floats::sourceMinDBFS);
    range.maxDBFS = getFloat (paramIds::floats::sourceMaxDBFS);

    LoudnessOptimization::rankAll (ranked, types, range, run.parallel, 0, run.progress, run.cancel, run.doneBlocks);

    // Starting at optimised marks that nothing was published; the exchange below replaces it on
    // success.
    int old = optimised;
    {
        std::lock_guard t (timelineMutex);
        // Checked again under the lock, since the state may have moved on during the ranking. In
        // that case the ranked copy is discarded and the state left alone.
        if (getOptimizationState() == optimising && ! run.cancel.load())
        {
            std::lock_guard h (historyMutex);
            LoudnessOptimization::writeBack (ranked, engineTimeline, history.getStore().loudnessHistograms, types);
            // Playing the optimised file writes the Target and Output series of its rows from
            // the audio thread: they get their arrays here, once the ranked copy has gone.
            ranked.clear();
            engineTimeline.hold (Target);
            engineTimeline.hold (Output);
            run.doneBlocks = 0;
            old = state.exchange (optimised);
        }
    }

    // Listeners hear of the new state with every engine mutex released.
    if (old != optimised)
        announceOptimizationState (old, optimised);
    // Comes last, and for a cancelled run too, so a waiting caller resumes only after the
    // listeners have been told.
    run.finish();
}

} // namespace qel
