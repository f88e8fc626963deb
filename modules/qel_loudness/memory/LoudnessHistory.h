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

    /** Takes over another series' values with a new length, as setLength (length) on every
        channel of the other would leave them, into this series' storage: this one must be
        configured for the same channel count and that length, and with padded its rings
        already hold `length` values of padding (minus infinity), so that only the values kept
        are written. With evictLimit the other's rings count as evictOldest (evictLimit) had
        left them. Nothing is allocated. */
    void adopt (const LoudnessHistorySeries& other, int length, bool padded, int evictLimit = 0) noexcept;

    /** Takes the values evictOldest (limit) would drop out of the histogram, leaving the ring
        as it is (for a ring that adopt() with that limit replaces). */
    void forgetOldest (LoudnessHistograms&, int channel, int type, int series, int limit) const noexcept;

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
    LoudnessUpdateRing<Entry, (size_t) capacity> entries; // oldest first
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

    Every call is made under the engine's history mutex, except prepareConfiguration().
    Queueing (audio thread) never allocates; storage changes only in configure. A configure can
    be split in two so that the mutex is not held while storage is allocated or freed: the new
    storage is made ready without it (prepareConfiguration), then put in place under it
    (commitConfiguration, which allocates nothing); the storage it replaces is freed afterwards,
    again without the mutex. Until the commit the history keeps its old length. */
class LoudnessHistory
{
public:
    // Parameter ids read from the store
    static constexpr int idSidechain = 0, idHistogramHold = 4, idShowCompanion = 85; // bools
    static constexpr int idLoudnessType = 10;                                       // int "loudnessTypeV2"
    static constexpr int idGuardWindowMs = 194;                                     // float "guardWindowMs"

    // The history length: "historyLength", "historyLengthSecs", "historyLengthMins",
    // "historyLengthBeatsNum" and "historyLengthBeatsDen" (floats), in the units of
    // "historyLengthUnitsV2" (int).
    static constexpr int idHistoryLength = 12, idHistoryLengthSecs = 13, idHistoryLengthMins = 14,
                         idHistoryLengthBeatsNum = 15, idHistoryLengthBeatsDen = 16;
    static constexpr int idHistoryLengthUnitsV2 = 3;

    static constexpr int idRasterType = 12;                                         // int "rasterType"

    /** Whether a float parameter sets the history length. */
    static constexpr bool isHistoryLengthFloat (int id) noexcept { return id >= idHistoryLength && id <= idHistoryLengthBeatsDen; }

    LoudnessHistory (PluginParams&, LoudnessHistoryHost&);
    virtual ~LoudnessHistory();

    /** Recomputes the lengths; resizes the rings (resizeHistories) and rebuilds the histograms
        (rebuildHistograms). Afterwards every ring is full. */
    void configure (bool resizeHistories, bool rebuildHistograms);
    void configureCompanion (bool rebuild);

    /** The storage one configure (or one companion configure) needs, made ready ahead of it.
        After commitConfiguration() it holds the storage that was replaced. */
    struct Configuration
    {
        bool companionOnly = false, resize = false, rebuild = false;
        int blockSize = 1, channels = 0, historyBlocks = 64, guardBlocks = 64, displayStep = 1;
        std::array<std::array<LoudnessHistorySeries, loudness_memory::typeCount>, loudness_memory::seriesCount> series;
        LoudnessHistorySeries targetDelta, outputDelta;
        LoudnessHistograms loudnessHistograms, deltaHistograms;
        PluginRunningExtremum historyPeak;
        std::unique_ptr<LoudnessCompanionHistory> companion, replacedCompanion;
    };

    /** Reads the parameters and makes the storage of configure (resizeHistories,
        rebuildHistograms) ready, or with companionOnly that of configureCompanion (false).
        Needs no mutex; only one thread configures at a time. */
    std::unique_ptr<Configuration> prepareConfiguration (bool resizeHistories, bool rebuildHistograms,
                                                         bool companionOnly = false) const;

    /** What configure (or configureCompanion) does, with the prepared storage: allocates
        nothing when the parameters are still those the configuration was prepared for. */
    void commitConfiguration (Configuration&);

    /** With on demand set, the delta histograms (and the delta rings' updates) exist only
        while "rasterType" shows a delta raster, the only time anything feeds them: a rebuild
        leaves them out otherwise, and statistics updates are dropped while they are missing.
        Off (the default) they are always kept. */
    void setDeltaHistogramsOnDemand (bool onDemand) noexcept { deltaOnDemand = onDemand; }

    /** Whether the delta histograms are wanted now. */
    bool wantsDeltaHistograms() const noexcept;

