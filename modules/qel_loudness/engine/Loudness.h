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
                 public LoudnessOptimizationState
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
    /** Hands a job to the engine; it runs in state 4 until awaited. */
    void setOptimizationJob (std::future<void> job);

    //==============================================================================
    void setChannelLayout (std::optional<juce::AudioChannelSet> layout);
    juce::String getChannelName (int index) const;

    //==============================================================================
    void addLoudnessListener (LoudnessListener*);
    void removeLoudnessListener (LoudnessListener*);
    void notifyParametersChanged();
    void notifyVisualsChanged();

    //==============================================================================
    int getPlaybackState() const noexcept { return playbackState.load(); }
    void setPlaybackState (int state);
    bool isPlaying() const noexcept { const int s = getPlaybackState(); return s == 2 || s == 3; }
    bool isPlaybackState3() const noexcept { return getPlaybackState() == 3; }

    /** Marks the parameter being edited (kind 1 float, 2 integer, 3 boolean; id −1 clears). */
    void setParameterContext (int kind, int id);
    int getParameterContextFloat();
    int getParameterContextKind() const noexcept { return contextKind.load(); }
    int getParameterContextId() const noexcept { return contextId.load(); }

    /** True only while the detector-EQ monitor is off and neither compensation learning nor the
        sidechain is on; the audio-file playback asks it. */
    bool isProcessingEnabled();

    float getCompensationGainDeltaDb();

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
    float getPublishedLimiterCeiling() const noexcept { return limiterCeiling.load (std::memory_order_relaxed); }
    /** The limiter's largest gain reduction of the latest block, dB ≥ 0. */
    float getPublishedLimiterReduction() const noexcept { return limiterReduction.load (std::memory_order_relaxed); }

    /** With the threshold link on, moves the limiter ceiling to the threshold through the store. */
    void linkLimiterCeiling();
    /** Writes the values the audio thread published into the store's output parameters
        ("gainReduction"), as a silent change. The audio thread never writes parameters itself, so
        no store listener (host mirror, pages) can make it wait; the processor calls this from its
        message-thread timer. */
    void flushPublishedValues();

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

    std::atomic<bool> measureOnly { false };
    std::atomic<bool> editorOpen { true };
    std::atomic<bool> offlineRender { false };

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

    /** Creates missing meters and prepares all three for the state's channel counts; the output
        meter gets the channels that have an output, so that its linked values stay current. */
    void installMeters (LoudnessStreamState&);
    /** Writes the latest detector and output readings of the driving type into the stream's row. */
    void recordMeasurements (LoudnessStreamState&, int type, int outputChannels) noexcept;
    /** Pushes the window lengths into the meters. */
    void configureMeters (LoudnessStreamState&);

    /** Drops what was accumulated so far: restarts range learning for every stream. */
    void discardMeasurements();

    template <typename Callback>
    void broadcast (Callback&&);

    LoudnessStreamContext streamContext;
    std::mutex timelineMutex;
    std::future<void> optimizationJob;
    std::mutex historyMutex;
    std::mutex snapshotsMutex;

    std::shared_mutex listenerLock;
    std::vector<LoudnessListener*> listeners;

    std::optional<juce::AudioChannelSet> inputLayout;

    std::atomic<bool> reprepare { false };
    std::atomic<int> processingLockCount { 0 };
    std::atomic<int> playbackState { 0 };

    std::atomic<float> rampSlope { 0.0f };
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
    std::atomic<int> contextKind { 0 };
    std::atomic<int> contextId { -1 };
    std::atomic<int> contextExpiry { 0 };
    int contextHoldMs = 3000;
    std::chrono::steady_clock::time_point startTime;

    /** Seconds since construction on the steady clock; tests may move it. */
    virtual std::chrono::steady_clock::duration timeSinceStart() const { return std::chrono::steady_clock::now() - startTime; }

private:
    void clearParameterContextAfterStartup();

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

    LoudnessProcessingLock (const LoudnessProcessingLock&) = delete;
    LoudnessProcessingLock& operator= (const LoudnessProcessingLock&) = delete;

    static bool isHeld (const Loudness& engine) noexcept { return engine.processingLockCount.load() > 0; }

private:
    Loudness& engine;
};

} // namespace qel
