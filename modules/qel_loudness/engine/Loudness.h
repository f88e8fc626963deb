#pragma once

namespace qel
{

/** The loudness engine: the instance's parameter store, the owner of the own audio stream and
    the object every processor block goes through. It regroups host blocks into engine blocks,
    delays the audio by the engine's latency and tells its listeners about configuration changes.

    Locks, outermost first: the stream context mutex, the timeline mutex, the history mutex, the
    snapshots mutex. The listener lock is taken only outside all of them, so every broadcast goes
    out after the engine's mutexes are released. */
class Loudness : public PluginParamsListener,
                 public LoudnessParams,
                 public LoudnessGlobals,
                 public LoudnessPresetOwner,
                 public LoudnessPresets<0>,
                 public LoudnessPresets<1>,
                 public LoudnessOptimizationState,
                 public LoudnessHistoryHost
{
public:
    Loudness();
    ~Loudness() override;

    //==============================================================================
    /** Prepares the own stream for playback, then configure(). */
    void prepare (double sampleRate, int maximumBlockSize, int inputChannelCount, int outputChannelCount);

    /** Applies the host tempo, then re-prepares the own stream when anything that shapes it
        changed (or when forced), and tells the listeners. */
    void configure (int inputChannelCount, int outputChannelCount, double sampleRate, bool force);

    /** configure() with the own stream's channel counts and the current sample rate. */
    void reconfigure (bool force);

    //==============================================================================
    /** Heap bytes that an engine prepared at default settings for this rate and these channel
        counts holds, as an upper bound: its meters' audio rings and windows and its pipeline's
        buffers grow with the sample rate times the channel count, whatever the audio's length. */
    static double preparedBytesBound (double sampleRate, int inputChannelCount, int outputChannelCount) noexcept;

    /** Heap bytes that the meters of one file-analysis worker hold at most. */
    static double analysisWorkerBytesBound (double sampleRate, int channelCount) noexcept;

    /** The memory this process may use: the machine's physical memory, or the process's
        address-space or data-size limit when that is lower. */
    static double usableMemoryBytes();

    /** Whether an engine for audio of this rate and channel count fits in memory: its bound
        must not exceed half of the usable memory (the rest holds the audio, the program and
        whatever else runs). Otherwise fails with the text that refuses such a file. */
    static juce::Result checkMemoryFor (double sampleRate, int channelCount);

    /** One host block. context is the own context (publish true) or an extra stream (publish
        false). The output lags the input by the latency; output may share memory with input. */
    template <typename T>
    void processBlock (LoudnessStreamContext& context, bool publish, int inputChannels, int outputChannels,
                       const juce::AudioBuffer<T>& input, const juce::AudioBuffer<T>& sidechain,
                       juce::AudioBuffer<T>& output, juce::int64 samplePosition, bool bypassDynamics);

    /** The own stream's processing of one host block, as the processor calls it. */
    template <typename T>
    void processBlock (const juce::AudioBuffer<T>& input, const juce::AudioBuffer<T>& sidechain,
                       juce::AudioBuffer<T>& output, juce::int64 samplePosition, bool bypassDynamics)
    {
        processBlock (streamContext, true, getInputChannelCount(), getOutputChannelCount(),
                      input, sidechain, output, samplePosition, bypassDynamics);
    }

    /** The latency reported to the host: the stream latency while "delayCompensation" is on, else 0. */
    int getLatency();
    /** The latency getLatency() will give once prepared for a sample rate with the current
        parameters; computed without preparing anything (any thread, no allocation). */
    int getLatencyOncePrepared (double sampleRate);
    /** The own stream's latency in samples, whatever "delayCompensation" says. */
    int getStreamLatency();
    int getInputChannelCount();
    int getOutputChannelCount();

    /** Samples of one engine block rounded up: n = blockSize + sampleRate * seconds, rounded up
        to whole blocks (0 stays 0). */
    int getBlockAlignedSampleCount (float seconds);

    /** The engine-timeline row of a block that starts at a host position: the position divided
        by the block size, rounded, in 64 bits. −1 (no row) for a missing or negative position and
        for rows at or beyond rowLimit, so that host positions never index or grow the timeline
        past what was reserved for it. */
    static int timelineRowFor (juce::int64 position, int blockSize, juce::int64 rowLimit) noexcept;

    /** How a block updates the history and the engine timeline: 0 displays only, 1 records the
        source while a file is analysed and played, 2 records target and output of an analysed
        file being played, 3 keeps block statistics in test mode. Blocks without a row get 0. */
    int getHistoryUpdateMode (int blockIndex);

    LoudnessStreamContext& getOwnContext() noexcept { return streamContext; }

    /** Brings another context up to the own configuration and empties it. */
    void resetStreamContext (LoudnessStreamContext& context);

    /** A copy of the own stream's latest measurements (one row per loudness type and channel),
        made under the context mutex; it stays valid whatever the engine does afterwards. */
    LoudnessTimeline getLatestMeasurements();

    //==============================================================================
    /** Stores the state; tells the listeners when it changed, on the calling thread, holding none
        of the engine's mutexes. */
    void setOptimizationState (int newState) override;
    /** Waits for a running optimisation job; no job (or one already collected) counts as finished. */
    void awaitOptimization() override;
    void updateOptimization() override;
    /** Enters the analysing state, first giving the engine timeline room for the rows the stream
        writes meanwhile (from the audio thread, which never grows it). */
    void enterOptimizationState2() override;
    /** Hands a job to the engine; it runs in state 4 until awaited. */
    void setOptimizationJob (std::future<void> job);

    //==============================================================================
    // Whole-file analysis, automatic ranges and optimisation (LoudnessFileAnalysis.cpp)
    /** Measures a whole file on worker threads (state 2 on entry); true when every block was
        measured, false when progress cancelled or the state left 2 meanwhile. */
    bool analyze (const juce::AudioBuffer<float>& buffer, std::function<bool (float)> progress);
    /** Worker threads of analyze(): 0 (the default) uses every hardware thread. */
    void setAnalysisWorkers (int count) noexcept { analysisWorkers.store (count); }
    /** Distribution ranges of a type (13: every type) from the measured ranges, in states 3 and 4. */
    void updateAutoRanges (int type);
    /** The range of the Source histograms between two fractions; type 13 is the current type,
        channel −1 every channel of the type. Empty histograms leave low 0 and high −70. */
    void getPercentileRange (float& low, float& high, float lowFraction, float highFraction, int type, int channel);
    /** 1 for the linked types, else the input channel count. */
    int getTypeChannelCount (int type);
    /** Ranks the analysed file's blocks on other threads (state 4, then 5). With wait it returns
        when the run has ended: false when progress cancelled it. */
    bool startOptimizing (bool wait, bool parallel, std::function<bool (float)> progress);
    void launchOptimization() override;
    void abortOptimization() override;

    //==============================================================================
    void setChannelLayout (std::optional<juce::AudioChannelSet> layout);
    /** The input channel layout last set (the audio file keeps it across a load or an export). */
    std::optional<juce::AudioChannelSet> getChannelLayout();
    juce::String getChannelName (int index) const;

    //==============================================================================
    void addLoudnessListener (LoudnessListener*);
    void removeLoudnessListener (LoudnessListener*);
    void notifyParametersChanged();
    void notifyVisualsChanged();

    //==============================================================================
    int getPlaybackState() const noexcept { return playbackState.load(); }
    /** Stores the state at once. Listeners hear of a change on the message thread: at once when
        called there (or in a process without a message manager), else from the next
        flushPublishedValues(), as one change from the state they heard of last. */
    void setPlaybackState (int state);
    bool isPlaying() const noexcept { const int s = getPlaybackState(); return s == 2 || s == 3; }
    bool isPlaybackState3() const noexcept { return getPlaybackState() == 3; }

    /** Marks the parameter being edited (kind 1 float, 2 integer, 3 boolean; id −1 clears). */
    void setParameterContext (int kind, int id);
    int getParameterContextFloat();
    int getParameterContextKind() const noexcept { return readParameterContext().kind; }
    int getParameterContextId() const noexcept { return readParameterContext().id; }

    /** One consistent reading of the parameter context (kind, id and times are published
        together, so a reader on another thread never mixes two contexts). */
    struct ParameterContext
    {
        int kind = 0;
        int id = -1;
        double startMs = 0.0, expiryMs = 0.0;
    };
    ParameterContext readParameterContext() const noexcept;
    /** Clears the context when the engine clock has reached its end; a context set meanwhile
        by another thread stays. Returns what is current afterwards. */
    ParameterContext expireParameterContext();

    /** True only while the detector-EQ monitor is off and neither compensation learning nor the
        sidechain is on; the audio-file playback asks it. */
    bool isProcessingEnabled();

    float getCompensationGainDeltaDb();

    /** The limiter's look-ahead in ms ("limiterLookaheadMs"); the processor keeps it within the
        look-ahead budget. */
    float getLimiterLookaheadMs() { return getFloat (paramIds::floats::limiterLookaheadMs); }

    //==============================================================================
    void resetParams (bool resetMain, bool resetStructural, bool silent) override;
    void resetParams (bool resetMain, bool resetStructural, bool silent, ResetExclusion exclusion);

    void floatParameterChanged (int id, float oldValue, float newValue, bool silent) override;
    void intParameterChanged (int id, int oldValue, int newValue, bool silent) override;
    void boolParameterChanged (int id, bool oldValue, bool newValue, bool silent) override;

    /** Distribution range of the current loudness type on every channel, as (min, max) and as
        (loudness, range); each keeps the other table in step. */
    void setDistributionRange (float min, float max);
    void setDistributionLoudnessRange (float loudness, float range);

    /** Answers true: the first block of a stream jumps to its target gain. */
    virtual bool jumpOnReset() { return true; }
    /** Answers false: a discontinuity of the host position does not make the gain jump. */
    virtual bool jumpOnDiscontinuity() { return false; }

    //==============================================================================
    /** Values published by the own stream's block process, read by the processor and display. */
    float getLatestGain() const noexcept { return latestGain.load (std::memory_order_relaxed); }
    float getOutputPeak() const noexcept { return outputPeak.load (std::memory_order_relaxed); }
    float getOutputPeakHold() const noexcept { return outputPeakHold.load (std::memory_order_relaxed); }
    float getRampSlope() const noexcept { return rampSlope.load (std::memory_order_relaxed); }
    /** Negative while the vibe check's gain heads down (its attack phase), else positive. */
    float getVibeCheckPhase() const noexcept { return vibePhase.load (std::memory_order_relaxed); }
    /** The look-ahead pipeline's length and how much of it holds samples, both plus the block
        size, in samples (0 before the first block). */
    juce::int64 getBufferCapacity() const noexcept { return bufferCapacity.load (std::memory_order_relaxed); }
    juce::int64 getBufferFill() const noexcept { return bufferFill.load (std::memory_order_relaxed); }
    float getPublishedLimiterCeiling() const noexcept { return limiterCeiling.load (std::memory_order_relaxed); }
    /** The limiter's largest gain reduction of the latest block, dB ≥ 0. */
    float getPublishedLimiterReduction() const noexcept { return limiterReduction.load (std::memory_order_relaxed); }

    /** With the threshold link on, moves the limiter ceiling to the threshold through the store.
        The block process calls it only where it runs on the message thread (or without a
        message manager); on the audio thread the limiter uses the threshold as its ceiling at
        once and flushPublishedValues() writes the store. */
    void linkLimiterCeiling();
    /** Writes the values the audio thread published into the store's output parameters
        ("gainReduction"), as a silent change, moves a linked limiter ceiling through the store and
        tells the listeners of a playback-state change the audio thread made. The audio thread
        never writes parameters or broadcasts itself, so no store listener (host mirror, pages)
        can make it wait; the processor calls this from its message-thread timer. */
    void flushPublishedValues();

    /** Host calls of the own stream whose history, engine-timeline and range-learning updates
        were skipped because another thread held the timeline or history mutex (the audio thread
        never waits for them). The history's clocks still move on by the blocks skipped. */
    juce::uint64 getSkippedHistoryCalls() const noexcept { return skippedHistoryCalls.load (std::memory_order_relaxed); }

    /** Calls of prepare() made by every engine of this process so far: each one may rebuild an
        engine's stream (tens of MB), so test hosts count them while they set a plug-in up. */
    static juce::uint64 getPreparesInProcess() noexcept;

    /** "gainReduction" and "gainChangeWrite": parameters the product writes and never restores,
        kept out of the saved state and the comparison slots. */
    static bool isTransientParamFloat (int id) noexcept { return id == 101 || id == 196; }

    juce::int64 getSettingsGeneration() const noexcept { return settingsGeneration.load(); }

    /** The compensation-learning record. */
    struct CompensationFeature
    {
        int mode = 1;
        bool learning = false;
        float learnedDelta = 0.0f;
        int restartCount = 0;
        float publishedLearnedDelta = 0.0f;
    };
    CompensationFeature getCompensationFeature() const { std::lock_guard l (compensationMutex); return compensation; }

    //==============================================================================
    // What the engine measured and keeps: the engine timeline (guarded by the timeline mutex),
    // the history with its histograms (history mutex) and the snapshots (snapshots mutex).
    LoudnessSeriesTimeline& getEngineTimeline() noexcept { return engineTimeline; }
    std::mutex& getTimelineMutex() noexcept { return timelineMutex; }
    LoudnessHistory& getHistory() noexcept { return history; }
    std::mutex& getHistoryMutex() noexcept { return historyMutex; }
    LoudnessSnapshots& getSnapshots() noexcept { return snapshots; }
    std::mutex& getSnapshotsMutex() noexcept { return snapshotsMutex; }
    LoudnessDistribution& getDistribution() noexcept { return distribution; }
    LoudnessOptimizationData& getOptimizationData (int index) noexcept { return optimizationData[(size_t) juce::jlimit (0, 1, index)]; }

    /** The engine-timeline row of a block at a host position: −1 without a position and for rows
        the timeline's reserve cannot hold, so that the audio thread never grows it. */
    int getEngineTimelineRow (juce::int64 position, int blockSize) const noexcept;

    /** The loudness at two fractions (0..1) of a channel's Source histogram of a loudness type,
        read under the history mutex; low 0 and high −70 when the histogram is empty. */
    void getPercentileRange (int type, int channel, float lowFraction, float highFraction, float& low, float& high);

    /** Fresh meters for the own stream, an emptied history and published values back at rest;
        "gainReduction" goes to 0 through the store. */
    void resetMeters();

    /** Work that a parameter change asks of the engine and that allocates or frees storage: the
        program meter the sidechain needs, the learning meter compensation learning needs, the
        history at a new length or rebuilt, the companion history. A change made on the message
        thread, or in a process without a message manager (whose callers set parameters
        between blocks), has its work done at once. A change made on any other thread (host
        automation on the audio thread) leaves it for this call, which the processor's
        message-thread timer makes; until then the engine goes on with what it has: the
        sidechain and compensation learning take effect once their meters are in place, the
        history keeps its old length. The storage is made ready without the engine's mutexes,
        which are held only to put it in place. Call it on the message thread. */
    void applyDeferredWork();

    /** Whether work a parameter change asked for still waits for applyDeferredWork(). */
    bool hasDeferredWork() const noexcept { return deferredWork.load() != 0; }

    /** Snapshot files and copies between series, on the message thread. */
    void exportSnapshot (int series, juce::Component* parent);
    void importSnapshot (int series, juce::Component* parent);
    void copySnapshot (int from, int to);

    /** Range-learning writes waiting for the message thread; flushPublishedValues() writes them. */
    bool hasPendingRangeWrites() const noexcept { return pendingRanges.hasPending(); }

    //==============================================================================
    // History host
    double getEngineTimeSamples() override { return LoudnessParams::getEngineTimeSamples(); }
    bool isOfflineRendering() override { return offlineRender.load(); }
    int getChannelCount() override { return historyChannels.load(); }
    int getHistoryLengthSamples() override { return getHistoryLength(); }

    //==============================================================================
    // Theme
    /** The theme of the engine's windows: the standalone program's published theme, else the
        engine's own. It follows the colour parameters and "preferDark". */
    PluginTheme& getTheme() noexcept { return *theme; }

    //==============================================================================
    // Preset owner
    PluginParams& getPresetParams() override { return *this; }
    LoudnessPresets<0>& getPresetCollection() override { return *this; }
    void resetPresetParams (ResetExclusion exclusion) override { resetParams (true, true, false, exclusion); }
    void enterPresetProcessingLock() override;
    void exitPresetProcessingLock() override;

    std::atomic<bool> measureOnly { false };
    std::atomic<bool> editorOpen { true };
    std::atomic<bool> offlineRender { false };
    /** Set while an offline render of a loaded file processes blocks past the file's end. */
    std::atomic<bool> tail { false };
    /** Set while a loaded file is exported. */
    std::atomic<bool> exporting { false };

    /** Clears the on-screen parameter context unless the engine was created less than 3 s ago. */
    void clearParameterContextAfterStartup();

    friend class LoudnessProcessingLock;

protected:
    /** Applies the configuration with the context mutex held by lock; releases it before it tells
        the listeners. */
    void configureLocked (std::unique_lock<std::mutex>& lock, int inputChannelCount, int outputChannelCount,
                          double sampleRate, bool force);

    /** Locks the own context unless context is the own one. */
    std::unique_lock<std::mutex> lockStreamContext (LoudnessStreamContext& context);

    void prepareStreamState (LoudnessStreamState&);
    void prepareFifos (LoudnessStreamState&, int blockSize, double sampleRate);

    /** Creates missing meters and prepares them for the state's channel counts; the output
        meter gets the channels that have an output, so that its linked values stay current. The
        program meter exists only while the sidechain is on and the learning meter only while
        compensation learning is on. */
    void installMeters (LoudnessStreamState&);
    /** A meter prepared for a state's stream and configured by the current parameters. */
    std::unique_ptr<LoudnessMeter> makeMeter (int channels, int blockSize, double sampleRate,
                                              const std::optional<juce::AudioChannelSet>& layout);
    /** Gives a stream state of its own (an offline pass, on its own thread) the program and
        learning meters the switches ask for, and drops the others. */
    void followMeterSwitches (LoudnessStreamState&);
    /** The own stream's program and learning meters after a switch, prepared without the
        context mutex (message thread). */
    void updateOptionalMeters();
    /** The history configured with storage made ready without the history mutex. */
    void reconfigureHistory (bool resize, bool rebuild, bool companionOnly);
    /** Pushes contour, window lengths, adaptive settings and the detector-EQ settings into one
        meter, and into all of a stream's meters. */
    void configureMeter (LoudnessMeter&, const LoudnessDetectorEQSettings&);
    void configureMeters (LoudnessStreamState&, const LoudnessDetectorEQSettings&);

    //==============================================================================
    // Pieces of the block process.

    /** The detector-EQ settings the parameters ask for, and this call's glide towards them. */
    LoudnessDetectorEQSettings readDetectorEQParameters();
    LoudnessDetectorEQSettings updateDetectorEQSettings (LoudnessStreamState&);
    /** Prepares the stream's monitor equaliser and resets its smoother. */
    void prepareDetectorEQ (LoudnessStreamState&, int channelCount, double sampleRate, int blockSize);
    /** Hands the smoothed settings to the meters' equalisers (every call, so they follow a glide). */
    void followDetectorEQ (LoudnessStreamState&, const LoudnessDetectorEQSettings&);

    template <typename T>
    void processDetectorEQ (LoudnessDetectorEQBlock&, juce::AudioBuffer<T>& out, const T* const* normal,
                            const T* const* detector, int channels, int n, int monitorMode,
                            const LoudnessDetectorEQSettings&);
    /** Writes one host block of output from the output FIFO through the monitor routing; false
        (nothing written) when the FIFO cannot deliver n samples. The peak hold is published only
        with the history mutex held (historyHeld). */
    template <typename T>
    bool deliverOutput (LoudnessStreamState&, juce::AudioBuffer<T>& output, int common, int outputChannels,
                        int n, bool publish, bool historyHeld, const LoudnessDetectorEQSettings&);

    void readBlockSettings (LoudnessBlockSettings&, const LoudnessStreamState&, bool bypassed);
    /** With range learning on, the meters also measure the linked variant of the driving type. */
    void addLearningTypes (LoudnessStreamState&, int loudnessType);
    /** Meters one engine block of the detector (and program) signal and writes its look-ahead row. */
    template <typename T>
    void meterEngineBlock (LoudnessStreamState&, int inputChannels, int blockSize, const LoudnessBlockSettings&);
    void writeLookaheadRow (LoudnessStreamState&, int measuredChannels, const LoudnessBlockSettings&);
    /** Estimates and targets of every loudness type and channel for the block being processed. */
    void computeBlockTargets (LoudnessStreamState&, const LoudnessBlockSettings&, bool segmentBreak);
    LoudnessTargetGain channelTargetGain (const LoudnessStreamState&, const LoudnessBlockSettings&, int channel) const;
    float drivingSource (const LoudnessStreamState&, const LoudnessBlockSettings&, int channel) const noexcept;
    LoudnessBallistics channelBallistics (LoudnessStreamState&, const LoudnessBlockSettings&, int channel);
    /** Moves the stream's row to the processed block: Source, Target and Output of every type. */
    void completeMeasurements (LoudnessStreamState&, const LoudnessBlockSettings&, int common);

    /** Drops what was accumulated so far: disables the snapshots, rebuilds the history (only the
        companion while an analysed file is loaded) and restarts range learning for every stream. */
    void discardMeasurements();

    /** Percentile range presets: the engine's measured ranges from its Source histograms. */
    void learnPercentileRange (double lo, double hi) override;
    bool percentileRangeMatches (double lo, double hi, float sourceMin, float sourceMax) override;

    /** Sizes the snapshots, the engine timeline and the history for the own stream's channels;
        called while re-preparing, with the timeline and history mutexes held. */
    void prepareMemory (int inputChannelCount);

    /** Measurements the engine timeline keeps in reserve for the rows the stream writes (from
        the audio thread, which never grows it): a long run's worth while a file is analysed and
        in the scripted and unit-test modes, which record every block's statistics; none
        otherwise, as no other state writes rows from the stream. */
    size_t streamTimelineReserve();

    /** Reactions of the history, histograms and snapshots to a parameter change. */
    void floatChangedForMemory (int id);
    void intChangedForMemory (int id);
    void boolChangedForMemory (int id, bool newValue);

    // Steps of the block process on the history, the engine timeline and range learning; all
    // run with the timeline and history mutexes held.
    /** Resets the history's queues once per call on a break of the detector signal. */
    template <typename T>
    void resetHistoryOnBreak (LoudnessBlockFifo<T>& detector, int inputChannels, bool& historyReset);
    /** One block's output peak into the history's peak window (only while the history records). */
    void pushOutputPeak (int channel, float peakDb) noexcept;
    /** The largest windowed output peak over the channels. */
    float getOutputPeakHoldFromHistory() const noexcept;
    /** Range learning from the block's linked loudness of the current family. */
    void learnFromBlock (LoudnessStreamState&, int loudnessType, bool publish, bool vibe);
    /** Display updates, engine-timeline rows and block statistics of one processed block, then
        the history's clocks move on by one block. */
    void recordBlockHistory (LoudnessStreamState&, int blockIndex, bool publish, bool playingBypassed);
    /** Writes the deferred range-learning values through the store (message thread). */
    void flushPendingRanges();

    template <typename Callback>
    void broadcast (Callback&&);

    LoudnessStreamContext streamContext;
    std::mutex timelineMutex;
    std::future<void> optimizationJob;
    LoudnessSeriesTimeline engineTimeline;
    std::mutex historyMutex;
    LoudnessHistory history { *this, *this };
    std::mutex snapshotsMutex;
    LoudnessSnapshots snapshots;
    LoudnessSnapshotTransfer snapshotTransfer { snapshots, snapshotsMutex, *this };
    LoudnessDistribution distribution;
    std::array<LoudnessOptimizationData, 2> optimizationData;

    // The channel count the history is sized for (the own stream's input channels).
    std::atomic<int> historyChannels { 0 };

    /** Range bounds that learning moved on the audio thread, waiting to be written through the
        store on the message thread (NaN: nothing waiting), indexed by parameter id − 29. */
    struct PendingRanges
    {
        static constexpr int firstId = 29, count = 8;
        std::array<std::atomic<float>, count> values;
        PendingRanges() { for (auto& v : values) v.store (std::numeric_limits<float>::quiet_NaN()); }
        bool hasPending() const noexcept
        {
            for (auto& v : values)
                if (! std::isnan (v.load (std::memory_order_relaxed)))
                    return true;
            return false;
        }
    };
    PendingRanges pendingRanges;

    std::shared_mutex listenerLock;
    std::vector<LoudnessListener*> listeners;

    std::optional<juce::AudioChannelSet> inputLayout;

    struct OptimizationRun;
    void runOptimization (OptimizationRun&);
    /** Tells the listeners of a state change made under the engine's mutexes, once released. */
    void announceOptimizationState (int old, int now);
    std::atomic<int> analysisWorkers { 0 };

    static constexpr int idCompensationLearn = 86;   // bool "compensationLearn"

    // Work that parameter changes asked for on another thread than the message thread.
    enum DeferredWork : int
    {
        meterWork = 1,            // program and learning meters follow their switches
        historyLengthWork = 2,    // the history at a new length
        historyRebuildWork = 4,   // the history resized and its histograms rebuilt
        companionWork = 8,        // the companion history follows its switches
        deltaWork = 16            // delta histograms for a delta raster
    };
    std::atomic<int> deferredWork { 0 };
    /** Asks for work: done at once where that is safe, else left for applyDeferredWork(). */
    void requestWork (int work);

    std::atomic<bool> reprepare { false };

    /** Holders of the own context mutex that may keep it longer than a moment (a new channel
        layout, fresh meters): while any exists, the own stream's blocks pass their audio through
        as during re-preparation instead of waiting for the mutex. */
    std::atomic<int> restructuring { 0 };
    struct ScopedRestructuring
    {
        explicit ScopedRestructuring (Loudness& e) : engine (e) { engine.restructuring.fetch_add (1); }
        ~ScopedRestructuring() { engine.restructuring.fetch_sub (1); }
        Loudness& engine;
    };
    /** Takes the own context mutex for the own stream's block process: true with it held; false
        (not held) once a re-preparation or restructuring holds it, which may take long. Other
        holders keep it only for a moment, so it spins only that long. */
    bool lockOwnContextForBlock (std::unique_lock<std::mutex>&) noexcept;

    // What the processor asks of the own stream on the audio thread, kept beside the stream
    // state so that it needs no lock: written under the context mutex whenever the state changes.
    std::atomic<int> ownInputChannels { 0 }, ownOutputChannels { 0 }, ownLatency { 0 };
    void publishOwnShape() noexcept;

    // The own stream's blocks whose history work was skipped: the count for the display, and the
    // block clocks the history still has to move on by (own stream, under the context mutex).
    std::atomic<juce::uint64> skippedHistoryCalls { 0 };
    int pendingHistoryAdvances = 0;

    // The playback state the listeners heard of last.
    std::atomic<int> announcedPlaybackState { 0 };
    /** Tells the listeners of the playback state, once, from the state they heard of last. */
    void announcePlaybackState();
    /** Whether the caller may write the store and broadcast at once: the message thread, or a
        process without a message manager. */
    static bool mayNotifyFromHere() noexcept;
    std::atomic<int> processingLockCount { 0 };
    std::atomic<int> playbackState { 0 };

    std::atomic<float> rampSlope { 0.0f };
    std::atomic<float> vibePhase { 1.0f };
    std::atomic<juce::int64> bufferCapacity { 0 }, bufferFill { 0 };
    std::atomic<float> latestGain { 0.0f };
    std::atomic<float> publishedGainReduction { 0.0f };
    std::atomic<float> limiterCeiling { -std::numeric_limits<float>::infinity() };
    std::atomic<float> limiterReduction { 0.0f };

    // The limiter's gain-reduction record; the audio thread writes it only when publishing.
    LoudnessLimiterMeterFeature limiterMeter;
    std::atomic<float> outputPeak { -std::numeric_limits<float>::infinity() };
    std::atomic<float> outputPeakHold { -std::numeric_limits<float>::infinity() };

    int maxBlockSize = 0;
    std::atomic<juce::int64> settingsGeneration { 1 };

    mutable std::mutex compensationMutex;
    CompensationFeature compensation;

    // Compensation learning as the audio thread runs it: the delta it learned and a restart
    // counter the handlers bump; the learner itself belongs to the audio thread.
    std::atomic<float> learnedDeltaLive { 0.0f };
    std::atomic<int> learnRestarts { 0 };
    LoudnessCompensationFeature learner;
    int learnerRestartsSeen = 0;

    // The parameter context: what the user is editing, for the display.
    // Kind, id + 1 and end time (engine ms) packed into one word.
    std::atomic<juce::uint64> packedContext { 0 };
    static juce::uint64 packContext (int kind, int id, int expiryMs) noexcept;
    int contextHoldMs = 3000;
    std::chrono::steady_clock::time_point startTime;

    /** Seconds since construction on the steady clock; tests may move it. */
    virtual std::chrono::steady_clock::duration timeSinceStart() const { return std::chrono::steady_clock::now() - startTime; }

private:
    PluginTheme ownTheme;
    PluginTheme* theme = PluginTheme::getApplicationTheme() != nullptr ? PluginTheme::getApplicationTheme() : &ownTheme;

    /** Starts compensation learning from zero; the caller holds compensationMutex. */
    void restartCompensationLearning();

    JUCE_DECLARE_NON_COPYABLE (Loudness)
};

//==============================================================================
/** Holds off block processing for a burst of parameter writes (a reset, a preset or theme being
    applied). The first holder waits once for the block in progress to finish by taking and
    releasing the context mutex; nested holders only count.

    What it does not do: it does not keep blocks from running during the burst. Holding the
    context mutex for the whole burst would deadlock, as handlers inside the burst (re-preparation,
    discarding measurements) take it themselves. Blocks that run during the burst see the values
    written so far; their gain targets are not frozen. Range learning, which writes parameters
    itself, pauses while any holder exists. */
class LoudnessProcessingLock
{
public:
    explicit LoudnessProcessingLock (Loudness& engine);
    ~LoudnessProcessingLock();

    /** What constructing and destroying one does, for holders that are not scoped. */
    static void acquire (Loudness&);
    static void release (Loudness&);

    LoudnessProcessingLock (const LoudnessProcessingLock&) = delete;
    LoudnessProcessingLock& operator= (const LoudnessProcessingLock&) = delete;

    static bool isHeld (const Loudness& engine) noexcept { return engine.processingLockCount.load() > 0; }

private:
    Loudness& engine;
};

} // namespace qel