    /** Delta histograms made ready for putDeltaHistogramsInPlace() (no mutex needed). */
    std::unique_ptr<LoudnessHistograms> prepareDeltaHistograms() const;
    /** Puts prepared delta histograms in place when none are (under the history mutex);
        afterwards `prepared` holds what is to be freed. */
    void putDeltaHistogramsInPlace (std::unique_ptr<LoudnessHistograms>& prepared) noexcept;

    /** Queues one update. A full queue makes room first: with applyOnOverflow its oldest entry is
        applied, otherwise the queued entries are dropped; it is never applied in one burst. */
    void queueHistogramUpdate (int channel, int type, int series, float value, bool applyOnOverflow, float companionValue) noexcept;
    /** Writes a block's histogram updates straight into the queue, in slots it fills itself,
        stamped with the block clock (setBlockClock() must be in force and the history enabled):
        the queue ends as queueHistogramUpdate() of each in turn leaves it, with the same times,
        drops and entries applied on overflow, but nothing is gathered or copied. Nothing else
        may queue while it writes; finish() (or its end) completes the run. */
    class BlockUpdateWriter
    {
    public:
        BlockUpdateWriter (LoudnessHistory& h, bool applyOnOverflowToUse) noexcept
            : history (h), applyOnOverflow (applyOnOverflowToUse) {}
        ~BlockUpdateWriter() { finish(); }

        void add (int channel, int type, int series, float value, float companionValue) noexcept
        {
            // The first entry of the run, and each that finds the queue full or the end of its
            // storage, take the slow path, which checks the base time as the queue does for
            // every entry. Its answer comes back by value, so that the writer's state can stay
            // in registers.
            if (room == 0)
                refill();
            auto& u = *next++;
            --room;
            u.time = time;
            u.channel = channel;
            u.type = type;
            u.value = value;
            u.series = series;
            u.companionValue = companionValue;
        }

        /** Commits what was written and asks for the storage the next block's entries go to. */
        void finish() noexcept
        {
            written += taken - room;
            history.finishHistogramSlots (taken - room, written);
            taken = room = written = 0;
        }

    private:
        void refill() noexcept
        {
            written += taken;
            const auto slots = history.takeHistogramSlots (taken, applyOnOverflow);
            next = slots.next;
            taken = room = slots.room;
            time = slots.time;
        }

        LoudnessHistory& history;
        LoudnessHistogramUpdate* next = nullptr;
        size_t room = 0, taken = 0, written = 0;
        double time = 0.0;
        const bool applyOnOverflow;
    };

    void queueStatisticsUpdate (int channel, int type, float targetDelta, float outputDelta, bool applyOnOverflow) noexcept;
    /** The engine time the updates queued until clearBlockClock() are stamped with: one reading
        of the clock for all of a block's updates. */
    void setBlockClock (double engineTimeSamples) noexcept { blockClock = engineTimeSamples; blockClockSet = true; }
    void clearBlockClock() noexcept { blockClockSet = false; }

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
    double queueClock() { return blockClockSet ? blockClock : host.getEngineTimeSamples(); }
    /** A full histogram queue makes room for one entry: its oldest applied, or all dropped with
        the base time set to now. */
    void makeRoomForHistogramUpdate (bool applyOnOverflow, double now) noexcept;
    /** Asks for the storage the next count entries of the histogram queue go to. */
    void prefetchHistogramSlots (size_t count) noexcept;
    /** For BlockUpdateWriter: commits the written slots, makes room for one more entry as the
        queue does, checks the base time and says where the next entries go (as many as are
        free before the end of the storage) and their time. */
    struct HistogramSlots { LoudnessHistogramUpdate* next; size_t room; double time; };
    HistogramSlots takeHistogramSlots (size_t written, bool applyOnOverflow) noexcept;
    void finishHistogramSlots (size_t written, size_t ofBlock) noexcept;
    double blockClock = 0.0;
    bool blockClockSet = false;
    void commitCompanion (Configuration&, bool rebuild);
    /** The companion's loudness type while the companion display is on, else -1. */
    int wantedCompanionType() const noexcept;

    PluginParams& params;
    LoudnessHistoryHost& host;
    int historyBlocks = 64, guardBlocks = 64, displayStep = 1, channelCount = 0;
    // The channel count of the rings, for configurations prepared without the mutex.
    std::atomic<int> ringChannels { 0 };
    bool deltaOnDemand = false;
    bool enabled = true;
    PluginRunningExtremum historyPeak;
    LoudnessHistoryStore store;

    JUCE_DECLARE_NON_COPYABLE (LoudnessHistory)
};

} // namespace qel
