#pragma once

namespace qel
{

/** One channel's ring of recent values. */
struct LoudnessChannelHistory
{
    boost::circular_buffer<float> ring;     // oldest first; a full ring overwrites its oldest value
    juce::int64 pushCount = 0;              // values ever pushed
    float maximum = loudness_memory::negInf; // largest finite value since the last reset
    float minimum = loudness_memory::posInf; // smallest finite value since the last reset
};

/** The rings of one series of one loudness type, with running sum, maximum and minimum. */
class LoudnessHistorySeries
{
public:
    void configure (int channelCount, int length);
    void setLength (int channel, int length);
    void push (int channel, float value) noexcept;
    void reset() noexcept;
    /** Drops the oldest values while the ring holds limit or more, removing them from the histogram. */
    void evictOldest (LoudnessHistograms&, int channel, int type, int series, int limit) noexcept;
    /** Counts the value, makes room in the ring (unless hold) and pushes it: the histogram
        describes exactly the ring's values unless hold is on. */
    void addSample (LoudnessHistograms&, int channel, int type, int series, float value, int limit, bool hold) noexcept;
    /** Drops the ring's oldest value into value; false when the ring is empty. */
    bool popOldest (int channel, float& value) noexcept;

    int getChannelCount() const noexcept { return (int) channels.size(); }
    LoudnessChannelHistory* getChannel (int channel) noexcept;
    const LoudnessChannelHistory* getChannel (int channel) const noexcept;

    const PluginRunningSum& getSum() const noexcept { return sum; }
    const PluginRunningExtremum& getRunningMax() const noexcept { return runningMax; }
    const PluginRunningExtremum& getRunningMin() const noexcept { return runningMin; }

    size_t getStorageBytes() const noexcept;

private:
    std::vector<LoudnessChannelHistory> channels;
    PluginRunningSum sum;
    PluginRunningExtremum runningMax, runningMin;
};

/** A display update of one series value. */
struct LoudnessHistogramUpdate
{
    double time = 0.0; // engine samples
    int channel = 0, type = 0;
    float value = 0.0f;
    int series = 0;
    float companionValue = 0.0f;
};

/** A display update of the gain deltas of one block. */
struct LoudnessStatisticsUpdate
{
    double time = 0.0;
    int channel = 0, type = 0;
    float targetDelta = 0.0f, outputDelta = 0.0f;
};

/** A bounded queue of timestamped updates; its capacity is fixed at construction. */
template <typename Entry>
struct LoudnessUpdateQueue
{
    static constexpr int capacity = 16384;

    double base = 0.0;   // time of the current block's updates
    double window = 0.0; // block length in samples
    boost::circular_buffer<Entry> entries { (size_t) capacity };
};

/** The companion display's history: the current loudness type of the other input, Source only. */
struct LoudnessCompanionHistory
{
    LoudnessHistogramFlags flags;
    std::array<LoudnessHistorySeries, loudness_memory::typeCount> series;
    LoudnessHistograms histograms;
};

struct LoudnessHistoryStore
{
    std::array<std::array<LoudnessHistorySeries, loudness_memory::typeCount>, loudness_memory::seriesCount> series;
    LoudnessHistorySeries targetDeltaHistory, outputDeltaHistory; // one ring per channel
    LoudnessUpdateQueue<LoudnessHistogramUpdate> histogramQueue;
    LoudnessUpdateQueue<LoudnessStatisticsUpdate> statisticsQueue;
    LoudnessHistograms loudnessHistograms; // −70 … 20 dB
    LoudnessHistograms deltaHistograms;    // −70 … 70 dB
    std::unique_ptr<LoudnessCompanionHistory> companion;

    /** delta false: the ring of a series and type (linked types: channel 0's); delta true: the
        target or output delta ring of the channel; null otherwise. */
    LoudnessChannelHistory* getSeries (int channel, int type, int series, bool delta) noexcept;
};

/** What the history needs from its engine beyond the parameter store. */
class LoudnessHistoryHost
{
public:
    virtual ~LoudnessHistoryHost() = default;
    /** The engine clock in samples (engine ms × sample rate / 1000). */
    virtual double getEngineTimeSamples() = 0;
    /** True while the offline export runs and flushes the queues itself. */
    virtual bool isOfflineRendering() = 0;
    virtual int getChannelCount() = 0;
    /** The history length in samples at the applied tempo. */
    virtual int getHistoryLengthSamples() = 0;
};

/** The recent course of every loudness series for the display: rings, their histograms, the gain
    deltas, the companion history and the output peak, fed through two timed queues.

    Every call is made under the engine's history mutex. Queueing (audio thread) never allocates;
    storage changes only in configure. */
class LoudnessHistory
{
public:
    // Parameter ids read from the store
    static constexpr int idSidechain = 0, idHistogramHold = 4, idShowCompanion = 85; // bools
    static constexpr int idLoudnessType = 10;                                       // int "loudnessTypeV2"
    static constexpr int idGuardWindowMs = 194;                                     // float "guardWindowMs"

    LoudnessHistory (PluginParams&, LoudnessHistoryHost&);
    virtual ~LoudnessHistory();

    /** Recomputes the lengths; resizes the rings (resizeHistories) and rebuilds the histograms
        (rebuildHistograms). Afterwards every ring is full. */
    void configure (bool resizeHistories, bool rebuildHistograms);
    void configureCompanion (bool rebuild);

    /** Queues one update. A full queue makes room first: with applyOnOverflow its oldest entry is
        applied, otherwise the queued entries are dropped; it is never applied in one burst. */
    void queueHistogramUpdate (int channel, int type, int series, float value, bool applyOnOverflow, float companionValue) noexcept;
    void queueStatisticsUpdate (int channel, int type, float targetDelta, float outputDelta, bool applyOnOverflow) noexcept;

    /** Moves both queues' base times on by one block (after each processed block). */
    void advanceBaseTimes() noexcept;
    /** Applies the queued entries whose time has come (the display, once per frame). */
    void applyDueUpdates();
    /** Discards both queues and sets both base times to now (only while enabled). */
    void resetQueues() noexcept;
    void flushHistogramUpdates (double time, bool apply);
    void flushStatisticsUpdates (double time, bool apply);

    void applyHistogramUpdate (const LoudnessHistogramUpdate&) noexcept;
    void applyStatisticsUpdate (const LoudnessStatisticsUpdate&) noexcept;

    LoudnessHistoryStore& getStore() noexcept { return store; }
    const LoudnessHistoryStore& getStore() const noexcept { return store; }
    int getHistoryBlocks() const noexcept { return historyBlocks; }
    int getGuardBlocks() const noexcept { return guardBlocks; }
    int getDisplayStep() const noexcept { return displayStep; }
    PluginRunningExtremum& getHistoryPeak() noexcept { return historyPeak; }

    void setEnabled (bool e) noexcept { enabled = e; }
    bool isEnabled() const noexcept { return enabled; }

    /** Bytes held by rings, running statistics, queues and histograms. */
    size_t getStorageBytes() const noexcept;

private:
    bool hold() const noexcept { return params.getBool (idHistogramHold); }

    PluginParams& params;
    LoudnessHistoryHost& host;
    int historyBlocks = 64, guardBlocks = 64, displayStep = 1, channelCount = 0;
    bool enabled = true;
    PluginRunningExtremum historyPeak;
    LoudnessHistoryStore store;

    JUCE_DECLARE_NON_COPYABLE (LoudnessHistory)
};

} // namespace qel
