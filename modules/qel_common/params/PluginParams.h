#pragma once

namespace qel
{

/** Receives every change of a parameter store. Callbacks run on the thread that made the change,
    after the new value is stored. A callback may set further parameters (notifications nest), but
    must not add or remove listeners of the store that called it. */
class PluginParamsListener
{
public:
    virtual ~PluginParamsListener() = default;
    virtual void floatParameterChanged (int id, float oldValue, float newValue, bool silent) { juce::ignoreUnused (id, oldValue, newValue, silent); }
    virtual void intParameterChanged (int id, int oldValue, int newValue, bool silent) { juce::ignoreUnused (id, oldValue, newValue, silent); }
    virtual void boolParameterChanged (int id, bool oldValue, bool newValue, bool silent) { juce::ignoreUnused (id, oldValue, newValue, silent); }
    /** Re-read every value. */
    virtual void parametersReset() {}
};

/** A reader-writer lock whose shared side may be entered again by a thread that already holds it,
    even while another thread waits for the exclusive side. Nesting is tracked per thread in a small
    fixed table, so locking never allocates. */
class PluginNestingSharedMutex
{
public:
    PluginNestingSharedMutex() = default;
    PluginNestingSharedMutex (const PluginNestingSharedMutex&) = delete;
    PluginNestingSharedMutex& operator= (const PluginNestingSharedMutex&) = delete;

    void lock_shared();
    void unlock_shared();
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }

    /** True when the calling thread holds the shared side. */
    bool isHeldSharedByThisThread() const noexcept;

private:
    std::shared_mutex mutex;
};

/** The empty base of every parameter state, so that the host bridge can tell which state wrote. */
struct PluginParameterState
{
};

/** The flat, typed value store of one processor instance. Values are single cells read and
    written without locks; the listener list is guarded by a reader-writer lock. */
class PluginParams : public PluginParameterState
{
public:
    static constexpr int numFloats = 207;
    static constexpr int numInts = 75;
    static constexpr int numBools = 87;

    struct FloatRange
    {
        float min = 0.0f, max = 0.0f, interval = 0.0f;
        bool enabled = false;
    };

    struct IntRange
    {
        int min = 0, max = 0;
        bool enabled = false;
    };

    struct BoolRange
    {
        bool min = false, max = false, enabled = false;
    };

    PluginParams();
    virtual ~PluginParams();

    PluginParams (const PluginParams&) = delete;
    PluginParams& operator= (const PluginParams&) = delete;

    virtual void resetParams (bool resetMain, bool resetStructural, bool silent);
    virtual void notifyChangesSince (const PluginParams* other, bool silent);
    virtual void notifyParametersReset();
    virtual int getBlocksize();
    /** The block size at another sample rate than the store's. */
    int getBlocksizeAt (float sampleRate);
    virtual bool getPreferDark();
    virtual void setPreferDark (bool);
    virtual float getSampleRate();
    virtual void setSampleRate (float);
    virtual float getBpm();
    virtual void setBpm (float);
    virtual float getAppliedBpm();
    virtual void applyBpm (float);
    virtual float getLookaheadMs();

    float getFloat (int id) const noexcept;
    int getInt (int id) const noexcept;
    bool getBool (int id) const noexcept;

    void setFloat (int id, float value, bool silent = false, const PluginParams* comparison = nullptr);
    void setInt (int id, int value, bool silent = false, const PluginParams* comparison = nullptr);
    void setBool (int id, bool value, bool silent = false, const PluginParams* comparison = nullptr);

    bool getFloatRange (int id, float& min, float& max, float& interval) const noexcept;
    bool getIntRange (int id, int& min, int& max) const noexcept;
    bool getBoolRange (int id, bool& min, bool& max) const noexcept;
    void setFloatRange (int id, float a, float b, float interval);
    void setIntRange (int id, int a, int b);
    void setBoolRange (int id, bool min, bool max);

    /** Adds a listener (no duplicate check). Returns false, changing nothing, when called from
        inside one of this store's notifications, where it would deadlock. */
    bool addListener (PluginParamsListener*);
    /** Removes every entry of the listener. Once it returns, the listener is not called again.
        Returns false, changing nothing, when called from inside one of this store's notifications. */
    bool removeListener (PluginParamsListener*);

    void setColorsFromArgb (juce::uint32 source, juce::uint32 normal, juce::uint32 target, juce::uint32 output);
    void setBlockSizeMs (float ms);
    void setBlockSizeUnits (int units);

    /** Parameters whose change moves the processing latency; applied first in a batch. */
    bool isLatencyFloat (int id) const noexcept { return inRange (id, numFloats) && latencyFloats[(size_t) id]; }
    bool isLatencyInt (int id) const noexcept { return inRange (id, numInts) && latencyInts[(size_t) id]; }
    bool isLatencyBool (int id) const noexcept { return inRange (id, numBools) && latencyBools[(size_t) id]; }
    /** Latency parameters whose edits wait for an explicit apply. */
    bool isLatencyDeferredFloat (int id) const noexcept { return inRange (id, numFloats) && latencyDeferredFloats[(size_t) id]; }
    bool isLatencyDeferredInt (int id) const noexcept { return inRange (id, numInts) && latencyDeferredInts[(size_t) id]; }
    bool isLatencyDeferredBool (int id) const noexcept { return inRange (id, numBools) && latencyDeferredBools[(size_t) id]; }

    /** Samples the engine has processed; the engine adds to it, the capture clock reads it. */
    std::atomic<juce::uint64> processedSamples { 0 };

private:
    static constexpr bool inRange (int id, int count) noexcept { return id >= 0 && id < count; }

    template <typename Callback>
    void notifyListeners (Callback&&);

    std::array<std::atomic<float>, numFloats> floatValues;
    std::array<std::atomic<int>, numInts> intValues;
    std::array<std::atomic<bool>, numBools> boolValues;
    std::atomic<float> sampleRate { 1.0f };
    std::atomic<float> bpm { -std::numeric_limits<float>::infinity() };
    std::atomic<float> appliedBpm { -std::numeric_limits<float>::infinity() };

    std::array<bool, numFloats> latencyFloats {}, latencyDeferredFloats {};
    std::array<bool, numInts> latencyInts {}, latencyDeferredInts {};
    std::array<bool, numBools> latencyBools {}, latencyDeferredBools {};

    // Clamp records: each field is its own cell, so a re-range never tears a reader's view of one field.
    struct FloatRangeCell
    {
        std::atomic<float> min { 0.0f }, max { 0.0f }, interval { 0.0f };
        std::atomic<bool> enabled { false };
    };
    struct IntRangeCell
    {
        std::atomic<int> min { 0 }, max { 0 };
        std::atomic<bool> enabled { false };
    };
    struct BoolRangeCell
    {
        std::atomic<bool> min { false }, max { false }, enabled { false };
    };

    std::array<FloatRangeCell, numFloats> floatRanges;
    std::array<IntRangeCell, numInts> intRanges;
    std::array<BoolRangeCell, numBools> boolRanges;

    mutable PluginNestingSharedMutex listenerLock;
    std::vector<PluginParamsListener*> listeners;
};

} // namespace qel
